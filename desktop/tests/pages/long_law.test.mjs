// A long law in the reader: the articles on screen come first, the rest after, and the page ends
// the same as one drawn at once; a link of its table of contents lands on its article with motion
// on as with motion off.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { startProgram, startBrowser, freshPage, tempDir, sourceDir, requestLog } from "./harness.mjs";
import { addBigLaw, BIG_LAW_CODE } from "./big_law.mjs";

const ARTICLES = 100;
// Laws long enough that the articles not drawn yet stand far off their real place.
const LONG_LAWS = [["ПУК", 500, "Кодекс пятисот статей"], ["ТУК", 2000, "Кодекс двух тысяч статей"]];
let program, browser, uids;
const longUids = {};

before(async () => {
  const law = tempDir();
  execFileSync("/usr/bin/python3", [join(sourceDir, "scripts", "make_sample_data.py"), law], { stdio: "ignore" });
  uids = addBigLaw(law, ARTICLES);
  for (const [code, n, name] of LONG_LAWS) longUids[code] = addBigLaw(law, n, code, name);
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

// Waits for every article, its penalty slots filled. An observer made then reports after the
// reader's own observers have seen the last articles (observers are told in the order they were
// made), so the followed table has its mark.
async function drawnWhole(page) {
  await page.waitForFunction((n) => document.querySelectorAll("#out .lart").length === n &&
    [...document.querySelectorAll("#out .lart .pens")].every((p) => p.dataset.done && p.innerHTML), ARTICLES);
  await page.evaluate(() => new Promise((r) => {
    const arts = document.querySelectorAll("#out .lart");
    const io = new IntersectionObserver(() => { io.disconnect(); r(); });
    io.observe(arts[arts.length - 1]);
  }));
}

// Opens the law; answers the articles there when openLaw has returned, and the page once all are
// drawn, the penalty slots filled and the followed table marked.
async function openWhole(page, at) {
  const first = await page.evaluate(([code, a]) => openLaw(code, a).then(() => document.querySelectorAll("#out .lart").length), [BIG_LAW_CODE, at]);
  await drawnWhole(page);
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

test("the open table beside the text comes after the first screen; a closed one comes with it", async () => {
  for (const [design, width, open] of [["a", 452, false], ["d", 1200, true]]) {
    const page = await lawsHome(design, width, 720);
    const at = uids[60];
    // The table's links in the task that drew the first articles, and once openLaw has returned.
    const links = await page.evaluate(([code, a]) => new Promise((resolve) => {
      let first = null;
      const count = () => document.querySelectorAll("#out .toc .tl").length;
      const mo = new MutationObserver(() => { if (first === null && document.querySelector("#out .lart")) first = count(); });
      mo.observe($("out"), { childList: true, subtree: true });
      openLaw(code, a).then(() => { mo.disconnect(); resolve({ first, last: count() }); });
    }), [BIG_LAW_CODE, at]);
    assert.equal(links.last, ARTICLES, design);
    if (open) assert.equal(links.first, 0, design + ": links with the first screen");
    else assert.ok(links.first > 0, design + ": no links with the first screen");
    await drawnWhole(page);
    assert.equal(await page.evaluate(() => document.querySelector("#out .toc").open), open, design);
    if (open) {
      // The link of the article in view is marked and stands inside the table's box.
      await page.waitForFunction((uid) => {
        const toc = document.querySelector("#out .toc");
        const a = toc.querySelector('[data-to="' + uid + '"]');
        const t = toc.getBoundingClientRect(), r = a.getBoundingClientRect();
        return a.classList.contains("on") && r.top >= t.top && r.bottom <= t.bottom;
      }, at);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test("a pointer resting on a law's row or pressing it starts its requests; the click sends none again and ends on the same page", async () => {
  const plain = await lawsHome("a", 452, 720);
  await openWhole(plain);
  const text = () => document.querySelector("#out .ltext").innerHTML;
  const expected = await plain.evaluate(text);
  await plain.close();
  for (const rest of [true, false]) {
    const page = await lawsHome("a", 452, 720);
    const log = requestLog(page);
    // The penalties are held back until the click has been handled: the reader waits for them.
    let release;
    const held = new Promise((r) => { release = r; });
    await page.route((u) => u.pathname === "/ui/penalty", async (route) => { await held; await route.continue(); });
    const pens = page.waitForRequest((r) => new URL(r.url()).pathname === "/ui/penalty");
    const row = page.locator('#out .row.lib[data-law="' + BIG_LAW_CODE + '"]');
    await row.scrollIntoViewIfNeeded();
    const box = await row.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    if (!rest) await page.mouse.down();
    await pens;
    if (rest) await page.mouse.down();
    await page.mouse.up();
    assert.equal(await page.evaluate(() => document.querySelectorAll("#out .lart").length), 0, "rest " + rest);
    release();
    await drawnWhole(page);
    assert.equal(await page.evaluate(text), expected, "rest " + rest);
    await log.settle();
    // The law's own requests: the laws home's memo loads tables of its own meanwhile.
    const ofLaw = (r) => r.query.get("code") === BIG_LAW_CODE || r.query.get("law") === "Большой уголовный кодекс" ||
      (r.query.get("uids") || "").startsWith("lumora-" + BIG_LAW_CODE.toLowerCase() + "-");
    const sent = (path) => log.seen.filter((r) => r.path === path && ofLaw(r)).length;
    assert.deepEqual(["/ui/toc", "/ui/dossier/list", "/ui/penalty"].map(sent), [1, 1, 1], "rest " + rest);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test("a long law's first screen asks for its first chapters; the whole law follows", async () => {
  const [code, n] = LONG_LAWS[1];
  const all = longUids[code];
  const page = await lawsHome("a", 452, 720);
  // What the page had asked of the law when its first article was drawn (the laws home's memo
  // loads tables of its own): its table of contents, whole or not, and the penalties.
  const first = await page.evaluate((c) => new Promise((resolve) => {
    const mo = new MutationObserver(() => {
      if (!document.querySelector("#out .lart")) return;
      mo.disconnect();
      resolve(performance.getEntriesByType("resource").map((e) => new URL(e.name)).filter((u) => /^\/ui\/(toc|penalty)$/.test(u.pathname))
        .filter((u) => u.searchParams.get("code") === c || (u.searchParams.get("uids") || "").includes("-" + c.toLowerCase() + "-"))
        .map((u) => ({ path: u.pathname, uids: (u.searchParams.get("uids") || "").split(",").filter(Boolean).length, whole: !u.searchParams.has("head") })));
    });
    mo.observe($("out"), { childList: true, subtree: true });
    openLaw(c);
  }), code);
  assert.ok(first.some((r) => r.path === "/ui/toc"), JSON.stringify(first));
  assert.deepEqual(first.filter((r) => r.path === "/ui/toc" && r.whole), [], "the whole table before the first screen");
  const pens = first.reduce((sum, r) => sum + r.uids, 0);
  assert.ok(pens > 0 && pens <= 200, pens + " penalties asked for before the first screen");

  // The whole law: every article with its penalty, the count of the table, the last article's
  // text to be found, and its link landing on it.
  await page.waitForFunction((k) => document.querySelectorAll("#out .lart").length === k &&
    [...document.querySelectorAll("#out .lart .pens")].every((p) => p.dataset.done) && document.querySelectorAll("#out .toc .tl").length === k, n);
  const last = all[n - 1];
  const end = await page.evaluate((uid) => {
    const sec = document.querySelector('#out .lart[data-art="' + uid + '"]');
    const link = document.querySelector('#out .toc [data-to="' + uid + '"]');
    return { count: document.querySelector("#out .toc > summary .cnt").textContent, pens: sec.querySelector(".pens").innerHTML, tp: link.querySelector(".tp").textContent,
      found: sec.textContent.includes("на срок до 92 месяцев") };
  }, last);
  assert.equal(end.count, String(n));
  assert.ok(end.pens && end.tp, JSON.stringify(end));
  assert.ok(end.found);
  const [landed] = await landings(page, code, [last], false);
  assert.ok(landed.end && landed.shown, JSON.stringify(landed));
  assert.deepEqual(page.errors, []);
  await page.close();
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

// Opens the law anew (its articles not drawn yet stand at their guessed height), clicks the link
// of each uid in turn with motion on or off, and answers, once the scroll has rested for ten
// frames, how far each article's top stands below its place under the reading head (its scroll
// margin below the top of the reading area), and whether the reader is scrolled to its end.
const landings = (page, code, targets, motion) => page.evaluate(async ([code, targets, motion]) => {
  prefs.motion = motion;
  applyPrefs();
  await openLaw(code);
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const spots = [];
  for (const uid of targets) {
    const link = document.querySelector('.lawread .toc [data-to="' + uid + '"]');
    const scroller = link.closest(".scroll, .pane");
    link.click();
    for (let still = 0, was = NaN; still < 10;) {
      await frame();
      still = scroller.scrollTop === was ? still + 1 : 0;
      was = scroller.scrollTop;
    }
    const sec = document.querySelector('.lawread .lart[data-art="' + uid + '"]');
    const top = sec.getBoundingClientRect().top - scroller.getBoundingClientRect().top - scroller.clientTop;
    spots.push({ below: Math.round(top - parseFloat(getComputedStyle(sec).scrollMarginTop)),
      end: scroller.scrollTop >= scroller.scrollHeight - scroller.clientHeight - 1, shown: top < scroller.clientHeight });
  }
  return spots;
}, [code, targets, motion]);

test("a contents link of a long law brings its article up, with motion on as with motion off", async () => {
  for (const [design, width, height] of [["a", 452, 720], ["b", 930, 720], ["d", 1000, 760]]) {
    const page = await lawsHome(design, width, height);
    for (const [code, n] of LONG_LAWS) {
      const all = longUids[code];
      const links = [["last", all[n - 1]], ["middle", all[n / 2]], ["20th from the end", all[n - 20]]];
      const plain = await landings(page, code, links.map((l) => l[1]), false);
      for (const [i, [which, uid]] of links.entries()) {
        const name = design + ", " + n + " articles, " + which;
        // Under the reading head, or as near as the end of the law lets it come.
        const at = plain[i];
        assert.ok(Math.abs(at.below) <= 2 || (at.end && at.below > 0 && at.shown), name + " without motion: " + JSON.stringify(at));
        const [glided] = await landings(page, code, [uid], true);
        assert.ok(Math.abs(glided.below - at.below) <= 10, name + ": " + glided.below + " px with motion, " + at.below + " px without");
      }
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});
