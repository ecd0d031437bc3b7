// The values of the test fixtures, as write_fixture.cpp and write_fixture.py
// compute them: exact IEEE arithmetic, the same everywhere.
//   specimen  a 16-bit code pattern with NaN, infinities, -0, the smallest
//             subnormal and 0.1 + 0.2 at indexes 3 to 8
//   wide      specimen plus k * 1e-9: every value distinct
//   noise     codes of a 32-bit LCG's high half, as the instrument's conversion
//   bits      random bit patterns (xorshift64), a quarter of them small repeats
// fixtureValues is also sent into the pages (by its source), so that large
// captures are compared where they are.
export function fixtureValues(kind, count) {
  const values = new Float64Array(count);
  const specimen = (k) =>
    k === 3
      ? NaN
      : k === 4
        ? Infinity
        : k === 5
          ? -Infinity
          : k === 6
            ? -0
            : k === 7
              ? 5e-324
              : k === 8
                ? 0.1 + 0.2
                : ((k * 40503) % 65536) * (20.0 / 65535.0) - 10.0;
  if (kind === "specimen") for (let k = 0; k < count; k++) values[k] = specimen(k);
  else if (kind === "wide") for (let k = 0; k < count; k++) values[k] = specimen(k) + k * 1e-9;
  else if (kind === "noise") {
    let state = 1;
    for (let k = 0; k < count; k++) {
      state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
      values[k] = (state >>> 16) * (20.0 / 65535.0) - 10.0;
    }
  } else if (kind === "bits") {
    const mask = (1n << 64n) - 1n;
    const view = new DataView(values.buffer);
    let state = 88172645463325252n;
    for (let k = 0; k < count; k++) {
      state ^= (state << 13n) & mask;
      state ^= state >> 7n;
      state ^= (state << 17n) & mask;
      view.setBigUint64(8 * k, state % 4n === 0n ? state % 300n : state, true);
    }
  } else throw new Error(`unknown fixture kind ${kind}`);
  return values;
}

// The text that identifies a double exactly (String gives the shortest
// round-trip form; -0 needs its sign).
export function exactText(value) {
  if (value === null) return "null";
  return Object.is(value, -0) ? "-0" : String(value);
}
