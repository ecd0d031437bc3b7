// The views the user went through, and the overview strip.
//
// viewHistory: each change of the view (indexes or values) first remembers
// the view before it, once per gesture: a drag, a wheel turn or a key
// press is one step back, however many redraws it made. Z or Backspace
// goes back one step.
// overviewPlugin: while zoomed, a strip under the chart shows the whole
// capture (minimum and maximum per pixel column, from the reduction) with
// the part in view marked; a press on it centres the view there, a drag
// moves the view along.
/* global takesChartKeys, cssColour */
/* exported viewHistory, overviewPlugin */

const HISTORY_LIMIT = 200;

function viewHistory(display) {
  const views = [];
  let restoring = false;
  let gestureRemembered = false; // this press or wheel turn has a step already
  const endGesture = () => {
    gestureRemembered = false;
  };
  // A press lasts until its release; a wheel turn until the mouse moves or
  // anything else happens.
  window.addEventListener("mousedown", endGesture, true);
  window.addEventListener("mouseup", endGesture, true);
  window.addEventListener("keydown", endGesture, true);
  window.addEventListener("mousemove", (e) => {
    if (e.buttons === 0) endGesture();
  });

  function current() {
    const x = display.plot.scales.x;
    return { lo: x.min, hi: x.max, valueRange: display.valueRange ? display.valueRange.slice() : null };
  }
  const same = (a, b) =>
    a.lo === b.lo &&
    a.hi === b.hi &&
    (a.valueRange === b.valueRange ||
      (a.valueRange !== null &&
        b.valueRange !== null &&
        a.valueRange[0] === b.valueRange[0] &&
        a.valueRange[1] === b.valueRange[1]));

  return {
    // The view is about to change.
    remember() {
      if (restoring || gestureRemembered || !display.plot || display.plot.scales.x.min == null) return;
      const view = current();
      gestureRemembered = true;
      if (views.length > 0 && same(views.at(-1), view)) return;
      views.push(view);
      if (views.length > HISTORY_LIMIT) views.shift();
    },
    // Back to the last view remembered that differs from this one.
    back() {
      const now = current();
      while (views.length > 0 && same(views.at(-1), now)) views.pop();
      const view = views.pop();
      if (!view) return false;
      restoring = true;
      try {
        display.valueRange = view.valueRange;
        display.showRange(view.lo, view.hi);
      } finally {
        restoring = false;
      }
      return true;
    },
    // Other indexes: the views before mean nothing in them.
    forget() {
      views.length = 0;
    },
    get length() {
      return views.length;
    },
    keyPlugin: {
      hooks: {
        ready: () => {
          window.addEventListener("keydown", (e) => {
            if (e.ctrlKey || e.metaKey || e.altKey || !takesChartKeys(e.target)) return;
            if (e.key !== "z" && e.key !== "Z" && e.key !== "Backspace") return;
            e.preventDefault();
            display.history.back();
          });
        },
      },
    },
  };
}

const OVERVIEW_CSS_HEIGHT = 40;

