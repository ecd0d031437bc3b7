// Opens capture pages in headless Chromium and checks them from the page.
//
//   node browser_test.mjs fixture FILE KIND COUNT TRIGGER|none PERIOD|none UNIT|none
//       a page of write_fixture (C++ or Python writer): values and data form,
//       points drawn, axes, trigger marker and level line, zoom and pan of
//       indexes and values, cursors with mouse and keys, readouts
//   node browser_test.mjs capture FILE CSV [SCREENSHOT.png]
//       a page that orv31t record --html wrote beside its CSV: values and
//       cursor readings against the CSV; optional screenshot with both cursors
//   node browser_test.mjs layout FILE
//       no number wraps and nothing overflows at widths from 800 px
//   node browser_test.mjs replace FILE
//       orv31tViewer.setCapture shows another capture and keeps the view,
//       the value range and the cursors; a damaged data block is refused
//   node browser_test.mjs drawn FILE
//       any capture page draws all its samples, quietly
//   node browser_test.mjs empty FILE
//       a page of a capture without samples says so
//   node browser_test.mjs size FILE KIND COUNT MAX_BYTES
//       a large page: at most MAX_BYTES, every value exact, first-draw time printed
//   node browser_test.mjs decoders FILE KIND COUNT
//       a compact page read by each base64 decoder (the browser's own and
//       atob): every value exact, damaged chunks refused; the page's
//       escaped characters read as written
//   node browser_test.mjs measure FILE EXPECTED.json
//       the measurement table over the view and between the cursors against
//       numpy's values of measure_fixtures.py, dashes where they must be
//   node browser_test.mjs value-cursors FILE
//       value cursors Y1 and Y2 placed, dragged and moved by keys, and ΔV
//   node browser_test.mjs value-axis|time-axis|units|pan|edges|numbers FILE
//       the axes and the number texts (axes_checks.mjs)
//   node browser_test.mjs columns FILE
//       a full memory: every pixel column drawn as its samples' min-max line
//       (800 to 1920 px, noise and a sine); a column's readout and a click on
//       its extreme (a one-sample spike); values that are not finite marked
//   node browser_test.mjs markers FILE
//       a triggered page: marker labels inside the plot and under the signal,
//       1/Δt without a sign, a capture without a finite value
//   node browser_test.mjs keys|overview|export|casebook|incomplete|media|demo FILE ARGS...
//       the checks of features_test.mjs (see there)
//   node browser_test.mjs each JOBS "CHECK FILE ARGS..." ...
//       several of the checks above in one browser, JOBS at a time, each in
//       windows of its own; each check's lines are printed, after the check,
//       in the order given
import { AsyncLocalStorage } from "node:async_hooks";
import { readFileSync, statSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { launchBrowser } from "./browser.mjs";
import { exactText, fixtureValues } from "./fixture.mjs";
import { axesChecks, readsAs, titleScale } from "./axes_checks.mjs";
import { featureChecks } from "./features_test.mjs";

const WIDTH = 1400,
  HEIGHT = 900;
const LOAD_TIMEOUT_MS = 120000;
let failures = 0;
// The check running in this async context when several run at once: its
// lines and the pages it opened.
const currentCheck = new AsyncLocalStorage();

function say(line) {
  const running = currentCheck.getStore();
  if (running) running.lines.push(line);
  else console.log(line);
}

function check(condition, what, detail = "") {
  if (condition) {
    say(`  ok    ${what}`);
  } else {
    failures++;
    say(`  FAIL  ${what}${detail ? `: ${detail}` : ""}`);
  }
}

async function openPage(browser, file, width = WIDTH, { beforeOpen = null, pixelRatio = 1 } = {}) {
  const page = await browser.newPage(width, HEIGHT);
  if (pixelRatio !== 1)
    await page.send("Emulation.setDeviceMetricsOverride", {
      width,
      height: HEIGHT,
      deviceScaleFactor: pixelRatio,
      mobile: false,
    });
  currentCheck.getStore()?.pages.push(page);
  if (beforeOpen) await beforeOpen(page);
  const url = pathToFileURL(resolve(file)).href;
  await page.open(url, LOAD_TIMEOUT_MS);
  await page.waitFor("window.orv31tViewer && window.orv31tViewer.ready", LOAD_TIMEOUT_MS);
  // Drawn for the plot area's final width (the first draw may precede it).
  await page.waitFor(
    `!orv31tViewer.plot ||
    orv31tViewer.view.columns === Math.round(orv31tViewer.plot.bbox.width / devicePixelRatio)`,
    LOAD_TIMEOUT_MS,
  );
  await page.frame();
  page.url = url;
  return page;
}

function checkQuiet(page) {
  const others = page.requests.filter((url) => url !== page.url);
  check(others.length === 0, "no network request (only the file itself was loaded)", others.join(", "));
  check(page.errors.length === 0, "no script error or console error", page.errors.join(" | "));
}

// Geometry of the plot area in CSS pixels of the viewport.
const GEOMETRY = `(() => {
  const u = orv31tViewer.plot, r = u.over.getBoundingClientRect(), a = orv31tViewer.display.valueAxis(u).getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height, axisX: a.left + a.width / 2,
           columns: Math.round(u.bbox.width / devicePixelRatio) };
})()`;
// The points shown were made for the plot area the chart has now.
const SETTLED = `(() => { const v = orv31tViewer.view, b = orv31tViewer.plot.bbox; return v.left === b.left && v.width === b.width; })()`;
const pixelOf = (index) => `orv31tViewer.plot.valToPos(${index}, "x")`;
const SCALES = `(() => { const s = orv31tViewer.plot.scales; return { x: [s.x.min, s.x.max], y: [s.y.min, s.y.max] }; })()`;

// The displayed points, as exact texts.
const SHOWN = `(() => {
  const u = orv31tViewer.plot;
  return { xs: Array.from(u.data[0]),
           ys: Array.from(u.data[1], (v) => v === null ? "null" : Object.is(v, -0) ? "-0" : String(v)),
           view: orv31tViewer.view };
})()`;

// Pixel columns (the indexes that uPlot puts on one canvas pixel) whose
// points are not the minimum and the maximum of their finite samples in index
// order (or one gap when none is finite), found sample by sample.
const ENVELOPE_ERRORS = `(() => {
  const u = orv31tViewer.plot, view = orv31tViewer.view, values = orv31tViewer.values;
  if (view.mode !== "envelope" || view.left !== u.bbox.left || view.width !== u.bbox.width) return -1;
  const pixel = (i) => Math.round(u.valToPos(i, "x", true));
  const samples = new Map(), points = new Map();
  for (let i = view.from; i <= view.to; i++) {
    const column = samples.get(pixel(i)) ?? samples.set(pixel(i), { min: Infinity, max: -Infinity }).get(pixel(i));
    if (!Number.isFinite(values[i])) continue;
    column.min = Math.min(column.min, values[i]);
    column.max = Math.max(column.max, values[i]);
  }
  u.data[0].forEach((x, k) => (points.get(pixel(x)) ?? points.set(pixel(x), []).get(pixel(x))).push([x, u.data[1][k]]));
  let errors = points.size === samples.size ? 0 : Math.abs(points.size - samples.size);
  for (const [at, { min, max }] of samples) {
    const p = points.get(at) ?? [];
    const ys = p.map(([, y]) => y);
    const right = min === Infinity ? p.length === 1 && ys[0] === null
      : p.every(([x, y]) => values[x] === y) && (p.length === 1 ? min === max && ys[0] === min
        : p.length === 2 && p[0][0] < p[1][0] && Math.min(...ys) === min && Math.max(...ys) === max);
    if (!right) errors++;
  }
  return errors;
})()`;

// The x axis's ticks: positions, labels, axis label.
const X_TICKS = `(() => {
  const u = orv31tViewer.plot, axis = u.axes[0];
  return { splits: axis._splits.slice(), labels: axis._values.slice(), label: axis.label(u, 0, 0, 0) };
})()`;

// Cursor table: [index, time, value, exact] texts and data-exact of each row.
const CURSOR_TABLE = `Array.from(document.querySelectorAll("#cursors tbody tr"), (row) =>
  Array.from(row.cells).slice(1).map((cell) => ({ text: cell.textContent, exact: cell.dataset.exact ?? null })))`;

// Tick labels of a time axis agree with the times of their positions, in
// the unit the axis label names, with 0 at the origin.
function checkTimeTicks(ticks, origin, period, what) {
  const unit = /time \(([^)]+)\)/.exec(ticks.label)?.[1];
  const scale = titleScale(ticks.label, "s");
  check(scale !== null, `${what}: time axis in seconds with an SI prefix`, ticks.label);
  const step = ticks.splits.length > 1 ? ((ticks.splits[1] - ticks.splits[0]) * period) / scale : 1;
  const wrong = ticks.splits.filter(
    (at, k) => Math.abs(Number(ticks.labels[k]) - ((at - origin) * period) / scale) > step * 1e-6,
  );
  check(
    ticks.splits.length >= 3 && wrong.length === 0,
    `${what}: ${ticks.splits.length} tick labels give their times (${ticks.labels.slice(0, 3).join(", ")}, ... ${unit})`,
    JSON.stringify(ticks),
  );
  const mantissa = Number((step / 10 ** Math.floor(Math.log10(step) + 1e-9)).toPrecision(6));
  check([1, 2, 5].includes(mantissa), `${what}: round time steps`, String(step));
  return { scale, step };
}

