// The laws tab in a real browser against the real program on the sample data: the home screens
// and whole laws with their articles.
import { test } from "node:test";
import assert from "node:assert/strict";
import { script, openMain, out, shot, goBack, requestLog } from "./world.mjs";
import { siteScripts } from "./feed_fixtures.mjs";

const LAWS = ["УК", "АК", "ПК", "ЗоП"];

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

test("laws home: each block shows as its load ends, the local ones before a slow changes feed; the same page in the end", async () => {
  await script(siteScripts);
  const settled = (page) => page.waitForFunction(() => document.querySelector('#out [data-dict="changes"] .num')?.textContent === "2" && homeLoading === "");
  const plain = await openMain({ mode: "ref" });
  await settled(plain);
  const whole = await out(plain).innerHTML();
  await plain.close();

  let release, feedAsked;
  const held = new Promise((r) => { release = r; });
  const asked = new Promise((r) => { feedAsked = r; });
  const page = await openMain({ mode: "ref" }, undefined, {
    before: (p) => p.route("**/ui/changes*", async (route) => { feedAsked(); await held; await route.continue(); })
  });
  await asked;
  // The law list, the home record's blocks and the dictionary counts come while the feed waits.
  await page.waitForFunction(() => document.querySelectorAll("#out .lawshome .lib .row.lib[data-law]").length === 4 &&
    !document.querySelector("#out .row.wait") && document.querySelectorAll("#out [data-list]").length === 2 && document.querySelector('#out [data-dict="terms"] .num'));
  assert.equal(await page.locator('#out [data-dict="changes"] .num').count(), 0);
  release();
  await settled(page);
  assert.equal(await out(page).innerHTML(), whole);
  assert.deepEqual(page.errors, []);
  await page.close();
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
  // The log starts before the page loads: the table of contents may already have been loaded
  // by the start of the page (its load is kept per law), then the reader asks for it no more.
  let requests;
  const page = await openMain({ mode: "ref", design: "d" }, undefined, { before: (p) => { requests = requestLog(p); } });
  await page.waitForSelector('#out .tiles [data-law="УК"]');
  const beforeClick = requests.seen.length;
  await page.locator('#out .tiles [data-law="УК"]').click();
  await page.waitForSelector("#out .lawread .ltext .lart");
  // 14 articles: the two parts of 17.6 are articles of their own beside no bare 17.6.
  assert.equal(await page.locator("#out .lart").count(), 14);
  assert.equal(await page.locator("#out .toc .tl").count(), 14);
  assert.match(await page.locator("#out .toc summary").first().textContent(), /Оглавление\s*14/);
  // The reader is drawn after its three loads: once the log has caught up, it holds them all.
  await requests.settle();
  const tocLoads = requests.seen.filter((r) => r.path === "/ui/toc");
  assert.ok(tocLoads.length >= 1);
  assert.ok(requests.seen.slice(beforeClick).filter((r) => r.path === "/ui/toc").length <= 1);
  assert.equal(requests.count("/ui/dossier/list"), 1);
  assert.equal(requests.count("/ui/penalty"), 1);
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
