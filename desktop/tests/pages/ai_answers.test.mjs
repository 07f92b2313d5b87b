// AI answers of laws and rules in a real browser: the real program forwards the questions to the
// fake web service, which answers in the shapes the pages read.
import { test } from "node:test";
import assert from "node:assert/strict";
import { script, asked, openMain, out, statusText, ask, shot, restoreSession, trackCalls, callsEnded } from "./world.mjs";
import { fullAnswer, manyReasons, failedRefs, topicAnswer, rulesAnswer } from "./answer_fixtures.mjs";

async function askAI(page, text = "Что будет за убийство?") {
  await ask(page, text);
  await page.waitForFunction(() => $("stx").textContent === "Ответ готов" || $("st").classList.contains("warn") || screen === "login");
}

test("AI answer: the full verdict in the three designs, with references, penalties and the quote", async () => {
  await script({ method: "POST", path: "/ai/v1/ask", json: fullAnswer });
  for (const design of ["a", "b", "d"]) {
    const page = await openMain({ mode: "ai", design });
    await askAI(page);
    assert.equal(await statusText(page), "Ответ готов");
    const text = await out(page).textContent();
    assert.match(text, /Да, это убийство по УК 6\.1/);
    assert.equal(text.split("Что будет за убийство?").length - 1, 1, design + ": the question once");
    assert.ok(await page.locator("#out .ref").count() >= 2);
    await page.waitForFunction(() => /до 60 мес/.test($("out").textContent));
    if (design === "a") {
      await page.waitForFunction(() => /Умышленное причинение смерти/.test(document.querySelector("[data-quote]")?.textContent || ""));
      assert.match(text, /Смотрели еще 2/);
      assert.match(await page.locator("#out h4[data-threat]").textContent(), /Что грозит/);
    }
    if (design === "b") assert.ok(await page.locator("#out .fn").count() >= 1);
    if (design === "d") assert.match(await page.locator("#out .ibox").textContent(), /Наказание по УК 6\.1/);
    assert.equal(await page.locator("#quota").textContent(), "41/50");
    await shot(page, "answer-full-" + design);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
  const sent = (await asked()).at(-1);
  const body = JSON.parse(sent.body);
  assert.deepEqual(Object.keys(body).sort(), ["again", "client", "follow", "full", "goal", "question", "server", "side", "test"]);
  assert.equal(body.client, "Telegram:Тестер");
  assert.equal(body.server, "server_15_Lumora");
});

test("cut geometry on the answer screen: the small elements lose radius and border and are clipped", async () => {
  await script({ method: "POST", path: "/ai/v1/ask", json: fullAnswer });
  const page = await openMain({ mode: "ai", geo: "cut" });
  await askAI(page);
  await page.waitForFunction(() => document.querySelector("#out .chip.term"));
  const looks = await page.evaluate(() => ["#stBack", "#sides .cost", "#fuChip", "#aiBase .pill", "#aiBase button", "#out .tone", "#out .chip.term", "#out .ref", "#fuChip .btn"].map((sel) => {
    const e = document.querySelector(sel);
    if (!e) return [sel, "missing"];
    const c = getComputedStyle(e);
    const edge = parseFloat(c.borderTopWidth) === 0 || c.borderTopColor === "rgba(0, 0, 0, 0)";
    return [sel, c.borderTopLeftRadius === "0px" && edge && c.boxShadow === "none" && c.clipPath.startsWith("polygon") ? "cut" : c.borderTopLeftRadius + " " + c.borderTopColor + " " + c.boxShadow + " " + c.clipPath];
  }));
  for (const [sel, look] of looks) assert.equal(look, "cut", sel);
  await shot(page, "answer-cut");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("AI answer shapes: many reasons, failed references, empty answer, topic answer", async () => {
  const cases = [
    ["many", manyReasons, (t) => /Еще 2 основания/.test(t)],
    ["failed-refs", failedRefs, (t) => /Вывод не прошел проверку ссылок на закон/.test(t)],
    ["empty", {}, (t) => /AI сейчас недоступен/.test(t) && /Поиск нашел/.test(t)],
    ["topic", topicAnswer, (t) => /Задержание проводит сотрудник/.test(t) && /ПК 2\.1/.test(t)]
  ];
  for (const [name, json, check] of cases) {
    await script({ method: "POST", path: "/ai/v1/ask", json });
    const page = await openMain({ mode: "ai" });
    await askAI(page);
    const text = await out(page).textContent();
    assert.ok(check(text), name + ": " + text.slice(0, 400));
    await shot(page, "answer-" + name);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test("AI reply statuses become the right failure cards", async () => {
  const cases = [
    [{ status: 409, json: { detail: { error: "Контекст устарел" } } }, "Уточнение не прошло", "Контекст устарел"],
    [{ status: 429, json: { detail: { left_hour: 0, need: 3 } } }, "Лимит в час",
      "В час можно 25 вопросов, сейчас осталось 0. Этот ответ стоит 3. Законы и Правила ищут без AI и без лимита."],
    [{ status: 429, json: { detail: { left_day: 0 } } }, "Лимит вопросов", "На сутки вопросы к AI закончились (50 в день)."],
    [{ status: 403, json: { detail: { channel: "https://t.me/zumbrix5" } } }, "Нужна подписка на канал", "Открыть канал t.me/zumbrix5"],
    [{ status: 403, json: { detail: { error_code: "x" } } }, "Сбой AI", '{"error_code":"x"}'],
    [{ status: 502, headers: { "content-type": "text/html" }, body: "<html><b>Bad gateway</b></html>" }, "Сбой AI", "сервер ответил 502, повторите вопрос"],
    [{ status: 200, headers: { "content-type": "text/html" }, body: "<html>Обслуживание</html>" }, "Сбой AI", "сервер ответил 200, повторите вопрос"],
    [{ status: 200, headers: { "content-type": "text/html" }, body: "<html>Обслуживание</html>" }, "Сбой AI", "сервер ответил 200, повторите вопрос", "rules"],
    [{ drop: true }, "AI перегружен", "нет связи с сервером"]
  ];
  for (const [answer, title, text, base = "laws"] of cases) {
    const what = JSON.stringify(answer) + " " + base;
    await script({ method: "POST", path: base === "rules" ? "/ai/v1/rules/ask" : "/ai/v1/ask", ...answer });
    const page = await openMain({ mode: "ai", base });
    await askAI(page);
    const card = await page.locator("#out .card.fail").textContent();
    assert.match(card, new RegExp(title), what);
    assert.ok(card.includes(text), card);
    assert.equal(await page.locator("#out .card.fail b, #out .card.fail img").count(), 0);
    // The card takes the waiting screen's place under the question; a failure is no answer to keep.
    assert.deepEqual(await page.evaluate(() => [$("st").className, !!$("aiBox"), !!document.querySelector("#out details.dimmed"),
      document.querySelector("#out .asked .q")?.textContent, localStorage.getItem("aiHist")]), ["st warn", false, false, "Что будет за убийство?", null], what);
    if (answer.status === 429 && answer.json.detail.left_day === 0) assert.equal(await page.locator("#quota").textContent(), "0/50");
    if (title === "Лимит в час") await shot(page, "answer-fail");
    await page.close();
  }
  await script({ method: "POST", path: "/ai/v1/ask", status: 401, json: { detail: "expired" } });
  const page = await openMain({ mode: "ai" });
  await askAI(page);
  await page.waitForFunction(() => screen === "login");
  assert.equal(await statusText(page), "Нужно войти заново");
  assert.equal(await page.evaluate(() => localStorage.getItem("account")), "null");
  await page.close();
  restoreSession();
});

test("the AI question goes out beside the law search, not after its answer", async () => {
  await script({ method: "POST", path: "/ai/v1/ask", json: fullAnswer });
  const page = await openMain({ mode: "ai" });
  // The search is held at the page's edge until the question has gone out.
  let release;
  const held = new Promise((r) => { release = r; });
  await page.route((u) => u.pathname === "/ui/search", async (route) => { await held; await route.continue(); });
  const question = page.waitForRequest((r) => new URL(r.url()).pathname === "/v1/ask");
  const searched = page.waitForRequest((r) => new URL(r.url()).pathname === "/ui/search");
  await ask(page, "Что будет за убийство?");
  await searched;
  await question;
  release();
  await page.waitForFunction(() => $("stx").textContent === "Ответ готов");
  assert.match(await out(page).textContent(), /Да, это убийство по УК 6\.1/);
  assert.ok(await page.locator("#out .ref").count() >= 2);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a slow answer is not drawn after a tab switch or a new question", async () => {
  await script({ method: "POST", path: "/ai/v1/ask", json: fullAnswer });
  const page = await openMain({ mode: "ai" });
  // A held question waits at the page's edge until the test lets it go on to the program.
  let hold = null;
  await page.route("**/v1/ask", async (route) => {
    const held = hold;
    hold = null;
    if (held) { held.reached(); await held.released; }
    await route.continue();
  });
  const holdNext = () => {
    const h = {};
    h.reachedAt = new Promise((r) => { h.reached = r; });
    h.released = new Promise((r) => { h.release = r; });
    hold = h;
    return h;
  };
  await trackCalls(page, "ask");
  let slow = holdNext();
  await ask(page, "Что будет за убийство?");
  await page.waitForSelector("#aiBox");
  await page.locator('[data-m="rules"]').click();
  await slow.reachedAt;
  slow.release();
  assert.equal(await callsEnded(page, "ask"), 1);
  assert.doesNotMatch(await out(page).textContent(), /Да, это убийство/);
  assert.equal(await page.evaluate(() => prefs.mode), "rules");
  // The first question's answer comes after the second one's.
  await script({ method: "POST", path: "/ai/v1/ask", responses: [{ json: manyReasons }, { json: fullAnswer }] });
  await page.locator('[data-m="ai"]').click();
  slow = holdNext();
  await ask(page, "первый вопрос");
  await page.waitForSelector("#aiBox");
  await slow.reachedAt;
  await ask(page, "второй вопрос");
  await page.waitForFunction(() => $("stx").textContent === "Ответ готов");
  slow.release();
  assert.equal(await callsEnded(page, "ask"), 3);
  const text = await out(page).textContent();
  assert.match(text, /Еще 2 основания/);
  assert.doesNotMatch(text, /Да, это убийство/);
  assert.equal(await page.evaluate(() => lastQ), "второй вопрос");
  assert.equal((await asked()).length, 2);
  await page.close();
});

test("follow-up strip sends the context back and stays within the count", async () => {
  await script({ method: "POST", path: "/ai/v1/ask", responses: [{ json: fullAnswer }, { json: manyReasons }] });
  const page = await openMain({ mode: "ai" });
  await askAI(page);
  assert.equal(await page.locator("#fuChip").isVisible(), true);
  assert.match(await page.locator("#fuChip").textContent(), /еще 4 из 5/);
  assert.equal(await page.locator("#go").isVisible(), false);
  await page.locator("#inp").fill("а если с оружием?");
  await page.locator("#fuGo").click();
  await page.waitForFunction(() => conv.length === 2 && $("stx").textContent === "Ответ готов");
  const body = JSON.parse((await asked()).at(-1).body);
  assert.deepEqual(body.follow, fullAnswer.open.ctx);
  assert.equal(body.question, "а если с оружием?");
  assert.equal(await page.locator("#out .cstep").count(), 2);
  assert.equal(await page.locator("#fuChip").isVisible(), false);
  // Each step's crumb says its own text.
  assert.deepEqual(await page.evaluate(() => nav.stack.map((e) => e.crumb)), ["Что будет за убийство?", "а если с оружием?"]);
  await page.close();
});

test("rules: an AI answer with penalty chips", async () => {
  const page = await openMain({ mode: "ai", base: "rules" });
  await script({ method: "POST", path: "/ai/v1/rules/ask", json: rulesAnswer });
  await page.evaluate(() => { setMode("ai"); setBase("rules"); });
  await ask(page, "Можно ли стрелять в зеленой зоне?");
  await page.waitForFunction(() => $("stx").textContent === "Ответ готов");
  const text = await out(page).textContent();
  assert.match(text, /Прямо в правилах/);
  assert.match(text, /Наказание администрации/);
  assert.equal(await page.locator("#out .pen.p-ban").count(), 1);
  await shot(page, "answer-rules");
  const body = JSON.parse((await asked("/ai/v1/rules/ask")).at(-1).body);
  assert.deepEqual(body, { question: "Можно ли стрелять в зеленой зоне?", client: "Telegram:Тестер", server: "server_15_Lumora" });
  await page.close();
});

