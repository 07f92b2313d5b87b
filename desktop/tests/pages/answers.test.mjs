// Questions, law search results, references, dossiers, AI answers and rules in a real browser
// against the real program on the sample data, with the outside services played by the fakes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { join } from "node:path";
import { startProgram, startBrowser, freshPage, tempDir, writeJson, shotDir, sourceDir } from "./harness.mjs";
import { fullAnswer, manyReasons, failedRefs, topicAnswer, rulesAnswer } from "./answer_fixtures.mjs";

let program, browser, fake, fakeProc;
const law = tempDir();
const appRoot = tempDir();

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
async function script(answers) {
  await fetch(fake + "/__reset", { method: "POST" });
  const r = await fetch(fake + "/__script", { method: "POST", body: JSON.stringify(answers) });
  assert.equal(r.status, 200);
}
const asked = async (path = "/ai/v1/ask") => (await (await fetch(fake + "/__requests?path=" + encodeURIComponent(path))).json());

before(async () => {
  execFileSync("/usr/bin/python3", [join(sourceDir, "scripts", "make_sample_data.py"), law], { stdio: "ignore" });
  writeJson(join(appRoot, "data", "session.json"), { token: "test-token", name: "Тестер" });
  fake = await startFake();
  program = await startProgram({ lawDir: law, appRoot, env: { QZ_REMOTE: fake + "/ai", QZ_SITE: fake } });
  browser = await startBrowser();
});
after(async () => {
  await browser.close();
  program.stop();
  fakeProc.stdin.end();
});

const SIGNED_IN = { account: JSON.stringify({ name: "Тестер", via: "Telegram" }) };

async function openMain(prefs, storage = SIGNED_IN) {
  const page = await freshPage(browser, program);
  await page.evaluate(([p, s]) => {
    localStorage.setItem("prefs", JSON.stringify(Object.assign({ mo2: 1 }, p)));
    for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v);
  }, [prefs, storage]);
  await page.goto(program.url + "/ui/");
  await page.waitForFunction(() => typeof ask === "function" && Object.keys(CODES).length > 0 && authKnown);
  return page;
}
const out = (page) => page.locator("#out");
const statusText = (page) => page.locator("#stx").textContent();
async function ask(page, text) {
  await page.locator("#inp").fill(text);
  await page.locator("#inp").press("Enter");
}
async function shot(page, name) {
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(150);
  await page.screenshot({ path: join(shotDir(), name + ".png") });
}

