// A long law in the reader: the articles on screen come first, the rest after, and the page ends
// the same as one drawn at once.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { startProgram, startBrowser, freshPage, tempDir, sourceDir } from "./harness.mjs";
import { addBigLaw, BIG_LAW_CODE } from "./big_law.mjs";

const ARTICLES = 100;
let program, browser, uids;

before(async () => {
  const law = tempDir();
  execFileSync("/usr/bin/python3", [join(sourceDir, "scripts", "make_sample_data.py"), law], { stdio: "ignore" });
  uids = addBigLaw(law, ARTICLES);
  const closed = "http://127.0.0.1:9";
  program = await startProgram({ lawDir: law, appRoot: tempDir(), env: { QZ_SITE: closed, QZ_REMOTE: closed + "/ai" } });
  browser = await startBrowser();
});
after(async () => {
  await browser.close();
  program.stop();
});

async function lawsHome(design, width, height) {
  const page = await freshPage(browser, program);
  await page.setViewportSize({ width, height });
  await page.evaluate((d) => localStorage.setItem("prefs", JSON.stringify({ mo2: 1, mode: "ref", design: d })), design);
  await page.goto(program.url + "/ui/");
  await page.waitForSelector('#out .row.lib[data-law="' + BIG_LAW_CODE + '"]');
  return page;
}

// Opens the law; answers the articles there when openLaw has returned, and the page once all are
// drawn, the penalty slots filled and the followed table marked.
async function openWhole(page, at) {
  const first = await page.evaluate(([code, a]) => openLaw(code, a).then(() => document.querySelectorAll("#out .lart").length), [BIG_LAW_CODE, at]);
  await page.waitForFunction((n) => document.querySelectorAll("#out .lart").length === n &&
    [...document.querySelectorAll("#out .lart .pens")].every((p) => p.dataset.done && p.innerHTML), ARTICLES);
  // An observer made now reports after the reader's own observers have seen the last articles
  // (observers are told in the order they were made), so the followed table has its mark.
  await page.evaluate(() => new Promise((r) => {
    const arts = document.querySelectorAll("#out .lart");
    const io = new IntersectionObserver(() => { io.disconnect(); r(); });
    io.observe(arts[arts.length - 1]);
  }));
  return { first, html: await page.evaluate(() => $("out").innerHTML) };
}

test("a long law: first screen at once, the rest after, the same page as one drawn at once", async () => {
  for (const [design, width] of [["a", 452], ["d", 1200]]) {
    const page = await lawsHome(design, width, 720);
    const late = await openWhole(page);
    assert.ok(late.first > 0 && late.first < ARTICLES, design + ": first screen of " + late.first + " articles");
    assert.deepEqual(page.errors, []);
    // A window tall enough for the whole law draws it at once.
    const tall = await lawsHome(design, width, 40000);
    const once = await openWhole(tall);
    assert.equal(once.first, ARTICLES, design);
    assert.equal(late.html, once.html, design);
    await page.close();
    await tall.close();
  }
});

test("a long law opened at a late article, and a link to an article not drawn yet", async () => {
  const page = await lawsHome("a", 452, 720);
  const at = uids[70];
  await page.evaluate(([code, a]) => openLaw(code, a), [BIG_LAW_CODE, at]);
  await page.waitForFunction((uid) => {
    const s = document.querySelector('#out .lart[data-art="' + uid + '"]');
    return s && Math.abs(s.getBoundingClientRect().top - $("scroll").getBoundingClientRect().top) < 160;
  }, at);

  const later = uids[50];
  // Clicked in the task that drew the first screen, before the rest: the link draws it itself.
  const found = await page.evaluate(([code, uid]) => openLaw(code).then(() => {
    const sel = '#out .lart[data-art="' + uid + '"]';
    const before = !!document.querySelector(sel);
    document.querySelector("#out details.toc").open = true;
    document.querySelector('#out .toc [data-to="' + uid + '"]').click();
    return !before && !!document.querySelector(sel);
  }), [BIG_LAW_CODE, later]);
  assert.ok(found);
  await page.waitForFunction((uid) => {
    const s = document.querySelector('#out .lart[data-art="' + uid + '"]');
    return s.classList.contains("flash") && Math.abs(s.getBoundingClientRect().top - $("scroll").getBoundingClientRect().top) < 160;
  }, later);
  assert.equal(await page.locator("#out .lart").count(), ARTICLES);
  assert.deepEqual(page.errors, []);
  await page.close();
});