function checkIndexTicks(ticks, what) {
  const whole = ticks.splits.every((at, k) => Number.isInteger(at) && ticks.labels[k] === String(at));
  check(
    ticks.splits.length >= 2 && whole,
    `${what}: whole index ticks only (${ticks.labels.join(" ")})`,
    JSON.stringify(ticks),
  );
}

// Mouse actions in CSS pixels of the viewport.
async function drag(page, fromX, toX, y, modifiers = 0, toY = y) {
  await page.mouse("mouseMoved", fromX, y, { modifiers });
  await page.mouse("mousePressed", fromX, y, { button: "left", clickCount: 1, modifiers });
  for (let step = 1; step <= 8; step++)
    await page.mouse("mouseMoved", fromX + ((toX - fromX) * step) / 8, y + ((toY - y) * step) / 8, {
      button: "left",
      buttons: 1,
      modifiers,
    });
  await page.mouse("mouseReleased", toX, toY, { button: "left", clickCount: 1, modifiers });
  await page.frame();
}
async function click(page, x, y, clickCount = 1) {
  await page.mouse("mouseMoved", x, y);
  await page.mouse("mousePressed", x, y, { button: "left", clickCount });
  await page.mouse("mouseReleased", x, y, { button: "left", clickCount });
  await page.frame();
}
async function key(page, key, code, modifiers = 0, windowsVirtualKeyCode = 0) {
  await page.send("Input.dispatchKeyEvent", { type: "keyDown", key, code, modifiers, windowsVirtualKeyCode });
  await page.send("Input.dispatchKeyEvent", { type: "keyUp", key, code, modifiers, windowsVirtualKeyCode });
  await page.frame();
}
const KEYS = {
  Backspace: ["Backspace", 8],
  Escape: ["Escape", 27],
  ArrowLeft: ["ArrowLeft", 37],
  ArrowRight: ["ArrowRight", 39],
  ArrowUp: ["ArrowUp", 38],
  Delete: ["Delete", 46],
  PageUp: ["PageUp", 33],
  Tab: ["Tab", 9],
  Enter: ["Enter", 13],
};
const press = (page, name, modifiers = 0) => key(page, name, KEYS[name][0], modifiers, KEYS[name][1]);

// Places cursor A and then B by clicking on the samples' pixels; the table's readings.
async function placeCursors(page, a, b) {
  const geometry = await page.evaluate(GEOMETRY);
  const y = geometry.top + geometry.height / 2;
  for (const index of [a, b]) await click(page, geometry.left + (await page.evaluate(pixelOf(index))), y);
  return page.evaluate(CURSOR_TABLE);
}

// The readings the cursor table must give for cursors on a and b.
function expectedReadings(values, a, b, origin, period) {
  const time = (i) => (period === null ? null : exactText((i - origin) * period));
  const dt = period === null ? null : (b - a) * period;
  return {
    a: [String(a), time(a), exactText(values[a])],
    b: [String(b), time(b), exactText(values[b])],
    delta: [String(b - a), dt === null ? null : exactText(dt), exactText(values[b] - values[a])],
    frequency: dt === null || dt === 0 ? null : exactText(1 / dt),
  };
}
function readings(table) {
  const row = (r) => [table[r][0].text, table[r][1].exact, table[r][3].text];
  return {
    a: row(0),
    b: row(1),
    delta: [table[2][0].text, table[2][1].exact, table[2][3].text],
    frequency: table[3][0].exact,
  };
}

