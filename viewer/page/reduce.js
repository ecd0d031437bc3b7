// The reduction of a capture to what the chart and the statistics need.
//
// The chart never holds the whole capture: for the visible index range it
// gets either the raw samples (when there are at most two per pixel column)
// or, per pixel column, the minimum and the maximum in index order, so that
// edges keep their shape and a full 2,097,152-sample memory draws as fast as
// a short capture. A pixel column is the set of indexes that the chart rounds
// to that canvas pixel, so each drawn column is the line from the minimum to
// the maximum of exactly its samples. The minimum, maximum, sum and the
// counts of values that are not finite of each block of samples are kept, so
// that a zoomed-out view costs a pass over blocks, not samples.
// Values that are not finite (NaN, infinities) are gaps, left out of the
// statistics, and listed per column so that the chart can mark them.
/* exported createReduction */

const BLOCK = 64;

function createReduction(values) {
  const count = values.length;

  function statistics(from, to) {
    let min = Infinity,
      max = -Infinity,
      sum = 0,
      finite = 0;
    for (let i = from; i <= to; i++) {
      const v = values[i];
      if (v - v !== 0) continue; // NaN or infinite
      if (v < min) min = v;
      if (v > max) max = v;
      sum += v;
      finite++;
    }
    return finite === 0
      ? { finite, sum, min: NaN, max: NaN, mean: NaN }
      : { finite, sum, min, max, mean: sum / finite };
  }

  // Minimum and maximum (first occurrence) of the finite values of start..end.
  function scan(start, end, into) {
    for (let i = start; i <= end; i++) {
      const v = values[i];
      if (v - v !== 0) continue;
      if (v < into.min) {
        into.min = v;
        into.minAt = i;
      }
      if (v > into.max) {
        into.max = v;
        into.maxAt = i;
      }
    }
    return into;
  }

  const blockCount = Math.ceil(count / BLOCK);
  const blockMin = new Float64Array(blockCount),
    blockMax = new Float64Array(blockCount);
  const blockMinAt = new Int32Array(blockCount),
    blockMaxAt = new Int32Array(blockCount);
  const blockSum = new Float64Array(blockCount),
    blockFinite = new Int32Array(blockCount);
  const blockNaN = new Int32Array(blockCount),
    blockPositive = new Int32Array(blockCount),
    blockNegative = new Int32Array(blockCount);
  for (let b = 0; b < blockCount; b++) {
    const start = b * BLOCK,
      end = Math.min(count, start + BLOCK) - 1;
    let min = Infinity,
      max = -Infinity,
      minAt = -1,
      maxAt = -1,
      sum = 0,
      finite = 0;
    for (let i = start; i <= end; i++) {
      const v = values[i];
      if (v - v !== 0) {
        if (v === Infinity) blockPositive[b]++;
        else if (v === -Infinity) blockNegative[b]++;
        else blockNaN[b]++;
        continue;
      }
      if (v < min) {
        min = v;
        minAt = i;
      }
      if (v > max) {
        max = v;
        maxAt = i;
      }
      sum += v;
      finite++;
    }
    blockMin[b] = min;
    blockMinAt[b] = minAt;
    blockMax[b] = max;
    blockMaxAt[b] = maxAt;
    blockSum[b] = sum;
    blockFinite[b] = finite;
  }

  // The same result as scan(start, end) over the samples.
  function extremes(start, end) {
    const into = { min: Infinity, minAt: -1, max: -Infinity, maxAt: -1 };
    const firstBlock = Math.ceil(start / BLOCK),
      lastBlock = Math.floor((end + 1) / BLOCK) - 1;
    if (firstBlock > lastBlock) return scan(start, end, into);
    scan(start, firstBlock * BLOCK - 1, into);
    for (let b = firstBlock; b <= lastBlock; b++) {
      if (blockMinAt[b] >= 0 && blockMin[b] < into.min) {
        into.min = blockMin[b];
        into.minAt = blockMinAt[b];
      }
      if (blockMaxAt[b] >= 0 && blockMax[b] > into.max) {
        into.max = blockMax[b];
        into.maxAt = blockMaxAt[b];
      }
    }
    return scan((lastBlock + 1) * BLOCK, end, into);
  }

  // Minimum, maximum and mean of the finite values of start..end, from the
  // blocks (the mean may differ from a sample-by-sample sum in its last digits).
  function viewStatistics(start, end) {
    const firstBlock = Math.ceil(start / BLOCK),
      lastBlock = Math.floor((end + 1) / BLOCK) - 1;
    if (firstBlock > lastBlock) return statistics(start, end);
    const { min, max } = extremes(start, end);
    const head = statistics(start, firstBlock * BLOCK - 1),
      tail = statistics((lastBlock + 1) * BLOCK, end);
    let sum = head.sum + tail.sum,
      finite = head.finite + tail.finite;
    for (let b = firstBlock; b <= lastBlock; b++) {
      sum += blockSum[b];
      finite += blockFinite[b];
    }
    return finite === 0
      ? { finite, sum, min: NaN, max: NaN, mean: NaN }
      : { finite, sum, min, max, mean: sum / finite };
  }

  // How many of start..end are NaN, +Infinity and -Infinity.
  function notFinite(start, end) {
    const into = { nan: 0, positive: 0, negative: 0 };
    const tally = (from, to) => {
      for (let i = from; i <= to; i++) {
        const v = values[i];
        if (v - v === 0) continue;
        if (v === Infinity) into.positive++;
        else if (v === -Infinity) into.negative++;
        else into.nan++;
      }
    };
    const firstBlock = Math.ceil(start / BLOCK),
      lastBlock = Math.floor((end + 1) / BLOCK) - 1;
    if (firstBlock > lastBlock) {
      tally(start, end);
      return into;
    }
    tally(start, firstBlock * BLOCK - 1);
    for (let b = firstBlock; b <= lastBlock; b++) {
      if (blockFinite[b] === BLOCK) continue;
      into.nan += blockNaN[b];
      into.positive += blockPositive[b];
      into.negative += blockNegative[b];
    }
    tally((lastBlock + 1) * BLOCK, end);
    return into;
  }

  // The indexes of from..to that `pixelOf` (non-decreasing) puts on pixel
  // column `pixel`: [first, last], empty when first > last.
  function columnIndexes(from, to, pixelOf, pixel) {
    const firstAtOrAfter = (p) => {
      let lo = from,
        hi = to + 1;
      while (lo < hi) {
        const mid = (lo + hi) >>> 1;
        if (pixelOf(mid) < p) lo = mid + 1;
        else hi = mid;
      }
      return lo;
    };
    return [firstAtOrAfter(pixel), firstAtOrAfter(pixel + 1) - 1];
  }

  // The points for indexes from..to: raw when there are at most two samples
  // for each of `columns` pixel columns, else per canvas pixel column of
  // `pixelOf` (the chart's rounding of an index to its pixel) the minimum and
  // the maximum in index order, or a gap. `marks` lists the columns (raw: the
  // samples) that hold values that are not finite: { at, nan, positive, negative }.
  function viewPoints(from, to, columns, pixelOf) {
    const n = to - from + 1;
    const marks = [];
    if (n <= 2 * columns) {
      const xs = new Float64Array(n),
        ys = new Array(n);
      for (let k = 0; k < n; k++) {
        const v = values[from + k];
        xs[k] = from + k;
        if (v - v === 0) ys[k] = v;
        else {
          ys[k] = null;
          marks.push({
            at: from + k,
            nan: v !== v ? 1 : 0,
            positive: v === Infinity ? 1 : 0,
            negative: v === -Infinity ? 1 : 0,
          });
        }
      }
      return { mode: "raw", xs, ys, marks };
    }
    const xs = [],
      ys = [];
    const lastPixel = pixelOf(to);
    for (let pixel = pixelOf(from), start = from; pixel <= lastPixel && start <= to; pixel++) {
      const [first, last] = columnIndexes(start, to, pixelOf, pixel);
      if (first > last) continue;
      start = last + 1;
      const { min, minAt, max, maxAt } = extremes(first, last);
      if (minAt < 0) {
        xs.push(first);
        ys.push(null);
      } else if (minAt === maxAt) {
        xs.push(minAt);
        ys.push(min);
      } else if (minAt < maxAt) {
        xs.push(minAt, maxAt);
        ys.push(min, max);
      } else {
        xs.push(maxAt, minAt);
        ys.push(max, min);
      }
      const special = notFinite(first, last);
      if (special.nan + special.positive + special.negative > 0) marks.push({ at: first, ...special });
    }
    return { mode: "envelope", xs: Float64Array.from(xs), ys, marks };
  }

  return { count, statistics, viewStatistics, viewPoints, extremes, notFinite, columnIndexes };
}
