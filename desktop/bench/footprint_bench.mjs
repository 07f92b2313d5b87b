// The program beside a game, in one run, each figure beside its target: resident memory and
// threads of the windowed program and all its processes (read from /proc) a minute after start,
// idle CPU of all of them on the laws home with motion off, with motion on and with motion on
// collapsed into the bubble (process counters), the first screen of a generated 500-article law
// in the test browser and in the window of each design (from the window's pixels), a
// 2,000-article law's first screen beside the 500-article one's in the test browser, the longest
// task while a 2,000-article law opens, /ui/search latency on the bench engine, and resident
// memory around the embedding model's idle release.
//   cmake --build build --target bench_footprint        (QZ_IDLE_SECONDS, 60 by default)
// QZ_FOOTPRINT_PARTS (idle, browser, window, burst, search, release) and QZ_FOOTPRINT_DESIGNS (a, b, d)
// pick what runs; all by default.
import { execFileSync, spawn } from "node:child_process";
import { closeSync, openSync, readFileSync, readSync, readdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { loadavg } from "node:os";
import { join } from "node:path";
import { startProgram, startBrowser, freshPage, tempDir, sourceDir, withHost } from "../tests/pages/harness.mjs";
import { addBigLaw, BIG_LAW_CODE } from "../tests/pages/big_law.mjs";

const IDLE_S = Number(process.env.QZ_IDLE_SECONDS || 60);
const ARTICLES = 500;
const LONG_ARTICLES = 2000, LONG_LAW_CODE = "ТУК";
const MAIN_W = 452, MAIN_H = 720;
const TICK = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }));
const PAGE = 4096;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => { const s = xs.slice().sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const verdict = (value, limit) => "target < " + limit + ": " + (value < limit ? "met" : "MISSED by " + (value - limit).toFixed(2));
const row = (what, value, unit, target = "") => console.log(what.padEnd(58) + (value + " " + unit).padStart(14) + "   " + target);

async function until(check, what, seconds = 60) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const got = await check();
    if (got) return got;
    if (Date.now() > end) throw new Error("never happened: " + what);
    await sleep(100);
  }
}

// ---- /proc ----
function stat(pid) {
  try {
    const line = readFileSync("/proc/" + pid + "/stat", "utf8");
    const close = line.lastIndexOf(")");
    const f = line.slice(close + 2).split(" ");
    return { pid: Number(String(pid).split("/").pop()), name: line.slice(line.indexOf("(") + 1, close), ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]),
      threads: Number(f[17]), rss: Number(f[21]) * PAGE };
  } catch {
    return null;
  }
}

// The process and all its descendants.
function tree(root) {
  const all = readdirSync("/proc").filter((d) => /^\d+$/.test(d)).map(Number).map(stat).filter(Boolean);
  const found = [];
  const walk = (pid) => {
    const s = all.find((p) => p.pid === pid);
    if (s) found.push(s);
    for (const c of all) if (c.ppid === pid) walk(c.pid);
  };
  walk(root);
  return found;
}

// Physical pages resident in any of the processes, each counted once however many map it: the
// page frame numbers of the present pages (/proc/<pid>/pagemap; root reads the numbers).
function distinctPages(pids) {
  const frames = new Set();
  const chunk = 1 << 16;
  const buffer = Buffer.alloc(chunk * 8);
  for (const pid of pids) {
    let maps, fd;
    try {
      maps = readFileSync("/proc/" + pid + "/maps", "utf8");
      fd = openSync("/proc/" + pid + "/pagemap", "r");
    } catch {
      continue;
    }
    try {
      for (const line of maps.split("\n")) {
        const m = /^([0-9a-f]+)-([0-9a-f]+) (\S+)/.exec(line);
        if (!m || m[3].startsWith("---") || line.endsWith("[vsyscall]")) continue;
        let page = parseInt(m[1], 16) / PAGE;
        const end = parseInt(m[2], 16) / PAGE;
        while (page < end) {
          const n = Math.min(chunk, end - page);
          const got = readSync(fd, buffer, 0, n * 8, page * 8) / 8;
          if (got === 0) break;
          for (let i = 0; i < got; i++) {
            const entry = buffer.readBigUInt64LE(i * 8);
            if (entry >> 63n) frames.add(Number(entry & ((1n << 55n) - 1n)));
          }
          page += got;
        }
      }
    } finally {
      closeSync(fd);
    }
  }
  frames.delete(0);
  return frames.size;
}

