// What the player's choices lead to in the main page: a search that did not answer reads as a
// failure, the last choice wins over answers that come late, the AI home follows its base, every
// clickable row takes the keyboard, and two tabs keep each other's settings. Real program,
// sample data, fake services; late answers are held in the browser until the test lets them go.
import { test } from "node:test";
import assert from "node:assert/strict";
import { script, asked, openMain, statusText, ask, programUrl, trackCalls, callsEnded, shot } from "./world.mjs";
import { fullAnswer } from "./answer_fixtures.mjs";

const statusLook = (page) => page.evaluate(() => [$("st").className, $("stx").textContent]);

// Holds the page's first request that match(url) takes until release() lets it go on; later
// ones pass. The route stays as long as the page: a page whose last route goes (one that
// expires, times: 1, or is taken away) has its interception taken down, and that lets go of
// requests that other routes are still passing on.
async function hold(page, match) {
  let route, came;
  const arrived = new Promise((resolve) => { came = resolve; });
  await page.route(match, (r) => {
    if (route) return r.fallback();
    route = r;
    came();
  });
  return { arrived, release: () => route.continue() };
}

test("a search that did not answer is a failure to repeat, not «nothing found», for laws and rules", async () => {
  const failures = [
    ["laws, 503", "ref", "/ui/search", (r) => r.fulfill({ status: 503, contentType: "application/json", body: '{"detail":"search.json"}' })],
    ["laws, program gone", "ref", "/ui/search", (r) => r.abort("connectionrefused")],
    ["rules, 500", "rules", "/v1/rules/search", (r) => r.fulfill({ status: 500, body: "" })]
  ];
  for (const [name, mode, path, fail] of failures) {
    const page = await openMain({ mode });
    const failing = (u) => u.pathname === path;
    await page.route(failing, fail);
    await ask(page, "убийство");
    await page.waitForFunction(() => $("stx").textContent === "Поиск не ответил");
    assert.deepEqual(await statusLook(page), ["st warn", "Поиск не ответил"], name);
    const card = await page.locator("#out .card.fail").textContent();
    assert.match(card, /^Поиск не ответилПрограмма не ответила на поиск, это не значит, что ничего нет\. Повторите поиск\.Искать еще раз$/, name);
    assert.doesNotMatch(await page.locator("#out").textContent(), /Ничего не найдено|Не нашел/, name);
    if (name === "laws, 503") await shot(page, "search-failed");
    // Once the search answers again, the button repeats it.
    await page.unroute(failing);
    await page.locator("#out .card.fail [data-ask]").click();
    await page.waitForFunction(() => /^Найдено \d+$/.test($("stx").textContent));
    assert.deepEqual(page.errors, [], name);
    await page.close();
  }
});

