// The value axis of the chart, and numbers with a unit in the tables.
//
// The axis labels its ticks in the power of 1000 of the largest (format.js)
// and names that power with the unit in its title, which is cut with an
// ellipsis to the plot's height (in full on hover). Its width is that of the
// widest label its step and power can give, and while the view only moves
// (the same spans of indexes and values) it never narrows, so that the
// plot's left edge holds still during a pan.
/* global siParts, axisLayout, axisUnitText */
/* exported valueAxis, setValueCell */

const VALUE_AXIS_GAP = 20; // tick (10), gap (5) and a margin, in CSS pixels

// `unit()` gives the capture's unit (or null); `view(u)` an array of what
// stays the same during a pan (compared by identity, or numbers to 1e-9).
function valueAxis(unit, view) {
  let layout = { labels: [], thousands: 0 };
  let width = null,
    widthView = null;
  let title = null;

  function sameView(a, b) {
    return (
      a !== null &&
      b !== null &&
      a.length === b.length &&
      a.every((x, k) =>
        typeof x === "number" && typeof b[k] === "number" ? Math.abs(x - b[k]) <= 1e-9 * Math.abs(x) : x === b[k],
      )
    );
  }

  // The widest label of this step and power: a sign, three digits and the
  // decimals, at least two, so that the steps of most views of a signal
  // take the same room (or the longest label, in exponential form).
  function widestLabel() {
    if (layout.thousands === null)
      return layout.labels.reduce((longest, text) => (text.length > longest.length ? text : longest), "");
    const decimals = layout.labels.length > 0 ? (layout.labels[0].split(".")[1] ?? "").length : 0;
    return "-888." + "8".repeat(Math.max(2, decimals));
  }

  // Values too far apart for uPlot's steps get no ticks, and the power of
  // the last ticks no longer applies.
  function titleText(ticked) {
    const text = axisUnitText(ticked ? layout.thousands : 0, unit() ?? "");
    return text ? "value (" + text + ")" : "value";
  }

  return {
    values: (u, splits, axisIndex, space, incr) => {
      layout = axisLayout(splits, incr);
      return layout.labels;
    },
    size: (u, values, axisIndex) => {
      if (!values) return 50;
      const ctx = u.ctx;
      ctx.save();
      ctx.font = u.axes[axisIndex].font[0];
      const needed = Math.ceil(ctx.measureText(widestLabel()).width / devicePixelRatio) + VALUE_AXIS_GAP;
      ctx.restore();
      const now = view(u);
      width = sameView(now, widthView) ? Math.max(width, needed) : needed;
      widthView = now;
      return width;
    },
    // The title, cut to the plot's height; the whole on hover over the axis.
    label: (u, axisIndex) => {
      const full = titleText(u.axes[axisIndex]._found?.[1] > 0),
        ctx = u.ctx,
        room = u.bbox.height - 8 * devicePixelRatio;
      ctx.save();
      ctx.font = u.axes[axisIndex].labelFont[0];
      let text = full;
      if (ctx.measureText(full).width > room) {
        // The longest start of the title that fits with "…)".
        let lo = 0,
          hi = full.length;
        while (lo < hi) {
          const mid = Math.ceil((lo + hi) / 2);
          if (ctx.measureText(full.slice(0, mid) + "\u2026)").width <= room) lo = mid;
          else hi = mid - 1;
        }
        text = full.slice(0, lo) + "\u2026)";
      }
      ctx.restore();
      if (full !== title) {
        u.root.querySelectorAll(".u-axis")[axisIndex].title = full;
        title = full;
      }
      return text;
    },
  };
}

// A table cell of a number with a unit: six digits and the SI prefix; the
// unit in an element of its own, cut with an ellipsis when long (in full on
// hover), so that no unit widens a table; the exact value on hover over the
// number and in data-exact.
function setValueCell(cell, value, unit, exact) {
  const [number, exponent, unitText] = siParts(value, unit ?? "");
  cell.replaceChildren(number + exponent);
  if (unitText) {
    const span = document.createElement("span");
    span.className = "unit";
    span.textContent = unitText;
    span.title = unitText;
    cell.append(" ", span);
  }
  cell.title = exact;
  cell.dataset.exact = exact;
}
