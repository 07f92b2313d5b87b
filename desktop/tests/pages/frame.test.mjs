// The main page's frame and the bubble page in a real browser against the real program:
// web mode, host mode through a recording host double, designs, status line and notes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { readFileSync } from "node:fs";
import { startProgram, startBrowser, freshPage, tempDir, writeJson, shotDir, withHost, requestLog, sourceDir, eventually, holdClock } from "./harness.mjs";

let program, browser;
const law = tempDir();
writeJson(join(law, "servers.json"), { laws: ["server_15_Lumora", "server_02_Brisk", "server_101_Sever"], ai: ["server_15_Lumora"] });

before(async () => {
  program = await startProgram({ lawDir: law, appRoot: tempDir(), testVoice: {} });
  browser = await startBrowser();
});
after(async () => {
  await browser.close();
  program.stop();
});

const calls = (page) => page.evaluate(() => window.__calls.filter((c) => c[0] !== "ring"));
// The captures asked for, and the ends of a capture (an empty kind).
const captures = async (page) => (await calls(page)).filter((c) => c[0] === "capture" && c[1].kind !== "");
const captureEnds = async (page) => (await calls(page)).filter((c) => c[0] === "capture" && c[1].kind === "").length;
const statusText = (page) => page.locator("#stx").textContent();

async function openMain(page, query = "", prefs) {
  if (prefs) await page.evaluate((p) => localStorage.setItem("prefs", JSON.stringify(p)), prefs);
  await page.goto(program.url + "/ui/" + query);
  await page.waitForFunction(() => typeof setMode === "function" && document.querySelector("#out").children.length > 0);
}

test("web mode: no window commands, framed card, usable page", async () => {
  const page = await freshPage(browser, program, withHost());
  await openMain(page);
  assert.equal(await page.evaluate(() => document.body.classList.contains("web")), true);
  assert.equal(await page.evaluate(() => host), null);
  assert.equal(await page.locator("#bClose").isVisible(), false);
  assert.equal(await page.locator("#grip").isVisible(), false);
  await page.locator('[data-m="ref"]').click();
  await page.locator("#bView").click();
  await page.locator('[data-v="d"]').click();
  await page.locator("#bTop").click();
  assert.deepEqual(await page.evaluate(() => window.__calls), []);
  const box = await page.locator("#win").boundingBox();
  assert.equal(Math.round(box.width), 1000);
  assert.equal(Math.round(box.y), 24);
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("prefs")));
  assert.equal(stored.design, "d");
  assert.equal(stored.top, false);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("host mode: the bridge connects, applies the window settings and follows events", async () => {
  const page = await freshPage(browser, program, withHost());
  await openMain(page, "?host=qt", { mo2: 1, design: "b", opacity: 0.8, scale: 1.1, top: false, mode: "ref" });
  await page.waitForFunction(() => window.__calls.some((c) => c[0] === "resize_to"));
  const got = await calls(page);
  const find = (name) => got.filter((c) => c[0] === name).map((c) => c[1]);
  assert.deepEqual(find("hotkeys"), [{}]);
  assert.deepEqual(find("opacity"), [{ v: 0.8 }]);
  assert.deepEqual(find("top"), [{ on: false }]);
  assert.ok(find("zoom").every((a) => a.f === 1.1) && find("zoom").length >= 1);
  assert.deepEqual(find("resize_to").at(-1), { w: 930, h: 720 });
  assert.equal(await page.evaluate(() => keys.talk + "|" + keys.collapse + "|" + keys.memo), "ctrl+alt|ctrl+space|ctrl+m");
  await page.waitForFunction(() => voiceOn === true);
  assert.equal(await statusText(page), "Держите Ctrl + Alt или напишите вопрос");

  // Signals spread array payloads and pass others whole.
  await page.evaluate(() => {
    window.__seen = [];
    host.keys.connect((...a) => window.__seen.push(["keys", ...a]));
    host.level.connect((...a) => window.__seen.push(["level", ...a]));
    window.__fire("keys", ["memo", "ctrl+alt", false]);
    window.__fire("keys", ["memo", "ctrl+alt+m", true]);
    window.__fire("voice-level", 0.5);
  });
  assert.deepEqual(await page.evaluate(() => window.__seen), [
    ["keys", "memo", "ctrl+alt", false], ["keys", "memo", "ctrl+alt+m", true], ["level", 0.5]]);
  assert.equal(await page.evaluate(() => keys.memo), "ctrl+alt+m");

  // Design change resizes the window; the bridge's ring carries every status kind.
  await page.locator("#bView").click();
  await page.locator('[data-v="a"]').click();
  assert.deepEqual((await calls(page)).filter((c) => c[0] === "resize_to").at(-1)[1], { w: 452, h: 720 });
  await page.evaluate(() => status("warn", "x"));
  assert.deepEqual(await page.evaluate(() => window.__calls.filter((c) => c[0] === "ring").at(-1)), ["ring", { kind: "warn" }]);
  await page.locator("#bClose").click();
  assert.ok((await calls(page)).some((c) => c[0] === "close"));
  assert.deepEqual(page.errors, []);
  await page.close();
});

