// The spectrum of the samples in view, or of those from cursor A to cursor B
// when both are placed: a second chart, shown on demand (the "Spectrum"
// button or the S key), that follows the view and the cursors.
//
// Method: a span of at most SPECTRUM_MAX_FFT samples is windowed as a whole
// and zero-padded to the next power of two for one radix-2 FFT; a longer span
// is cut into segments of SPECTRUM_MAX_FFT samples that overlap by at least a
// half (Welch), and their powers are averaged, so that a full memory costs
// about as much as two FFTs of its length and the chart gets at most 32,769
// bins. The level is the amplitude of a sine at the bin's frequency: a sine of
// amplitude A at a bin centre reads A (2 |X_k| / sum of the window; the 0 Hz
// and the last bin |X_k| / sum of the window).
/* global uPlot, exactText, shortText, siText, cssColour, takesChartKeys, themedOptions */
/* exported computeSpectrum, spectrumPlugin */

const SPECTRUM_MAX_FFT = 65536;

// Window coefficients: w[n] = a0 - a1 cos(2 pi n / N) + a2 cos(4 pi n / N) - ...,
// n = 0 .. N - 1 for a span of N samples (periodic). The flat-top one reads
// the amplitude of a sine between two bins to about 0.01 dB.
const SPECTRUM_WINDOWS = {
  rectangular: { name: "rectangular", coefficients: [1] },
  hann: { name: "Hann", coefficients: [0.5, 0.5] },
  flattop: { name: "flat-top", coefficients: [0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368] },
};

let lastWindow = null;
function windowValues(kind, length) {
  if (lastWindow && lastWindow.kind === kind && lastWindow.values.length === length) return lastWindow.values;
  const coefficients = SPECTRUM_WINDOWS[kind].coefficients;
  const w = new Float64Array(length);
  for (let n = 0; n < length; n++) {
    let sum = 0;
    for (let k = 0; k < coefficients.length; k++)
      sum += (k % 2 === 0 ? 1 : -1) * coefficients[k] * Math.cos((2 * Math.PI * k * n) / length);
    w[n] = sum;
  }
  lastWindow = { kind, values: w };
  return w;
}

// Bit reversal and twiddle factors of one FFT size, kept: every segment of
// a span, and every redraw of the same view, uses the same ones.
const fftTables = new Map();
function fftTable(size) {
  let table = fftTables.get(size);
  if (table) return table;
  const bits = Math.round(Math.log2(size));
  const reverse = new Uint32Array(size);
  for (let i = 1; i < size; i++) reverse[i] = (reverse[i >> 1] >> 1) | ((i & 1) << (bits - 1));
  // e^(-2 pi i k / (2 size)), k < size: the half-size FFT takes every second
  // one, the real-input step all of them.
  const cos = new Float64Array(size),
    sin = new Float64Array(size);
  for (let k = 0; k < size; k++) {
    cos[k] = Math.cos((Math.PI * k) / size);
    sin[k] = -Math.sin((Math.PI * k) / size);
  }
  table = { reverse, cos, sin };
  fftTables.set(size, table);
  return table;
}

// In-place FFT of re + i im, whose input is already in bit-reversed order:
// radix-2 passes taken two at a time (radix 4: three twiddle products for
// four points instead of four, and half the passes over memory), after one
// pass alone when their number is odd.
function fftBitReversed(re, im, table) {
  const size = re.length,
    { cos, sin } = table;
  let half = 1;
  if (Math.round(Math.log2(size)) % 2 === 1) {
    for (let a = 0; a + 1 < size; a += 2) {
      const r0 = re[a],
        i0 = im[a],
        r1 = re[a + 1],
        i1 = im[a + 1];
      re[a] = r0 + r1;
      im[a] = i0 + i1;
      re[a + 1] = r0 - r1;
      im[a + 1] = i0 - i1;
    }
    half = 2;
  }
  for (; half < size; half *= 4) {
    // The first pass's twiddle k is entry k * inner of the table, the second's k * outer.
    const inner = size / half,
      outer = size / (2 * half);
    for (let start = 0; start < size; start += 4 * half) {
      for (let k = 0; k < half; k++) {
        const a0 = start + k,
          a1 = a0 + half,
          a2 = a1 + half,
          a3 = a2 + half;
        const w1r = cos[k * inner],
          w1i = sin[k * inner],
          w2r = cos[k * outer],
          w2i = sin[k * outer];
        // First pass: (a0, a1) and (a2, a3).
        const x1r = re[a1],
          x1i = im[a1],
          x3r = re[a3],
          x3i = im[a3];
        const t1r = w1r * x1r - w1i * x1i,
          t1i = w1r * x1i + w1i * x1r,
          t3r = w1r * x3r - w1i * x3i,
          t3i = w1r * x3i + w1i * x3r;
        const x0r = re[a0],
          x0i = im[a0],
          x2r = re[a2],
          x2i = im[a2];
        const y0r = x0r + t1r,
          y0i = x0i + t1i,
          y1r = x0r - t1r,
          y1i = x0i - t1i,
          y2r = x2r + t3r,
          y2i = x2i + t3i,
          y3r = x2r - t3r,
          y3i = x2i - t3i;
        // Second pass: (a0, a2) with twiddle k, (a1, a3) with twiddle k + half, that is k times -i.
        const ur = w2r * y2r - w2i * y2i,
          ui = w2r * y2i + w2i * y2r,
          vr = w2r * y3i + w2i * y3r,
          vi = -(w2r * y3r - w2i * y3i);
        re[a0] = y0r + ur;
        im[a0] = y0i + ui;
        re[a2] = y0r - ur;
        im[a2] = y0i - ui;
        re[a1] = y1r + vr;
        im[a1] = y1i + vi;
        re[a3] = y1r - vr;
        im[a3] = y1i - vi;
      }
    }
  }
}

