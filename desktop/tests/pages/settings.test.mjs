// Settings, servers screen, the CUDA offer, ratings of answers, designs and motion in a real
// browser against the real program; its voice routes in the test build on the scripted
// microphones and the fake speech server.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { script, asked, openMain, out, ask, shot, eventually, requestLog, trackCalls, callsEnded, programUrl, programVoiceDir, programCudaDriver, HEARD, holdClock } from "./world.mjs";
import { fullAnswer } from "./answer_fixtures.mjs";

const V_CPU = "процессор: около 3–4 с на фразу";
const V_GPU = "видеокарта NVIDIA (CUDA): около 0,5 с на фразу";
const voiceStatus = (o) => Object.assign({ cuda_ready: false, gpu: false, nvidia: false, state: "ready", switching: false, text: "ctrl+alt" }, o);
const json = (value) => ({ contentType: "application/json", body: JSON.stringify(value) });

const waitAsked = (path, n) => eventually(async () => { const got = await asked(path); return got.length >= n && got; }, "a request to " + path);

test("settings in web mode, in the three designs: host rows inert, no voice group, controls store and show", async () => {
  for (const design of ["a", "b", "d"]) {
    const page = await openMain({ mode: "ref", design });
    await page.locator("#bSet").click();
    await page.waitForSelector("#out .settings");
    const groups = await page.locator("#out .sgt").allTextContents();
    assert.deepEqual(groups, ["Аккаунт", "Вид окна", "Цвета", "Клавиши", "Памятка", "Окно", "О программе"]);
    assert.doesNotMatch(await out(page).textContent(), /Запускать вместе с Windows/);
    for (const id of ["rOp", "kTalk", "sTop", "rMop"]) {
      const row = page.locator("#" + id).locator("xpath=ancestor::div[contains(@class,'srow')]");
      assert.deepEqual(await row.evaluate((r) => [getComputedStyle(r).opacity, getComputedStyle(r).pointerEvents]), ["0.45", "none"], id);
    }
    assert.equal(await page.locator("#out .srow").first().locator(".sl").textContent(), "Тестервход через Telegram");
    await shot(page, "settings-" + design);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
  const page = await openMain({ mode: "ref", look: { tint: "warm" } });
  await page.evaluate(() => settings());
  const set = async (id, value) => page.locator("#" + id).evaluate((el, v) => { el.value = v; el.dispatchEvent(new Event("input", { bubbles: true })); }, value);
  const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem("prefs")));
  await set("rMz", "115");
  assert.equal(await page.locator("#mzV").textContent(), "115%");
  assert.equal((await stored()).memoZoom, 1.15);
  await set("rScale", "80");
  assert.equal(await page.locator("#scV").textContent(), "0.80");
  assert.equal((await stored()).scale, 0.8);
  // An accent picked over a named tint takes the tint along; over a custom background it stays custom.
  await set("cAcc", "#33aaff");
  assert.deepEqual([(await stored()).look.accent, (await stored()).look.tint], ["#33aaff", "accent"]);
  await set("cBg", "#203040");
  await set("cAcc", "#ff8800");
  assert.deepEqual([(await stored()).look.accent, (await stored()).look.tint], ["#ff8800", "custom"]);
  await page.locator('#out [data-tint="cold"]').click();
  assert.equal((await stored()).look.tint, "cold");
  assert.equal(await page.locator('#out [data-tint="cold"]').getAttribute("class"), "swt on");
  await page.locator("#cReset").click();
  assert.deepEqual((await stored()).look, {});
  // Escape returns to the tab's home.
  await page.keyboard.press("Escape");
  await page.waitForSelector("#out .lawshome");
  assert.equal(await page.evaluate(() => screen), "main");
  await page.close();
});

// The voice state of the test program: the CUDA driver's stand-in, the CUDA package set aside or
// back, the engine file; after any engine switch has ended.
const voiceNow = async () => (await fetch(programUrl() + "/ui/voice/status")).json();
async function voiceState({ nvidia, cudaReady = false, engine = "cpu" }) {
  await eventually(async () => !(await voiceNow()).switching, "the engine switch to end");
  const cuda = join(programVoiceDir(), "whisper-cuda"), aside = cuda + ".aside";
  if (nvidia) writeFileSync(programCudaDriver(), ""); else rmSync(programCudaDriver(), { force: true });
  if (cudaReady && existsSync(aside)) { rmSync(cuda, { recursive: true, force: true }); renameSync(aside, cuda); }
  if (!cudaReady && existsSync(cuda)) renameSync(cuda, aside);
  writeFileSync(join(programVoiceDir(), "engine"), engine);
}