// The window host's page script itself, as the host injects it for our origin.
test("host bridge: events sent before anything listens wait for the first listener", async () => {
  const bridge = readFileSync(join(sourceDir, "overlay", "frame", "bridge_page.js"), "utf8")
    .replace("__QZ_ORIGIN__", JSON.stringify(new URL(program.url).origin));
  const page = await freshPage(browser, program, { fn: (code) => { (0, eval)(code); }, arg: bridge });
  await page.evaluate(() => {
    const send = (event, payload) => document.dispatchEvent(new CustomEvent("qz-host-event", { detail: JSON.stringify({ event, payload }) }));
    send("toggle", 1);
    send("anchor", "left");
    send("toggle", 2);
    window.__got = { toggle: [], anchor: [] };
    window.__qzHost.listen("toggle", (e) => window.__got.toggle.push(e.payload));
    send("toggle", 3);
    window.__qzHost.listen("anchor", (e) => window.__got.anchor.push(e.payload));
  });
  const got = () => page.evaluate(() => window.__got);
  await eventually(async () => (await got()).toggle.length === 3 && (await got()).anchor.length === 1, "the early events");
  assert.deepEqual(await got(), { toggle: [1, 2, 3], anchor: ["left"] });
  await page.close();
});

test("host mode: header and grip move and resize the window only after the mouse moves", async () => {
  const page = await freshPage(browser, program, withHost());
  await openMain(page, "?host=qt");
  const moves = () => page.evaluate(() => window.__calls.filter((c) => c[0] === "startMove" || c[0] === "startResizeSE").map((c) => c[0]));
  const brand = await page.locator(".brand").boundingBox();
  await page.mouse.move(brand.x + 5, brand.y + 5);
  await page.mouse.down();
  await page.mouse.up();
  assert.deepEqual(await moves(), []);
  assert.equal(await page.evaluate(() => String(getSelection())), "");
  await page.mouse.down();
  await page.mouse.move(brand.x + 30, brand.y + 8);
  await page.mouse.up();
  assert.deepEqual(await moves(), ["startMove"]);
  const srv = await page.locator("#bSrv").boundingBox();
  await page.mouse.move(srv.x + 5, srv.y + 5);
  await page.mouse.down();
  await page.mouse.move(srv.x + 40, srv.y + 20);
  await page.mouse.up();
  assert.deepEqual(await moves(), ["startMove"]);
  const grip = await page.locator("#grip").boundingBox();
  await page.mouse.move(grip.x + 9, grip.y + 9);
  await page.mouse.down();
  await page.mouse.move(grip.x + 20, grip.y + 20);
  await page.mouse.up();
  assert.deepEqual(await moves(), ["startMove", "startResizeSE"]);
  await page.close();
});

