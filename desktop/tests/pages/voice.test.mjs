// The voice screens of the main page in host mode, driven by the host's `voice` and
// `voice-level` events through the recording host double, with the browser clock held.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openMain, shot, requestLog, holdClock } from "./world.mjs";

const fire = (page, event, payload) => page.evaluate(([e, p]) => window.__fire(e, p), [event, payload]);
const voiceEv = (page, state, message = "") => fire(page, "voice", [state, message]);
const commands = (page, names) => page.evaluate((n) => window.__calls.splice(0).filter((c) => n.includes(c[0])).map((c) => c[0]), names);

// The AI home in host mode (talk keys Ctrl + Alt from the double), clock held.
async function voicePage(prefs = {}) {
  const page = await openMain({ mode: "ai", ...prefs }, undefined, { host: true, clock: true });
  await page.waitForFunction(() => window.__calls.some((c) => c[0] === "hotkeys") && keys.talk === "ctrl+alt");
  await holdClock(page);
  await page.clock.runFor(300);
  return page;
}

const screenState = (page) => page.evaluate(() => {
  const v = $("out").querySelector(".vscr");
  return {
    kind: stKind, status: $("stx").textContent,
    voice: v ? (v.classList.contains("recog") ? "recog" : "rec") : "",
    title: v ? v.querySelector(".vtitle").textContent : "",
    hint: v ? v.querySelector(".vhint").textContent : "",
    home: !!$("out").querySelector(".home"),
    hkHint: $("hkHint") ? $("hkHint").textContent : null
  };
});
const bars = (page) => page.evaluate(() => qsa($("out"), ".wave i").map((b) => Number(/scaleY\(([\d.]+)\)/.exec(b.style.transform)[1])));

const LISTEN_HINT = "Держите Ctrl + Alt и говорите, как объяснили бы другу. Отпустили: вопрос уходит сам.";
const SLOW_HINT = "Дольше обычного: компьютер занят игрой. Фразу уже разбирает и процессор, ответ придет сам. Можно не ждать и написать вопрос.";