// Adds |X_k|^2, k = 0 .. length / 2, of the windowed samples
// values[start + n] * scale * w[n] (zero from n = w.length on) to power. A
// real FFT of `length` points as one complex FFT of half as many:
// z_n = x_2n + i x_2n+1.
function addPowerSpectrum(values, start, scale, w, length, power, work) {
  const half = length / 2,
    table = fftTable(half),
    reverse = table.reverse,
    { re, im } = work,
    used = w.length;
  if (used < length) {
    re.fill(0);
    im.fill(0);
  }
  for (let n = 0, m = 0; m < used; n++, m += 2) {
    const at = reverse[n];
    re[at] = values[start + m] * scale * w[m];
    if (m + 1 < used) im[at] = values[start + m + 1] * scale * w[m + 1];
  }
  fftBitReversed(re, im, table);
  const sum = re[0] + im[0],
    difference = re[0] - im[0];
  power[0] += sum * sum;
  power[half] += difference * difference;
  const { cos, sin } = table;
  for (let k = 1; k < half; k++) {
    const zr = re[k],
      zi = im[k],
      cr = re[half - k],
      ci = -im[half - k];
    const er = (zr + cr) / 2,
      ei = (zi + ci) / 2,
      or = (zi - ci) / 2,
      oi = (cr - zr) / 2;
    const xr = er + cos[k] * or - sin[k] * oi,
      xi = ei + cos[k] * oi + sin[k] * or;
    power[k] += xr * xr + xi * xi;
  }
}

// The amplitude spectrum of values[from..to] with the named window:
// { frequencies, amplitudes, fftLength, segments, segmentLength, binSpacing }
// (frequencies in Hz with a sample period, else in cycles per sample), or
// { error } when the span cannot give one.
function computeSpectrum(values, from, to, windowKind, samplePeriod) {
  const count = to - from + 1;
  if (!(count >= 2)) return { error: "The spectrum needs at least two samples." };
  let largest = 0,
    notFinite = 0;
  for (let i = from; i <= to; i++) {
    const v = values[i];
    if (v - v !== 0) notFinite++;
    else if (Math.abs(v) > largest) largest = Math.abs(v);
  }
  if (notFinite > 0)
    return { error: `No spectrum: ${notFinite} of the ${count} samples are not finite (NaN or infinite).` };
  // A power of two brings the values near 1 without rounding them, so that
  // no square overflows or underflows.
  const exponent = largest === 0 ? 0 : Math.max(-1000, Math.min(1000, Math.ceil(Math.log2(largest))));
  const scale = 2 ** -exponent;

  const segmentLength = Math.min(count, SPECTRUM_MAX_FFT);
  let fftLength = 2;
  while (fftLength < segmentLength) fftLength *= 2;
  // Segments from the first sample to the last, overlapping by half or more.
  const segments = count <= SPECTRUM_MAX_FFT ? 1 : Math.ceil((count - fftLength) / (fftLength / 2)) + 1;
  const w = windowValues(windowKind, segmentLength);
  let windowSum = 0;
  for (const value of w) windowSum += value;

  const half = fftLength / 2;
  const power = new Float64Array(half + 1);
  const work = { re: new Float64Array(half), im: new Float64Array(half) };
  for (let s = 0; s < segments; s++) {
    const start = from + (segments === 1 ? 0 : Math.floor((s * (count - segmentLength)) / (segments - 1)));
    addPowerSpectrum(values, start, scale, w, fftLength, power, work);
  }

  const amplitudes = new Float64Array(half + 1),
    frequencies = new Float64Array(half + 1);
  const binSpacing = samplePeriod === null ? 1 / fftLength : 1 / (fftLength * samplePeriod);
  for (let k = 0; k <= half; k++) {
    const single = k === 0 || k === half ? 1 : 2;
    amplitudes[k] = ((single * Math.sqrt(power[k] / segments)) / windowSum) * 2 ** exponent;
    frequencies[k] = k * binSpacing;
  }
  return { frequencies, amplitudes, fftLength, segments, segmentLength, binSpacing };
}

