// The capture page's spectrum view in headless Chromium, against numpy.fft
// on the same samples (fft_reference.py):
//
//   node fft_test.mjs each JOBS "CHECK FILE ARGS..." ...
//   fixture FILE KIND COUNT PERIOD|none
//       a fixture page of any writer (write_fixture): the S key and the
//       button, a span with samples that are not finite refused, the cursor
//       span in every window, the view followed, dB and linear, the readout
//       of the bin under the pointer
//   sine FILE CSV
//       the simulator's 5 V sine of 2000 samples a period recorded by orv31t:
//       the peak at 50 Hz and 5 V (flat-top)
//   twotone FILE
//       write_fft_fixture.py's two tones: both at their frequencies and levels
//   noise FILE KIND COUNT
//       a full memory of noise: the whole view by segments, the noise level,
//       the time to compute printed (a figure, not a pass condition)
//
// Tolerances: amplitudes within 1e-9 of the largest amplitude and
// frequencies within 1e-12 of the highest of numpy's; a tone's level within
// 0.02 dB with the flat-top window and its frequency within one bin; the
// noise's variance from its levels within 1 % of the samples' variance.
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { launchBrowser } from "./browser.mjs";
import { exactText } from "./fixture.mjs";

const WIDTH = 1400,
  HEIGHT = 1200;
const LOAD_TIMEOUT_MS = 120000,
  SPECTRUM_TIMEOUT_MS = 30000;
const PYTHON = process.env.PYTHON3 || "/usr/bin/python3";
const REFERENCE = join(dirname(fileURLToPath(import.meta.url)), "fft_reference.py");
const AMPLITUDE_TOLERANCE = 1e-9,
  FREQUENCY_TOLERANCE = 1e-12,
  TONE_DB_TOLERANCE = 0.02,
  NOISE_VARIANCE_TOLERANCE = 0.01;
const scratch = mkdtempSync(join(tmpdir(), "orv31t-spectrum-"));
let failures = 0;

function check(lines, condition, what, detail = "") {
  if (condition) lines.push(`  ok    ${what}`);
  else {
    failures++;
    lines.push(`  FAIL  ${what}${detail ? `: ${detail}` : ""}`);
  }
}

async function openPage(browser, run, file) {
  const page = await browser.newPage(WIDTH, HEIGHT);
  run.pages.push(page);
  await page.open(pathToFileURL(resolve(file)).href, LOAD_TIMEOUT_MS);
  await page.waitFor("window.orv31tViewer && orv31tViewer.ready && orv31tViewer.spectrum", LOAD_TIMEOUT_MS);
  await page.frame();
  return page;
}

// The spectrum once it has been computed for the span from..to (after
// `action`, an expression run in the page).
const SPECTRUM = `(() => {
  const s = orv31tViewer.spectrum, r = s.result;
  return { shown: s.shown, span: s.span, window: s.window, computeMs: s.computeMs, error: r.error ?? null,
           fftLength: r.fftLength, segments: r.segments, peak: r.peak,
           frequencies: r.error ? [] : Array.from(r.frequencies), amplitudes: r.error ? [] : Array.from(r.amplitudes),
           message: document.getElementById("spectrum-message").textContent,
           method: document.getElementById("spectrum-method").textContent };
})()`;
async function spectrumAfter(page, action, from, to) {
  const before = await page.evaluate("orv31tViewer.spectrum.updates");
  await page.evaluate(action);
  await page.waitFor(
    `orv31tViewer.spectrum.updates > ${before} && orv31tViewer.spectrum.span.from === ${from} &&
     orv31tViewer.spectrum.span.to === ${to}`,
    SPECTRUM_TIMEOUT_MS,
  );
  return page.evaluate(SPECTRUM);
}
const chooseWindow = (kind) =>
  `(() => { const s = document.getElementById("spectrum-window"); s.value = "${kind}"; s.dispatchEvent(new Event("change")); })()`;
const chooseScale = (scale) =>
  `(() => { const s = document.getElementById("spectrum-scale"); s.value = "${scale}"; s.dispatchEvent(new Event("change")); })()`;