// The threads of a process, with their CPU ticks.
function tasks(pid) {
  try {
    return readdirSync("/proc/" + pid + "/task").map((t) => stat(pid + "/task/" + t)).filter(Boolean);
  } catch {
    return [];
  }
}

// CPU of the tree over a time, in % of one core; a process started meanwhile counts whole. The
// root's threads are summed by name.
async function cpu(root, seconds) {
  const before = new Map(tree(root).map((p) => [p.pid, p.ticks]));
  const threadsBefore = new Map(tasks(root).map((t) => [t.pid, t.ticks]));
  const t0 = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const after = tree(root);
  const wall = Number(process.hrtime.bigint() - t0) / 1e9;
  const pct = (ticks) => (ticks / TICK / wall) * 100;
  const each = after.map((p) => ({ name: p.name, pct: pct(p.ticks - (before.get(p.pid) || 0)) }));
  const byName = {};
  for (const t of tasks(root)) byName[t.name] = (byName[t.name] || 0) + pct(t.ticks - (threadsBefore.get(t.pid) || 0));
  const threads = Object.entries(byName).filter(([, v]) => v > 0).sort((a, b) => b[1] - a[1]);
  return { total: each.reduce((n, p) => n + p.pct, 0), each, threads };
}

// ---- a private X display with a window manager ----
async function startDisplay() {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"],
    { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  let text = "";
  const number = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("Xvfb did not start")), 20000);
    xvfb.stdio[3].on("data", (d) => { text += d; if (text.includes("\n")) { clearTimeout(timer); resolve(text.trim()); } });
  });
  const display = ":" + number;
  const home = tempDir("qz-bench-home-");
  const wm = spawn("openbox", ["--sm-disable"], { env: { PATH: process.env.PATH, DISPLAY: display, HOME: home }, stdio: "ignore" });
  await until(() => { try { execFileSync("xprop", ["-display", display, "-root", "_NET_SUPPORTING_WM_CHECK"], { stdio: "pipe" }); return true; } catch { return false; } }, "the window manager");
  return { display, home, stop() { wm.kill("SIGKILL"); xvfb.kill("SIGKILL"); } };
}

async function startWindowed(display, home, lawDir) {
  const runtime = tempDir("qz-bench-run-");
  const closed = "http://127.0.0.1:9";
  const child = spawn(process.env.QZ_DESK_BIN, [], {
    env: { PATH: process.env.PATH, DISPLAY: display, HOME: home, XDG_RUNTIME_DIR: runtime, QZ_PORT: "0", QZ_NO_UPDATE: "1",
      QZ_DESK_DATA: lawDir, QZ_APP_ROOT: tempDir("qz-bench-root-"), QZ_SITE: closed, QZ_REMOTE: closed + "/ai" },
    stdio: ["ignore", "pipe", "ignore"]
  });
  let out = "";
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the windowed program did not start")), 30000);
    child.stdout.on("data", (d) => { out += d; const m = /serving http:\/\/127\.0\.0\.1:(\d+)\//.exec(out); if (m) { clearTimeout(timer); resolve(Number(m[1])); } });
    child.on("exit", (code) => { clearTimeout(timer); reject(new Error("the windowed program ended with " + code)); });
  });
  return { pid: child.pid, port, url: "http://127.0.0.1:" + port, stop() { child.kill("SIGKILL"); } };
}

