// The timed flows of the main page under the browser's clock: the chat-bot sign-in with its
// polling, and the thinking display of an AI question. The real program forwards to the fake
// web service.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withHost } from "./harness.mjs";
import { script, asked, openMain, out, statusText, ask, shot, restoreSession, signOutProgram, readSession, eventually, requestLog, trackCalls,
  callsEnded, holdClock } from "./world.mjs";
import { fullAnswer } from "./answer_fixtures.mjs";

const START = { method: "POST", path: "/ai/v1/auth/start", json: { code: "K7X2", url: "https://t.me/Zumbrix5HelperBot?start=login_K7X2" } };
const LIMITS = { method: "GET", path: "/ai/v1/limits", json: { unlimited: false, tester: false, left_day: 37, limit_day: 50 } };
const polls = (responses) => ({ method: "GET", path: "/ai/v1/auth/poll", responses });
const PENDING = { json: { status: "pending" } };
const pollCount = async () => (await asked("/ai/v1/auth/poll")).length;
const recordOpen = () => {
  window.__opened = [];
  window.open = (url) => { window.__opened.push(url); return null; };
};

// A signed-out page on the sign-in screen with the clock paused; the sign-in has been started.
async function startSignIn(answers, opts = {}) {
  signOutProgram();
  await script([START, LIMITS, polls(answers)]);
  const page = await openMain({ mode: "ai" }, {}, { init: { fn: recordOpen }, clock: true, ...opts });
  page.requests = requestLog(page);
  await page.waitForFunction(() => screen === "login");
  await holdClock(page);
  await page.locator("#tgGo").click();
  await page.waitForFunction(() => $("loginSt") !== null || /Нет связи/.test($("loginBox").textContent));
  return page;
}
// One poll round: the clock moves on (2 s, or a jump of ms that fires the round once) and the
// page's request reaches the web service, or the page sends none.
async function pollRound(page, expectAsk = true, jump = 0) {
  const before = await pollCount();
  const sent = page.requests.count("/ui/auth/poll");
  if (jump) await page.clock.fastForward(jump);
  else await page.clock.runFor(2000);
  if (!expectAsk) {
    await page.requests.settle();
    assert.equal(page.requests.count("/ui/auth/poll"), sent, "no poll this round");
    return;
  }
  await eventually(async () => (await pollCount()) > before, "a poll reaches the web service");
  assert.equal(await pollCount(), before + 1, "one poll per round");
}

test("chat-bot sign-in: pending rounds, then signed in with the quota badge", async () => {
  const page = await startSignIn([PENDING, { status: 502, headers: { "content-type": "text/html" }, body: "<html>down</html>" },
    { json: { status: "ok", name: "Игрок", token: "tok-1" } }]);
  assert.deepEqual(await page.evaluate(() => window.__opened), ["https://t.me/Zumbrix5HelperBot?start=login_K7X2"]);
  const box = await page.locator("#loginBox").textContent();
  assert.match(box, /Нажмите в нем «Старт», и программа войдет сама\./);
  assert.match(box, /Или отправьте боту @\S+ сообщение \/start login_K7X2/);
  assert.equal(await page.locator("#loginBox b", { hasText: "/start login_K7X2" }).count(), 1);
  assert.equal(await page.locator("#loginSt").textContent(), "Жду подтверждения в Telegram");
  await shot(page, "sign-in-waiting");

  await pollRound(page);
  await pollRound(page); // the service's HTML page counts as still waiting
  assert.equal(await page.evaluate(() => screen), "login");
  await pollRound(page);
  await page.waitForFunction(() => screen === "main" && $("quota").textContent === "37/50");
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem("account"))), { name: "Игрок", via: "Telegram" });
  assert.equal(await page.evaluate(() => prefs.mode + "|" + document.body.classList.contains("login")), "ai|false");
  assert.equal(await page.locator("#quota").getAttribute("title"), "Осталось 37 из 50 вопросов к AI сегодня");
  assert.ok((await asked("/ai/v1/auth/poll")).every((r) => r.query.code === "K7X2"));
  assert.equal((await asked("/ai/v1/limits")).at(-1).query.client, "Telegram:Игрок");
  assert.equal(readSession().name, "Игрок");
  await pollRound(page, false);
  assert.equal(await pollCount(), 3, "no poll after the sign-in");
  assert.deepEqual(page.errors, []);
  await page.close();
  restoreSession();
});

