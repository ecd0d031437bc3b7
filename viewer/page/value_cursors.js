// Two value cursors, Y1 and Y2: horizontal lines at a value each, with
// their values and ΔV = Y2 − Y1 in the table under the time cursors. A
// cursor's button (Tab reaches it) places it in the middle of the values in
// view with Enter or a click; its line is dragged; with the button focused
// the arrow keys move it by a hundredth of the values in view (Shift: a
// tenth), PageUp/PageDown by half of them, and Delete removes it.
/* global cssColour, drawLabel, exactText, setCell, setValueCell */
/* exported valueCursorsPlugin */

const VALUE_CURSOR_NAMES = ["Y1", "Y2"];
const VALUE_CURSOR_GRAB_PIXELS = 6;

function valueCursorsPlugin(display) {
  const cursors = [null, null]; // values, null while not placed
  let dragging = null; // cursor being dragged
  let claimed = false; // a press on a line: its click places no time cursor
  display.test.valueCursors = cursors;
  display.test.setValueCursor = (which, value) => place(which, value);

  const button = (which) => document.getElementById("value-cursor-" + (which + 1));
  // The capture's unit may be long: the cell cuts it, as the other tables do.
  const showValue = (cell, value) => setValueCell(cell, value, display.capture.unit, exactText(value));

  function showValues() {
    const rows = document.querySelectorAll("#value-cursors tbody tr");
    cursors.forEach((value, which) => {
      const cell = rows[which].cells[1];
      if (value === null) setCell(cell, "not placed");
      else showValue(cell, value);
    });
    const delta = rows[2].cells[1];
    if (cursors[0] === null || cursors[1] === null) setCell(delta, "");
    else showValue(delta, cursors[1] - cursors[0]);
  }

  function place(which, value) {
    cursors[which] = value;
    display.plot.redraw(false, false);
    showValues();
  }

  function onKey(which, e) {
    const { min, max } = display.plot.scales.y;
    const step = (max - min) / (e.shiftKey ? 10 : 100),
      value = cursors[which];
    let to;
    if (e.key === "Enter" || e.key === " ") to = value ?? (min + max) / 2;
    else if (e.key === "Delete" || e.key === "Backspace") to = null;
    else if (value === null) return;
    else if (e.key === "ArrowUp" || e.key === "ArrowRight") to = value + step;
    else if (e.key === "ArrowDown" || e.key === "ArrowLeft") to = value - step;
    else if (e.key === "PageUp") to = value + (max - min) / 2;
    else if (e.key === "PageDown") to = value - (max - min) / 2;
    else return;
    e.preventDefault();
    place(which, to);
  }

  // The cursor whose line is within grabbing distance of the pointer.
  function grabbed(u, clientY) {
    const y = clientY - u.over.getBoundingClientRect().top;
    let nearest = null,
      distance = VALUE_CURSOR_GRAB_PIXELS;
    cursors.forEach((value, which) => {
      if (value === null) return;
      const d = Math.abs(u.valToPos(value, "y") - y);
      if (d <= distance) [nearest, distance] = [which, d];
    });
    return nearest;
  }

  display.pointerClaims.unshift((e) => {
    if (e.button !== 0 || e.shiftKey) return false;
    dragging = grabbed(display.plot, e.clientY);
    claimed = dragging !== null;
    return claimed;
  });

  return {
    hooks: {
      ready: (u) => {
        VALUE_CURSOR_NAMES.forEach((name, which) => {
          button(which).addEventListener("keydown", (e) => onKey(which, e));
          button(which).addEventListener("click", (e) => {
            if (e.detail === 0) return; // Enter and Space come as keydown
            onKey(which, { key: "Enter", preventDefault() {} });
          });
        });
        window.addEventListener("mousemove", (e) => {
          if (dragging === null) return;
          place(dragging, u.posToVal(e.clientY - u.over.getBoundingClientRect().top, "y"));
        });
        window.addEventListener("mouseup", () => {
          if (dragging !== null) button(dragging).focus({ preventScroll: true });
          dragging = null;
        });
        // Before the time cursors' own click handler.
        u.over.addEventListener(
          "click",
          (e) => {
            if (claimed) e.stopImmediatePropagation();
            claimed = false;
          },
          true,
        );
        showValues();
      },
      draw: (u) => {
        const ratio = devicePixelRatio,
          { left, top, width, height } = u.bbox;
        display.test.valueCursorY = [null, null];
        cursors.forEach((value, which) => {
          if (value === null) return;
          const y = Math.round(u.valToPos(value, "y", true));
          if (!(y >= top && y <= top + height)) return;
          const ctx = u.ctx;
          ctx.save();
          ctx.strokeStyle = ctx.fillStyle = cssColour(which === 0 ? "--cursor-y1" : "--cursor-y2");
          ctx.lineWidth = Math.max(1, Math.round(ratio));
          ctx.setLineDash([2 * ratio, 3 * ratio]);
          ctx.beginPath();
          ctx.moveTo(left, y);
          ctx.lineTo(left + width, y);
          ctx.stroke();
          ctx.setLineDash([]);
          ctx.font = "bold " + Math.round(12 * ratio) + "px sans-serif";
          drawLabel(u, VALUE_CURSOR_NAMES[which], left + 4 * ratio, y - 4 * ratio, "left", display.test);
          ctx.restore();
          display.test.valueCursorY[which] = y; // canvas pixels
        });
      },
    },
  };
}
