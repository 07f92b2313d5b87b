// The world of the content tests: the sample data, the fake outside services, the real program
// pointed at them, one browser, and the helpers that drive the main page.
import { before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { join } from "node:path";
import { mkdirSync, rmSync, readFileSync } from "node:fs";
import { startProgram, startBrowser, freshPage, tempDir, writeJson, shotDir, sourceDir, withHost, eventually, requestLog, trackCalls, callsEnded, voiceDir, cudaDriverFile, holdClock } from "./harness.mjs";
export { withHost, eventually, requestLog, trackCalls, callsEnded, holdClock };

let program, browser, fake, fakeProc;
const law = tempDir();
const appRoot = tempDir();
// The memo save route's Downloads folder: the program's home's.
const profileDir = tempDir("qz-profile-");
export const downloads = join(profileDir, "Downloads");
mkdirSync(downloads);

async function startFake() {
  fakeProc = spawn(process.execPath, [join(sourceDir, "desktop", "tests", "fakes", "fake_services.mjs"), "--exit-with-stdin"],
    { stdio: ["pipe", "pipe", "inherit"] });
  const port = await new Promise((resolve, reject) => {
    let out = "";
    fakeProc.stdout.on("data", (d) => {
      out += d;
      const m = /listening on http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (m) resolve(Number(m[1]));
    });
    fakeProc.on("exit", () => reject(new Error("fake services ended")));
  });
  return "http://127.0.0.1:" + port;
}
export async function script(answers) {
  await fetch(fake + "/__reset", { method: "POST" });
  const r = await fetch(fake + "/__script", { method: "POST", body: JSON.stringify(answers) });
  assert.equal(r.status, 200);
}
export const asked = async (path = "/ai/v1/ask") => (await (await fetch(fake + "/__requests?path=" + encodeURIComponent(path))).json());

// The program's saved sign-in; a 401 from the web service deletes it.
export function restoreSession() {
  writeJson(join(appRoot, "data", "session.json"), { token: "test-token", name: "Тестер" });
}

before(async () => {
  execFileSync("/usr/bin/python3", [join(sourceDir, "scripts", "make_sample_data.py"), law], { stdio: "ignore" });
  restoreSession();
  fake = await startFake();
  program = await startProgram({ lawDir: law, appRoot, env: { QZ_REMOTE: fake + "/ai", QZ_SITE: fake, HOME: profileDir, XDG_CONFIG_HOME: join(profileDir, ".config") }, testVoice: MICROPHONES });
  browser = await startBrowser();
});
// Whatever the set-up got to is stopped, so a failed start ends the run instead of hanging it.
after(async () => {
  await browser?.close();
  program?.stop();
  fakeProc?.stdin.end();
});

// The test build's voice input: a speaking and a silent microphone, the first the default, and
// a microphone test that records for 3 s.
export const HEARD = "что будет за убийство";
const MICROPHONES = {
  text: HEARD,
  mic_test_length_ms: 3000,
  microphones: [{ name: "Микрофон (Realtek)", level: 0.3 }, { name: "Headset (USB)", level: 0 }],
  default_microphone: 0
};
export const programVoiceDir = () => voiceDir(appRoot);
export const programCudaDriver = () => cudaDriverFile(appRoot);

export const SIGNED_IN = { account: JSON.stringify({ name: "Тестер", via: "Telegram" }) };

export function signOutProgram() {
  rmSync(join(appRoot, "data", "session.json"), { force: true });
}
export const readSession = () => JSON.parse(readFileSync(join(appRoot, "data", "session.json"), "utf8"));

export const programUrl = () => program.url;
export const newPage = (init) => freshPage(browser, program, init);

// The main page with the given prefs and storage; init is an init script ({fn, arg}), query goes
// after /ui/, and clock installs the browser's fake clock before the page loads. host (true, or
// the replies of the host double) opens it in host mode; before(page) runs before it loads.
export async function openMain(prefs, storage = SIGNED_IN, { init, query = "", clock = false, host, before } = {}) {
  const page = await freshPage(browser, program, host ? withHost(host === true ? undefined : host) : init);
  if (before) await before(page);
  await page.evaluate(([p, s]) => {
    localStorage.setItem("prefs", JSON.stringify(Object.assign({ mo2: 1 }, p)));
    for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v);
  }, [prefs, storage]);
  if (clock) await page.clock.install();
  await page.goto(program.url + "/ui/" + (query || (host ? "?host=qt" : "")));
  await page.waitForFunction(() => typeof ask === "function" && Object.keys(CODES).length > 0 && authKnown);
  return page;
}
export const out = (page) => page.locator("#out");
export const statusText = (page) => page.locator("#stx").textContent();
export async function ask(page, text) {
  await page.locator("#inp").fill(text);
  await page.locator("#inp").press("Enter");
}
export async function shot(page, name) {
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(150);
  await page.screenshot({ path: join(shotDir(), name + ".png") });
}

// The visible back button: the status line's, or the header's in design d.
export async function goBack(page) {
  const st = page.locator("#stBack");
  await (await st.isVisible() ? st : page.locator("#navBack")).click();
}
