// Capture viewer: draws window.ORV31T_CAPTURE with uPlot.
//
// The chart never holds the whole capture: for the visible index range it
// gets either the raw samples (when there are at most two per pixel column)
// or, per pixel column, the minimum and the maximum in index order, so that
// a full 2,097,152-sample memory draws as fast as a short capture.
// window.orv31tViewer exposes the state for the browser tests.
(function () {
  "use strict";
  const capture = window.ORV31T_CAPTURE;
  const viewer = (window.orv31tViewer = { ready: false });
  const chartBox = document.getElementById("chart");

  if (!capture || !Array.isArray(capture.valueChunks)) {
    chartBox.innerHTML = '<p class="empty">This page holds no capture.</p>';
    viewer.ready = true;
    return;
  }

  // ---- capture and metadata ----------------------------------------------
  const metadata = new Map(capture.metadata || []);
  let count = 0;
  for (const chunk of capture.valueChunks) count += chunk.length;
  const values = new Float64Array(count);
  for (let i = 0, at = 0; i < capture.valueChunks.length; i++) {
    values.set(capture.valueChunks[i], at);
    at += capture.valueChunks[i].length;
    capture.valueChunks[i] = null; // the doubles live on in `values` only
  }

  function parseIndex(text) {
    return text !== undefined && /^[0-9]+$/.test(text) ? Number(text) : null;
  }
  function parsePeriod(text) {
    const period = text === undefined || text === "none" ? NaN : Number(text);
    return Number.isFinite(period) && period > 0 ? period : null;
  }
  const triggerIndex = parseIndex(metadata.get("trigger_index"));
  const samplePeriod = parsePeriod(metadata.get("sample_period"));

  // Shortest text that reads back to the same double (JavaScript's own).
  function exact(value) {
    return Object.is(value, -0) ? "-0" : String(value);
  }
  function short(value) {
    if (!Number.isFinite(value)) return String(value);
    return Math.abs(value) >= 1e-3 && Math.abs(value) < 1e6 ? String(Number(value.toPrecision(7))) : value.toExponential(5);
  }

  // ---- statistics over the finite values -----------------------------------
  function statistics(from, to) {
    let min = Infinity, max = -Infinity, sum = 0, finite = 0;
    for (let i = from; i <= to; i++) {
      const v = values[i];
      if (v - v !== 0) continue; // NaN or infinite
      if (v < min) min = v;
      if (v > max) max = v;
      sum += v;
      finite++;
    }
    return finite === 0 ? { finite, min: NaN, max: NaN, mean: NaN } : { finite, min, max, mean: sum / finite };
  }
  const whole = count > 0 ? statistics(0, count - 1) : { finite: 0, min: NaN, max: NaN, mean: NaN };
  viewer.statistics = whole;

  function cell(row, tag, text) {
    const element = document.createElement(tag);
    element.textContent = text;
    row.appendChild(element);
  }
  function fillTable(table, rows) {
    table.textContent = "";
    for (const [key, text] of rows) {
      const row = table.insertRow();
      cell(row, "th", key);
      cell(row, "td", text);
    }
  }
  fillTable(document.getElementById("metadata"), capture.metadata || []);
  const statsTable = document.getElementById("stats");
  function showStatistics(inView, from, to) {
    const rows = [
      ["samples", String(count)],
      ["minimum", exact(whole.min)],
      ["maximum", exact(whole.max)],
      ["mean", exact(whole.mean)],
    ];
    if (whole.finite !== count) rows.push(["not finite", String(count - whole.finite) + " (left out above)"]);
    if (inView && (from > 0 || to < count - 1)) {
      rows.push(["in view", from + " … " + to + " (" + (to - from + 1) + ")"]);
      rows.push(["view min / max", short(inView.min) + " / " + short(inView.max)]);
      rows.push(["view mean", short(inView.mean)]);
    }
    fillTable(statsTable, rows);
  }

  const serial = metadata.get("serial");
  document.getElementById("title").textContent = "ORV31T capture" + (serial ? ", serial " + serial : "");
  document.title = document.getElementById("title").textContent;
  document.getElementById("subtitle").textContent =
    count + (count === 1 ? " sample" : " samples") +
    (triggerIndex !== null ? ", trigger at index " + triggerIndex : ", untriggered") +
    (samplePeriod !== null ? ", sample period " + samplePeriod + " s" : "") +
    (metadata.get("recorded_utc") ? ", recorded " + metadata.get("recorded_utc") : "");

  if (count === 0) {
    chartBox.innerHTML = '<p class="empty">The capture holds no samples.</p>';
    showStatistics(null, 0, -1);
    viewer.ready = true;
    return;
  }

  // ---- view: the points handed to the chart --------------------------------
  const fullMin = count > 1 ? 0 : -0.5;
  const fullMax = count > 1 ? count - 1 : 0.5;
  const minSpan = Math.min(4, fullMax - fullMin);

  function clampRange(lo, hi) {
    let span = Math.max(minSpan, Math.min(hi - lo, fullMax - fullMin));
    if (lo < fullMin) lo = fullMin;
    if (lo + span > fullMax) lo = fullMax - span;
    return [lo, lo + span];
  }

  // Minimum and maximum (first occurrence) of the finite values of each
  // block of samples, so that a zoomed-out view costs a pass over blocks,
  // not over all samples.
  const BLOCK = 64;
  const blockCount = Math.ceil(count / BLOCK);
  const blockMin = new Float64Array(blockCount), blockMax = new Float64Array(blockCount);
  const blockMinAt = new Int32Array(blockCount), blockMaxAt = new Int32Array(blockCount);
  const blockSum = new Float64Array(blockCount), blockFinite = new Int32Array(blockCount);
  function scan(start, end, into) {
    for (let i = start; i <= end; i++) {
      const v = values[i];
      if (v - v !== 0) continue; // NaN and infinities are gaps, as in raw mode
      if (v < into.min) { into.min = v; into.minAt = i; }
      if (v > into.max) { into.max = v; into.maxAt = i; }
    }
    return into;
  }
  for (let b = 0; b < blockCount; b++) {
    const e = scan(b * BLOCK, Math.min(count, (b + 1) * BLOCK) - 1, { min: Infinity, minAt: -1, max: -Infinity, maxAt: -1 });
    blockMin[b] = e.min; blockMinAt[b] = e.minAt; blockMax[b] = e.max; blockMaxAt[b] = e.maxAt;
    const stats = statistics(b * BLOCK, Math.min(count, (b + 1) * BLOCK) - 1);
    blockSum[b] = stats.finite > 0 ? stats.mean * stats.finite : 0;
    blockFinite[b] = stats.finite;
  }
  // The same result as scan(start, end) over the samples.
  function extremes(start, end) {
    const into = { min: Infinity, minAt: -1, max: -Infinity, maxAt: -1 };
    const firstBlock = Math.ceil(start / BLOCK), lastBlock = Math.floor((end + 1) / BLOCK) - 1;
    if (firstBlock > lastBlock) return scan(start, end, into);
    scan(start, firstBlock * BLOCK - 1, into);
    for (let b = firstBlock; b <= lastBlock; b++) {
      if (blockMinAt[b] >= 0 && blockMin[b] < into.min) { into.min = blockMin[b]; into.minAt = blockMinAt[b]; }
      if (blockMaxAt[b] >= 0 && blockMax[b] > into.max) { into.max = blockMax[b]; into.maxAt = blockMaxAt[b]; }
    }
    return scan((lastBlock + 1) * BLOCK, end, into);
  }

  // Minimum, maximum and mean of the finite values in view, from the blocks
  // (the mean may differ from a sample-by-sample sum in the last digits).
  function viewStatistics(start, end) {
    const { min, max } = extremes(start, end);
    const firstBlock = Math.ceil(start / BLOCK), lastBlock = Math.floor((end + 1) / BLOCK) - 1;
    if (firstBlock > lastBlock) return statistics(start, end);
    const head = statistics(start, firstBlock * BLOCK - 1), tail = statistics((lastBlock + 1) * BLOCK, end);
    let sum = (head.finite ? head.mean * head.finite : 0) + (tail.finite ? tail.mean * tail.finite : 0);
    let finite = head.finite + tail.finite;
    for (let b = firstBlock; b <= lastBlock; b++) { sum += blockSum[b]; finite += blockFinite[b]; }
    return finite === 0 ? { finite, min: NaN, max: NaN, mean: NaN } : { finite, min, max, mean: sum / finite };
  }

  // The points for indexes from..to on `columns` pixel columns.
  function viewPoints(from, to, columns) {
    const n = to - from + 1;
    if (n <= 2 * columns) {
      const xs = new Float64Array(n), ys = new Array(n);
      for (let k = 0; k < n; k++) {
        const v = values[from + k];
        xs[k] = from + k;
        ys[k] = v - v === 0 ? v : null;
      }
      return { mode: "raw", xs, ys };
    }
    const xs = [], ys = [];
    for (let c = 0; c < columns; c++) {
      const start = from + Math.floor((c * n) / columns);
      const end = from + Math.floor(((c + 1) * n) / columns) - 1;
      const { min, minAt, max, maxAt } = extremes(start, end);
      if (minAt < 0) { xs.push(start); ys.push(null); continue; }
      if (minAt <= maxAt) { xs.push(minAt, maxAt); ys.push(min, max); }
      else { xs.push(maxAt, minAt); ys.push(max, min); }
    }
    return { mode: "envelope", xs: Float64Array.from(xs), ys };
  }

  function yRange(ys) {
    let min = Infinity, max = -Infinity;
    for (const v of ys) {
      if (v === null) continue;
      if (v < min) min = v;
      if (v > max) max = v;
    }
    if (min === Infinity) return [-1, 1];
    const pad = max > min ? (max - min) * 0.06 : Math.max(Math.abs(min) * 0.1, 1);
    return [min - pad, max + pad];
  }

  // ---- chart -----------------------------------------------------------------
  let plot = null;
  let drawn = 0;

  function plotColumns() {
    return Math.max(1, Math.round(plot ? plot.bbox.width / devicePixelRatio : chartBox.clientWidth));
  }

  // Shows indexes lo..hi (fractional ends allowed).
  function showRange(lo, hi) {
    [lo, hi] = clampRange(lo, hi);
    const from = Math.max(0, Math.ceil(lo)), to = Math.min(count - 1, Math.floor(hi));
    const columns = plotColumns();
    const points = viewPoints(from, to, columns);
    const [yMin, yMax] = yRange(points.ys);
    viewer.view = { lo, hi, from, to, columns, mode: points.mode, points: points.xs.length };
    plot.batch(() => {
      plot.setData([points.xs, points.ys], false);
      plot.setScale("x", { min: lo, max: hi });
      plot.setScale("y", { min: yMin, max: yMax });
    });
    showStatistics(from > 0 || to < count - 1 ? viewStatistics(from, to) : null, from, to);
  }
  viewer.showRange = showRange;
  viewer.reset = () => showRange(fullMin, fullMax);

  function drawTrigger(u) {
    viewer.triggerMarkerX = null;
    if (triggerIndex === null || triggerIndex < u.scales.x.min || triggerIndex > u.scales.x.max) return;
    const ctx = u.ctx;
    const x = Math.round(u.valToPos(triggerIndex, "x", true));
    const top = u.bbox.top, height = u.bbox.height;
    ctx.save();
    ctx.strokeStyle = getComputedStyle(document.documentElement).getPropertyValue("--trigger").trim();
    ctx.fillStyle = ctx.strokeStyle;
    ctx.lineWidth = Math.max(1, Math.round(2 * devicePixelRatio));
    ctx.setLineDash([6 * devicePixelRatio, 4 * devicePixelRatio]);
    ctx.beginPath();
    ctx.moveTo(x, top);
    ctx.lineTo(x, top + height);
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.font = Math.round(12 * devicePixelRatio) + "px sans-serif";
    ctx.textAlign = "left";
    ctx.textBaseline = "alphabetic";
    ctx.fillText("trigger " + triggerIndex, x + 4 * devicePixelRatio, top + 14 * devicePixelRatio);
    ctx.restore();
    viewer.triggerMarkerX = x; // canvas pixels
  }

  function showReadout(u) {
    const readout = document.getElementById("readout");
    const left = u.cursor.left;
    if (left === undefined || left < 0) { readout.textContent = "\u00a0"; return; }
    const index = Math.min(count - 1, Math.max(0, Math.round(u.posToVal(left, "x"))));
    const parts = ["index " + index];
    if (triggerIndex !== null) parts.push("from trigger " + (index - triggerIndex));
    if (samplePeriod !== null) parts.push("time " + short(index * samplePeriod) + " s");
    parts.push("value " + exact(values[index]));
    readout.textContent = parts.join("  ·  ");
    viewer.cursorIndex = index;
  }

  // uPlot listens passively, so these handlers cannot preventDefault; the
  // chart's CSS keeps the drags from selecting text.
  // Mouse: drag selects a range to zoom into; Shift+drag or middle-drag pans;
  // double-click resets; the wheel zooms around the cursor.
  let pan = null;
  function startPan(e) {
    pan = { x: e.clientX, lo: plot.scales.x.min, hi: plot.scales.x.max };
  }
  window.addEventListener("mousemove", (e) => {
    if (!pan) return;
    const perPixel = (pan.hi - pan.lo) / (plot.bbox.width / devicePixelRatio);
    const shift = (pan.x - e.clientX) * perPixel;
    showRange(pan.lo + shift, pan.hi + shift);
  });
  window.addEventListener("mouseup", () => { pan = null; });

  function zoomAround(anchor, factor) {
    const lo = plot.scales.x.min, hi = plot.scales.x.max;
    showRange(anchor - (anchor - lo) * factor, anchor + (hi - anchor) * factor);
  }
  function panBy(fraction) {
    const lo = plot.scales.x.min, hi = plot.scales.x.max;
    showRange(lo + (hi - lo) * fraction, hi + (hi - lo) * fraction);
  }

  const options = {
    width: chartBox.clientWidth,
    height: chartBox.clientHeight,
    legend: { show: false },
    scales: { x: { time: false, auto: false }, y: { auto: false } },
    axes: [
      { label: triggerIndex !== null ? "recording index (trigger at " + triggerIndex + ")" : "recording index" },
      { label: "value", size: 70 },
    ],
    series: [
      {},
      { stroke: "#1f5fa8", width: 1, spanGaps: false, points: { size: 4 } },
    ],
    cursor: {
      drag: { x: true, y: false, setScale: false },
      points: { size: 6 },
      bind: {
        mousedown: (u, target, handler) => (e) => {
          if (e.button === 1 || (e.button === 0 && e.shiftKey)) startPan(e);
          else if (e.button === 0) handler(e);
        },
        dblclick: () => () => viewer.reset(),
      },
    },
    hooks: {
      setSelect: [
        (u) => {
          const width = u.select.width;
          if (width < 3) return;
          const lo = u.posToVal(u.select.left, "x"), hi = u.posToVal(u.select.left + width, "x");
          u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
          showRange(lo, hi);
        },
      ],
      setCursor: [showReadout],
      draw: [
        (u) => {
          drawTrigger(u);
          // The plot area settles once the axes have their sizes: redo the
          // points for the columns it really has.
          if (viewer.view && viewer.view.columns !== plotColumns())
            requestAnimationFrame(() => showRange(u.scales.x.min, u.scales.x.max));
          drawn++;
          viewer.draws = drawn;
          if (drawn === 1) {
            viewer.drawnMs = performance.now(); // since navigation start
            viewer.scriptToDrawMs = viewer.drawnMs - window.orv31tScriptStart;
          }
        },
      ],
    },
  };

  chartBox.textContent = "";
  plot = new uPlot(options, [[], []], chartBox);
  viewer.plot = plot;
  viewer.values = values;
  viewer.triggerIndex = triggerIndex;
  viewer.samplePeriod = samplePeriod;
  viewer.reset();

  plot.over.addEventListener("wheel", (e) => {
    e.preventDefault();
    const anchor = plot.posToVal(e.offsetX, "x");
    zoomAround(anchor, e.deltaY < 0 ? 0.8 : 1.25);
  }, { passive: false });
  plot.over.addEventListener("mouseleave", () => { document.getElementById("readout").textContent = "\u00a0"; });
  window.addEventListener("keydown", (e) => {
    if (e.target !== document.body) return;
    const mid = (plot.scales.x.min + plot.scales.x.max) / 2;
    if (e.key === "ArrowLeft") panBy(-0.2);
    else if (e.key === "ArrowRight") panBy(0.2);
    else if (e.key === "+" || e.key === "=") zoomAround(mid, 0.5);
    else if (e.key === "-") zoomAround(mid, 2);
    else if (e.key === "0" || e.key === "Home") viewer.reset();
    else return;
    e.preventDefault();
  });
  new ResizeObserver(() => {
    const width = chartBox.clientWidth, height = chartBox.clientHeight;
    if (width === plot.width && height === plot.height) return;
    plot.setSize({ width, height });
    showRange(plot.scales.x.min, plot.scales.x.max);
  }).observe(chartBox);
  viewer.ready = true;
})();