// The timed microphone test: counts down a second at a time while the recording runs, then the
// reply ends it. `reply` lets the route answer once the countdown is checked.
async function timedMicTest(page, text, reply = async () => {}) {
  await page.locator("#micTest").click();
  assert.equal(await page.locator("#testNote").textContent(), "Говорите: 4 с");
  assert.equal(await page.locator("#micTest").isDisabled(), true);
  await page.clock.runFor(1000);
  assert.equal(await page.locator("#testNote").textContent(), "Говорите: 3 с");
  await page.clock.runFor(3000);
  assert.equal(await page.locator("#testNote").textContent(), "Распознаю");
  await reply();
  await page.waitForFunction((t) => t.test($("testNote").textContent), text);
  assert.equal(await page.locator("#micTest").isDisabled(), false);
}

test("settings in host mode: voice engine states, microphones and the timed microphone test", async () => {
  const engines = [
    [{ nvidia: false }, V_CPU + ". Видеокарты NVIDIA нет", ["Процессор"], null],
    [{ nvidia: true }, "сейчас " + V_CPU + ". С видеокартой NVIDIA около 0,5 с: CUDA скачивается один раз, 1,2 ГБ", ["Скачать CUDA"],
      ["Скачать CUDA", "cuda", "Скачиваю CUDA, голос пока работает на процессоре"]],
    [{ nvidia: true, cudaReady: true, engine: "cuda" }, V_GPU, ["CUDA", "Процессор"], ["Процессор", "cpu", "Переключаю на процессор"]],
    [{ nvidia: true, cudaReady: true }, V_CPU, ["CUDA", "Процессор"], ["CUDA", "cuda", "Скачиваю CUDA, голос пока работает на процессоре"]]
  ];
  for (const [state, note, controls, choose] of engines) {
    await voiceState(state);
    const page = await openMain({ mode: "ref", cudaAsked: true }, undefined, { host: true });
    const requests = requestLog(page);
    await page.evaluate(() => settings());
    await page.waitForFunction(() => $("vNote").textContent !== "…");
    assert.equal(await page.locator("#vNote").textContent(), note);
    assert.deepEqual(await page.locator("#vEng").locator("button, .sv").allTextContents(), controls);
    if (choose) {
      const [label, body, after] = choose;
      await page.locator("#vEng button", { hasText: label }).click();
      assert.equal(await page.locator("#vNote").textContent(), after);
      assert.equal(await page.locator("#vEng").innerHTML(), "");
      await page.waitForFunction(() => JSON.parse(localStorage.getItem("prefs")).cudaAsked === true);
      await requests.settle();
      assert.deepEqual(requests.posted("/ui/voice/engine"), [body]);
    }
    if (state.nvidia && !state.cudaReady) await shot(page, "settings-host");
    assert.deepEqual(page.errors, []);
    await page.close();
  }
  await voiceState({ nvidia: false });

  // Microphones: the program's list with the default's name, the saved one chosen, a choice saved.
  writeFileSync(join(programVoiceDir(), "mic"), "Headset (USB)\n");
  const page = await openMain({ mode: "ref" }, undefined, { host: true, before: (p) => p.clock.install() });
  await holdClock(page);
  await page.evaluate(() => settings());
  await page.waitForFunction(() => $("mic").options.length === 3);
  assert.deepEqual(await page.locator("#mic option").allTextContents(), ["По умолчанию: Микрофон (Realtek)", "Микрофон (Realtek)", "Headset (USB)"]);
  assert.equal(await page.locator("#mic").inputValue(), "Headset (USB)");
  await page.locator("#mic").selectOption("");
  await page.waitForFunction(() => $("testNote").textContent === "Микрофон выбран. Нажмите «Проверить»");
  await eventually(() => readFileSync(join(programVoiceDir(), "mic"), "utf8") === "", "the choice saved");
  // The default microphone speaks and the fake speech server hears the question; the headset is silent.
  await timedMicTest(page, new RegExp("^Услышала за \\d+(\\.\\d)? с: «" + HEARD + "». Громкость 30%\\.$"));
  await page.locator("#mic").selectOption("Headset (USB)");
  await page.waitForFunction(() => $("testNote").textContent === "Микрофон выбран. Нажмите «Проверить»");
  await timedMicTest(page, /^микрофон молчит: звук не пришел\. Выберите другое устройство\. Громкость 0%\.$/);
  // A choice that cannot be stored (a folder where the file goes) says why; the list shows what is stored.
  rmSync(join(programVoiceDir(), "mic"));
  mkdirSync(join(programVoiceDir(), "mic"));
  await page.locator("#mic").selectOption("Микрофон (Realtek)");
  await page.waitForFunction(() => $("testNote").textContent === "Микрофон не сохранен: Is a directory (os error 21)");
  await page.waitForFunction(() => $("mic").value === "");
  rmSync(join(programVoiceDir(), "mic"), { recursive: true });
  assert.deepEqual(page.errors, []);
  await page.clock.resume();
  await page.close();
});

