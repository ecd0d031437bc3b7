// Checks of the page's keys, views, export, print, colour scheme and a
// file cut short; browser_test.mjs runs them by name beside its own:
//   keys FILE DOC.md        the chart keys after the toolbar's buttons; Z
//                           goes back through the views; ? lists the keys,
//                           the same list as the guide's table
//   overview FILE           the strip under a zoomed chart: what it draws,
//                           the range it marks, press and drag on it
//   export FILE DIR ORV31T PYTHON PYTHONPATH
//                           the chart as PNG, the samples as a capture file
//                           that orv31t convert and orv31t.load read back
//   casebook DIR BOOK       pages of the case book's accepted files (DIR/NAME.html,
//                           from orv31t convert) save each file as the book says
//   written FILE CSV        the page of CSV (from orv31t convert) saves CSV back
//   incomplete FILE         copies of the page cut short say so
//   media FILE [SHOT.png]   dark colour scheme; a print that fits one page;
//                           a screenshot, zoomed with cursors, in the dark
//   demo FILE               the demo's page shows times and values with units
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

export function featureChecks({ check, say, openPage, checkQuiet, click, drag, key, press, GEOMETRY, SCALES }) {
  const VIEW = `(() => { const s = orv31tViewer.plot.scales; return [s.x.min, s.x.max, s.y.min, s.y.max]; })()`;
  const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
  const typeKey = (page, text, code) => key(page, text, code);

  async function clickElement(page, selector) {
    const box = await page.evaluate(
      `(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()`,
    );
    await click(page, box[0], box[1]);
  }

  // The guide's table of keys as [keys, action] rows (a group row: one cell).
  function guideKeys(doc) {
    const lines = readFileSync(doc, "utf8").split("\n");
    const start = lines.indexOf("| Keys | What they do |");
    if (start < 0) return [];
    const rows = [];
    for (const line of lines.slice(start + 2)) {
      if (!line.startsWith("|")) break;
      const cells = line
        .slice(1, -1)
        .split(" | ")
        .map((cell) => cell.trim().replace(/\\\|/g, "|"));
      const group = /^\*\*(.*)\*\*$/.exec(cells[0]);
      rows.push(group ? [group[1]] : cells);
    }
    return rows;
  }

  async function testKeys(browser, file, doc) {
    say(`${file}: keys`);
    const page = await openPage(browser, file);
    // The toolbar's buttons leave the chart keys to the chart.
    for (const button of ["#whole-capture", "#fit-values", "#export-png"]) {
      await page.evaluate("orv31tViewer.reset()");
      await clickElement(page, button);
      const before = await page.evaluate(SCALES);
      await typeKey(page, "+", "Equal");
      const after = await page.evaluate(SCALES);
      const focused = await page.evaluate("document.activeElement.id");
      check(
        Math.abs((after.x[1] - after.x[0]) / (before.x[1] - before.x[0]) - 0.5) < 1e-9,
        `after a click on ${button} (focused: ${focused}), + zooms the chart`,
        `${JSON.stringify(before.x)} -> ${JSON.stringify(after.x)}`,
      );
    }

    // Each gesture is one step back: keys, a drag zoom, a Shift+drag pan of many redraws, the values.
    await page.evaluate("document.activeElement.blur(); orv31tViewer.reset()");
    await page.frame();
    const geometry = await page.evaluate(GEOMETRY);
    const y = geometry.top + geometry.height / 2;
    const views = [await page.evaluate(VIEW)];
    const steps = [
      ["+", () => typeKey(page, "+", "Equal")],
      ["\u2192", () => press(page, "ArrowRight")],
      ["drag zoom", () => drag(page, geometry.left + 100, geometry.left + 400, y)],
      ["Shift+drag", () => drag(page, geometry.left + 300, geometry.left + 200, y, 8)],
      [
        "a turn of the wheel (three notches)",
        async () => {
          await page.mouse("mouseMoved", geometry.left + 250, y);
          for (let notch = 0; notch < 3; notch++)
            await page.mouse("mouseWheel", geometry.left + 250, y, { deltaX: 0, deltaY: -100 });
          await page.frame();
        },
      ],
      ["PageUp", () => press(page, "PageUp")],
      ["\u2191", () => press(page, "ArrowUp")],
    ];
    for (const [, step] of steps) {
      await step();
      views.push(await page.evaluate(VIEW));
    }
    check(new Set(views.map(String)).size === views.length, "each step changed the view", JSON.stringify(views));
    const back = [];
    for (let k = 0; k < steps.length; k++) {
      if (k === 2) await press(page, "Backspace");
      else await typeKey(page, "z", "KeyZ");
      back.push(await page.evaluate(VIEW));
    }
    check(
      same(back, views.slice(0, -1).reverse()),
      `Z (and Backspace) go back through the views exactly: ${steps.map((s) => s[0]).join(", ")}`,
      JSON.stringify({ views, back }),
    );
    await typeKey(page, "z", "KeyZ");
    check(same(await page.evaluate(VIEW), views[0]), "Z with no view before leaves the view");

    // ? lists every key, the guide's list; Escape hides it and the keys act on the chart again.
    await typeKey(page, "?", "Slash");
    const listed = await page.evaluate(`({ shown: !document.getElementById("keys-help").hidden,
      rows: Array.from(document.querySelectorAll("#keys-help tr"), (r) => Array.from(r.cells, (c) => c.textContent)) })`);
    const guide = guideKeys(doc);
    check(listed.shown && listed.rows.length > 10, `? shows the list of ${listed.rows.length} keys`);
    check(same(listed.rows, guide), "the list is the guide's table of keys", JSON.stringify({ listed, guide }));
    await press(page, "Escape");
    await typeKey(page, "+", "Equal");
    const state = await page.evaluate(`({ hidden: document.getElementById("keys-help").hidden, view: ${VIEW} })`);
    check(
      state.hidden && state.view[1] - state.view[0] < views[0][1] - views[0][0],
      "Escape hides it",
      JSON.stringify(state),
    );
    checkQuiet(page);
  }

  // The strip's column k covers samples floor(k n / columns) to floor((k + 1) n / columns).
  const STRIP = `(() => {
    const o = orv31tViewer.overview, strip = document.getElementById("overview");
    const data = strip.getContext("2d").getImageData(0, 0, strip.width, strip.height).data;
    const values = orv31tViewer.values, n = values.length, s = orv31tViewer.statistics, rows = strip.height - 1;
    const wrong = [];
    for (let k = o.left + 1; k < o.right - 1; k++) {
      let min = Infinity, max = -Infinity;
      for (let i = Math.floor((k * n) / o.columns); i <= Math.min(n - 1, Math.floor(((k + 1) * n) / o.columns)); i++)
        if (Number.isFinite(values[i])) { min = Math.min(min, values[i]); max = Math.max(max, values[i]); }
      const top = Math.round(((s.max - max) / (s.max - s.min)) * rows), bottom = Math.round(((s.max - min) / (s.max - s.min)) * rows);
      for (let r = 0; r <= rows; r++) {
        const painted = data[4 * (r * strip.width + k) + 3] > 0;
        if (painted !== (r >= top && r <= bottom)) { wrong.push([k, r, top, bottom]); break; }
      }
    }
    const rect = strip.getBoundingClientRect(), over = orv31tViewer.plot.over.getBoundingClientRect();
    return { shown: o.shown, left: o.left, right: o.right, columns: o.columns, wrong: wrong.slice(0, 5), checked: o.right - o.left - 2,
             rect: [rect.left, rect.top, rect.width, rect.height], over: [over.left, over.width], visible: getComputedStyle(strip).visibility };
  })()`;

  async function testOverview(browser, file) {
    say(`${file}: overview strip`);
    const page = await openPage(browser, file);
    const count = await page.evaluate("orv31tViewer.values.length");
    check(
      (await page.evaluate(`getComputedStyle(document.getElementById("overview")).visibility`)) === "hidden",
      "no strip while the whole capture is shown",
    );
    const [lo, hi] = [Math.floor(count * 0.2), Math.floor(count * 0.8)];
    await page.evaluate(`orv31tViewer.showRange(${lo}, ${hi})`);
    await page.frame();
    let strip = await page.evaluate(STRIP);
    check(
      strip.visible === "visible" && strip.rect[0] === strip.over[0] && strip.rect[2] === strip.over[1],
      "zoomed: the strip under the plot area, as wide",
      JSON.stringify(strip),
    );
    check(
      strip.checked > strip.columns / 2 && strip.wrong.length === 0,
      `each of ${strip.checked} columns in view drawn from its samples' minimum to maximum`,
      JSON.stringify(strip.wrong),
    );
    const mark = (index) => Math.round((index / (count - 1)) * strip.columns);
    check(
      Math.abs(strip.left - mark(lo)) <= 1 && Math.abs(strip.right - mark(hi)) <= 1,
      "the range in view marked at its columns",
      JSON.stringify([strip.left, strip.right, mark(lo), mark(hi)]),
    );

    // A press outside the range in view centres it there; a drag moves it along, one step back.
    const span = hi - lo;
    const stripY = strip.rect[1] + strip.rect[3] / 2;
    const pressAt = strip.rect[0] + strip.columns * 0.9;
    await click(page, pressAt, stripY);
    let scales = await page.evaluate(SCALES);
    const centre = ((pressAt - strip.rect[0]) / strip.columns) * (count - 1);
    const clamped = Math.min(centre, count - 1 - span / 2);
    check(
      Math.abs((scales.x[0] + scales.x[1]) / 2 - clamped) < 1e-6 && Math.abs(scales.x[1] - scales.x[0] - span) < 1e-6,
      "a press on the strip centres the view there",
      JSON.stringify({ x: scales.x, clamped }),
    );
    await page.evaluate(`orv31tViewer.showRange(${lo}, ${hi})`);
    await press(page, "ArrowLeft"); // a step of its own before the drag
    const before = await page.evaluate(SCALES);
    const from = strip.rect[0] + (strip.left + strip.right) / 2;
    await drag(page, from, from + 100, stripY);
    scales = await page.evaluate(SCALES);
    const moved = (100 / strip.columns) * (count - 1);
    check(
      Math.abs(scales.x[0] - before.x[0] - moved) < 1e-6 && Math.abs(scales.x[1] - scales.x[0] - span) < 1e-6,
      "a drag on the strip moves the view by its distance",
      JSON.stringify({ before: before.x, after: scales.x, moved }),
    );
    await key(page, "z", "KeyZ");
    check(same((await page.evaluate(SCALES)).x, before.x), "Z undoes the whole drag in one step");
    checkQuiet(page);
  }

  const DOWNLOADED = `(async () => { const d = orv31tViewer.lastDownload; return d ? { name: d.name, text: await d.blob.text() } : null; })()`;
  const lines = (text) => text.split("\n").map((line) => (line.startsWith("# writer: ") ? "# writer: ..." : line));
  const header = (text) =>
    Object.fromEntries(
      text
        .split("\n")
        .filter((l) => l.startsWith("# ") && l.includes(": "))
        .map((l) => l.slice(2).split(": ")),
    );
  const BITS = (from, to) =>
    `Array.from(new BigUint64Array(orv31tViewer.values.slice(${from}, ${to + 1}).buffer), (b) => b.toString(16))`;

  async function testExport(browser, file, dir, orv31t, python3, pythonPath) {
    say(`${file}: the chart as PNG, the samples as a capture file`);
    const page = await openPage(browser, file);
    const trigger = await page.evaluate("orv31tViewer.triggerIndex");

    // PNG: the chart's pixels on the page's ground.
    await page.evaluate(
      `orv31tViewer.showRange(${trigger - 300}, ${trigger + 500}); orv31tViewer.setCursor(0, ${trigger + 20})`,
    );
    await page.frame();
    await clickElement(page, "#export-png");
    await page.waitFor(`orv31tViewer.lastDownload && orv31tViewer.lastDownload.name.endsWith(".png")`, 10000);
    const png = await page.evaluate(`(async () => {
      const d = orv31tViewer.lastDownload, image = await createImageBitmap(d.blob), source = orv31tViewer.plot.ctx.canvas;
      const canvas = document.createElement("canvas");
      canvas.width = image.width; canvas.height = image.height;
      const ctx = canvas.getContext("2d");
      ctx.drawImage(image, 0, 0);
      const got = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
      const want = source.getContext("2d").getImageData(0, 0, source.width, source.height).data;
      let differ = 0, inked = 0, opaque = true;
      for (let i = 0; i < want.length; i += 4) {
        if (got[i + 3] !== 255) opaque = false;
        if (want[i + 3] === 255) { inked++; if (got[i] !== want[i] || got[i + 1] !== want[i + 1] || got[i + 2] !== want[i + 2]) differ++; }
      }
      return { name: d.name, type: d.blob.type, size: [image.width, image.height], canvas: [source.width, source.height], differ, inked, opaque };
    })()`);
    check(
      png.type === "image/png" && same(png.size, png.canvas) && png.opaque && png.inked > 1000 && png.differ === 0,
      `PNG ${png.name}: the chart's ${png.size.join("x")} pixels, axes and cursor included, on an opaque ground`,
      JSON.stringify(png),
    );

    // Capture files: the view around the trigger; between cursors without it.
    const cases = [
      ["view", trigger - 300, trigger + 500, null],
      ["cursors", 100, trigger - 1, [trigger - 1, 100]],
    ];
    for (const [what, from, to, cursors] of cases) {
      await page.evaluate(
        cursors
          ? `orv31tViewer.setCursor(0, ${cursors[0]}); orv31tViewer.setCursor(1, ${cursors[1]})`
          : `orv31tViewer.setCursor(0, null); orv31tViewer.setCursor(1, null); orv31tViewer.showRange(${from}, ${to})`,
      );
      await page.frame();
      await clickElement(page, "#export-csv");
      await page.waitFor(
        `orv31tViewer.lastDownload && orv31tViewer.lastDownload.name.endsWith("${from}-${to}.csv")`,
        10000,
      );
      const saved = await page.evaluate(DOWNLOADED);
      const fields = header(saved.text);
      const inside = trigger >= from && trigger <= to;
      check(
        fields.count === String(inside ? to - trigger + 1 : to - from + 1) &&
          fields.trigger_index === (inside ? String(trigger - from) : "none") &&
          (inside || (fields.trigger_kind === "none" && fields.trigger_level === "none")),
        `${what}: samples ${from}..${to} in ${saved.name}, count and trigger fields as the samples kept call for`,
        JSON.stringify(fields),
      );
      const csv = join(dir, `saved-${what}.csv`),
        again = join(dir, `saved-${what}-again.csv`);
      writeFileSync(csv, saved.text);
      const convert = spawnSync(orv31t, ["convert", csv, "--out", again], { encoding: "utf8" });
      check(
        convert.status === 0 && same(lines(readFileSync(again, "utf8")), lines(saved.text)),
        `${what}: orv31t convert reads it and writes it back the same, but for the writer line`,
        convert.stderr,
      );
      const python = spawnSync(
        python3,
        [
          "-c",
          "import sys, orv31t; c = orv31t.load(sys.argv[1]); print(' '.join('%x' % b for b in c.values.view('<u8')))",
          csv,
        ],
        { encoding: "utf8", env: { ...process.env, PYTHONPATH: pythonPath, PYTHONDONTWRITEBYTECODE: "1" } },
      );
      check(
        python.status === 0 && same(python.stdout.trim().split(" "), await page.evaluate(BITS(from, to))),
        `${what}: orv31t.load reads the ${to - from + 1} values bit for bit`,
        python.stderr,
      );
    }

    // The browser downloads the file (the page's policy lets it).
    const downloads = mkdtempSync(join(tmpdir(), "orv31t-download-"));
    try {
      // The browser writes to a temporary name and renames it when done: its
      // report that the download completed is the event to wait for.
      let completed = false;
      page.handlers["Page.downloadProgress"] = (event) => {
        if (event.state === "completed") completed = true;
      };
      await page.send("Page.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
      await clickElement(page, "#export-csv");
      const name = (await page.evaluate(DOWNLOADED)).name;
      const path = join(downloads, name);
      for (const deadline = Date.now() + 60000; !completed && Date.now() < deadline;)
        await new Promise((resolve) => setTimeout(resolve, 50));
      const text = completed && existsSync(path) ? readFileSync(path, "utf8") : null;
      check(text === (await page.evaluate(DOWNLOADED)).text, `the browser saved ${name} as made`);
    } finally {
      // The browser may still tidy its own temporary files there after the
      // download completed: no more downloads, and the removal retries.
      await page.send("Page.setDownloadBehavior", { behavior: "deny" });
      rmSync(downloads, { recursive: true, force: true, maxRetries: 20 });
    }

    // Header texts no capture file holds: nothing saved, the field named.
    const refused = await page.evaluate(`(() => {
      const v = orv31tViewer, pairs = Array.from(v.display.capture.metadata).map(([k, t]) => [k, k === "writer" ? "two\\nlines" : t]);
      v.setCapture({ metadata: pairs, table: [], codeChunks: [], valueChunks: [[1, 2, 3]] });
      v.lastDownload = null;
      document.getElementById("export-csv").click();
      return { download: v.lastDownload, status: document.getElementById("export-status").textContent };
    })()`);
    check(
      refused.download === null && /writer/.test(refused.status),
      "a header text a capture file cannot hold: nothing saved, the field named",
      JSON.stringify(refused),
    );
    checkQuiet(page);
  }

  // The page's data names every NaN alike: a NaN's sign does not reach it.
  const withoutNanSigns = (text) => text.replace(/^(\d+,(?:[^,\n]*,)*)-nan$/gm, "$1nan");

  // The whole capture saved as the file it came from, but for the writer line.
  async function savedWhole(page) {
    await page.evaluate(`orv31tViewer.lastDownload = null; document.getElementById("export-csv").click()`);
    await page.waitFor(`orv31tViewer.lastDownload`, 60000);
    return page.evaluate(DOWNLOADED);
  }

  async function testWritten(browser, file, csv) {
    say(`${file}: saves ${csv} back`);
    const page = await openPage(browser, file);
    const saved = await savedWhole(page);
    const want = withoutNanSigns(readFileSync(csv, "utf8"));
    const differ = lines(saved.text).findIndex((line, k) => line !== lines(want)[k]);
    check(
      differ < 0 && same(lines(saved.text), lines(want)),
      `all ${want.split("\n").length - 17} rows written as the Python writer wrote them`,
      `line ${differ + 1}: ${lines(saved.text)[differ]} vs ${lines(want)[differ]}`,
    );
    checkQuiet(page);
  }

  async function testCasebook(browser, dir, book) {
    say(`${book}: pages of the accepted files save them as the book says`);
    const folder = book.replace(/[^/]*$/, "");
    const accepted = readFileSync(book, "utf8")
      .split("\n")
      .filter((row) => row && !row.startsWith("#"))
      .map((row) => row.split("\t"))
      .filter((row) => row[1] === "accept");
    for (const [name, , , expected] of accepted) {
      const page = await openPage(browser, join(dir, name.replace(/\.csv$/, ".html")));
      const saved = await savedWhole(page);
      const want = withoutNanSigns(readFileSync(folder + expected, "utf8"));
      check(same(lines(saved.text), lines(want)), `${name}: written back as ${expected}`, saved.text);
    }
  }

  async function testIncomplete(browser, file) {
    say(`${file}: copies cut short`);
    const text = readFileSync(file, "latin1");
    const dir = mkdtempSync(join(tmpdir(), "orv31t-cut-"));
    try {
      const cuts = [
        ["in the data", text.indexOf("codeChunks.push(") + 100],
        ["in the chart library", text.indexOf("/* uPlot ") + 5000],
        ["in the viewer's script", text.lastIndexOf("<script>") + 2000],
      ];
      for (const [where, at] of cuts) {
        const cut = join(dir, "cut.html");
        writeFileSync(cut, text.slice(0, at), "latin1");
        const page = await browser.newPage(1000, 700);
        await page.open(pathToFileURL(cut).href + "#" + at, 30000);
        let said = null;
        try {
          await page.waitFor(`document.querySelector("#chart .empty").textContent.includes("cut short")`, 10000);
          said = await page.evaluate(`document.querySelector("#chart .empty").textContent`);
        } catch {
          said = null;
        }
        check(said !== null, `cut ${where} (byte ${at}): the page says it is incomplete`, String(said));
        await page.close();
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }

  // Pixels of the chart's canvas near a colour, in the plot area and under it (the time axis).
  const COLOURS = (name) => `(() => {
    const u = orv31tViewer.plot, ctx = u.ctx, probe = document.createElement("canvas").getContext("2d");
    probe.fillStyle = getComputedStyle(document.documentElement).getPropertyValue(${JSON.stringify(name)}).trim();
    probe.fillRect(0, 0, 1, 1);
    const [r, g, b] = probe.getImageData(0, 0, 1, 1).data;
    const near = (data) => { let n = 0; for (let i = 0; i < data.length; i += 4)
      if (data[i + 3] > 100 && Math.abs(data[i] - r) + Math.abs(data[i + 1] - g) + Math.abs(data[i + 2] - b) < 40) n++; return n; };
    return { colour: [r, g, b], plot: near(ctx.getImageData(u.bbox.left, u.bbox.top, u.bbox.width, u.bbox.height).data),
             axis: near(ctx.getImageData(u.bbox.left, u.bbox.top + u.bbox.height + 4, u.bbox.width, 30).data),
             ground: getComputedStyle(document.documentElement).backgroundColor };
  })()`;

  async function testMedia(browser, file, screenshot) {
    say(`${file}: colour scheme and print`);
    const page = await openPage(browser, file);
    const light = { signal: await page.evaluate(COLOURS("--signal")), ink: await page.evaluate(COLOURS("--ink")) };
    await page.send("Emulation.setEmulatedMedia", { features: [{ name: "prefers-color-scheme", value: "dark" }] });
    await page.waitFor("orv31tViewer.schemeChanges >= 1", 10000);
    await page.frame();
    const dark = { signal: await page.evaluate(COLOURS("--signal")), ink: await page.evaluate(COLOURS("--ink")) };
    const luminance = (text) =>
      text
        .match(/\d+/g)
        .slice(0, 3)
        .reduce((a, b) => a + Number(b), 0) / 3;
    check(
      luminance(dark.signal.ground) < 60 && luminance(light.signal.ground) > 200,
      "dark scheme: a dark ground",
      dark.signal.ground,
    );
    check(
      !same(dark.signal.colour, light.signal.colour) && dark.signal.plot > 200 && dark.ink.axis > 50,
      "dark scheme: the trace and the axis labels drawn in its colours",
      JSON.stringify({ light, dark }),
    );
    await page.send("Emulation.setEmulatedMedia", { features: [{ name: "prefers-color-scheme", value: "light" }] });
    await page.waitFor("orv31tViewer.schemeChanges >= 2", 10000);
    await page.frame();
    const back = await page.evaluate(COLOURS("--signal"));
    check(
      back.plot === light.signal.plot && same(back.colour, light.signal.colour),
      "light scheme again: drawn as before",
    );

    // Print: the chart takes the page's width, and all fits one sheet of A4 or Letter.
    const screenWidth = await page.evaluate("orv31tViewer.plot.width");
    for (const [paper, width, height] of [
      ["A4", 8.27, 11.69],
      ["Letter", 8.5, 11],
    ]) {
      const { data } = await page.send("Page.printToPDF", { paperWidth: width, paperHeight: height });
      const pdf = Buffer.from(data, "base64").toString("latin1");
      const pages = (pdf.match(/\/Type\s*\/Page\b/g) || []).length;
      const printed = await page.evaluate("orv31tViewer.printWidth");
      check(
        pages === 1 && printed > 300 && printed < (width - 0.95) * 96,
        `printed on ${paper}: one page, the chart ${printed} px wide`,
        JSON.stringify({ pages, printed }),
      );
    }
    await page.waitFor(`orv31tViewer.plot.width === ${screenWidth}`, 10000);
    check(true, "after printing the chart is as wide as the window again");
    if (screenshot) {
      await page.send("Emulation.setEmulatedMedia", { features: [{ name: "prefers-color-scheme", value: "dark" }] });
      await page.waitFor("orv31tViewer.schemeChanges >= 3", 10000);
      const count = await page.evaluate("orv31tViewer.values.length");
      const at = (f) => Math.floor(count * f);
      await page.evaluate(
        `orv31tViewer.showRange(${at(0.3)}, ${at(0.6)}); orv31tViewer.setCursor(0, ${at(0.35)}); orv31tViewer.setCursor(1, ${at(0.5)})`,
      );
      await page.frame();
      const { data } = await page.send("Page.captureScreenshot", { format: "png" });
      writeFileSync(screenshot, Buffer.from(data, "base64"));
      say(`  screenshot: ${screenshot}`);
    }
    checkQuiet(page);
  }

  async function testDemo(browser, file) {
    say(`${file}: the demo's page`);
    const page = await openPage(browser, file);
    const labels = await page.evaluate(
      `[0, 1].map((k) => orv31tViewer.plot.axes[k].label(orv31tViewer.plot, k, 0, 0)).concat(document.getElementById("subtitle").textContent)`,
    );
    check(
      /^time \((ms|µs|s)\)/.test(labels[0]) && labels[1] === "value (V)" && labels[2].includes("sample period"),
      "times with their unit on the time axis, values in V",
      JSON.stringify(labels),
    );
    checkQuiet(page);
  }

  return {
    keys: (browser, file, rest) => testKeys(browser, file, rest[0]),
    overview: (browser, file) => testOverview(browser, file),
    export: (browser, file, rest) => testExport(browser, file, ...rest),
    casebook: (browser, dir, rest) => testCasebook(browser, dir, rest[0]),
    written: (browser, file, rest) => testWritten(browser, file, rest[0]),
    incomplete: (browser, file) => testIncomplete(browser, file),
    media: (browser, file, rest) => testMedia(browser, file, rest[0]),
    demo: (browser, file) => testDemo(browser, file),
  };
}
