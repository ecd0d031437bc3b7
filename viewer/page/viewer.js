// Capture viewer: draws window.ORV31T_CAPTURE with uPlot.
//
// `display` holds what is shown (the capture, the value range when the user
// set one, the cursors) and the actions on it; the plugins of plugins.js
// turn mouse and keys into those actions and draw the extras.
// orv31tViewer.setCapture(data) shows another capture in the same data form
// and keeps the view (over the same indexes), the value range and the
// cursors where they fit.
// window.orv31tViewer exposes the state for the browser tests.
/* global uPlot, exactText, siText, timeAxis, indexAxis, valueAxis, setValueCell, decodeCapture, createReduction,
   cssColour, setCell, labelsPlugin, triggerMarkerPlugin, levelLinePlugin, wheelZoomPlugin, panPlugin, keyboardPlugin,
   cursorsPlugin, readoutPlugin, notFiniteText, notFinitePlugin, relayoutPlugin, timingPlugin, measurementsPlugin,
   valueCursorsPlugin, spectrumPlugin, viewHistory, overviewPlugin, keysHelpPlugin, setUpExport, colourSchemePlugin,
   printPlugin, themedOptions */

const viewer = (window.orv31tViewer = { ready: false, scriptStartMs: performance.now() });
const chartBox = document.getElementById("chart");

function parseIndex(text) {
  return text !== undefined && /^[0-9]+$/.test(text) ? Number(text) : null;
}
function parseNumber(text) {
  const number = text === undefined || text === "none" || text.trim() === "" ? NaN : Number(text);
  return Number.isFinite(number) ? number : null;
}

// What the page needs of one decoded capture.
function captureModel(decoded) {
  const { values, metadata } = decoded;
  const count = values.length;
  const period = parseNumber(metadata.get("sample_period"));
  const trigger = parseIndex(metadata.get("trigger_index"));
  const unit = metadata.get("unit");
  const reduction = createReduction(values);
  const triggerIndex = trigger !== null && trigger < count ? trigger : null;
  return {
    values,
    count,
    metadata,
    pairs: decoded.pairs,
    triggerIndex,
    triggerLevel: parseNumber(metadata.get("trigger_level")),
    samplePeriod: period !== null && period > 0 ? period : null,
    unit: unit && unit !== "none" ? unit : null,
    origin: triggerIndex ?? 0, // time 0: the trigger sample, else the first
    reduction,
    whole: reduction.statistics(0, count - 1),
  };
}

const display = {
  capture: null,
  plot: null,
  valueRange: null, // [min, max] once the user zoomed or panned the values
  cursors: [null, null],
  activeCursor: 0,
  pointerClaims: [], // (mousedown) => true when a plugin takes the press
  cursorListeners: [],
  test: viewer,
};
display.history = viewer.history = viewHistory(display);

// ---- tables ------------------------------------------------------------------
// A number `text` is a value of the capture, shown with its unit.
function cell(row, tag, text, exact) {
  const element = document.createElement(tag);
  if (typeof text === "number") setValueCell(element, text, display.capture.unit, exactText(text));
  else setCell(element, text, exact);
  row.appendChild(element);
}
function fillTable(table, rows) {
  table.textContent = "";
  for (const [key, text, exact] of rows) {
    const row = table.insertRow();
    cell(row, "th", key);
    cell(row, "td", text, exact);
  }
}

function showStatistics(inView, from, to) {
  const c = display.capture,
    whole = c.whole;
  // With no finite value there is no minimum, maximum or mean to give.
  const valueOrDash = (value) => (Number.isFinite(value) ? value : "\u2014");
  const rows = [
    ["samples", String(c.count)],
    ["minimum", valueOrDash(whole.min)],
    ["maximum", valueOrDash(whole.max)],
    ["mean", valueOrDash(whole.mean)],
  ];
  if (whole.finite !== c.count) rows.push(["not finite", String(c.count - whole.finite) + " (left out)"]);
  if (inView) {
    rows.push(["in view", from + " \u2026 " + to + " (" + (to - from + 1) + ")"]);
    rows.push(["view minimum", valueOrDash(inView.min)]);
    rows.push(["view maximum", valueOrDash(inView.max)]);
    rows.push(["view mean", valueOrDash(inView.mean)]);
  }
  fillTable(document.getElementById("stats"), rows);
}

