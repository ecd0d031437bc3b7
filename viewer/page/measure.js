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

// Count, minimum, maximum, mean, DC RMS, AC RMS and standard deviation of
// the finite values of from..to, in one pass. The deviations are summed
// from the first finite value, not from 0, so that a large mean does not
// take the digits of a small spread.
function valueStatistics(values, from, to) {
  let first = from;
  while (first <= to && values[first] - values[first] !== 0) first++;
  if (first > to) return { finite: 0, min: NaN, max: NaN, mean: NaN, rms: NaN, acRms: NaN, std: NaN };
  const shift = values[first];
  let min = shift,
    max = shift,
    squares = 0,
    shifted = 0,
    shiftedSquares = 0,
    finite = 0;
  for (let i = first; i <= to; i++) {
    const v = values[i];
    if (v - v !== 0) continue;
    if (v < min) min = v;
    else if (v > max) max = v;
    const d = v - shift;
    squares += v * v;
    shifted += d;
    shiftedSquares += d * d;
    finite++;
  }
  const mean = shift + shifted / finite;
  const deviations = Math.max(0, shiftedSquares - (shifted * shifted) / finite);
  return {
    finite,
    min,
    max,
    mean,
    rms: Math.sqrt(squares / finite),
    acRms: Math.sqrt(deviations / finite),
    std: finite > 1 ? Math.sqrt(deviations / (finite - 1)) : NaN,
  };
}

// Top and base: in each half of a histogram of the values between minimum
// and maximum, the mean of the fullest bin's samples when that bin holds a
// flat level, else the maximum (top) or the minimum (base).
function pulseLevels(values, from, to, min, max) {
  if (!(max > min)) return { top: max, base: min };
  const counts = new Float64Array(LEVEL_BINS),
    sums = new Float64Array(LEVEL_BINS);
  const scale = LEVEL_BINS / (max - min);
  for (let i = from; i <= to; i++) {
    const v = values[i];
    if (v - v !== 0) continue;
    const bin = Math.min(LEVEL_BINS - 1, Math.floor((v - min) * scale));
    counts[bin]++;
    sums[bin] += v;
  }
  function level(first, last, extreme) {
    let fullest = first,
      total = 0;
    for (let b = first; b <= last; b++) {
      total += counts[b];
      if (counts[b] > counts[fullest]) fullest = b;
    }
    return counts[fullest] > 0 && counts[fullest] >= total * LEVEL_SHARE ? sums[fullest] / counts[fullest] : extreme;
  }
  const half = LEVEL_BINS / 2;
  return { top: level(half, LEVEL_BINS - 1, max), base: level(0, half - 1, min) };
}

// Mid-level crossings with hysteresis: an edge is where the signal crossed
// the mid level last before it went HYSTERESIS × amplitude past it. Edges
// of each kind as three lists: `at` (fractional index) and the finite
// samples `before` and `after` the crossing.
function findEdges(values, from, to, base, top) {
  const rising = { at: [], before: [], after: [] },
    falling = { at: [], before: [], after: [] };
  const amplitude = top - base;
  if (!(amplitude > 0) || !Number.isFinite(amplitude)) return { rising, falling };
  const mid = base + amplitude / 2,
    high = mid + amplitude * HYSTERESIS,
    low = mid - amplitude * HYSTERESIS;
  let state = 0, // 1 high, -1 low, 0 not yet known
    previous = -1,
    p = NaN,
    upAt = 0,
    upBefore = 0,
    upAfter = 0,
    downAt = 0,
    downBefore = 0,
    downAfter = 0;
  for (let i = from; i <= to; i++) {
    const v = values[i];
    if (v - v !== 0) continue;
    if (p < mid && v >= mid) {
      upAt = previous + ((mid - p) / (v - p)) * (i - previous);
      upBefore = previous;
      upAfter = i;
    } else if (p >= mid && v < mid) {
      downAt = previous + ((p - mid) / (p - v)) * (i - previous);
      downBefore = previous;
      downAfter = i;
    }
    if (v >= high && state !== 1) {
      if (state === -1) {
        rising.at.push(upAt);
        rising.before.push(upBefore);
        rising.after.push(upAfter);
      }
      state = 1;
    } else if (v <= low && state !== -1) {
      if (state === 1) {
        falling.at.push(downAt);
        falling.before.push(downBefore);
        falling.after.push(downAfter);
      }
      state = -1;
    }
    previous = i;
    p = v;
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

// Mean, minimum, maximum and count of values added one by one (NaN while
// there are none).
function spread() {
  return { sum: 0, value: NaN, min: NaN, max: NaN, n: 0 };
}
function addTo(into, x) {
  if (into.n === 0 || x < into.min) into.min = x;
  if (into.n === 0 || x > into.max) into.max = x;
  into.sum += x;
  into.n++;
  into.value = into.sum / into.n;
}

// Times (in samples) from 10 % to 90 % of the amplitude of each edge whose
// two crossings lie between the opposite edges either side of it.
function transitionTimes(values, from, to, edges, opposite, base, top, risingEdges) {
  const amplitude = top - base,
    start = base + amplitude * (risingEdges ? 0.1 : 0.9),
    end = base + amplitude * (risingEdges ? 0.9 : 0.1);
  const times = spread();
  for (let k = 0, o = 0; k < edges.at.length; k++) {
    while (o < opposite.at.length && opposite.at[o] < edges.at[k]) o++;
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
      o < opposite.at.length ? opposite.before[o] : to,
      end,
      risingEdges,
    );
    if (last >= 0) addTo(times, last - first);
  }
  return times;
}

// From each edge at `starts` to the next one at `ends`.
function widths(starts, ends) {
  const into = spread();
  for (let k = 0, e = 0; k < starts.length; k++) {
    while (e < ends.length && ends[e] <= starts[k]) e++;
    if (e < ends.length) addTo(into, ends[e] - starts[k]);
  }
  return into;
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
    const start = bounds[k],
      end = bounds[k + 1];
    while (o < others.length && others[o] <= start) o++;
    const inner = o < others.length && others[o] < end ? others[o] : NaN;
    const highTime = byRising ? inner - start : end - inner;
    addTo(period, end - start);
    addTo(duty, highTime / (end - start));
    high += highTime;
  }
  const span = bounds.length > 1 ? bounds[bounds.length - 1] - bounds[0] : NaN;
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
// rise, fall } with times in samples. `parts`, when given, gets the time in
// ms of each step (for the benchmark).
function measureRange(values, from, to, parts) {
  let at = performance.now();
  const lap = (name) => {
    const now = performance.now();
    if (parts) parts[name] = now - at;
    at = now;
  };
  const statistics = valueStatistics(values, from, to);
  lap("statistics");
  const { top, base } = pulseLevels(values, from, to, statistics.min, statistics.max);
  lap("levels");
  const { rising, falling } = findEdges(values, from, to, base, top);
  lap("edges");
  const timing = cycleTiming(rising.at, falling.at);
  lap("cycles");
  const rise = transitionTimes(values, from, to, rising, falling, base, top, true),
    fall = transitionTimes(values, from, to, falling, rising, base, top, false);
  lap("transitions");
  return {
    count: to - from + 1,
    statistics,
    top,
    base,
    edges: { rising: rising.at.length, falling: falling.at.length },
    timing,
    rise,
    fall,
  };
}
