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

async function openPage(browser, file, width = WIDTH) {
  const page = await browser.newPage(width, HEIGHT);
  currentCheck.getStore()?.pages.push(page);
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
const pixelOf = (index) => `orv31tViewer.plot.valToPos(${index}, "x")`;
const SCALES = `(() => { const s = orv31tViewer.plot.scales; return { x: [s.x.min, s.x.max], y: [s.y.min, s.y.max] }; })()`;

// The displayed points, as exact texts.
const SHOWN = `(() => {
  const u = orv31tViewer.plot;
  return { xs: Array.from(u.data[0]),
           ys: Array.from(u.data[1], (v) => v === null ? "null" : Object.is(v, -0) ? "-0" : String(v)),
           view: orv31tViewer.view };
})()`;

// Columns whose two points are not the minimum and maximum of the finite
// samples of that column, found sample by sample.
const ENVELOPE_ERRORS = `(() => {
  const u = orv31tViewer.plot, view = orv31tViewer.view, values = orv31tViewer.values;
  const n = view.to - view.from + 1, columns = view.columns;
  if (view.mode !== "envelope" || u.data[0].length !== 2 * columns) return -1;
  let errors = 0;
  for (let c = 0; c < columns; c++) {
    const start = view.from + Math.floor((c * n) / columns), end = view.from + Math.floor(((c + 1) * n) / columns) - 1;
    let min = Infinity, max = -Infinity;
    for (let i = start; i <= end; i++) {
      if (!Number.isFinite(values[i])) continue;
      min = Math.min(min, values[i]);
      max = Math.max(max, values[i]);
    }
    const a = u.data[1][2 * c], b = u.data[1][2 * c + 1], xa = u.data[0][2 * c], xb = u.data[0][2 * c + 1];
    if (Math.min(a, b) !== min || Math.max(a, b) !== max || xa > xb || xa < start || xb > end ||
        values[xa] !== a || values[xb] !== b) errors++;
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

const TIME_SCALES = { ns: 1e-9, "\u00b5s": 1e-6, ms: 1e-3, s: 1 };

// Tick labels of a time axis agree with the times of their positions, in
// the unit the axis label names, with 0 at the origin.
function checkTimeTicks(ticks, origin, period, what) {
  const unit = /time \(([^)]+)\)/.exec(ticks.label)?.[1];
  const scale = TIME_SCALES[unit];
  check(scale !== undefined, `${what}: time axis in seconds with an SI prefix`, ticks.label);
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
  const geometry = await page.evaluate(GEOMETRY);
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
      shown.view.mode === "envelope" && shown.xs.length === 2 * geometry.columns,
      `min/max envelope of ${2 * geometry.columns} points for ${geometry.columns} columns`,
      `${shown.view.mode}, ${shown.xs.length} points`,
    );
    check((await page.evaluate(ENVELOPE_ERRORS)) === 0, "envelope: each column's minimum and maximum");
    await page.evaluate(
      `orv31tViewer.showRange(${Math.floor(count * 0.013) + 0.3}, ${Math.floor(count * 0.99) + 0.7})`,
    );
    await page.frame();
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
  const sixDigits = (v) =>
    (Math.abs(v) >= 1e-4 && Math.abs(v) < 1e6 ? v.toPrecision(6) : v.toExponential(5)) + unitText;
  check(
    stats.minimum?.[1] === exactText(min) &&
      stats.maximum?.[1] === exactText(max) &&
      stats.mean?.[1] === exactText(sum / finite),
    "exact minimum, maximum and mean on hover",
    JSON.stringify(stats),
  );
  check(
    stats.minimum?.[0] === sixDigits(min) && stats.mean?.[0] === sixDigits(sum / finite),
    "statistics in six significant digits",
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
    valueLabel === (unit === "none" ? "value" : `value (${unit})`),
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
  // A click lands on the sample nearest its pixel, which may be a neighbour when zoomed out.
  const onSamples =
    Math.abs(Number(got.a[0]) - a) <= values.length / 1000 + 1 &&
    Math.abs(Number(got.b[0]) - b) <= values.length / 1000 + 1;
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
  const wrapped = [], elements = document.querySelectorAll("#stats td, #cursors td, #readout span, #subtitle span, #toolbar button");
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

const CHECKS = {
  fixture: (browser, file, rest) => testFixture(browser, file, rest[0], Number(rest[1]), rest[2], rest[3], rest[4]),
  capture: (browser, file, rest) => testCapture(browser, file, rest[0], rest[1]),
  layout: (browser, file) => testLayout(browser, file),
  replace: (browser, file) => testReplace(browser, file),
  drawn: (browser, file) => testDrawn(browser, file),
  empty: (browser, file) => testEmpty(browser, file),
  size: (browser, file, rest) => testSize(browser, file, rest[0], Number(rest[1]), Number(rest[2])),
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
