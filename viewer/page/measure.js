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
  // Successive samples mostly fall in the same bin (a level, a slow edge):
  // that bin's count and sum are kept here until the bin changes, so that
  // the pass does not wait on its own stores. The sum still adds the same
  // values in the same order.
  let runBin = 0,
    runCount = 0,
    runSum = sums[0];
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
    if (bin !== runBin) {
      counts[runBin] += runCount;
      sums[runBin] = runSum;
      runBin = bin;
      runCount = 0;
      runSum = sums[bin];
    }
    runCount++;
    runSum += v;
  }
  counts[runBin] += runCount;
  sums[runBin] = runSum;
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
  const half = LEVEL_BINS / 2;
  return {
    statistics,
    top: levelOf(counts, sums, half, LEVEL_BINS - 1, max),
    base: levelOf(counts, sums, 0, half - 1, min),
  };
}

// The mean of the fullest bin of firstBin..lastBin when it holds a flat
// level, else `extreme`.
function levelOf(counts, sums, firstBin, lastBin, extreme) {
  let fullest = firstBin,
    total = 0;
  for (let b = firstBin; b <= lastBin; b++) {
    total += counts[b];
    if (counts[b] > counts[fullest]) fullest = b;
  }
  return counts[fullest] > 0 && counts[fullest] >= total * LEVEL_SHARE ? sums[fullest] / counts[fullest] : extreme;
}

// Edges of one kind: where each crossed the mid level (`at`, a fractional
// index) and the finite samples either side of it. Noise has an edge every
// few samples: the two lists are kept from one measurement to the next and
// only ever grow, so that they are allocated once, before they are filled.
function edgeList() {
  return { length: 0, at: new Float64Array(0), before: new Int32Array(0), after: new Int32Array(0) };
}
const risingEdges = edgeList(),
  fallingEdges = edgeList();
function makeRoom(list, count) {
  if (list.at.length >= count) return;
  list.at = new Float64Array(count);
  list.before = new Int32Array(count);
  list.after = new Int32Array(count);
}

// Adds the last crossing of `mid` before `i`, found back from it: the last
// finite sample on the other side and the finite sample after that one.
function addCrossing(list, values, from, i, mid, rising) {
  let after = i,
    m = i - 1;
  for (; m > from; m--) {
    const w = values[m];
    if (w - w !== 0) continue;
    if (rising ? w < mid : w >= mid) break;
    after = m;
  }
  const p = values[m],
    v = values[after];
  list.at[list.length] = m + ((mid - p) / (v - p)) * (after - m);
  list.before[list.length] = m;
  list.after[list.length] = after;
  list.length++;
}

// Where the state below flips, one index per edge; kept from one
// measurement to the next, as the edge lists are.
let flips = new Int32Array(0);