// numpy's spectrum of the same samples, and how far the page's is from it.
function reference(samples, spectrum, period) {
  const request = join(scratch, `request-${process.pid}-${Math.random().toString(36).slice(2)}.json`);
  writeFileSync(
    request,
    JSON.stringify({
      samples,
      from: spectrum.span.from,
      to: spectrum.span.to,
      window: spectrum.window,
      samplePeriod: period,
      page: { frequencies: spectrum.frequencies, amplitudes: spectrum.amplitudes },
    }),
  );
  const run = spawnSync(PYTHON, [REFERENCE, request], { encoding: "utf8", maxBuffer: 1 << 24 });
  rmSync(request);
  if (run.status !== 0) throw new Error(`fft_reference.py: ${run.stderr}`);
  return JSON.parse(run.stdout);
}
function checkAgainstNumpy(lines, samples, spectrum, period, what) {
  const ref = reference(samples, spectrum, period);
  check(
    lines,
    !spectrum.error &&
      spectrum.fftLength === ref.fftLength &&
      spectrum.segments === ref.segments &&
      ref.amplitudeError <= AMPLITUDE_TOLERANCE &&
      ref.frequencyError <= FREQUENCY_TOLERANCE,
    `${what}: ${spectrum.window} window, ${ref.bins} bins of a ${ref.fftLength}-point FFT` +
      (ref.segments > 1 ? ` over ${ref.segments} segments` : "") +
      ` as numpy.fft's (amplitudes within ${ref.amplitudeError?.toExponential(1)})`,
    JSON.stringify({ page: [spectrum.fftLength, spectrum.segments, spectrum.error], ref }),
  );
  return ref;
}

// The largest bin between two frequencies.
function peakBetween(spectrum, low, high) {
  let best = null;
  spectrum.frequencies.forEach((f, k) => {
    if (f >= low && f <= high && (best === null || spectrum.amplitudes[k] > spectrum.amplitudes[best])) best = k;
  });
  return { frequency: spectrum.frequencies[best], amplitude: spectrum.amplitudes[best] };
}
function checkTone(lines, spectrum, [amplitude, frequency], what) {
  const bin = spectrum.frequencies[1];
  const peak = peakBetween(spectrum, frequency * 0.8, frequency * 1.2);
  const db = 20 * Math.log10(peak.amplitude / amplitude);
  check(
    lines,
    Math.abs(peak.frequency - frequency) <= bin && Math.abs(db) <= TONE_DB_TOLERANCE,
    `${what}: a peak at ${peak.frequency.toFixed(3)} Hz (tone ${frequency} Hz, bins ${bin.toFixed(3)} Hz apart), ` +
      `${peak.amplitude.toPrecision(6)} V (${db.toFixed(4)} dB from ${amplitude} V)`,
    JSON.stringify(peak),
  );
}