const statusLook = (page) => page.evaluate(() => [$("st").className, $("stx").textContent]);
// An expired sign-in: the warning look, and the dead code is offered no more.
async function assertCodeGone(page) {
  assert.deepEqual(await statusLook(page), ["st warn", "Ссылка устарела"]);
  assert.equal(await page.locator("#tgCopy, #tgLink").count(), 0);
  assert.doesNotMatch(await page.locator("#loginBox").textContent(), /K7X2/);
}

test("chat-bot sign-in ends on denied, expired or a failed start", async () => {
  const cases = [
    ["denied with a name", [PENDING, { json: { status: "denied", name: "Игрок" } }], 2,
      (p) => p.locator("#loginBox .card.fail").textContent(),
      "Доступ пока закрытZumbrix5 AI в закрытой бете, аккаунт Игрок не в списке. Законы и Правила работают без входа."],
    ["denied without a name", [{ json: { status: "denied" } }], 1,
      (p) => p.locator("#loginBox .card.fail p").textContent(),
      "Zumbrix5 AI в закрытой бете. Законы и Правила работают без входа."],
    ["expired", [PENDING, PENDING, { json: { status: "expired" } }], 3,
      (p) => p.locator("#loginSt").textContent(), "Ссылка устарела, нажмите «Войти» еще раз"]
  ];
  for (const [name, answers, rounds, read, want] of cases) {
    const page = await startSignIn(answers);
    for (let i = 0; i < rounds; i++) await pollRound(page);
    await page.waitForFunction(() => pollTimer === 0);
    assert.equal(await read(page), want, name);
    if (name.startsWith("denied")) assert.deepEqual(await statusLook(page), ["st warn", "Доступ пока закрыт"], name);
    if (name === "expired") await assertCodeGone(page);
    await pollRound(page, false);
    assert.equal(await pollCount(), rounds, name + ": polling stopped");
    assert.equal(await page.evaluate(() => screen + "|" + localStorage.getItem("account")), "login|null", name);
    if (name === "denied with a name") await shot(page, "sign-in-denied");
    await page.close();
  }
  for (const start of [{ status: 503, json: { detail: "нет связи с сервером: x" } }, { drop: true }, { json: { url: "https://t.me/x" } }]) {
    signOutProgram();
    await script({ method: "POST", path: "/ai/v1/auth/start", ...start });
    const page = await openMain({ mode: "ai" }, {}, { init: { fn: recordOpen } });
    await page.waitForFunction(() => screen === "login");
    await page.locator("#tgGo").click();
    await page.waitForFunction(() => /Нет связи с сервером/.test($("loginBox").textContent));
    assert.match(await page.locator("#loginBox").textContent(), /Проверьте интернет и попробуйте еще раз\./);
    // The status line leaves the loading look of the sign-in.
    assert.deepEqual(await statusLook(page), ["st warn", "Нет связи с сервером"], JSON.stringify(start));
    assert.deepEqual(await page.evaluate(() => [window.__opened, pollTimer]), [[], 0], JSON.stringify(start));
    await page.close();
  }
  restoreSession();
});

