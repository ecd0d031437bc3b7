// The page in the colours the system asks for and on paper.
//
// The chart's colours are functions of the CSS variables, read at each
// draw, so a change of the colour scheme needs a redraw only. For print the
// chart takes the width of a page (the `printing` class sets its size) and
// goes back to the window's afterwards.
/* global cssColour */
/* exported themedOptions, colourSchemePlugin, printPlugin */

function themedOptions(options) {
  const colour = (name) => () => cssColour(name);
  for (const axis of options.axes) {
    axis.stroke = colour("--ink");
    axis.grid = Object.assign({}, axis.grid, { stroke: colour("--grid") });
    axis.ticks = Object.assign({}, axis.ticks, { stroke: colour("--grid") });
  }
  options.series[1].stroke = colour("--signal");
  return options;
}

function colourSchemePlugin(display) {
  return {
    hooks: {
      ready: (u) => {
        matchMedia("(prefers-color-scheme: dark)").addEventListener("change", () => {
          u.redraw(false, false);
          display.test.schemeChanges = (display.test.schemeChanges || 0) + 1;
        });
      },
    },
  };
}

function printPlugin(display) {
  const chartBox = document.getElementById("chart");
  let printing = false;
  function resize(u) {
    const width = chartBox.clientWidth,
      height = chartBox.clientHeight;
    if (width === u.width && height === u.height) return;
    u.setSize({ width, height });
    display.showRange(u.scales.x.min, u.scales.x.max);
  }
  function enter(u) {
    if (printing) return;
    printing = true;
    document.documentElement.classList.add("printing");
    resize(u);
    display.test.printWidth = u.width;
  }
  function leave(u) {
    if (!printing) return;
    printing = false;
    document.documentElement.classList.remove("printing");
    resize(u);
  }
  return {
    hooks: {
      ready: (u) => {
        // Printing from the browser's menu fires beforeprint; a print
        // preview or an emulated print medium changes the media query.
        window.addEventListener("beforeprint", () => enter(u));
        window.addEventListener("afterprint", () => leave(u));
        matchMedia("print").addEventListener("change", (e) => (e.matches ? enter(u) : leave(u)));
      },
    },
  };
}