// What the test program cannot be brought to answer from outside: a switch while its download
// runs, a microphone test that breaks, and a machine without microphones. The browser answers.
async function voiceRoutes(page, { status, mics, test }) {
  await page.route("**/ui/voice/**", async (r) => {
    const path = new URL(r.request().url()).pathname;
    if (path === "/ui/voice/status") return r.fulfill(json(status));
    if (path === "/ui/voice/mics") return r.fulfill(json(mics || { current: "", default: "", list: [] }));
    if (path === "/ui/voice/test") return test(r);
    return r.fulfill(json({ ok: true }));
  });
}

test("settings in host mode: a running switch, broken microphone tests, no microphone", async () => {
  const switching = [
    [voiceStatus({ switching: true, state: "loading", text: "Скачиваю голос: 40%" }), "Скачиваю голос: 40%"],
    [voiceStatus({ switching: true, state: "ready" }), "Скачиваю"]
  ];
  for (const [status, note] of switching) {
    const page = await openMain({ mode: "ref", cudaAsked: true }, undefined, { host: true, before: (p) => voiceRoutes(p, { status }) });
    await page.evaluate(() => settings());
    await page.waitForFunction(() => $("vNote").textContent !== "…");
    assert.equal(await page.locator("#vNote").textContent(), note);
    assert.equal(await page.locator("#vEng").innerHTML(), "");
    await page.close();
  }

  let release = null;
  let reached;
  const page = await openMain({ mode: "ref" }, undefined, {
    host: true,
    before: async (p) => {
      await p.clock.install();
      await voiceRoutes(p, {
        status: voiceStatus({}),
        mics: { current: "", default: "Микрофон (Realtek)", list: ["Микрофон (Realtek)"] },
        test: (r) => new Promise((done) => {
          release = (reply) => {
            done();
            if (reply === null) return r.abort();
            if (reply.status) return r.fulfill({ status: reply.status, contentType: "application/json", body: JSON.stringify(reply.body) });
            return r.fulfill(json(reply));
          };
          reached();
        })
      });
    }
  });
  await holdClock(page);
  await page.evaluate(() => settings());
  await page.waitForFunction(() => $("mic").options.length === 2);
  const tests = [
    [{ peak: 1.7, sec: 2.1, text: "" }, "Звук есть, но слов не разобрала. Громкость 100%."],
    [{ error: "Микрофон занят другой программой", peak: 0.2 }, "Микрофон занят другой программой. Громкость 20%."],
    // The test task failed in the program.
    [{ status: 500, body: { detail: "voice" } }, "Проверка не ответила"],
    [null, "Проверка не ответила"]
  ];
  for (const [reply, text] of tests) {
    const atRoute = new Promise((r) => { reached = r; });
    await timedMicTest(page, new RegExp("^" + text.replace(/[.()]/g, "\\$&") + "$"), async () => { await atRoute; await release(reply); });
  }
  await page.unroute("**/ui/voice/**");
  await voiceRoutes(page, { status: voiceStatus({}), mics: { current: "", default: "", list: [] } });
  await page.evaluate(() => settings());
  await page.waitForFunction(() => $("micNote").textContent === "Windows не видит ни одного микрофона");
  assert.deepEqual(await page.locator("#mic option").allTextContents(), ["По умолчанию"]);
  assert.ok((await out(page).textContent()).includes("Запускать вместе с Windows"));
  assert.deepEqual(page.errors, []);
  await page.clock.resume();
  await page.close();
});