test("sign-in polling gives up after ten minutes and stops when the screen is left", async () => {
  // Confirmed at 590 s: signed in.
  let page = await startSignIn([PENDING, { json: { status: "ok", name: "Поздний", token: "t" } }]);
  await pollRound(page, true, 588000);
  await pollRound(page);
  await page.waitForFunction(() => screen === "main");
  assert.equal(await page.evaluate(() => account.name), "Поздний");
  await page.close();

  // Still pending at 600 s: the next round asks nothing and says the link expired.
  page = await startSignIn([PENDING]);
  await pollRound(page, true, 599000);
  await pollRound(page, false);
  await page.waitForFunction(() => pollTimer === 0);
  assert.equal(await pollCount(), 1, "no poll after ten minutes");
  assert.equal(await page.locator("#loginSt").textContent(), "Ссылка устарела, нажмите «Войти» еще раз");
  await assertCodeGone(page);
  await page.close();

  // Leaving for the laws tab stops the polling at its next round; coming back starts none.
  page = await startSignIn([PENDING]);
  await pollRound(page);
  await page.locator("#skip").click();
  await pollRound(page, false);
  await page.waitForFunction(() => pollTimer === 0);
  await page.evaluate(() => login());
  for (let i = 0; i < 3; i++) await pollRound(page, false);
  assert.equal(await pollCount(), 1);
  await page.close();
  restoreSession();
});

test("host mode: the sign-in link opens through the host, also from the fallback link", async () => {
  const page = await startSignIn([PENDING], { init: withHost(), query: "?host=qt" });
  await page.locator("#tgLink").click();
  const urls = await page.evaluate(() => window.__calls.filter((c) => c[0] === "open_url").map((c) => c[1].url));
  assert.deepEqual(urls, ["https://t.me/Zumbrix5HelperBot?start=login_K7X2", "https://t.me/Zumbrix5HelperBot?start=login_K7X2"]);
  assert.equal(page.url().includes("t.me"), false);
  await page.close();
  restoreSession();
});

test("thinking display: steps follow the clock and stop with the reply", async () => {
  const cases = [
    ["answer", { json: fullAnswer }, () => $("stx").textContent === "Ответ готов"],
    ["limit", { status: 429, json: { detail: { left_day: 0 } } }, () => $("stx").textContent === "Лимит вопросов"],
    ["no connection", { drop: true }, () => $("st").classList.contains("warn")],
    ["tab switch", { json: fullAnswer }, null]
  ];
  for (const [name, answer, done] of cases) {
    await script({ method: "POST", path: "/ai/v1/ask", ...answer });
    const page = await openMain({ mode: "ai" }, undefined, { clock: true });
    await holdClock(page);
    await trackCalls(page, "ask");
    // The question waits at the page's edge until the test lets it go on to the program.
    let release;
    const held = new Promise((r) => { release = r; });
    await page.route("**/v1/ask", async (route) => { await held; await route.continue(); });
    await ask(page, "Что будет за убийство?");
    await page.waitForSelector("#aiSteps");
    const steps = () => page.evaluate(() => [...$("aiSteps").children].map((li) => li.className || "-").join(" "));
    const time = () => page.locator("#stt").textContent();
    assert.equal(await steps(), "cur - - -");
    assert.match(await out(page).textContent(), /Пока ждете: поиск без AI нашел [1-4], может быть не по теме/);
    for (const [ms, want, secs] of [[500, "cur - - -", "0 с"], [4000, "done cur - -", "4 с"], [4500, "done done cur -", "9 с"],
      [4500, "done done done cur", "13 с"], [20000, "done done done cur", "33 с"]]) {
      await page.clock.runFor(ms);
      assert.equal(await steps(), want, name + " at " + secs);
      assert.equal(await time(), secs);
    }
    assert.equal(await statusText(page), "Ищу статью и готовлю разбор");
    if (name === "answer") await shot(page, "thinking");
    if (done === null) {
      await page.locator('[data-m="ref"]').click();
      release();
      assert.equal(await callsEnded(page, "ask"), 1);
      assert.doesNotMatch(await out(page).textContent(), /Да, это убийство/);
    } else {
      release();
      await page.waitForFunction(done);
    }
    const after = [await statusText(page), await time()];
    await page.clock.runFor(5000);
    assert.deepEqual([await statusText(page), await time()], after, name + ": the clock stopped");
    assert.equal(await page.locator("#aiSteps").count(), 0, name);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});
