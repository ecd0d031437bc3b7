// Number texts of the page: exact texts, readable texts of six significant
// digits, SI prefixes, and the tick positions and labels of the axes.
/* exported exactText, shortText, siText, timeAxis, indexAxis, valueAxisValues */

// The shortest text that reads back to the same double (JavaScript's own);
// -0 keeps its sign.
function exactText(value) {
  return Object.is(value, -0) ? "-0" : String(value);
}

const SIGNIFICANT_DIGITS = 6;

// Six significant digits, in fixed form where that stays short.
function shortText(value) {
  if (!Number.isFinite(value)) return String(value);
  if (value === 0) return exactText(value);
  const magnitude = Math.abs(value);
  if (magnitude >= 1e-4 && magnitude < 1e6) return value.toPrecision(SIGNIFICANT_DIGITS);
  return value.toExponential(SIGNIFICANT_DIGITS - 1);
}

const TIME_PREFIXES = [
  [1e-9, "n"],
  [1e-6, "\u00b5"],
  [1e-3, "m"],
  [1, ""],
];
const FREQUENCY_PREFIXES = [
  [1, ""],
  [1e3, "k"],
  [1e6, "M"],
  [1e9, "G"],
];

// The largest prefix not above `magnitude` (the smallest one below them all).
function prefixFor(magnitude, prefixes) {
  let chosen = prefixes[0];
  for (const prefix of prefixes) if (magnitude >= prefix[0]) chosen = prefix;
  return chosen;
}

// Six significant digits with an SI prefix: "12.5000 µs", "1.00000 kHz".
function siText(value, unit) {
  const prefixes = unit === "s" ? TIME_PREFIXES : FREQUENCY_PREFIXES;
  if (!Number.isFinite(value)) return String(value) + " " + unit;
  const [scale, prefix] = value === 0 ? [1, ""] : prefixFor(Math.abs(value), prefixes);
  let text = (value / scale).toPrecision(SIGNIFICANT_DIGITS);
  // 999.9996 µs reads 1000.00 µs; one prefix up it is 1.00000 ms.
  const up = prefixes.find((p) => p[0] > scale);
  if (up && Math.abs(Number(text)) >= up[0] / scale) {
    text = (value / up[0]).toPrecision(SIGNIFICANT_DIGITS);
    return text + " " + up[1] + unit;
  }
  return text + " " + prefix + unit;
}

// Steps of 1, 2 and 5 times a power of ten from 10^low to 10^high.
function niceSteps(low, high) {
  const steps = [];
  for (let power = low; power <= high; power++)
    for (const mantissa of [1, 2, 5]) steps.push(Number(mantissa + "e" + power));
  return steps;
}
const TIME_STEPS = niceSteps(-15, 9);
const INDEX_STEPS = niceSteps(0, 9);

// Decimals that show multiples of `step` exactly.
function decimalsFor(step) {
  return Math.max(0, Math.ceil(-Math.log10(step) - 1e-9));
}

// The x axis in time: the chart's x values are sample indexes; a tick is at
// index origin + t / period for t a multiple of a round time step, labelled
// with t in the prefix of the largest time in view.
// `timing()` gives { origin, period, fromTrigger } of the current capture.
function timeAxis(timing) {
  let shown = null; // { step, scale, prefix, decimals } of the last ticks
  function layout(u, incr) {
    const { origin, period } = timing();
    const index = TIME_STEPS.findIndex((step) => Math.abs(step / period - incr) <= incr * 1e-12);
    const step = index >= 0 ? TIME_STEPS[index] : incr * period;
    const largest = Math.max(Math.abs(u.scales.x.min - origin), Math.abs(u.scales.x.max - origin)) * period;
    const [scale, prefix] = prefixFor(largest, TIME_PREFIXES);
    return { step, scale, prefix, decimals: decimalsFor(step / scale) };
  }
  return {
    incrs: () => TIME_STEPS.map((step) => step / timing().period),
    splits: (u, axisIndex, min, max, incr) => {
      const { origin, period } = timing();
      shown = layout(u, incr);
      const ticks = [];
      const first = Math.ceil(((min - origin) * period) / shown.step - 1e-9);
      for (let n = first; ; n++) {
        const at = origin + (n * shown.step) / period;
        if (at > max + 1e-9 * (max - min)) break;
        ticks.push(at);
      }
      return ticks;
    },
    values: (u, splits) => {
      const { origin, period } = timing();
      return splits.map((at) => {
        const text = (((at - origin) * period) / shown.scale).toFixed(shown.decimals);
        return Number(text) === 0 ? (0).toFixed(shown.decimals) : text;
      });
    },
    label: (u) => {
      const layoutNow = shown ?? { prefix: "" };
      const unit = layoutNow.prefix + "s";
      return timing().fromTrigger
        ? `time (${unit}) from the trigger sample`
        : `time (${unit}) from the recording start`;
    },
  };
}

// The x axis in recording indexes: whole steps only.
function indexAxis() {
  return {
    incrs: INDEX_STEPS,
    values: (u, splits) => splits.map((at) => String(Math.round(at))),
  };
}

// Value axis labels: the decimals of the tick step, or powers of ten for
// very small or large numbers.
function valueAxisValues(u, splits, axisIndex, space, incr) {
  const largest = Math.max(...splits.map(Math.abs));
  if (incr < 1e-4 || largest >= 1e6)
    return splits.map((v) => (v === 0 ? "0" : v.toExponential(decimalsFor(incr / largest) + 1)));
  const decimals = decimalsFor(incr);
  return splits.map((v) => {
    const text = v.toFixed(decimals);
    return Number(text) === 0 ? (0).toFixed(decimals) : text;
  });
}