async function testFixture(browser, file, kind, count, trigger, period, unit) {
  say(`${file}: ${kind} fixture of ${count} samples, trigger ${trigger}, period ${period}, unit ${unit}`);
  const page = await openPage(browser, file);
  checkQuiet(page);
  const values = fixtureValues(kind, count);
  const origin = trigger === "none" ? 0 : Number(trigger);
  const samplePeriod = period === "none" ? null : Number(period);
  const unitText = unit === "none" ? "" : " " + unit;

  // Every value came through the file exactly, in the form its distinct values call for.
  const distinct = new Set(Array.from(new BigUint64Array(values.buffer))).size;
  const form = distinct <= 65536 ? "compact" : "literals";
  const mismatches = await page.evaluate(`(() => {
    const expected = (${fixtureValues.toString()})(${JSON.stringify(kind)}, ${count}), values = orv31tViewer.values;
    if (values.length !== expected.length) return -1;
    let wrong = 0;
    for (let i = 0; i < values.length; i++) if (!Object.is(values[i], expected[i])) wrong++;
    return wrong;
  })()`);
  check(mismatches === 0, `all ${count} values exact (NaN, infinities, -0 included)`, `${mismatches} differ`);
  check((await page.evaluate("orv31tViewer.form")) === form, `${form} form for ${distinct} distinct values`);

  // Points drawn: every sample when they fit, else two per pixel column.
  let geometry = await page.evaluate(GEOMETRY);
  const y = geometry.top + geometry.height / 2;
  let shown = await page.evaluate(SHOWN);
  const shownText = (k) => (Number.isFinite(values[k]) ? exactText(values[k]) : "null");
  if (count <= 2 * geometry.columns) {
    check(
      shown.view.mode === "raw" && shown.xs.length === count,
      `all ${count} samples drawn`,
      `${shown.view.mode}, ${shown.xs.length} points`,
    );
    check(
      shown.ys.every((text, k) => text === shownText(k)),
      "drawn values are the samples' exact values",
    );
  } else {
    check(
      shown.view.mode === "envelope" && shown.xs.length <= 2 * (geometry.columns + 1),
      `min/max envelope of ${shown.xs.length} points for ${geometry.columns} columns`,
      `${shown.view.mode}, ${shown.xs.length} points`,
    );
    check((await page.evaluate(ENVELOPE_ERRORS)) === 0, "envelope: each column's minimum and maximum");
    await page.evaluate(
      `orv31tViewer.showRange(${Math.floor(count * 0.013) + 0.3}, ${Math.floor(count * 0.99) + 0.7})`,
    );
    await page.waitFor(SETTLED, LOAD_TIMEOUT_MS);
    check((await page.evaluate(ENVELOPE_ERRORS)) === 0, "envelope of a part: each column's minimum and maximum");
    await page.evaluate("orv31tViewer.reset()");
    await page.frame();
  }

  // Statistics: six digits shown, the exact value on hover.
  const stats = await page.evaluate(
    `Object.fromEntries(Array.from(document.querySelectorAll("#stats tr"), (r) => [r.cells[0].textContent, [r.cells[1].textContent, r.cells[1].title]]))`,
  );
  let min = Infinity,
    max = -Infinity,
    sum = 0,
    finite = 0;
  for (const v of values) {
    if (!Number.isFinite(v)) continue;
    min = Math.min(min, v);
    max = Math.max(max, v);
    sum += v;
    finite++;
  }
  check(
    stats.minimum?.[1] === exactText(min) &&
      stats.maximum?.[1] === exactText(max) &&
      stats.mean?.[1] === exactText(sum / finite),
    "exact minimum, maximum and mean on hover",
    JSON.stringify(stats),
  );
  check(
    ["minimum", "maximum", "mean"].every((name, k) => readsAs(stats[name]?.[0], [min, max, sum / finite][k], unit)),
    "statistics in six significant digits with an SI prefix",
    JSON.stringify(stats),
  );
  const metadata = new Map(
    await page.evaluate(
      `Array.from(document.querySelectorAll("#metadata tr"), (r) => [r.cells[0].textContent, r.cells[1].textContent])`,
    ),
  );
  check(
    metadata.get("trigger_index") === trigger &&
      metadata.get("sample_period") === period &&
      metadata.get("unit") === unit &&
      metadata.get("writer") === 'write_fixture </script> "quoted" & <b> \\ \t\u0001 µ',
    "metadata table",
    JSON.stringify([...metadata]),
  );

  // Axes: time from the trigger sample with SI prefixes, or whole indexes; the unit on the value axis.
  const valueLabel = await page.evaluate(`orv31tViewer.plot.axes[1].label(orv31tViewer.plot, 1, 0, 0)`);
  check(
    titleScale(valueLabel, unit === "none" ? "" : unit) !== null &&
      (unit === "none" || valueLabel.endsWith(unit + ")")),
    "value axis label carries the unit",
    valueLabel,
  );
  const first = Math.min(1000, Math.max(0, count - 150));
  for (const [lo, hi, what] of [
    [0, count - 1, "whole capture"],
    [first + 0.3, first + 4.7, "deep zoom"],
  ]) {
    await page.evaluate(`orv31tViewer.showRange(${lo}, ${hi})`);
    await page.frame();
    const ticks = await page.evaluate(X_TICKS);
    if (samplePeriod === null) checkIndexTicks(ticks, what);
    else {
      checkTimeTicks(ticks, origin, samplePeriod, what);
      check(
        ticks.label.includes(trigger === "none" ? "from the recording start" : "from the trigger sample"),
        `${what}: time origin named`,
        ticks.label,
      );
      const zero = ticks.splits.indexOf(origin);
      if (origin >= lo && origin <= hi)
        check(
          zero >= 0 && Number(ticks.labels[zero]) === 0,
          `${what}: a tick at time 0 on the origin sample`,
          JSON.stringify(ticks),
        );
    }
  }
  await page.evaluate(`orv31tViewer.showRange(${count - 40}, ${count + 500})`);
  await page.frame();
  let scales = await page.evaluate(SCALES);
  check(scales.x[1] === count - 1 && scales.x[0] >= 0, "the chart ends at the last sample", JSON.stringify(scales));
  await page.evaluate(`orv31tViewer.showRange(-300, 20)`);
  await page.frame();
  scales = await page.evaluate(SCALES);
  check(scales.x[0] === 0, "the chart starts at the first sample", JSON.stringify(scales));
  await page.evaluate("orv31tViewer.reset()");
  await page.frame();
  // The value axis may have taken another width in the views before (uPlot
  // keeps the last one while the values have no ticks).
  geometry = await page.evaluate(GEOMETRY);

  // Trigger marker at the trigger index in red; level line at the level's pixel in its colour.
  const marks = await page.evaluate(`(() => {
    const u = orv31tViewer.plot, x = orv31tViewer.triggerMarkerX, y = orv31tViewer.levelLineY;
    const count = (data, test) => { let n = 0; for (let i = 0; i < data.length; i += 4) if (test(data[i], data[i + 1], data[i + 2])) n++; return n; };
    return {
      x, expectedX: ${trigger === "none" ? "null" : `Math.round(u.valToPos(${trigger}, "x", true))`},
      red: x === null ? 0 : count(u.ctx.getImageData(x, u.bbox.top, 1, u.bbox.height).data, (r, g, b) => r > 170 && g < 90 && b < 90),
      y, expectedY: Math.round(u.valToPos(2.5, "y", true)),
      orange: y === null ? 0 : count(u.ctx.getImageData(u.bbox.left, y, u.bbox.width, 1).data, (r, g, b) => r > 160 && g > 70 && g < 140 && b < 60),
      height: u.bbox.height, width: u.bbox.width,
    };
  })()`);
  if (trigger !== "none") {
    check(
      marks.x !== null && marks.x === marks.expectedX,
      `trigger marker at the pixel of index ${trigger}`,
      JSON.stringify(marks),
    );
    check(marks.red > marks.height * 0.4, "trigger marker drawn in red over the plot height", JSON.stringify(marks));
    check(
      marks.y !== null && marks.y === marks.expectedY,
      "level line at the pixel of the level 2.5",
      JSON.stringify(marks),
    );
    check(marks.orange > marks.width * 0.3, "level line drawn across the plot", JSON.stringify(marks));
  } else {
    check(
      marks.x === null && marks.y === null,
      "no trigger marker and no level line on an untriggered capture",
      JSON.stringify(marks),
    );
  }

  // Zoom with the mouse to about 100 samples, then exactly by the page's own call.
  for (let step = 0; step < 8; step++) {
    const fromX = geometry.left + (await page.evaluate(pixelOf(first - 0.5)));
    const toX = geometry.left + (await page.evaluate(pixelOf(first + 99.5)));
    if (toX - fromX >= 40) {
      await drag(page, fromX, toX, y);
      break;
    }
    await drag(page, fromX, fromX + 40, y); // too narrow to drag: zoom towards it first
  }
  shown = await page.evaluate(SHOWN);
  check(
    shown.view.mode === "raw" && Math.abs(shown.xs.length - 100) <= 2 && Math.abs(shown.view.from - first) <= 1,
    "mouse drag zooms to about 100 samples, drawn raw",
    JSON.stringify(shown.view),
  );
  await page.evaluate(`orv31tViewer.showRange(${first}, ${first + 99})`);
  await page.frame();
  shown = await page.evaluate(SHOWN);
  check(
    shown.xs.length === 100 &&
      shown.xs[0] === first &&
      shown.xs[99] === first + 99 &&
      shown.ys.every((text, i) => text === shownText(first + i)),
    `range ${first}..${first + 99}: exactly those 100 samples with their exact values`,
  );

  // Readout of the sample under the mouse.
  const probe = first + 37;
  const probeX = geometry.left + (await page.evaluate(pixelOf(probe)));
  await page.mouse("mouseMoved", probeX, y);
  await page.frame();
  const readout = await page.evaluate(`Array.from(document.querySelectorAll("#readout span"), (s) => s.textContent)`);
  const parts = [`index ${probe}`];
  if (trigger !== "none") parts.push(`from trigger ${probe - origin}`);
  if (samplePeriod !== null) parts.push("time ");
  parts.push(`value ${exactText(values[probe])}${unitText}`);
  check(
    parts.every((part) => readout.some((text) => text.startsWith(part))),
    "readout gives index, trigger offset, time and exact value",
    readout.join(" | "),
  );

  // Cursors: clicks place A and B; their readings and differences are exact.
  const a = first + 20,
    b = first + 70;
  let table = await placeCursors(page, a, b);
  check(
    JSON.stringify(readings(table)) === JSON.stringify(expectedReadings(values, a, b, origin, samplePeriod)),
    `clicks place cursors A on ${a} and B on ${b}: index, time, exact value, Δindex, Δt, 1/Δt, Δvalue`,
    JSON.stringify(readings(table)) + " vs " + JSON.stringify(expectedReadings(values, a, b, origin, samplePeriod)),
  );
  const cursorX = await page.evaluate(
    `[orv31tViewer.cursorX, [${a}, ${b}].map((i) => Math.round(orv31tViewer.plot.valToPos(i, "x", true)))]`,
  );
  check(
    JSON.stringify(cursorX[0]) === JSON.stringify(cursorX[1]),
    "cursor lines at their samples' pixels",
    JSON.stringify(cursorX),
  );
  // Drag B's line to another sample, then move it with keys and remove it.
  const fromX = geometry.left + (await page.evaluate(pixelOf(b))),
    toX = geometry.left + (await page.evaluate(pixelOf(b + 10)));
  await drag(page, fromX, toX, y);
  table = await page.evaluate(CURSOR_TABLE);
  const view = (await page.evaluate(SHOWN)).view;
  check(
    table[1][0].text === String(b + 10) && view.from === first && view.to === first + 99,
    "dragging cursor B's line moves it and does not zoom",
    `${table[1][0].text} ${JSON.stringify(view)}`,
  );
  check(
    await page.evaluate(`document.activeElement.id === "cursor-b"`),
    "the dragged cursor's button has the keyboard focus",
  );
  await press(page, "ArrowRight");
  await press(page, "ArrowRight");
  await press(page, "ArrowLeft", 8 /* Shift */);
  table = await page.evaluate(CURSOR_TABLE);
  check(
    table[1][0].text === String(b + 2) && table[2][0].text === String(b + 2 - a),
    "arrow keys move the focused cursor by one sample, Shift by ten",
    table[1][0].text,
  );
  await press(page, "Delete");
  table = await page.evaluate(CURSOR_TABLE);
  check(
    table[1][0].text === "not placed" && table[2][0].text === "",
    "Delete removes the cursor",
    JSON.stringify(table[1]),
  );
  // From the page, Tab reaches cursor B's button; Enter puts B in the middle of the view.
  await page.evaluate(`document.activeElement.blur()`);
  const focused = [];
  for (let step = 0; step < 12 && focused.at(-1) !== "cursor-b"; step++) {
    await press(page, "Tab");
    focused.push(await page.evaluate("document.activeElement.id"));
  }
  await press(page, "Enter");
  table = await page.evaluate(CURSOR_TABLE);
  check(
    focused.at(-1) === "cursor-b" && table[1][0].text === String(first + 50),
    "Tab reaches cursor B's button, Enter places B in the middle of the view",
    `${focused.join(", ")}: ${table[1][0].text}`,
  );
  await page.evaluate(`document.activeElement.blur()`);

  // Indexes: the wheel zooms out at the mouse, Shift+drag pans.
  await page.mouse("mouseWheel", probeX, y, { deltaX: 0, deltaY: 100 });
  await page.frame();
  let after = (await page.evaluate(SHOWN)).view;
  check(
    after.hi - after.lo > 99 * 1.2 && after.lo <= probe && after.hi >= probe,
    "wheel zooms the indexes out around the mouse",
    JSON.stringify(after),
  );
  const before = after;
  await drag(page, probeX, probeX + geometry.width / 4, y, 8 /* Shift */);
  after = (await page.evaluate(SHOWN)).view;
  const span = before.hi - before.lo;
  check(
    Math.abs(after.hi - after.lo - span) < 1e-6 && Math.abs(before.lo - after.lo - span / 4) < span / 50,
    "Shift+drag pans the indexes by the dragged distance",
    `${JSON.stringify(before)} -> ${JSON.stringify(after)}`,
  );

  // Values: Ctrl+wheel zooms them around the mouse, the value axis pans and zooms them, F fits.
  scales = await page.evaluate(SCALES);
  const anchorY = geometry.top + geometry.height * 0.25;
  const anchor = await page.evaluate(`orv31tViewer.plot.posToVal(${anchorY - geometry.top}, "y")`);
  await page.mouse("mouseWheel", probeX, anchorY, { deltaX: 0, deltaY: -100, modifiers: 2 /* Ctrl */ });
  await page.frame();
  let zoomed = await page.evaluate(SCALES);
  const anchorAfter = await page.evaluate(`orv31tViewer.plot.posToVal(${anchorY - geometry.top}, "y")`);
  check(
    Math.abs((zoomed.y[1] - zoomed.y[0]) / (scales.y[1] - scales.y[0]) - 0.8) < 1e-9 &&
      Math.abs(anchorAfter - anchor) < (scales.y[1] - scales.y[0]) / geometry.height &&
      zoomed.x[0] === scales.x[0] &&
      zoomed.x[1] === scales.x[1],
    "Ctrl+wheel zooms the values around the mouse, the indexes stay",
    `${JSON.stringify(scales)} -> ${JSON.stringify(zoomed)}, anchor ${anchor} -> ${anchorAfter}`,
  );
  await page.evaluate(`orv31tViewer.showRange(${first}, ${first + 99})`); // index moves keep the value range
  await page.frame();
  const kept = await page.evaluate(SCALES);
  check(
    kept.y[0] === zoomed.y[0] && kept.y[1] === zoomed.y[1],
    "a value zoom stays while the indexes move",
    JSON.stringify(kept),
  );
  await drag(
    page,
    geometry.axisX,
    geometry.axisX,
    geometry.top + geometry.height * 0.3,
    0,
    geometry.top + geometry.height * 0.55,
  );
  const panned = await page.evaluate(SCALES);
  const valueSpan = zoomed.y[1] - zoomed.y[0];
  check(
    Math.abs(panned.y[1] - panned.y[0] - valueSpan) < valueSpan * 1e-9 &&
      Math.abs(panned.y[0] - zoomed.y[0] - valueSpan * 0.25) < valueSpan * 0.02,
    "a drag on the value axis moves the values by the dragged distance",
    `${JSON.stringify(zoomed)} -> ${JSON.stringify(panned)}`,
  );
  await page.mouse("mouseWheel", geometry.axisX, geometry.top + geometry.height / 2, { deltaX: 0, deltaY: 100 });
  await page.frame();
  zoomed = await page.evaluate(SCALES);
  check(
    Math.abs((zoomed.y[1] - zoomed.y[0]) / valueSpan - 1.25) < 1e-9,
    "the wheel over the value axis zooms the values",
    JSON.stringify(zoomed),
  );
  await page.evaluate(`document.activeElement.blur()`);
  await key(page, "f", "KeyF", 0, 70);
  const fitted = await page.evaluate(SCALES);
  let lowest = Infinity,
    highest = -Infinity;
  for (let i = first; i <= first + 99; i++)
    if (Number.isFinite(values[i])) {
      lowest = Math.min(lowest, values[i]);
      highest = Math.max(highest, values[i]);
    }
  check(
    fitted.y[0] < lowest && fitted.y[1] > highest && fitted.y[1] - fitted.y[0] < (highest - lowest) * 1.2,
    "F fits the values to the view",
    JSON.stringify(fitted),
  );
  await press(page, "PageUp");
  zoomed = await page.evaluate(SCALES);
  check(
    Math.abs((zoomed.y[1] - zoomed.y[0]) / (fitted.y[1] - fitted.y[0]) - 0.5) < 1e-9,
    "PageUp zooms the values in",
    JSON.stringify(zoomed),
  );

  // Double-click shows the whole capture with fitted values and leaves the cursors.
  await click(page, probeX, y, 1);
  await click(page, probeX, y, 2);
  await page.mouse("mouseMoved", probeX + 1, y);
  after = (await page.evaluate(SHOWN)).view;
  table = await page.evaluate(CURSOR_TABLE);
  check(
    after.from === 0 && after.to === count - 1 && !(await page.evaluate("orv31tViewer.display.valueRange")),
    "double-click shows the whole capture again",
    JSON.stringify(after),
  );
  check(
    table[0][0].text === String(a) && table[1][0].text === String(first + 50),
    "double-click leaves the cursors where they were",
    JSON.stringify(table.map((r) => r[0].text)),
  );
  checkQuiet(page);
}

