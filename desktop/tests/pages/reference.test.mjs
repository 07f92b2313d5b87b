// The reference parts of the laws tab in a real browser against the real program on the sample
// data: procedures, lists, the dictionary and the changes feed that the program fetches from the
// fake product site.
import { test } from "node:test";
import assert from "node:assert/strict";
import { script, asked, openMain, out, shot, goBack } from "./world.mjs";
import { siteScripts } from "./feed_fixtures.mjs";

// Runs first: until the feed is scripted the product site does not answer it.
test("changes feed without the product site: unavailable in every area, no count on the button", async () => {
  await script([]);
  const page = await openMain({ mode: "ref" });
  await page.waitForFunction(() => chgData !== null && document.querySelectorAll("#out .lawshome .lib .row.lib").length === 4);
  assert.equal(await page.locator('#out [data-dict="changes"] .num').count(), 0);
  await page.locator('#out [data-dict="changes"]').click();
  await page.waitForSelector("#out .reader.changes");
  for (const area of ["all", "laws", "rules"]) {
    await page.locator('#out [data-area="' + area + '"]').click();
    assert.equal(await page.locator("#out .cempty").textContent(), "Лента правок недоступна: нет связи с zumbrix5.ru.");
  }
  await page.close();
});

test("procedure and list pages: steps, related norms, the whole law, the members of a list", async () => {
  for (const design of ["a", "d"]) {
    const page = await openMain({ mode: "ref", design });
    await page.waitForSelector('#out [data-proc="detain"]');
    await page.locator('#out [data-proc="detain"]').click();
    await page.waitForSelector("#out .reader.proc");
    assert.match(await page.locator("#out .reader.proc .rhead").textContent(), /Задержание по законам Lumora/);
    assert.match(await page.locator("#out .lawline").textContent(), /Процессуальный кодекс · Глава 2/);
    // The main article is open, the other step is a closed fold.
    assert.equal(await page.locator("#out .pstep.open").count(), 1);
    assert.equal(await page.locator("#out details.pstep").count(), 1);
    assert.match(await page.locator("#out .pstep.open").textContent(), /2\.1/);
    assert.match(await page.locator("#out .row.more").textContent(), /ЗоП 3\.4.*вправе.*Когда сотрудник вправе применить оружие/s);
    assert.equal(await page.evaluate(() => nav.stack.at(-1).crumb), "Порядок");
    await shot(page, "procedure-" + design);
    await page.locator("#out .row.more").click();
    await page.waitForSelector("#out .peek");
    await page.locator('#out .acts [data-law="ПК"]').click();
    await page.waitForSelector('#out .lawread .lart[data-art="lumora-пк-2.1"]');
    await goBack(page);
    await page.waitForSelector("#out .reader.proc");
    await goBack(page);
    await page.waitForSelector('#out [data-list="officials"]');
    await page.locator('#out [data-list="officials"]').click();
    await page.waitForSelector("#out .listpage");
    const text = await out(page).textContent();
    assert.match(text, /Должностные лица · Lumora/);
    assert.match(text, /Что говорит закон.*исполняющее функции представителя власти/s);
    assert.match(text, /Кто входит\s*1/);
    assert.match(text, /Сотрудник полиции.*в том числе: патрульный, детектив/s);
    assert.match(text, /«Сотрудник полиции — гражданин/);
    assert.equal(await page.locator("#out .listpage .lk").count(), 1);
    await shot(page, "list-" + design);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
  // In design b a list opens in the source pane beside the laws home.
  const page = await openMain({ mode: "ref", design: "b" });
  await page.waitForSelector('#out [data-list="public_places"]');
  await page.locator('#out [data-list="public_places"]').click();
  await page.waitForSelector("#pane .listpage");
  assert.match(await page.locator("#pane").textContent(), /Входят\s*2/);
  await page.locator('#out [data-proc="search"]').click();
  await page.waitForSelector("#out .reader.proc");
  assert.equal(await page.locator("#out .pstep.open").count(), 1);
  await shot(page, "procedure-b");
  await page.close();
});

test("dictionary sections: merged entries, the filter, entry bodies built on opening", async () => {
  await script(siteScripts);
  for (const design of ["a", "b", "d"]) {
    const page = await openMain({ mode: "ref", design });
    await page.waitForSelector('#out [data-dict="terms"]');
    await page.locator('#out [data-dict="terms"]').click();
    const box = design === "b" ? "#pane" : "#out";
    await page.waitForSelector(box + " .reader.dict");
    const folds = page.locator(box + " details.dterm");
    assert.deepEqual(await folds.locator("summary b").allTextContents(), ["Задержание", "Неосторожность", "Обыск", "Умысел"]);
    const filter = page.locator(box + " [data-dfilter]");
    const visible = () => folds.evaluateAll((d) => d.filter((x) => !x.hidden).map((x) => x.querySelector("b").textContent));
    const cases = [["умы", ["Умысел"]], ["  ОБЫ ", ["Обыск"]], ["о", ["Неосторожность", "Обыск"]], ["", ["Задержание", "Неосторожность", "Обыск", "Умысел"]]];
    for (const [q, want] of cases) {
      await filter.fill(q);
      assert.deepEqual(await visible(), want, q);
      assert.equal(await page.locator(box + " .dnone").isVisible(), false);
    }
    await filter.fill("вертолет");
    assert.deepEqual(await visible(), []);
    assert.equal(await page.locator(box + " .dnone").isVisible(), true);
    await filter.fill("");
    assert.equal(await folds.first().locator(".fb").innerHTML(), "");
    await folds.first().locator("summary").click();
    await page.waitForFunction((b) => document.querySelector(b + " details.dterm .fb").innerHTML.length > 0, box);
    assert.ok((await folds.first().locator(".fb").textContent()).length > 10);
    await shot(page, "dictionary-" + design);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test("changes feed: days in Moscow time, place tags, a change opened with its lines, the areas", async () => {
  await script(siteScripts);
  // The browser runs in the machine's time zone (UTC here); days and times are Moscow's.
  const page = await openMain({ mode: "ref" });
  await page.waitForSelector('#out [data-dict="changes"]');
  await page.locator('#out [data-dict="changes"]').click();
  await page.waitForSelector("#out .reader.changes");
  assert.deepEqual(await page.locator("#out .cday").allTextContents(), ["21 октября", "20 октября"]);
  assert.deepEqual(await page.locator("#out .cmeta .num").allTextContents(), ["00:10 МСК", "23:50 МСК"]);
  const first = page.locator("#out details.cdoc").first();
  assert.deepEqual(await first.locator(".tag.place").allTextContents(), ["ст. 6.1", "ст. 6.2", "ст. 7.1", "ст. 7.3", "+2"]);
  assert.equal(await first.locator(".tag:not(.place)").textContent(), "изменен");
  assert.deepEqual(await page.locator("#out details.cdoc .tag.red").allTextContents(), ["отменен"]);
  await first.locator("summary").click();
  await page.waitForFunction(() => document.querySelector("#out details.cdoc .hunk"));
  const body = first.locator(".fb");
  assert.equal(await body.locator(".hunk").count(), 1);
  assert.equal(await body.locator(".tag.green").textContent(), "добавлено");
  const lines = body.locator(".hl");
  assert.equal(await lines.first().locator("b").textContent(), "лишением свободы");
  assert.match(await lines.first().textContent(), /^наказывается лишением свободы <script>alert\(1\)<\/script>$/);
  assert.equal(await body.locator("script").count(), 0);
  // A tag with attributes is not one of the restored ones.
  assert.equal(await lines.nth(1).locator("b").count(), 0);
  assert.equal(await lines.nth(1).locator("s").textContent(), "старое");
  assert.equal(await body.locator('[data-url="https://forum.example/t/77"]').count(), 1);
  await shot(page, "changes-feed");
  // A document without lines shows its kind's text; a plain http address gets no forum button.
  const doc5 = page.locator('#out details.cdoc[data-tid="5"]');
  await doc5.locator("summary").click();
  await page.waitForFunction(() => /Новый документ в разделе/.test(document.querySelector('#out details.cdoc[data-tid="5"] .fb').textContent));
  assert.equal(await doc5.locator("[data-url]").count(), 0);
  const items = await asked("/app/data/n/ch_2.json");
  assert.equal(items.length, 1);
  // Areas: the rules change alone, then an area without changes.
  await page.locator('#out [data-area="rules"]').click();
  assert.deepEqual(await page.locator("#out .cmeta .num").allTextContents(), ["23:50 МСК"]);
  await page.locator('#out [data-area="charters"]').click();
  assert.equal(await page.locator("#out .cempty").textContent(), "Правок в этом разделе пока не было.");
  assert.equal(await page.locator('#out [data-area="charters"]').getAttribute("class"), "on");
  assert.deepEqual(page.errors, []);
  await page.close();
  // The feed in the other designs; in design b it opens in the source pane.
  for (const design of ["b", "d"]) {
    const other = await openMain({ mode: "ref", design });
    await other.waitForSelector('#out [data-dict="changes"]');
    await other.locator('#out [data-dict="changes"]').click();
    const box = design === "b" ? "#pane" : "#out";
    await other.waitForSelector(box + " .reader.changes details.cdoc");
    await other.locator(box + " details.cdoc summary").first().click();
    await other.waitForSelector(box + " details.cdoc .hunk");
    await shot(other, "changes-feed-" + design);
    assert.deepEqual(other.errors, []);
    await other.close();
  }
});
