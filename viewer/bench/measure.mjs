// Every automatic measurement over a whole capture, in one headless Chromium:
//   node measure.mjs NAME=PAGE.html ... [ROUNDS]
// For each page, the measurements of all its samples are made ROUNDS times
// (the first, with the page's code not yet optimised, is shown apart); the
// median and the slowest of the other rounds are printed, with the median
// of each step.
import { resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { launchBrowser } from "../tests/browser.mjs";

const args = process.argv.slice(2);
const rounds = /^[0-9]+$/.test(args.at(-1) ?? "") ? Number(args.pop()) : 11;
const median = (list) => list.slice().sort((a, b) => a - b)[Math.floor(list.length / 2)];
const ms = (value) => value.toFixed(1).padStart(7) + " ms";

const browser = await launchBrowser();
try {
  console.log(`every measurement over a whole capture, ${rounds} rounds (median and slowest after the first)`);
  for (const arg of args) {
    const [name, file] = arg.split("=");
    const page = await browser.newPage(1400, 900);
    await page.open(pathToFileURL(resolve(file)).href, 120000);
    await page.waitFor("window.orv31tViewer && orv31tViewer.ready && orv31tViewer.measurement", 120000);
    const runs = await page.evaluate(`(() => {
      const v = orv31tViewer, runs = [];
      for (let round = 0; round < ${rounds}; round++) runs.push(v.measureRange(0, v.values.length - 1));
      return { count: v.values.length, runs };
    })()`);
    const later = runs.runs.slice(1);
    const steps = Object.keys(later[0].parts)
      .map((step) => `${step} ${median(later.map((r) => r.parts[step])).toFixed(1)}`)
      .join(", ");
    console.log(
      `  ${name.padEnd(8)} ${runs.count} samples: median ${ms(median(later.map((r) => r.ms)))}, ` +
        `slowest ${ms(Math.max(...later.map((r) => r.ms)))}, first ${ms(runs.runs[0].ms)} (${steps})`,
    );
    await page.close();
  }
} finally {
  await browser.close();
}
