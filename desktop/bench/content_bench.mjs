// Speed of the content screens in the headless browser against the real program: wiki find over
// generated indexes, a generated 500-article law opened whole, the memo build for 40 articles,
// and the renderer's CPU time at idle with motion off and on. Not a test: prints the figures.
//   QZ_DESK_BIN=build/desktop/src/app/zumbrix5-desk node desktop/bench/content_bench.mjs
import { execFileSync } from "node:child_process";
import { loadavg } from "node:os";
import { join } from "node:path";
import { startProgram, startBrowser, freshPage, tempDir, sourceDir } from "../tests/pages/harness.mjs";
import { addBigLaw } from "../tests/pages/big_law.mjs";

const SRV = "server_15_Lumora";
const CODE = "БУК";
const ARTICLES = 500;

const median = (xs) => { const s = xs.slice().sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const ms = (v) => v.toFixed(v < 10 ? 2 : 1) + " ms";

const law = tempDir();
execFileSync("/usr/bin/python3", [join(sourceDir, "scripts", "make_sample_data.py"), law], { stdio: "ignore" });
const uids = addBigLaw(law, ARTICLES);
// Outside services on a closed port of this machine: their requests fail at once.
const closed = "http://127.0.0.1:9";
const program = await startProgram({ lawDir: law, appRoot: tempDir(), env: { QZ_SITE: closed, QZ_REMOTE: closed + "/ai" } });
const browser = await startBrowser();
const load = loadavg().map((x) => x.toFixed(1)).join(" ");
try {
  const page = await freshPage(browser, program);
  await page.evaluate(() => localStorage.setItem("prefs", JSON.stringify({ mo2: 1, mode: "ref" })));
  await page.goto(program.url + "/ui/");
  await page.waitForFunction(() => Object.keys(CODES).length > 0 && document.querySelector("#out .lawshome .lib .row.lib"));

  // ---- wiki find ----
  const wiki = await page.evaluate(() => {
    const syl = ["ка", "ро", "ми", "ла", "ту", "не", "вос", "пер", "ан", "зи", "мо", "дра", "ле", "фа", "гро", "ши"];
    const kinds = ["vehicle", "clothing", "item"];
    const fixed = ["Аптечка", "Перевязочных бинтов набор", "Спортивная машина", "Куртка кожаная"];
    const gen = (n, seed) => {
      let x = seed;
      const rnd = () => { x = (x * 1103515245 + 12345) % 2147483648; return x / 2147483648; };
      const word = () => { let w = ""; for (let k = 0, m = 2 + Math.floor(rnd() * 3); k < m; k++) w += syl[Math.floor(rnd() * syl.length)]; return w; };
      return Array.from({ length: n }, (_, i) => ({
        id: "e" + i, kind: kinds[i % 3], type: ["car", "moto", "top", "med", "food"][i % 5],
        name: i < fixed.length ? fixed[i] : word().replace(/^./, (c) => c.toUpperCase()) + " " + word() + (i % 4 ? "" : " " + word()),
        desc: word() + " " + word() + " " + word(), fx: i % 3 === 2 ? [word() + " " + word()] : []
      }));
    };
    const types = { vehicle: { car: "Легковая", moto: "Мотоцикл" }, clothing: { top: "Верх" }, item: { med: "Медицина", food: "Еда" } };
    const queries = ["аптечка", "fgntxrf", "оптеч", "перевязочные", "спортивная машина", "ка"];
    const out = {};
    for (const n of [2000, 10000]) {
      const entries = gen(n, n);
      // Unprepared entries: the first search prepares them all.
      const cold = gen(n, n + 1);
      let t0 = performance.now();
      wikiFind(cold, queries[0], types);
      const coldMs = performance.now() - t0;
      // As the page does it: the entries are prepared when the index arrives.
      t0 = performance.now();
      wikiFind.prepare(entries, types);
      const prepMs = performance.now() - t0;
      t0 = performance.now();
      const first = wikiFind(entries, queries[0], types);
      const firstMs = performance.now() - t0;
      const warm = {};
      for (const q of queries) {
        const runs = [];
        for (let r = 0; r < 15; r++) { const t = performance.now(); wikiFind(entries, q, types); runs.push(performance.now() - t); }
        runs.sort((a, b) => a - b);
        warm[q] = runs[7];
      }
      out[n] = { coldMs, prepMs, firstMs, found: first.length && first[0].name, warm };
    }
    return out;
  });
  console.log("machine load average (1, 5, 15 min): " + load);
  for (const [n, r] of Object.entries(wiki)) {
    console.log(`wikiFind over ${n} entries: first call on unprepared entries ${ms(r.coldMs)}; preparing at index load ${ms(r.prepMs)}, ` +
      `then the first call ${ms(r.firstMs)} (best "${r.found}"); warm median ` +
      Object.entries(r.warm).map(([q, v]) => `"${q}" ${ms(v)}`).join(", "));
  }

  // ---- a 500-article law ----
  // Requests of this law only (the memo built at start reads the tables of other laws).
  const seen = [];
  page.on("request", (r) => {
    const u = new URL(r.url());
    if (u.pathname === "/ui/toc" && u.searchParams.get("code") !== CODE) return;
    if (u.pathname.startsWith("/ui/")) seen.push(u.pathname);
  });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const metric = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const openLaw = async () => {
    const a = await metric();
    const r = await openLawTimed();
    const b = await metric();
    return Object.assign(r, { busy: (b.TaskDuration - a.TaskDuration) * 1000 });
  };
  const openLawTimed = () => page.evaluate(async (code) => {
    const t0 = performance.now();
    await openLaw(code);
    const drawn = performance.now();
    void document.body.offsetHeight;
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    return { open: drawn - t0, painted: performance.now() - t0, arts: document.querySelectorAll("#out .lart").length };
  }, CODE);
  const cold = await openLaw();
  const count = (p) => seen.filter((x) => x === p).length;
  console.log(`open a ${cold.arts}-article law, first time: ${ms(cold.open)} to drawn, ${ms(cold.painted)} to the next frame, renderer busy ${ms(cold.busy)}; requests: ` +
    `toc ${count("/ui/toc")}, dossier list ${count("/ui/dossier/list")}, penalty ${count("/ui/penalty")}, norm ${count("/ui/norm")}`);
  const again = [], busy = [];
  for (let i = 0; i < 5; i++) {
    await page.evaluate(() => toHome());
    const r = await openLaw();
    again.push(r.painted);
    busy.push(r.busy);
  }
  console.log(`open it again (table and penalties cached): median ${ms(median(again))} to the next frame, renderer busy ${ms(median(busy))}; requests now: ` +
    `toc ${count("/ui/toc")}, dossier list ${count("/ui/dossier/list")}, penalty ${count("/ui/penalty")}`);

  // ---- the memo build for 40 articles ----
  const pick = uids.filter((_, i) => i % 12 === 5).slice(0, 40);
  const memo = await page.evaluate(async ([srv, arts]) => {
    prefs.memo = { [srv]: { procs: [], lists: [], arts } };
    savePrefs();
    const t0 = performance.now();
    const d = await memoBuild();
    const first = performance.now() - t0;
    const runs = [];
    for (let i = 0; i < 9; i++) { const t = performance.now(); await memoBuild(); runs.push(performance.now() - t); }
    runs.sort((a, b) => a - b);
    return { first, warm: runs[4], rows: d ? d.laws.reduce((n, l) => n + l.rows.length, 0) : 0, size: localStorage.getItem("memoDoc").length };
  }, [SRV, pick]);
  console.log(`memo build for ${memo.rows} articles: first ${ms(memo.first)} (norms loaded), warm median ${ms(memo.warm)}; memoDoc ${Math.round(memo.size / 1024)} KB`);

  // ---- renderer CPU at idle, motion off and on ----
  const idle = async (motion) => {
    await page.evaluate((on) => { prefs.motion = on; savePrefs(); applyPrefs(); toHome(); }, motion);
    await page.waitForTimeout(1500);
    const a = await metric();
    await page.waitForTimeout(10000);
    const b = await metric();
    return (b.TaskDuration - a.TaskDuration) / (b.Timestamp - a.Timestamp);
  };
  const off = await idle(false);
  const on = await idle(true);
  console.log(`idle laws home, renderer busy: motion off ${(off * 100).toFixed(3)} %, motion on ${(on * 100).toFixed(3)} % of the time; ratio ${(on / off).toFixed(1)}`);
  console.log("machine load average after: " + loadavg().map((x) => x.toFixed(1)).join(" "));
} finally {
  await browser.close();
  program.stop();
}