// A CSV of `orv31t record`: header fields, and the values of its value column.
function readCsv(file) {
  const lines = readFileSync(file, "utf8").split("\n");
  const header = new Map(
    lines.filter((l) => l.startsWith("# ") && l.includes(": ")).map((l) => l.slice(2).split(": ")),
  );
  const columnsAt = lines.findIndex((l) => !l.startsWith("#"));
  const columns = lines[columnsAt].split(",");
  const valueColumn = columns.indexOf("value");
  const values = lines
    .slice(columnsAt + 1)
    .filter((l) => l !== "")
    .map((l) => Number(l.split(",")[valueColumn]));
  return { header, values };
}

async function testCapture(browser, file, csvFile, screenshot) {
  say(`${file}: capture page beside ${csvFile}`);
  const page = await openPage(browser, file);
  checkQuiet(page);
  const { header, values } = readCsv(csvFile);
  const pageValues = await page.evaluate("Array.from(orv31tViewer.values, (v) => Object.is(v, -0) ? '-0' : String(v))");
  check(
    pageValues.length === values.length && pageValues.every((text, i) => text === exactText(values[i])),
    `all ${values.length} values as in the CSV`,
  );
  const trigger = header.get("trigger_index"),
    period = header.get("sample_period");
  const origin = trigger === "none" ? 0 : Number(trigger);
  const samplePeriod = period === "none" ? null : Number(period);
  const ticks = await page.evaluate(X_TICKS);
  if (samplePeriod !== null) {
    checkTimeTicks(ticks, origin, samplePeriod, "time axis");
    const zero = ticks.splits.indexOf(origin);
    if (trigger !== "none")
      check(
        zero >= 0 && Number(ticks.labels[zero]) === 0,
        `time 0 on the trigger sample ${trigger}`,
        JSON.stringify(ticks),
      );
  } else checkIndexTicks(ticks, "index axis");
  if (trigger !== "none")
    check((await page.evaluate("orv31tViewer.triggerMarkerX")) !== null, `trigger marker at index ${trigger}`);
  if (header.get("trigger_level") !== "none") {
    const level = await page.evaluate(
      `[orv31tViewer.levelLineY, Math.round(orv31tViewer.plot.valToPos(${header.get("trigger_level")}, "y", true))]`,
    );
    check(level[0] === level[1], `level line at the pixel of ${header.get("trigger_level")}`, JSON.stringify(level));
  }

  // Cursors a fifth and three fifths in: readings against the CSV's numbers.
  const a = Math.floor(values.length / 5),
    b = Math.floor((values.length * 3) / 5);
  const table = await placeCursors(page, a, b);
  const expected = expectedReadings(values, a, b, origin, samplePeriod);
  const got = readings(table);
  // Zoomed out, a click lands on the extreme of its pixel column nearer the
  // pointer: anywhere in that column or, by rounding, its neighbour.
  const plotWidth = (await page.evaluate(GEOMETRY)).width;
  const near = (index, wanted) => Math.abs(Number(index) - wanted) <= (2 * values.length) / plotWidth + 1;
  const onSamples = near(got.a[0], a) && near(got.b[0], b);
  const exact =
    JSON.stringify(got) ===
    JSON.stringify(expectedReadings(values, Number(got.a[0]), Number(got.b[0]), origin, samplePeriod));
  check(
    onSamples && exact,
    "cursor readings and differences equal those computed from the CSV",
    JSON.stringify(got) + " vs " + JSON.stringify(expected),
  );
  if (screenshot) {
    const geometry = await page.evaluate(GEOMETRY);
    await page.mouse(
      "mouseMoved",
      geometry.left + (await page.evaluate(pixelOf(origin))),
      geometry.top + geometry.height / 3,
    );
    await page.frame();
    const { data } = await page.send("Page.captureScreenshot", { format: "png" });
    writeFileSync(screenshot, Buffer.from(data, "base64"));
    say(`  screenshot: ${screenshot}`);
  }
  checkQuiet(page);
}

// Elements holding numbers whose text takes more than one line box.
const WRAPPED_NUMBERS = `(() => {
  const wrapped = [], elements = document.querySelectorAll("#stats td, #cursors td, #readout span, #subtitle span, #toolbar button, #measurements tr:not(.spread) td, #measurements .spread span, #value-cursors td");
  for (const element of elements) {
    const range = document.createRange();
    range.selectNodeContents(element);
    if (new Set(Array.from(range.getClientRects(), (r) => Math.round(r.top))).size > 1) wrapped.push(element.textContent);
  }
  const root = document.documentElement;
  return { wrapped, overflow: root.scrollWidth - root.clientWidth, checked: elements.length,
           parts: document.querySelectorAll("#subtitle span, #readout span").length };
})()`;

async function testLayout(browser, file) {
  for (const width of [800, 1024, 1400]) {
    const page = await openPage(browser, file, width);
    const count = await page.evaluate("orv31tViewer.values.length");
    // A zoomed view (statistics of the view) and both cursors.
    await page.evaluate(`orv31tViewer.showRange(${Math.floor(count / 3)}, ${Math.floor(count / 3) + 97})`);
    await page.evaluate(
      `orv31tViewer.setCursor(0, ${Math.floor(count / 3) + 11}); orv31tViewer.setCursor(1, ${Math.floor(count / 3) + 67})`,
    );
    // Value cursors, and the measurements between the cursors in place.
    await page.evaluate(`orv31tViewer.setValueCursor(0, -1.25); orv31tViewer.setValueCursor(1, 2.5)`);
    await page.waitFor("orv31tViewer.measurement && orv31tViewer.measurement.between", LOAD_TIMEOUT_MS);
    const geometry = await page.evaluate(GEOMETRY);
    await page.mouse("mouseMoved", geometry.left + geometry.width / 2, geometry.top + geometry.height / 2);
    await page.frame();
    const result = await page.evaluate(WRAPPED_NUMBERS);
    check(
      result.wrapped.length === 0 && result.overflow <= 0 && result.checked >= 30 && result.parts >= 6,
      `${width} px wide: no number wraps in ${result.checked} cells and parts, nothing overflows`,
      JSON.stringify(result),
    );
    checkQuiet(page);
  }
}

// Data blocks as the writers make them, built in the page from values.
const DATA_BLOCKS = `
  function literalBlock(metadata, values) {
    return { metadata, table: [], codeChunks: [], valueChunks: [Array.from(values)] };
  }
  function compactBlock(metadata, values) {
    const table = [], index = new Map(), bits = new BigUint64Array(Float64Array.from(values).buffer);
    const bytes = new Uint8Array(2 * values.length);
    bits.forEach((b, i) => {
      if (!index.has(b)) { index.set(b, table.length); table.push(values[i]); }
      bytes[2 * i] = index.get(b) & 255; bytes[2 * i + 1] = index.get(b) >> 8;
    });
    const codeChunks = [];
    for (let at = 0; at < bytes.length; at += 65536) codeChunks.push(btoa(String.fromCharCode(...bytes.subarray(at, at + 65536))));
    return { metadata, table, codeChunks, valueChunks: [] };
  }`;

