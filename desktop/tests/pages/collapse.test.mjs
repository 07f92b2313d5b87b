// The main page's collapse into the bubble and its return, in host mode through a recording
// host double: which window commands each trigger and each `anchor` event leads to.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startProgram, startBrowser, freshPage, tempDir, withHost, holdClock } from "./harness.mjs";

let program, browser;

before(async () => {
  program = await startProgram({ lawDir: tempDir(), appRoot: tempDir() });
  browser = await startBrowser();
});
after(async () => {
  await browser.close();
  program.stop();
});

const WINDOW_COMMANDS = ["shrink", "expand", "place"];

async function hostPage() {
  const page = await freshPage(browser, program, withHost());
  await page.goto(program.url + "/ui/?host=qt");
  await page.waitForFunction(() => typeof toggleMini === "function" && window.__calls.some((c) => c[0] === "hotkeys"));
  return page;
}

// The window commands called since the last look, as [name, args].
const taken = (page, names = WINDOW_COMMANDS) =>
  page.evaluate((n) => window.__calls.splice(0).filter((c) => n.includes(c[0])), names);

async function avatarCentre(page) {
  const r = await page.locator("#bAva").boundingBox();
  return { cx: r.x + r.width / 2, cy: r.y + r.height / 2 };
}

test("toggle and F8 flip between collapsing and expanding; the avatar only collapses", async () => {
  const page = await hostPage();
  await taken(page);
  const centre = await avatarCentre(page);

  await page.evaluate(() => window.__fire("toggle", null));
  assert.deepEqual(await taken(page), [["shrink", centre]]);
  await page.evaluate(() => window.__fire("toggle", null));
  assert.deepEqual(await taken(page), [["expand", {}]]);
  // Until the window is back (the host answers an expand with `anchor`), it stays collapsed.
  await page.evaluate(() => window.__fire("toggle", null));
  assert.deepEqual(await taken(page), [["expand", {}]]);
  await page.evaluate(() => window.__fire("anchor", "left"));
  assert.deepEqual(await taken(page), [["place", centre]]);

  await page.keyboard.press("F8");
  assert.deepEqual(await taken(page), [["shrink", centre]]);
  await page.keyboard.press("F8");
  assert.deepEqual(await taken(page), [["expand", {}]]);
  await page.evaluate(() => window.__fire("anchor", ""));

  await page.locator("#bAva").click();
  await page.evaluate(() => toggleMini(true));
  assert.deepEqual(await taken(page), [["shrink", centre]], "a second collapse while collapsed does nothing");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("an anchor without a side ends the collapsed state where the window is; a side places it over the bubble", async () => {
  const page = await hostPage();
  const cases = [
    { side: "", collapsedBefore: false, place: false, right: false },
    { side: "", collapsedBefore: true, place: false, right: false },
    { side: "left", collapsedBefore: true, place: true, right: false },
    { side: "right", collapsedBefore: true, place: true, right: true },
    { side: "left", collapsedBefore: false, place: true, right: false }
  ];
  for (const c of cases) {
    if (c.collapsedBefore) await page.evaluate(() => toggleMini(true));
    await taken(page);
    await page.evaluate((side) => window.__fire("anchor", side), c.side);
    const centre = await avatarCentre(page);
    assert.deepEqual(await taken(page), c.place ? [["place", centre]] : [], JSON.stringify(c));
    assert.equal(await page.evaluate(() => document.body.classList.contains("anchor-right")), c.right, JSON.stringify(c));
    // No longer collapsed: the next toggle collapses again.
    await page.evaluate(() => window.__fire("toggle", null));
    assert.deepEqual((await taken(page)).map((x) => x[0]), ["shrink"], JSON.stringify(c));
    await page.evaluate(() => window.__fire("anchor", ""));
  }
  // The side stays until an anchor with a side changes it.
  await page.evaluate(() => window.__fire("anchor", "right"));
  await page.evaluate(() => window.__fire("anchor", ""));
  assert.equal(await page.evaluate(() => document.body.classList.contains("anchor-right")), true);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("web mode: the in-page bubble stands for the collapsed window", async () => {
  const page = await freshPage(browser, program);
  await page.goto(program.url + "/ui/");
  await page.waitForFunction(() => typeof toggleMini === "function" && host === null);
  await page.locator("#bAva").click();
  assert.equal(await page.locator("#bubble").isVisible(), true);
  assert.equal(await page.locator("#win").isVisible(), false);
  await page.keyboard.press("F8");
  assert.equal(await page.locator("#bubble").isVisible(), false);
  assert.equal(await page.locator("#win").isVisible(), true);
  await page.evaluate(() => toggleMini());
  await page.locator("#bubble").click();
  assert.equal(await page.locator("#win").isVisible(), true);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("with animations on, a parked or hidden window runs no animation and the motion button's arc stands still; back on screen it turns again", async () => {
  const page = await freshPage(browser, program, withHost());
  await page.evaluate(() => localStorage.setItem("prefs", JSON.stringify({ mo2: 1, motion: true })));
  await page.clock.install();
  await page.goto(program.url + "/ui/?host=qt");
  await page.waitForFunction(() => typeof toggleMini === "function" && window.__calls.some((c) => c[0] === "hotkeys"));
  // The arc's turn after `ms` more of the page's clock; a step is a twelfth of 1.4 s.
  const turnAfter = async (ms) => {
    await page.clock.runFor(ms);
    return page.evaluate(() => $("bMotion").querySelector("svg").style.transform);
  };
  const turning = async () => {
    const from = await turnAfter(0);
    const to = await turnAfter(117);
    assert.match(to, /^rotate\((\d+)deg\)$/);
    assert.equal(Number(/\d+/.exec(to)[0]) % 30, 0, "whole steps of a twelfth of a turn");
    assert.notEqual(to, from);
  };
  const still = async () => {
    const from = await turnAfter(0);
    assert.equal(await turnAfter(1500), from);
    assert.equal(await page.evaluate(() => document.getAnimations().some((a) => a.playState === "running")), false);
  };
  await turning();

  // Collapsed: once the bubble has taken the window, nothing runs, the shrink included.
  await page.locator("#bAva").click();
  await page.clock.runFor(130);
  assert.equal((await taken(page)).filter((c) => c[0] === "shrink").length, 1);
  await still();
  await page.evaluate(() => window.__fire("anchor", "left"));
  await turning();

  // Hidden (minimised, on another desktop): the same, until it is shown.
  const visibility = (hidden) => page.evaluate((h) => {
    Object.defineProperty(document, "hidden", { configurable: true, get: () => h });
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);
  await visibility(true);
  await still();
  await visibility(false);
  await turning();

  // Motion off: the pause icon stands upright.
  await page.locator("#bMotion").click();
  assert.equal(await turnAfter(0), "");
  assert.equal(await turnAfter(1500), "");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("with animations on the window shrinks first and the bubble takes it 130 ms after the click; it returns with an entry on the bubble's side", async () => {
  const page = await freshPage(browser, program, withHost());
  await page.evaluate(() => localStorage.setItem("prefs", JSON.stringify({ mo2: 1, motion: true })));
  await page.clock.install();
  await page.goto(program.url + "/ui/?host=qt");
  await page.waitForFunction(() => typeof toggleMini === "function" && window.__calls.some((c) => c[0] === "hotkeys"));
  await holdClock(page);
  await taken(page);
  const winClass = () => page.evaluate(() => ["m-shrink", "m-enter"].filter((c) => $("win").classList.contains(c)).join(" "));
  // The point the window shrinks towards, as a fraction of its size.
  const origin = () => page.evaluate(() => {
    const [x, y] = getComputedStyle($("win")).transformOrigin.split(" ").map(parseFloat);
    return [Math.round((x / $("win").offsetWidth) * 100), Math.round((y / $("win").offsetHeight) * 100)];
  });

  const left = await avatarCentre(page);
  await page.locator("#bAva").click();
  assert.equal(await winClass(), "m-shrink");
  assert.deepEqual(await origin(), [12, 4]);
  await page.clock.runFor(129);
  assert.deepEqual(await taken(page), []);
  await page.clock.runFor(1);
  assert.deepEqual(await taken(page), [["shrink", left]], "the centre measured before the window shrank");

  await page.evaluate(() => window.__fire("toggle", null));
  assert.deepEqual(await taken(page), [["expand", {}]]);
  assert.equal(await winClass(), "m-shrink", "the window stays shrunk until it is placed");
  await page.evaluate(() => window.__fire("anchor", "right"));
  assert.equal(await winClass(), "m-enter");
  assert.deepEqual(await origin(), [88, 4]);
  const placed = await taken(page);
  await page.clock.runFor(450);
  assert.equal(await winClass(), "");
  assert.deepEqual(placed, [["place", await avatarCentre(page)]], "placed by the mirrored avatar, measured without the entry's scale");

  // An expand before the bubble took the window keeps it where it is.
  await page.locator("#bAva").click();
  await page.clock.runFor(50);
  await page.keyboard.press("F8");
  await page.clock.runFor(200);
  assert.deepEqual(await taken(page), []);
  assert.equal(await winClass(), "");
  await page.keyboard.press("F8");
  await page.clock.runFor(130);
  assert.deepEqual((await taken(page)).map((c) => c[0]), ["shrink"]);
  await page.evaluate(() => window.__fire("anchor", ""));
  assert.equal(await winClass(), "", "an anchor without a side clears the shrunk state too");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("web mode: the in-page bubble expands on a click, Enter or Space, not after a drag of more than 4 px", async () => {
  const page = await freshPage(browser, program);
  await page.goto(program.url + "/ui/");
  await page.waitForFunction(() => typeof toggleMini === "function" && host === null);
  const collapsed = () => page.evaluate(() => mini);
  for (const [dx, dy, expands] of [[0, 0, true], [3, 1, true], [4, 1, false], [-2, -3, false]]) {
    await page.evaluate(() => toggleMini(true));
    const b = await page.locator("#bubble").boundingBox();
    const x = b.x + b.width / 2, y = b.y + b.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + dx, y + dy);
    await page.mouse.up();
    assert.equal(await collapsed(), !expands, JSON.stringify([dx, dy]));
    await page.evaluate(() => toggleMini(false));
  }
  for (const key of ["Enter", "Space"]) {
    await page.evaluate(() => toggleMini(true));
    await page.locator("#bubble").focus();
    await page.keyboard.press(key);
    assert.equal(await collapsed(), false, key);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});
