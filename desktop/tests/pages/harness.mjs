// Shared pieces of the page tests: the real program on a data folder, and one headless browser
// whose requests may reach 127.0.0.1 only.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, mkdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
export const sourceDir = process.env.QZ_SOURCE_DIR || join(dirname(new URL(import.meta.url).pathname), "..", "..", "..");
const { chromium } = require(join(sourceDir, "node_modules", "playwright-core"));

export function tempDir(prefix = "qz-pages-") {
  return mkdtempSync(join(tmpdir(), prefix));
}

export function writeJson(path, value) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, JSON.stringify(value));
}

// Starts the headless program (with testVoice, the test build); resolves with {url, port, stderr, stop}.
export async function startProgram({ lawDir, appRoot, env = {}, testVoice }) {
  const bin = testVoice ? process.env.QZ_DESK_TEST_BIN : process.env.QZ_DESK_BIN;
  if (!bin) throw new Error((testVoice ? "QZ_DESK_TEST_BIN" : "QZ_DESK_BIN") + " is not set");
  if (testVoice) env = { ...env, ...fakeVoice(appRoot, testVoice) };
  const child = spawn(bin, [], {
    env: { PATH: process.env.PATH, QZ_HEADLESS: "1", QZ_PORT: "0", QZ_NO_UPDATE: "1", QZ_DESK_DATA: lawDir, QZ_APP_ROOT: appRoot, ...env },
    stdio: ["ignore", "pipe", "pipe"]
  });
  let err = "";
  child.stderr.on("data", (d) => { err += d; });
  const port = await new Promise((resolve, reject) => {
    let out = "";
    // A sanitizer build on a loaded machine can take a while; a start that never comes ends the
    // program too, so the test run ends with the failure instead of waiting on its pipes.
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error("program did not start: " + err));
    }, 90000);
    child.stdout.on("data", (d) => {
      out += d;
      const m = /serving http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (m) { clearTimeout(timer); resolve(Number(m[1])); }
    });
    child.on("exit", (code) => { clearTimeout(timer); reject(new Error("program ended with " + code + ": " + err)); });
  });
  return {
    port,
    pid: child.pid,
    url: "http://127.0.0.1:" + port,
    stderr: () => err,
    stop() { child.kill("SIGKILL"); }
  };
}

// The test build's voice input (tests/support/test_program_voice.h): the fake speech server as both
// engines' package, answering `text`; the scripted microphones; the status that windowed start-up
// remembers. The program's voice folder, the file that stands for the CUDA driver and the fake
// server's log are then under appRoot.
export const voiceDir = (appRoot) => join(appRoot, "data", "voice");
export const cudaDriverFile = (appRoot) => join(appRoot, "nvidia-driver");
function fakeVoice(appRoot, { text = "", ...config }) {
  const voice = {
    fake_server: process.env.QZ_FAKE_WHISPER_SERVER,
    packages: ["cpu", "cuda"],
    cuda_driver_file: cudaDriverFile(appRoot),
    remembered_status: ["ready", "ctrl+alt"],
    ...config
  };
  writeJson(join(appRoot, "test-voice.json"), voice);
  writeJson(join(appRoot, "fake-whisper.json"), { log: join(appRoot, "fake-whisper.jsonl"), answers: [{ text }] });
  return { QZ_TEST_VOICE: join(appRoot, "test-voice.json"), QZ_FAKE_WHISPER_SCRIPT: join(appRoot, "fake-whisper.json") };
}

// One browser per test file; every context aborts requests that leave 127.0.0.1.
export async function startBrowser() {
  const profile = tempDir("qz-browser-");
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    viewport: { width: 1200, height: 800 },
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
      "--disable-sync", "--no-first-run"]
  });
  // A loaded machine may take long for one step; a wait gives up only when something is wrong.
  context.setDefaultTimeout(90000);
  await context.route("**/*", (route) => {
    const u = new URL(route.request().url());
    if (u.hostname === "127.0.0.1" || u.protocol === "data:" || u.protocol === "blob:") return route.continue();
    return route.abort();
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    }
  };
}