async function testReplace(browser, file) {
  say(`${file}: another capture shown in the same page`);
  const page = await openPage(browser, file);
  const before = await page.evaluate(`(() => {
    const v = orv31tViewer;
    v.showRange(100, 299);
    v.setValueRange(-3, 4);
    v.setCursor(0, 120);
    v.setCursor(1, 250);
    return { x: [v.plot.scales.x.min, v.plot.scales.x.max], count: v.values.length };
  })()`);
  const after = await page.evaluate(`(() => {
    ${DATA_BLOCKS}
    const v = orv31tViewer, metadata = [["trigger_index", "150"], ["sample_period", "2e-06"], ["unit", "A"], ["trigger_level", "none"]];
    const values = Array.from({ length: 3000 }, (_, k) => Math.sin(k / 50) * 3 + k * 1e-12);
    const results = [v.setCapture(compactBlock(metadata, values))];
    const compact = { values: Array.from(v.values), x: [v.plot.scales.x.min, v.plot.scales.x.max], y: [v.plot.scales.y.min, v.plot.scales.y.max],
      cursors: v.display.cursors.slice(), cells: Array.from(document.querySelectorAll("#cursors tbody tr:first-child td"), (c) => c.dataset.exact ?? c.textContent),
      title: v.plot.axes[1].label(v.plot, 1, 0, 0), level: v.levelLineY };
    v.showRange(100, 299);
    results.push(v.setCapture(compactBlock(metadata, values.map((x) => -x))));
    const same = [v.plot.scales.x.min, v.plot.scales.x.max];
    results.push(v.setCapture(literalBlock(metadata, values.slice(0, 200))));
    const shorter = { count: v.values.length, x: [v.plot.scales.x.min, v.plot.scales.x.max], cursors: v.display.cursors.slice() };
    const damaged = [
      v.setCapture({ metadata: [], table: [1], codeChunks: ["AQA="], valueChunks: [] }), // index 1 of a one-value table
      v.setCapture({ metadata: [], table: [1, 2], codeChunks: ["AAAB"], valueChunks: [] }), // an odd number of bytes
      v.setCapture({ metadata: [], table: [1], codeChunks: ["AAA=", "AAA="], valueChunks: [] }), // a short chunk before the last
      v.setCapture(null),
    ];
    return { results, compact, same, shorter, damaged, expected: values, message: document.querySelector("#chart .empty")?.textContent,
             countAfter: v.values.length };
  })()`);
  const c = after.compact;
  check(
    after.results.every(Boolean) &&
      c.values.length === 3000 &&
      c.values.every((v, k) => Object.is(v, after.expected[k])),
    "setCapture shows the new values exactly",
  );
  check(
    before.count !== 3000 && c.x[0] === 0 && c.x[1] === 2999 && c.y[0] === -3 && c.y[1] === 4,
    "a capture of another count shown whole, the value range kept",
    JSON.stringify({ count: before.count, x: c.x, y: c.y }),
  );
  check(
    after.same[0] === 100 && after.same[1] === 299,
    "a zoom kept over a capture of the same count",
    JSON.stringify(after.same),
  );
  check(
    JSON.stringify(c.cursors) === "[120,250]" &&
      c.cells[0] === "120" &&
      c.cells[1] === exactText((120 - 150) * 2e-6) &&
      c.cells[3] === exactText(after.expected[120]),
    "the cursors stay and read the new capture",
    JSON.stringify(c),
  );
  check(c.title === "value (A)" && c.level === null, "the new capture's unit and (absent) level", JSON.stringify(c));
  check(
    after.shorter.count === 200 && after.shorter.x[1] === 199 && JSON.stringify(after.shorter.cursors) === "[120,null]",
    "a shorter capture: the view ends at its last sample, a cursor beyond it is removed",
    JSON.stringify(after.shorter),
  );
  check(
    after.damaged.every((r) => r === false) &&
      after.countAfter === 200 &&
      /damaged|no capture/.test(after.message ?? ""),
    "damaged data blocks are refused with a message",
    JSON.stringify(after.damaged) + " " + after.message,
  );
  checkQuiet(page);
}

async function testDrawn(browser, file) {
  say(`${file}: capture page`);
  const page = await openPage(browser, file);
  checkQuiet(page);
  const state = await page.evaluate(
    `({ count: orv31tViewer.values.length, view: orv31tViewer.view, draws: orv31tViewer.draws })`,
  );
  check(
    state.count > 0 && state.view.from === 0 && state.view.to === state.count - 1 && state.draws > 0,
    `${state.count} samples drawn`,
    JSON.stringify(state),
  );
}

async function testEmpty(browser, file) {
  say(`${file}: capture without samples`);
  const page = await openPage(browser, file);
  checkQuiet(page);
  const text = await page.evaluate(`document.getElementById("chart").textContent`);
  check(text.includes("no samples"), "the page says the capture holds no samples", text);
}

async function testSize(browser, file, kind, count, maxBytes) {
  const bytes = statSync(file).size;
  say(`${file}: ${count} samples of ${kind}, ${(bytes / 1048576).toFixed(2)} MiB (${bytes} bytes)`);
  check(bytes <= maxBytes, `page of at most ${maxBytes} bytes`, String(bytes));
  const page = await openPage(browser, file);
  checkQuiet(page);
  const result = await page.evaluate(`(() => {
    const expected = (${fixtureValues.toString()})(${JSON.stringify(kind)}, ${count}), values = orv31tViewer.values;
    let wrong = values.length === expected.length ? 0 : -1;
    for (let i = 0; wrong >= 0 && i < values.length; i++) if (!Object.is(values[i], expected[i])) wrong++;
    return { wrong, form: orv31tViewer.form, drawnMs: orv31tViewer.drawnMs, timing: orv31tViewer.timing };
  })()`);
  check(result.wrong === 0 && result.form === "compact", `every value exact, compact form`, JSON.stringify(result));
  say(
    `  first draw ${result.drawnMs.toFixed(0)} ms after navigation start (decode ${result.timing.decodeMs.toFixed(0)} ms, ` +
      `reduction ${result.timing.reduceMs.toFixed(0)} ms, chart ${result.timing.drawMs.toFixed(0)} ms)`,
  );
}

// The data block read by each decoder the page may use: the browser's own
// base64 (Uint8Array.prototype.setFromBase64, which this Chromium has) and
// atob, with the former removed before the page's scripts run; the page's
// code chunks hold 32,768 samples each.
async function testDecoders(browser, file, kind, count) {
  say(`${file}: the data block read by each base64 decoder`);
  const damaged = [
    ["a code beyond the table", "{ table: [1], codeChunks: ['AQA='] }"],
    ["an odd number of bytes", "{ table: [1, 2], codeChunks: ['AAAB'] }"],
    ["a short chunk before the last", "{ table: [1], codeChunks: ['AAA=', 'AAA='] }"],
    ["a chunk of one code more than a full one", "{ table: [1], codeChunks: [btoa('\\0'.repeat(65538))] }"],
    [
      "a full chunk, then one too long",
      "{ table: [1], codeChunks: [btoa('\\0'.repeat(65536)), btoa('\\0'.repeat(65538))] }",
    ],
    ["characters that are not base64", "{ table: [1], codeChunks: ['AA*A'] }"],
  ];
  for (const decoder of ["setFromBase64", "atob"]) {
    // Each decoder counts its calls; the browser's own is removed for atob.
    const counting = `
      for (const [owner, name] of [[Uint8Array.prototype, "setFromBase64"], [window, "atob"]]) {
        const decode = owner[name];
        owner[name] = function (...args) {
          window.decoderCalls[name] = (window.decoderCalls[name] ?? 0) + 1;
          return decode.apply(this, args);
        };
      }
      window.decoderCalls = {};
      ${decoder === "atob" ? "delete Uint8Array.prototype.setFromBase64;" : ""}`;
    const page = await openPage(browser, file, WIDTH, {
      beforeOpen: (p) => p.send("Page.addScriptToEvaluateOnNewDocument", { source: counting }),
    });
    const result = await page.evaluate(`(() => {
      const expected = (${fixtureValues.toString()})(${JSON.stringify(kind)}, ${count}), values = orv31tViewer.values;
      let wrong = values.length === expected.length ? 0 : -1;
      for (let i = 0; wrong >= 0 && i < values.length; i++) if (!Object.is(values[i], expected[i])) wrong++;
      const state = { wrong, form: orv31tViewer.form, calls: JSON.stringify(window.decoderCalls),
                      delta: Array.from(document.querySelectorAll("#cursors .delta th"), (th) => th.textContent) };
      state.damaged = [${damaged.map(([, block]) => `Object.assign({ metadata: [], valueChunks: [] }, ${block})`)}]
        .map((block) => [orv31tViewer.setCapture(block), document.querySelector("#chart .empty")?.textContent ?? ""]);
      state.after = orv31tViewer.values.length;
      return state;
    })()`);
    check(
      result.calls === JSON.stringify({ [decoder]: Math.ceil(count / 32768) }),
      `the page decodes each chunk with ${decoder}`,
      result.calls,
    );
    check(
      result.wrong === 0 && result.form === "compact",
      `${decoder}: every value exact, compact form`,
      String(result.wrong),
    );
    for (const [k, [what]] of damaged.entries()) {
      const [shown, message] = result.damaged[k];
      check(
        !shown && /damaged \(chunk \d+\)/.test(message),
        `${decoder}: ${what} refused`,
        JSON.stringify(result.damaged[k]),
      );
    }
    check(result.after === count, `${decoder}: the capture shown stays`, String(result.after));
    check(
      JSON.stringify(result.delta) === JSON.stringify(["B \u2212 A", "1/\u0394t"]),
      "characters beyond ASCII read as written",
      JSON.stringify(result.delta),
    );
    checkQuiet(page);
  }
}

