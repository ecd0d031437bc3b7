// The live view's page in headless Chromium, against the simulator.
//
//   python scope_harness.py LIBRARY OUT_DIR -- node scope_test.mjs
//
// The harness runs the live view and appends the page's address, the
// address of its test server (simulator log and faults, the captures made)
// and OUT_DIR. Checks: the page opens stopped, pointing at Run and Single;
// Run shows capture after capture (number and data change, zoom and cursors
// stay); settings refused with the package's message; a new trigger level
// reaches the instrument and the level line, its longer capture shown whole;
// an injected transfer fault is shown and Run recovers; Save gives a file
// that orv31t.load reads back exactly, also when its request arrives after
// the instrument has made more captures than the live view keeps; Stop sends
// the stop frame. Also: the time ticks follow a new sample period; a lost
// report of the capture shown is sent again; a second tab's settings show in
// the first, whose Apply sends only what it changed; the rate falls to 0 and
// "stopped" is no error; the page says disconnected once the server has gone.
// Keeps a screenshot as OUT_DIR/scope.png.
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { launchBrowser } from "./browser.mjs";

const [pageUrl, controlUrl, outDir] = process.argv.slice(2);
const TIMEOUT_MS = 20000;
let failures = 0;

function check(condition, what, detail = "") {
  if (condition) {
    console.log(`  ok    ${what}`);
  } else {
    failures++;
    console.log(`  FAIL  ${what}${detail ? `: ${detail}` : ""}`);
  }
}

async function control(path) {
  const reply = await fetch(controlUrl + path);
  return reply.json();
}

// The frames the instrument received since the log was cleared (hex).
const STOP_FRAME = "20010000df";
const LEVEL_COMMAND = "25";

// The values shown as base64 of little-endian doubles, and their SHA-256.
const SHOWN_BASE64 = `(() => {
  const bytes = new Uint8Array(orv31tViewer.values.buffer, orv31tViewer.values.byteOffset, orv31tViewer.values.byteLength);
  let text = "";
  for (let at = 0; at < bytes.length; at += 8192) text += String.fromCharCode(...bytes.subarray(at, at + 8192));
  return btoa(text);
})()`;
const sha = (base64) => createHash("sha256").update(Buffer.from(base64, "base64")).digest("hex");
const shownSha = async (page) => sha(await page.evaluate(SHOWN_BASE64));

const number = (page) => page.evaluate("orv31tLive.number");
const click = (page, id) => page.evaluate(`document.getElementById(${JSON.stringify(id)}).click(), true`);

async function applySettings(page, values) {
  await page.evaluate(`(() => {
    const values = ${JSON.stringify(values)};
    for (const [name, value] of Object.entries(values)) {
      const input = document.querySelector("#live-settings [name=" + name + "]");
      input.value = value;
      input.dispatchEvent(new Event("input"));
    }
    document.getElementById("live-settings-message").textContent = "";
    document.getElementById("live-apply").click();
    return true;
  })()`);
  await page.waitFor(`document.getElementById("live-settings-message").textContent !== ""`, TIMEOUT_MS);
  return page.evaluate(`document.getElementById("live-settings-message").textContent`);
}

