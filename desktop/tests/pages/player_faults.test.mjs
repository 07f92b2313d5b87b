// Faults players met in the main page: follow-ups that outlive their answer, the goal list,
// long questions, dossier hits, and a few smaller ones. Real program, sample data, fake services.
import { test } from "node:test";
import assert from "node:assert/strict";
import { script, asked, openMain, out, statusText, ask, shot } from "./world.mjs";
import { fullAnswer } from "./answer_fixtures.mjs";

const settled = (page) => page.waitForFunction(() =>
  ["Ответ готов", "Ничего не найдено"].includes($("stx").textContent) || /^Найдено/.test($("stx").textContent));
// Runs what the page queued for its next task (the follow-up strip is redrawn that way).
const nextTask = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 0)));

test("the follow-up ends with its answer: the laws tab searches instead of asking AI", async () => {
  await script({ method: "POST", path: "/ai/v1/ask", json: fullAnswer });
  // Straight to «Законы» (the question is searched there), or by way of the AI home.
  for (const viaHome of [false, true]) {
    const page = await openMain({ mode: "ai" });
    await ask(page, "Что будет за убийство?");
    await settled(page);
    assert.match(await page.locator("#fuChip").textContent(), /Уточнение к ответу · еще 4 из 5/);
    const sent = (await asked()).length;
    if (viaHome) {
      await page.locator('[data-m="ai"]').click();
      await page.waitForSelector('#out [data-home="ai"]');
      await page.locator('[data-m="ref"]').click();
      await page.waitForSelector('#out [data-home="ref"]');
      await nextTask(page);
      assert.equal(await page.locator("#inp").getAttribute("placeholder"), "Поиск по законам Lumora");
    } else {
      await page.locator('[data-m="ref"]').click();
      await settled(page);
    }
    assert.equal(await page.locator("#fuChip").isVisible(), false, "via home: " + viaHome);
    await ask(page, "убийство");
    await settled(page);
    assert.match(await statusText(page), /^Найдено/);
    assert.equal((await asked()).length, sent);
    await page.close();
  }
});

test("the goal list opens by mouse, Enter and Space, closes outside, and a goal is chosen", async () => {
  const page = await openMain({ mode: "ai", side: "def" });
  const toggle = page.locator("#goals .gtog");
  const list = page.locator("#goals .glist");
  await toggle.click();
  assert.equal(await list.isVisible(), true);
  await page.locator("#out").click({ position: { x: 5, y: 5 } });
  assert.equal(await list.isVisible(), false);

  await toggle.focus();
  await page.keyboard.press("Enter");
  assert.equal(await list.isVisible(), true);
  await page.keyboard.press("Space");
  assert.equal(await list.isVisible(), false);
  assert.equal(await toggle.getAttribute("aria-expanded"), "false");

  await toggle.click();
  await page.locator('#goals [data-goal="rights"]').click();
  assert.equal(await list.isVisible(), false);
  assert.match(await toggle.textContent(), /Мои права/);
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem("prefs")).goal), "rights");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a long situation is searched by the part the search reads, in the laws and the AI tab", async () => {
  const long = "Убийство ножом у больницы. " + "Свидетель рассказал подробно, как все произошло на парковке вечером. ".repeat(30);
  assert.ok(long.length > 2000);
  await script({ method: "POST", path: "/ai/v1/ask", json: fullAnswer });
  for (const mode of ["ref", "ai"]) {
    const page = await openMain({ mode });
    const searches = [];
    page.on("response", (r) => { if (r.url().includes("/ui/search?")) searches.push(r); });
    await ask(page, long);
    await settled(page);
    assert.ok(searches.length >= 1, mode);
    for (const r of searches) {
      assert.equal(r.status(), 200, mode);
      assert.equal(new URL(r.url()).searchParams.get("q"), long.trim().slice(0, 500), mode);
    }
    const hits = await searches[0].json();
    assert.ok(hits.length > 0, mode);
    if (mode === "ref") assert.match(await statusText(page), /^Найдено/);
    else assert.equal(JSON.parse((await asked()).at(-1).body).question, long.trim());
    await page.close();
  }
});