// Mid-level crossings with hysteresis: an edge is where the signal crossed
// the mid level last before it went HYSTERESIS × amplitude past it. A first
// pass finds where the signal goes past the threshold on the other side
// without a branch that depends on the samples (noise flips every few
// samples, and each guess a processor got wrong would cost more than the
// rest of the sample's work); a second looks back from each of those for
// the crossing. Samples that are not finite are left out.
// Returns whether the edges lie in strict order, each after the one before
// (true but in degenerate cases), and whether a rising edge came first:
// then the edge of the other kind after edge k of one kind is a matter of
// counting, which the loops below use rather than search.
function findEdges(values, from, to, base, top, rising, falling) {
  rising.length = falling.length = 0;
  const order = { ordered: true, risingFirst: false };
  const amplitude = top - base;
  if (!(amplitude > 0) || !Number.isFinite(amplitude)) return order;
  const mid = base + amplitude / 2,
    high = mid + amplitude * HYSTERESIS,
    low = mid - amplitude * HYSTERESIS;
  let i = from,
    isHigh = false;
  for (; i <= to; i++) {
    const v = values[i];
    if (v - v !== 0) continue;
    if (v >= high) {
      isHigh = true;
      break;
    }
    if (v <= low) break;
  }
  order.risingFirst = !isHigh;
  if (flips.length < to - i + 1) flips = new Int32Array(to - i + 1);
  let state = isHigh ? 1 : 0,
    count = 0;
  for (let k = i + 1; k <= to; k++) {
    const v = values[k];
    const finite = (v - v === 0) | 0;
    const up = (v >= high) & finite,
      down = (v <= low) & finite;
    const next = (state & (1 - down)) | ((1 - state) & up);
    // Written for every sample, kept only where the state flips.
    flips[count] = k;
    count += next ^ state;
    state = next;
  }
  // Edges alternate: by pairs, the first of each pair of the first kind.
  const firstRising = !isHigh,
    firstList = firstRising ? rising : falling,
    secondList = firstRising ? falling : rising;
  makeRoom(firstList, (count + 1) >> 1);
  makeRoom(secondList, count >> 1);
  let previous = -Infinity;
  for (let e = 0; e < count; e += 2) {
    addCrossing(firstList, values, from, flips[e], mid, firstRising);
    const at = firstList.at[firstList.length - 1];
    if (!(at > previous)) order.ordered = false;
    previous = at;
    if (e + 1 === count) break;
    addCrossing(secondList, values, from, flips[e + 1], mid, !firstRising);
    const next = secondList.at[secondList.length - 1];
    if (!(next > previous)) order.ordered = false;
    previous = next;
  }
  return order;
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

// Mean, minimum, maximum and count of values (`value` the mean; NaN for the
// rest when there are none). The loops below keep these in local variables:
// on noise they add up hundreds of thousands of edges.
function spreadOf(sum, min, max, n) {
  return n === 0 ? { sum, value: NaN, min: NaN, max: NaN, n } : { sum, value: sum / n, min, max, n };
}

// Times (in samples) from 10 % to 90 % of the amplitude of each edge whose
// two crossings lie between the opposite edges either side of it. `lag`:
// when the edges are in order, the index of the opposite edge after edge k
// is k + lag; else -1.
function transitionTimes(values, from, to, edges, opposite, lag, base, top, risingEdges) {
  const amplitude = top - base,
    start = base + amplitude * (risingEdges ? 0.1 : 0.9),
    end = base + amplitude * (risingEdges ? 0.9 : 0.1);
  const at = edges.at,
    before = edges.before,
    after = edges.after,
    count = edges.length,
    oppositeAt = opposite.at,
    oppositeBefore = opposite.before,
    oppositeAfter = opposite.after,
    oppositeCount = opposite.length;
  let sum = 0,
    min = Infinity,
    max = -Infinity,
    n = 0;
  for (let k = 0, o = 0; k < count; k++) {
    if (lag >= 0) o = Math.min(k + lag, oppositeCount);
    else while (o < oppositeCount && oppositeAt[o] < at[k]) o++;
    const first = crossingBefore(values, before[k], after[k], o > 0 ? oppositeAfter[o - 1] : from, start, risingEdges);
    if (first < 0) continue;
    const last = crossingAfter(
      values,
      after[k],
      before[k],
      o < oppositeCount ? oppositeBefore[o] : to,
      end,
      risingEdges,
    );
    if (!(last >= 0)) continue;
    const time = last - first;
    if (time < min) min = time;
    if (time > max) max = time;
    sum += time;
    n++;
  }
  return spreadOf(sum, min, max, n);
}

// From each edge at `starts` to the next one at `ends` (`lag` as above).
function widths(starts, ends, lag) {
  const startAt = starts.at,
    startCount = starts.length,
    endAt = ends.at,
    endCount = ends.length;
  let sum = 0,
    min = Infinity,
    max = -Infinity,
    n = 0;
  for (let k = 0, e = 0; k < startCount; k++) {
    if (lag >= 0) e = Math.min(k + lag, endCount);
    else while (e < endCount && endAt[e] <= startAt[k]) e++;
    if (e === endCount) break;
    const width = endAt[e] - startAt[k];
    if (width < min) min = width;
    if (width > max) max = width;
    sum += width;
    n++;
  }
  return spreadOf(sum, min, max, n);
}

// Period and duty cycle from the whole cycles between the first and the
// last edge of one kind (rising, or falling when there are more of those),
// and the widths of the whole pulses. Edges alternate, so each whole cycle
// holds one edge of the other kind.
function cycleTiming(rising, falling, order) {
  const risingLag = order.ordered ? (order.risingFirst ? 0 : 1) : -1,
    fallingLag = order.ordered ? 1 - risingLag : -1;
  const byRising = rising.length >= falling.length;
  const lag = byRising ? risingLag : fallingLag;
  const bounds = byRising ? rising : falling,
    others = byRising ? falling : rising;
  const boundAt = bounds.at,
    boundCount = bounds.length,
    otherAt = others.at,
    otherCount = others.length;
  let periodSum = 0,
    periodMin = Infinity,
    periodMax = -Infinity,
    dutySum = 0,
    dutyMin = Infinity,
    dutyMax = -Infinity,
    high = 0;
  for (let k = 0, o = 0; k + 1 < boundCount; k++) {
    const start = boundAt[k],
      end = boundAt[k + 1];
    if (lag >= 0) o = Math.min(k + lag, otherCount);
    else while (o < otherCount && otherAt[o] <= start) o++;
    const inner = o < otherCount && otherAt[o] < end ? otherAt[o] : NaN;
    const highTime = byRising ? inner - start : end - inner;
    const length = end - start,
      duty = highTime / length;
    if (length < periodMin) periodMin = length;
    if (length > periodMax) periodMax = length;
    periodSum += length;
    if (duty < dutyMin) dutyMin = duty;
    if (duty > dutyMax) dutyMax = duty;
    dutySum += duty;
    high += highTime;
  }
  const cycles = Math.max(0, boundCount - 1);
  const period = spreadOf(periodSum, periodMin, periodMax, cycles),
    duty = spreadOf(dutySum, dutyMin, dutyMax, cycles);
  if (cycles > 0) {
    const span = boundAt[boundCount - 1] - boundAt[0];
    period.value = span / cycles; // the same mean, in one division
    duty.value = high / span;
  }
  return {
    period,
    duty,
    positiveWidth: widths(rising, falling, risingLag),
    negativeWidth: widths(falling, rising, fallingLag),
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
  const rising = risingEdges,
    falling = fallingEdges;
  const order = findEdges(values, from, to, base, top, rising, falling);
  lap("edges");
  const timing = cycleTiming(rising, falling, order);
  lap("cycles");
  const risingLag = order.ordered ? (order.risingFirst ? 0 : 1) : -1,
    fallingLag = order.ordered ? 1 - risingLag : -1;
  const rise = transitionTimes(values, from, to, rising, falling, risingLag, base, top, true),
    fall = transitionTimes(values, from, to, falling, rising, fallingLag, base, top, false);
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

// Measured on load, a hundred times over a few pulses with a NaN and an
// infinity (well under a millisecond): the engine learns each step's types
// and compiles it over its first calls. The lists above start empty, so
// that this takes the steps that make room too. A full memory as the first call had
// the long loops compiled only while they ran, without the types of the code
// after them, which then fell back to the interpreter on every measurement
// (twice as slow), and the first few measurements took three times as long.
{
  const pulses = Float64Array.from({ length: 64 }, (_, i) =>
    i === 20 ? NaN : i === 41 ? Infinity : i % 16 < 5 ? 3 : i % 16 < 8 ? 1 : 0,
  );
  for (let round = 0; round < 100; round++) measureRange(pulses, 0, pulses.length - 1);
}