// A page with a clean storage of the local origin.
export async function freshPage(browser, program, init) {
  const page = await browser.context.newPage();
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(String(e)));
  if (init) await page.addInitScript(init.fn, init.arg);
  await page.goto(program.url + "/ui/servers.js");
  await page.evaluate(() => localStorage.clear());
  return page;
}

// Waits until check() (sync or async) gives a true value, reading it every 25 ms, a minute at most.
export async function eventually(check, what) {
  const end = Date.now() + 60000;
  for (;;) {
    const got = await check();
    if (got) return got;
    if (Date.now() > end) throw new Error("never happened: " + what);
    await new Promise((r) => setTimeout(r, 25));
  }
}

// Stops the page's installed fake clock a second ahead of its time: from then on time moves only
// by runFor or fastForward. A loaded machine may spend that second before the pause arrives;
// the pause then asks again, further ahead.
export async function holdClock(page) {
  for (let ahead = 1000; ; ahead *= 4) {
    try {
      return await page.clock.pauseAt(await page.evaluate((ms) => Date.now() + ms, ahead));
    } catch (e) {
      if (!/fast-forward to the past/.test(String(e)) || ahead > 60000) throw e;
    }
  }
}

// The requests a page sends, in the order it sends them. settle() sends one of its own and waits
// until it is seen: every request the page had sent before it is in the log by then.
export function requestLog(page) {
  const seen = [];
  page.on("request", (r) => {
    const u = new URL(r.url());
    seen.push({ path: u.pathname, query: u.searchParams, method: r.method(), body: r.postData() || "" });
  });
  let marks = 0;
  return {
    seen,
    count: (path) => seen.filter((r) => r.path === path).length,
    posted: (path) => seen.filter((r) => r.path === path && r.method === "POST").map((r) => r.body),
    async settle() {
      const mark = "/ui/servers.js?settle=" + ++marks;
      const arrived = page.waitForRequest((r) => r.url().endsWith(mark));
      await page.evaluate((url) => { fetch(url).catch(() => {}); }, mark);
      await arrived;
    }
  };
}

// From now on keeps the promise of every call of the page's global async function `name`;
// callsEnded(page, name) waits until all of them have ended and gives their number.
export const trackCalls = (page, name) => page.evaluate((n) => {
  const inner = window[n];
  const calls = (window.__tracked = window.__tracked || {})[n] = [];
  window[n] = (...args) => { const p = inner(...args); calls.push(p); return p; };
}, name);
export const callsEnded = (page, name) => page.evaluate((n) => Promise.allSettled(window.__tracked[n]).then((r) => r.length), name);

export const shotDir = () => {
  const d = join(process.env.QZ_BUILD_DIR || tmpdir(), "page-shots");
  mkdirSync(d, { recursive: true });
  return d;
};

// Recording double of the window host's page interface (see overlay/frame/qwebchannel.js), for
// page.addInitScript: commands land in window.__calls, window.__fire(event, payload) emits.
export function hostDouble(replies) {
  window.__calls = [];
  const listeners = {};
  window.__qzHost = {
    invoke(command, args) {
      window.__calls.push([command, args]);
      return Promise.resolve(replies && command in replies ? replies[command] : null);
    },
    listen(event, handler) { (listeners[event] = listeners[event] || []).push(handler); },
    emit(event) { window.__calls.push(["emit:" + event]); },
    startMove() { window.__calls.push(["startMove"]); },
    startResizeSE() { window.__calls.push(["startResizeSE"]); }
  };
  window.__fire = (event, payload) => (listeners[event] || []).forEach((h) => h({ payload }));
}
export const withHost = (replies) => ({ fn: hostDouble, arg: replies || { hotkeys: JSON.stringify({ talk: "ctrl+alt", memo: "ctrl+m" }) } });
