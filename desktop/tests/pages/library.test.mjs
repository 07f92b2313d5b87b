// The laws tab in a real browser against the real program on the sample data: the home screens,
// whole laws and their articles, procedures, lists, the dictionary and the changes feed that the
// program fetches from the fake product site.
import { test } from "node:test";
import assert from "node:assert/strict";
import { script, asked, openMain, out, shot, goBack } from "./world.mjs";

const LAWS = ["УК", "АК", "ПК", "ЗоП"];

// Two changes five minutes either side of midnight in Moscow (UTC+3), on consecutive days.
const DAY1_2350 = Date.UTC(2026, 9, 20, 20, 50) / 1000;
const DAY2_0010 = Date.UTC(2026, 9, 20, 21, 10) / 1000;
const feed = [
  { name: "ch_2", opened: DAY2_0010, who: "Модератор", area: "laws",
    docs: [{ tid: 77, title: "Уголовный кодекс", kind: "diff", places: ["ст. 6.1", "ст. 6.2", "ст. 7.1", "ст. 7.3", "ст. 9.1", "ст. 9.2"] }] },
  { name: "ch_1", opened: DAY1_2350, who: "Администратор", area: "rules",
    docs: [{ tid: 5, title: "Правила проекта", kind: "new", places: [] }, { tid: 6, title: "Старые правила", kind: "repealed", places: ["п. 1"] }] }
];
const item2 = { docs: [{ tid: "77", kind: "diff", url: "https://forum.example/t/77",
  hunks: [{ place: "Статья 6.1", label: "добавлено", lines: ["➕ наказывается <b>лишением свободы</b> <script>alert(1)</script>", "<b class=\"x\">нет</b> <s>старое</s>"] },
    { place: "Статья 6.2", label: "удалено", lines: [] }] }] };
const item1 = { docs: [{ tid: 5, kind: "new", url: "http://forum.example/t/5", hunks: [] }] };
const siteScripts = [
  { method: "GET", path: "/app/data/feed_15.json", json: feed },
  { method: "GET", path: "/app/data/n/ch_2.json", json: item2 },
  { method: "GET", path: "/app/data/n/ch_1.json", json: item1 }
];

function countRequests(page) {
  const seen = [];
  page.on("request", (r) => { const u = new URL(r.url()); if (u.pathname.startsWith("/ui/")) seen.push(u.pathname); });
  return (path) => seen.filter((p) => p === path).length;
}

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

