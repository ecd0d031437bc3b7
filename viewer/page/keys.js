// The page's keys: the one list of them, shown by `?` and kept in the
// user guide's table, and which elements leave the chart keys to the chart.
/* exported KEY_LIST, takesChartKeys, keysHelpPlugin */

// [keys, what they do]; a row of one text starts a group.
const KEY_LIST = [
  ["On the chart"],
  ["\u2190 \u2192", "pan the indexes"],
  ["\u2191 \u2193", "pan the values"],
  ["+ (or =), \u2212", "zoom the indexes in, out"],
  ["PageUp, PageDown", "zoom the values in, out"],
  ["F", "fit the values to the view"],
  ["0 or Home", "show the whole capture"],
  ["Z or Backspace", "back to the view before"],
  ["S", "show or hide the spectrum"],
  ["?", "show or hide this list of keys"],
  ["Escape", "hide this list of keys"],
  ["Tab", "reach the buttons, those of cursors A, B, Y1 and Y2 among them"],
  ["With a cursor's button focused"],
  ["Enter or Space", "place the cursor in the middle of the view (when not placed)"],
  ["\u2190 \u2192 (or \u2193 \u2191)", "move the cursor one sample"],
  ["Shift+\u2190 \u2192", "move the cursor ten samples"],
  ["PageDown, PageUp", "move the cursor a tenth of the view"],
  ["Home, End", "move the cursor to the ends of the view"],
  ["Delete or Backspace", "remove the cursor"],
  ["With a value cursor's button focused"],
  ["Enter or Space", "place the value cursor in the middle of the values in view (when not placed)"],
  ["\u2191 \u2193 (or \u2192 \u2190)", "move the value cursor a hundredth of the values in view"],
  ["Shift+\u2191 \u2193", "move the value cursor a tenth of the values in view"],
  ["PageUp, PageDown", "move the value cursor half of the values in view"],
  ["Delete or Backspace", "remove the value cursor"],
];

// Whether a key pressed on `target` is the chart's: on the page itself and
// on the toolbar's buttons, which take only Enter and Space; not in the
// cursors' and value cursors' buttons (their own keys) nor in a text field
// or a list.
function takesChartKeys(target) {
  if (target === document.body || target === document.documentElement || target === null) return true;
  if (target.closest("#cursors, #value-cursors, input, select, textarea, [contenteditable]")) return false;
  return target.closest("#toolbar, #keys-help") !== null;
}

// `?` shows the list of keys over the page, Escape or a click outside it
// hides it; the "Keys" button does the same as `?`.
function keysHelpPlugin(display) {
  const help = document.getElementById("keys-help");
  const table = help.querySelector("table");
  for (const [keys, action] of KEY_LIST) {
    const row = table.insertRow();
    const head = document.createElement("th");
    head.textContent = keys;
    row.appendChild(head);
    if (action === undefined) {
      row.className = "group";
      head.colSpan = 2;
      continue;
    }
    row.insertCell().textContent = action;
  }
  let returnFocus = null;
  function show(visible) {
    if (visible === !help.hidden) return;
    help.hidden = !visible;
    if (visible) {
      returnFocus = document.activeElement;
      help.focus({ preventScroll: true });
    } else if (returnFocus && document.activeElement === help) {
      returnFocus.focus({ preventScroll: true });
    }
    display.test.keysHelpShown = visible;
  }
  return {
    hooks: {
      ready: () => {
        document.getElementById("keys-button").addEventListener("click", () => show(help.hidden));
        window.addEventListener("keydown", (e) => {
          if (e.ctrlKey || e.metaKey || e.altKey) return;
          if (e.key === "Escape" && !help.hidden) show(false);
          else if (e.key === "?" && takesChartKeys(e.target)) show(help.hidden);
          else return;
          e.preventDefault();
        });
        window.addEventListener("mousedown", (e) => {
          if (!help.hidden && !help.contains(e.target) && e.target.id !== "keys-button") show(false);
        });
      },
    },
  };
}
