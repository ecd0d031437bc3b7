// Saving what is shown: the chart as a PNG picture, and the samples between
// the cursors (or, without both cursors, those in view) as a capture file,
// written as every other writer of capture files writes one. Both are
// downloads of a Blob through a link, so the page still loads nothing.
/* global cssColour */
/* exported formatDouble, captureFileText, setUpExport */

const CAPTURE_KEYS = [
  "serial",
  "device_type",
  "clock_mode",
  "interval",
  "count",
  "trigger_kind",
  "trigger_level",
  "trigger_setting",
  "trigger_index",
  "sample_period",
  "unit",
  "recorded_utc",
  "library_version",
  "writer",
];
const TRIGGER_KEYS = ["trigger_kind", "trigger_level", "trigger_setting", "trigger_index"];

// A double as capture files write it: the shortest digits that read back to
// the same double, in fixed or scientific notation, whichever is shorter
// (fixed on a tie); the exponent signed, of at least two digits; nan, -nan,
// inf, -inf; a whole number in fixed notation with all its digits.
// `negative` tells a NaN's sign, which a number does not show.
function formatDouble(value, negative = false) {
  if (Number.isNaN(value)) return negative ? "-nan" : "nan";
  if (value === Infinity) return "inf";
  if (value === -Infinity) return "-inf";
  if (value === 0) return Object.is(value, -0) ? "-0" : "0";
  const magnitude = Math.abs(value);
  // Most values: JavaScript's own text is the fixed form (shortest digits;
  // whole numbers below 2^53 in full); it stands when not longer than the
  // scientific one.
  if (magnitude >= 1e-4 && magnitude < 1e15) {
    const text = String(magnitude),
      point = text.indexOf(".");
    let digits, exponent;
    if (magnitude >= 1) {
      exponent = (point < 0 ? text.length : point) - 1;
      digits = point < 0 ? text.replace(/0+$/, "").length : text.length - 1;
    } else {
      let zeros = 0;
      while (text.charCodeAt(2 + zeros) === 48) zeros++; // the zeros after "0."
      exponent = -zeros - 1;
      digits = text.length - 2 - zeros;
    }
    const scientificLength = digits + (digits > 1 ? 1 : 0) + 2 + (Math.abs(exponent) < 100 ? 2 : 3);
    if (text.length <= scientificLength) return value < 0 ? "-" + text : text;
  }
  const sign = value < 0 ? "-" : "";
  // JavaScript's exponential form without a precision has the shortest digits.
  const [mantissa, exponentText] = magnitude.toExponential().split("e");
  const digits = mantissa.replace(".", ""),
    exponent = Number(exponentText);
  const scientific =
    digits[0] +
    (digits.length > 1 ? "." + digits.slice(1) : "") +
    "e" +
    (exponent < 0 ? "-" : "+") +
    String(Math.abs(exponent)).padStart(2, "0");
  let fixed;
  // A whole number is written in full, every digit of the double's exact
  // value, as printf's fixed form would (1e+22 is 10000000000000000000000,
  // 2^70 is 1180591620717411303424, not the shortest digits and zeros).
  if (exponent >= digits.length - 1) fixed = BigInt(magnitude).toString();
  else if (exponent >= 0) fixed = digits.slice(0, exponent + 1) + "." + digits.slice(exponent + 1);
  else fixed = "0." + "0".repeat(-exponent - 1) + digits;
  return sign + (fixed.length <= scientific.length ? fixed : scientific);
}

