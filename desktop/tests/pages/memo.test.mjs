// The memo in a real browser against the real program on the sample data: ticks on content
// screens, the memo block and page, saving (browser download and the save route), and the memo
// window's page beside the main page, sharing the browser storage of the local origin.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { openMain, newPage, withHost, programUrl, downloads, out, shot, goBack } from "./world.mjs";

const SRV = "server_15_Lumora";
const READY = { procs: ["detain"], lists: ["officials"], arts: ["lumora-ук-6.1", "lumora-ук-6.2", "lumora-ук-7.1"] };
const own = (page) => page.evaluate((s) => (JSON.parse(localStorage.getItem("prefs")).memo || {})[s] || null, SRV);
const memoDoc = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("memoDoc") || "null"));
const memoBlock = (page) => page.locator("#out .memoblk p").textContent();
const today = () => new Intl.DateTimeFormat("ru-RU", { day: "2-digit", month: "2-digit", year: "numeric" }).format(new Date());

async function lawsHome(page) {
  await page.waitForSelector("#out .lawshome .memoblk");
  await page.waitForFunction(() => document.querySelectorAll("#out .lawshome .lib .row.lib").length > 0);
}

test("ticks on a law, a procedure and a list build the player's own memo; the memo page edits and resets it", async () => {
  const page = await openMain({ mode: "ref" });
  await lawsHome(page);
  // At start the server's ready memo is built and stored.
  assert.match(await memoBlock(page), /^Готовая памятка сервера: 1 порядок, 1 заметка, 3 статьи\./);
  await page.waitForFunction(() => /Убийство/.test(localStorage.getItem("memoDoc") || ""));
  assert.equal((await memoDoc(page)).srv, "Lumora");
  assert.equal(await own(page), null);

  await page.locator('#out .tiles [data-law="УК"]').click();
  await page.waitForSelector("#out .lawread .lart");
  assert.deepEqual(await page.locator("#out .lart [data-memo]:checked").evaluateAll((b) => b.map((x) => x.dataset.id)), READY.arts);
  await page.locator('#out .lart[data-art="lumora-ук-7.3"] .mchk').click();
  assert.deepEqual(await own(page), { ...READY, arts: READY.arts.concat("lumora-ук-7.3") });
  await page.waitForFunction(() => /Побои/.test(localStorage.getItem("memoDoc")));

  await goBack(page);
  await lawsHome(page);
  assert.match(await memoBlock(page), /^1 порядок, 1 заметка, 4 статьи\. Коротко по шагам/);
  await page.locator('#out [data-proc="search"]').click();
  await page.waitForSelector("#out .reader.proc [data-memo]");
  await page.locator("#out .reader.proc .mchk").click();
  await goBack(page);
  await lawsHome(page);
  await page.locator('#out [data-list="public_places"]').click();
  await page.waitForSelector("#out .listpage [data-memo]");
  await page.locator("#out .listpage .mchk").click();
  assert.deepEqual(await own(page), { procs: ["detain", "search"], lists: ["officials", "public_places"], arts: READY.arts.concat("lumora-ук-7.3") });
  await goBack(page);
  await lawsHome(page);
  assert.match(await memoBlock(page), /^2 порядка, 2 заметки, 4 статьи\./);

  // The memo page: the detention first, then the first law, the other procedures, the lists.
  await page.locator('#out .memoblk [data-mgo="view"]').click();
  await page.waitForSelector("#out .memopage #memoIn .memo-cols");
  assert.match(await page.locator("#out .memopage .dtitle").textContent(), /^Памятка · Lumora$/);
  assert.equal(await page.locator('#out .memopage [data-mgo="view"]').count(), 0);
  assert.equal(await page.locator("#memoReset").isVisible(), true);
  const blocks = () => page.locator("#memoIn .mblk").evaluateAll((b) => b.map((x) => x.className.replace("mblk ", "") + ":" + x.querySelector(".mh").textContent.replace("×", "")));
  assert.deepEqual(await blocks(), ["mproc:Задержание", "mlawb:УКУголовный кодекс", "mproc:Обыск", "mlist:Должностные лица", "mlist:Общественные места"]);
  const rows = page.locator("#memoIn .mlawb .mrow");
  assert.deepEqual(await rows.locator(".mn").allTextContents(), ["6.1", "6.2", "7.1", "7.3"]);
  assert.match(await rows.nth(0).locator(".mpen").textContent(), /★5 60 месяцев/);
  assert.match(await rows.nth(3).locator(".mpen").textContent(), /★1 штраф до 5\s000 \$/);
  assert.deepEqual(await rows.evaluateAll((r) => r.map((x) => x.className)), ["mrow s5", "mrow s3", "mrow s4", "mrow"]);
  assert.match(await page.locator("#memoIn .mlist").last().textContent(), /Пляж · Парк/);
  assert.match(await page.locator("#memoIn .mfoot").textContent(), new RegExp("^По законам Lumora, " + today().replace(/\./g, "\\.") + " · Zumbrix5 AI$"));
  await shot(page, "memo-page-a");

  // A remove mark takes the row out; the ready memo comes back with its button.
  await page.locator('#memoIn .mrow [data-mrm="arts"][data-id="lumora-ук-7.3"]').click();
  await page.waitForFunction(() => document.querySelectorAll("#memoIn .mlawb .mrow").length === 3);
  assert.equal((await own(page)).arts.includes("lumora-ук-7.3"), false);
  assert.doesNotMatch((await memoDoc(page)).html, /Побои/);
  await page.locator('#memoIn [data-mrm="lists"][data-id="public_places"]').click();
  await page.waitForFunction(() => document.querySelectorAll("#memoIn .mlist").length === 1);
  await page.locator("#memoReset").click();
  assert.equal(await page.locator("#memoReset").count(), 0);
  assert.equal(await own(page), null);
  await page.waitForFunction(() => document.querySelectorAll("#memoIn .mproc").length === 1 && !/Обыск/.test($("memoIn").textContent));
  // Back on the laws home the block counts the ready memo again.
  await goBack(page);
  await lawsHome(page);
  assert.match(await memoBlock(page), /^Готовая памятка сервера: 1 порядок, 1 заметка, 3 статьи\./);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the memo page in the other designs and with an empty selection", async () => {
  for (const design of ["b", "d"]) {
    const page = await openMain({ mode: "ref", design });
    await lawsHome(page);
    await page.evaluate(() => memoView());
    const box = design === "b" ? "#pane" : "#out";
    await page.waitForSelector(box + " .memopage #memoIn .mblk");
    await shot(page, "memo-page-" + design);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
  const page = await openMain({ mode: "ref", memo: { [SRV]: { procs: [], lists: [], arts: [] } } });
  await lawsHome(page);
  assert.match(await memoBlock(page), /^Отметьте галочкой «В памятку» порядок или статью: они соберутся здесь коротко, с наказанием\./);
  await page.evaluate(() => memoView());
  await page.waitForSelector("#memoIn .memo-cols");
  assert.match(await out(page).textContent(), /Памятка пуста\. Отметьте галочкой «В памятку» порядок или статью во вкладке «Законы»\./);
  assert.match(await page.locator("#memoIn .mfoot").textContent(), /^По законам Lumora, /);
  assert.equal(await page.locator("#memoReset").isVisible(), true);
  await page.close();
});

test("saving: a browser download in web mode, the save route into the Downloads folder in host mode", async () => {
  const name = "Памятка Lumora " + today();
  const web = await openMain({ mode: "ref" });
  await lawsHome(web);
  const [dl] = await Promise.all([web.waitForEvent("download"), web.locator('#out .memoblk [data-mgo="save"]').click()]);
  assert.equal(dl.suggestedFilename(), name + ".html");
  const file = readFileSync(await dl.path(), "utf8");
  assert.match(file, /^<!doctype html>\n<html lang="ru"><head><meta charset="utf-8">/);
  assert.match(file, new RegExp("<title>" + name + "</title>"));
  assert.match(file, /<style>[^<]*\.m-page[^<]*<\/style>/);
  assert.match(file, /<body class="m-page"><h1 class="m-title">Памятка <em>Lumora<\/em><\/h1><div class="memo-cols">/);
  assert.doesNotMatch(file, /data-mrm/);
  assert.equal(await web.locator('[data-mgo="win"]').count(), 0);
  await web.setContent(file);
  await shot(web, "memo-file");
  await web.close();

  const page = await openMain({ mode: "ref" }, undefined, { host: true });
  await lawsHome(page);
  await page.locator('#out .memoblk [data-mgo="win"]').click();
  await page.waitForFunction(() => window.__calls.some((c) => c[0] === "memo"));
  const saved = page.waitForRequest((r) => r.url().includes("/ui/memo/save"));
  await page.locator('#out .memoblk [data-mgo="save"]').click();
  assert.equal(new URL((await saved).url()).searchParams.get("name"), name);
  await page.waitForSelector("#out .msaved");
  const path = join(downloads, name + ".html");
  assert.equal(await page.locator("#out .msaved span").textContent(), "Сохранено в папку загрузок: " + name + ".html");
  assert.equal(await page.locator("#out .msaved").getAttribute("title"), path);
  assert.ok(existsSync(path));
  const page2 = readFileSync(path, "utf8");
  assert.equal(page2, file);
  // A second save replaces the line; the folder button asks the program to show the file.
  await page.locator('#out .memoblk [data-mgo="save"]').click();
  await page.waitForFunction(() => document.querySelectorAll("#out .msaved").length === 1);
  const show = page.waitForRequest((r) => r.url().endsWith("/ui/memo/show") && r.method() === "POST");
  await page.locator("#out .msaved button").click();
  await show;
  // A refused save shows "Не вышло" on the button for a moment.
  await page.route("**/ui/memo/save?*", (r) => r.fulfill({ status: 500, contentType: "application/json", body: '{"detail":"disk"}' }));
  const btn = page.locator('#out .memoblk [data-mgo="save"]');
  await btn.click();
  await page.waitForFunction(() => document.querySelector('#out .memoblk [data-mgo="save"]').textContent === "Не вышло");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the memo window page and the main page share the storage and its change events", async () => {
  const memo = await newPage(withHost());
  await memo.setViewportSize({ width: 560, height: 620 });
  await memo.goto(programUrl() + "/ui/memo.html");
  assert.equal(await memo.locator("#ttl").textContent(), "Памятка");
  assert.equal(await memo.locator("#out").textContent(), "Памятка пуста. Отметьте галочкой «В памятку» порядок или статью во вкладке «Законы».");
  // The main page builds the ready memo at start; the memo window draws it from the storage event.
  const main = await openMain({ mode: "ref" });
  await memo.waitForFunction(() => /Задержание/.test(document.getElementById("out").textContent));
  assert.equal(await memo.locator("#ttl").innerHTML(), "Памятка <em>Lumora</em>");
  assert.equal(await memo.locator("#out .mrm").count(), 0);
  await main.evaluate(() => memoSet("arts", "lumora-ук-9.1", true));
  await memo.waitForFunction(() => /Похищение человека/.test(document.getElementById("out").textContent));
  await shot(memo, "memo-window");

  // The memo window's slider sets its own window's opacity and writes it for the main page,
  // which keeps it, moves its settings slider and rebuilds the memo with it.
  await main.evaluate(() => settings());
  await memo.locator("#op").evaluate((el) => { el.value = "40"; el.dispatchEvent(new Event("input", { bubbles: true })); });
  assert.deepEqual(await memo.evaluate(() => window.__calls.filter((c) => c[0] === "opacity").at(-1)), ["opacity", { v: 0.4 }]);
  await main.waitForFunction(() => prefs.memoOp === 0.4 && $("rMop").value === "40");
  assert.equal(await main.evaluate(() => JSON.parse(localStorage.getItem("prefs")).memoOp), 0.4);
  await memo.waitForFunction(() => JSON.parse(localStorage.getItem("memoDoc")).op === 0.4);
  assert.equal(await memo.locator("#op").inputValue(), "40");
  // The memo size of the settings reaches the window as the memo's zoom.
  await main.locator("#rMz").evaluate((el) => { el.value = "115"; el.dispatchEvent(new Event("input", { bubbles: true })); });
  assert.equal(await main.locator("#mzV").textContent(), "115%");
  await memo.waitForFunction(() => document.getElementById("out").style.zoom === "1.15");

  // A size or opacity out of range in the storage is read as the nearest end of its range, by the
  // window and by the main page.
  await memo.evaluate(() => {
    const d = JSON.parse(localStorage.getItem("memoDoc"));
    localStorage.setItem("memoDoc", JSON.stringify(Object.assign(d, { zoom: 9, op: 0.05 })));
    window.__fire("memo");
  });
  assert.equal(await memo.locator("#out").evaluate((o) => o.style.zoom), "1.4");
  assert.equal(await memo.locator("#op").inputValue(), "40");
  assert.deepEqual(await memo.evaluate(() => window.__calls.filter((c) => c[0] === "opacity").at(-1)), ["opacity", { v: 0.4 }]);
  await memo.evaluate(() => localStorage.setItem("memoOp", "7"));
  await main.waitForFunction(() => prefs.memoOp === 1 && $("rMop").value === "100");

  // The memo event redraws from storage; the bar moves the window, the grip resizes it, the cross parks it.
  await memo.evaluate(() => {
    const d = JSON.parse(localStorage.getItem("memoDoc"));
    d.html = '<p class="mempty">новая памятка</p>';
    localStorage.setItem("memoDoc", JSON.stringify(d));
    window.__fire("memo");
  });
  assert.equal(await memo.locator("#out").textContent(), "новая памятка");
  await memo.locator("#ttl").dispatchEvent("mousedown", { button: 0 });
  await memo.locator("#op").dispatchEvent("mousedown", { button: 0 });
  await memo.locator("#grip").dispatchEvent("mousedown", { button: 0 });
  await memo.locator("#x").click();
  const calls = await memo.evaluate(() => window.__calls.filter((c) => c[0] !== "opacity").map((c) => c[0]));
  assert.deepEqual(calls, ["startMove", "startResizeSE", "memo"]);
  assert.deepEqual(memo.errors, []);
  assert.deepEqual(main.errors, []);
  await memo.close();
  await main.close();
});