function showHeading() {
  const c = display.capture;
  const serial = c.metadata.get("serial");
  document.getElementById("title").textContent = "ORV31T capture" + (serial ? ", serial " + serial : "");
  document.title = document.getElementById("title").textContent;
  // Parts that wrap only between them.
  const parts = [
    c.count + (c.count === 1 ? " sample" : " samples"),
    c.triggerIndex !== null ? "trigger at index " + c.triggerIndex : "untriggered",
  ];
  if (c.samplePeriod !== null) parts.push("sample period " + siText(c.samplePeriod, "s"));
  if (c.metadata.get("recorded_utc")) parts.push("recorded " + c.metadata.get("recorded_utc"));
  document.getElementById("subtitle").replaceChildren(
    ...parts.map((text, k) => {
      const span = document.createElement("span");
      span.textContent = text + (k < parts.length - 1 ? "," : "");
      return span;
    }),
  );
  fillTable(document.getElementById("metadata"), c.pairs);
}

// ---- view --------------------------------------------------------------------
function fullRange() {
  const count = display.capture.count;
  return count > 1 ? [0, count - 1] : [-0.5, 0.5];
}

// The index range lo..hi kept inside the capture and at least a few samples wide.
function clampRange(lo, hi) {
  const [fullMin, fullMax] = fullRange();
  const span = Math.max(Math.min(4, fullMax - fullMin), Math.min(hi - lo, fullMax - fullMin));
  lo = Math.min(Math.max(lo, fullMin), fullMax - span);
  return [lo, lo + span];
}

function autoValueRange(ys) {
  let min = Infinity,
    max = -Infinity;
  for (const v of ys) {
    if (v === null) continue;
    if (v < min) min = v;
    if (v > max) max = v;
  }
  if (min === Infinity) return [-1, 1];
  const span = max - min;
  if (!Number.isFinite(span)) return [min, max]; // no room for a margin: the doubles end there
  const pad = span > 0 ? span * 0.06 : Math.max(Math.abs(min) * 0.1, 1);
  return [Math.max(min - pad, -Number.MAX_VALUE), Math.min(max + pad, Number.MAX_VALUE)];
}

display.columns = () =>
  Math.max(1, Math.round(display.plot ? display.plot.bbox.width / devicePixelRatio : chartBox.clientWidth));

// The canvas pixel column on which the chart draws index i while it shows
// lo..hi in a plot area at `left` of `width` canvas pixels: uPlot's own
// position of a value on its x scale, rounded as its line paths round it.
function pixelFunction(lo, hi, left, width) {
  return (i) => Math.round(left + width * ((i - lo) / (hi - lo)));
}

// Shows indexes lo..hi (fractional ends allowed).
display.showRange = (lo, hi) => {
  const c = display.capture,
    plot = display.plot;
  [lo, hi] = clampRange(lo, hi);
  if (lo !== plot.scales.x.min || hi !== plot.scales.x.max) display.history.remember();
  const from = Math.max(0, Math.ceil(lo)),
    to = Math.min(c.count - 1, Math.floor(hi));
  const columns = display.columns();
  const { left, width } = plot.bbox;
  display.pixelOf = pixelFunction(lo, hi, left, width);
  const points = c.reduction.viewPoints(from, to, columns, display.pixelOf);
  display.marks = points.marks;
  const drawn = withEdgeSamples(points, lo, hi, from, to);
  const [yMin, yMax] =
    display.valueRange ?? autoValueRange(drawn.edgeValues ? points.ys.concat(drawn.edgeValues) : points.ys);
  viewer.view = { lo, hi, from, to, columns, left, width, mode: points.mode, points: points.xs.length };
  plot.batch(() => {
    plot.setData([drawn.xs, drawn.ys], false);
    plot.setScale("x", { min: lo, max: hi });
    plot.setScale("y", { min: yMin, max: yMax });
    // The ticks depend on the capture too (its sample period and trigger):
    // unchanged ranges alone would keep those of the capture before.
    plot.redraw(false, true);
  });
  showStatistics(from > 0 || to < c.count - 1 ? c.reduction.viewStatistics(from, to) : null, from, to);
};

// The samples just outside a view whose ends fall between samples, so that
// the line reaches the plot's edges (the chart clips it there), and the
// line's values at those edges (edgeValues), which the fitted values take
// in. Zoomed out, a pixel column holds many samples and there is no such gap.
function withEdgeSamples(points, lo, hi, from, to) {
  if (points.mode !== "raw") return points;
  const values = display.capture.values;
  const before = from > lo && from > 0 ? [from - 1] : [],
    after = to < hi && to < values.length - 1 ? [to + 1] : [];
  if (before.length + after.length === 0) return points;
  const shown = (i) => (values[i] - values[i] === 0 ? values[i] : null);
  const between = (i, at) => {
    const a = shown(i),
      b = shown(i + 1);
    return a === null || b === null ? null : a * (i + 1 - at) + b * (at - i); // no overflow between finite values
  };
  return {
    xs: Float64Array.from([...before, ...points.xs, ...after]),
    ys: [...before.map(shown), ...points.ys, ...after.map(shown)],
    edgeValues: [...before.map((i) => between(i, lo)), ...after.map((i) => between(i - 1, hi))],
  };
}

