// Two versions of the page's measurements give the same results, bit for
// bit, on signals made to reach every path (levels, ramps, noise, NaN and
// infinities among the samples, sub-ranges, a hysteresis lost to rounding):
//   node measure_same.mjs OLD/measure.js NEW/measure.js
// For work that makes the measurements faster; prints each difference.
import { readFileSync } from "node:fs";

const load = (file) => new Function(readFileSync(file, "utf8") + "\nreturn measureRange;")();
const [before, after] = process.argv.slice(2).map(load);

let seed = 12345;
const random = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 4294967296;
const SHAPES = [
  (i, period) => Math.sin((2 * Math.PI * i) / period),
  (i, period) => (i % period < period * 0.3 ? 3.3 : 0.5),
  () => random(),
  () => Math.round(random() * 3),
  (i, period) => (i / period) % 1,
  () => 7,
  (i) => Math.sign(Math.sin(i / 5)),
  (i, period) => Math.round(Math.sin((i / period) * 6) * 4) / 4,
];
const cases = [];
for (let c = 0; c < 800; c++) {
  const count = 2 + Math.floor(random() * (c < 400 ? 3000 : 40));
  const shape = SHAPES[c % SHAPES.length],
    period = 3 + random() * 200,
    noise = random() * (c % 3),
    offset = c % 5 === 0 ? 1e6 : 0;
  const values = new Float64Array(count);
  for (let i = 0; i < count; i++) {
    const r = random();
    const special = [
      null,
      r < 0.05 ? NaN : null,
      r < 0.02 ? (r < 0.01 ? Infinity : -Infinity) : null,
      r < 0.3 ? NaN : null,
    ];
    values[i] = special[c % 4] ?? shape(i, period) + noise * (random() - 0.5) + offset;
  }
  const from = c % 2 ? 0 : Math.floor((random() * count) / 3);
  const to = c % 3 ? count - 1 : Math.max(from, count - 1 - Math.floor((random() * count) / 3));
  cases.push([`case ${c}`, values, from, to]);
}
// Samples 16 apart at 1e17: the mid level and the hysteresis round away.
for (let c = 0; c < 60; c++) {
  const values = Float64Array.from({ length: 50 + 7 * c }, () => 1e17 + 16 * Math.floor(random() * 3));
  if (c % 3 === 0) values[c] = NaN;
  cases.push([`rounded ${c}`, values, 0, values.length - 1]);
}

function differences(a, b, path) {
  if (typeof a === "object" && a !== null)
    return [...new Set([...Object.keys(a), ...Object.keys(b ?? {})])].flatMap((key) =>
      differences(a[key], b?.[key], `${path}.${key}`),
    );
  return Object.is(a, b) ? [] : [`${path}: ${a} before, ${b} after`];
}
let differing = 0;
for (const [name, values, from, to] of cases) {
  const found = differences(before(values, from, to), after(values, from, to), name);
  if (found.length > 0) differing++;
  for (const line of found) console.log("  differs  " + line);
}
console.log(`measurements of ${cases.length} signals: ${differing} differ`);
process.exitCode = differing > 0 ? 1 : 0;
