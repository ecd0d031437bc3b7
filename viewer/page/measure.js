// Automatic measurements over a range of samples, as plain functions over
// the capture's Float64Array: the values' statistics, the two levels of a
// pulse (top and base), and the timing of its edges. Values that are not
// finite are left out. Positions are fractional sample indexes; the caller
// turns them into times. docs/viewer.md states each algorithm.
/* exported measureRange */

const LEVEL_BINS = 100;
// A half of the histogram has a flat level when its fullest bin holds at
// least this share of the half's samples (a square's does, a sine's or
// noise's does not: then the extreme is the level).
const LEVEL_SHARE = 0.25;
// An edge counts once the signal has gone this share of the amplitude past
// the mid level, so that noise on a slow edge makes no extra edges.
const HYSTERESIS = 0.05;

// Minimum and maximum of the finite values of from..to (NaN when none is).
function extremesOf(values, from, to) {
  let min = Infinity,
    max = -Infinity;
  for (let i = from; i <= to; i++) {
    const v = values[i];
    if (v < min) min = v;
    if (v > max) max = v;
  }
  // Infinities take part above; without them the pass stays one comparison each.
  if (min === -Infinity || max === Infinity) {
    min = Infinity;
    max = -Infinity;
    for (let i = from; i <= to; i++) {
      const v = values[i];
      if (v - v !== 0) continue;
      if (v < min) min = v;
      if (v > max) max = v;
    }
  }
  return min > max ? { min: NaN, max: NaN } : { min, max };
}

// In one pass over the finite values of from..to, given their minimum and
// maximum: count, mean, DC RMS, AC RMS and standard deviation, and the top
// and base levels. The deviations are summed from the first finite value,
// not from 0, so that a large mean does not take the digits of a small
// spread. Top and base: in each half of a histogram of the values between
// minimum and maximum, the mean of the fullest bin's samples when that bin
// holds a flat level, else the maximum (top) or the minimum (base).
function valuesAndLevels(values, from, to, min, max) {
  let first = from;
  while (first <= to && values[first] - values[first] !== 0) first++;
  if (first > to)
    return {
      statistics: { finite: 0, min: NaN, max: NaN, mean: NaN, rms: NaN, acRms: NaN, std: NaN },
      top: NaN,
      base: NaN,
    };
  const counts = new Float64Array(LEVEL_BINS),
    sums = new Float64Array(LEVEL_BINS);
  const scale = max > min ? LEVEL_BINS / (max - min) : 0;
  const shift = values[first];
  let squares = 0,
    shifted = 0,
    shiftedSquares = 0,
    finite = 0;
  for (let i = first; i <= to; i++) {
    const v = values[i];
    if (v - v !== 0) continue;
    const d = v - shift;
    squares += v * v;
    shifted += d;
    shiftedSquares += d * d;
    finite++;
    // v >= min: truncation is the floor; the maximum goes into the last bin.
    let bin = ((v - min) * scale) | 0;
    if (bin >= LEVEL_BINS) bin = LEVEL_BINS - 1;
    counts[bin]++;
    sums[bin] += v;
  }
  const mean = shift + shifted / finite;
  const deviations = Math.max(0, shiftedSquares - (shifted * shifted) / finite);
  const statistics = {
    finite,
    min,
    max,
    mean,
    rms: Math.sqrt(squares / finite),
    acRms: Math.sqrt(deviations / finite),
    std: finite > 1 ? Math.sqrt(deviations / (finite - 1)) : NaN,
  };
  if (!(max > min)) return { statistics, top: max, base: min };
  function level(firstBin, lastBin, extreme) {
    let fullest = firstBin,
      total = 0;
    for (let b = firstBin; b <= lastBin; b++) {
      total += counts[b];
      if (counts[b] > counts[fullest]) fullest = b;
    }
    return counts[fullest] > 0 && counts[fullest] >= total * LEVEL_SHARE ? sums[fullest] / counts[fullest] : extreme;
  }
  const half = LEVEL_BINS / 2;
  return { statistics, top: level(half, LEVEL_BINS - 1, max), base: level(0, half - 1, min) };
}

