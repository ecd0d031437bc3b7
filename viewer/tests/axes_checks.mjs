// Checks of the axes and the number texts, run by browser_test.mjs:
//   value-axis FILE   value labels over a sweep of zooms and pans of a demo-like sine
//   time-axis FILE    time ticks and labels over sample periods and zooms
//   units FILE        long units: the chart and the side panel keep their size
//   pan FILE          the plot's left edge holds still while the view pans
//   edges FILE        the line reaches the plot's edges at fractional zoom
//   numbers FILE      statistics and cursor values with SI prefixes
// Each opens FILE (any capture page) and shows its own captures in it
// through orv31tViewer.setCapture.

const WIDTHS = [800, 1280, 1920];

// A capture in the data block's literal form, made in the page. `values`
// is the source of a JavaScript expression.
function captureSource(values, { trigger = "none", period = "none", unit = "none", level = "none" } = {}) {
  return `({ metadata: [["trigger_index", ${JSON.stringify(trigger)}], ["sample_period", ${JSON.stringify(period)}],
    ["unit", ${JSON.stringify(unit)}], ["trigger_level", ${JSON.stringify(level)}]],
    table: [], codeChunks: [], valueChunks: [Array.from(${values})] })`;
}

// The demo's signal: a 5 V sine of 2000 samples a period through the 16-bit
// conversion from -10 to 10 V.
const DEMO_SINE = (count) =>
  `Array.from({ length: ${count} }, (_, k) => Math.round((5 * Math.sin((2 * Math.PI * k) / 2000) + 10) * (65535 / 20)) * (20 / 65535) - 10)`;

const FRAME = "new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))";

const SUPERSCRIPT_DIGITS = "\u2070\u00b9\u00b2\u00b3\u2074\u2075\u2076\u2077\u2078\u2079";
const PREFIXES = { p: 1e-12, n: 1e-9, "\u00b5": 1e-6, m: 1e-3, "": 1, k: 1e3, M: 1e6, G: 1e9, T: 1e12 };

// The scale an axis title gives its labels: "value (mV)" 1e-3, "time (ks) ..."
// 1e3, "value (×10⁻³)" 1e-3, "value" 1; null when it names none.
export function titleScale(title, unit) {
  const inside = /\(([^)]*)\)/.exec(title)?.[1];
  if (inside === undefined) return 1;
  const power = /^\u00d710(\u207b?)([\u2070-\u2079\u00b9\u00b2\u00b3]+)/.exec(inside);
  if (power) {
    const exponent = Number(Array.from(power[2], (c) => SUPERSCRIPT_DIGITS.indexOf(c)).join(""));
    return 10 ** (power[1] ? -exponent : exponent);
  }
  if (!unit || !inside.endsWith(unit)) return null;
  return PREFIXES[inside.slice(0, inside.length - unit.length)] ?? null;
}

// Whether a text of the statistics or the readouts gives `value` in six
// significant digits, from 1 to below 1000 (0 as 0.00000), with an SI prefix
// of `unit` ("none": no unit) or a power of 1000 as an exponent.
export function readsAs(text, value, unit) {
  const match = /^(-?)(\d{1,3})\.(\d+)(?:e(-?\d+))?(?: (.*))?$/.exec(text ?? "");
  if (!match || match[2].length + match[3].length !== 6) return false;
  const [, sign, whole, decimals, exponent = "0", rest = ""] = match;
  // A unit with a prefix of its own ("mV") is shown in the prefix of the value ("µV").
  const base = (text) => (text.length > 1 && text[0] in PREFIXES ? [PREFIXES[text[0]], text.slice(1)] : [1, text]);
  const [unitScale, named] = unit === "none" ? [1, ""] : base(unit);
  const [restScale, restUnit] = rest === unit ? [unitScale, named] : base(rest);
  if (restUnit !== named || Number(exponent) % 3 !== 0) return false;
  const shown = (Number(sign + whole + "." + decimals) * restScale * 10 ** Number(exponent)) / unitScale;
  return value === 0
    ? shown === 0
    : Math.abs(shown - value) <= Math.abs(value) * 5e-6 && (whole !== "0" || shown === 0);
}

