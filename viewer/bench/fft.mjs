// The spectrum of a full view, in headless Chromium:
//   node fft.mjs PAGE.html [ROUNDS]
// Opens the page (a full memory), shows the spectrum of the whole view, then
// computes it ROUNDS times in each window (a change of window computes it
// again) and prints the median time to compute it and to update the chart
// with it, and the first one's, which builds the FFT's tables and the window.
import { resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { launchBrowser } from "../tests/browser.mjs";

const [file, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText ?? 5);
const TIMEOUT_MS = 120000;
const median = (list) => list.slice().sort((a, b) => a - b)[Math.floor(list.length / 2)];

const browser = await launchBrowser();
try {
  const page = await browser.newPage(1400, 1200);
  await page.open(pathToFileURL(resolve(file)).href, TIMEOUT_MS);
  await page.waitFor("window.orv31tViewer && orv31tViewer.ready && orv31tViewer.spectrum", TIMEOUT_MS);
  await page.frame();
  const first = await page.evaluate(`(() => {
    const started = performance.now();
    document.getElementById("spectrum-toggle").click();
    return { updateMs: performance.now() - started, computeMs: orv31tViewer.spectrum.computeMs,
             count: orv31tViewer.values.length, method: document.getElementById("spectrum-method").textContent };
  })()`);
  const times = { rectangular: [], hann: [], flattop: [] };
  for (let round = 0; round < rounds; round++)
    for (const kind of Object.keys(times)) {
      times[kind].push(
        await page.evaluate(`(() => {
          const select = document.getElementById("spectrum-window"), started = performance.now();
          select.value = "${kind}";
          select.dispatchEvent(new Event("change"));
          return { updateMs: performance.now() - started, computeMs: orv31tViewer.spectrum.computeMs };
        })()`),
      );
      await page.frame();
    }
  if (page.errors.length > 0) throw new Error(page.errors.join(" | "));
  console.log(`spectrum of the whole view of ${first.count} samples: ${first.method}`);
  console.log(
    `  ${"window".padEnd(14)}${"compute ms".padStart(12)}${"update ms".padStart(12)}   (median of ${rounds})`,
  );
  for (const [kind, list] of Object.entries(times))
    console.log(
      `  ${kind.padEnd(14)}${median(list.map((t) => t.computeMs))
        .toFixed(1)
        .padStart(12)}` +
        `${median(list.map((t) => t.updateMs))
          .toFixed(1)
          .padStart(12)}`,
    );
  console.log(
    `  ${"first (hann)".padEnd(14)}${first.computeMs.toFixed(1).padStart(12)}${first.updateMs.toFixed(1).padStart(12)}` +
      "   (builds the FFT's tables and the window)",
  );
} finally {
  await browser.close();
}
