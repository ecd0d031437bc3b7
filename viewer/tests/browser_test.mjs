// Opens capture pages in headless Chromium and checks them from the page.
//
//   node browser_test.mjs fixture FILE COUNT TRIGGER|none PERIOD|none
//       a page of write_fixture.cpp / write_fixture.py: values, points drawn,
//       trigger marker, zoom to 100 samples, readout, reset, pan, no requests
//   node browser_test.mjs capture FILE [SCREENSHOT.png]
//       any capture page: it draws, makes no request; optional screenshot
//   node browser_test.mjs empty FILE
//       a page of a capture without samples says so
//   node browser_test.mjs timing FILE
//       draw time of a (large) page, printed, not asserted
import { statSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { launchBrowser } from "./browser.mjs";
import { exactText, fixtureValue } from "./fixture.mjs";

const WIDTH = 1400, HEIGHT = 900;
const LOAD_TIMEOUT_MS = 120000;
let failures = 0;

function check(condition, what, detail = "") {
  if (condition) {
    console.log(`  ok    ${what}`);
  } else {
    failures++;
    console.log(`  FAIL  ${what}${detail ? `: ${detail}` : ""}`);
  }
}

async function openPage(browser, file) {
  const page = await browser.newPage(WIDTH, HEIGHT);
  const url = pathToFileURL(resolve(file)).href;
  await page.open(url, LOAD_TIMEOUT_MS);
  await page.waitFor("window.orv31tViewer && window.orv31tViewer.ready", LOAD_TIMEOUT_MS);
  // Drawn for the plot area's final width (the first draw may precede it).
  await page.waitFor(`!orv31tViewer.plot ||
    orv31tViewer.view.columns === Math.round(orv31tViewer.plot.bbox.width / devicePixelRatio)`, LOAD_TIMEOUT_MS);
  await page.frame();
  page.url = url;
  return page;
}

function checkQuiet(page) {
  const others = page.requests.filter((url) => url !== page.url);
  check(others.length === 0, "no network request (only the file itself was loaded)", others.join(", "));
  check(page.errors.length === 0, "no script error or console error", page.errors.join(" | "));
}

// Geometry of the plot area in CSS pixels of the viewport, and the pixel of an index.
const GEOMETRY = `(() => {
  const u = orv31tViewer.plot, r = u.over.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height,
           columns: Math.round(u.bbox.width / devicePixelRatio) };
})()`;
const pixelOf = (index) => `orv31tViewer.plot.valToPos(${index}, "x")`;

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

// Shown text of sample k: gaps for what is not finite.
function shownText(k) {
  const v = fixtureValue(k);
  return Number.isFinite(v) ? exactText(v) : "null";
}

async function drag(page, fromX, toX, y, modifiers = 0) {
  await page.mouse("mouseMoved", fromX, y, { modifiers });
  await page.mouse("mousePressed", fromX, y, { button: "left", clickCount: 1, modifiers });
  for (let step = 1; step <= 8; step++)
    await page.mouse("mouseMoved", fromX + ((toX - fromX) * step) / 8, y, { button: "left", buttons: 1, modifiers });
  await page.mouse("mouseReleased", toX, y, { button: "left", clickCount: 1, modifiers });
  await page.frame();
}

async function testFixture(browser, file, count, trigger, period) {
  console.log(`${file}: fixture of ${count} samples, trigger ${trigger}, period ${period}`);
  const page = await openPage(browser, file);
  checkQuiet(page);

  // Every value came through the file exactly.
  const texts = await page.evaluate(`Array.from(orv31tViewer.values, (v) => Object.is(v, -0) ? "-0" : String(v)).join(" ")`);
  const expected = Array.from({ length: count }, (_, k) => exactText(fixtureValue(k))).join(" ");
  check(texts === expected, `all ${count} values read back exactly (NaN, infinities, -0 included)`);

  // Points drawn: every sample when they fit, else two per pixel column.
  const geometry = await page.evaluate(GEOMETRY);
  let shown = await page.evaluate(SHOWN);
  if (count <= 2 * geometry.columns) {
    check(shown.view.mode === "raw" && shown.xs.length === count, `all ${count} samples drawn`,
      `${shown.view.mode}, ${shown.xs.length} points`);
    const all = shown.ys.every((text, k) => text === shownText(k));
    check(all, "drawn values are the samples' exact values");
  } else {
    check(shown.view.mode === "envelope" && shown.xs.length === 2 * geometry.columns,
      `min/max envelope of ${2 * geometry.columns} points for ${geometry.columns} columns`,
      `${shown.view.mode}, ${shown.xs.length} points`);
    check(shown.xs[0] >= 0 && shown.xs[0] < count / geometry.columns && shown.xs.at(-1) > count - 1 - count / geometry.columns,
      "envelope spans the whole capture");
    check((await page.evaluate(ENVELOPE_ERRORS)) === 0, "envelope: each column's minimum and maximum");
    await page.evaluate(`orv31tViewer.showRange(${Math.floor(count * 0.013) + 0.3}, ${Math.floor(count * 0.99) + 0.7})`);
    await page.frame();
    check((await page.evaluate(ENVELOPE_ERRORS)) === 0, "envelope of a part: each column's minimum and maximum");
    await page.evaluate("orv31tViewer.reset()");
    await page.frame();
  }
  const stats = await page.evaluate(`Object.fromEntries(Array.from(document.querySelectorAll("#stats tr"), (r) => [r.cells[0].textContent, r.cells[1].textContent]))`);
  let min = Infinity, max = -Infinity, sum = 0, finite = 0;
  for (let k = 0; k < count; k++) {
    const v = fixtureValue(k);
    if (!Number.isFinite(v)) continue;
    min = Math.min(min, v); max = Math.max(max, v); sum += v; finite++;
  }
  check(stats.minimum === exactText(min) && stats.maximum === exactText(max) && stats.mean === exactText(sum / finite),
    "minimum, maximum and mean shown", JSON.stringify(stats));
  const metadata = await page.evaluate(`Array.from(document.querySelectorAll("#metadata tr"), (r) => [r.cells[0].textContent, r.cells[1].textContent])`);
  const lookup = new Map(metadata);
  check(lookup.get("trigger_index") === trigger && lookup.get("sample_period") === period && lookup.get("count") === String(count) &&
        lookup.get("writer") === 'write_fixture </script> "quoted" & <b>', "metadata table", JSON.stringify(metadata));

  // Trigger marker: at the trigger index, red on the canvas.
  if (trigger !== "none") {
    const marker = await page.evaluate(`(() => {
      const u = orv31tViewer.plot, x = orv31tViewer.triggerMarkerX;
      if (x === null || x === undefined) return null;
      const img = u.ctx.getImageData(x, u.bbox.top, 1, u.bbox.height).data;
      let red = 0;
      for (let i = 0; i < img.length; i += 4) if (img[i] > 170 && img[i + 1] < 90 && img[i + 2] < 90) red++;
      return { x, expected: Math.round(u.valToPos(${trigger}, "x", true)), red, height: u.bbox.height, dpr: devicePixelRatio };
    })()`);
    check(marker !== null && marker.x === marker.expected, `trigger marker at the pixel of index ${trigger}`, JSON.stringify(marker));
    const index = await page.evaluate(`orv31tViewer.plot.posToVal((${marker?.x ?? 0} - orv31tViewer.plot.bbox.left) / devicePixelRatio, "x")`);
    check(Math.abs(index - Number(trigger)) <= (count / geometry.columns + 1), "marker pixel maps back to the trigger index", String(index));
    check(marker !== null && marker.red > marker.height * 0.4, "marker drawn in red over the plot height", JSON.stringify(marker));
  } else {
    check((await page.evaluate("orv31tViewer.triggerMarkerX")) === null, "no trigger marker on an untriggered capture");
  }

  // Zoom with the mouse to about 100 samples, then exactly by the page's own call.
  const first = Math.min(1000, Math.max(0, count - 150));
  const y = geometry.top + geometry.height / 2;
  // A range narrower than a few pixels cannot be dragged: zoom towards it first.
  for (let step = 0; step < 8; step++) {
    const fromX = geometry.left + (await page.evaluate(pixelOf(first - 0.5)));
    const toX = geometry.left + (await page.evaluate(pixelOf(first + 99.5)));
    if (toX - fromX >= 40) {
      await drag(page, fromX, toX, y);
      break;
    }
    await drag(page, fromX, fromX + 40, y);
  }
  shown = await page.evaluate(SHOWN);
  const n = shown.xs.length;
  check(shown.view.mode === "raw" && Math.abs(n - 100) <= 2 && Math.abs(shown.view.from - first) <= 1,
    "mouse drag zooms to about 100 samples, drawn raw", JSON.stringify(shown.view));
  check(shown.ys.every((text, i) => text === shownText(shown.xs[i])), "zoomed points are those samples' exact values");

  await page.evaluate(`orv31tViewer.showRange(${first}, ${first + 99})`);
  await page.frame();
  shown = await page.evaluate(SHOWN);
  check(shown.xs.length === 100 && shown.xs[0] === first && shown.xs[99] === first + 99 &&
        shown.ys.every((text, i) => text === shownText(first + i)),
    `range ${first}..${first + 99}: exactly those 100 samples with their exact values`);

  // Cursor readout over one sample.
  const probe = first + 37;
  const probeX = geometry.left + (await page.evaluate(pixelOf(probe)));
  await page.mouse("mouseMoved", probeX, y);
  await page.frame();
  const readout = await page.evaluate(`document.getElementById("readout").textContent`);
  const parts = [`index ${probe}`];
  if (trigger !== "none") parts.push(`from trigger ${probe - Number(trigger)}`);
  if (period !== "none") parts.push("time ");
  parts.push(`value ${exactText(fixtureValue(probe))}`);
  check(parts.every((part) => readout.includes(part)), "cursor readout gives index, trigger offset, time and exact value", readout);

  // Wheel zooms out at the cursor, Shift+drag pans, double-click resets.
  await page.mouse("mouseWheel", probeX, y, { deltaX: 0, deltaY: 100 });
  await page.frame();
  let view = (await page.evaluate(SHOWN)).view;
  check(view.hi - view.lo > 99 * 1.2 && view.lo <= probe && view.hi >= probe, "wheel zooms out around the cursor", JSON.stringify(view));
  const before = view;
  await drag(page, probeX, probeX - geometry.width / 4, y, 8 /* Shift */);
  view = (await page.evaluate(SHOWN)).view;
  const span = before.hi - before.lo;
  check(Math.abs(view.hi - view.lo - span) < 1e-6 && Math.abs(view.lo - before.lo - span / 4) < span / 50,
    "Shift+drag pans by the dragged distance", `${JSON.stringify(before)} -> ${JSON.stringify(view)}`);
  await page.mouse("mousePressed", probeX, y, { button: "left", clickCount: 1 });
  await page.mouse("mouseReleased", probeX, y, { button: "left", clickCount: 1 });
  await page.mouse("mousePressed", probeX, y, { button: "left", clickCount: 2 });
  await page.mouse("mouseReleased", probeX, y, { button: "left", clickCount: 2 });
  await page.frame();
  view = (await page.evaluate(SHOWN)).view;
  check(view.from === 0 && view.to === count - 1, "double-click shows the whole capture again", JSON.stringify(view));

  checkQuiet(page);
}

async function testCapture(browser, file, screenshot) {
  console.log(`${file}: capture page`);
  const page = await openPage(browser, file);
  checkQuiet(page);
  const state = await page.evaluate(`(() => ({ count: orv31tViewer.values.length, view: orv31tViewer.view,
    trigger: orv31tViewer.triggerIndex, marker: orv31tViewer.triggerMarkerX }))()`);
  check(state.count > 0 && state.view && state.view.points > 0, `drawn: ${state.count} samples as ${state.view?.points} points`);
  if (state.trigger !== null) check(state.marker !== null, `trigger marker at index ${state.trigger}`);
  if (screenshot) {
    // The cursor over the trigger sample (or the middle), to show the readout.
    const geometry = await page.evaluate(GEOMETRY);
    const index = state.trigger ?? Math.floor(state.count / 2);
    const x = geometry.left + (await page.evaluate(pixelOf(index)));
    await page.mouse("mouseMoved", x, geometry.top + geometry.height / 2);
    await page.frame();
    const readout = await page.evaluate(`document.getElementById("readout").textContent`);
    const shownIndex = Number(/^index (\d+)/.exec(readout)?.[1]);
    check(Math.abs(shownIndex - index) <= state.count / geometry.columns + 1, "cursor readout under the mouse", readout);
    const { data } = await page.send("Page.captureScreenshot", { format: "png" });
    writeFileSync(screenshot, Buffer.from(data, "base64"));
    console.log(`  screenshot: ${screenshot}`);
  }
}

async function testEmpty(browser, file) {
  console.log(`${file}: capture without samples`);
  const page = await openPage(browser, file);
  checkQuiet(page);
  const text = await page.evaluate(`document.getElementById("chart").textContent`);
  check(text.includes("no samples"), "the page says the capture holds no samples", text);
}

async function timing(browser, file) {
  const bytes = statSync(file).size;
  const page = await openPage(browser, file);
  checkQuiet(page);
  const result = await page.evaluate(`(() => {
    const v = orv31tViewer, t0 = performance.now();
    for (let i = 0; i < 10; i++) v.showRange(i * 1000, v.values.length - 1 - i * 1000);
    const full = (performance.now() - t0) / 10;
    return { count: v.values.length, loadToDrawMs: v.drawnMs, scriptToDrawMs: v.scriptToDrawMs, redrawMs: full,
             points: v.view.points };
  })()`);
  console.log(`${file}: ${result.count} samples, ${(bytes / 1048576).toFixed(1)} MiB (${bytes} bytes)`);
  console.log(`  first draw ${result.loadToDrawMs.toFixed(0)} ms after navigation start ` +
    `(${result.scriptToDrawMs.toFixed(0)} ms from the start of the data script)`);
  console.log(`  redraw of a near-full view: ${result.redrawMs.toFixed(1)} ms (${result.points} points)`);
}

const [command, file, ...rest] = process.argv.slice(2);
const browser = await launchBrowser();
try {
  if (command === "fixture") await testFixture(browser, file, Number(rest[0]), rest[1], rest[2]);
  else if (command === "capture") await testCapture(browser, file, rest[0]);
  else if (command === "empty") await testEmpty(browser, file);
  else if (command === "timing") await timing(browser, file);
  else throw new Error(`unknown command ${command}`);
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