async function testFixture(browser, run, file, kind, count, period) {
  const page = await openPage(browser, run, file);
  const lines = run.lines;
  const samples = { fixture: kind, count };
  const samplePeriod = period === "none" ? null : Number(period);

  // The S key shows it, of the whole view; NaN and infinities there give no spectrum.
  await page.send("Input.dispatchKeyEvent", { type: "keyDown", key: "s", code: "KeyS", text: "s" });
  await page.send("Input.dispatchKeyEvent", { type: "keyUp", key: "s", code: "KeyS" });
  await page.waitFor("orv31tViewer.spectrum.shown && orv31tViewer.spectrum.updates > 0", SPECTRUM_TIMEOUT_MS);
  let spectrum = await page.evaluate(SPECTRUM);
  check(
    lines,
    spectrum.shown && spectrum.span.from === 0 && spectrum.span.to === count - 1 && spectrum.error !== null,
    `S shows the spectrum of the whole view; its samples 3 to 5 (NaN, ±Infinity) refused: "${spectrum.message}"`,
    JSON.stringify({ span: spectrum.span, error: spectrum.error }),
  );
  const toggled = await page.evaluate(`(() => {
    const button = document.getElementById("spectrum-toggle"), box = document.getElementById("spectrum-box");
    button.click();
    const off = [button.getAttribute("aria-pressed"), box.hidden];
    button.click();
    return [off, [button.getAttribute("aria-pressed"), box.hidden]];
  })()`);
  check(
    lines,
    JSON.stringify(toggled) ===
      JSON.stringify([
        ["false", true],
        ["true", false],
      ]),
    "the Spectrum button hides and shows it",
    JSON.stringify(toggled),
  );

  // Both cursors placed: the span A..B (B left of A too), in each window.
  const a = Math.floor(count * 0.9),
    b = Math.floor(count * 0.1);
  spectrum = await spectrumAfter(page, `orv31tViewer.setCursor(0, ${a}); orv31tViewer.setCursor(1, ${b})`, b, a);
  check(lines, spectrum.span.source === "cursors", `the cursors' span ${b}..${a}`, JSON.stringify(spectrum.span));
  for (const kind of ["rectangular", "hann", "flattop"]) {
    if (kind !== spectrum.window) spectrum = await spectrumAfter(page, chooseWindow(kind), b, a);
    checkAgainstNumpy(lines, samples, spectrum, samplePeriod, `cursors ${b}..${a}`);
  }

  // One cursor removed: the spectrum follows the view.
  const from = Math.floor(count * 0.2),
    to = Math.floor(count * 0.7);
  spectrum = await spectrumAfter(
    page,
    `orv31tViewer.setCursor(1, null); orv31tViewer.showRange(${from - 0.4}, ${to + 0.4})`,
    from,
    to,
  );
  check(lines, spectrum.span.source === "view", `the view's span ${from}..${to}`, JSON.stringify(spectrum.span));
  checkAgainstNumpy(lines, samples, spectrum, samplePeriod, `view ${from}..${to}`);

  // Levels in dB re 1 unit, or linear; the axes say which. (Math.log10 is
  // the page's: Node's may differ in the last digit.)
  const shown = async () =>
    page.evaluate(`(() => {
      const u = orv31tViewer.spectrum.chart, a = orv31tViewer.spectrum.result.amplitudes;
      return { db: Array.from(a, (v) => (v === 0 ? null : 20 * Math.log10(v))).every((v, k) => u.data[1][k] === v),
               linear: Array.from(a).every((v, k) => u.data[1][k] === v), x: u.axes[0].label(u), y: u.axes[1].label(u) };
    })()`);
  const db = await shown();
  await page.evaluate(chooseScale("linear"));
  const linear = await shown();
  await page.evaluate(chooseScale("db"));
  check(
    lines,
    db.db && linear.linear,
    `levels drawn as 20 log10(amplitude) or the amplitude: "${db.y}", "${linear.y}", "${db.x}"`,
    JSON.stringify([db, linear]),
  );
  const amplitudes = spectrum.amplitudes;

  // The pointer over a bin reads its frequency and amplitude; where a pixel
  // column holds many bins, the highest of them (here the peak, pointed at
  // beside it). The peak above 0 Hz is read too.
  const pixelsPerBin = await page.evaluate(`(() => {
    const u = orv31tViewer.spectrum.chart, f = ${JSON.stringify(spectrum.frequencies.slice(0, 2))};
    return u.valToPos(f[1], "x") - u.valToPos(f[0], "x");
  })()`);
  const dense = pixelsPerBin < 0.1;
  const [target, expected] = dense ? [spectrum.peak + 1, spectrum.peak] : [spectrum.peak - 2, spectrum.peak - 2];
  // The chart in the window first: a pointer outside it reaches nothing.
  await page.evaluate(`orv31tViewer.spectrum.chart.over.scrollIntoView({ block: "center" })`);
  await page.frame();
  const at = await page.evaluate(`(() => {
    const u = orv31tViewer.spectrum.chart, r = u.over.getBoundingClientRect();
    return { x: Math.round(r.left + u.valToPos(${spectrum.frequencies[target]}, "x")), y: r.top + r.height / 2,
             left: r.left };
  })()`);
  await page.mouse("mouseMoved", at.x, at.y);
  await page.frame();
  const readout = await page.evaluate(
    `Array.from(document.querySelectorAll("#spectrum-readout span"), (s) => [s.textContent, s.dataset.exact])`,
  );
  const pointer = readout.find(([text]) => text.startsWith("pointer"));
  const peak = readout.find(([text]) => text.startsWith("peak"));
  check(
    lines,
    pointer?.[1] === exactText(amplitudes[expected]) &&
      peak?.[1] === exactText(amplitudes[spectrum.peak]) &&
      spectrum.peak > 0 &&
      amplitudes.slice(1).every((v) => v <= amplitudes[spectrum.peak]),
    `${pixelsPerBin.toPrecision(2)} px a bin: the pointer on bin ${target} reads bin ${expected}; the peak above 0 Hz: ` +
      readout.map(([text]) => text).join(" | "),
    JSON.stringify({ readout, target, expected, peak: spectrum.peak, at }),
  );
  check(lines, page.errors.length === 0, "no script error or console error", page.errors.join(" | "));
}