// ---- measurements and value cursors -------------------------------------------

// The measured range, values and the table's texts, once a measurement of
// from..to has been made.
const MEASURED = `(() => {
  const m = orv31tViewer.measurement;
  const rows = Array.from(document.querySelectorAll("#measurements tr"), (r) => ({
    key: r.dataset.key, spread: r.className === "spread", text: r.cells[r.cells.length - 1].textContent,
    exact: r.cells[r.cells.length - 1].dataset.exact ?? null }));
  return { ...m, rows, caption: document.getElementById("measure-range").textContent };
})()`;
// How each measurement's text ends: its unit, with a sample period or without.
const MEASURE_UNITS = {
  time: [/ (ns|µs|ms|s)$/, / samples$/],
  frequency: [/ (Hz|kHz|MHz|GHz)$/, / \/sample$/],
  fraction: [/ %$/, / %$/],
  count: [/^[0-9]+$/, /^[0-9]+$/],
};
const MEASURE_KINDS = {
  period: "time",
  positiveWidth: "time",
  negativeWidth: "time",
  rise: "time",
  fall: "time",
  frequency: "frequency",
  duty: "fraction",
  samples: "count",
};

async function testMeasure(browser, file, expectedFile) {
  const { signal, checks } = JSON.parse(readFileSync(expectedFile, "utf8"));
  say(`${file}: measurements of the ${signal} signal against numpy`);
  const page = await openPage(browser, file);
  const timed = await page.evaluate("orv31tViewer.samplePeriod !== null");
  const unit = await page.evaluate("orv31tViewer.display.capture.unit");
  for (const { what, view, cursors, ...expected } of checks) {
    const [from, to] = cursors ?? view ?? [0, (await page.evaluate("orv31tViewer.values.length")) - 1];
    await page.evaluate(`(() => {
      const v = orv31tViewer;
      v.setCursor(0, null); v.setCursor(1, null);
      ${view ? `v.showRange(${view[0]}, ${view[1]});` : "v.reset();"}
      ${cursors ? `v.setCursor(0, ${cursors[1]}); v.setCursor(1, ${cursors[0]});` : ""}
      v.measurement = null;
    })()`);
    await page.waitFor(
      `orv31tViewer.measurement && orv31tViewer.measurement.from === ${from} &&
      orv31tViewer.measurement.to === ${to}`,
      LOAD_TIMEOUT_MS,
    );
    const got = await page.evaluate(MEASURED);
    const wrong = [];
    for (const [key, want] of Object.entries(expected)) {
      const value = got.values[key]; // NaN comes back as null
      if (want === "-" ? value !== null : !(Math.abs(value - want[0]) <= want[1]))
        wrong.push(`${key} ${value} (numpy ${JSON.stringify(want)})`);
    }
    check(
      wrong.length === 0,
      `${what}: ${Object.keys(expected).length} measurements as numpy's within tolerance`,
      wrong.join("; "),
    );
    check(
      got.caption.startsWith(cursors ? "between cursors A and B: " : "over the view: ") &&
        got.caption.includes(`${from} \u2026 ${to}`),
      `${what}: the table says what it measured`,
      got.caption,
    );
    // Each value's text: a dash when not measurable, else with its unit and the exact value on hover.
    const texts = [];
    for (const row of got.rows.filter((r) => !r.spread)) {
      const value = got.values[row.key],
        kind = MEASURE_KINDS[row.key] ?? "value";
      // Values read with an SI prefix of their unit (mV), as every value of the page.
      const ending =
        kind === "value" ? new RegExp(unit ? ` [pnµmkMGT]?${unit}$` : "[0-9]$") : MEASURE_UNITS[kind][timed ? 0 : 1];
      const ok =
        value === null
          ? row.text === "\u2014" && row.exact === null
          : ending.test(row.text) &&
            (kind === "count" || row.exact === exactText(kind === "fraction" ? value * 100 : value));
      if (!ok) texts.push(`${row.key}: ${row.text} (${row.exact})`);
    }
    check(
      got.rows.length >= 18 && texts.length === 0,
      `${what}: each value with its unit, a dash where none`,
      texts.join("; "),
    );
    const outside = Object.entries(got.spreads).filter(
      ([key, s]) => !(s.min <= got.values[key] && got.values[key] <= s.max && s.n >= 1),
    );
    check(outside.length === 0, `${what}: per-cycle minimum and maximum around each value`, JSON.stringify(outside));
  }
  checkQuiet(page);
}

async function testValueCursors(browser, file) {
  say(`${file}: value cursors`);
  const page = await openPage(browser, file);
  const geometry = await page.evaluate(GEOMETRY);
  const VALUE_CURSORS = `(() => {
    const rows = Array.from(document.querySelectorAll("#value-cursors tr"), (r) => [r.cells[1].textContent, r.cells[1].dataset.exact ?? null]);
    return { values: orv31tViewer.valueCursors.slice(), ys: orv31tViewer.valueCursorY.slice(), rows,
             scale: [orv31tViewer.plot.scales.y.min, orv31tViewer.plot.scales.y.max], view: orv31tViewer.view,
             timeCursors: orv31tViewer.display.cursors.slice() };
  })()`;
  // A click on Y1's button places it in the middle of the values in view, drawn at its pixel.
  const button =
    await page.evaluate(`(() => { const r = document.getElementById("value-cursor-1").getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2]; })()`);
  await click(page, ...button);
  let state = await page.evaluate(VALUE_CURSORS);
  const middle = (state.scale[0] + state.scale[1]) / 2;
  const pixels = await page.evaluate(`(() => {
    const u = orv31tViewer.plot, y = Math.round(u.valToPos(${middle}, "y", true)), data = u.ctx.getImageData(u.bbox.left, y, u.bbox.width, 1).data;
    let coloured = 0; for (let i = 0; i < data.length; i += 4) if (data[i] < 60 && data[i + 1] > 90 && data[i + 2] > 110) coloured++;
    return { y, coloured, width: u.bbox.width };
  })()`);
  check(
    state.values[0] === middle &&
      state.rows[0][1] === exactText(middle) &&
      state.ys[0] === pixels.y &&
      pixels.coloured > pixels.width * 0.2,
    "Y1's button places it in the middle of the values, drawn across the plot",
    JSON.stringify({ state, pixels }),
  );
  // Its line dragged: Y1 at the value of the pixel dropped on; no time cursor, no zoom.
  const fromY = geometry.top + (await page.evaluate(`orv31tViewer.plot.valToPos(${middle}, "y")`));
  const toY = geometry.top + geometry.height * 0.2;
  const x = geometry.left + geometry.width * 0.4;
  await drag(page, x, x, fromY, 0, toY);
  const dropped = await page.evaluate(`orv31tViewer.plot.posToVal(${toY - geometry.top}, "y")`);
  const before = state.view;
  state = await page.evaluate(VALUE_CURSORS);
  check(
    state.values[0] === dropped &&
      state.rows[0][1] === exactText(dropped) &&
      JSON.stringify(state.timeCursors) === "[null,null]" &&
      state.view.from === before.from &&
      state.view.to === before.to,
    "dragging Y1's line moves it to the value under the mouse, places no time cursor and does not zoom",
    JSON.stringify(state),
  );
  check(
    await page.evaluate(`document.activeElement.id === "value-cursor-1"`),
    "the dragged value cursor's button has the focus",
  );
  // Y2 by keys: Tab to its button, Enter, one step up; ΔV exact; Delete removes Y1.
  await press(page, "Tab");
  await press(page, "Enter");
  await key(page, "ArrowUp", "ArrowUp", 0, 38);
  state = await page.evaluate(VALUE_CURSORS);
  const step = (state.scale[1] - state.scale[0]) / 100;
  const y2 = (state.scale[0] + state.scale[1]) / 2 + step;
  check(
    state.values[1] === y2 &&
      state.rows[2][1] === exactText(y2 - state.values[0]) &&
      state.rows[2][0].endsWith(await page.evaluate(`orv31tViewer.display.capture.unit ?? ""`)),
    "Tab, Enter and ArrowUp place Y2 a hundredth of the values above the middle; ΔV = Y2 − Y1 exactly",
    JSON.stringify(state),
  );
  await press(page, "Tab", 8 /* Shift */);
  await press(page, "Delete");
  state = await page.evaluate(VALUE_CURSORS);
  check(
    state.values[0] === null && state.rows[0][0] === "not placed" && state.rows[2][0] === "" && state.ys[0] === null,
    "Delete removes the focused value cursor and ΔV",
    JSON.stringify(state),
  );
  checkQuiet(page);
}

// ---- pixel columns, the pointer on them, markers ---------------------------------

// Shows another capture (same count: the view is kept) and waits until it is drawn for the plot area.
async function showCapture(page, metadata, valuesExpression, block = "literalBlock") {
  const shown = await page.evaluate(`(() => {
    ${DATA_BLOCKS}
    const values = ${valuesExpression};
    return orv31tViewer.setCapture(${block}(${JSON.stringify(metadata)}, values));
  })()`);
  await page.evaluate("orv31tViewer.reset()");
  await page.waitFor(SETTLED, LOAD_TIMEOUT_MS);
  await page.frame();
  return shown;
}