const xdo = (display, ...args) => execFileSync("xdotool", args, { env: { PATH: process.env.PATH, DISPLAY: display }, encoding: "utf8" });

// The main window: the program's visible window of the main window's size.
function mainWindow(display, pid, width = MAIN_W, height = MAIN_H) {
  let ids = [];
  try { ids = xdo(display, "search", "--onlyvisible", "--pid", String(pid)).split("\n").filter(Boolean); } catch { return null; }
  for (const id of ids) {
    const g = xdo(display, "getwindowgeometry", "--shell", id);
    const v = Object.fromEntries(g.split("\n").filter(Boolean).map((l) => l.split("=")));
    if (Number(v.WIDTH) === width && Number(v.HEIGHT) === height && Number(v.X) >= 0) return { x: Number(v.X), y: Number(v.Y) };
  }
  return null;
}

// Where the laws tab and the motion button sit in the main page, laid out by the test browser.
async function buttonSpots(browser, program) {
  const page = await freshPage(browser, program, withHost());
  await page.setViewportSize({ width: MAIN_W, height: MAIN_H });
  await page.goto(program.url + "/ui/?host=qt");
  await page.waitForSelector('#modes [data-m="ref"]');
  const spots = await page.evaluate(() => Object.fromEntries(["#modes [data-m=\"ref\"]", "#bMotion", "#bAva"].map((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return [s, { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) }];
  })));
  await page.close();
  return { laws: spots['#modes [data-m="ref"]'], motion: spots["#bMotion"], avatar: spots["#bAva"] };
}

// The longest task of the page from the click on a law's row until all its articles are drawn.
async function longestTask(page, code, total) {
  return page.evaluate(async ([code, total]) => {
    const tasks = [];
    const seen = new PerformanceObserver((list) => { for (const e of list.getEntries()) tasks.push(e.duration); });
    seen.observe({ type: "longtask" });
    document.querySelector('#out .row.lib[data-law="' + code + '"]').click();
    while (document.querySelectorAll(".lawread .lart").length < total) await new Promise((r) => setTimeout(r, 20));
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 100)));
    seen.disconnect();
    return tasks.length ? Math.max(...tasks) : 0;
  }, [code, total]);
}

// From a click on the law's row of the laws home: the first frame with articles, and the first
// frame with all of them.
async function lawFirstScreen(page, code = BIG_LAW_CODE, total = ARTICLES) {
  return page.evaluate(async ([code, total]) => {
    const row = document.querySelector('#out .row.lib[data-law="' + code + '"]');
    const t0 = performance.now();
    row.click();
    let first = 0;
    for (;;) {
      await new Promise((r) => requestAnimationFrame(r));
      const n = document.querySelectorAll("#out .lart").length;
      if (n && !first) first = performance.now() - t0;
      if (n >= total) return { first, drawn: performance.now() - t0 };
      if (performance.now() - t0 > 30000) return { first, drawn: NaN };
    }
  }, [code, total]);
}

// The first screen of the 2,000-article law beside the 500-article one's, each opened on a fresh
// page in turn (nothing of either kept in the page), design a.
async function firstScreensSideBySide(browser, program, runs) {
  const got = { [BIG_LAW_CODE]: [], [LONG_LAW_CODE]: [] };
  for (let i = 0; i < runs; i++) {
    for (const [code, total] of i % 2 ? [[LONG_LAW_CODE, LONG_ARTICLES], [BIG_LAW_CODE, ARTICLES]] : [[BIG_LAW_CODE, ARTICLES], [LONG_LAW_CODE, LONG_ARTICLES]]) {
      const page = await freshPage(browser, program);
      await page.evaluate(() => localStorage.setItem("prefs", JSON.stringify({ mo2: 1, mode: "ref" })));
      await page.goto(program.url + "/ui/");
      await page.waitForSelector('#out .row.lib[data-law="' + code + '"]');
      got[code].push((await lawFirstScreen(page, code, total)).first);
      await page.close();
    }
  }
  return { short: median(got[BIG_LAW_CODE]), long: median(got[LONG_LAW_CODE]) };
}

