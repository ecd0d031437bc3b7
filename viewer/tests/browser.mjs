// A headless Chromium driven over the DevTools protocol on its debugging
// pipe (fds 3 and 4): no port, no download, no other package.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const CHROMIUM = process.env.ORV31T_CHROMIUM || "/usr/bin/chromium";

export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), "orv31t-chromium-"));
  const args = [
    "--headless",
    "--disable-gpu",
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-extensions",
    "--disable-dev-shm-usage",
    "--hide-scrollbars",
    "--mute-audio",
    `--user-data-dir=${profile}`,
    "--remote-debugging-pipe",
    "about:blank",
  ];
  if (process.getuid && process.getuid() === 0) args.unshift("--no-sandbox");
  const child = spawn(CHROMIUM, args, { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => {
    stderr += chunk;
  });
  const toBrowser = child.stdio[3],
    fromBrowser = child.stdio[4];

  let nextId = 1;
  const pending = new Map();
  const listeners = [];
  let buffered = "";
  let exited = null;
  child.on("exit", (code, signal) => {
    exited = `chromium exited (${code ?? signal})`;
    for (const { reject } of pending.values()) reject(new Error(`${exited}\n${stderr}`));
    pending.clear();
  });
  fromBrowser.on("data", (chunk) => {
    buffered += chunk.toString("utf8");
    let end;
    while ((end = buffered.indexOf("\0")) >= 0) {
      const message = JSON.parse(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
      if (message.id !== undefined && pending.has(message.id)) {
        const { resolve, reject, method } = pending.get(message.id);
        pending.delete(message.id);
        if (message.error) reject(new Error(`${method}: ${message.error.message}`));
        else resolve(message.result);
      } else if (message.method) {
        for (const listener of listeners) listener(message);
      }
    }
  });

  function send(method, params = {}, sessionId) {
    if (exited) return Promise.reject(new Error(exited));
    const id = nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject, method });
      toBrowser.write(JSON.stringify(message) + "\0");
    });
  }

  async function close() {
    try {
      await send("Browser.close");
    } catch {
      /* already gone */
    }
    await new Promise((resolve) => (exited ? resolve() : child.once("exit", resolve)));
    rmSync(profile, { recursive: true, force: true });
  }

  // A new page of the given size; its events are collected in its lists and
  // passed to its `handlers`.
  // Each page has a window of its own, so that pages open side by side are
  // all visible and draw their frames.
  async function newPage(width, height) {
    const { targetId } = await send("Target.createTarget", { url: "about:blank", newWindow: true });
    const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
    const page = {
      requests: [],
      errors: [],
      loads: 0,
      // A test's own handlers of this page's events, by method.
      handlers: {},
      send: (method, params) => send(method, params, sessionId),
    };
    const listener = (message) => {
      if (message.sessionId !== sessionId) return;
      const p = message.params;
      if (message.method === "Network.requestWillBeSent") page.requests.push(p.request.url);
      else if (message.method === "Runtime.exceptionThrown")
        page.errors.push(p.exceptionDetails.exception?.description ?? p.exceptionDetails.text);
      else if (message.method === "Runtime.consoleAPICalled" && (p.type === "error" || p.type === "warning"))
        page.errors.push(`console.${p.type}: ` + p.args.map((a) => a.value ?? a.description).join(" "));
      else if (message.method === "Log.entryAdded" && p.entry.level === "error")
        page.errors.push(`log: ${p.entry.text}`);
      else if (message.method === "Page.loadEventFired") page.loads++;
      page.handlers[message.method]?.(p);
    };
    listeners.push(listener);
    await page.send("Network.enable");
    await page.send("Page.enable");
    await page.send("Runtime.enable");
    await page.send("Log.enable");
    await page.send("Emulation.setDeviceMetricsOverride", { width, height, deviceScaleFactor: 1, mobile: false });

    page.evaluate = async (expression) => {
      const reply = await page.send("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: true });
      if (reply.exceptionDetails)
        throw new Error(`in page: ${reply.exceptionDetails.exception?.description ?? reply.exceptionDetails.text}`);
      return reply.result.value;
    };
    page.waitFor = async (expression, timeoutMs) => {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        if (await page.evaluate(`Boolean(${expression})`)) return;
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${expression}`);
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    };
    page.open = async (url, timeoutMs) => {
      const loadsBefore = page.loads;
      await page.send("Page.navigate", { url });
      const deadline = Date.now() + timeoutMs;
      while (page.loads === loadsBefore) {
        if (Date.now() > deadline) throw new Error(`timed out loading ${url}`);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    };
    page.mouse = (type, x, y, extra = {}) =>
      page.send("Input.dispatchMouseEvent", { type, x, y, button: "none", ...extra });
    // Settles pending frames before a check reads the page.
    page.frame = () =>
      page.evaluate("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))");
    page.close = async () => {
      listeners.splice(listeners.indexOf(listener), 1);
      await send("Target.closeTarget", { targetId });
    };
    return page;
  }

  return { send, newPage, close };
}