display.zoomIndexes = (anchor, factor) => {
  const { min, max } = display.plot.scales.x;
  display.showRange(anchor - (anchor - min) * factor, anchor + (max - anchor) * factor);
};
display.panIndexes = (fraction) => {
  const { min, max } = display.plot.scales.x;
  display.showRange(min + (max - min) * fraction, max + (max - min) * fraction);
};

// Values from lo to hi from now on, until fitted or reset.
display.setValueRange = (lo, hi) => {
  const scale = Math.max(Math.abs(lo), Math.abs(hi));
  if (!Number.isFinite(lo) || !Number.isFinite(hi) || !(hi - lo > scale * 1e-12) || hi - lo > Number.MAX_VALUE / 4)
    return;
  display.history.remember();
  display.valueRange = [lo, hi];
  display.plot.setScale("y", { min: lo, max: hi });
};
display.zoomValues = (anchor, factor) => {
  const { min, max } = display.plot.scales.y;
  display.setValueRange(anchor - (anchor - min) * factor, anchor + (max - anchor) * factor);
};
// The values in view fill the chart again, and keep doing so.
display.fitValues = () => {
  display.history.remember();
  display.valueRange = null;
  display.showRange(display.plot.scales.x.min, display.plot.scales.x.max);
};
display.reset = () => {
  display.history.remember();
  display.valueRange = null;
  display.showRange(...fullRange());
};

// Puts cursor `which` on sample `index` (null removes it); `follow` brings
// it into view.
display.setCursor = (which, index, follow) => {
  const c = display.capture,
    plot = display.plot;
  if (index !== null) index = Math.min(c.count - 1, Math.max(0, Math.round(index)));
  display.cursors[which] = index;
  display.activeCursor = which;
  if (follow && index !== null && (index < plot.scales.x.min || index > plot.scales.x.max)) {
    const half = (plot.scales.x.max - plot.scales.x.min) / 2;
    display.showRange(index - half, index + half);
  } else {
    plot.redraw(false, false);
  }
  for (const listener of display.cursorListeners) listener();
};

// The value axis's element, which takes the wheel and drags for the values.
display.valueAxis = (u) => u.root.querySelectorAll(".u-axis")[1];

// ---- chart -------------------------------------------------------------------
const X_TICK_SPACE = 90; // CSS pixels at least between time or index ticks

function createPlot() {
  const timing = () => ({
    origin: display.capture.origin,
    period: display.capture.samplePeriod,
    fromTrigger: display.capture.triggerIndex !== null,
  });
  const time = timeAxis(timing, X_TICK_SPACE),
    index = indexAxis();
  // What a pan keeps, and a live capture after another: the value axis
  // narrows only when one of these changes.
  const view = (u) => [
    display.capture.count,
    display.capture.unit,
    u.scales.x.max - u.scales.x.min,
    display.valueRange ? display.valueRange[1] - display.valueRange[0] : "fitted",
    u.bbox.height,
  ];
  const timed = () => display.capture.samplePeriod !== null;
  const indexLabel = () => {
    const trigger = display.capture.triggerIndex;
    return trigger !== null ? "recording index (trigger at " + trigger + ")" : "recording index";
  };
  const options = {
    width: chartBox.clientWidth,
    height: chartBox.clientHeight,
    legend: { show: false },
    scales: { x: { time: false, auto: false }, y: { auto: false } },
    axes: [
      {
        space: X_TICK_SPACE,
        incrs: (...args) => (timed() ? time.incrs(...args) : index.incrs),
        splits: (...args) => (timed() ? time.splits(...args) : uPlotSplits(...args)),
        values: (...args) => (timed() ? time.values(...args) : index.values(...args)),
        label: (...args) => (timed() ? time.label(...args) : indexLabel()),
      },
      valueAxis(() => display.capture.unit, view),
    ],
    series: [{}, { stroke: cssColour("--signal"), width: 1, spanGaps: false, points: { size: 4 } }],
    cursor: {
      drag: { x: true, y: false, setScale: false },
      points: { size: 6 },
      bind: {
        mousedown: (u, target, handler) => (e) => {
          for (const claim of display.pointerClaims) if (claim(e)) return;
          if (e.button === 0) handler(e);
        },
        dblclick: () => () => display.reset(),
      },
    },
    hooks: {
      setSelect: [
        (u) => {
          const width = u.select.width;
          if (width < 3) return;
          const lo = u.posToVal(u.select.left, "x"),
            hi = u.posToVal(u.select.left + width, "x");
          u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
          display.showRange(lo, hi);
        },
      ],
    },
    plugins: [
      labelsPlugin(display),
      triggerMarkerPlugin(display),
      levelLinePlugin(display),
      cursorsPlugin(display),
      valueCursorsPlugin(display),
      wheelZoomPlugin(display),
      panPlugin(display),
      keyboardPlugin(display),
      readoutPlugin(display),
      notFinitePlugin(display),
      relayoutPlugin(display),
      measurementsPlugin(display),
      timingPlugin(viewer),
      spectrumPlugin(display),
      display.history.keyPlugin,
      overviewPlugin(display),
      keysHelpPlugin(display),
      colourSchemePlugin(display),
      printPlugin(display),
    ],
  };
  themedOptions(options);
  const plot = new uPlot(options, [[], []], chartBox);
  new ResizeObserver(() => {
    const width = chartBox.clientWidth,
      height = chartBox.clientHeight;
    if (width === plot.width && height === plot.height) return;
    plot.setSize({ width, height });
    display.showRange(plot.scales.x.min, plot.scales.x.max);
  }).observe(chartBox);
  document.getElementById("fit-values").addEventListener("click", () => display.fitValues());
  document.getElementById("whole-capture").addEventListener("click", () => display.reset());
  return plot;
}