const browser = await launchBrowser();
try {
  mkdirSync(outDir, { recursive: true });
  const downloads = resolve(outDir, "downloads");
  rmSync(downloads, { recursive: true, force: true });
  mkdirSync(downloads);
  const page = await browser.newPage(1400, 900);
  await browser.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  await page.open(pageUrl, TIMEOUT_MS);
  await page.waitFor("window.orv31tLive && orv31tLive.state !== null", TIMEOUT_MS);
  check(
    (await page.evaluate("orv31tLive.state.mode")) === "stopped" && (await number(page)) === 0,
    "the page opens stopped, without a capture",
  );
  const opening = await page.evaluate(`({
    focus: document.activeElement.id,
    marked: document.getElementById("live-run").classList.contains("suggested"),
    text: document.querySelector("#chart .empty").textContent,
  })`);
  check(
    opening.focus === "live-run" &&
      opening.marked &&
      /^Stopped\b.*Run \(above\) records capture after capture; Single records one capture, then stops\.$/.test(
        opening.text,
      ),
    "the page opens saying where Run and Single are and what they do, Run marked and focused",
    JSON.stringify(opening),
  );

  console.log("Run");
  await click(page, "live-run");
  await page.waitFor("orv31tLive.shown >= 2", TIMEOUT_MS);
  const first = await number(page);
  const firstSha = await shownSha(page);
  check(
    !(await page.evaluate(`document.getElementById("live-run").classList.contains("suggested")`)),
    "Run no longer marked once captures are shown",
  );
  // Zoom and cursors, which later captures must leave where they are.
  await page.evaluate("orv31tViewer.showRange(1000, 1400), orv31tViewer.setCursor(0, 1100), true");
  await control("/phase?phase=250");
  // The capture after the next one was started after the change.
  const atChange = (await control("/latest")).number;
  await page.waitFor(`orv31tLive.number > ${atChange} + 1`, TIMEOUT_MS);
  const later = await number(page);
  const laterSha = await shownSha(page);
  check(later > first, "the capture number goes up", `${first} then ${later}`);
  check(laterSha !== firstSha, "the data change with the signal");
  const view = await page.evaluate(
    "({ x: [orv31tViewer.plot.scales.x.min, orv31tViewer.plot.scales.x.max], a: orv31tViewer.display.cursors[0] })",
  );
  check(view.x[0] === 1000 && view.x[1] === 1400 && view.a === 1100, "zoom and cursor kept", JSON.stringify(view));
  // A new sample period over the same indexes and values: the time ticks
  // follow it (the kept ranges alone would leave those of 1e-5 s).
  await applySettings(page, { sample_period: "1e-6" });
  await page.waitFor("orv31tViewer.samplePeriod === 1e-6", TIMEOUT_MS);
  await page.frame();
  const ticks = await page.evaluate(`(() => {
    const axis = orv31tViewer.plot.axes[0];
    return { splits: axis._splits.slice(), labels: axis._values.slice(), title: axis.label(orv31tViewer.plot, 0, 0, 0) };
  })()`);
  check(
    /\(ms\)/.test(ticks.title) &&
      ticks.splits.length > 1 &&
      ticks.splits.every((at, i) => Math.abs(Number(ticks.labels[i]) * 1e-3 - at * 1e-6) < 1e-9),
    "the time ticks follow a new sample period over the same view",
    JSON.stringify(ticks),
  );
  const rateText = await page.evaluate(`document.getElementById("live-rate").textContent`);
  check(/^capture \d+, [0-9.]+ captures\/s$/.test(rateText), "captures per second shown", rateText);

  // One report of a capture shown lost on its way: sent again, and the
  // captures go on.
  let lost = 0;
  page.handlers["Fetch.requestPaused"] = ({ requestId }) =>
    lost++ === 0
      ? page.send("Fetch.failRequest", { requestId, errorReason: "Failed" })
      : page.send("Fetch.continueRequest", { requestId });
  await page.send("Fetch.enable", { patterns: [{ urlPattern: "*/shown?*" }] });
  await waitUntil(async () => lost > 0, "a report of the capture shown");
  const atLoss = await number(page);
  check(
    await settles(page, `orv31tLive.number > ${atLoss} + 3`),
    "a lost report of the capture shown is sent again",
    `${lost} reports, capture ${await number(page)}`,
  );
  await page.send("Fetch.disable");
  delete page.handlers["Fetch.requestPaused"];

  console.log("Settings");
  const refused = await applySettings(page, { count: "3000000" });
  check(
    refused === "count 3000000 is outside 1..2097152, the sample memory of this type-0 instrument",
    "a count beyond the memory refused with the package's message",
    refused,
  );
  const notNumber = await applySettings(page, { count: "4096", level: "high" });
  check(/^level 'high' is not a number$/.test(notNumber), "a level that is not a number refused", notNumber);

  await control("/clear-log");
  const applied = await applySettings(page, { count: "4096", level: "2.5", trigger: "0" });
  check(applied === "applied to the next capture", "trigger kind 0 at level 2.5 applied", applied);
  await page.waitFor("orv31tViewer.display.capture.triggerLevel === 2.5", TIMEOUT_MS);
  const frames = await control("/frames");
  const levelFrames = frames.filter((frame) => frame.startsWith(LEVEL_COMMAND));
  const code = levelFrames.length ? parseInt(levelFrames[0].slice(4, 6) + levelFrames[0].slice(2, 4), 16) : NaN;
  const codeLevel = (code * 20) / 65535 - 10;
  check(
    Math.abs(codeLevel - 2.5) <= 20 / 65535,
    "the level reaches the instrument as its code",
    `${levelFrames[0]} (code ${code})`,
  );
  await page.frame();
  const line = await page.evaluate(
    `({ y: orv31tViewer.levelLineY, at: orv31tViewer.plot.valToPos(2.5, "y", true), index: orv31tViewer.triggerIndex })`,
  );
  check(
    line.y !== null && Math.abs(line.y - Math.round(line.at)) <= 1,
    "the level line at 2.5 on the page",
    JSON.stringify(line),
  );
  check(line.index !== null, "the capture shown is triggered");
  // The zoom of 1000..1400 above was kept over the same indexes; the
  // triggered capture adds the history before the trigger to its count.
  const triggered = await page.evaluate(
    "({ x: [orv31tViewer.plot.scales.x.min, orv31tViewer.plot.scales.x.max], count: orv31tViewer.values.length })",
  );
  check(
    triggered.count > 4096 && triggered.x[0] === 0 && triggered.x[1] === triggered.count - 1,
    "a capture over other indexes is shown whole",
    JSON.stringify(triggered),
  );

  // A second tab changes the count: this tab's view and form follow it, and
  // this tab's Apply of the unit alone leaves the count and trigger alone.
  const other = await browser.newPage(1400, 900);
  await other.open(pageUrl, TIMEOUT_MS);
  await other.waitFor("window.orv31tLive && orv31tLive.state !== null", TIMEOUT_MS);
  await applySettings(other, { count: "8192" });
  const followed = await settles(
    page,
    `orv31tViewer.values.length > 8192 && document.getElementById("live-count").value === "8192"`,
  );
  const afterCount = await page.evaluate(
    `({ x: [orv31tViewer.plot.scales.x.min, orv31tViewer.plot.scales.x.max], count: orv31tViewer.values.length,
        form: document.getElementById("live-count").value })`,
  );
  check(
    followed && afterCount.x[0] === 0 && afterCount.x[1] === afterCount.count - 1,
    "another tab's count: the form says it and the longer capture is shown whole",
    JSON.stringify(afterCount),
  );
  await applySettings(page, { unit: "mV" });
  await other.waitFor(`orv31tLive.state.settings.unit === "mV"`, TIMEOUT_MS);
  const merged = await other.evaluate(`({ settings: orv31tLive.state.settings,
    form: ["count", "unit", "trigger", "level"].map((name) => document.getElementById("live-" + name).value) })`);
  check(
    merged.settings.count === 8192 &&
      merged.settings.trigger === 0 &&
      merged.settings.level === 2.5 &&
      JSON.stringify(merged.form) === JSON.stringify(["8192", "mV", "0", "2.5"]),
    "Apply sends only the fields changed, and the other tab shows the result",
    JSON.stringify(merged),
  );
  await other.close();

  console.log("Fault");
  await control("/fail-reads?times=3");
  await page.waitFor(`orv31tLive.errors.some((text) => /IO_ERROR/.test(text))`, TIMEOUT_MS);
  const shown = await page.evaluate("orv31tLive.errors.find((text) => /IO_ERROR/.test(text))");
  check(/^ORV31T_\w+ failed: IO_ERROR \(4\)$/.test(shown), "the transfer fault shown on the page", shown);
  // Recovered once a capture recorded after the fault is shown.
  const beforeFault = (await control("/latest")).number;
  await page.waitFor(`orv31tLive.number > ${beforeFault}`, TIMEOUT_MS);
  const errorText = await page.evaluate(`document.getElementById("live-error").textContent`);
  check(
    errorText === "",
    "Run recovers: new captures, the error cleared",
    errorText + " " + JSON.stringify(await page.evaluate("orv31tLive.state")),
  );

  console.log("Save");
  await page.evaluate("orv31tViewer.reset(), orv31tViewer.setCursor(1, 2000), true");
  await page.frame();
  writeFileSync(join(outDir, "scope.png"), await screenshot(page));
  // Saved while running: what the page showed at the click, read at once.
  // The request is held in the browser until the instrument has made more
  // captures than the live view keeps, as on a slow machine.
  const held = new Promise((resolve) => (page.handlers["Fetch.requestPaused"] = resolve));
  await page.send("Fetch.enable", { patterns: [{ urlPattern: "*/save?*" }] });
  const atSave = await page.evaluate(`(() => {
    const shown = { number: orv31tLive.number, pairs: orv31tViewer.display.capture.pairs, values: ${SHOWN_BASE64} };
    document.getElementById("live-save-csv").click();
    return shown;
  })()`);
  const { requestId } = await held;
  const { kept } = await control("/latest");
  await waitUntil(
    async () => (await control("/latest")).number > atSave.number + kept + 1,
    "captures while Save waits",
  );
  await page.send("Fetch.continueRequest", { requestId });
  await page.send("Fetch.disable");
  const file = await downloaded(page, downloads, ".csv");
  const result = await control(`/load?path=${encodeURIComponent(file)}`);
  check(result.sha === sha(atSave.values), "the saved CSV loads back with the values shown, bit for bit");
  check(
    JSON.stringify(result.header) === JSON.stringify(atSave.pairs),
    "the saved CSV loads back with the header shown",
    JSON.stringify(result.header),
  );
  check(file.endsWith(`orv31t-capture-${atSave.number}.csv`), "the file is named after the capture", file);
  const note = await page.evaluate(`document.getElementById("live-save-note").textContent`);
  check(note === `saved orv31t-capture-${atSave.number}.csv`, "the page says what it saved", note);
  // The page goes on showing captures once Save is answered.
  await page.waitFor(`orv31tLive.number > ${atSave.number + 1}`, TIMEOUT_MS);
  await click(page, "live-save-html");
  check((await downloaded(page, downloads, ".html")).includes("orv31t-capture-"), "Save HTML gives the page");

  console.log("Stop");
  await control("/clear-log");
  await click(page, "live-stop");
  await page.waitFor(`orv31tLive.state.mode === "stopped"`, TIMEOUT_MS);
  const stopped = await control("/frames");
  check(stopped.includes(STOP_FRAME), "Stop sends the stop frame", `${stopped.length} frames: ${stopped.slice(-3)}`);
  const latest = await control("/latest");
  await page.waitFor(`orv31tLive.number === ${latest.number}`, TIMEOUT_MS);
  check((await shownSha(page)) === latest.sha, "the last capture shown holds the live view's values bit for bit");
  await new Promise((resolve) => setTimeout(resolve, 600));
  check((await number(page)) === latest.number, "no capture after Stop");
  const afterStop = await page.evaluate(`({ status: document.getElementById("live-status").textContent,
    error: document.getElementById("live-error").textContent })`);
  check(
    afterStop.status === "stopped" && afterStop.error === "",
    "stopped is a status, not an error",
    JSON.stringify(afterStop),
  );
  check(
    await settles(page, `/, 0\\.00 captures\\/s$/.test(document.getElementById("live-rate").textContent)`),
    "captures per second fall to 0 once no capture comes",
    await page.evaluate(`document.getElementById("live-rate").textContent`),
  );

  // net::ERR_FAILED: the report failed on purpose above.
  const errors = page.errors.filter((text) => !/status of 400|net::ERR_FAILED/.test(text));
  check(errors.length === 0, "no script error", errors.join(" | "));

  console.log("Server gone");
  await control("/close");
  check(
    await settles(page, `document.getElementById("live-status").textContent === "disconnected"`),
    "the page says disconnected once the server has gone",
    await page.evaluate(`document.getElementById("live-status").textContent`),
  );
} finally {
  await browser.close();
}

async function screenshot(page) {
  const { data } = await page.send("Page.captureScreenshot", { format: "png" });
  return Buffer.from(data, "base64");
}

// Whether `expression` comes to hold on the page within the time-out.
function settles(page, expression) {
  return page.waitFor(expression, TIMEOUT_MS).then(
    () => true,
    () => false,
  );
}

// Polls `condition` (async) until it holds.
async function waitUntil(condition, what) {
  const deadline = Date.now() + TIMEOUT_MS;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The file of that extension once the browser has finished writing it.
async function downloaded(page, folder, extension) {
  const deadline = Date.now() + TIMEOUT_MS;
  for (;;) {
    const done = readdirSync(folder).filter((name) => name.endsWith(extension));
    if (done.length) {
      const file = join(folder, done[0]);
      if (existsSync(file)) return file;
    }
    if (Date.now() > deadline)
      throw new Error(`no ${extension} download in ${folder}: ${await page.evaluate("orv31tLive.errors.join(' | ')")}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

console.log(failures === 0 ? "scope_test: all checks passed" : `scope_test: ${failures} check(s) failed`);
process.exit(failures === 0 ? 0 : 1);
