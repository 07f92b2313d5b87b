// A law data folder without laws: the laws home says so, and the program names the folder on
// standard error. The real program on each folder, one headless browser.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { rmSync } from "node:fs";
import { startProgram, startBrowser, freshPage, tempDir, writeJson, eventually } from "./harness.mjs";

let browser;
const dirs = [];
const dir = () => { const d = tempDir(); dirs.push(d); return d; };
before(async () => { browser = await startBrowser(); });
after(async () => {
  await browser?.close();
  for (const d of dirs) rmSync(d, { recursive: true, force: true });
});

test("an empty or wrong law data folder: the laws home says the laws are missing, stderr names the folder", async () => {
  const empty = dir();
  const missing = join(dir(), "нет-такой");
  const noLaws = dir();
  writeJson(join(noLaws, "servers.json"), { laws: ["server_15_Lumora"], ai: [] });
  const cases = [
    ["empty", empty, empty],
    ["missing", missing, missing],
    ["listed server without laws", noLaws, join(noLaws, "server_15_Lumora", "laws.json")]
  ];
  for (const [name, lawDir, named] of cases) {
    const program = await startProgram({ lawDir, appRoot: dir() });
    try {
      const page = await freshPage(browser, program);
      await page.evaluate(() => localStorage.setItem("prefs", JSON.stringify({ mo2: 1, mode: "ref" })));
      await page.goto(program.url + "/ui/");
      const card = page.locator('#out [data-home="ref"] .card.nolaws');
      await card.waitFor();
      assert.equal(await card.textContent(),
        "Нет данных законовПрограмма не нашла законы Lumora в своей папке данных. Переустановите программу, законы придут с ней.", name);
      await eventually(() => program.stderr().split("\n").some((l) => l.startsWith("law data: ") && l.includes(named)), name + ": stderr names " + named);
      assert.deepEqual(page.errors, [], name);
      await page.close();
    } finally {
      program.stop();
    }
  }
});
