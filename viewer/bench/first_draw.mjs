// First draw and zoom of a full-memory capture page, the old page against
// the new one, in one headless Chromium:
//   node first_draw.mjs OLD_TEMPLATE.html NEW_TEMPLATE.html NEW_PAGE.html [ROUNDS]
// Both pages are their template with the new page's data block (its
// metadata written in ASCII, below), so that both read the same bytes. Beside them, the floors the work itself sets: a
// page of the same template whose data scripts are inert (the browser
// reading the same bytes and elements, no script compiled or run), and base64
// decoding of the same codes alone. The pages are opened in turns, ROUNDS
// times each; medians are printed, as a table of the goals, then where the
// new page's time goes (the data scripts' split from a copy with one mark
// added).
import { readFileSync, statSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { launchBrowser } from "../tests/browser.mjs";

const [oldTemplate, newTemplate, newPage, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText ?? 5);
const MARKER = "<!--@CAPTURE@-->";
const LOAD_TIMEOUT_MS = 120000;

// The new page's data block: the page without its template's head and tail.
function dataBlock() {
  const template = readFileSync(newTemplate, "utf8"),
    page = readFileSync(newPage, "utf8");
  const at = template.indexOf(MARKER);
  const head = template.slice(0, at),
    tail = template.slice(at + MARKER.length);
  if (!page.startsWith(head) || !page.endsWith(tail)) throw new Error(`${newPage} is not a page of ${newTemplate}`);
  return page.slice(head.length, page.length - tail.length);
}

function writePage(name, template, block) {
  const file = join(dirname(newPage), name);
  writeFileSync(
    file,
    readFileSync(template, "utf8").replace(MARKER, () => block),
  );
  return file;
}

// A capture's own header texts are printable ASCII; the fixture's writer
// text holds a character beyond it on purpose, which would make the browser
// read the data block's first piece as two-byte text. Written as a JSON
// escape, it reads the same.
const block = dataBlock().replace(/[^\0-\x7f]/g, (c) => "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0"));
const codeChunks = Array.from(block.matchAll(/codeChunks\.push\("([^"]*)"\)/g), (match) => match[1]);
const pages = {
  old: writePage("old.html", oldTemplate, block),
  new: writePage("new-ascii.html", newTemplate, block),
  // One mark after the data block's first script (metadata and table), to
  // split the data scripts' time between table and codes.
  marked: writePage(
    "new-marked.html",
    newTemplate,
    block.replace("</script>", () => "</script><script>window.orv31tTableEnd = performance.now();</script>"),
  ),
  floor: writePage("floor.html", newTemplate, block.replaceAll("<script>", '<script type="text/plain">')),
};

const median = (list) => list.slice().sort((a, b) => a - b)[Math.floor(list.length / 2)];

async function open(browser, file, ready) {
  const page = await browser.newPage(1400, 900);
  await page.open(pathToFileURL(resolve(file)).href, LOAD_TIMEOUT_MS);
  await page.waitFor(ready, LOAD_TIMEOUT_MS);
  return page;
}

// Zoom in by steps around a point and back out, as the wheel does: each
// step's time from the call to the chart drawn, the statistics filled and
// the page laid out again.
const ZOOM_STEPS = `(() => {
  const v = orv31tViewer, times = [], anchor = v.values.length * 0.37;
  v.reset();
  for (const factor of [0.75, 1 / 0.75])
    for (let step = 0; step < 40; step++) {
      const started = performance.now();
      v.display.zoomIndexes(anchor, factor);
      void document.body.offsetHeight;
      times.push(performance.now() - started);
    }
  times.sort((a, b) => a - b);
  return { median: times[times.length >> 1], slowest: times.at(-1) };
})()`;

async function drawPage(browser, file) {
  const page = await open(browser, file, "window.orv31tViewer && orv31tViewer.ready && orv31tViewer.drawnMs");
  const result = await page.evaluate(`(() => {
    const v = orv31tViewer;
    return { count: v.values.length, drawnMs: v.drawnMs, dataStartMs: window.orv31tScriptStart, dataEndMs: window.orv31tDataEnd,
             tableEndMs: window.orv31tTableEnd ?? null, scriptStartMs: v.scriptStartMs, timing: v.timing };
  })()`);
  result.zoom = await page.evaluate(ZOOM_STEPS);
  await page.close();
  return result;
}

// The floor page: the bytes read; then the same codes base64-decoded alone,
// with atob and with the browser's own decoder, each once (as the page does).
async function floorPage(browser, file) {
  const page = await open(browser, file, "window.orv31tDataEnd");
  const result = await page.evaluate(`({ dataEndMs: window.orv31tDataEnd, dataStartMs: window.orv31tScriptStart })`);
  await page.evaluate(`window.codeChunks = ${JSON.stringify(codeChunks)}; true`);
  Object.assign(
    result,
    await page.evaluate(`(() => {
      let started = performance.now();
      for (const chunk of codeChunks) atob(chunk);
      const atobMs = performance.now() - started;
      const bytes = new Uint8Array(codeChunks.length * 65536);
      started = performance.now();
      for (let i = 0; i < codeChunks.length; i++) bytes.subarray(i * 65536).setFromBase64(codeChunks[i]);
      return { atobMs, nativeMs: performance.now() - started };
    })()`),
  );
  await page.close();
  return result;
}

const browser = await launchBrowser();
const runs = { old: [], new: [], marked: [], floor: [] };
try {
  for (let round = 0; round < rounds; round++) {
    runs.old.push(await drawPage(browser, pages.old));
    runs.new.push(await drawPage(browser, pages.new));
    runs.marked.push(await drawPage(browser, pages.marked));
    runs.floor.push(await floorPage(browser, pages.floor));
  }
} finally {
  await browser.close();
}

const of = (name, pick) => median(runs[name].map(pick));
const dataMs = (r) => r.dataEndMs - r.dataStartMs;
const ms = (value) => (value === null ? "" : value.toFixed(value < 10 ? 1 : 0) + " ms");
// One row per goal: what, old, new, goal, floor (null where none); a new
// goal (a measurement, a spectrum) is one more row.
const rows = [
  ["first draw (from navigation start)", of("old", (r) => r.drawnMs), of("new", (r) => r.drawnMs), 1000, null],
  ["data scripts parsed and run", of("old", dataMs), of("new", dataMs), null, of("floor", dataMs)],
  [
    "codes decoded (floor: atob alone)",
    of("old", (r) => r.timing.decodeMs),
    of("new", (r) => r.timing.decodeMs),
    null,
    of("floor", (r) => r.atobMs),
  ],
  ["redraw while zooming, median step", of("old", (r) => r.zoom.median), of("new", (r) => r.zoom.median), 16, null],
  ["redraw while zooming, slowest step", of("old", (r) => r.zoom.slowest), of("new", (r) => r.zoom.slowest), 16, null],
];

const mib = (file) => (statSync(file).size / 1048576).toFixed(2) + " MiB";
console.log(`${runs.new[0].count} samples, ${mib(newPage)} page, median of ${rounds} rounds; old page: ${oldTemplate}`);
const columns = ["", "old", "new", "new/old", "goal", "floor", "new/floor"];
const table = [columns].concat(
  rows.map(([what, old, now, goal, floor]) => [
    what,
    ms(old),
    ms(now),
    (now / old).toFixed(2),
    goal === null ? "" : "\u2264 " + ms(goal),
    ms(floor),
    floor === null ? "" : (now / floor).toFixed(1),
  ]),
);
const widths = columns.map((_, k) => Math.max(...table.map((row) => row[k].length)));
for (const row of table)
  console.log("  " + row.map((text, k) => (k === 0 ? text.padEnd(widths[k]) : text.padStart(widths[k]))).join("  "));
console.log(`  the codes with the browser's own base64 decoder alone: ${ms(of("floor", (r) => r.nativeMs))}`);

console.log("where the new page's time goes:");
const part = (what, value) => console.log(`  ${what.padEnd(36)}${ms(value).padStart(8)}`);
part(
  "file read, page up to the data",
  of("new", (r) => r.dataStartMs),
);
part("data scripts parsed and run", of("new", dataMs));
part(
  "  of which metadata and table",
  of("marked", (r) => r.tableEndMs - r.dataStartMs),
);
part(
  "  of which the base64 codes",
  of("marked", (r) => r.dataEndMs - r.tableEndMs),
);
part(
  "uPlot and viewer scripts parsed",
  of("new", (r) => r.scriptStartMs - r.dataEndMs),
);
part(
  "data block decoded",
  of("new", (r) => r.timing.decodeMs),
);
part(
  "reduction (blocks, statistics)",
  of("new", (r) => r.timing.reduceMs),
);
part(
  "chart built and first drawn",
  of("new", (r) => r.timing.drawMs),
);
