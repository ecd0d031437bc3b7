// The measurement table in the side panel: every measurement of measure.js
// over the samples in view, or between cursors A and B when both are
// placed, with its unit; per-cycle values also as minimum and maximum over
// the cycles. It is measured once the view has rested for a moment, so that
// zooming through a full memory stays smooth.
/* global measureRange, shortText, siText, exactText, setCell, setValueCell */
/* exported measurementsPlugin */

const MEASURE_DELAY_MS = 100;
// While changes keep coming (a live view's captures), at least this often.
const MEASURE_MAX_WAIT_MS = 500;

// [key, name, kind, pick(result)]: kind says how the number reads (value in
// the capture's unit, time in samples, frequency in cycles per sample,
// fraction, count); `pick` gives { value, min, max, n } or a number.
const MEASUREMENTS = [
  ["frequency", "frequency", "frequency", (m) => m.timing.period],
  ["period", "period", "time", (m) => m.timing.period],
  ["duty", "duty cycle", "fraction", (m) => m.timing.duty],
  ["positiveWidth", "positive width", "time", (m) => m.timing.positiveWidth],
  ["negativeWidth", "negative width", "time", (m) => m.timing.negativeWidth],
  ["rise", "rise time 10–90 %", "time", (m) => m.rise],
  ["fall", "fall time 90–10 %", "time", (m) => m.fall],
  ["peakToPeak", "peak-to-peak", "value", (m) => m.statistics.max - m.statistics.min],
  ["amplitude", "amplitude", "value", (m) => m.top - m.base],
  ["top", "top", "value", (m) => m.top],
  ["base", "base", "value", (m) => m.base],
  ["mean", "mean", "value", (m) => m.statistics.mean],
  ["dcRms", "DC RMS", "value", (m) => m.statistics.rms],
  ["acRms", "AC RMS", "value", (m) => m.statistics.acRms],
  ["std", "standard deviation", "value", (m) => m.statistics.std],
  ["min", "minimum", "value", (m) => m.statistics.min],
  ["max", "maximum", "value", (m) => m.statistics.max],
  ["samples", "samples", "count", (m) => m.count],
];

// What the per-cycle statistics of a measurement count.
const COUNTED = { positiveWidth: "pulses", negativeWidth: "pulses", rise: "edges", fall: "edges" };

// The exact text of a measurement as its text shows it (a fraction as percent).
function measuredExact(kind, value) {
  return exactText(kind === "fraction" ? value * 100 : value);
}

// The measurement in its own unit: seconds (samples without a sample
// period), hertz (cycles per sample), a fraction, the capture's unit.
function inUnits(kind, samples, period) {
  if (kind === "time" && period !== null) return samples * period;
  if (kind === "frequency") return 1 / (period !== null ? samples * period : samples);
  return samples;
}

function measuredText(kind, value, c) {
  if (Number.isNaN(value)) return "\u2014";
  if (kind === "count") return String(value);
  if (kind === "fraction") return shortText(value * 100) + " %";
  if (kind === "time") return c.samplePeriod !== null ? siText(value, "s") : shortText(value) + " samples";
  if (kind === "frequency") return c.samplePeriod !== null ? siText(value, "Hz") : shortText(value) + " /sample";
  return siText(value, c.unit ?? "");
}

function measurementsPlugin(display) {
  const table = document.getElementById("measurements"),
    caption = document.getElementById("measure-range");
  let timer = null,
    firstRequest = 0;

  // The samples measured: between the cursors when both are placed, else in view.
  function measuredRange() {
    const [a, b] = display.cursors,
      view = display.test.view;
    if (a !== null && b !== null) return { from: Math.min(a, b), to: Math.max(a, b), between: true };
    return view ? { from: view.from, to: view.to, between: false } : null;
  }

  function numberSpan(text, exact) {
    const span = document.createElement("span");
    setCell(span, text, exact);
    return span;
  }

  function measure() {
    timer = null;
    const c = display.capture,
      range = measuredRange();
    if (!range || c.count === 0 || range.to >= c.count) {
      table.textContent = caption.textContent = "";
      display.test.measurement = null;
      return;
    }
    const started = performance.now();
    const result = measureRange(c.values, range.from, range.to, c.reduction.viewStatistics(range.from, range.to));
    const ms = performance.now() - started;
    const period = c.samplePeriod;
    const values = {},
      spreads = {};
    table.textContent = "";
    for (const [key, name, kind, pick] of MEASUREMENTS) {
      const picked = pick(result);
      const value = typeof picked === "number" ? picked : inUnits(kind, picked.value, period);
      values[key] = value;
      const row = table.insertRow();
      row.dataset.key = key;
      const head = document.createElement("th");
      head.textContent = name;
      const cell = document.createElement("td");
      // The capture's unit may be long: its cell cuts it, as the other tables do.
      if (kind === "value" && Number.isFinite(value)) setValueCell(cell, value, c.unit, measuredExact(kind, value));
      else setCell(cell, measuredText(kind, value, c), Number.isNaN(value) ? undefined : measuredExact(kind, value));
      row.append(head, cell);
      if (typeof picked === "number" || picked.n < 2) continue;
      // Per cycle: a longer period is a lower frequency.
      let [min, max] = [inUnits(kind, picked.min, period), inUnits(kind, picked.max, period)];
      if (min > max) [min, max] = [max, min];
      spreads[key] = { min, max, n: picked.n };
      const spreadRow = table.insertRow();
      spreadRow.className = "spread";
      spreadRow.dataset.key = key;
      const spreadCell = document.createElement("td");
      spreadCell.colSpan = 2;
      spreadCell.append(
        "min ",
        numberSpan(measuredText(kind, min, c), measuredExact(kind, min)),
        " \u00b7 max ",
        numberSpan(measuredText(kind, max, c), measuredExact(kind, max)),
        " \u00b7 " + picked.n + " " + (COUNTED[key] ?? "cycles"),
      );
      spreadRow.append(spreadCell);
    }
    caption.textContent =
      (range.between ? "between cursors A and B: " : "over the view: ") +
      range.from +
      " \u2026 " +
      range.to +
      (result.statistics.finite !== result.count
        ? ", " + (result.count - result.statistics.finite) + " not finite left out"
        : "");
    display.test.measurement = { ...range, values, spreads, ms };
  }

  function schedule() {
    const now = performance.now();
    if (timer === null) firstRequest = now;
    else if (now - firstRequest > MEASURE_MAX_WAIT_MS) return;
    else clearTimeout(timer);
    timer = setTimeout(measure, MEASURE_DELAY_MS);
  }
  display.cursorListeners.push(schedule);
  // For the benchmark: every measurement of from..to, with the time of each step.
  display.test.measureRange = (from, to) => {
    const c = display.capture,
      parts = {};
    const started = performance.now();
    const extremes = c.reduction.viewStatistics(from, to);
    parts.blocks = performance.now() - started;
    measureRange(c.values, from, to, extremes, parts);
    return { ms: performance.now() - started, parts };
  };

  return { hooks: { setScale: (u, key) => key === "x" && schedule(), setData: schedule } };
}
