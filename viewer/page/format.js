// Number texts of the page: exact texts, readable texts of six significant
// digits with SI prefixes, and the tick positions and labels of the axes.
/* exported exactText, shortText, siText, siParts, timeAxis, indexAxis, valueAxisValues, axisLayout, axisUnitText */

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

// SI prefixes by power of 1000, from pico to tera.
const SI_PREFIXES = new Map([
  [-4, "p"],
  [-3, "n"],
  [-2, "\u00b5"],
  [-1, "m"],
  [1, "k"],
  [2, "M"],
  [3, "G"],
  [4, "T"],
]);

// Units that take SI prefixes. A unit whose first word is one of these,
// prefixed or not ("V", "mV", "kg", "V (x10 probe)"), is written with the
// prefix of the value's power; any other ("%", "\u00b0C", "min", "counts")
// after a power of ten.
const PREFIXED_UNITS = new Set(
  ["V", "A", "W", "Hz", "s", "\u03a9", "ohm", "F", "H", "S", "C", "J", "N", "Pa", "T", "Wb", "K", "g", "m"].concat([
    "cd",
    "lm",
    "lx",
    "Bq",
    "Gy",
    "Sv",
  ]),
);

// `unit` as [its power of 1000, the unit without its prefix] when it takes
// prefixes, else null.
function unitPower(unit) {
  const rest = unit.slice(/^[^\s(]*/.exec(unit)[0].length);
  const word = unit.slice(0, unit.length - rest.length).replace(/^\u03bc/, "\u00b5"); // Greek mu as micro
  if (PREFIXED_UNITS.has(word)) return [0, unit];
  for (const [thousands, prefix] of SI_PREFIXES)
    if (word.startsWith(prefix) && PREFIXED_UNITS.has(word.slice(prefix.length)))
      return [thousands, word.slice(prefix.length) + rest];
  return null;
}

// `unit` for values in units of 10^(3 * thousands): [exponent text, unit
// text]: ["", "mV"], ["e-15", "V"], ["e-3", "%"].
function scaledUnit(thousands, unit) {
  if (thousands === 0) return ["", unit];
  const power = unit ? unitPower(unit) : null;
  if (power !== null) {
    const total = thousands + power[0];
    if (total === 0) return ["", power[1]];
    if (SI_PREFIXES.has(total)) return ["", SI_PREFIXES.get(total) + power[1]];
  }
  return ["e" + 3 * thousands, unit];
}

// Six significant digits, from 1 to below 1000, and a power of 1000 as an SI
// prefix of `unit` ("12.5000 \u00b5s", "-3.20000 mV", "1.00000 kHz") or,
// without one, as an exponent ("25.0000e-6", "4.94066e-324 V"). Zero reads
// "0.00000".
function siText(value, unit = "") {
  const [number, exponent, unitText] = siParts(value, unit);
  return number + exponent + (unitText ? " " + unitText : "");
}

// siText's parts: the number, the exponent ("" or "e-6") and the unit with
// its prefix.
function siParts(value, unit = "") {
  if (!Number.isFinite(value)) return [String(value), "", ""]; // NaN and infinities have no unit
  // The digits come from the decimal text, so that rounding to six digits
  // (999.9996 up to 1000.00) moves to the next power with its digits.
  const [digits, exponentText] = value.toExponential(SIGNIFICANT_DIGITS - 1).split("e");
  const exponent = value === 0 ? 0 : Number(exponentText);
  const thousands = Math.floor(exponent / 3);
  const sign = digits.startsWith("-") ? "-" : "";
  const plain = digits.replace("-", "").replace(".", "");
  const whole = exponent - 3 * thousands + 1;
  return [sign + plain.slice(0, whole) + "." + plain.slice(whole), ...scaledUnit(thousands, unit)];
}

// Steps of 1, 2 and 5 times a power of ten from 10^low to 10^high.
function niceSteps(low, high, mantissas = [1, 2, 5]) {
  const steps = [];
  for (let power = low; power <= high; power++)
    for (const mantissa of mantissas) steps.push(Number(mantissa + "e" + power));
  return steps;
}
const INDEX_STEPS = niceSteps(0, 9);
// uPlot accepts a step below 5 only from its own table (1, 2, 2.5 and 5 times
// a power of ten); the time axis hands it these to measure the room, and
// places its ticks itself.
const UPLOT_STEPS = niceSteps(-16, 15, [1, 2, 2.5, 5]);

// The smallest step of 1, 2 or 5 times a power of ten not below `least`.
function niceStepAtLeast(least) {
  if (!(least > 0) || !Number.isFinite(least)) return null;
  for (let power = Math.floor(Math.log10(least)) - 1; ; power++)
    for (const mantissa of [1, 2, 5]) {
      const step = Number(mantissa + "e" + power);
      if (step >= least * (1 - 1e-12)) return step;
    }
}

// Decimals that show every multiple of `step` exactly: 0.25 needs two, 2.5
// one, 25 none.
function decimalsFor(step) {
  for (let decimals = 0; decimals < 20; decimals++) {
    const scaled = step * 10 ** decimals;
    if (Math.abs(scaled - Math.round(scaled)) <= scaled * 1e-9) return decimals;
  }
  return 20;
}

const SUPERSCRIPTS = { "-": "\u207b", 0: "\u2070", 1: "\u00b9", 2: "\u00b2", 3: "\u00b3" };
for (let digit = 4; digit <= 9; digit++) SUPERSCRIPTS[digit] = String.fromCharCode(0x2070 + digit);

// The ticks of an axis, `step` apart, labelled in a power of 1000 chosen
// so that the largest label stays below 1000, with the decimals the step
// needs: { labels, thousands }. Ticks too small for a power of 1000 the
// doubles hold are labelled in exponential form (thousands null).
function axisLayout(ticks, step) {
  const largest = Math.max(step, ...ticks.map(Math.abs));
  if (!(largest > 0) || !Number.isFinite(largest)) return { labels: ticks.map(String), thousands: 0 };
  const thousands = Math.floor(Number(largest.toExponential().split("e")[1]) / 3);
  const scale = Number("1e" + 3 * thousands);
  if (scale < 1e-300) {
    const digits = Math.max(0, Math.ceil(Math.log10(largest / step) - 1e-9));
    return { labels: ticks.map((v) => (v === 0 ? "0" : v.toExponential(digits))), thousands: null };
  }
  const decimals = decimalsFor(step / scale);
  const labels = ticks.map((v) => {
    const text = (v / scale).toFixed(decimals);
    return Number(text) === 0 ? (0).toFixed(decimals) : text;
  });
  return { labels, thousands };
}

// An axis's unit with the power of its labels: "mV", "\u00b5s", "V",
// "\u00d710\u207b\u00b3" (no unit), "\u00d710\u00b9\u2075 s".
function axisUnitText(thousands, unit) {
  const [exponent, unitText] = scaledUnit(thousands ?? 0, unit);
  if (exponent === "") return unitText;
  const power = "\u00d710" + Array.from(exponent.slice(1), (c) => SUPERSCRIPTS[c]).join("");
  return unitText ? power + " " + unitText : power;
}

// The x axis in time: the chart's x values are sample indexes; a tick is at
// index origin + t / period for t a multiple of a round time step (the
// smallest one at least `space` CSS pixels wide), labelled with t in the
// prefix of the largest time labelled.
// `timing()` gives { origin, period, fromTrigger } of the current capture.
function timeAxis(timing, space) {
  let shown = { labels: [], thousands: 0 }; // of the last ticks
  return {
    incrs: () => UPLOT_STEPS,
    splits: (u, axisIndex, min, max, incr, foundSpace) => {
      const { origin, period } = timing();
      const step = niceStepAtLeast(((space * incr) / foundSpace) * period);
      const ticks = [],
        times = [];
      if (step !== null) {
        const first = Math.ceil(((min - origin) * period) / step - 1e-9);
        for (let n = first; ticks.length < 1000; n++) {
          const at = origin + (n * step) / period;
          if (at > max + 1e-9 * (max - min)) break;
          ticks.push(at);
          times.push(n * step);
        }
      }
      shown = axisLayout(times, step ?? 1);
      return ticks;
    },
    values: () => shown.labels,
    label: () => {
      const unit = axisUnitText(shown.thousands, "s");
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

// Value axis labels: multiples of the tick step in a power of 1000 (see
// axisLayout; valueAxis in axes.js puts the power in the axis title).
function valueAxisValues(u, splits, axisIndex, space, incr) {
  return axisLayout(splits, incr).labels;
}