test("a very long question stands a few lines high above its answer, with a fold to read it whole", async () => {
  const long = "Сотрудник остановил машину у больницы и потребовал документы. ".repeat(170);
  assert.ok(long.length > 10000);
  await script({ method: "POST", path: "/ai/v1/ask", json: fullAnswer });
  for (const design of ["a", "b", "d"]) {
    const page = await openMain({ mode: "ai", design });
    // The waiting screen, then the answer.
    await page.evaluate((q) => { lastQ = q; showThinking([]); }, long.trim());
    const waiting = page.locator("#out .asked .q, #out .qline");
    assert.ok((await waiting.boundingBox()).height < 120, design + " waiting: " + (await waiting.boundingBox()).height);
    await ask(page, long);
    await settled(page);
    const box = page.locator("#out .asked .q");
    const capped = (await box.boundingBox()).height;
    assert.ok(capped < 120, design + ": " + capped);
    if (design === "a") await shot(page, "answer-long-question");
    await page.locator("#out .asked [data-qmore]").click();
    assert.equal(await page.locator("#out .asked [data-qmore]").textContent(), "Свернуть");
    assert.ok((await box.boundingBox()).height > 10 * capped, design);
    assert.equal(await box.textContent(), long.trim());
    await page.locator("#out .asked [data-qmore]").click();
    assert.equal((await box.boundingBox()).height, capped);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
  // A short question has no fold.
  const page = await openMain({ mode: "ref" });
  await ask(page, "убийство");
  await settled(page);
  assert.equal(await page.locator("#out .asked [data-qmore]").count(), 0);
  await page.close();
});

test("dossier hits open as dossiers in the three designs and never count as memo articles", async () => {
  for (const design of ["a", "b", "d"]) {
    const page = await openMain({ mode: "ref", design });
    await ask(page, "досье 17.6");
    await settled(page);
    const dossierRow = design === "a" ? null : page.locator('#out [data-src="dossier-ук-17.6"], #out [data-open="dossier-ук-17.6"]').first();
    if (design === "a") {
      const card = page.locator("#out .acard").first();
      await card.locator(".dos details").first().waitFor();
      assert.match(await card.textContent(), /Досье УК 17\.6/);
      assert.equal(await card.locator("[data-memo]").count(), 0);
      await shot(page, "dossier-hit-a");
      await card.locator("[data-law]").click();
      await page.waitForFunction(() => /Уголовный кодекс/.test(document.querySelector("#out .dtitle")?.textContent || ""));
    } else {
      assert.match(await dossierRow.textContent(), /УК 17\.6/);
      await dossierRow.click();
      const where = design === "b" ? "#pane" : "#out";
      await page.locator(where + " .dos details").first().waitFor();
      assert.match(await page.locator(where).textContent(), /Досье УК 17\.6.*Форма вины/s);
      assert.doesNotMatch(await page.locator(where).textContent(), /Текст статьи не найден/);
      await shot(page, "dossier-hit-" + design);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  }
  // The suggestion list: the dossier row opens the dossier, not a missing article.
  const page = await openMain({ mode: "ref" });
  await page.locator("#inp").pressSequentially("досье 17.6");
  await page.locator('#drop [data-open="dossier-ук-17.6"]').click();
  await page.locator("#out .dos details").first().waitFor();
  assert.equal(await page.evaluate(() => nav.stack.at(-1).crumb), "Досье");
  await page.close();
});

test("a reader rests the status line, and a home drawn after a scrolled reader starts at the top", async () => {
  const page = await openMain({ mode: "ref" });
  await ask(page, "убийство");
  await settled(page);
  await page.locator("#out .acard [data-law]").click();
  await page.waitForSelector("#out .lawread");
  assert.equal(await statusText(page), "Напишите вопрос");
  await page.evaluate(() => { $("scroll").scrollTop = 1e6; });
  assert.ok(await page.evaluate(() => $("scroll").scrollTop) > 0);
  await page.locator('[data-m="ref"]').click();
  await page.waitForSelector('#out [data-home="ref"]');
  assert.equal(await page.evaluate(() => $("scroll").scrollTop), 0);
  await page.close();
});

test("design a: the law's name keeps its line beside the penalties, a frequent question its icon", async () => {
  const page = await openMain({ mode: "ref", design: "a" });
  // Two penalty chips leave little room beside the number in the card's head row.
  await page.evaluate(() => showSearch("оружие", [{ uid: "lumora-ук-17.6", article: "17.6", law: "Уголовный кодекс", jurisdiction: "Штат Люмора",
    title: "Незаконное ношение оружия", text: "x\nНошение оружия без лицензии.", term: "от 6 до 20 месяцев", conv: true }], 0.1));
  const law = await page.locator("#out .acard .alaw").boundingBox();
  assert.ok(law.width >= 140, JSON.stringify(law));
  // A frequent question that wraps keeps its icon beside the text.
  await page.locator('[data-m="ai"]').click();
  await page.waitForSelector('#out [data-home="ai"]');
  for (const row of await page.locator("#out .exq").all()) {
    const [icon, text] = [await row.locator("svg").boundingBox(), await row.locator("span").boundingBox()];
    assert.ok(icon.x + icon.width <= text.x && icon.y >= text.y - 2 && icon.y <= text.y + text.height, JSON.stringify([icon, text]));
  }
  await page.close();
});

test("design d asks «Ответ верный?» once; design b's settings keep to 620 px", async () => {
  await script({ method: "POST", path: "/ai/v1/ask", json: fullAnswer });
  let page = await openMain({ mode: "ai", design: "d" });
  await ask(page, "Что будет за убийство?");
  await settled(page);
  assert.equal((await out(page).textContent()).split("Ответ верный?").length - 1, 1);
  await page.close();
  page = await openMain({ mode: "ai", design: "b" });
  await page.locator("#bSet").click();
  await page.waitForFunction(() => screen === "set");
  assert.ok((await page.locator("#out").boundingBox()).width <= 620);
  await page.close();
});

test("stored zoom and opacity outside their ranges are brought into them", async () => {
  const cases = [[25, 0.01, 1.4, 0.5], [0.1, 7, 0.8, 1], ["x", null, 1, 1], [1.15, 0.7, 1.15, 0.7]];
  for (const [scale, opacity, zoom, op] of cases) {
    const page = await openMain({ mode: "ai", scale, opacity }, undefined, { host: true });
    await page.waitForFunction(() => window.__calls.some((c) => c[0] === "zoom") && window.__calls.some((c) => c[0] === "opacity"));
    const calls = await page.evaluate(() => window.__calls);
    const sent = (name, key) => [...new Set(calls.filter((c) => c[0] === name).map((c) => c[1][key]))];
    assert.deepEqual(sent("zoom", "f"), [zoom], JSON.stringify([scale, opacity]));
    assert.deepEqual(sent("opacity", "v"), [op], JSON.stringify([scale, opacity]));
    await page.close();
  }
});