async function testSine(browser, run, file, csv) {
  const page = await openPage(browser, run, file);
  const lines = run.lines;
  const count = await page.evaluate("orv31tViewer.values.length");
  await page.evaluate(`document.getElementById("spectrum-toggle").click()`);
  await page.waitFor("orv31tViewer.spectrum.updates > 0", SPECTRUM_TIMEOUT_MS);
  const spectrum = await spectrumAfter(page, chooseWindow("flattop"), 0, count - 1);
  checkAgainstNumpy(lines, { csv }, spectrum, 1e-5, `the sine's ${count} samples`);
  checkTone(lines, spectrum, [5, 50], "the simulator's 5 V sine of 50 Hz");
  check(lines, page.errors.length === 0, "no script error or console error", page.errors.join(" | "));
}

async function testTwoTone(browser, run, file) {
  const page = await openPage(browser, run, file);
  const lines = run.lines;
  await page.evaluate(`document.getElementById("spectrum-toggle").click()`);
  await page.waitFor("orv31tViewer.spectrum.updates > 0", SPECTRUM_TIMEOUT_MS);
  const count = await page.evaluate("orv31tViewer.values.length");
  // Hann is the window shown first.
  for (const kind of ["hann", "rectangular", "flattop"]) {
    const spectrum =
      kind === "hann" ? await page.evaluate(SPECTRUM) : await spectrumAfter(page, chooseWindow(kind), 0, count - 1);
    checkAgainstNumpy(lines, { twoTone: true }, spectrum, 1e-5, "two tones");
    if (kind === "flattop") {
      checkTone(lines, spectrum, [1, 1000], "two tones, flat-top");
      checkTone(lines, spectrum, [0.01, 7300], "two tones, flat-top");
    }
  }
  check(lines, page.errors.length === 0, "no script error or console error", page.errors.join(" | "));
}

async function testNoise(browser, run, file, kind, count) {
  const page = await openPage(browser, run, file);
  const lines = run.lines;
  await page.evaluate(`document.getElementById("spectrum-toggle").click()`);
  await page.waitFor("orv31tViewer.spectrum.updates > 0", SPECTRUM_TIMEOUT_MS);
  const spectrum = await page.evaluate(SPECTRUM);
  const ref = checkAgainstNumpy(lines, { fixture: kind, count }, spectrum, 1e-6, `the whole view of ${count} samples`);
  check(
    lines,
    Math.abs(ref.varianceRatio - 1) <= NOISE_VARIANCE_TOLERANCE,
    `the noise's levels give its variance (ratio ${ref.varianceRatio?.toFixed(5)})`,
    JSON.stringify(ref),
  );
  lines.push(`  spectrum of ${count} samples computed in ${spectrum.computeMs.toFixed(0)} ms (${spectrum.method})`);
  check(lines, page.errors.length === 0, "no script error or console error", page.errors.join(" | "));
}

const CHECKS = {
  fixture: (browser, run, file, rest) => testFixture(browser, run, file, rest[0], Number(rest[1]), rest[2]),
  sine: (browser, run, file, rest) => testSine(browser, run, file, rest[0]),
  twotone: (browser, run, file) => testTwoTone(browser, run, file),
  noise: (browser, run, file, rest) => testNoise(browser, run, file, rest[0], Number(rest[1])),
};

// Runs the checks `jobs` at a time, printing each one's lines in the order given.
async function runEach(browser, jobs, texts) {
  const runs = texts.map((text) => ({ text, lines: [], pages: [], done: false }));
  let next = 0,
    printed = 0;
  async function worker() {
    while (next < runs.length) {
      const run = runs[next++];
      const [command, file, ...rest] = run.text.split(" ");
      try {
        if (!Object.hasOwn(CHECKS, command)) throw new Error(`unknown check ${command}`);
        await CHECKS[command](browser, run, file, rest);
      } catch (error) {
        failures++;
        run.lines.push(`  FAIL  ${error.stack || error}`);
      }
      for (const page of run.pages) await page.close();
      run.done = true;
      for (; printed < runs.length && runs[printed].done; printed++) {
        console.log(`${runs[printed].text}: spectrum`);
        for (const line of runs[printed].lines) console.log(line);
      }
    }
  }
  await Promise.all(Array.from({ length: Math.min(jobs, runs.length) }, worker));
}

const [command, jobs, ...texts] = process.argv.slice(2);
if (command !== "each") {
  console.error("usage: node fft_test.mjs each JOBS CHECK...");
  process.exit(2);
}
const browser = await launchBrowser();
try {
  await runEach(browser, Number(jobs), texts);
} finally {
  await browser.close();
  rmSync(scratch, { recursive: true, force: true });
}
if (failures > 0) {
  console.log(`${failures} check(s) failed`);
  process.exit(1);
}