// Edges of one kind: where each crossed the mid level (`at`, a fractional
// index) and the finite samples either side of it. Typed arrays that grow
// by doubling, so that noise, with an edge every few samples, stays fast.
function edgeList() {
  return { length: 0, at: new Float64Array(64), before: new Int32Array(64), after: new Int32Array(64) };
}
function addEdge(list, values, mid, before, after) {
  if (list.length === list.at.length) {
    const grown = (array) => {
      const bigger = new array.constructor(2 * array.length);
      bigger.set(array);
      return bigger;
    };
    list.at = grown(list.at);
    list.before = grown(list.before);
    list.after = grown(list.after);
  }
  const p = values[before],
    v = values[after];
  list.at[list.length] = before + ((mid - p) / (v - p)) * (after - before);
  list.before[list.length] = before;
  list.after[list.length] = after;
  list.length++;
}

// The last crossing of `mid` before `i`, found back from it: the last finite
// sample on the other side and the finite sample after that one.
function addCrossing(list, values, from, i, mid, rising) {
  let after = i,
    m = i - 1;
  for (; m > from; m--) {
    const w = values[m];
    if (w - w !== 0) continue;
    if (rising ? w < mid : w >= mid) break;
    after = m;
  }
  addEdge(list, values, mid, m, after);
}

// Mid-level crossings with hysteresis: an edge is where the signal crossed
// the mid level last before it went HYSTERESIS × amplitude past it (the
// crossing is looked for only then, so the pass over the samples stays
// short on noise).
function findEdges(values, from, to, base, top) {
  const rising = edgeList(),
    falling = edgeList();
  const amplitude = top - base;
  if (!(amplitude > 0) || !Number.isFinite(amplitude)) return { rising, falling };
  const mid = base + amplitude / 2,
    high = mid + amplitude * HYSTERESIS,
    low = mid - amplitude * HYSTERESIS;
  let state = 0; // 1 high, -1 low, 0 not yet known
  for (let i = from; i <= to; i++) {
    const v = values[i];
    if (v - v !== 0) continue;
    if (state === 1) {
      if (v <= low) {
        addCrossing(falling, values, from, i, mid, false);
        state = -1;
      }
    } else if (v >= high) {
      if (state === -1) addCrossing(rising, values, from, i, mid, true);
      state = 1;
    } else if (state === 0 && v <= low) state = -1;
  }
  return { rising, falling };
}

// Where the signal, scanned back from `start` (whose next finite sample is
// `later`) to `limit`, was last at or beyond `level` (below it for a rising
// edge), interpolated between that sample and the one after it; -1 if never.
function crossingBefore(values, start, later, limit, level, below) {
  for (let m = start; m >= limit; m--) {
    const v = values[m];
    if (v - v !== 0) continue;
    if (below ? v <= level : v >= level) return m + ((level - v) / (values[later] - v)) * (later - m);
    later = m;
  }
  return -1;
}
// Where the signal, scanned on from `start` (whose finite sample before is
// `earlier`) to `limit`, first reaches `level`, interpolated; -1 if never.
function crossingAfter(values, start, earlier, limit, level, above) {
  for (let m = start; m <= limit; m++) {
    const v = values[m];
    if (v - v !== 0) continue;
    if (above ? v >= level : v <= level)
      return earlier + ((level - values[earlier]) / (v - values[earlier])) * (m - earlier);
    earlier = m;
  }
  return -1;
}

// Mean, minimum, maximum and count of values added one by one; `value`,
// the mean, and NaN for the rest while there are none, once finished.
function spread() {
  return { sum: 0, value: NaN, min: Infinity, max: -Infinity, n: 0 };
}
function addTo(into, x) {
  if (x < into.min) into.min = x;
  if (x > into.max) into.max = x;
  into.sum += x;
  into.n++;
}
function finished(into) {
  if (into.n === 0) into.min = into.max = NaN;
  else into.value = into.sum / into.n;
  return into;
}