// What the canvas shows per pixel column of the plot area against the
// samples uPlot puts on that column: every row between the column's
// minimum and maximum is painted with the signal, and nothing beyond the
// rows of it and its neighbours (the lines joining them).
const COLUMN_PIXELS = `(() => {
  const u = orv31tViewer.plot, values = orv31tViewer.values, view = orv31tViewer.view;
  const first = Math.ceil(u.bbox.left), columns = Math.floor(u.bbox.left + u.bbox.width) - first;
  const top = Math.ceil(u.bbox.top), rows = Math.floor(u.bbox.top + u.bbox.height) - top;
  const min = new Float64Array(columns).fill(Infinity), max = new Float64Array(columns).fill(-Infinity);
  for (let i = view.from; i <= view.to; i++) {
    const c = Math.round(u.valToPos(i, "x", true)) - first;
    if (c < 0 || c >= columns || !Number.isFinite(values[i])) continue;
    if (values[i] < min[c]) min[c] = values[i];
    if (values[i] > max[c]) max[c] = values[i];
  }
  const row = (v) => Math.round(u.valToPos(v, "y", true)) - top;
  const image = u.ctx.getImageData(first, top, columns, rows).data;
  const signal = (c, r) => { const k = 4 * (r * columns + c); return image[k + 3] >= 64 && image[k + 2] - image[k] > 20; };
  // The trigger marker's and the level line's dashes (two CSS pixels wide) and the text of their
  // labels lie over the signal.
  const markerX = orv31tViewer.triggerMarkerX, levelY = orv31tViewer.levelLineY, half = Math.max(1, Math.round(2 * devicePixelRatio)) / 2;
  const underMarker = (c, r) => (markerX !== null && Math.abs(c + first + 0.5 - markerX) < half) ||
    (levelY !== null && Math.abs(r + top + 0.5 - levelY) < half) ||
    (orv31tViewer.labels ?? []).some((l) => c + first + 1 > l.left && c + first < l.left + l.width && r + top + 1 > l.top && r + top < l.top + l.height);
  const wrong = [];
  let checked = 0;
  for (let c = 0; c < columns; c++) {
    if (min[c] === Infinity) continue;
    checked++;
    const high = row(max[c]), low = row(min[c]);
    let missing = 0;
    for (let r = Math.max(0, high + 1); r < Math.min(rows, low); r++) if (!signal(c, r) && !underMarker(c, r)) missing++;
    let reachHigh = high, reachLow = low;
    for (const n of [c - 1, c + 1])
      if (n >= 0 && n < columns && min[n] !== Infinity) {
        reachHigh = Math.min(reachHigh, row(max[n]));
        reachLow = Math.max(reachLow, row(min[n]));
      }
    let beyond = 0;
    for (let r = 0; r < rows; r++) if (signal(c, r) && (r < reachHigh - 1 || r > reachLow + 1)) beyond++;
    if (missing > 0 || beyond > 0) wrong.push({ column: first + c, rows: [high, low], missing, beyond });
  }
  return { columns, checked, wrong: wrong.length, examples: wrong.slice(0, 3) };
})()`;

const NOISE_METADATA = [
  ["sample_period", "1e-06"],
  ["unit", "V"],
];
const SPIKE_AT = 1234567;

// A full memory of noise: each pixel column drawn as its samples' min-max
// line at every width, for the noise page as written and for a sine; the
// pointer on a column reads its minimum and maximum, and a click puts the
// cursor on the extreme nearest to it (a one-sample spike); values that are
// not finite are marked at any zoom and named in the readout.
async function testColumns(browser, file) {
  say(`${file}: pixel columns of a full memory`);
  let count = 0;
  for (const [width, pixelRatio] of [
    [800, 1],
    [1280, 1],
    [1920, 1],
    [1280, 2],
  ]) {
    const page = await openPage(browser, file, width, { pixelRatio });
    await page.waitFor(SETTLED, LOAD_TIMEOUT_MS);
    count = await page.evaluate("orv31tViewer.values.length");
    const pages = [
      ["noise page", null],
      ["noise untriggered", "Array.from(orv31tViewer.values)"],
    ];
    pages.push([
      "sine",
      `Array.from(orv31tViewer.values, (noise, k) => 7.5 * Math.sin((2 * Math.PI * k) / 331776.7) + noise / 10)`,
    ]);
    for (const [what, values] of pages) {
      if (values) await showCapture(page, NOISE_METADATA, values);
      const result = await page.evaluate(COLUMN_PIXELS);
      check(
        result.checked >= result.columns - 1 && result.wrong === 0,
        `${width} px, device pixel ratio ${pixelRatio}, ${what}: all ${result.checked} pixel columns show their samples' min-max line`,
        JSON.stringify(result),
      );
    }
    checkQuiet(page);
  }

  const page = await openPage(browser, file, 1280);
  await showCapture(
    page,
    NOISE_METADATA,
    `(() => {
      const v = Float64Array.from(orv31tViewer.values, (x) => x / 5);
      v[${SPIKE_AT}] = 9.5;
      return Array.from(v);
    })()`,
  );
  // The pointer at the middle of the spike's canvas column, at the spike's height and then at the bottom.
  const spike = await page.evaluate(`(() => {
    const u = orv31tViewer.plot, over = u.over.getBoundingClientRect(), ratio = devicePixelRatio;
    const column = Math.round(u.valToPos(${SPIKE_AT}, "x", true));
    const values = orv31tViewer.values;
    let min = Infinity, minAt = -1;
    for (let i = 0; i < values.length; i++)
      if (Math.round(u.valToPos(i, "x", true)) === column && values[i] < min) [min, minAt] = [values[i], i];
    return { x: over.left + (column + 0.5 - u.bbox.left) / ratio, top: over.top + u.valToPos(9.5, "y"),
             bottom: over.top + u.valToPos(min, "y") + 2, min, minAt, mode: orv31tViewer.view.mode };
  })()`);
  await page.mouse("mouseMoved", spike.x, spike.top);
  await page.frame();
  const readout = await page.evaluate(
    `Array.from(document.querySelectorAll("#readout span"), (s) => [s.textContent, s.title])`,
  );
  check(
    spike.mode === "envelope" &&
      readout.some(([text, exact]) => text === `max 9.50000 V at ${SPIKE_AT}` && exact === "9.5") &&
      readout.some(([text, exact]) => text.endsWith(` V at ${spike.minAt}`) && exact === exactText(spike.min)),
    "the readout of a column gives its minimum and maximum with their indexes, exact on hover",
    JSON.stringify(readout),
  );
  await click(page, spike.x, spike.top);
  const onSpike = (await page.evaluate(CURSOR_TABLE))[0];
  check(
    onSpike[0].text === String(SPIKE_AT) && onSpike[3].text === "9.5",
    `a click on a one-sample spike in ${count} samples puts cursor A on it`,
    JSON.stringify(onSpike),
  );
  // (A click on a cursor's line grabs it: A goes first.)
  await page.evaluate("orv31tViewer.setCursor(0, null)");
  await click(page, spike.x, spike.bottom);
  const low = (await page.evaluate(CURSOR_TABLE))[0];
  check(
    low[0].text === String(spike.minAt),
    "a click low in the same column puts the cursor on the column's minimum",
    `${JSON.stringify(low)} vs ${spike.minAt}`,
  );

  // Not finite values: marked at their columns zoomed out and zoomed in, named in the readout.
  const specials = { 300001: "NaN", 1500002: "Infinity", 1900003: "-Infinity" };
  await showCapture(
    page,
    NOISE_METADATA,
    `(() => {
      const v = Array.from(orv31tViewer.values);
      ${Object.entries(specials)
        .map(([at, value]) => `v[${at}] = ${value};`)
        .join(" ")}
      return v;
    })()`,
  );
  for (const [lo, hi, zoom] of [
    [0, count - 1, "whole capture"],
    [300001 - 200, 300001 + 200, "zoomed in"],
  ]) {
    await page.evaluate(`orv31tViewer.showRange(${lo}, ${hi})`);
    await page.waitFor(SETTLED, LOAD_TIMEOUT_MS);
    await page.frame();
    const marks = await page.evaluate(`(() => {
      const u = orv31tViewer.plot, colour = getComputedStyle(document.documentElement).getPropertyValue("--not-finite").trim();
      const expected = [1, 3, 5].map((k) => parseInt(colour.slice(k, k + 2), 16));
      const marked = (index, y) => {
        if (index < u.scales.x.min || index > u.scales.x.max) return null;
        const p = u.ctx.getImageData(Math.round(u.valToPos(index, "x", true)), y, 1, 1).data;
        return expected.every((e, k) => Math.abs(p[k] - e) < 40);
      };
      const { top, height } = u.bbox;
      return [marked(300001, Math.round(top + height) - 3), marked(1500002, Math.round(top) + 3), marked(1900003, Math.round(top + height) - 3)];
    })()`);
    check(
      marks.every((m) => m !== false) && marks.some((m) => m === true),
      `${zoom}: NaN and -Infinity marked at the bottom of their columns, +Infinity at the top`,
      JSON.stringify(marks),
    );
  }
  await page.evaluate("orv31tViewer.reset()");
  await page.waitFor(SETTLED, LOAD_TIMEOUT_MS);
  const nanX = await page.evaluate(
    `(() => { const u = orv31tViewer.plot; return u.over.getBoundingClientRect().left + (Math.round(u.valToPos(300001, "x", true)) + 0.5 - u.bbox.left) / devicePixelRatio; })()`,
  );
  const geometry = await page.evaluate(GEOMETRY);
  await page.mouse("mouseMoved", nanX, geometry.top + geometry.height / 2);
  await page.frame();
  const nanReadout = await page.evaluate(`document.getElementById("readout").textContent`);
  const lines = await page.evaluate(
    `new Set(Array.from(document.querySelectorAll("#readout span"), (s) => s.getBoundingClientRect().top)).size`,
  );
  const notFinite = await page.evaluate(
    `Array.from(document.querySelectorAll("#stats tr"), (r) => r.textContent).find((t) => t.startsWith("not finite"))`,
  );
  check(
    nanReadout.includes("1 \u00d7 NaN") && notFinite === "not finite3 (left out)" && lines === 1,
    "the readout (one line at 1280 px) names the NaN of the column under the pointer; the statistics count all three",
    `${nanReadout} | ${notFinite}`,
  );
  checkQuiet(page);
}

