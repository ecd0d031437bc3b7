// The values of the test fixtures, as viewer/tests/write_fixture.cpp and
// write_fixture.py compute them: exact IEEE arithmetic, the same everywhere.
export const SPECIALS = new Map([
  [3, NaN], [4, Infinity], [5, -Infinity], [6, -0], [7, 5e-324], [8, 0.1 + 0.2],
]);

export function fixtureValue(k) {
  if (SPECIALS.has(k)) return SPECIALS.get(k);
  return ((k * 40503) % 65536) * (20.0 / 65535.0) - 10.0;
}

// The text that identifies a double exactly (String gives the shortest
// round-trip form; -0 needs its sign).
export function exactText(value) {
  if (value === null) return "null";
  return Object.is(value, -0) ? "-0" : String(value);
}