// Times (in samples) from 10 % to 90 % of the amplitude of each edge whose
// two crossings lie between the opposite edges either side of it.
function transitionTimes(values, from, to, edges, opposite, base, top, risingEdges) {
  const amplitude = top - base,
    start = base + amplitude * (risingEdges ? 0.1 : 0.9),
    end = base + amplitude * (risingEdges ? 0.9 : 0.1);
  const times = spread();
  for (let k = 0, o = 0; k < edges.length; k++) {
    while (o < opposite.length && opposite.at[o] < edges.at[k]) o++;
    const first = crossingBefore(
      values,
      edges.before[k],
      edges.after[k],
      o > 0 ? opposite.after[o - 1] : from,
      start,
      risingEdges,
    );
    if (first < 0) continue;
    const last = crossingAfter(
      values,
      edges.after[k],
      edges.before[k],
      o < opposite.length ? opposite.before[o] : to,
      end,
      risingEdges,
    );
    if (last >= 0) addTo(times, last - first);
  }
  return finished(times);
}

// From each edge at `starts` to the next one at `ends`.
function widths(starts, ends) {
  const into = spread();
  for (let k = 0, e = 0; k < starts.length; k++) {
    while (e < ends.length && ends.at[e] <= starts.at[k]) e++;
    if (e < ends.length) addTo(into, ends.at[e] - starts.at[k]);
  }
  return finished(into);
}

// Period and duty cycle from the whole cycles between the first and the
// last edge of one kind (rising, or falling when there are more of those),
// and the widths of the whole pulses. Edges alternate, so each whole cycle
// holds one edge of the other kind.
function cycleTiming(rising, falling) {
  const byRising = rising.length >= falling.length;
  const bounds = byRising ? rising : falling,
    others = byRising ? falling : rising;
  const period = spread(),
    duty = spread();
  let high = 0;
  for (let k = 0, o = 0; k + 1 < bounds.length; k++) {
    const start = bounds.at[k],
      end = bounds.at[k + 1];
    while (o < others.length && others.at[o] <= start) o++;
    const inner = o < others.length && others.at[o] < end ? others.at[o] : NaN;
    const highTime = byRising ? inner - start : end - inner;
    addTo(period, end - start);
    addTo(duty, highTime / (end - start));
    high += highTime;
  }
  finished(period);
  finished(duty);
  const span = bounds.length > 1 ? bounds.at[bounds.length - 1] - bounds.at[0] : NaN;
  if (period.n > 0) period.value = span / period.n; // the same mean, in one division
  if (duty.n > 0) duty.value = high / span;
  return {
    period,
    duty,
    positiveWidth: widths(rising, falling),
    negativeWidth: widths(falling, rising),
  };
}

// Every measurement of from..to: { statistics, top, base, edges, timing,
// rise, fall } with times in samples. `extremes`, when given, are the
// minimum and maximum of the finite values of from..to (the reduction has
// them from its blocks); `parts`, when given, gets the time in ms of each
// step (for the benchmark).
function measureRange(values, from, to, extremes, parts) {
  let at = performance.now();
  const lap = (name) => {
    const now = performance.now();
    if (parts) parts[name] = now - at;
    at = now;
  };
  const { min, max } = extremes ?? extremesOf(values, from, to);
  lap("extremes");
  const { statistics, top, base } = valuesAndLevels(values, from, to, min, max);
  lap("statistics and levels");
  const { rising, falling } = findEdges(values, from, to, base, top);
  lap("edges");
  const timing = cycleTiming(rising, falling);
  lap("cycles");
  const rise = transitionTimes(values, from, to, rising, falling, base, top, true),
    fall = transitionTimes(values, from, to, falling, rising, base, top, false);
  lap("transitions");
  return {
    count: to - from + 1,
    statistics,
    top,
    base,
    edges: { rising: rising.length, falling: falling.length },
    timing,
    rise,
    fall,
  };
}