// Marker labels inside the plot area and under the signal; the frequency of
// the cursors' distance without a sign; a capture with no finite value.
async function testMarkers(browser, file) {
  say(`${file}: markers, labels and readings`);
  const page = await openPage(browser, file);
  const count = await page.evaluate("orv31tViewer.values.length");
  const LABELS = `(() => {
    const b = orv31tViewer.plot.bbox;
    return { labels: orv31tViewer.labels, outside: (orv31tViewer.labels ?? [{}]).filter((l) => !(l.left >= b.left && l.top >= b.top &&
      l.left + l.width <= b.left + b.width + 1e-9 && l.top + l.height <= b.top + b.height + 1e-9)) };
  })()`;
  const metadata = (trigger, level) => [
    ["trigger_index", String(trigger)],
    ["trigger_level", String(level)],
    ["sample_period", "1e-06"],
    ["unit", "V"],
  ];
  const values = `(${fixtureValues.toString()})("specimen", ${count})`;
  for (const [what, trigger, level, setup] of [
    ["trigger at the last sample, level near the top", count - 1, 9.9, ""],
    ["trigger at the first sample, level near the bottom", 0, -9.95, ""],
    ["level at the top edge, cursors at both ends", 167, 2.5, `orv31tViewer.setValueRange(-5, 2.5);`],
    ["level above the view", 167, 2.5, `orv31tViewer.setValueRange(-5, 2);`],
  ]) {
    await showCapture(page, metadata(trigger, level), values, "compactBlock");
    await page.evaluate(`${setup} orv31tViewer.setCursor(0, 0); orv31tViewer.setCursor(1, ${count - 1});`);
    await page.frame();
    const labels = await page.evaluate(LABELS);
    check(
      labels.labels?.length >= 3 && labels.outside.length === 0,
      `${what}: ${labels.labels?.length} labels whole inside the plot area`,
      JSON.stringify(labels),
    );
    await page.evaluate(
      "orv31tViewer.setCursor(0, null); orv31tViewer.setCursor(1, null); orv31tViewer.setValueRange(-11, 11); orv31tViewer.display.fitValues()",
    );
  }

  // Where the signal covers a pixel without the markers, it still shows with them: not faded
  // into a label's white ground (a glyph of the label's text may lie over it).
  await showCapture(page, metadata(167, 2.5), values, "compactBlock");
  const hidden = await page.evaluate(`(async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const u = orv31tViewer.plot, c = orv31tViewer.display.capture, { left, top, width, height } = u.bbox;
    const image = () => u.ctx.getImageData(left, top, width, height).data;
    const saved = [c.triggerIndex, c.triggerLevel];
    [c.triggerIndex, c.triggerLevel] = [null, null];
    u.redraw(false, false);
    await frame();
    const clean = image(), bbox = JSON.stringify(u.bbox);
    [c.triggerIndex, c.triggerLevel] = saved;
    u.redraw(false, false);
    await frame();
    const marked = image();
    // Pixels the signal covers whole (the canvas is transparent where nothing is drawn).
    const trace = (d, k) => d[k + 3] === 255 && Math.abs(d[k] - 0x1f) + Math.abs(d[k + 1] - 0x5f) + Math.abs(d[k + 2] - 0xa8) < 40;
    // The marker lines themselves (two pixels wide) lie over the signal.
    const [lineX, lineY] = [orv31tViewer.triggerMarkerX - left, orv31tViewer.levelLineY - top];
    const onLine = (k) => Math.abs((k / 4) % width - lineX + 0.5) < 1.5 || Math.abs(Math.floor(k / 4 / width) - lineY + 0.5) < 1.5;
    let traced = 0, lost = 0;
    const shows = (d, k) => !(Math.min(d[k], d[k + 1], d[k + 2]) > 190 && d[k + 2] - d[k] < 45);
    for (let k = 0; k < clean.length; k += 4)
      if (trace(clean, k) && !onLine(k)) { traced++; if (!shows(marked, k)) lost++; }
    return { traced, lost, same: bbox === JSON.stringify(u.bbox), marks: [orv31tViewer.triggerMarkerX, orv31tViewer.levelLineY] };
  })()`);
  check(
    hidden.same && hidden.traced > 1000 && hidden.lost === 0 && !hidden.marks.includes(null),
    `the grounds of the trigger's and the level's labels hide none of the signal's ${hidden.traced} pixels`,
    JSON.stringify(hidden),
  );

  // B left of A: Δt negative, 1/Δt its magnitude.
  await page.evaluate("orv31tViewer.setCursor(0, 700); orv31tViewer.setCursor(1, 650)");
  const table = await page.evaluate(CURSOR_TABLE);
  check(
    table[2][1].exact === exactText((650 - 700) * 1e-6) &&
      table[3][0].exact === exactText(Math.abs(1 / ((650 - 700) * 1e-6))) &&
      table[3][0].text === "20.0000 kHz",
    "B left of A: Δt keeps its sign, 1/Δt is its magnitude",
    JSON.stringify(table.slice(2)),
  );

  // No finite value: a message in place of the chart, and no value with a unit.
  await showCapture(page, metadata(167, 2.5), `Array.from({ length: ${count} }, (_, k) => (k % 7 ? NaN : Infinity))`);
  const empty = await page.evaluate(`({ hidden: document.getElementById("chart").classList.contains("no-chart"),
    message: document.querySelector("#chart .empty")?.textContent ?? "", text: document.body.innerText })`);
  check(
    empty.hidden && /NaN/.test(empty.message) && !/NaN V|Infinity V/.test(empty.text),
    "a capture without a finite value: a message in place of the chart, no value read with a unit",
    JSON.stringify({
      hidden: empty.hidden,
      message: empty.message,
      withUnit: /NaN V|Infinity V/.exec(empty.text)?.[0],
    }),
  );
  checkQuiet(page);
}

const CHECKS = {
  fixture: (browser, file, rest) => testFixture(browser, file, rest[0], Number(rest[1]), rest[2], rest[3], rest[4]),
  capture: (browser, file, rest) => testCapture(browser, file, rest[0], rest[1]),
  layout: (browser, file) => testLayout(browser, file),
  replace: (browser, file) => testReplace(browser, file),
  drawn: (browser, file) => testDrawn(browser, file),
  empty: (browser, file) => testEmpty(browser, file),
  size: (browser, file, rest) => testSize(browser, file, rest[0], Number(rest[1]), Number(rest[2])),
  decoders: (browser, file, rest) => testDecoders(browser, file, rest[0], Number(rest[1])),
  measure: (browser, file, rest) => testMeasure(browser, file, rest[0]),
  "value-cursors": (browser, file) => testValueCursors(browser, file),
  ...axesChecks({ openPage, check, say, checkQuiet }),
  columns: (browser, file) => testColumns(browser, file),
  markers: (browser, file) => testMarkers(browser, file),
};
// Keys, views, export, print and colour scheme, a file cut short: features_test.mjs.
Object.assign(CHECKS, featureChecks({ check, say, openPage, checkQuiet, click, drag, key, press, GEOMETRY, SCALES }));

async function runCheck(browser, [command, file, ...rest]) {
  if (!Object.hasOwn(CHECKS, command)) throw new Error(`unknown command ${command}`);
  await CHECKS[command](browser, file, rest);
}

// Runs the checks `jobs` at a time; a check's lines wait for the checks
// before it, and its windows close when it ends.
async function runEach(browser, jobs, checks) {
  const runs = checks.map((text) => ({ text, lines: [], pages: [], done: false }));
  let next = 0,
    printed = 0;
  async function worker() {
    while (next < runs.length) {
      const run = runs[next++];
      await currentCheck.run(run, async () => {
        try {
          await runCheck(browser, run.text.split(" "));
        } catch (error) {
          failures++;
          say(`  FAIL  ${error.stack || error}`);
        }
        for (const page of run.pages) await page.close();
      });
      run.done = true;
      for (; printed < runs.length && runs[printed].done; printed++) {
        console.log(runs[printed].text);
        for (const line of runs[printed].lines) console.log(line);
      }
    }
  }
  await Promise.all(Array.from({ length: Math.min(jobs, runs.length) }, worker));
}

const [command, ...args] = process.argv.slice(2);
const browser = await launchBrowser();
try {
  if (command === "each") await runEach(browser, Number(args[0]), args.slice(1));
  else await runCheck(browser, [command, ...args]);
} catch (error) {
  failures++;
  console.log(`  FAIL  ${error.stack || error}`);
} finally {
  await browser.close();
}
if (failures > 0) {
  console.log(`${failures} check(s) failed`);
  process.exit(1);
}