// ---- the long law's first screen in the real window ----
const DESIGN_SIZES = { a: [452, 720], b: [930, 720], d: [1000, 760] };
const centre = (r) => ({ x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) });

// Where the view button, a design's choice, the laws tab and the law's tile sit in a design, and
// the reading area of the opened law (without its scroll bar), laid out by the test browser.
async function designSpots(browser, program, design) {
  const open = async (d) => {
    const [w, h] = DESIGN_SIZES[d];
    const page = await freshPage(browser, program, withHost());
    await page.setViewportSize({ width: w, height: h });
    await page.evaluate((v) => localStorage.setItem("prefs", JSON.stringify({ mo2: 1, design: v })), d);
    await page.goto(program.url + "/ui/?host=qt");
    await page.waitForSelector('#modes [data-m="ref"]');
    return page;
  };
  // The design is chosen in the window of the first one.
  const first = await open("a");
  const menu = await first.evaluate((d) => {
    const view = document.querySelector("#bView").getBoundingClientRect();
    viewMenu();
    return { view, choice: document.querySelector('#vmenu [data-v="' + d + '"]').getBoundingClientRect() };
  }, design);
  await first.close();
  const page = await open(design);
  const spots = await page.evaluate(async (code) => {
    const rect = (s) => document.querySelector(s).getBoundingClientRect();
    const got = { laws: rect('#modes [data-m="ref"]') };
    tabClick("ref");
    while (!document.querySelector('#out .tiles [data-law="' + code + '"]')) await new Promise((r) => setTimeout(r, 50));
    got.tile = rect('#out .tiles [data-law="' + code + '"]');
    await openLaw(code);
    // The text column: the table beside it in a wide window fills in after the first screen.
    const box = document.querySelector(".lawread").closest(".scroll, .pane").getBoundingClientRect();
    const text = document.querySelector(".lawread .ltext").getBoundingClientRect();
    got.area = { x: Math.round(text.left), y: Math.round(box.top), w: Math.round(text.width), h: Math.round(box.height) };
    return got;
  }, BIG_LAW_CODE);
  await page.close();
  return { view: centre(menu.view), choice: centre(menu.choice), laws: centre(spots.laws), tile: centre(spots.tile), area: spots.area };
}

// Clicks the law's tile in the window and follows the pixels of the reading area's text column:
// the time after the click when they first show the screen they end on (the first articles, their
// penalties filled), and when they last changed; nothing when they did not change.
function framesAfterClick(display, win, spot, area) {
  const out = execFileSync(process.env.QZ_WINDOW_FRAMES_BIN, [win.x + spot.x, win.y + spot.y, win.x + area.x, win.y + area.y, area.w, area.h, 1500, 20000].map(String),
    { env: { PATH: process.env.PATH, DISPLAY: display }, encoding: "utf8" });
  const frames = out.trim().split("\n").map((l) => l.split(" ")).map(([t, h]) => ({ t: Number(t), h }));
  const end = frames[frames.length - 1];
  if (end.h === frames[0].h) return null;
  return { first: frames.find((f) => f.h === end.h).t, last: end.t };
}