function overviewPlugin(display) {
  const strip = document.getElementById("overview");
  let envelope = null; // { capture, columns, low: Float64Array, high: Float64Array } in CSS pixel rows
  let drag = null; // { offset } in indexes from the view's start to the pointer

  function fullRange() {
    const count = display.capture.count;
    return count > 1 ? [0, count - 1] : [-0.5, 0.5];
  }

  // Column c covers samples floor(c n / columns) to floor((c + 1) n / columns),
  // the first sample of the next column included so that the trace joins up.
  function columnEnvelope(columns) {
    const c = display.capture,
      n = c.count,
      whole = c.whole;
    const low = new Float64Array(columns).fill(NaN),
      high = new Float64Array(columns).fill(NaN);
    const rows = OVERVIEW_CSS_HEIGHT - 1;
    const row = (v) =>
      whole.max > whole.min ? Math.round(((whole.max - v) / (whole.max - whole.min)) * rows) : rows / 2;
    for (let k = 0; k < columns; k++) {
      const start = Math.floor((k * n) / columns),
        end = Math.min(n - 1, Math.floor(((k + 1) * n) / columns));
      const stats = c.reduction.viewStatistics(start, end);
      if (stats.finite === 0) continue;
      high[k] = row(stats.max);
      low[k] = row(stats.min);
    }
    return { capture: c, columns, low, high };
  }

  function layout(u) {
    const over = u.over.getBoundingClientRect(),
      box = strip.parentElement.getBoundingClientRect();
    const columns = Math.max(1, Math.round(over.width));
    strip.style.marginLeft = Math.round(over.left - box.left) + "px";
    strip.style.width = columns + "px";
    strip.style.height = OVERVIEW_CSS_HEIGHT + "px";
    const ratio = devicePixelRatio;
    if (strip.width !== Math.round(columns * ratio)) strip.width = Math.round(columns * ratio);
    if (strip.height !== Math.round(OVERVIEW_CSS_HEIGHT * ratio))
      strip.height = Math.round(OVERVIEW_CSS_HEIGHT * ratio);
    return columns;
  }

  function draw(u) {
    const [fullMin, fullMax] = fullRange();
    const zoomed = u.scales.x.min > fullMin || u.scales.x.max < fullMax;
    strip.style.visibility = zoomed ? "visible" : "hidden";
    display.test.overview = { shown: zoomed };
    if (!zoomed) return;
    const columns = layout(u);
    if (!envelope || envelope.capture !== display.capture || envelope.columns !== columns)
      envelope = columnEnvelope(columns);
    const ctx = strip.getContext("2d"),
      ratio = devicePixelRatio;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, columns, OVERVIEW_CSS_HEIGHT);
    ctx.fillStyle = cssColour("--signal");
    for (let k = 0; k < columns; k++)
      if (!Number.isNaN(envelope.high[k])) ctx.fillRect(k, envelope.high[k], 1, envelope.low[k] - envelope.high[k] + 1);
    // The part in view stays clear; the rest is dimmed, the edges drawn.
    const left = Math.round(((u.scales.x.min - fullMin) / (fullMax - fullMin)) * columns),
      right = Math.max(left + 1, Math.round(((u.scales.x.max - fullMin) / (fullMax - fullMin)) * columns));
    ctx.fillStyle = cssColour("--overview-dim");
    ctx.fillRect(0, 0, left, OVERVIEW_CSS_HEIGHT);
    ctx.fillRect(right, 0, columns - right, OVERVIEW_CSS_HEIGHT);
    ctx.fillStyle = cssColour("--ink");
    ctx.fillRect(Math.min(left, columns - 1), 0, 1, OVERVIEW_CSS_HEIGHT);
    ctx.fillRect(Math.max(0, right - 1), 0, 1, OVERVIEW_CSS_HEIGHT);
    Object.assign(display.test.overview, { columns, left, right, low: envelope.low, high: envelope.high });
  }

  function indexAt(clientX) {
    const [fullMin, fullMax] = fullRange(),
      rect = strip.getBoundingClientRect();
    return fullMin + ((clientX - rect.left) / rect.width) * (fullMax - fullMin);
  }

  return {
    hooks: {
      ready: () => {
        strip.addEventListener("mousedown", (e) => {
          if (e.button !== 0) return;
          e.preventDefault();
          const { min, max } = display.plot.scales.x,
            at = indexAt(e.clientX);
          // A press inside the part in view takes it where it is; outside, centres it there.
          drag = { offset: at >= min && at <= max ? at - min : (max - min) / 2 };
          display.showRange(at - drag.offset, at - drag.offset + (max - min));
        });
        window.addEventListener("mousemove", (e) => {
          if (!drag) return;
          const { min, max } = display.plot.scales.x,
            at = indexAt(e.clientX);
          display.showRange(at - drag.offset, at - drag.offset + (max - min));
        });
        window.addEventListener("mouseup", () => {
          drag = null;
        });
      },
      draw,
    },
  };
}