// Labels of ticks `step` apart: the wrong ones (each must read as its tick's
// value in the title's scale, differ from its neighbours, be no longer than
// the step needs and have at most three digits before the point).
export function wrongLabels(splits, labels, scale) {
  const step = splits.length > 1 ? splits[1] - splits[0] : null;
  const wrong = [];
  labels.forEach((label, k) => {
    const match = /^-?(\d+)(?:\.(\d+))?$/.exec(label);
    const decimals = match?.[2]?.length ?? 0;
    const scaledStep = step === null ? null : step / scale;
    const fewer = scaledStep === null || decimals === 0 ? null : Number(scaledStep.toFixed(decimals - 1));
    const ok =
      match !== null &&
      match[1].length <= 3 &&
      Math.abs(Number(label) * scale - splits[k]) <= (step ?? Math.abs(splits[k]) + 1) * 1e-6 &&
      (k === 0 || label !== labels[k - 1]) &&
      (fewer === null || Math.abs(fewer - scaledStep) > scaledStep * 1e-6);
    if (!ok) wrong.push(`${splits[k]} "${label}"`);
  });
  return wrong;
}

export function axesChecks({ openPage, check, say, checkQuiet }) {
  // A sweep of views: every value label against its tick.
  async function testValueAxis(browser, file) {
    say(`${file}: value-axis labels over zooms and pans of a demo-like sine`);
    const count = 4000;
    for (const [width, unit] of [
      [800, "V"],
      [1280, "none"],
      [1920, "V"],
    ]) {
      const page = await openPage(browser, file, width);
      const result = await page.evaluate(`(async () => {
        const v = orv31tViewer, u = v.plot, seen = [];
        v.setCapture(${captureSource(DEMO_SINE(count), { trigger: "167", period: "1e-05", unit })});
        const look = async () => {
          await ${FRAME};
          const axis = u.axes[1];
          seen.push({ splits: axis._splits.slice(), labels: axis._values.slice(), title: axis.label(u, 1, 0, 0),
                      view: [u.scales.x.min, u.scales.x.max, u.scales.y.min, u.scales.y.max] });
        };
        for (const span of [${count - 1}, 2000, 700, 300, 150, 60, 25, 9])
          for (let k = 0; k < 5; k++) {
            const lo = ((${count - 1} - span) * k) / 4 + (k % 2 ? 0.37 : 0);
            v.showRange(lo, lo + span);
            await look();
          }
        v.showRange(0, 150);
        for (const centre of [2.5, 2.50042, -0.73, 0])
          for (const half of [16, 3, 1.6, 0.3, 0.16, 0.013, 1.6e-3, 7e-4, 3.1e-5, 1.6e-5, 1.7e-6, 2.2e-7, 1.6e-7, 5e-9]) {
            v.setValueRange(centre - half, centre + half * 1.03);
            await look();
          }
        return seen;
      })()`);
      let ticks = 0,
        wrongTicks = 0;
      const wrong = [];
      for (const view of result) {
        ticks += view.splits.length;
        const scale = titleScale(view.title, unit === "none" ? "" : unit);
        const bad = scale === null ? view.labels : wrongLabels(view.splits, view.labels, scale);
        wrongTicks += bad.length;
        if (bad.length > 0) wrong.push(`${JSON.stringify(view.view)} ${view.title}: ${bad.join(", ")}`);
        if (view.splits.length < 2) wrong.push(`${JSON.stringify(view.view)}: ${view.splits.length} ticks`);
      }
      check(
        wrong.length === 0,
        `${width} px, unit ${unit}: ${ticks} value labels in ${result.length} views read as their ticks`,
        `${wrongTicks} labels wrong in ${wrong.length} views: ${wrong.slice(0, 6).join(" | ")}`,
      );
      checkQuiet(page);
    }
  }

  // Sample periods × zooms: several ticks, each labelled with its time.
  async function testTimeAxis(browser, file) {
    say(`${file}: time axis over sample periods and zooms`);
    const count = 50000;
    const periods = ["8e-06", "3e-07", String(1 / 44100), "0.7", "100", "1e-05", "2.5e-12"];
    for (const width of WIDTHS) {
      const page = await openPage(browser, file, width);
      const result = await page.evaluate(`(async () => {
        const v = orv31tViewer, u = v.plot, seen = [];
        for (const [n, period] of ${JSON.stringify(periods)}.entries()) {
          const trigger = n % 2 ? "none" : "31234";
          v.setCapture(${captureSource(`Array.from({ length: ${count} }, (_, k) => Math.sin(k / 7))`).replace(
            /\["trigger_index", "none"\], \["sample_period", "none"\]/,
            '["trigger_index", trigger], ["sample_period", period]',
          )});
          for (const span of [${count - 1}, 5000, 500, 50, 12, 4])
            for (const at of [0, 0.4137, 1]) {
              const lo = (${count - 1} - span) * at;
              v.showRange(lo, lo + span);
              await ${FRAME};
              const axis = u.axes[0];
              seen.push({ period: Number(period), origin: trigger === "none" ? 0 : 31234, splits: axis._splits.slice(),
                          labels: axis._values.slice(), title: axis.label(u, 0, 0, 0), view: [u.scales.x.min, u.scales.x.max] });
            }
        }
        return seen;
      })()`);
      const wrong = [];
      for (const view of result) {
        const scale = titleScale(view.title, "s");
        const times = view.splits.map((at) => (at - view.origin) * view.period);
        const bad = scale === null ? [`title "${view.title}"`] : wrongLabels(times, view.labels, scale);
        if (view.splits.length < 3) bad.push(`${view.splits.length} ticks`);
        if (bad.length > 0)
          wrong.push(`period ${view.period} ${JSON.stringify(view.view)} ${view.title}: ${bad.join(", ")}`);
      }
      check(
        wrong.length === 0,
        `${width} px: ${periods.length} sample periods, ${result.length} views, at least 3 ticks each, labels give their times`,
        `${wrong.length} views wrong: ${wrong.slice(0, 6).join(" | ")}`,
      );
      checkQuiet(page);
    }
  }

  // Geometry of the chart and the side panel with each unit.
  async function testUnits(browser, file) {
    say(`${file}: long units`);
    const units = ["V", "V (x10 probe, AC coupled, ch 2)", "V" + "x".repeat(99), "V" + " (long)".repeat(21)];
    for (const width of WIDTHS) {
      const page = await openPage(browser, file, width);
      const shapes = [];
      for (const unit of units) {
        shapes.push(
          await page.evaluate(`(async () => {
            const v = orv31tViewer;
            v.setCapture(${captureSource(DEMO_SINE(1000), { trigger: "100", period: "1e-06", unit, level: "2.5" })});
            v.showRange(200.5, 260.5);
            v.setCursor(0, 210);
            v.setCursor(1, 250);
            await ${FRAME};
            const u = v.plot, box = (e) => e.getBoundingClientRect();
            const ctx = u.ctx, title = u.axes[1].label(u, 1, 0, 0);
            ctx.save();
            ctx.font = u.axes[1].labelFont[0];
            const titleWidth = ctx.measureText(title).width;
            ctx.restore();
            const units = Array.from(document.querySelectorAll("#stats .unit, #cursors .unit"));
            return { plot: [box(u.over).width, box(u.over).height], side: box(document.getElementById("side")).width,
                     overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
                     titleWidth, plotHeight: u.bbox.height, hover: v.display.valueAxis(u).title,
                     unitCells: units.length, unitWidest: Math.max(...units.map((e) => box(e).width)),
                     unitTitles: units.every((e) => e.title.endsWith(${JSON.stringify(unit)})) };
          })()`),
        );
      }
      const [short] = shapes;
      shapes.forEach((shape, k) => {
        const unit = units[k];
        check(
          shape.plot[1] === short.plot[1] &&
            Math.abs(shape.plot[0] - short.plot[0]) <= 1 &&
            shape.side <= Math.max(short.side, 300) &&
            shape.overflow <= 0,
          `${width} px, unit of ${unit.length} characters: plot ${shape.plot.map(Math.round).join("×")} px, side panel ${Math.round(shape.side)} px, no overflow`,
          JSON.stringify({ shape, short }),
        );
        check(
          shape.titleWidth <= shape.plotHeight &&
            shape.hover === `value (${unit})` &&
            shape.unitCells >= 8 &&
            shape.unitTitles &&
            shape.unitWidest <= 110,
          `${width} px, unit of ${unit.length} characters: axis title within the plot height, whole on hover; units in the tables cut, whole on hover`,
          JSON.stringify(shape),
        );
      });
      checkQuiet(page);
    }
  }

  // Pans by Shift+drag and the arrow keys (values fitted to the view), and
  // by dragging the value axis and the up arrow (values fixed): the plot's
  // left edge after every move.
  async function testPan(browser, file) {
    say(`${file}: the plot's left edge while panning`);
    const keyPress = async (page, key, windowsVirtualKeyCode) => {
      for (const type of ["keyDown", "keyUp"])
        await page.send("Input.dispatchKeyEvent", { type, key, code: key, windowsVirtualKeyCode });
    };
    // A drag of 12 moves from (x, y) by (dx, dy) with `modifiers`, calling `record` after each.
    const dragBy = async (page, x, y, dx, dy, modifiers, record) => {
      await page.mouse("mouseMoved", x, y, { modifiers });
      await page.mouse("mousePressed", x, y, { button: "left", clickCount: 1, modifiers });
      for (let step = 1; step <= 12; step++) {
        await page.mouse("mouseMoved", x + (dx * step) / 12, y + (dy * step) / 12, {
          button: "left",
          buttons: 1,
          modifiers,
        });
        await record();
      }
      await page.mouse("mouseReleased", x + dx, y + dy, { button: "left", modifiers });
    };
    for (const width of WIDTHS) {
      const page = await openPage(browser, file, width);
      for (const fixedValues of [false, true]) {
        await page.evaluate(`(async () => {
          const v = orv31tViewer;
          v.setCapture(${captureSource(`${DEMO_SINE(8000)}.map((x) => ${fixedValues ? 3 : 300} * x)`, { period: "1e-05", unit: "V" })});
          v.showRange(100, 700);
          if (${fixedValues}) v.setValueRange(-13, -10);
          await ${FRAME};
        })()`);
        const g = await page.evaluate(`(() => { const r = orv31tViewer.plot.over.getBoundingClientRect(),
          a = orv31tViewer.display.valueAxis(orv31tViewer.plot).getBoundingClientRect();
          return { left: r.left, top: r.top, width: r.width, height: r.height, axisX: a.left + a.width / 2 }; })()`);
        const lefts = [],
          labels = new Set();
        const record = async () => {
          await page.frame();
          const [left, text] = await page.evaluate(
            `[orv31tViewer.plot.bbox.left, orv31tViewer.plot.axes[1]._values.join(" ")]`,
          );
          lefts.push(left);
          labels.add(text);
        };
        if (fixedValues) {
          for (let drag = 0; drag < 3; drag++)
            await dragBy(page, g.axisX, g.top + g.height * 0.1, 0, g.height * 0.8, 0, record);
          for (let press = 0; press < 12; press++) {
            await keyPress(page, "ArrowUp", 38);
            await record();
          }
        } else {
          for (let drag = 0; drag < 3; drag++)
            await dragBy(page, g.left + g.width * 0.9, g.top + g.height / 2, -g.width * 0.8, 0, 8, record);
          for (let press = 0; press < 12; press++) {
            await keyPress(page, "ArrowRight", 39);
            await record();
          }
        }
        check(
          new Set(lefts).size === 1 && labels.size >= 20,
          `${width} px, ${fixedValues ? "value axis dragged" : "indexes panned"}: the plot's left edge stays at ${lefts[0]} px over ${lefts.length} moves (${labels.size} sets of labels)`,
          JSON.stringify([...new Set(lefts)]) + " " + JSON.stringify([...labels].slice(0, 5)),
        );
      }
      checkQuiet(page);
    }
  }

  // A fractional view of raw samples: signal pixels in the plot's first and
  // last columns.
  async function testEdges(browser, file) {
    say(`${file}: the line at the plot's edges`);
    for (const width of WIDTHS) {
      const page = await openPage(browser, file, width);
      for (const [lo, hi] of [
        [1000.3, 1004.7],
        [1500.5, 1530.5],
        [2200.9, 2399.1],
      ]) {
        const edges = await page.evaluate(`(async () => {
          const v = orv31tViewer;
          v.setCapture(${captureSource(DEMO_SINE(4000), { period: "1e-05", unit: "V" })});
          v.showRange(${lo}, ${hi});
          await ${FRAME};
          const u = v.plot, { left, top, width, height } = u.bbox;
          const signal = (x) => {
            const data = u.ctx.getImageData(x, top, 1, height).data;
            let n = 0;
            for (let i = 0; i < data.length; i += 4) if (data[i + 2] > 120 && data[i + 2] - data[i] > 50) n++;
            return n;
          };
          return [signal(Math.ceil(left)), signal(Math.floor(left + width) - 1), v.view.mode];
        })()`);
        check(
          edges[0] > 0 && edges[1] > 0 && edges[2] === "raw",
          `${width} px, view ${lo}..${hi}: the line reaches the plot's left and right edges`,
          JSON.stringify(edges),
        );
      }
      checkQuiet(page);
    }
  }

  // Captures of known values: their statistics and cursor values as texts.
  async function testNumbers(browser, file) {
    say(`${file}: values with SI prefixes`);
    const page = await openPage(browser, file);
    // [values, unit, first value, minimum, maximum, mean] (cursor B reads the first)
    const cases = [
      [[25e-6, 25e-6], "V", "25.0000 \u00b5V", "25.0000 \u00b5V", "25.0000 \u00b5V", "25.0000 \u00b5V"],
      [[999.9996e-6, -0.5], "V", "1.00000 mV", "-500.000 mV", "1.00000 mV", "-249.500 mV"],
      [[-1234.5, 0.1 + 0.2], "A", "-1.23450 kA", "-1.23450 kA", "300.000 mA", "-617.100 A"],
      [
        [-9.99997, 2.5],
        "V (x10 probe)",
        "-9.99997 V (x10 probe)",
        "-9.99997 V (x10 probe)",
        "2.50000 V (x10 probe)",
        "-3.74998 V (x10 probe)",
      ],
      [[5e-324, 4e-15], "V", "4.94066e-324 V", "4.94066e-324 V", "4.00000e-15 V", "2.00000e-15 V"],
      [[0.0123, 0], "%", "12.3000e-3 %", "0.00000 %", "12.3000e-3 %", "6.15000e-3 %"],
      [[2.5e-5, 12345678], "none", "25.0000e-6", "25.0000e-6", "12.3457e6", "6.17284e6"],
      [[NaN, -0, 7], "Hz", "NaN", "0.00000 Hz", "7.00000 Hz", "3.50000 Hz"],
      [[0.005, 2500], "mV", "5.00000 \u00b5V", "5.00000 \u00b5V", "2.50000 V", "1.25000 V"],
      [[0.002, 1500], "min", "2.00000e-3 min", "2.00000e-3 min", "1.50000e3 min", "750.001 min"],
    ];
    const exact = (v) => (Object.is(v, -0) ? "-0" : String(v));
    for (const [values, unit, first, minimum, maximum, mean] of cases) {
      const shown = await page.evaluate(`(async () => {
        const v = orv31tViewer;
        v.setCapture(${captureSource("[" + values.map(exact).join(",") + "]", { unit })});
        v.setCursor(0, ${values.length - 1});
        v.setCursor(1, 0);
        await ${FRAME};
        const stats = Object.fromEntries(Array.from(document.querySelectorAll("#stats tr"), (r) => [r.cells[0].textContent, r.cells[1]]));
        const cursor = document.querySelectorAll("#cursors tbody tr")[1].cells[3];
        const pick = (cell) => [cell.textContent, cell.dataset.exact];
        return { minimum: pick(stats.minimum), maximum: pick(stats.maximum), mean: pick(stats.mean), cursorB: pick(cursor) };
      })()`);
      const finite = values.filter(Number.isFinite);
      check(
        shown.minimum[0] === minimum &&
          shown.maximum[0] === maximum &&
          shown.mean[0] === mean &&
          shown.cursorB[0] === first &&
          shown.minimum[1] === exact(Math.min(...finite)) &&
          shown.maximum[1] === exact(Math.max(...finite)) &&
          shown.cursorB[1] === exact(values[0]),
        `${JSON.stringify(values.map(exact))} in ${unit}: ${first}; ${minimum} to ${maximum}, mean ${mean}; exact values on hover`,
        JSON.stringify(shown),
      );
    }
    checkQuiet(page);
  }

  return {
    "value-axis": (browser, file) => testValueAxis(browser, file),
    "time-axis": (browser, file) => testTimeAxis(browser, file),
    units: (browser, file) => testUnits(browser, file),
    pan: (browser, file) => testPan(browser, file),
    edges: (browser, file) => testEdges(browser, file),
    numbers: (browser, file) => testNumbers(browser, file),
  };
}