// ---- chart -------------------------------------------------------------------
const SPECTRUM_DB_FLOOR = 200; // dB below the peak: the chart's lowest level
const SPECTRUM_PREFIXES = [
  [1, ""],
  [1e3, "k"],
  [1e6, "M"],
  [1e9, "G"],
];
// Axis steps of 1, 2 and 5 times a power of ten: their labels need the
// decimals of the step, no more.
const SPECTRUM_STEPS = [];
for (let power = -15; power <= 15; power++)
  for (const mantissa of [1, 2, 5]) SPECTRUM_STEPS.push(Number(mantissa + "e" + power));

function stepTexts(splits, step, scale = 1) {
  const largest = Math.max(0, ...splits.map((v) => Math.abs(v / scale)));
  if (step / scale < 1e-4 || largest >= 1e6) return splits.map((v) => (v === 0 ? "0" : (v / scale).toExponential(3)));
  const decimals = Math.max(0, Math.ceil(-Math.log10(step / scale) - 1e-9));
  return splits.map((v) => {
    const text = (v / scale).toFixed(decimals);
    return Number(text) === 0 ? (0).toFixed(decimals) : text;
  });
}

function spectrumPlugin(display) {
  const state = {
    shown: false,
    window: "hann",
    scale: "db",
    chart: null,
    key: null, // what the spectrum shown was computed from
    result: null,
    scheduled: false,
  };
  const test = (display.test.spectrum = { shown: false, updates: 0 });
  const element = (tag, attributes = {}, text = "") => {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
    if (text) node.textContent = text;
    return node;
  };

  const toggle = element(
    "button",
    {
      type: "button",
      id: "spectrum-toggle",
      "aria-pressed": "false",
      "aria-controls": "spectrum-box",
      title: "Show the spectrum of the view, or between the cursors (S)",
    },
    "Spectrum",
  );
  const box = element("section", { id: "spectrum-box", "aria-label": "Spectrum" });
  box.hidden = true;
  const spanText = element("span", { id: "spectrum-span" });
  const choice = (id, label, options, selected) => {
    const select = element("select", { id });
    for (const [value, text] of options) select.append(element("option", { value }, text));
    select.value = selected;
    const wrapper = element("label", { for: id }, label + " ");
    wrapper.append(select);
    return [wrapper, select];
  };
  const [windowLabel, windowSelect] = choice(
    "spectrum-window",
    "window",
    Object.entries(SPECTRUM_WINDOWS).map(([kind, w]) => [kind, w.name]),
    state.window,
  );
  const [scaleLabel, scaleSelect] = choice(
    "spectrum-scale",
    "level",
    [
      ["db", "dB"],
      ["linear", "linear"],
    ],
    state.scale,
  );
  const controls = element("div", { class: "spectrum-controls" });
  controls.append(spanText, windowLabel, scaleLabel);
  const chartElement = element("div", { id: "spectrum-chart" });
  const message = element("p", { class: "empty", id: "spectrum-message" });
  message.hidden = true;
  const readout = element("p", { id: "spectrum-readout", "aria-live": "polite" });
  const method = element("p", { id: "spectrum-method", class: "hint" });
  box.append(controls, message, chartElement, readout, method);

  const capture = () => display.capture;
  const unitText = () => (capture().unit ? " " + capture().unit : "");
  const dbUnit = () => "dB re 1" + unitText();
  const level = (amplitude) => (state.scale === "db" ? 20 * Math.log10(amplitude) : amplitude);
  const frequencyText = (f) => (capture().samplePeriod === null ? shortText(f) + " cycles/sample" : siText(f, "Hz"));
  // Amplitude and its level in dB, the exact amplitude on hover.
  function levelPart(label, k) {
    const r = state.result;
    const amplitude = r.amplitudes[k],
      frequency = r.frequencies[k];
    const span = element(
      "span",
      { title: `${exactText(frequency)}, ${exactText(amplitude)}` },
      `${label} ${frequencyText(frequency)}: ${shortText(amplitude)}${unitText()} (${shortText(20 * Math.log10(amplitude))} ${dbUnit()})`,
    );
    span.dataset.exact = exactText(amplitude);
    return span;
  }

  function frequencyPrefix(u) {
    if (capture().samplePeriod === null) return [1, ""];
    let chosen = SPECTRUM_PREFIXES[0];
    for (const prefix of SPECTRUM_PREFIXES) if (Math.abs(u.scales.x.max) >= prefix[0]) chosen = prefix;
    return chosen;
  }

  function createChart() {
    const options = {
      width: chartElement.clientWidth,
      height: chartElement.clientHeight,
      legend: { show: false },
      scales: { x: { time: false }, y: { auto: false } },
      axes: [
        {
          space: 80,
          incrs: SPECTRUM_STEPS,
          values: (u, splits, axisIndex, space, step) => stepTexts(splits, step, frequencyPrefix(u)[0]),
          label: (u) =>
            capture().samplePeriod === null
              ? "frequency (cycles per sample)"
              : `frequency (${frequencyPrefix(u)[1]}Hz)`,
        },
        {
          incrs: SPECTRUM_STEPS,
          values: (u, splits, axisIndex, space, step) => stepTexts(splits, step),
          size: (u, values) => Math.ceil(Math.max(4, ...(values || []).map((t) => String(t).length)) * 7.5) + 24,
          label: () =>
            state.scale === "db" ? `level (${dbUnit()})` : `amplitude${capture().unit ? ` (${capture().unit})` : ""}`,
        },
      ],
      series: [{}, { stroke: cssColour("--signal"), width: 1, points: { show: false } }],
      cursor: { drag: { x: true, y: false }, points: { size: 6 } },
      hooks: {
        setCursor: [showReadout],
        draw: [drawPeak],
      },
    };
    themedOptions(options); // the page's colours, dark ones too
    const chart = new uPlot(options, [[], []], chartElement);
    new ResizeObserver(() => {
      const width = chartElement.clientWidth,
        height = chartElement.clientHeight;
      if (width !== chart.width || height !== chart.height) chart.setSize({ width, height });
    }).observe(chartElement);
    return chart;
  }

  // The highest bin above 0 Hz, ringed.
  function drawPeak(u) {
    const r = state.result;
    if (!r || r.peak === null) return;
    const x = u.valToPos(r.frequencies[r.peak], "x", true),
      y = u.valToPos(level(r.amplitudes[r.peak]), "y", true);
    const { left, top, width, height } = u.bbox;
    if (!(x >= left && x <= left + width && y >= top && y <= top + height)) return;
    u.ctx.save();
    u.ctx.strokeStyle = cssColour("--trigger");
    u.ctx.lineWidth = Math.max(1, Math.round(2 * devicePixelRatio));
    u.ctx.beginPath();
    u.ctx.arc(x, y, 5 * devicePixelRatio, 0, 2 * Math.PI);
    u.ctx.stroke();
    u.ctx.restore();
  }

  // The bin under the pointer: where a pixel column holds several bins, the
  // highest of them, as the chart draws it (not whichever is nearest).
  function binAt(u) {
    const r = state.result,
      left = u.cursor.left;
    if (left === undefined || left < 0 || u.cursor.idx === null || u.cursor.idx === undefined) return null;
    const last = r.amplitudes.length - 1;
    const first = Math.max(0, Math.ceil(u.posToVal(left - 0.5, "x") / r.binSpacing)),
      end = Math.min(last, Math.floor(u.posToVal(left + 0.5, "x") / r.binSpacing));
    if (first > end) return u.cursor.idx;
    let best = first;
    for (let k = first + 1; k <= end; k++) if (r.amplitudes[k] > r.amplitudes[best]) best = k;
    return best;
  }

  function showReadout(u) {
    const r = state.result;
    if (!r) return;
    const parts = [];
    if (r.peak !== null) parts.push(levelPart("peak", r.peak));
    const k = u ? binAt(u) : null;
    if (k !== null) parts.push(levelPart("pointer", k));
    readout.replaceChildren(...parts);
    test.pointerIndex = k;
  }

  // The span the spectrum is of: A..B when both cursors are placed, else the view.
  function currentSpan() {
    const [a, b] = display.cursors;
    if (a !== null && b !== null) return { from: Math.min(a, b), to: Math.max(a, b), source: "cursors" };
    const x = display.plot.scales.x;
    return {
      from: Math.max(0, Math.ceil(x.min)),
      to: Math.min(capture().count - 1, Math.floor(x.max)),
      source: "view",
    };
  }

  function update() {
    if (!state.shown || !capture() || capture().count === 0) return;
    const span = currentSpan();
    const key = [span.from, span.to, state.window];
    const same = state.key && state.key.capture === capture() && state.key.every((v, k) => v === key[k]);
    if (!same) {
      const started = performance.now();
      const result = computeSpectrum(capture().values, span.from, span.to, state.window, capture().samplePeriod);
      test.computeMs = performance.now() - started;
      if (!result.error) {
        result.peak = null;
        for (let k = 1; k < result.amplitudes.length; k++)
          if (result.peak === null || result.amplitudes[k] > result.amplitudes[result.peak]) result.peak = k;
      }
      state.result = result.error ? null : result;
      state.key = Object.assign(key, { capture: capture() });
      message.textContent = result.error ?? "";
      message.hidden = !result.error;
      chartElement.hidden = readout.hidden = method.hidden = Boolean(result.error);
      Object.assign(test, { span, window: state.window, result });
    }
    spanText.textContent =
      (span.source === "cursors" ? "cursors A\u2013B: " : "view: ") +
      `${span.from} \u2026 ${span.to} (${span.to - span.from + 1} samples)`;
    test.scale = state.scale;
    test.updates++;
    const r = state.result;
    if (!r) return;
    if (!state.chart) state.chart = test.chart = createChart();
    const levels = Array.from(r.amplitudes, (a) => {
      const v = level(a);
      return Number.isFinite(v) ? v : null;
    });
    let top = -Infinity,
      bottom = Infinity;
    for (const v of levels)
      if (v !== null) {
        top = Math.max(top, v);
        bottom = Math.min(bottom, v);
      }
    if (top === -Infinity) [bottom, top] = [-SPECTRUM_DB_FLOOR, 0]; // all zero
    if (state.scale === "db") bottom = Math.max(bottom, top - SPECTRUM_DB_FLOOR);
    else bottom = 0;
    const pad = top > bottom ? (top - bottom) * 0.05 : 1;
    const chart = state.chart;
    chart.batch(() => {
      chart.setData([r.frequencies, levels], true);
      chart.setScale("y", { min: bottom - (state.scale === "db" ? pad : 0), max: top + pad });
    });
    showReadout(chart);
    const period = capture().samplePeriod;
    const spacing = period === null ? shortText(r.binSpacing) + " cycles/sample" : siText(r.binSpacing, "Hz");
    method.textContent =
      r.segments === 1
        ? `${SPECTRUM_WINDOWS[state.window].name} window over ${r.segmentLength} samples` +
          (r.fftLength > r.segmentLength
            ? `, zero-padded to a ${r.fftLength}-point FFT`
            : `, a ${r.fftLength}-point FFT`) +
          `; bins ${spacing} apart`
        : `${SPECTRUM_WINDOWS[state.window].name} window, power averaged over ${r.segments} overlapping segments of ` +
          `${r.fftLength} samples (Welch); bins ${spacing} apart`;
  }
  function request() {
    if (!state.shown || state.scheduled) return;
    state.scheduled = true;
    requestAnimationFrame(() => {
      state.scheduled = false;
      update();
    });
  }
  function show(shown) {
    state.shown = test.shown = shown;
    box.hidden = !shown;
    toggle.setAttribute("aria-pressed", String(shown));
    if (shown) {
      update();
      box.scrollIntoView({ block: "nearest" });
    }
  }

  toggle.addEventListener("click", () => show(!state.shown));
  windowSelect.addEventListener("change", () => {
    state.window = windowSelect.value;
    update();
  });
  scaleSelect.addEventListener("change", () => {
    state.scale = scaleSelect.value;
    update();
  });
  display.cursorListeners.push(request);

  return {
    hooks: {
      ready: () => {
        document.getElementById("toolbar").append(toggle);
        document.getElementById("cursors").after(box);
        window.addEventListener("keydown", (e) => {
          if (!takesChartKeys(e.target) || e.ctrlKey || e.metaKey || e.altKey) return;
          if (e.key !== "s" && e.key !== "S") return;
          e.preventDefault();
          show(!state.shown);
        });
      },
      setScale: (u, key) => {
        if (key === "x") request();
      },
    },
  };
}
