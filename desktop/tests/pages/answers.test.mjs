// Questions, law search results, references, dossiers, rules and navigation in a real browser
// against the real program on the sample data.
import { test } from "node:test";
import assert from "node:assert/strict";
import { script, asked, openMain, out, statusText, ask, shot, requestLog, trackCalls, callsEnded, holdClock } from "./world.mjs";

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
  const page = await openMain({ mode: "ref" }, undefined, { clock: true });
  const requests = requestLog(page);
  const searches = () => requests.seen.filter((r) => r.path === "/ui/search").map((r) => r.query);
  // Two characters: the field's pause runs out on the held clock and nothing is asked.
  await holdClock(page);
  await page.locator("#inp").pressSequentially("уб");
  await page.clock.runFor(1000);
  await requests.settle();
  assert.equal(searches().length, 0);
  assert.equal(await page.locator("#drop").isVisible(), false);
  // Typed on: one search when the pause after the last key runs out.
  await page.locator("#inp").pressSequentially("ийство");
  await page.clock.runFor(1000);
  await page.waitForFunction(() => !$("drop").hidden);
  await requests.settle();
  assert.deepEqual(searches().map((q) => [q.get("q"), q.get("k"), q.get("log")]), [["убийство", "4", "false"]]);
  assert.ok(await page.locator("#drop .drow").count() <= 4);
  await page.clock.resume();
  await page.locator("#drop .drow").first().click();
  await page.waitForFunction(() => nav.stack.at(-1)?.crumb === "Статья");
  assert.match(await out(page).textContent(), /Убийство/);
  // A reply that arrives after the field was emptied is not drawn: the field empties in the same
  // task that asks, before any reply can be read.
  const reply = page.waitForResponse("**/ui/search?*");
  const drawn = page.evaluate(async () => {
    hideDrop();
    $("inp").value = "убийство";
    const late = suggest();
    $("inp").value = "";
    await late;
    return !$("drop").hidden;
  });
  assert.ok((await (await reply).json()).length > 0, "the late reply has rows");
  assert.equal(await drawn, false);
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
  // The closing click ends with no norm drawn, also after any load it might start.
  await trackCalls(page, "peek");
  await page.locator("#t .lk").nth(1).click();
  assert.equal(await callsEnded(page, "peek"), 1);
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
  // The sample's list of the form of guilt says its paragraph again: the fold says it once.
  assert.deepEqual(await page.locator('#out .dos [data-sec="guilt"] .fb').evaluate((f) => [f.querySelectorAll("p").length, f.querySelectorAll("li").length]), [1, 0]);
  await shot(page, "dossier");
  await ask(page, "Какая форма вины по 6.1 УК?");
  await page.waitForFunction(() => $("stx").textContent === "Ответ есть в досье, без AI");
  assert.match(await out(page).textContent(), /Форма вины: готовый разбор лежит в базе программы/);
  assert.equal((await asked()).length, 0);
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