test("the CUDA offer on a home screen: shown once for an NVIDIA card without CUDA, answered for good", async () => {
  const cases = [
    ["Не сейчас", []],
    ["Скачать CUDA", ["cuda"]]
  ];
  // The offer asks for the voice status first: without that request no offer can come.
  for (const [button, engine] of cases) {
    // The first home is drawn before the bridge connects; the offer comes once it has.
    await voiceState({ nvidia: true });
    const page = await openMain({ mode: "ref" }, undefined, { host: true });
    const requests = requestLog(page);
    await page.waitForSelector("#out .card.offer.cuda");
    assert.equal(await page.locator("#out .card.offer").count(), 1);
    assert.match(await page.locator("#out .card.offer.cuda").textContent(), /У вас видеокарта NVIDIA: с CUDA голос распознается около 0,5 с вместо 3–4 с/);
    if (button === "Не сейчас") await shot(page, "cuda-offer");
    await page.locator("#out .card.offer.cuda button", { hasText: button }).click();
    assert.equal(await page.locator("#out .card.offer").count(), 0);
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem("prefs")).cudaAsked), true);
    await requests.settle();
    assert.deepEqual(requests.posted("/ui/voice/engine"), engine);
    // The next home screens do not offer it again.
    const statusAsks = requests.count("/ui/voice/status");
    await page.locator('[data-m="ai"]').click();
    await page.waitForSelector('#out [data-home="ai"]');
    await page.locator('[data-m="ref"]').click();
    await page.waitForSelector("#out .lawshome .lib .row.lib");
    await requests.settle();
    assert.equal(requests.count("/ui/voice/status"), statusAsks);
    assert.equal(await page.locator("#out .card.offer").count(), 0);
    await page.close();
  }
  // Web mode never offers it.
  await voiceState({ nvidia: true });
  let requests;
  const page = await openMain({ mode: "ref" }, undefined, {
    before: (p) => { requests = requestLog(p); }
  });
  await page.waitForSelector("#out .lawshome .lib .row.lib");
  await requests.settle();
  assert.equal(requests.count("/ui/voice/status"), 0);
  assert.equal(await page.locator("#out .card.offer").count(), 0);
  await page.close();
});

test("the CUDA offer stays until it is answered: through the laws home's loads, on the AI home at start", async () => {
  await voiceState({ nvidia: true });
  // The changes feed answers last: the laws home draws its blocks again meanwhile and once more
  // after it, and the offer stands through all of them.
  let release;
  const held = new Promise((r) => { release = r; });
  const page = await openMain({ mode: "ref" }, undefined, {
    host: true, before: (p) => p.route("**/ui/changes*", async (route) => { await held; await route.continue(); })
  });
  await page.waitForSelector("#out .card.offer.cuda");
  await page.waitForSelector("#out .lawshome .lib .row.lib");
  await trackCalls(page, "cudaOffer");
  release();
  await page.waitForFunction(() => chgData !== null && homeLoading === "");
  assert.ok(await callsEnded(page, "cudaOffer") >= 1);
  assert.equal(await page.locator("#out .card.offer.cuda").count(), 1);
  // Not answered, it comes again on the next home.
  await page.locator('[data-m="rules"]').click();
  await page.waitForSelector('#out [data-home="rules"]');
  await page.locator('[data-m="ref"]').click();
  await page.waitForSelector('#out [data-home="ref"]');
  await page.waitForSelector("#out .card.offer.cuda");
  assert.equal(await page.locator("#out .card.offer.cuda").count(), 1);
  await page.locator("#out .card.offer.cuda button", { hasText: "Не сейчас" }).click();
  assert.equal(await page.locator("#out .card.offer").count(), 0);
  assert.deepEqual(page.errors, []);
  await page.close();

  // The AI home at start, drawn before the bridge connects.
  let requests;
  const ai = await openMain({ mode: "ai" }, undefined, { host: true, before: (p) => { requests = requestLog(p); } });
  await ai.waitForSelector("#out .card.offer.cuda");
  await requests.settle();
  assert.equal(await ai.locator("#out .card.offer.cuda").count(), 1);
  assert.equal(await ai.locator('#out [data-home="ai"]').count(), 1);
  await ai.locator("#out .card.offer.cuda button", { hasText: "Не сейчас" }).click();
  assert.equal(await ai.evaluate(() => JSON.parse(localStorage.getItem("prefs")).cudaAsked), true);
  assert.deepEqual(ai.errors, []);
  await ai.close();
});

