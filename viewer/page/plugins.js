// The chart's behaviours as uPlot plugins, as uPlot's own demos build them:
// each factory returns { hooks: {...} } and works on the shared `display`
// (viewer.js): the capture shown, the view, the cursors and their actions.
/* global exactText, siText, setValueCell, takesChartKeys */
/* exported cssColour, setCell, labelsPlugin, triggerMarkerPlugin, levelLinePlugin, wheelZoomPlugin, panPlugin,
   keyboardPlugin, cursorsPlugin, readoutPlugin, notFiniteText, notFinitePlugin, relayoutPlugin, timingPlugin */

function cssColour(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

// Text on a translucent ground (the page's, --label-ground), through which the signal stays in
// sight while the grid and the signal fade enough to read the text; kept
// whole inside the plot area: a label that would run past an edge is flipped to
// the other side of its anchor (or, failing that, pushed inside).
function drawLabel(u, text, x, y, align, test) {
  const ctx = u.ctx,
    ratio = devicePixelRatio,
    width = ctx.measureText(text).width,
    height = 12 * ratio;
  const { left: plotLeft, top: plotTop, width: plotWidth, height: plotHeight } = u.bbox;
  const room = (at) => at - 2 * ratio >= plotLeft && at + width + 2 * ratio <= plotLeft + plotWidth;
  const gap = 4 * ratio;
  let left = align === "right" ? x - width : align === "center" ? x - width / 2 : x;
  if (!room(left)) {
    // Mirrored about the anchor point (the marker's line is gap away from the text).
    const mirrored = align === "left" ? x - 2 * gap - width : align === "right" ? x + 2 * gap : left;
    left = room(mirrored)
      ? mirrored
      : Math.min(Math.max(left, plotLeft + 2 * ratio), plotLeft + plotWidth - width - 2 * ratio);
  }
  if (y - height < plotTop) y = Math.max(y + height + 2 * gap, plotTop + height); // below its anchor
  if (y + 3 * ratio > plotTop + plotHeight) y = plotTop + plotHeight - 3 * ratio;
  const colour = ctx.fillStyle;
  ctx.fillStyle = cssColour("--label-ground");
  ctx.fillRect(left - 2 * ratio, y - height, width + 4 * ratio, height + 3 * ratio);
  ctx.fillStyle = colour;
  ctx.textAlign = "left";
  ctx.fillText(text, left, y);
  // Canvas pixels of the label's ground, for the tests.
  if (test)
    (test.labels ??= []).push({
      text,
      left: left - 2 * ratio,
      top: y - height,
      width: width + 4 * ratio,
      height: height + 3 * ratio,
    });
}

// A dashed line from (x0, y0) to (x1, y1) in canvas pixels.
function drawMarkerLine(u, colour, [x0, y0, x1, y1]) {
  const ctx = u.ctx,
    ratio = devicePixelRatio;
  ctx.save();
  ctx.strokeStyle = colour;
  ctx.lineWidth = Math.max(1, Math.round(2 * ratio));
  ctx.setLineDash([6 * ratio, 4 * ratio]);
  ctx.beginPath();
  ctx.moveTo(x0, y0);
  ctx.lineTo(x1, y1);
  ctx.stroke();
  ctx.restore();
}

function drawMarkerLabel(u, colour, text, [x, y, align], test) {
  const ctx = u.ctx;
  ctx.save();
  ctx.fillStyle = colour;
  ctx.font = Math.round(12 * devicePixelRatio) + "px sans-serif";
  ctx.textBaseline = "alphabetic";
  drawLabel(u, text, x, y, align, test);
  ctx.restore();
}

// The labels drawn in this frame (they are redrawn on every draw).
function labelsPlugin(display) {
  return {
    hooks: {
      drawClear: () => {
        display.test.labels = [];
      },
    },
  };
}

// The trigger sample as a vertical line labelled with its index.
function triggerMarkerPlugin(display) {
  return {
    hooks: {
      draw: (u) => {
        const trigger = display.capture.triggerIndex;
        display.test.triggerMarkerX = null;
        if (trigger === null || trigger < u.scales.x.min || trigger > u.scales.x.max) return;
        const x = Math.round(u.valToPos(trigger, "x", true)),
          { top, height } = u.bbox,
          ratio = devicePixelRatio;
        drawMarkerLine(u, cssColour("--trigger"), [x, top, x, top + height]);
        drawMarkerLabel(
          u,
          cssColour("--trigger"),
          "trigger " + trigger,
          [x + 4 * ratio, top + 14 * ratio, "left"],
          display.test,
        );
        display.test.triggerMarkerX = x; // canvas pixels
      },
    },
  };
}

// The trigger level as a horizontal line labelled with the level; at the
// edge with an arrow when the level is above or below the view.
function levelLinePlugin(display) {
  return {
    hooks: {
      draw: (u) => {
        const level = display.capture.triggerLevel;
        display.test.levelLineY = null;
        if (level === null) return;
        const ratio = devicePixelRatio,
          { left, top, width, height } = u.bbox;
        const text = "level " + exactText(level) + (display.capture.unit ? " " + display.capture.unit : "");
        const y = Math.round(u.valToPos(level, "y", true));
        if (!Number.isFinite(y)) return; // values too far apart to place anything between them
        const right = left + width - 4 * ratio;
        if (y < top || y > top + height) {
          const above = y < top;
          const edge = above ? top + 14 * ratio : top + height - 6 * ratio;
          const label = text + (above ? " \u2191" : " \u2193");
          drawMarkerLabel(u, cssColour("--level"), label, [right, edge, "right"], display.test);
          return;
        }
        drawMarkerLine(u, cssColour("--level"), [left, y, left + width, y]);
        drawMarkerLabel(u, cssColour("--level"), text, [right, y - 4 * ratio, "right"], display.test);
        display.test.levelLineY = y; // canvas pixels
      },
    },
  };
}

// The wheel zooms the indexes around the mouse; with Ctrl or Alt, or over
// the value axis, it zooms the values around the mouse.
function wheelZoomPlugin(display) {
  function listen(element, u, values) {
    element.addEventListener(
      "wheel",
      (e) => {
        e.preventDefault();
        const factor = e.deltaY < 0 ? 0.8 : 1.25;
        const over = u.over.getBoundingClientRect();
        if (values || e.ctrlKey || e.altKey) display.zoomValues(u.posToVal(e.clientY - over.top, "y"), factor);
        else display.zoomIndexes(u.posToVal(e.clientX - over.left, "x"), factor);
      },
      { passive: false },
    );
  }
  return {
    hooks: {
      ready: (u) => {
        listen(u.over, u, false);
        listen(display.valueAxis(u), u, true);
      },
    },
  };
}

// Shift+drag or a middle-button drag pans the indexes; a drag on the value
// axis pans the values.
function panPlugin(display) {
  let pan = null;
  display.pointerClaims.push((e) => {
    if (!(e.button === 1 || (e.button === 0 && e.shiftKey))) return false;
    const u = display.plot;
    pan = { x: e.clientX, y: null, lo: u.scales.x.min, hi: u.scales.x.max };
    return true;
  });
  return {
    hooks: {
      ready: (u) => {
        display.valueAxis(u).style.cursor = "ns-resize";
        display.valueAxis(u).addEventListener("mousedown", (e) => {
          if (e.button !== 0) return;
          e.preventDefault();
          pan = { x: null, y: e.clientY, lo: u.scales.y.min, hi: u.scales.y.max };
        });
        window.addEventListener("mousemove", (e) => {
          if (!pan) return;
          if (pan.x !== null) {
            const shift = ((pan.x - e.clientX) * (pan.hi - pan.lo)) / (u.bbox.width / devicePixelRatio);
            display.showRange(pan.lo + shift, pan.hi + shift);
          } else {
            const shift = ((e.clientY - pan.y) * (pan.hi - pan.lo)) / (u.bbox.height / devicePixelRatio);
            display.setValueRange(pan.lo + shift, pan.hi + shift);
          }
        });
        window.addEventListener("mouseup", () => {
          pan = null;
        });
      },
    },
  };
}

// Keys on the page (not in a control that takes them): arrows pan, + and - zoom the
// indexes, PageUp and PageDown zoom the values, F fits the values to the
// view, 0 or Home shows the whole capture.
function keyboardPlugin(display) {
  return {
    hooks: {
      ready: (u) => {
        window.addEventListener("keydown", (e) => {
          if (!takesChartKeys(e.target) || e.ctrlKey || e.metaKey || e.altKey) return;
          const mid = (u.scales.x.min + u.scales.x.max) / 2,
            midValue = (u.scales.y.min + u.scales.y.max) / 2;
          const valueSpan = u.scales.y.max - u.scales.y.min;
          if (e.key === "ArrowLeft") display.panIndexes(-0.2);
          else if (e.key === "ArrowRight") display.panIndexes(0.2);
          else if (e.key === "ArrowUp")
            display.setValueRange(u.scales.y.min + valueSpan * 0.2, u.scales.y.max + valueSpan * 0.2);
          else if (e.key === "ArrowDown")
            display.setValueRange(u.scales.y.min - valueSpan * 0.2, u.scales.y.max - valueSpan * 0.2);
          else if (e.key === "+" || e.key === "=") display.zoomIndexes(mid, 0.5);
          else if (e.key === "-") display.zoomIndexes(mid, 2);
          else if (e.key === "PageUp") display.zoomValues(midValue, 0.5);
          else if (e.key === "PageDown") display.zoomValues(midValue, 2);
          else if (e.key === "f" || e.key === "F") display.fitValues();
          else if (e.key === "0" || e.key === "Home") display.reset();
          else return;
          e.preventDefault();
        });
      },
    },
  };
}

// The samples of the pixel column at x (CSS pixels from the plot's left)
// while the view is reduced to columns: { first, last, min, minAt, max, maxAt }
// (minAt -1 when none of them is finite); null when the samples are drawn raw.
function columnAt(display, u, x) {
  const view = display.test.view;
  if (!view || view.mode !== "envelope" || !display.pixelOf) return null;
  const pixel = Math.floor(u.bbox.left + x * devicePixelRatio);
  const reduction = display.capture.reduction;
  const [first, last] = reduction.columnIndexes(view.from, view.to, display.pixelOf, pixel);
  return first > last ? null : { first, last, ...reduction.extremes(first, last) };
}

const CURSOR_NAMES = ["A", "B"];
const CURSOR_GRAB_PIXELS = 6;

// Two cursors on samples. A click places A, then B, then moves the nearer
// one; a cursor line is dragged; each cursor's button in the readout takes
// the arrow keys (one sample, with Shift ten, PageUp/PageDown a tenth of the
// view, Home/End the ends of the view) and Delete removes it.
function cursorsPlugin(display) {
  let dragging = null; // cursor being dragged
  let down = null; // where the last press on the plot was
  let undo = null; // the cursors before the first click of this click sequence

  function indexAt(u, clientX) {
    return u.posToVal(clientX - u.over.getBoundingClientRect().left, "x");
  }
  function nearestCursor(u, clientX) {
    let nearest = null,
      distance = Infinity;
    display.cursors.forEach((index, which) => {
      if (index === null) return;
      const d = Math.abs(u.valToPos(index, "x") - (clientX - u.over.getBoundingClientRect().left));
      if (d < distance) [nearest, distance] = [which, d];
    });
    return { nearest, distance };
  }

  display.pointerClaims.push((e) => {
    down = { x: e.clientX, y: e.clientY };
    if (e.detail <= 1) undo = null; // a new click sequence
    if (e.button !== 0) return false;
    const { nearest, distance } = nearestCursor(display.plot, e.clientX);
    if (nearest === null || distance > CURSOR_GRAB_PIXELS) return false;
    dragging = nearest;
    return true;
  });

  function onKey(which, e) {
    const u = display.plot,
      index = display.cursors[which];
    const lo = Math.max(0, Math.ceil(u.scales.x.min)),
      hi = Math.min(display.capture.count - 1, Math.floor(u.scales.x.max));
    const page = Math.max(1, Math.round((hi - lo) / 10));
    const start = index ?? Math.round((lo + hi) / 2);
    let to;
    if (e.key === "ArrowLeft" || e.key === "ArrowDown") to = start - (index === null ? 0 : e.shiftKey ? 10 : 1);
    else if (e.key === "ArrowRight" || e.key === "ArrowUp") to = start + (index === null ? 0 : e.shiftKey ? 10 : 1);
    else if (e.key === "PageDown") to = start - page;
    else if (e.key === "PageUp") to = start + page;
    else if (e.key === "Home") to = lo;
    else if (e.key === "End") to = hi;
    else if (e.key === "Enter" || e.key === " ") to = start;
    else if (e.key === "Delete" || e.key === "Backspace") to = null;
    else return;
    e.preventDefault();
    display.setCursor(which, to, true);
  }

  return {
    hooks: {
      ready: (u) => {
        CURSOR_NAMES.forEach((name, which) => {
          const button = document.getElementById("cursor-" + name.toLowerCase());
          button.addEventListener("keydown", (e) => onKey(which, e));
          button.addEventListener("click", (e) => {
            if (e.detail === 0) return; // Enter and Space come as keydown
            onKey(which, { key: "Enter", preventDefault() {} });
          });
        });
        window.addEventListener("mousemove", (e) => {
          if (dragging !== null) display.setCursor(dragging, Math.round(indexAt(u, e.clientX)), false);
        });
        window.addEventListener("mouseup", () => {
          // The keys fine-tune the cursor just dragged (focused now: the
          // press itself moves the focus away).
          if (dragging !== null)
            document.getElementById("cursor-" + CURSOR_NAMES[dragging].toLowerCase()).focus({ preventScroll: true });
          dragging = null;
        });
        u.over.addEventListener("click", (e) => {
          if (e.button !== 0 || e.shiftKey || !down || Math.hypot(e.clientX - down.x, e.clientY - down.y) > 3) return;
          if (e.detail > 1) return; // the second click of a double-click
          const { nearest } = nearestCursor(u, e.clientX);
          const which = display.cursors[0] === null ? 0 : display.cursors[1] === null ? 1 : nearest;
          undo = display.cursors.slice();
          const over = u.over.getBoundingClientRect();
          const column = columnAt(display, u, e.clientX - over.left);
          let index = Math.round(indexAt(u, e.clientX));
          if (column && column.minAt >= 0) {
            // Of the column's minimum and maximum, the one nearer the pointer.
            const pointer = u.posToVal(e.clientY - over.top, "y");
            index = Math.abs(pointer - column.max) < Math.abs(pointer - column.min) ? column.maxAt : column.minAt;
          }
          display.setCursor(which, index, false);
        });
        u.over.addEventListener("dblclick", () => {
          // The double-click resets the view; its first click placed no cursor.
          if (undo) undo.forEach((index, which) => display.setCursor(which, index, false));
          undo = null;
        });
      },
      draw: (u) => {
        const ratio = devicePixelRatio;
        display.test.cursorX = [null, null];
        display.cursors.forEach((index, which) => {
          if (index === null || index < u.scales.x.min || index > u.scales.x.max) return;
          const x = Math.round(u.valToPos(index, "x", true)),
            { top, height } = u.bbox;
          const ctx = u.ctx;
          ctx.save();
          ctx.strokeStyle = ctx.fillStyle = cssColour(which === 0 ? "--cursor-a" : "--cursor-b");
          ctx.lineWidth = Math.max(1, Math.round(ratio * (which === display.activeCursor ? 2 : 1)));
          ctx.beginPath();
          ctx.moveTo(x, top);
          ctx.lineTo(x, top + height);
          ctx.stroke();
          const value = display.capture.values[index];
          if (Number.isFinite(value)) {
            const y = u.valToPos(value, "y", true);
            if (y >= top && y <= top + height) {
              ctx.beginPath();
              ctx.arc(x, y, 4 * ratio, 0, 2 * Math.PI);
              ctx.stroke();
            }
          }
          ctx.font = "bold " + Math.round(12 * ratio) + "px sans-serif";
          drawLabel(u, CURSOR_NAMES[which], x + 4 * ratio, top + height - 4 * ratio, "left", display.test);
          ctx.restore();
          display.test.cursorX[which] = x; // canvas pixels
        });
      },
    },
  };
}

// Sets one cell's text; the exact number, where it differs, on hover and in
// data-exact.
function setCell(cell, text, exact) {
  cell.textContent = text;
  if (exact === undefined) {
    cell.removeAttribute("title");
    delete cell.dataset.exact;
  } else {
    cell.title = exact;
    cell.dataset.exact = exact;
  }
}

// The readouts: the sample under the mouse, and the two cursors with their
// differences (Δindex, Δt, 1/Δt, Δvalue).
function readoutPlugin(display) {
  const hover = document.getElementById("readout");
  function clearHover() {
    hover.replaceChildren("\u00a0");
  }
  function part(text, exact) {
    const span = document.createElement("span");
    span.textContent = text;
    if (exact !== undefined) span.title = exact;
    return span;
  }
  function valueText(value) {
    return Number.isFinite(value) ? siText(value, display.capture.unit ?? "") : exactText(value);
  }

  function showCursors() {
    const c = display.capture;
    const rows = document.querySelectorAll("#cursors tbody tr");
    const at = (which) => display.cursors[which];
    for (const which of [0, 1]) {
      const cells = rows[which].cells,
        index = at(which);
      if (index === null) {
        for (let k = 1; k < cells.length; k++) setCell(cells[k], k === 1 ? "not placed" : "");
        continue;
      }
      const time = c.samplePeriod === null ? null : (index - c.origin) * c.samplePeriod;
      const value = c.values[index];
      setCell(cells[1], String(index));
      if (time === null) setCell(cells[2], "\u2014");
      else setCell(cells[2], siText(time, "s"), exactText(time));
      setValueCell(cells[3], value, c.unit, exactText(value));
      setCell(cells[4], exactText(value));
    }
    const cells = rows[2].cells;
    if (at(0) === null || at(1) === null) {
      for (let k = 1; k < cells.length; k++) setCell(cells[k], "");
      setCell(rows[3].cells[1], "");
      return;
    }
    const steps = at(1) - at(0);
    const difference = c.values[at(1)] - c.values[at(0)];
    setCell(cells[1], String(steps));
    const frequency = rows[3].cells[1];
    if (c.samplePeriod === null) {
      setCell(cells[2], "\u2014");
      setCell(frequency, "\u2014 (no sample period)");
    } else {
      const dt = steps * c.samplePeriod;
      setCell(cells[2], siText(dt, "s"), exactText(dt));
      if (steps === 0) setCell(frequency, "\u2014");
      // A frequency has no sign: B may be left of A.
      else setCell(frequency, siText(Math.abs(1 / dt), "Hz"), exactText(Math.abs(1 / dt)));
    }
    setValueCell(cells[3], difference, c.unit, exactText(difference));
    setCell(cells[4], exactText(difference));
  }
  display.cursorListeners.push(showCursors);

  function exactValueText(value) {
    return exactText(value) + (display.capture.unit && Number.isFinite(value) ? " " + display.capture.unit : "");
  }
  // A pixel column of a reduced view: its indexes (and the time of the
  // first), its minimum and maximum with their indexes (six digits, to stay
  // on one line; the exact values on hover), and what in it is not finite.
  function columnParts({ first, last, min, minAt, max, maxAt }) {
    const c = display.capture;
    const parts = [part("index " + first + "\u2026" + last)];
    if (c.samplePeriod !== null) parts.push(part("time " + siText((first - c.origin) * c.samplePeriod, "s")));
    if (minAt < 0) parts.push(part("no finite value"));
    else {
      parts.push(part("min " + valueText(min) + " at " + minAt, exactText(min)));
      parts.push(part("max " + valueText(max) + " at " + maxAt, exactText(max)));
    }
    const special = c.reduction.notFinite(first, last);
    if (special.nan + special.positive + special.negative > 0) parts.push(part(notFiniteText(special)));
    return parts;
  }

  return {
    hooks: {
      ready: (u) => {
        u.over.addEventListener("mouseleave", clearHover);
        showCursors();
      },
      setCursor: (u) => {
        const left = u.cursor.left,
          c = display.capture;
        if (left === undefined || left < 0) return clearHover();
        const column = columnAt(display, u, left);
        if (column) {
          hover.replaceChildren(...columnParts(column));
          display.test.cursorIndex = null;
          return;
        }
        const index = Math.min(c.count - 1, Math.max(0, Math.round(u.posToVal(left, "x"))));
        const parts = [part("index " + index)];
        if (c.triggerIndex !== null) parts.push(part("from trigger " + (index - c.triggerIndex)));
        if (c.samplePeriod !== null) parts.push(part("time " + siText((index - c.origin) * c.samplePeriod, "s")));
        parts.push(part("value " + exactValueText(c.values[index])));
        hover.replaceChildren(...parts);
        display.test.cursorIndex = index;
      },
    },
  };
}

// "2 × NaN, 1 × +Infinity" of notFinite()'s counts.
function notFiniteText(special) {
  return [
    [special.nan, "NaN"],
    [special.positive, "+Infinity"],
    [special.negative, "-Infinity"],
  ]
    .filter(([n]) => n > 0)
    .map(([n, name]) => n + " \u00d7 " + name)
    .join(", ");
}

// Values that are not finite are gaps in the line, which a zoomed-out view
// cannot show: their columns get a mark at the edge, +Infinity at the top,
// NaN and -Infinity at the bottom (-Infinity pointing down, NaN a bar), in
// front of everything else.
function notFinitePlugin(display) {
  return {
    hooks: {
      draw: (u) => {
        const marks = display.marks;
        display.test.notFiniteMarks = [];
        if (!marks || marks.length === 0 || !display.pixelOf) return;
        const ratio = devicePixelRatio,
          { left, top, width, height } = u.bbox;
        const half = 3 * ratio,
          tall = 7 * ratio;
        const ctx = u.ctx;
        ctx.save();
        ctx.fillStyle = cssColour("--not-finite");
        for (const mark of marks) {
          const x = display.pixelOf(mark.at) + 0.5; // the middle of its canvas column
          if (x < left || x > left + width) continue;
          const bottom = top + height;
          ctx.beginPath();
          if (mark.positive > 0) {
            ctx.moveTo(x - half, top + tall);
            ctx.lineTo(x + half, top + tall);
            ctx.lineTo(x, top);
          }
          if (mark.negative > 0) {
            ctx.moveTo(x - half, bottom - tall);
            ctx.lineTo(x + half, bottom - tall);
            ctx.lineTo(x, bottom);
          }
          ctx.fill();
          if (mark.nan > 0) ctx.fillRect(x - ratio, bottom - tall, 2 * ratio, tall);
          display.test.notFiniteMarks.push(Math.floor(x));
        }
        ctx.restore();
      },
    },
  };
}

// The plot area settles once the axes have their sizes: redo the points for
// the pixel columns it really has, where it really has them.
function relayoutPlugin(display) {
  return {
    hooks: {
      draw: (u) => {
        const view = display.test.view;
        if (view && (view.columns !== display.columns() || view.left !== u.bbox.left || view.width !== u.bbox.width))
          requestAnimationFrame(() => display.showRange(u.scales.x.min, u.scales.x.max));
      },
    },
  };
}

// For the tests and the benchmark: draws counted, the first one's time.
function timingPlugin(test) {
  return {
    hooks: {
      draw: () => {
        test.draws = (test.draws || 0) + 1;
        if (test.draws === 1) {
          test.drawnMs = performance.now(); // since navigation start
          test.scriptToDrawMs = test.drawnMs - window.orv31tScriptStart;
          if (test.timing) test.timing.drawMs = test.drawnMs - test.timing.plotStart;
        }
      },
    },
  };
}