async function realWindowLaw(browser, headless, law, design) {
  const spots = await designSpots(browser, headless, design);
  const x = await startDisplay();
  const desk = await startWindowed(x.display, x.home, law);
  try {
    let win = await until(() => mainWindow(x.display, desk.pid), "the main window");
    const click = (p) => xdo(x.display, "mousemove", "--sync", String(win.x + p.x), String(win.y + p.y), "click", "1");
    await sleep(10000);
    // The design from the view menu; the window takes its size (a click lost under load is tried again).
    for (let tries = 0; design !== "a"; tries++) {
      click(spots.view);
      await sleep(800);
      click(spots.choice);
      try {
        win = await until(() => mainWindow(x.display, desk.pid, ...DESIGN_SIZES[design]), "the window of design " + design, 10);
        await sleep(1500);
        break;
      } catch (e) {
        if (tries === 2) throw e;
      }
    }
    click(spots.laws);
    await sleep(5000);
    const cold = framesAfterClick(x.display, win, spots.tile, spots.area);
    const again = [];
    for (let i = 0; i < 3; i++) {
      click(spots.laws);
      await sleep(3000);
      const got = framesAfterClick(x.display, win, spots.tile, spots.area);
      if (got) again.push(got);
    }
    return { cold, again };
  } finally {
    desk.stop();
    x.stop();
  }
}

const law = tempDir();
execFileSync("/usr/bin/python3", [join(sourceDir, "scripts", "make_sample_data.py"), law], { stdio: "ignore" });
addBigLaw(law, ARTICLES);
addBigLaw(law, LONG_ARTICLES, LONG_LAW_CODE, "Кодекс двух тысяч статей");
{
  // The law is pinned, so that its tile stands on the laws home's first screen.
  const home = join(law, "server_15_Lumora", "home.json");
  const h = JSON.parse(readFileSync(home, "utf8"));
  h.main_laws = [BIG_LAW_CODE].concat(h.main_laws || []);
  writeFileSync(home, JSON.stringify(h));
}
const parts = new Set((process.env.QZ_FOOTPRINT_PARTS || "idle,browser,window,burst,search,release").split(","));
console.log("machine load average (1, 5, 15 min) before: " + loadavg().map((x) => x.toFixed(1)).join(" "));