test("the bubble page expands on a short press, moves on a longer one and follows the ring", async () => {
  const page = await freshPage(browser, program, withHost());
  await page.setViewportSize({ width: 56, height: 56 });
  await page.goto(program.url + "/desk/bubble.html");
  const press = async (dx, dy, button = "left") => {
    await page.mouse.move(28, 28);
    await page.mouse.down({ button });
    if (dx || dy) await page.mouse.move(28 + dx, 28 + dy);
    await page.mouse.up({ button });
    return page.evaluate(() => window.__calls.splice(0).map((c) => c[0]));
  };
  assert.deepEqual(await press(3, 3), ["expand"]);
  assert.deepEqual(await press(4, 3), ["startMove"]);
  assert.deepEqual(await press(0, 0, "right"), []);
  const menuShown = await page.evaluate(() => {
    const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    return document.getElementById("b").dispatchEvent(e);
  });
  assert.equal(menuShown, false);
  const ring = (payload) => page.evaluate((p) => { window.__fire("ring", p); return getComputedStyle(document.getElementById("b")).getPropertyValue("--c").trim(); }, payload);
  assert.equal(await ring("rec"), "#ff2e4c");
  assert.equal(await ring("think"), "#b23cff");
  assert.equal(await ring("ready"), "#44e08a");
  assert.equal(await ring("warn"), "rgba(255,255,255,.24)");
  assert.equal(await ring("load"), "rgba(255,255,255,.24)");
  await page.close();
});

test("status line: loads that finish within 250 ms never show; busy only while thinking", async () => {
  const page = await freshPage(browser, program);
  await page.clock.install();
  await openMain(page, "", { mo2: 1, mode: "ref" });
  await holdClock(page);
  await page.evaluate(() => { status("load", "Ищу статью"); });
  await page.clock.runFor(100);
  await page.evaluate(() => status("ready", "Готово"));
  await page.clock.runFor(400);
  assert.equal(await statusText(page), "Готово");
  const state = () => page.evaluate(() => [$("st").className, $("win").classList.contains("busy")]);
  await page.evaluate(() => status("load", "Грузим"));
  await page.clock.runFor(300);
  assert.deepEqual(await state(), ["st think", false]);
  await page.evaluate(() => status("think", "Думаю"));
  assert.equal(await statusText(page), "Думаю");
  await page.evaluate(() => status("recog", "Распознаю"));
  assert.deepEqual(await state(), ["st think", true]);
  await page.evaluate(() => status("ready", "Готово"));
  assert.deepEqual(await state(), ["st ok", false]);
  await page.clock.resume();
  await page.close();
});

test("answer switches and the explanation strip", async () => {
  const page = await freshPage(browser, program);
  await page.clock.install();
  await openMain(page, "", { mo2: 1, mode: "ai" });
  await holdClock(page);
  const noteShown = () => page.evaluate(() => $("betaNote").classList.contains("show"));
  const noteText = () => page.evaluate(() => $("betaNote").querySelector("p")?.textContent || "");
  await page.evaluate(() => setSide("def"));
  assert.match(await noteText(), /доводы защиты/);
  await page.evaluate(() => setFull(false, true));
  assert.match(await noteText(), /всегда подробный/);
  assert.equal(await page.evaluate(() => prefs.full), true);
  await page.evaluate(() => setSide(null));
  assert.equal(await page.evaluate(() => prefs.full), true);
  // goals follow the side
  await page.evaluate(() => { setSide("def"); prefs.goal = "rights"; savePrefs(); setSide("gov"); });
  assert.equal(await page.evaluate(() => prefs.goal), null);
  // hover pauses the strip: 4 s shown, 5 s hovered, closes 5 s after leaving
  await page.evaluate(() => setFull(true, true));
  await page.clock.runFor(4000);
  await page.evaluate(() => $("betaNote").dispatchEvent(new MouseEvent("mouseenter")));
  await page.clock.runFor(5000);
  assert.equal(await noteShown(), true);
  await page.evaluate(() => $("betaNote").dispatchEvent(new MouseEvent("mouseleave")));
  await page.clock.runFor(4800);
  assert.equal(await noteShown(), true);
  await page.clock.runFor(400);
  assert.equal(await noteShown(), false);
  // "do not show again"
  await page.evaluate(() => setFull(true, true));
  await page.locator("#betaNote input").check();
  await page.clock.runFor(400);
  await page.evaluate(() => setFull(true, true));
  assert.equal(await noteShown(), false);
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem("prefs")).noNote.full), true);
  await page.clock.resume();
  await page.close();
});

