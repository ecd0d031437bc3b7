// First draw of a full-memory capture page, the page before the compact data
// block against the current one, in one headless Chromium:
//   node first_draw.mjs OLD_TEMPLATE.html NEW_PAGE.html COUNT [ROUNDS]
// The old page is the old template with the same noise as the new page (the
// fixture "noise" of viewer/tests/fixture.mjs) in the old data block: one
// number literal per value, 8192 to a script. The pages are opened in turns,
// ROUNDS times each; medians are printed, with where the new page's time goes
// (the split of the data scripts' time from a copy with one mark added).
import { readFileSync, statSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { launchBrowser } from "../tests/browser.mjs";
import { fixtureValues } from "../tests/fixture.mjs";

const [oldTemplate, newPage, countText, roundsText] = process.argv.slice(2);
const count = Number(countText),
  rounds = Number(roundsText ?? 5);

function writeOldPage() {
  const values = fixtureValues("noise", count);
  const metadata = readFileSync(newPage, "utf8").match(
    /<script>window.ORV31T_CAPTURE = {"metadata": (\[[\s\S]*?\]\]),\n"table"/,
  )[1];
  let block = `<script>window.ORV31T_CAPTURE = {"metadata": ${metadata},\n"valueChunks": []};</script>\n`;
  for (let start = 0; start < count; start += 8192) {
    const lines = [];
    for (let at = start; at < Math.min(count, start + 8192); at += 16)
      lines.push(Array.from(values.subarray(at, Math.min(at + 16, start + 8192, count)), String).join(","));
    block += `<script>ORV31T_CAPTURE.valueChunks.push([${lines.join(",\n")}]);</script>\n`;
  }
  const file = join(dirname(newPage), "old.html");
  writeFileSync(
    file,
    readFileSync(oldTemplate, "utf8").replace("<!--@CAPTURE@-->", () => block),
  );
  return file;
}

// The new page with one mark after the data block's first script (metadata
// and table), to split the data scripts' time between table and codes.
function writeMarkedPage() {
  const page = readFileSync(newPage, "utf8");
  const first = page.indexOf("</script>", page.indexOf("<script>window.ORV31T_CAPTURE = {")) + "</script>".length;
  const file = join(dirname(newPage), "new-marked.html");
  writeFileSync(
    file,
    page.slice(0, first) + "<script>window.orv31tTableEnd = performance.now();</script>" + page.slice(first),
  );
  return file;
}

const median = (list) => list.slice().sort((a, b) => a - b)[Math.floor(list.length / 2)];

async function firstDraw(browser, file) {
  const page = await browser.newPage(1400, 900);
  await page.open(pathToFileURL(resolve(file)).href, 120000);
  await page.waitFor("window.orv31tViewer && orv31tViewer.ready && orv31tViewer.drawnMs", 120000);
  const result = await page.evaluate(`(() => {
    const v = orv31tViewer, nav = performance.getEntriesByType("navigation")[0];
    return { drawnMs: v.drawnMs, responseEndMs: nav.responseEnd, dataStartMs: window.orv31tScriptStart,
             dataEndMs: window.orv31tDataEnd ?? null, tableEndMs: window.orv31tTableEnd ?? null,
             scriptStartMs: v.scriptStartMs ?? null, timing: v.timing ?? null };
  })()`);
  await page.send("Page.close").catch(() => {});
  return result;
}

const oldPage = writeOldPage(),
  markedPage = writeMarkedPage();
const browser = await launchBrowser();
const runs = { old: [], new: [], marked: [] };
try {
  for (let round = 0; round < rounds; round++) {
    runs.old.push(await firstDraw(browser, oldPage));
    runs.new.push(await firstDraw(browser, newPage));
    runs.marked.push(await firstDraw(browser, markedPage));
  }
} finally {
  await browser.close();
}

const mib = (file) => (statSync(file).size / 1048576).toFixed(2) + " MiB";
const ms = (list, pick) => median(list.map(pick)).toFixed(0).padStart(5) + " ms";
console.log(`first draw of ${count} samples, median of ${rounds} rounds (navigation start to the chart's first draw)`);
console.log(`  old page ${mib(oldPage).padStart(10)}: ${ms(runs.old, (r) => r.drawnMs)}`);
console.log(`  new page ${mib(newPage).padStart(10)}: ${ms(runs.new, (r) => r.drawnMs)}`);
console.log("where the new page's time goes:");
console.log(`  file read, page up to the data      ${ms(runs.new, (r) => r.dataStartMs)}`);
console.log(`  data scripts parsed and run         ${ms(runs.new, (r) => r.dataEndMs - r.dataStartMs)}`);
console.log(
  `    of which metadata and table       ${ms(runs.marked, (r) => r.tableEndMs - r.dataStartMs)} (marked copy)`,
);
console.log(
  `    of which the base64 codes         ${ms(runs.marked, (r) => r.dataEndMs - r.tableEndMs)} (marked copy)`,
);
console.log(`  uPlot and viewer scripts parsed     ${ms(runs.new, (r) => r.scriptStartMs - r.dataEndMs)}`);
console.log(`  data block decoded                  ${ms(runs.new, (r) => r.timing.decodeMs)}`);
console.log(`  reduction (blocks, statistics)      ${ms(runs.new, (r) => r.timing.reduceMs)}`);
console.log(`  chart built and first drawn         ${ms(runs.new, (r) => r.timing.drawMs)}`);
console.log(`  old page: data scripts to first draw ${ms(runs.old, (r) => r.drawnMs - r.dataStartMs)}`);