test("servers screen: projects, the current server, online counts, a server switch", async () => {
  for (const design of ["a", "b", "d"]) {
    // The online counts come from the game projects' servers API, which the program cannot be
    // pointed at from here: the browser answers the route with a recorded reply.
    const page = await openMain({ mode: "ref", design }, undefined, {
      before: (p) => p.route("**/ui/online", (r) => r.fulfill(json({ ru15: 1234, ru2: 7, tb3: 12 })))
    });
    await page.locator("#bSrv").click();
    await page.waitForSelector("#out .servers");
    assert.equal(await page.evaluate(() => screen), "srv");
    assert.deepEqual(await page.locator("#out .sgt").allTextContents(), ["Solvanne"]);
    assert.equal(await page.locator("#out .srvbtn.on .sn").textContent(), "Lumora");
    assert.equal(await page.locator("#out .srvbtn[data-sid]").count(), 1);
    assert.ok(await page.locator("#out .srvbtn.off").count() >= 10);
    assert.match(await page.locator("#out .srvbtn.off").first().textContent(), /скоро$/);
    await page.waitForFunction(() => document.querySelector('#out [data-ok="ru15"]').textContent !== "");
    assert.equal(await page.locator('#out [data-ok="ru15"]').textContent(), "1 234");
    assert.equal(await page.locator('#out [data-ok="ru15"]').getAttribute("title"), "Игроков онлайн сейчас");
    await shot(page, "servers-" + design);
    await page.locator("#out .srvbtn.on").click();
    await page.waitForSelector("#out .lawshome");
    assert.equal(await page.evaluate(() => [screen, SERVER].join()), "main,server_15_Lumora");
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test("rating answers: a typed correction goes with the second click, marks reach the web service", async () => {
  const cases = [
    // [name, tab, design, how, mark, note]
    ["search, typed, second click", "ref", "a", ["no", "type", "no"], "no", "Нужна статья 6.2"],
    ["search, typed, send button", "ref", "b", ["no", "type", "send"], "no", "Нужна статья 6.2"],
    ["search, empty, second click", "ref", "a", ["no", "no"], "no", ""],
    ["AI answer, right", "ai", "a", ["ok"], "ok", ""],
    ["AI answer in the infobox, typed", "ai", "d", ["no", "type", "no"], "no", "Нужна статья 6.2"]
  ];
  for (const [name, mode, design, how, mark, note] of cases) {
    await script({ method: "POST", path: "/ai/v1/ask", json: fullAnswer });
    const page = await openMain({ mode, design });
    await ask(page, mode === "ai" ? "Что будет за убийство?" : "убийство");
    await page.waitForFunction(() => /Найдено|Ответ готов/.test($("stx").textContent) && document.querySelector("#out [data-fb]"))
      .catch(async (e) => { throw new Error(name + ": " + (await page.locator("#stx").textContent()) + " " + e.message); });
    const row = page.locator("#out .fbrow").first();
    for (const step of how) {
      if (step === "type") {
        assert.equal(await page.evaluate(() => document.activeElement.id), "fbt", name);
        await page.keyboard.type(note);
      } else if (step === "send") await row.locator("#fbs").click();
      else await row.locator('[data-fb="' + step + '"]').click();
    }
    assert.equal(await row.textContent(), "Спасибо, оценка записана", name);
    const sent = JSON.parse((await waitAsked("/ai/v1/feedback", 1)).at(-1).body);
    assert.deepEqual([sent.mark, sent.note, sent.mode, sent.design, sent.server], [mark, note, mode, design, "server_15_Lumora"], name);
    if (mode === "ref") {
      assert.equal(sent.question, "убийство");
      assert.deepEqual(Object.keys(sent.answer).sort(), ["question", "results"]);
      assert.equal(sent.answer.results[0].uid, "lumora-ук-6.1");
    } else {
      assert.equal(sent.question, "Что будет за убийство?");
      assert.deepEqual(sent.answer.open, fullAnswer.open);
    }
    const auth = (await asked("/ai/v1/feedback")).at(-1).headers.authorization;
    assert.equal(auth, "Bearer test-token");
    if (name === "search, typed, second click") await shot(page, "feedback-sent");
    assert.deepEqual(page.errors, []);
    await page.close();
  }
  // The field waits for its text before sending; its look before sending.
  await script({ method: "POST", path: "/ai/v1/ask", json: fullAnswer });
  const page = await openMain({ mode: "ref" });
  await ask(page, "убийство");
  await page.waitForSelector("#out [data-fb]");
  await page.locator('#out [data-fb="no"]').click();
  assert.equal(await page.locator("#fbt").getAttribute("placeholder"), "Какой ответ верный? Статья или комментарий");
  await page.keyboard.type("Нужна статья 6.2");
  await shot(page, "feedback-note");
  assert.equal((await asked("/ai/v1/feedback")).length, 0);
  await page.close();
});

test("designs and motion: the view menu and the motion button switch them, screens enter only with motion", async () => {
  const page = await openMain({ mode: "ref", design: "a" });
  await page.waitForSelector("#out .lawshome");
  assert.equal(await page.evaluate(() => document.body.classList.contains("nomotion")), true);
  assert.equal(await page.locator("#bMotion").getAttribute("aria-pressed"), "false");
  // With motion off a new screen just appears.
  await page.locator('#out .tiles [data-law="АК"]').click();
  await page.waitForSelector("#out .lawread");
  await page.evaluate(() => new Promise(requestAnimationFrame));
  assert.equal(await page.locator("#out > .m-in").count(), 0);
  await page.locator("#stBack").click();
  await page.waitForSelector("#out .lawshome");

  await page.locator("#bMotion").click();
  assert.equal(await page.locator("#bMotion").getAttribute("aria-pressed"), "true");
  assert.match(await page.locator("#bMotion").getAttribute("title"), /^Анимации включены/);
  assert.equal(await page.evaluate(() => [document.body.classList.contains("nomotion"), JSON.parse(localStorage.getItem("prefs")).motion].join()), "false,true");
  // An opened law enters from the right and counts its numbers up; back enters from the left.
  await page.locator('#out .tiles [data-law="АК"]').click();
  await page.waitForSelector("#out > .lawread.m-in.m-fwd");
  assert.equal(await page.evaluate(() => document.documentElement.dataset.nav), "fwd");
  await page.locator("#stBack").click();
  await page.waitForSelector("#out > .lawshome.m-in.m-back");
  // A redraw of the settings after a change does not enter again.
  await page.evaluate(() => settings());
  await page.waitForSelector("#out > .settings.m-in");
  await page.locator('#out [data-tint="cold"]').click();
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.equal(await page.locator("#out > .settings").evaluate((e) => e.classList.contains("m-in")), false);
  await page.keyboard.press("Escape");

  // The view menu switches the design; design b shows the source pane.
  for (const [key, pane] of [["b", true], ["d", false], ["a", false]]) {
    await page.locator("#bView").click();
    await page.locator('#vmenu [data-v="' + key + '"]').click();
    assert.equal(await page.evaluate(() => prefs.design), key);
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem("prefs")).design), key);
    assert.equal(await page.locator("#pane").isVisible(), pane, key);
    if (key === "b") {
      await page.locator("#bView").click();
      await shot(page, "view-menu");
      await page.locator("#bView").click();
    }
  }
  await shot(page, "motion-on");
  await page.locator("#bMotion").click();
  assert.match(await page.locator("#bMotion").getAttribute("title"), /^Анимации выключены/);
  assert.equal(await page.evaluate(() => document.body.classList.contains("nomotion")), true);
  assert.deepEqual(page.errors, []);
  await page.close();
});