test("project switch and server choice", async () => {
  const page = await freshPage(browser, program);
  await openMain(page, "", { mo2: 1, mode: "ai", servers: { solvanne: "server_03_Calden" } });
  assert.equal(await page.evaluate(() => SERVER), "server_15_Lumora");
  assert.equal(await page.locator("#proj").isVisible(), true);
  await page.locator('[data-p="tb"]').click();
  assert.equal(await page.evaluate(() => SERVER + "|" + prefs.mode), "server_101_Sever|ref");
  assert.equal(await page.locator("#quota").textContent(), "скоро");
  assert.equal(await page.locator("#srvName").textContent(), "Север");
  assert.equal(await page.evaluate(() => document.body.classList.contains("noai")), true);
  await page.close();
});

test("designs and colours look finished", async () => {
  const page = await freshPage(browser, program);
  const dir = shotDir();
  for (const [name, prefs] of [
    ["design-a", { mo2: 1, design: "a", mode: "ai" }],
    ["design-b", { mo2: 1, design: "b", mode: "ref" }],
    ["design-d", { mo2: 1, design: "d", mode: "rules" }],
    ["design-a-cut-warm", { mo2: 1, design: "a", geo: "cut", mode: "ai", look: { tint: "warm", accent: "#3ad1ff" } }]
  ]) {
    await openMain(page, "", prefs);
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(dir, name + ".png") });
  }
  await page.locator("#bView").click();
  await page.screenshot({ path: join(dir, "view-menu.png") });
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains("cut")), true);
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--pink").trim()), "#3ad1ff");
  await page.close();
});

test("focus on the question field warms the search up at most once a minute", async () => {
  const page = await freshPage(browser, program);
  await page.clock.install();
  const requests = requestLog(page);
  const warms = () => requests.seen.filter((r) => r.path === "/ui/warm").map((r) => r.query.get("server"));
  await openMain(page, "", { mo2: 1, mode: "ref" });
  await holdClock(page);
  const focus = async () => { await page.locator("#inp").focus(); await page.locator("#inp").blur(); };
  await focus();
  await requests.settle();
  assert.deepEqual(warms(), ["server_15_Lumora"]);
  await page.clock.runFor(30000);
  await focus();
  await requests.settle();
  assert.deepEqual(warms(), ["server_15_Lumora"]);
  await page.clock.runFor(31000);
  await focus();
  await requests.settle();
  assert.equal(warms().length, 2);
  await page.clock.resume();
  await page.close();
});

test("sign-in screen without the program's sign-in: the development name row", async () => {
  const page = await freshPage(browser, program);
  await page.route("**/ui/auth/info", (r) => r.fulfill({ status: 404, contentType: "application/json", body: '{"detail":"Not Found"}' }));
  await openMain(page, "", { mo2: 1, mode: "ai" });
  await page.waitForFunction(() => screen === "login");
  assert.match(await page.locator("#out").textContent(), /Вход нужен для AI/);
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: join(shotDir(), "sign-in.png") });
  await page.locator("#tgGo").click();
  assert.equal(await page.locator("#nick").isVisible(), true);
  await page.locator("#nickIn").fill("   ");
  await page.locator("#nickGo").click();
  assert.equal(await page.evaluate(() => screen), "login");
  await page.locator("#nickIn").fill("Игрок_с_очень_длинным_именем_больше_32");
  await page.locator("#nickIn").press("Enter");
  await page.waitForFunction(() => screen === "main");
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem("account"))), { name: "Игрок_с_очень_длинным_именем_бол", via: "Telegram" });
  assert.equal(await page.evaluate(() => prefs.mode), "ai");
  await page.evaluate(() => login());
  await page.locator("#skip").click();
  assert.equal(await page.evaluate(() => prefs.mode + "|" + screen), "ref|main");
  await page.close();
});

