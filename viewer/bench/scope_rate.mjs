// Captures per second on the live view's page for 4,096 and 2^21 samples,
// and where each capture's time goes. Run by scope_bench.py (make
// bench-scope), which appends the page's address and its figures' address.
import { launchBrowser } from "../tests/browser.mjs";

const [pageUrl, figuresUrl] = process.argv.slice(2);
const SIZES = [4096, 2097152];
const WARM_UP_MS = 2000,
  MEASURE_MS = 8000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)] ?? NaN;

const browser = await launchBrowser();
try {
  const page = await browser.newPage(1400, 900);
  await page.open(pageUrl, 30000);
  await page.waitFor("window.orv31tLive && orv31tLive.state !== null", 30000);
  console.log(
    "samples   captures/s (page)   per capture, median ms: instrument  encode  transport  parse  decode  reduce  draw",
  );
  for (const size of SIZES) {
    await page.evaluate(
      `fetch("/settings?token=" + ORV31T_LIVE.token, { method: "POST", body: JSON.stringify({ count: ${size} }) }).then((r) => r.ok)`,
    );
    await page.evaluate(`document.getElementById("live-run").click(), true`);
    await sleep(WARM_UP_MS);
    const samples = { instrument: [], encode: [], transport: [], parse: [], decode: [], reduce: [], draw: [] };
    const shownBefore = await page.evaluate("orv31tLive.shown");
    const started = Date.now();
    let last = 0;
    while (Date.now() - started < MEASURE_MS) {
      const t = await page.evaluate(
        "({ live: orv31tLive.timing, number: orv31tLive.number, view: orv31tViewer.timing })",
      );
      if (t.number !== last && t.live) {
        last = t.number;
        const server = await (await fetch(figuresUrl)).json();
        samples.instrument.push(t.live.instrumentMs);
        samples.encode.push(t.live.encodeMs);
        samples.transport.push(server.writeMs);
        samples.parse.push(t.live.parseMs);
        samples.decode.push(t.view.decodeMs);
        samples.reduce.push(t.view.reduceMs);
        samples.draw.push(t.live.showMs - t.view.decodeMs - t.view.reduceMs);
      }
      await sleep(size > 100000 ? 50 : 10);
    }
    const shown = (await page.evaluate("orv31tLive.shown")) - shownBefore;
    const rate = (shown * 1000) / (Date.now() - started);
    await page.evaluate(`document.getElementById("live-stop").click(), true`);
    await sleep(500);
    const row = Object.values(samples).map((list) => median(list).toFixed(2).padStart(8));
    console.log(`${String(size).padStart(7)}   ${rate.toFixed(1).padStart(10)}            ${row.join("")}`);
  }
} finally {
  await browser.close();
}