// The text of a capture file of samples from..to of `capture` (viewer.js's
// model), or { error }. The whole capture is written back as every writer
// writes it. Of a part, the header is the capture's but for what describes
// the rows: `trigger_index` and `count` (the samples from the trigger on, or
// all of them) follow the samples kept, and without the trigger sample
// among them the file is untriggered.
// A header text a capture file cannot hold (a page of another writer's
// making) is refused rather than written into a file no reader takes.
function captureFileText(capture, from, to) {
  const header = new Map();
  for (const key of CAPTURE_KEYS) {
    const text = capture.metadata.get(key) ?? (key === "unit" ? "none" : undefined);
    if (text === undefined) return { error: "the capture has no " + key + " field" };
    if (!/^[\x21-\x7e]([\x20-\x7e]*[\x21-\x7e])?$/.test(text))
      return { error: "the capture's " + key + " field is not a capture file's text" };
    header.set(key, text);
  }
  const trigger = capture.triggerIndex;
  const triggered = header.get("trigger_index") !== "none" && trigger !== null && trigger >= from && trigger <= to;
  const whole = from === 0 && to === capture.count - 1;
  if (whole) {
    if (header.get("trigger_index") !== "none" && !triggered)
      return { error: "the capture's trigger_index is beyond it" };
  } else if (triggered) {
    header.set("trigger_index", String(trigger - from));
    header.set("count", String(to - trigger + 1));
  } else {
    for (const key of TRIGGER_KEYS) header.set(key, "none");
    header.set("count", String(to - from + 1));
  }
  for (const key of ["trigger_level", "sample_period"]) {
    const number = Number(header.get(key));
    if (header.get(key) !== "none" && Number.isFinite(number)) header.set(key, formatDouble(number));
  }
  const period = header.get("sample_period") === "none" ? null : Number(header.get("sample_period"));
  const lines = ["# ORV31T capture"];
  for (const [key, text] of header) lines.push("# " + key + ": " + text);
  lines.push(
    ["index", triggered ? "from_trigger" : null, period !== null ? "time" : null, "value"].filter(Boolean).join(","),
  );
  const values = capture.values;
  const bytes = new Uint8Array(values.buffer, values.byteOffset, values.byteLength);
  const triggerRow = triggered ? trigger - from : 0;
  for (let i = from; i <= to; i++) {
    const index = i - from,
      value = values[i];
    let line = String(index);
    if (triggered) line += "," + String(index - triggerRow);
    if (period !== null) line += "," + formatDouble(index * period);
    const negative = Number.isNaN(value) && (bytes[8 * i + 7] & 0x80) !== 0;
    lines.push(line + "," + formatDouble(value, negative));
  }
  return { text: lines.join("\n") + "\n" };
}

function setUpExport(display) {
  const status = document.getElementById("export-status");

  // A file name of the capture's serial and the samples' indexes; the serial
  // only when it is plain.
  function fileName(from, to, extension) {
    const serial = display.capture.metadata.get("serial");
    const parts = ["orv31t"];
    if (serial && /^[0-9A-Za-z_-]{1,32}$/.test(serial)) parts.push(serial);
    parts.push(from + "-" + to);
    return parts.join("-") + "." + extension;
  }

  function download(blob, name) {
    const url = URL.createObjectURL(blob);
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    link.hidden = true;
    document.body.appendChild(link);
    link.click();
    link.remove();
    // The download reads the Blob after this task: let it go a while later.
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    display.test.lastDownload = { name, blob };
  }

  // The samples between the cursors, both placed, else those in view (all of
  // them when nothing is drawn: a capture without a finite value).
  function savedRange() {
    const [a, b] = display.cursors;
    if (a !== null && b !== null) return [Math.min(a, b), Math.max(a, b)];
    const view = display.test.view;
    return display.plot && view ? [view.from, view.to] : [0, display.capture.count - 1];
  }

  function saveCsv() {
    const [from, to] = savedRange();
    const result = captureFileText(display.capture, from, to);
    if (result.error) {
      status.textContent = "Not saved: " + result.error + ".";
      return;
    }
    status.textContent = "";
    download(new Blob([result.text], { type: "text/csv" }), fileName(from, to, "csv"));
  }

  // The chart as drawn, axes and marks included, on the page's ground.
  function savePng() {
    if (!display.plot) {
      status.textContent = "Not saved: nothing is drawn.";
      return;
    }
    const source = display.plot.ctx.canvas;
    const canvas = document.createElement("canvas");
    canvas.width = source.width;
    canvas.height = source.height;
    const ctx = canvas.getContext("2d");
    ctx.fillStyle = cssColour("--ground");
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.drawImage(source, 0, 0);
    const view = display.test.view;
    const name = fileName(view.from, view.to, "png");
    canvas.toBlob((blob) => {
      if (blob) download(blob, name);
      else status.textContent = "Not saved: the browser made no picture.";
    }, "image/png");
  }

  // Wired at once, not when the chart is made: a capture without a finite
  // value has no chart and is still saved.
  document.getElementById("export-csv").addEventListener("click", saveCsv);
  document.getElementById("export-png").addEventListener("click", savePng);
}