test("laws home in the three designs: pinned laws, lists, procedures, reference, all laws", async () => {
  await script(siteScripts);
  for (const design of ["a", "b", "d"]) {
    const page = await openMain({ mode: "ref", design });
    await page.waitForFunction(() => document.querySelectorAll("#out .lawshome .lib .row.lib").length === 4);
    assert.deepEqual(await page.locator("#out .tiles .mlaw").evaluateAll((t) => t.map((x) => x.dataset.law)), ["УК", "АК", "ПК"]);
    assert.deepEqual(await page.locator("#out .tiles .mlaw b").allTextContents(), ["Уголовный кодекс", "Административный кодекс", "Процессуальный кодекс"]);
    assert.deepEqual(await page.locator("#out .lib .row.lib .fr").allTextContents(), LAWS);
    assert.match(await page.locator("#out .memoblk").textContent(), /Готовая памятка сервера: 1 порядок, 1 заметка, 3 статьи\./);
    assert.deepEqual(await page.locator("#out [data-list]").evaluateAll((b) => b.map((x) => x.textContent)), ["Должностные лица1", "Общественные места2"]);
    assert.deepEqual(await page.locator("#out [data-proc] b").allTextContents(), ["Задержание", "Обыск"]);
    assert.match(await page.locator("#out .allp summary").textContent(), /Все порядки сервера\s*4/);
    // Reference buttons carry the merged dictionary counts and the number of changes.
    await page.waitForFunction(() => document.querySelector('#out [data-dict="changes"] .num')?.textContent === "2");
    assert.deepEqual(await page.locator("#out [data-dict] .num").allTextContents(), ["4", "2", "2", "2"]);
    await shot(page, "laws-home-" + design);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test("home screens of the other tabs: AI greeting, rules and the wiki soon card", async () => {
  const cases = [
    [{ mode: "ai" }, "home-ai", /Спросите о законах Lumora/, "#out .exq", 3],
    [{ mode: "ai", base: "rules" }, "home-ai-rules", /Спросите о правилах/, "#out .exq", 3],
    [{ mode: "rules" }, "home-rules", /Правила/, "#out .row", 1],
    [{ mode: "wiki" }, "home-wiki", /Вики Solvanne/, "#out .soon-card .btn", 2]
  ];
  for (const [prefs, name, text, sel, least] of cases) {
    for (const design of ["a", "b", "d"]) {
      const page = await openMain(Object.assign({ design }, prefs));
      await page.waitForFunction((s) => document.querySelectorAll(s).length > 0, sel);
      assert.match(await out(page).textContent(), text, name);
      assert.ok(await page.locator(sel).count() >= least, name);
      await shot(page, name + "-" + design);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  }
});

test("a whole law: one table of contents, one dossier list and one penalty request; articles, dossier, pin", async () => {
  await script(siteScripts);
  const page = await openMain({ mode: "ref", design: "d" });
  const count = countRequests(page);
  await page.waitForSelector('#out .tiles [data-law="УК"]');
  await page.locator('#out .tiles [data-law="УК"]').click();
  await page.waitForSelector("#out .lawread .ltext .lart");
  // 14 articles: the two parts of 17.6 are articles of their own beside no bare 17.6.
  assert.equal(await page.locator("#out .lart").count(), 14);
  assert.equal(await page.locator("#out .toc .tl").count(), 14);
  assert.match(await page.locator("#out .toc summary").first().textContent(), /Оглавление\s*14/);
  assert.equal(count("/ui/toc"), 1);
  assert.equal(count("/ui/dossier/list"), 1);
  assert.equal(count("/ui/penalty"), 1);
  assert.equal(await page.evaluate(() => nav.stack.at(-1).crumb), "Уголовный кодекс");
  // The reading area of design d is wide: the table starts open; penalties fill the article heads.
  assert.equal(await page.locator("#out details.toc").evaluate((d) => d.open), true);
  await page.waitForFunction(() => /60 мес/.test(document.querySelector('#out .lart[data-art="lumora-ук-6.1"] .pens').textContent));
  // Only articles with a dossier get the button; it opens and closes the dossier under the article.
  const dosb = page.locator('#out .lart[data-art="lumora-ук-6.1"] [data-dosb]');
  assert.equal(await dosb.count(), 1);
  assert.equal(await page.locator('#out .lart[data-art="lumora-ук-7.3"] [data-dosb]').count(), 0);
  await dosb.click();
  await page.waitForFunction(() => /Прямой или косвенный умысел/.test(document.querySelector("#out .lart .dslot")?.textContent || ""));
  await shot(page, "law-reader-dossier");
  await dosb.click();
  assert.equal(await page.locator("#out .dslot").count(), 0);
  // A table-of-contents link brings its article to the top of the reading area and flashes it.
  await page.locator('#out .toc [data-to="lumora-ук-9.1"]').click();
  await page.waitForFunction(() => {
    const s = document.querySelector('#out .lart[data-art="lumora-ук-9.1"]');
    return s.classList.contains("flash") && Math.abs(s.getBoundingClientRect().top - $("scroll").getBoundingClientRect().top) < 120;
  });
  assert.equal(await page.locator("#out .toc .tl.on").getAttribute("data-to"), "lumora-ук-9.1");
  // Pinning the last law of the list puts it on the home tiles.
  assert.equal(await page.locator("#out [data-pinc]").isChecked(), true);
  await goBack(page);
  await page.waitForSelector('#out .lib [data-law="ЗоП"]');
  await page.locator('#out .lib [data-law="ЗоП"]').click();
  await page.waitForSelector('#out .lawread [data-pinc]');
  assert.equal(await page.locator("#out [data-pinc]").isChecked(), false);
  await page.locator("#out [data-pinc]").check();
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem("prefs")).pins.server_15_Lumora), ["УК", "АК", "ПК", "ЗоП"]);
  await goBack(page);
  await page.waitForFunction(() => document.querySelectorAll("#out .tiles .mlaw").length === 4);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a law opened at an article, in a narrow window, in every design", async () => {
  for (const design of ["a", "b", "d"]) {
    const page = await openMain({ mode: "ref", design });
    await page.evaluate(() => openLaw("УК", "lumora-ук-7.3"));
    const box = design === "b" ? "#pane" : "#out";
    await page.waitForSelector(box + " .lawread .lart");
    await page.waitForFunction((b) => {
      const s = document.querySelector(b + ' .lart[data-art="lumora-ук-7.3"]');
      const sc = b === "#pane" ? $("pane") : $("scroll");
      return s && Math.abs(s.getBoundingClientRect().top - sc.getBoundingClientRect().top) < 160 && sc.scrollTop > 0;
    }, box);
    await page.waitForFunction((b) => document.querySelector(b + " .toc .tl.on")?.dataset.to === "lumora-ук-7.3", box);
    await shot(page, "law-reader-" + design);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
  // Design a's window is narrower than 640 px: the table starts closed and closes again after a link is used.
  const page = await openMain({ mode: "ref", design: "a" });
  await page.evaluate(() => openLaw("АК"));
  await page.waitForSelector("#out .lawread .lart");
  const toc = page.locator("#out details.toc");
  assert.equal(await toc.evaluate((d) => d.open), false);
  await page.locator("#out details.toc > summary").click();
  await page.locator("#out .toc .tl").nth(3).click();
  assert.equal(await toc.evaluate((d) => d.open), false);
  await shot(page, "law-reader-narrow");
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
});