test("outside links: https, http and tg only; a new tab without access to the page, or the host's opener", async () => {
  const record = () => {
    window.__opened = [];
    window.open = (url, target, features) => { window.__opened.push([url, target, features]); return null; };
  };
  const links = ["https://t.me/zumbrix5", "javascript:alert(1)", "tg://resolve?domain=x", "file:///etc/passwd", "http://example.org/a"];
  const clickAll = (page) => page.evaluate((urls) => {
    $("out").innerHTML = urls.map((u, i) => '<button type="button" id="u' + i + '" data-url="' + esc(u) + '">x</button>').join("");
    bindIn($("out"));
    urls.forEach((u, i) => $("u" + i).click());
  }, links);
  const web = await freshPage(browser, program, { fn: record });
  await openMain(web, "", { mo2: 1, mode: "ref" });
  await clickAll(web);
  assert.deepEqual(await web.evaluate(() => window.__opened), [
    ["https://t.me/zumbrix5", "_blank", "noopener,noreferrer"], ["tg://resolve?domain=x", "_blank", "noopener,noreferrer"],
    ["http://example.org/a", "_blank", "noopener,noreferrer"]]);
  await web.close();
  const hosted = await freshPage(browser, program, withHost());
  await openMain(hosted, "?host=qt", { mo2: 1, mode: "ref" });
  await clickAll(hosted);
  assert.deepEqual((await calls(hosted)).filter((c) => c[0] === "open_url").map((c) => c[1].url),
    ["https://t.me/zumbrix5", "tg://resolve?domain=x", "http://example.org/a"]);
  await hosted.close();
});

test("settings key buttons: capture, then the keys events show the keys pressed and the final spec", async () => {
  const page = await freshPage(browser, program, withHost());
  await page.route("**/ui/auth/info", (r) => r.fulfill({ contentType: "application/json", body: '{"name":"Тестер","remote":true}' }));
  await openMain(page, "?host=qt", { mo2: 1, mode: "ai" });
  await page.waitForFunction(() => keys.memo === "ctrl+m" && $("hkHint") !== null);
  // Finished keys go into the key table and the home screen's hint at once.
  await page.evaluate(() => window.__fire("keys", ["collapse", "ctrl+q", true]));
  assert.match(await page.locator("#hkHint").textContent(), /Ctrl\s*\+\s*Q\s*свернуть/);

  await page.locator("#bSet").click();
  const button = (id) => page.evaluate((i) => [$(i).textContent, $(i).classList.contains("wait")], id);
  assert.deepEqual(await button("kMemo"), ["Ctrl + M", false]);
  assert.deepEqual(await button("kCol"), ["Ctrl + Q", false]);
  await page.locator("#kMemo").click();
  assert.deepEqual(await captures(page), [["capture", { kind: "memo" }]]);
  assert.deepEqual(await button("kMemo"), ["нажмите клавиши…", true]);
  // The clicked button keeps the focus: the keys of the combination do not click it again.
  for (const keys of ["Space", "Enter", "Control+Space", "Control+Enter", "Shift+Space"]) {
    await page.keyboard.press(keys);
    assert.equal(await page.evaluate(() => document.activeElement.id), "kMemo", keys);
    assert.equal((await captures(page)).length, 1, keys);
    assert.deepEqual(await button("kMemo"), ["нажмите клавиши…", true], keys);
  }
  for (const [payload, shown, memoKey] of [
    [["memo", "ctrl", false], ["Ctrl", true], "ctrl+m"],
    [["memo", "ctrl+alt", false], ["Ctrl + Alt", true], "ctrl+m"],
    [["memo", "", false], ["нажмите клавиши…", true], "ctrl+m"],
    [["memo", "ctrl+alt+m", true], ["Ctrl + Alt + M", false], "ctrl+alt+m"]
  ]) {
    await page.evaluate((p) => window.__fire("keys", p), payload);
    assert.deepEqual(await button("kMemo"), shown, JSON.stringify(payload));
    assert.equal(await page.evaluate(() => keys.memo), memoKey);
  }
  // Only the button of the event's kind changes.
  assert.deepEqual(await button("kTalk"), ["Ctrl + Alt", false]);
  await page.evaluate(() => window.__fire("keys", ["talk", "ctrl+shift", true]));
  assert.deepEqual(await button("kTalk"), ["Ctrl + Shift", false]);
  assert.deepEqual(await button("kMemo"), ["Ctrl + Alt + M", false]);
  assert.deepEqual(page.errors, []);
  await page.close();

  // In web mode the key rows start no capture.
  const web = await freshPage(browser, program, withHost());
  await openMain(web, "", { mo2: 1, mode: "ai" });
  await web.locator("#bSet").click();
  await web.evaluate(() => $("kMemo").click());
  assert.deepEqual(await web.evaluate(() => [$("kMemo").textContent, $("kMemo").classList.contains("wait"), window.__calls]), ["Ctrl + Alt + M", false, []]);
  await web.close();
});