test("laws tab: search results in the three designs, with penalties and the article card", async () => {
  for (const design of ["a", "b", "d"]) {
    const page = await openMain({ mode: "ref", design });
    await ask(page, "убийство");
    await page.waitForFunction(() => /Найдено/.test($("stx").textContent));
    const text = await out(page).textContent();
    assert.match(text, /Убийство/, design);
    assert.match(text, design === "b" ? /60 мес/ : /до 60 мес/, design);
    if (design === "a") {
      assert.equal(await page.locator("#out .acard").count(), 1);
      assert.match(await page.locator("#out .acard").textContent(), /Умышленное причинение смерти/);
    }
    if (design === "b") await page.waitForFunction(() => /Умышленное причинение смерти/.test($("pane").textContent));
    assert.equal(await page.evaluate(() => nav.stack.at(-1).crumb), "убийство");
    await shot(page, "search-" + design);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test("suggestions: three characters at least, four rows at most, stale replies dropped", async () => {
  const page = await openMain({ mode: "ref" });
  const searches = [];
  page.on("request", (r) => { if (r.url().includes("/ui/search")) searches.push(new URL(r.url()).searchParams); });
  await page.locator("#inp").pressSequentially("уб");
  await page.waitForTimeout(400);
  assert.equal(searches.length, 0);
  assert.equal(await page.locator("#drop").isVisible(), false);
  await page.locator("#inp").pressSequentially("ийство");
  await page.waitForFunction(() => !$("drop").hidden);
  assert.equal(searches.at(-1).get("k"), "4");
  assert.equal(searches.at(-1).get("log"), "false");
  assert.ok(await page.locator("#drop .drow").count() <= 4);
  await page.locator("#drop .drow").first().click();
  await page.waitForFunction(() => nav.stack.at(-1)?.crumb === "Статья");
  assert.match(await out(page).textContent(), /Убийство/);
  // A reply that arrives after the field was emptied is not drawn.
  await page.route("**/ui/search?*", async (r) => { await new Promise((s) => setTimeout(s, 400)); r.continue(); });
  await page.evaluate(() => { hideDrop(); $("inp").value = "убийство"; suggest(); $("inp").value = ""; });
  await page.waitForTimeout(700);
  assert.equal(await page.locator("#drop").isVisible(), false);
  await page.close();
});

test("references in law texts open the norm in place; a second click closes it", async () => {
  const page = await openMain({ mode: "ref" });
  await page.evaluate(() => {
    $("out").innerHTML = '<div class="card"><p id="t">' + rich("Смотри УК 6.1 и статья 3.1 АК, УКАЗ 5, УК 6.1а.") + "</p></div>";
    bindIn($("out"));
  });
  assert.deepEqual(await page.locator("#t .lk").evaluateAll((b) => b.map((x) => x.dataset.ref)), ["УК 6.1", "АК 3.1"]);
  await page.locator("#t .lk").first().click();
  await page.waitForSelector("#out .peek");
  assert.match(await page.locator("#out .peek").textContent(), /Уголовный кодекс · УК 6\.1.*Умышленное причинение смерти/s);
  await page.waitForFunction(() => /до 60 мес/.test(document.querySelector(".peek").textContent));
  await page.locator("#t .lk").nth(1).click();
  await page.waitForFunction(() => /АК 3\.1/.test(document.querySelector(".peek")?.textContent || ""));
  await page.locator("#t .lk").nth(1).click();
  await page.waitForTimeout(200);
  assert.equal(await page.locator("#out .peek").count(), 0);
  await page.close();
});

test("dossier short-cut: a bare number opens the dossier without AI, section words offer it", async () => {
  await script([]);
  const page = await openMain({ mode: "ai" });
  await ask(page, "6.1");
  await page.waitForFunction(() => $("stx").textContent === "Досье статьи, без AI");
  await page.waitForSelector("#out .dos details");
  const open = await page.locator("#out .dos details").evaluateAll((d) => d.map((x) => x.open));
  assert.ok(open.length >= 3 && open.every(Boolean));
  await shot(page, "dossier");
  await ask(page, "Какая форма вины по 6.1 УК?");
  await page.waitForFunction(() => $("stx").textContent === "Ответ есть в досье, без AI");
  assert.match(await out(page).textContent(), /Форма вины: готовый разбор лежит в базе программы/);
  assert.equal((await asked()).length, 0);
  await page.close();
});

async function askAI(page, text = "Что будет за убийство?") {
  await ask(page, text);
  await page.waitForFunction(() => !$("aiBox") && !/Ищу/.test($("stx").textContent));
}

test("AI answer: the full verdict in the three designs, with references, penalties and the quote", async () => {
  await script({ method: "POST", path: "/ai/v1/ask", json: fullAnswer });
  for (const design of ["a", "b", "d"]) {
    const page = await openMain({ mode: "ai", design });
    await askAI(page);
    assert.equal(await statusText(page), "Ответ готов");
    const text = await out(page).textContent();
    assert.match(text, /Да, это убийство по УК 6\.1/);
    assert.ok(await page.locator("#out .ref").count() >= 2);
    await page.waitForFunction(() => /до 60 мес/.test($("out").textContent));
    if (design === "a") {
      await page.waitForFunction(() => /Умышленное причинение смерти/.test(document.querySelector("[data-quote]")?.textContent || ""));
      assert.match(text, /Смотрели еще 1/);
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
    [{ drop: true }, "AI перегружен", "нет связи с сервером"]
  ];
  for (const [answer, title, text] of cases) {
    await script({ method: "POST", path: "/ai/v1/ask", ...answer });
    const page = await openMain({ mode: "ai" });
    await askAI(page);
    const card = await page.locator("#out .card.fail").textContent();
    assert.match(card, new RegExp(title), JSON.stringify(answer));
    assert.ok(card.includes(text), card);
    assert.equal(await page.locator("#out .card.fail b, #out .card.fail img").count(), 0);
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
});

test("a slow answer is not drawn after a tab switch or a new question", async () => {
  await script({ method: "POST", path: "/ai/v1/ask", delay_ms: 900, json: fullAnswer });
  const page = await openMain({ mode: "ai" });
  await ask(page, "Что будет за убийство?");
  await page.waitForSelector("#aiBox");
  await page.locator('[data-m="rules"]').click();
  await page.waitForTimeout(1300);
  assert.doesNotMatch(await out(page).textContent(), /Да, это убийство/);
  assert.equal(await page.evaluate(() => prefs.mode), "rules");
  await page.locator('[data-m="ai"]').click();
  await ask(page, "первый вопрос");
  await page.waitForSelector("#aiBox");
  await script({ method: "POST", path: "/ai/v1/ask", json: manyReasons });
  await ask(page, "второй вопрос");
  await page.waitForFunction(() => $("stx").textContent === "Ответ готов");
  await page.waitForTimeout(1000);
  assert.match(await out(page).textContent(), /Еще 2 основания/);
  assert.equal(await page.evaluate(() => lastQ), "второй вопрос");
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
  await page.close();
});

test("signed out: search results with the sign-in offer, never an AI question", async () => {
  await script([]);
  const page = await openMain({ mode: "ai" }, {});
  if (await page.evaluate(() => screen === "login")) await page.locator("#skip").click();
  await page.evaluate(() => { prefs.mode = "ai"; });
  await page.evaluate(() => { account = null; ask("убийство ножом"); });
  await page.waitForFunction(() => $("stx").textContent === "AI только после входа");
  assert.match(await out(page).textContent(), /AI разберет ситуацию по законам после входа/);
  assert.equal((await asked()).length, 0);
  await page.close();
});

test("rules: the documents, a search and an AI answer", async () => {
  const page = await openMain({ mode: "rules" });
  await page.waitForFunction(() => /Общие правила проекта/.test($("out").textContent));
  await page.locator('#out [data-rdoc="general"]').click();
  await page.waitForFunction(() => /Запрещено убийство или нападение/.test($("out").textContent));
  await ask(page, "убийство");
  await page.waitForFunction(() => /Найдено/.test($("stx").textContent));
  assert.ok(await page.locator("#out .ritem.hot .pen.p-dm").count() >= 1);
  await shot(page, "rules-search");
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
