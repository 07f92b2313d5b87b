// A page of another site (another port of 127.0.0.1) against the real program: it may send the
// player to the program's pages, never hold them in its own frames.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { script, asked, newPage, programUrl, shot, eventually } from "./world.mjs";

const FRAMED = ["/ui/", "/ui/?host=qt", "/ui/memo.html", "/desk/bubble.html", "/"];
const LIMITS = { method: "GET", path: "/ai/v1/limits", json: { unlimited: false, tester: false, left_day: 37, limit_day: 50 } };

let site, siteUrl;
before(async () => {
  site = http.createServer((req, res) => {
    const frames = FRAMED.map((p) => `<iframe src="${programUrl()}${p}" onload="loaded++" width="300" height="200"></iframe>`).join("");
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end(`<!doctype html><meta charset="utf-8"><script>var loaded = 0;</script>
      <a id="go" href="${programUrl()}/ui/" target="_top">Открыть</a>${frames}`);
  });
  await new Promise((resolve) => site.listen(0, "127.0.0.1", resolve));
  siteUrl = "http://127.0.0.1:" + site.address().port + "/";
});
after(() => site.close());

// What the browser sent to the program, with the answers' statuses.
function programTraffic(page) {
  const sent = [];
  page.on("response", (r) => {
    if (r.url().startsWith(programUrl())) sent.push({ path: new URL(r.url()).pathname, status: r.status() });
  });
  return sent;
}

test("another site's frames of the pages show nothing and send nothing on", async () => {
  await script([LIMITS]);
  const page = await newPage();
  const sent = programTraffic(page);
  await page.goto(siteUrl);
  await page.waitForFunction((n) => window.loaded === n, FRAMED.length);
  await shot(page, "other-site-frames");

  const frames = page.frames().filter((f) => f !== page.mainFrame());
  assert.equal(frames.length, FRAMED.length);
  for (const frame of frames) {
    assert.ok(!frame.url().startsWith(programUrl()), "a frame shows " + frame.url());
  }
  // Only the frames' own requests reached the program, each refused.
  assert.deepEqual(sent.map((s) => s.status), FRAMED.map(() => 403));
  assert.deepEqual(await asked("/ai/v1/limits"), []);
  await page.close();
});

test("a link of another site still opens the pages as a whole window", async () => {
  await script([LIMITS]);
  const page = await newPage();
  await page.evaluate(() => localStorage.setItem("account", JSON.stringify({ name: "Тестер", via: "Telegram" })));
  await page.goto(siteUrl);
  await page.locator("#go").click();
  await page.waitForURL(programUrl() + "/ui/");
  await page.waitForFunction(() => typeof ask === "function" && authKnown);
  // The signed-in page asks for the quota: what a frame would have done unseen.
  await eventually(async () => (await asked("/ai/v1/limits")).length > 0, "the quota asked");
  await eventually(async () => (await page.locator("#quota").textContent()) === "37/50", "the quota shown");
  assert.deepEqual(page.errors, []);
  await page.close();
});