test("rules: the documents and a search", async () => {
  const page = await openMain({ mode: "rules" });
  await page.waitForFunction(() => /Общие правила проекта/.test($("out").textContent));
  await page.locator('#out [data-rdoc="general"]').click();
  await page.waitForFunction(() => /Запрещено убийство или нападение/.test($("out").textContent));
  await ask(page, "убийство");
  await page.waitForFunction(() => /Найдено/.test($("stx").textContent));
  assert.ok(await page.locator("#out .ritem.hot .pen.p-dm").count() >= 1);
  // The item number stands in its 44 px column in the light accent beside the text; the first hit
  // is tinted with the accent.
  const look = await page.evaluate(() => {
    const item = document.querySelector("#out .ritem.hot"), num = item.querySelector(".rref"), text = item.querySelector(".rt");
    const probe = document.createElement("i");
    probe.style.color = "var(--pink-t)";
    document.body.appendChild(probe);
    const accentTint = getComputedStyle(probe).color;
    probe.remove();
    const c = getComputedStyle(item), n = getComputedStyle(num);
    const [ir, nr, tr] = [item, num, text].map((e) => e.getBoundingClientRect());
    return {
      accent: getComputedStyle(document.documentElement).getPropertyValue("--pink-rgb").replace(/\s/g, "").split(",").join(", "),
      accentTint, numColor: n.color, numSize: n.fontSize, column: Math.round(nr.width), numLeft: Math.round(nr.left - ir.left - parseFloat(c.paddingLeft) - parseFloat(c.borderLeftWidth)),
      textRight: tr.left >= nr.left + 44, sameRow: Math.abs(tr.top - nr.top) < 6, fill: c.backgroundColor, border: c.borderTopColor
    };
  });
  assert.deepEqual(look, {
    accent: look.accent, accentTint: look.accentTint, numColor: look.accentTint, numSize: "16px", column: 44, numLeft: 0,
    textRight: true, sameRow: true, fill: "rgba(" + look.accent + ", 0.07)", border: "rgba(" + look.accent + ", 0.3)"
  });
  await shot(page, "rules-search");
  await page.close();
});

test("navigation: tabs, the screen history, swipes and the AI offer after a tab switch", async () => {
  await script([]);
  const page = await openMain({ mode: "ref" }, undefined, { clock: true });
  const stack = () => page.evaluate(() => nav.stack.map((e) => e.crumb).join(" > "));
  await page.locator('[data-m="ref"]').click();
  assert.equal(await stack(), "");
  await ask(page, "убийство");
  await page.waitForFunction(() => nav.stack.length === 1);
  await page.evaluate(() => openArticle("lumora-ук-6.1"));
  await page.waitForFunction(() => nav.stack.length === 2);
  assert.equal(await stack(), "убийство > Статья");
  assert.equal(await page.locator("#stBack").isVisible(), true);
  await page.locator("#stBack").click();
  await page.waitForFunction(() => nav.stack.length === 1 && nav.fwd.length === 1);
  assert.match(await out(page).textContent(), /Вы искали/);
  await page.evaluate(() => forward());
  await page.waitForFunction(() => nav.stack.length === 2);
  // Swipes: a sum of 139 turns no page, 140 goes back; a second swipe right after is ignored.
  // The wheel events of one step go out in one task and the clock is held, so only runFor
  // moves the time against the page's 300 ms windows.
  const swipe = (...dxs) => page.evaluate((dxs) => {
    for (const dx of dxs) $("main").dispatchEvent(new WheelEvent("wheel", { deltaX: dx, deltaY: 0, bubbles: true }));
  }, dxs);
  await holdClock(page);
  await swipe(-139);
  await page.clock.runFor(500);
  assert.equal(await page.evaluate(() => nav.stack.length), 2);
  await swipe(-70, -70, -150);
  assert.equal(await page.evaluate(() => nav.stack.length), 1);
  await page.clock.runFor(400);
  await page.clock.resume();
  // Back with one entry draws the home; forward after that does nothing.
  await page.evaluate(() => back());
  assert.equal(await stack(), "");
  await page.evaluate(() => forward());
  assert.equal(await stack(), "");
  // A tab switch after a search offers AI for the same question and asks nothing by itself.
  await ask(page, "убийство");
  await page.waitForFunction(() => nav.stack.length === 1);
  await page.locator('[data-m="ai"]').click();
  await page.waitForSelector("#out .card.offer");
  assert.equal(await page.locator("#inp").inputValue(), "убийство");
  assert.equal(await statusText(page), "AI по кнопке");
  assert.equal((await asked()).length, 0);
  // The current tab's button on an article goes back to its home.
  await page.locator('[data-m="ref"]').click();
  await page.waitForFunction(() => /Вы искали/.test($("out").textContent));
  await page.locator('[data-m="ref"]').click();
  await page.waitForFunction(() => !!document.querySelector('[data-home="ref"]'));
  assert.equal(await stack(), "");
  await page.close();
});