// Whole multiples of the step, as uPlot places them by default.
function uPlotSplits(u, axisIndex, min, max, incr) {
  const ticks = [];
  for (let at = Math.ceil(min / incr) * incr; at <= max; at += incr) ticks.push(at);
  return ticks;
}

// ---- capture -----------------------------------------------------------------
function showMessage(text) {
  let message = chartBox.querySelector(".empty");
  if (!message) {
    message = document.createElement("p");
    message.className = "empty";
    chartBox.prepend(message);
  }
  message.textContent = text;
  chartBox.classList.add("no-chart");
}

// Shows a capture of the page's data form. The first one is shown whole;
// later ones keep the value range and the cursors where they still fit, and
// the index range while their indexes are those of the capture before.
function setCapture(data) {
  const started = performance.now();
  const decoded = decodeCapture(data);
  if (decoded.error) {
    showMessage(decoded.error);
    return false;
  }
  const decodedAt = performance.now();
  const previous = display.capture;
  display.capture = captureModel(decoded);
  viewer.values = display.capture.values;
  viewer.triggerIndex = display.capture.triggerIndex;
  viewer.samplePeriod = display.capture.samplePeriod;
  viewer.statistics = display.capture.whole;
  viewer.form = decoded.form;
  viewer.timing = {
    decodeMs: decodedAt - started,
    reduceMs: performance.now() - decodedAt,
    plotStart: performance.now(),
  };
  showHeading();
  if (display.capture.count === 0) {
    showMessage("The capture holds no samples.");
    showStatistics(null, 0, -1);
    return true;
  }
  if (display.capture.whole.finite === 0) {
    const special = display.capture.reduction.notFinite(0, display.capture.count - 1);
    showMessage(
      "No sample of the capture is a finite number (" + notFiniteText(special) + "): there is nothing to draw.",
    );
    showStatistics(null, 0, display.capture.count - 1);
    // The cursors stay for the next capture (live view), reading these values meanwhile.
    display.cursors = display.cursors.map((index) => (index !== null && index < display.capture.count ? index : null));
    for (const listener of display.cursorListeners) listener();
    return true;
  }
  chartBox.classList.remove("no-chart");
  const message = chartBox.querySelector(".empty");
  if (message) message.remove();
  const first = display.plot === null;
  if (first) display.plot = viewer.plot = createPlot();
  display.cursors = display.cursors.map((index) => (index !== null && index < display.capture.count ? index : null));
  if (first || !previous || previous.count === 0) display.reset();
  // Other indexes (a new count, history before the trigger): the range kept
  // would cut the capture as if zoomed, so the whole capture is shown.
  else if (previous.count !== display.capture.count) {
    display.showRange(...fullRange());
    display.history.forget();
  } else display.showRange(display.plot.scales.x.min, display.plot.scales.x.max);
  for (const listener of display.cursorListeners) listener();
  return true;
}

viewer.setCapture = setCapture;
viewer.showRange = (lo, hi) => display.showRange(lo, hi);
viewer.reset = () => display.reset();
viewer.setCursor = (which, index) => display.setCursor(which, index, true);
viewer.setValueRange = (lo, hi) => display.setValueRange(lo, hi);
viewer.display = display;

setUpExport(display);
setCapture(window.ORV31T_CAPTURE);
viewer.ready = true;