test("a recording while collapsed expands and listens; the level wave runs right to left; recognition counts the seconds", async () => {
  const page = await voicePage();
  await page.evaluate(() => toggleMini(true));
  await commands(page, ["shrink"]);
  await voiceEv(page, "rec");
  assert.deepEqual(await commands(page, ["expand", "shrink", "place"]), ["expand"]);
  await fire(page, "anchor", "left");
  let s = await screenState(page);
  assert.deepEqual([s.kind, s.status, s.voice, s.title, s.hint], ["rec", "Запись · отпустите Ctrl + Alt", "rec", "Слушаю", LISTEN_HINT]);
  assert.equal(await page.evaluate(() => document.body.classList.contains("rec") && $("win").classList.contains("rec")), true);
  assert.equal(await page.evaluate(() => $("out").querySelector(".wave").classList.contains("auto")), true, "no level yet: the wave moves by itself");

  // One loud level after silence stands at the rightmost bar and moves left with each later one.
  await fire(page, "voice-level", 1);
  let b = await bars(page);
  assert.equal(b[31], 0.55);
  assert.ok(b.slice(0, 31).every((x) => x === 0.1));
  assert.equal(await page.evaluate(() => $("out").querySelector(".orb").style.getPropertyValue("--lv")), "0.450");
  assert.equal(await page.evaluate(() => $("out").querySelector(".wave").classList.contains("auto")), false);
  await fire(page, "voice-level", 0);
  b = await bars(page);
  assert.deepEqual([b[30], b[31]], [0.585, 0.1]);
  for (let i = 0; i < 32; i++) await fire(page, "voice-level", 1);
  b = await bars(page);
  assert.deepEqual([b[0], b[15], b[16], b[31]], [0.55, 1.082, 1.082, 0.55]);

  // The next recording starts from silence, and its wave follows levels at once.
  await voiceEv(page, "rec");
  assert.ok((await bars(page)).every((x) => x >= 0.12), "a new screen shows the resting wave");
  assert.equal(await page.evaluate(() => $("out").querySelector(".wave").classList.contains("auto")), false);
  await fire(page, "voice-level", 1);
  b = await bars(page);
  assert.deepEqual([b[30], b[31]], [0.1, 0.55]);

  await voiceEv(page, "recog");
  s = await screenState(page);
  assert.deepEqual([s.kind, s.status, s.voice, s.title, s.hint], ["recog", "Распознаю речь", "recog", "Распознаю", "Перевожу речь в текст, вопрос уйдет сам."]);
  const still = await bars(page);
  await fire(page, "voice-level", 0.9);
  assert.deepEqual(await bars(page), still, "recognition ignores levels");
  await page.clock.runFor(1000);
  s = await screenState(page);
  assert.deepEqual([s.title, s.status], ["Распознаю · 1 с", "Распознаю речь · 1 с"]);
  await page.clock.runFor(6000);
  assert.equal((await screenState(page)).hint, "Перевожу речь в текст, вопрос уйдет сам.");
  await page.clock.runFor(1000);
  s = await screenState(page);
  assert.deepEqual([s.title, s.hint], ["Распознаю · 8 с", SLOW_HINT]);

  // Any other status ends the counter.
  await voiceEv(page, "empty");
  await page.clock.runFor(3000);
  s = await screenState(page);
  assert.deepEqual([s.kind, s.status, s.voice, s.home], ["warn", "Не расслышал, повторите", "", true]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("while the recogniser loads, recognition says so, keeps its hint past 8 s and the first recognition takes the loading text", async () => {
  const page = await voicePage();
  await voiceEv(page, "loading", "Загружаю распознавание речи");
  await voiceEv(page, "rec");
  await voiceEv(page, "recog");
  let s = await screenState(page);
  assert.equal(s.hint, "Загружаю распознавание речи. Первая фраза после запуска дольше, вопрос уйдет сам.");
  await page.clock.runFor(3000);
  await voiceEv(page, "loading", "Скачиваю голос: 40% из 213 МБ, один раз");
  s = await screenState(page);
  assert.deepEqual([s.kind, s.title, s.hint], ["recog", "Распознаю · 3 с", "Скачиваю голос: 40% из 213 МБ, один раз"], "loading changes only the hint");
  await page.clock.runFor(6000);
  s = await screenState(page);
  assert.deepEqual([s.title, s.status, s.hint], ["Распознаю · 9 с", "Распознаю речь · 9 с", "Скачиваю голос: 40% из 213 МБ, один раз"]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("outcomes of voice input: the status, the screen left behind and the home's hint line", async () => {
  const page = await voicePage();
  const ERR = "распознавание не ответило: timeout";
  const WAIT = "Голос еще скачивается (40% из 213 МБ). Пока напишите вопрос";
  // [what is shown first, status, message, expected status kind and text, screen after, hint line]
  const cases = [
    ["rec", "short", "", "warn", "Слишком коротко, зажмите и скажите вопрос", "home", null],
    ["recog", "empty", "", "warn", "Не расслышал, повторите", "home", null],
    ["recog", "error", ERR, "warn", "Голос: " + ERR, "home", "Голос: " + ERR],
    ["answer+recog", "error", ERR, "warn", "Голос: " + ERR, "home", "Голос: " + ERR],
    ["home", "error", "микрофон не запустился", "warn", "Голос: микрофон не запустился", "home", "Голос: микрофон не запустился"],
    ["answer", "error", "микрофон не запустился", "warn", "Голос: микрофон не запустился", "answer", null],
    ["home", "loading", "Загружаю распознавание речи", "load", "Загружаю распознавание речи · писать уже можно", "home", null],
    ["answer", "loading", "Загружаю распознавание речи", "ready", "Ответ", "answer", null],
    ["collapsed", "wait", WAIT, "load", WAIT, "home", WAIT],
    ["answer", "wait", WAIT, "load", WAIT, "answer", null],
    // The engine starts while the player still holds the keys: the recording keeps its status line.
    ["rec", "loading", "Загружаю распознавание речи", "rec", "Запись · отпустите Ctrl + Alt", "rec", null],
    ["rec", "ready", "ctrl+alt", "rec", "Запись · отпустите Ctrl + Alt", "rec", null],
    ["rec", "error", "голос не скачался: нет сети. Повторю через минуту", "warn", "Голос: голос не скачался: нет сети. Повторю через минуту", "rec", null],
    ["home", "ready", "ctrl+shift", "ready", "Держите Ctrl + Shift или напишите вопрос", "home", null]
  ];
  for (const [before, state, message, kind, text, after, hint] of cases) {
    const what = before + " " + state;
    await page.evaluate(() => { if (mini) anchored(""); keys.talk = "ctrl+alt"; last = null; toHome(); });
    if (before === "collapsed") await page.evaluate(() => toggleMini(true));
    if (before.startsWith("answer")) {
      await page.evaluate(() => { last = { question: "q" }; $("out").innerHTML = '<div class="answer">A</div>'; status("ready", "Ответ"); });
    }
    if (before.endsWith("rec") || before.endsWith("recog")) await voiceEv(page, "rec");
    if (before.endsWith("recog")) await voiceEv(page, "recog");
    await commands(page, ["expand"]);
    await voiceEv(page, state, message);
    await page.clock.runFor(250);
    const s = await screenState(page);
    const shown = s.voice || (s.home ? "home" : (await page.locator("#out .answer").count()) ? "answer" : "?");
    assert.deepEqual([s.kind, s.status, shown], [kind, text, after], what);
    if (hint) assert.equal(s.hkHint, hint, what);
    else if (s.hkHint !== null) assert.doesNotMatch(s.hkHint, /Голос|скачивается/, what);
    if (after === "home") assert.equal(await page.evaluate(() => last), null, what);
    assert.deepEqual(await commands(page, ["expand"]), before === "collapsed" ? ["expand"] : [], what);
  }
  // The ready status names the talk keys from then on, the footer included.
  assert.equal(await page.evaluate(() => voiceOn + " " + keys.talk), "true ctrl+shift");
  assert.match(await page.locator("#hkHint").textContent(), /^Ctrl\+Shift говорить /);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a recognised text is asked in the current tab; a recording from the settings leaves them", async () => {
  const page = await voicePage({ mode: "ref" });
  const requests = requestLog(page);
  await page.locator("#bSet").click();
  assert.equal(await page.evaluate(() => screen), "set");
  await voiceEv(page, "rec");
  assert.equal(await page.evaluate(() => screen + " " + document.body.classList.contains("scr-set")), "main false");
  await voiceEv(page, "recog");
  await voiceEv(page, "text", "задержали без причины");
  await page.clock.runFor(100);
  await requests.settle();
  assert.deepEqual(requests.seen.filter((r) => r.path === "/ui/search").map((r) => r.query.get("q")).slice(-1), ["задержали без причины"]);
  await page.waitForFunction(() => !$("out").querySelector(".vscr"));
  assert.equal(await page.evaluate(() => recTimer), 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a field typed into since the recording keeps its text, and nothing is asked for that recording", async () => {
  const page = await voicePage({ mode: "ref" });
  const requests = requestLog(page);
  const VOICE_Q = "задержали без причины";
  const askedByVoice = async () => {
    await requests.settle();
    return requests.seen.filter((r) => r.path === "/ui/search" && r.query.get("q") === VOICE_Q).length;
  };
  // Typed while the recognition runs, not sent yet: the recognition screen gives way to the home.
  await voiceEv(page, "rec");
  await voiceEv(page, "recog");
  await page.locator("#inp").click();
  await page.keyboard.type("кража у");
  await voiceEv(page, "text", VOICE_Q);
  await page.clock.runFor(300);
  let s = await screenState(page);
  assert.deepEqual([s.kind, s.status, s.voice, s.home], ["warn", "Голос не отправлен: вы пишете вопрос", "", true]);
  assert.equal(await page.locator("#inp").inputValue(), "кража у");
  assert.equal(await askedByVoice(), 0);

  // Typed and asked while the recognition runs: its results stay, whatever the recognition brings.
  for (const [state, message] of [["text", VOICE_Q], ["empty", ""], ["short", ""]]) {
    await voiceEv(page, "rec");
    await voiceEv(page, "recog");
    await page.locator("#inp").fill("кража");
    await page.locator("#inp").press("Enter");
    await page.clock.runFor(300);
    const searched = () => page.evaluate(() => !$("out").querySelector(".vscr, .home") && $("out").querySelector(".asked .q")?.textContent);
    await page.waitForFunction(() => $("out").querySelector(".asked .q") && stKind !== "think");
    await voiceEv(page, state, message);
    await page.clock.runFor(300);
    assert.equal(await searched(), "кража", state);
    assert.equal(await askedByVoice(), 0, state);
  }

  // Nothing typed since the recording began: the recognised question is asked.
  await page.locator("#inp").fill("черновик");
  await voiceEv(page, "rec");
  await voiceEv(page, "recog");
  await voiceEv(page, "text", VOICE_Q);
  await page.clock.runFor(300);
  assert.equal(await askedByVoice(), 1);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a build without local recognition: a short status line, and the whole advice in a card on the home", async () => {
  const ADVICE = "В этой сборке нет распознавания речи на компьютере. Войдите, чтобы говорить, или напишите вопрос";
  for (const mode of ["ai", "ref", "rules"]) {
    const page = await voicePage({ mode });
    await page.setViewportSize({ width: 452, height: 720 });  // the main window's width
    await page.evaluate(() => toggleMini(true));
    await voiceEv(page, "wait", ADVICE);
    assert.deepEqual(await commands(page, ["expand"]), ["expand"], mode);
    await fire(page, "anchor", "left");
    await page.clock.runFor(300);
    const s = await page.evaluate(() => ({
      kind: stKind, status: $("stx").textContent, whole: $("stx").scrollWidth <= $("stx").clientWidth,
      card: $("out").querySelector(".card.vsign p")?.textContent, home: !!$("out").querySelector(".home")
    }));
    assert.deepEqual(s, { kind: "warn", status: "Голос только после входа", whole: true, card: ADVICE, home: true }, mode);
    if (mode === "ref") {
      await shot(page, "voice-sign-in");
      await page.locator("#out .card.vsign button", { hasText: "Войти" }).click();
      assert.equal(await page.evaluate(() => screen), "login");
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  }
  // With an answer on screen the answer stays, and the status line says it short.
  const page = await voicePage();
  await page.evaluate(() => { last = { question: "q" }; $("out").innerHTML = '<div class="answer">A</div>'; status("ready", "Ответ"); });
  await voiceEv(page, "wait", ADVICE);
  assert.deepEqual(await page.evaluate(() => [stKind, $("stx").textContent, !!$("out").querySelector(".answer")]),
    ["warn", "Голос только после входа", true]);
  await page.close();
});

test("the voice screens in every design: animations follow the motion setting; screenshots", async () => {
  for (const [design, geo] of [["a", "round"], ["b", "round"], ["d", "round"], ["a", "cut"]]) {
    for (const motion of [false, true]) {
      const page = await voicePage({ design, geo, motion });
      await voiceEv(page, "rec");
      for (const v of [0.1, 0.3, 0.6, 0.9, 0.7, 0.4, 0.8, 1, 0.5, 0.2, 0.6, 0.9]) await fire(page, "voice-level", v);
      const anim = (sel) => page.evaluate((q) => getComputedStyle($("out").querySelector(q)).animationName, sel);
      assert.equal(await anim(".ripple"), motion ? "v-ripple" : "none", design + " ripples, motion " + motion);
      if (!motion) await shot(page, "voice-rec-" + design + "-" + geo);
      await voiceEv(page, "recog");
      await page.clock.runFor(9000);
      assert.equal(await anim(".ring.r1"), motion ? "v-turn" : "none", design + " turning rings, motion " + motion);
      assert.equal(await anim(".wave i"), "none", "recognition bars stand still");
      if (!motion) await shot(page, "voice-recog-" + design + "-" + geo);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  }
});

test("on the settings screen voice statuses fill the speech row", async () => {
  let asks = 0;
  const page = await openMain({ mode: "ai" }, undefined, {
    host: true,
    before: (p) => p.route("**/ui/voice/status", (r) => {
      asks++;
      return r.fulfill({ contentType: "application/json",
        body: JSON.stringify({ cuda_ready: false, gpu: false, nvidia: false, state: "ready", switching: false, text: "ctrl+alt" }) });
    })
  });
  await page.locator("#bSet").click();
  const note = () => page.locator("#vNote").textContent();
  const CPU_ONLY = "процессор: около 3–4 с на фразу. Видеокарты NVIDIA нет";
  await page.waitForFunction((t) => $("vNote").textContent === t, CPU_ONLY);
  await voiceEv(page, "loading", "Скачиваю голос: 40% из 213 МБ, один раз");
  assert.equal(await note(), "Скачиваю голос: 40% из 213 МБ, один раз");
  assert.equal(await page.evaluate(() => stKind + " " + screen), "ready set", "the settings keep their status line");
  const before = asks;
  await voiceEv(page, "error", "не скачалось: нет сети");
  await page.waitForFunction(() => $("vNote").textContent === "не скачалось: нет сети");
  await voiceEv(page, "ready", "ctrl+alt");
  await page.waitForFunction((t) => $("vNote").textContent === t, CPU_ONLY);
  assert.equal(asks, before + 2, "ready and error ask for the engine state again");
  assert.deepEqual(page.errors, []);
  await page.close();
});