// The settings screen in host mode with motion off, so that a collapse asks the host at once.
async function keysPage() {
  const page = await freshPage(browser, program, withHost());
  await openMain(page, "?host=qt", { mo2: 1, mode: "ai", motion: false });
  await page.waitForFunction(() => keys.memo === "ctrl+m");
  await page.locator("#bSet").click();
  return page;
}
const windowCalls = async (page) => (await calls(page)).filter((c) => c[0] === "shrink" || c[0] === "expand").map((c) => c[0]);
const waitsFor = (page, id) => page.evaluate((i) => [$(i).classList.contains("wait"), document.activeElement === $(i), screen], id);

test("settings key buttons: no page shortcut acts while a button waits or for a bound combination", async () => {
  const page = await keysPage();
  await page.locator("#kCol").click();
  await page.waitForFunction(() => $("kCol").classList.contains("wait"));
  for (const key of ["Control+F8", "F8", "Escape", "Tab", "Control+Enter"]) {
    await page.keyboard.press(key);
    assert.deepEqual(await waitsFor(page, "kCol"), [true, true, "set"], key);
    assert.deepEqual(await windowCalls(page), [], key);
  }
  assert.equal(await page.evaluate(() => mini), false);
  await page.evaluate(() => window.__fire("keys", ["collapse", "ctrl+f8", true]));
  await page.evaluate(() => window.__fire("keys", ["memo", "esc", true]));
  // The hotkey acts on its combination; the page's own keys act on the others.
  for (const [key, acts] of [["Control+F8", []], ["Escape", []], ["Alt+F8", ["shrink"]]]) {
    await page.evaluate(() => { window.__calls.length = 0; mini = false; });
    await page.keyboard.press(key);
    assert.deepEqual([await windowCalls(page), await page.evaluate(() => screen)], [acts, "set"], key);
  }
  await page.keyboard.press("Shift+Escape");
  assert.equal(await page.evaluate(() => screen), "set", "Esc with more keys is still the memo hotkey");
  await page.evaluate(() => window.__fire("keys", ["memo", "ctrl+m", true]));
  await page.keyboard.press("Escape");
  assert.notEqual(await page.evaluate(() => screen), "set");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("settings key buttons: a capture ends with its binding kept when its button is left", async () => {
  const page = await keysPage();
  assert.equal(await captureEnds(page), 1, "a new page ends a capture an earlier page left");
  // Each way of leaving the waiting button ends the capture once.
  const leaves = [
    ["the settings button", () => page.locator("#bSet").click()],
    ["the back button", () => page.locator("#setBack").click()],
    ["a tab", () => page.locator('#modes [data-m="ref"]').click()],
    ["a design card", () => page.locator("[data-sv]:not(.on)").first().click()],
    ["the collapse", () => page.locator("#bAva").click()],
    ["a hidden window", () => page.evaluate(() => {
      Object.defineProperty(document, "hidden", { value: true, configurable: true });
      document.dispatchEvent(new Event("visibilitychange"));
      delete document.hidden;
    })]
  ];
  let ends = 1;
  for (const [how, leave] of leaves) {
    await page.evaluate(() => { mini = false; if (screen !== "set") settings(); });
    await page.locator("#kCol").click();
    await page.waitForFunction(() => $("kCol").classList.contains("wait"));
    await leave();
    await page.waitForFunction((n) => window.__calls.filter((c) => c[0] === "capture" && c[1].kind === "").length === n, ++ends);
    // The host answers the end with the combination the action keeps.
    await page.evaluate(() => window.__fire("keys", ["collapse", "ctrl+space", true]));
    assert.equal(await page.evaluate(() => keys.collapse), "ctrl+space", how);
    await page.keyboard.press("Escape");
    assert.equal(await captureEnds(page), ends, how + ": once");
  }
  // A capture that ended by itself is not ended again.
  await page.evaluate(() => settings());
  await page.locator("#kMemo").click();
  await page.waitForFunction(() => $("kMemo").classList.contains("wait"));
  await page.evaluate(() => window.__fire("keys", ["memo", "ctrl+q", true]));
  await page.locator("#bSet").click();
  assert.equal(await captureEnds(page), ends);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("settings key buttons: a capture refused for another action's combination says so and keeps the binding", async () => {
  const page = await keysPage();
  await page.evaluate(() => window.__fire("keys", ["collapse", "ctrl+f2", true]));
  await page.locator("#kMemo").click();
  await page.waitForFunction(() => $("kMemo").classList.contains("wait"));
  await page.evaluate(() => window.__fire("keys", ["memo", "ctrl+f2", false]));
  await page.evaluate(() => window.__fire("keys", ["memo", "ctrl+m", true, "collapse"]));
  assert.deepEqual(await page.evaluate(() => [$("kMemo").textContent, $("kMemo").classList.contains("wait"), $("kCol").textContent, keys.memo]),
    ["Ctrl + M", false, "Ctrl + F2", "ctrl+m"]);
  assert.equal(await statusText(page), "Сочетание Ctrl + F2 уже занято: «Свернуть и развернуть». Осталось Ctrl + M");
  assert.ok(await page.evaluate(() => $("st").classList.contains("warn")));
  // An unbound action keeps being unbound.
  await page.evaluate(() => { window.__fire("keys", ["collapse", "", true]); window.__fire("keys", ["collapse", "", true, "talk"]); });
  assert.equal(await page.evaluate(() => $("kCol").textContent), "не задано");
  assert.equal(await statusText(page), "Сочетание Ctrl + Alt уже занято: «Говорить». Осталось не задано");
  await page.close();
});

test("settings key buttons: the prompt shows once the host listens for the keys", async () => {
  const page = await freshPage(browser, program, withHost());
  await openMain(page, "?host=qt", { mo2: 1, mode: "ai" });
  await page.waitForFunction(() => keys.memo === "ctrl+m");
  // The host's answer to `capture` is held until the test lets it go.
  await page.evaluate(() => {
    const invoke = window.__qzHost.invoke;
    window.__qzHost.invoke = (command, args) => {
      if (command !== "capture") return invoke(command, args);
      window.__calls.push([command, args]);
      return new Promise((listening) => { window.__listening = () => listening(null); });
    };
  });
  await page.locator("#bSet").click();
  const button = () => page.evaluate(() => [$("kMemo").textContent, $("kMemo").classList.contains("wait")]);
  await page.locator("#kMemo").click();
  await page.keyboard.press("Space");
  assert.deepEqual(await button(), ["Ctrl + M", false]);
  assert.equal((await captures(page)).length, 1, "Space does not ask again");
  await page.evaluate(() => window.__listening());
  await page.waitForFunction(() => $("kMemo").classList.contains("wait"));
  assert.deepEqual(await button(), ["нажмите клавиши…", true]);
  await page.close();
});

test("the pages name the outside addresses the program was built with", async () => {
  const cache = readFileSync(join(process.env.QZ_BUILD_DIR, "CMakeCache.txt"), "utf8");
  const setting = (name) => new RegExp("^" + name + ":STRING=(.*)$", "m").exec(cache)[1];
  const page = await freshPage(browser, program);
  await openMain(page, "", { mo2: 1, mode: "ref" });
  assert.deepEqual(await page.evaluate(() => [SITE_HOST, UPDATE_SITE, WIKI_BASE, WIKI_HOST]), [
    new URL(setting("QZ_SITE_BASE")).hostname, new URL(setting("QZ_UPDATE_ENDPOINT")).hostname,
    setting("QZ_WIKI_BASE"), new URL(setting("QZ_WIKI_BASE")).hostname]);
  await page.close();
});

test("the question field's hint shows whole in a 452 px window, in the tabs of both projects", async () => {
  const page = await freshPage(browser, program);
  await page.setViewportSize({ width: 452, height: 720 });
  await openMain(page, "", { mo2: 1, design: "a", mode: "ai" });
  // Signed in, so the AI tab shows its question row (this program has no sign-in of its own).
  await page.waitForFunction(() => authKnown);
  await page.evaluate(() => { account = { name: "Тестер", via: "Telegram" }; return document.fonts.ready; });
  for (const [project, mode, base] of [["solvanne", "ai", "laws"], ["solvanne", "ai", "rules"], ["solvanne", "ref"], ["solvanne", "rules"], ["solvanne", "wiki"],
    ["tb", "ref"], ["tb", "rules"]]) {
    const hint = await page.evaluate(async ([p, m, b]) => {
      if (prefs.project !== p) setProject(p);
      setMode(m);
      if (b) setBase(b);
      // The field's observers have run once the next frame is drawn.
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const inp = $("inp"), look = getComputedStyle(inp, "::placeholder"), box = getComputedStyle(inp);
      const c = document.createElement("canvas").getContext("2d");
      c.font = look.fontStyle + " " + look.fontWeight + " " + look.fontSize + " " + look.fontFamily;
      return { text: inp.placeholder, size: parseFloat(look.fontSize), room: inp.clientWidth,
        fits: c.measureText(inp.placeholder).width <= inp.clientWidth - parseFloat(box.paddingLeft) - parseFloat(box.paddingRight) };
    }, [project, mode, base]);
    const name = [project, mode, base].join(" ") + ": " + hint.text;
    assert.ok(hint.fits, name + " " + JSON.stringify(hint));
    assert.ok(hint.size >= 11, name + " at " + hint.size + " px");
    if (base === "rules" || mode === "wiki") await page.screenshot({ path: join(shotDir(), "hint-452-" + project + "-" + mode + ".png"), clip: { x: 0, y: 0, width: 452, height: 220 } });
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the header keeps one row at 452 px with the project switch; the wordmark shows whole or not at all", async () => {
  for (const [query, width, tester, brand] of [["", 1200, false, false], ["?host=qt", 452, false, false], ["?host=qt", 452, true, false],
    ["?host=qt", 600, true, true], ["?host=qt", 452, false, true]]) {
    const page = await freshPage(browser, program, withHost());
    await page.setViewportSize({ width, height: 720 });
    await openMain(page, query, { mo2: 1, design: "a", mode: "ref" });
    // The last case: one project only, so the switch is hidden and the wordmark fits.
    if (brand && width === 452) await page.evaluate(() => { $("proj").hidden = true; });
    if (tester) await page.evaluate(() => document.body.classList.add("tester"));
    await page.evaluate(() => document.fonts.ready);
    const row = await page.evaluate(() => {
      const top = (el) => Math.round(el.getBoundingClientRect().top + el.getBoundingClientRect().height / 2);
      const shown = [...document.querySelectorAll("#hd > *:not(.tabs), #hd .hbtns > *")].filter((e) => e.getClientRects().length && !e.classList.contains("brand") && !e.classList.contains("hbtns"));
      const b = document.querySelector(".brand").getBoundingClientRect();
      const r = document.createRange();
      r.selectNodeContents(document.querySelector(".brand"));
      const t = [...r.getClientRects()].filter((x) => x.width > 0);
      const visible = t.filter((x) => x.top < b.top + 5);
      return { centres: [...new Set(shown.map(top))], count: shown.length, tabsBelow: document.querySelector("#modes").getBoundingClientRect().top > b.bottom,
        brand: visible.length === 0 ? "hidden" : visible.every((x) => x.right <= b.right + 0.5) ? "whole" : "cut" };
    });
    const name = query + " " + width + (tester ? " tester" : "");
    assert.equal(row.centres.length, 1, name + ": one row of " + row.count + " items, centres " + row.centres);
    assert.ok(row.tabsBelow, name);
    assert.equal(row.brand, brand ? "whole" : "hidden", name);
    if (width === 452 && tester) await page.screenshot({ path: join(shotDir(), "header-452-host-tester.png"), clip: { x: 0, y: 0, width: 452, height: 120 } });
    await page.close();
  }
});
