// Live mode: the page served by the live view (orv31t.scope) instead of a
// file. The server puts window.ORV31T_LIVE = {token, serial, deviceType,
// limits} in place of the capture; this adds Run, Single, Stop, the settings,
// Save and the rate, and shows each capture of the server's event stream
// through orv31tViewer.setCapture, which keeps the zoom and the cursors.
// Captures arrive as the data block's members in JSON; only the latest one
// is decoded and drawn, once per frame.
// window.orv31tLive exposes the state for the browser tests.
/* global viewer */

function startLive(config) {
  const token = "token=" + encodeURIComponent(config.token);
  const test = (window.orv31tLive = { shown: 0, number: 0, errors: [], state: null, rate: null, timing: null });
  const element = (tag, attributes = {}, text = "") => {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
    if (text) node.textContent = text;
    return node;
  };

  // ---- controls -----------------------------------------------------------------
  const panel = element("section", { id: "live", "aria-label": "Live view" });
  const buttons = element("div", { class: "live-buttons" });
  const run = element("button", { type: "button", id: "live-run" }, "Run");
  const single = element("button", { type: "button", id: "live-single" }, "Single");
  const stop = element("button", { type: "button", id: "live-stop" }, "Stop");
  const saveCsv = element("button", { type: "button", id: "live-save-csv", disabled: "" }, "Save CSV");
  const saveHtml = element("button", { type: "button", id: "live-save-html", disabled: "" }, "Save HTML");
  const status = element("span", { id: "live-status", "aria-live": "polite" }, "stopped");
  const rate = element("span", { id: "live-rate" }, "");
  const saveNote = element("span", { id: "live-save-note", "aria-live": "polite" }, "");
  buttons.append(run, single, stop, status, rate, saveCsv, saveHtml, saveNote);
  const error = element("p", { id: "live-error", role: "alert" });

  const form = element("form", { id: "live-settings" });
  const field = (name, label, input) => {
    input.name = name;
    input.id = "live-" + name.replace("_", "-");
    const wrapper = element("label", { for: input.id }, label + " ");
    wrapper.append(input);
    form.append(wrapper);
    return input;
  };
  const textInput = (size) => element("input", { type: "text", size: String(size), autocomplete: "off" });
  const choice = (options) => {
    const select = element("select");
    for (const [value, text] of options) select.append(element("option", { value }, text));
    return select;
  };
  const limits = config.limits;
  const inputs = {
    count: field("count", "count", textInput(8)),
    interval: field("interval", "interval", textInput(8)),
    clock_mode: field("clock_mode", "clock mode", choice(limits.clockModes.map((m) => [String(m), String(m)]))),
    trigger: field(
      "trigger",
      "trigger kind",
      choice([["none", "none"], ...limits.triggerKinds.map((k) => [String(k), String(k)])]),
    ),
    level: field("level", "level", textInput(8)),
    setting: field("setting", "setting", textInput(6)),
    sample_period: field("sample_period", "sample period (s)", textInput(8)),
    unit: field("unit", "unit", textInput(5)),
  };
  inputs.count.title = limits.minCount + " to " + limits.memory + " samples";
  inputs.interval.title = limits.minInterval + " to " + limits.maxInterval + " (clock mode 0)";
  inputs.setting.title = limits.settings[0] + " to " + limits.settings[1];
  inputs.sample_period.placeholder = inputs.unit.placeholder = "none";
  // Fields the user changed since the last Apply: only these are sent, and
  // only the others follow the settings of every state message, so that
  // another page's changes show here and Apply here does not undo them.
  const edited = new Set();
  for (const [name, input] of Object.entries(inputs))
    for (const kind of ["input", "change"]) input.addEventListener(kind, () => edited.add(name));
  const apply = element("button", { type: "submit", id: "live-apply" }, "Apply");
  const formMessage = element("span", { id: "live-settings-message", "aria-live": "polite" });
  form.append(apply, formMessage);
  panel.append(buttons, error, form);
  document.getElementById("chart-box").prepend(panel);
  const title = document.getElementById("title");
  const liveTitle = "ORV31T live view" + (config.serial ? ", serial " + config.serial : "");
  document.title = title.textContent = liveTitle;
  // Opened stopped with nothing to show (the live view starts so unless told
  // --run): the chart's place says where Run and Single are and what they do,
  // and Run stands out with the keyboard focus until a capture is shown.
  const waiting = document.querySelector("#chart .empty");
  let waitingText = "";
  const showWaiting = (mode) => {
    // Not over a message the viewer put there (a capture it could not show).
    if (!waiting || (waitingText && waiting.textContent !== waitingText)) return;
    waitingText = waiting.textContent =
      mode === "stopped"
        ? "Stopped, no capture yet. Run (above) records capture after capture; Single records one capture, then stops."
        : "Recording: no capture yet.";
  };
  showWaiting("stopped");

  async function post(path, body) {
    const reply = await fetch(path + "?" + token, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? "{}" : JSON.stringify(body),
    });
    let answer = {};
    try {
      answer = await reply.json();
    } catch {
      answer = { error: "the server answered " + reply.status };
    }
    if (!reply.ok && !answer.error) answer.error = "the server answered " + reply.status;
    return answer;
  }
  const showError = (text) => {
    error.textContent = text || "";
    if (text) test.errors.push(text);
  };
  for (const [button, path] of [
    [run, "/run"],
    [single, "/single"],
    [stop, "/stop"],
  ])
    button.addEventListener("click", () =>
      post(path).then(
        (answer) => answer.error && showError(answer.error),
        (failure) => showError("the live view's server cannot be reached (" + failure.message + ")"),
      ),
    );

  // A number when the text is one; otherwise the text, which the server
  // refuses with its message.
  const number = (text) => (text.trim() !== "" && Number.isFinite(Number(text)) ? Number(text) : text);
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    const all = {
      count: () => number(inputs.count.value),
      interval: () => number(inputs.interval.value),
      clock_mode: () => Number(inputs.clock_mode.value),
      trigger: () => (inputs.trigger.value === "none" ? null : Number(inputs.trigger.value)),
      level: () => number(inputs.level.value),
      setting: () => number(inputs.setting.value),
      sample_period: () => (inputs.sample_period.value.trim() === "" ? null : number(inputs.sample_period.value)),
      unit: () => (inputs.unit.value === "" ? null : inputs.unit.value),
    };
    const sent = [...edited];
    const changes = Object.fromEntries(sent.map((name) => [name, all[name]()]));
    formMessage.textContent = "";
    form.classList.remove("refused");
    post("/settings", changes).then(
      (answer) => {
        if (answer.error) {
          formMessage.textContent = answer.error;
          form.classList.add("refused");
        } else {
          formMessage.textContent = "applied to the next capture";
          // Edited again while the request was on its way: kept.
          for (const name of sent) if (all[name]() === changes[name]) edited.delete(name);
          fillSettings(answer.settings);
        }
      },
      (failure) => (formMessage.textContent = "not applied: " + failure.message),
    );
  });

  function fillSettings(settings) {
    for (const [name, input] of Object.entries(inputs)) {
      if (edited.has(name)) continue;
      const value = settings[name];
      const text = value === null ? (name === "trigger" ? "none" : "") : String(value);
      // Written only when it differs: a state message comes with every capture.
      if (input.value !== text) input.value = text;
    }
  }

  // Save: the server writes the capture shown with the package's writers.
  // It keeps the capture this page last reported shown and the one it sent
  // after it; while a save is on its way the page reports no newer capture,
  // so the one being saved is still kept however late the request arrives.
  let shownNumber = 0;
  let saving = 0;
  let unreported = null;
  function reportShown(number) {
    if (saving > 0) {
      unreported = number;
      return;
    }
    // The server sends the next capture once this one is shown, so a report
    // lost on its way is sent again until answered, while its stream lasts
    // (a refusal, 409, means the stream has gone on without it).
    const from = stream;
    const send = (delay) =>
      fetch("/shown?stream=" + from + "&capture=" + number + "&" + token, { method: "POST" }).then(
        (reply) => reply.status < 500 || retry(delay),
        () => retry(delay),
      );
    const retry = (delay) => {
      if (from !== stream || events.readyState === EventSource.CLOSED || disconnected) return;
      setTimeout(() => send(Math.min(delay * 2, 2000)), delay);
    };
    lastReported = number;
    send(100);
  }
  let lastReported = null;
  // A tab frozen in the background may have lost its report.
  document.addEventListener("resume", () => lastReported !== null && reportShown(lastReported));
  function saved() {
    saving--;
    if (saving === 0 && unreported !== null) {
      const number = unreported;
      unreported = null;
      reportShown(number);
    }
  }
  function save(format) {
    const number = shownNumber;
    saveNote.textContent = "";
    saving++;
    fetch("/save?format=" + format + "&capture=" + number + "&" + token)
      .then(
        async (reply) => {
          if (!reply.ok) return showError("not saved: " + (await reply.text()).trim());
          const link = element("a", { href: URL.createObjectURL(await reply.blob()) });
          link.download = "orv31t-capture-" + number + "." + format;
          document.body.append(link);
          link.click();
          link.remove();
          setTimeout(() => URL.revokeObjectURL(link.href), 60000);
          test.saved = (test.saved || 0) + 1;
          saveNote.textContent = "saved " + link.download;
        },
        (failure) => showError("not saved: " + failure.message),
      )
      .finally(saved);
  }
  saveCsv.addEventListener("click", () => save("csv"));
  saveHtml.addEventListener("click", () => save("html"));

  // ---- the stream -------------------------------------------------------------------
  // Captures per second over the last RATE_WINDOW_MS; none shown in that
  // time is 0 captures/s, not the last figure kept.
  const RATE_WINDOW_MS = 3000;
  const arrivals = [];
  function showRate(now) {
    if (test.shown === 0) return;
    while (arrivals.length > 2 && now - arrivals[0] > RATE_WINDOW_MS) arrivals.shift();
    const last = arrivals[arrivals.length - 1];
    let perSecond = null;
    if (now - last > RATE_WINDOW_MS) perSecond = 0;
    else if (arrivals.length > 1) perSecond = ((arrivals.length - 1) * 1000) / (last - arrivals[0]);
    test.rate = perSecond;
    rate.textContent =
      "capture " + shownNumber + (perSecond === null ? "" : ", " + perSecond.toPrecision(3) + " captures/s");
  }
  setInterval(() => showRate(performance.now()), 500);
  let pending = null;
  let frameAsked = false;
  function showLatest() {
    frameAsked = false;
    if (pending === null) return;
    const received = pending.received,
      text = pending.text;
    pending = null;
    const parsedAt = performance.now();
    const data = JSON.parse(text);
    const parseMs = performance.now() - parsedAt;
    const drawn = viewer.setCapture(data);
    document.title = title.textContent = liveTitle;
    reportShown(data.number);
    if (!drawn) return;
    run.classList.remove("suggested");
    shownNumber = test.number = data.number;
    test.shown++;
    saveCsv.disabled = saveHtml.disabled = false;
    const now = performance.now();
    arrivals.push(now);
    showRate(now);
    test.timing = Object.assign({ parseMs, waitMs: parsedAt - received, showMs: now - parsedAt }, data.timing);
  }

  const events = new EventSource("/events?" + token);
  let stream = "";
  events.addEventListener("hello", (event) => (stream = encodeURIComponent(JSON.parse(event.data).stream)));
  events.addEventListener("capture", (event) => {
    pending = { text: event.data, received: performance.now() };
    if (!frameAsked) {
      frameAsked = true;
      requestAnimationFrame(showLatest);
    }
  });
  events.addEventListener("state", (event) => {
    const state = JSON.parse(event.data);
    const first = test.state === null;
    test.state = state;
    // A message of the server ("stopped", why it stopped) is no error: it
    // goes with the status, the error line holds errors alone.
    const modeText = state.mode === "run" ? "running" : state.mode === "single" ? "single capture" : "stopped";
    status.textContent = state.message && !state.error ? state.message : modeText;
    panel.dataset.mode = state.mode;
    const idle = state.mode === "stopped" && test.shown === 0;
    run.classList.toggle("suggested", idle);
    if (first && idle) run.focus();
    if (test.shown === 0) showWaiting(state.mode);
    if (state.error) showError(state.error);
    else error.textContent = "";
    fillSettings(state.settings);
  });
  // The browser reconnects a dropped stream by itself, for ever, and a
  // reconnect to a hung server may wait without an answer: after
  // FAILED_RECONNECTS refused attempts, or RECONNECT_WAIT_MS without the
  // stream open again, the server is taken as gone and the page stops
  // saying what it last heard.
  const FAILED_RECONNECTS = 2;
  const RECONNECT_WAIT_MS = 8000;
  let failures = 0;
  let disconnected = false;
  let reconnectTimer = null;
  const goneText = "the live view's server has gone: reload the page once it runs again";
  const showDisconnected = () => {
    if (disconnected) return;
    disconnected = test.disconnected = true;
    status.textContent = "disconnected";
    panel.dataset.mode = "disconnected";
    showError(goneText);
  };
  events.addEventListener("open", () => {
    failures = 0;
    clearTimeout(reconnectTimer);
    reconnectTimer = null;
    if (disconnected) {
      disconnected = test.disconnected = false;
      if (error.textContent === goneText) error.textContent = "";
    }
  });
  events.addEventListener("error", () => {
    failures++;
    if (events.readyState === EventSource.CLOSED || failures > FAILED_RECONNECTS) showDisconnected();
    else if (reconnectTimer === null)
      reconnectTimer = setTimeout(
        () => events.readyState !== EventSource.OPEN && showDisconnected(),
        RECONNECT_WAIT_MS,
      );
  });
  test.events = events;
}

if (window.ORV31T_LIVE) startLive(window.ORV31T_LIVE);