// ---- the windowed program: memory, threads, idle CPU ----
const x = await startDisplay();
const headless = await startProgram({ lawDir: law, appRoot: tempDir() });
const browser = await startBrowser();
try {
  if (parts.has("idle")) {
  const spots = await buttonSpots(browser, headless);
  const started = Date.now();
  const desk = await startWindowed(x.display, x.home, law);
  try {
    const win = await until(() => mainWindow(x.display, desk.pid), "the main window");
    const click = (p) => xdo(x.display, "mousemove", "--sync", String(win.x + p.x), String(win.y + p.y), "click", "1");
    await sleep(3000);
    click(spots.laws);
    await sleep(Math.max(0, started + 60000 - Date.now()));
    const procs = tree(desk.pid);
    const shot = join(tempDir("qz-bench-shot-"), "laws-home.png");
    try { execFileSync("import", ["-display", x.display, "-window", "root", shot], { stdio: "ignore" }); } catch { /* no picture */ }
    console.log("\nwindowed program 60 s after start, on the laws home (screen: " + shot + ")");
    const total = procs.reduce((n, p) => n + p.rss, 0) / 2 ** 20;
    // Proportional set size: each shared page split evenly among the processes that map it.
    const pss = (pid) => { try { return Number(/^Pss:\s+(\d+)/m.exec(readFileSync("/proc/" + pid + "/smaps_rollup", "utf8"))[1]) / 1024; } catch { return 0; } };
    for (const p of procs) row("  resident " + p.name + " (" + p.pid + "), proportional " + pss(p.pid).toFixed(0) + " MiB", (p.rss / 2 ** 20).toFixed(0), "MiB");
    row("resident memory of all " + procs.length + " processes", total.toFixed(0), "MiB", verdict(total, 450));
    const distinct = (distinctPages(procs.map((p) => p.pid)) * PAGE) / 2 ** 20;
    row("  distinct physical pages of all of them", distinct.toFixed(0), "MiB", verdict(distinct, 230));
    row("  proportional (PSS: shared pages split among their users)", procs.reduce((n, p) => n + pss(p.pid), 0).toFixed(0), "MiB");
    row("threads in the program", procs[0].threads, "", "today 109");
    const names = readdirSync("/proc/" + desk.pid + "/task").map((t) => { try { return readFileSync("/proc/" + desk.pid + "/task/" + t + "/comm", "utf8").trim(); } catch { return "?"; } });
    const counts = {};
    for (const n of names) counts[n] = (counts[n] || 0) + 1;
    console.log("  threads by name: " + Object.entries(counts).sort((a, b) => b[1] - a[1]).map(([n, c]) => n + " " + c).join(", "));

    const off = await cpu(desk.pid, IDLE_S);
    row("idle CPU of all processes, motion off, " + IDLE_S + " s", off.total.toFixed(3), "% core", verdict(off.total, 0.5));
    for (const p of off.each) row("  " + p.name, p.pct.toFixed(3), "%");
    console.log("  the program's threads: " + off.threads.map(([n, v]) => n + " " + v.toFixed(3) + " %").join(", "));
    click(spots.motion);
    await sleep(2000);
    const on = await cpu(desk.pid, IDLE_S);
    row("idle CPU of all processes, motion on, shown, " + IDLE_S + " s", on.total.toFixed(3), "% core", verdict(on.total, 9) + " (half of 18 %)");
    for (const p of on.each) row("  " + p.name, p.pct.toFixed(3), "%");
    console.log("  the program's threads: " + on.threads.map(([n, v]) => n + " " + v.toFixed(3) + " %").join(", "));
    // Collapsed into the bubble, which stands where the avatar was.
    click(spots.avatar);
    await until(() => !mainWindow(x.display, desk.pid), "the main window parked");
    await sleep(2000);
    const parked = await cpu(desk.pid, IDLE_S);
    row("idle CPU of all processes, motion on, collapsed, " + IDLE_S + " s", parked.total.toFixed(3), "% core", verdict(parked.total, 1));
    for (const p of parked.each) row("  " + p.name, p.pct.toFixed(3), "%");
    console.log("  the program's threads: " + parked.threads.map(([n, v]) => n + " " + v.toFixed(3) + " %").join(", "));
  } finally {
    desk.stop();
  }
  }

  // ---- the 500-article law in the test browser ----
  if (parts.has("browser")) {
  const page = await freshPage(browser, headless);
  await page.evaluate(() => localStorage.setItem("prefs", JSON.stringify({ mo2: 1, mode: "ref" })));
  await page.goto(headless.url + "/ui/");
  await page.waitForSelector('#out .row.lib[data-law="' + BIG_LAW_CODE + '"]');
  const cold = await lawFirstScreen(page);
  const again = [];
  for (let i = 0; i < 5; i++) {
    await page.evaluate(() => toHome());
    await page.waitForSelector('#out .row.lib[data-law="' + BIG_LAW_CODE + '"]');
    again.push(await lawFirstScreen(page));
  }
  console.log("\na " + ARTICLES + "-article law opened from the laws home (test browser)");
  row("first articles on screen, first time", cold.first.toFixed(0), "ms", verdict(cold.first, 150));
  row("whole law drawn, first time", cold.drawn.toFixed(0), "ms", "today 756 ms");
  row("first articles on screen, again (median of 5)", median(again.map((r) => r.first)).toFixed(0), "ms", verdict(median(again.map((r) => r.first)), 150));
  row("whole law drawn, again (median of 5)", median(again.map((r) => r.drawn)).toFixed(0), "ms", "today 300 ms");
  await page.close();
  const side = await firstScreensSideBySide(browser, headless, 9);
  console.log("\nthe first screen of a " + LONG_ARTICLES + "-article law beside a " + ARTICLES + "-article one's, each on a fresh page in turn (median of 9, design a)");
  row("  " + ARTICLES + " articles", side.short.toFixed(0), "ms");
  row("  " + LONG_ARTICLES + " articles", side.long.toFixed(0), "ms");
  row("  " + LONG_ARTICLES + " against " + ARTICLES, (side.long / side.short).toFixed(2), "times", verdict(side.long / side.short, 1.1) + " (1.45 with the whole table first)");
  for (const [design, width, height, today] of [["a", 452, 720, 250], ["d", 1000, 760, 429]]) {
    const p = await freshPage(browser, headless);
    await p.setViewportSize({ width, height });
    await p.evaluate((d) => localStorage.setItem("prefs", JSON.stringify({ mo2: 1, mode: "ref", design: d })), design);
    await p.goto(headless.url + "/ui/");
    await p.waitForSelector('#out .row.lib[data-law="' + LONG_LAW_CODE + '"]');
    const longest = await longestTask(p, LONG_LAW_CODE, LONG_ARTICLES);
    row("design " + design + ": longest task while the " + LONG_ARTICLES + "-article law opens", longest.toFixed(0), "ms", verdict(longest, 50) + " (today " + today + " ms)");
    await p.close();
  }
  }

  // ---- the same law in the windowed program, read from the window's pixels ----
  if (parts.has("window")) {
    console.log("\nthe " + ARTICLES + "-article law clicked on the laws home of the windowed program, from its pixels; first time / again (median of 3)");
    for (const design of (process.env.QZ_FOOTPRINT_DESIGNS || "a,b,d").split(",")) {
      const { cold, again } = await realWindowLaw(browser, headless, law, design);
      if (!cold) { console.log("design " + design + ": the click opened nothing"); continue; }
      row("design " + design + ": first articles on screen, first time", cold.first.toFixed(0), "ms", verdict(cold.first, 150) + " (today 477 ms in design a)");
      row("design " + design + ": text column still, first time", cold.last.toFixed(0), "ms");
      // Design b keeps the law in its pane when the laws tab is clicked: no second opening.
      if (!again.length) continue;
      const more = median(again.map((r) => r.first));
      row("design " + design + ": first articles on screen, again (median of " + again.length + ")", more.toFixed(0), "ms", verdict(more, 150) + " (today 311-368 ms in design a)");
    }
  }

  // ---- threads of the headless program after a burst of outside calls ----
  if (parts.has("burst")) {
    console.log("\nthreads of the headless program: idle, during 100 held outside calls, and 40 s after them");
    const held = [];
    const service = createServer((req, res) => held.push(res));
    await new Promise((r) => service.listen(0, "127.0.0.1", r));
    const program = await startProgram({ lawDir: law, appRoot: tempDir(), env: { QZ_REMOTE: "http://127.0.0.1:" + service.address().port + "/ai" } });
    try {
      await sleep(2000);
      const count = () => stat(program.pid).threads;
      row("threads, idle", count(), "");
      const calls = Array.from({ length: 100 }, () => fetch(program.url + "/v1/limits").then((r) => r.status, () => 0));
      await until(() => held.length === 100, "the held calls", 60);
      row("threads, 100 outside calls held", count(), "");
      for (const res of held) res.end("{}");
      await Promise.all(calls);
      await sleep(40000);
      row("threads, 40 s after the burst", count(), "", "the idle count");
    } finally {
      program.stop();
      service.close();
    }
  }
} finally {
  await browser.close();
  headless.stop();
  x.stop();
}

// ---- /ui/search on the bench engine ----
console.log("");
const latency = process.env.QZ_SEARCH_LATENCY_BIN;
if (latency && parts.has("search")) process.stdout.write(execFileSync(latency, ["100"], { encoding: "utf8" }));

// ---- the embedding model's idle release, resident size before it and after it ----
console.log("");
const release = process.env.QZ_MODEL_RELEASE_BIN;
if (release && parts.has("release")) process.stdout.write(execFileSync(release, [], { encoding: "utf8" }));
console.log("machine load average after: " + loadavg().map((x) => x.toFixed(1)).join(" "));