test("the last choice wins: a law or an answer that comes late never replaces what was opened after it", async () => {
  // УК's contents come after АК's: АК, chosen last, stays; while УК loads the status says so.
  for (const design of ["a", "b"]) {
    // Held from the start: the memo block asks for УК's contents as the page loads.
    let uk;
    const page = await openMain({ mode: "ref", design }, undefined,
      { before: async (p) => { uk = await hold(p, (u) => u.pathname === "/ui/toc" && u.searchParams.get("code") === "УК"); } });
    await page.waitForSelector('#out .row.lib[data-law="АК"]');
    await trackCalls(page, "openLaw");
    await page.locator('#out .row.lib[data-law="УК"]').click();
    await uk.arrived;
    await page.waitForFunction(() => $("stx").textContent === "Открываю закон" && $("st").classList.contains("think"));
    await page.locator('#out .row.lib[data-law="АК"]').click();
    const reader = design === "b" ? "#pane" : "#out";
    const title = () => page.locator(reader + " .lawread .dtitle").textContent();
    await page.waitForFunction((r) => document.querySelector(r + " .lawread .dtitle")?.textContent === "Административный кодекс", reader);
    await uk.release();
    assert.equal(await callsEnded(page, "openLaw"), 2, design);
    assert.equal(await title(), "Административный кодекс", design);
    assert.notEqual(await statusText(page), "Открываю закон", design);
    if (design === "a") assert.equal(await page.locator("#crumbs").textContent(), "Главная/Административный кодекс");
    assert.deepEqual(page.errors, [], design);
    await page.close();
  }

  // An article opened from «Пока ждете» while the AI answer is on its way stays; the answer is dropped.
  await script({ method: "POST", path: "/ai/v1/ask", json: fullAnswer });
  const page = await openMain({ mode: "ai" });
  const answer = await hold(page, (u) => u.pathname === "/v1/ask");
  await trackCalls(page, "ask");
  const sent = (await asked()).length;
  await ask(page, "Что будет за убийство?");
  await answer.arrived;
  const fold = page.locator("#out .thinking details.fold");
  await fold.locator("summary").click();
  await fold.locator("[data-open]").first().click();
  await page.waitForSelector("#out .acard.full");
  await answer.release();
  await callsEnded(page, "ask");
  assert.equal((await asked()).length, sent + 1, "the answer came");
  assert.equal(await page.locator("#out .acard.full").count(), 1);
  assert.notEqual(await statusText(page), "Ответ готов");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the AI home follows the base it is switched to, keeping the offer of the searched question", async () => {
  const page = await openMain({ mode: "ref" });
  await ask(page, "кража");
  await page.waitForFunction(() => /^Найдено/.test($("stx").textContent));
  await page.locator('[data-m="ai"]').click();
  await page.waitForSelector('#out [data-home="ai"]');
  const home = async () => [await page.locator('#out [data-home="ai"] h2').textContent(), await page.locator("#out .exq").first().textContent(),
    await page.locator('#out .card.offer [data-ask="кража"]').count()];
  assert.deepEqual(await home(), ["Спросите о законах Lumora", "Полицейский задержал меня и не назвал причину, это законно?", 1]);
  await page.locator('#aiBase [data-b="rules"]').click();
  assert.deepEqual(await home(), ["Спросите о правилах Solvanne", "Можно ли грабить в зеленой зоне?", 1]);
  assert.equal(await page.locator("#inp").getAttribute("placeholder"), "Вопрос по правилам Solvanne");
  await page.locator('#aiBase [data-b="laws"]').click();
  assert.deepEqual(await home(), ["Спросите о законах Lumora", "Полицейский задержал меня и не назвал причину, это законно?", 1]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("every clickable row takes the keyboard: focus with the visible ring, then Enter or Space", async () => {
  // Focused as by the keyboard (the last input a key), the element shows a ring and takes the key.
  const focus = async (page, selector) => {
    const el = page.locator(selector).first();
    await page.keyboard.press("Shift");
    await el.focus();
    const ring = await el.evaluate((e) => [e === document.activeElement, e.tabIndex >= 0, e.matches(":focus-visible"),
      getComputedStyle(e).outlineStyle !== "none" && parseFloat(getComputedStyle(e).outlineWidth) > 0]);
    assert.deepEqual(ring, [true, true, true, true], selector);
  };
  const press = async (page, selector, key) => {
    await focus(page, selector);
    await page.keyboard.press(key);
  };
  const cases = [
    ["a law of «Законы сервера»", "ref", "a", async (page) => {
      await focus(page, '#out .row.lib[data-law="ЗоП"]');
      await shot(page, "keyboard-law-row");
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => document.querySelector("#out .lawread .dtitle")?.textContent === "Закон о полиции");
    }],
    ["a contents link of the reader", "ref", "a", async (page) => {
      await press(page, '#out .row.lib[data-law="ЗоП"]', "Enter");
      await press(page, "#out .lawread .toc > summary", "Enter");
      await page.waitForSelector("#out .lawread .toc .tl:nth-of-type(3)");
      const to = await page.locator("#out .toc .tl:nth-of-type(3)").first().getAttribute("data-to");
      await press(page, "#out .toc .tl:nth-of-type(3)", " ");
      await page.waitForFunction((uid) => document.querySelector('#out .lart.flash[data-art="' + uid + '"]'), to);
    }],
    ["a row of «Все порядки сервера»", "ref", "a", async (page) => {
      await press(page, "#out .fold.allp summary", "Enter");
      await press(page, "#out .fold.allp [data-allp]", " ");
      await page.waitForSelector("#out .reader.proc");
    }],
    ["a search hit after the top card", "ref", "a", async (page) => {
      await ask(page, "оружие");
      await page.waitForFunction(() => /^Найдено/.test($("stx").textContent));
      await press(page, "#out .row.found[data-open]", " ");
      await page.waitForSelector("#out .acard.full");
    }],
    ["a search hit of design d", "ref", "d", async (page) => {
      await ask(page, "оружие");
      await page.waitForFunction(() => /^Найдено/.test($("stx").textContent));
      await press(page, "#out .page .row[data-open]", "Enter");
      await page.waitForSelector("#out .acard.full");
    }]
  ];
  for (const [name, mode, design, run] of cases) {
    const page = await openMain({ mode, design });
    await page.waitForSelector('#out .row.lib[data-law="ЗоП"]');
    await run(page);
    assert.deepEqual(page.errors, [], name);
    await page.close();
  }
});

test("two tabs keep each other's settings: each writes only what it changed", async () => {
  const a = await openMain({ mode: "ref" });
  const b = await a.context().newPage();
  await b.goto(programUrl() + "/ui/");
  await b.waitForFunction(() => typeof ask === "function" && authKnown);
  const stored = () => a.evaluate(() => JSON.parse(localStorage.getItem("prefs")));

  await ask(a, "убийство");
  const tick = a.locator("#out .acard [data-memo]").first();
  const uid = await tick.getAttribute("data-id");
  const ticked = !(await tick.isChecked());
  await tick.click();
  assert.equal(await tick.isChecked(), ticked);
  await b.locator("#bMotion").click();
  const inMemo = (p) => p.memo.server_15_Lumora.arts.includes(uid);
  let p = await stored();
  assert.deepEqual([p.motion, inMemo(p)], [true, ticked]);

  // And the other way round: A's next change keeps B's motion.
  await a.locator('[data-m="ai"]').click();
  p = await stored();
  assert.deepEqual([p.mode, p.motion, inMemo(p)], ["ai", true, ticked]);
  assert.deepEqual([a.errors, await b.evaluate(() => prefs.motion)], [[], true]);
  await b.close();
  await a.close();
});
