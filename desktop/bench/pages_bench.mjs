// Speed of the main page in the headless browser against the real program on the sample data:
// reference markup over 100 KB of law text, drawing a full answer, and the renderer's CPU time
// while the main page sits idle and while it shows the recording screen with animations on and
// off. Not a test: prints the figures.
//   QZ_DESK_BIN=build/desktop/src/app/zumbrix5-desk node desktop/bench/pages_bench.mjs
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { startProgram, startBrowser, freshPage, tempDir, sourceDir, withHost, writeJson } from "../tests/pages/harness.mjs";
import { fullAnswer } from "../tests/pages/answer_fixtures.mjs";

const law = tempDir();
execFileSync("/usr/bin/python3", [join(sourceDir, "scripts", "make_sample_data.py"), law], { stdio: "ignore" });
// Signed in, for the spoken question's ask.
const appRoot = tempDir();
writeJson(join(appRoot, "data", "session.json"), { name: "Тестер", token: "test-token" });
const program = await startProgram({ lawDir: law, appRoot });
const browser = await startBrowser();

// Share of the time the page's renderer spent on tasks over ms, after a second of settling.
async function busy(page, ms) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  await page.waitForTimeout(1000);
  const metric = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const a = await metric();
  await page.waitForTimeout(ms);
  const b = await metric();
  return ((b.TaskDuration - a.TaskDuration) / (b.Timestamp - a.Timestamp)) * 100;
}

try {
  const page = await freshPage(browser, program);
  await page.evaluate(() => localStorage.setItem("prefs", JSON.stringify({ mo2: 1, mode: "ref" })));
  await page.goto(program.url + "/ui/");
  await page.waitForFunction(() => Object.keys(CODES).length > 0);

  const markup = await page.evaluate(() => {
    const piece = "Статья 6.1 УК и АК 3.1 ч. 2, статья 17.6 ч.2 УК: штраф до 5 000 $ и до 12 месяцев; по ЗоП 1.3 оружие. ";
    let text = "";
    while (text.length < 100 * 1024) text += piece;
    const runs = 20;
    const t0 = performance.now();
    let size = 0;
    for (let i = 0; i < runs; i++) size += rich(text).length;
    return { ms: (performance.now() - t0) / runs, chars: text.length, out: size / runs };
  });
  console.log(`rich() over ${markup.chars} chars: ${markup.ms.toFixed(2)} ms per run`);

  const draw = await page.evaluate((d) => {
    lastQ = "Что будет за убийство?";
    const runs = 30;
    const t0 = performance.now();
    for (let i = 0; i < runs; i++) showAnswer(answerModel(JSON.parse(JSON.stringify(d)), [], 10, 0.2));
    return (performance.now() - t0) / runs;
  }, fullAnswer);
  console.log(`full answer drawn (design a): ${draw.toFixed(2)} ms per draw`);

  await page.evaluate(() => toHome());
  console.log(`idle main page: renderer busy ${(await busy(page, 10000)).toFixed(3)} % of the time`);

  // The recording screen in host mode, levels arriving 20 times a second as the host sends them.
  for (const motion of [true, false]) {
    const rec = await freshPage(browser, program, withHost());
    await rec.evaluate((m) => localStorage.setItem("prefs", JSON.stringify({ mo2: 1, mode: "ref", motion: m })), motion);
    await rec.goto(program.url + "/ui/?host=qt");
    await rec.waitForFunction(() => Object.keys(CODES).length > 0 && window.__calls.some((c) => c[0] === "hotkeys"));
    await rec.evaluate(() => {
      window.__fire("voice", ["rec", ""]);
      let t = 0;
      setInterval(() => window.__fire("voice-level", 0.5 + 0.4 * Math.sin(t++ / 3)), 50);
    });
    console.log(`recording screen, animations ${motion ? "on" : "off"}: renderer busy ${(await busy(rec, 10000)).toFixed(3)} % of the time`);
    await rec.close();
  }

  // A spoken question in the page (AI tab, signed in): from the host's `text` status to the page's
  // search request and to its question, median of 10. The question's request leaves the page
  // whether or not the web service can be reached.
  const spoken = await freshPage(browser, program, withHost());
  await spoken.evaluate(() => {
    localStorage.setItem("prefs", JSON.stringify({ mo2: 1, mode: "ai" }));
    localStorage.setItem("account", JSON.stringify({ name: "Тестер", via: "Telegram" }));
  });
  await spoken.goto(program.url + "/ui/?host=qt");
  await spoken.waitForFunction(() => Object.keys(CODES).length > 0 && authKnown && account && window.__calls.some((c) => c[0] === "hotkeys"));
  const rounds = [];
  for (let i = 0; i < 11; i++) {
    rounds.push(await spoken.evaluate(async () => {
      window.__fire("voice", ["rec", ""]);
      window.__fire("voice", ["recog", ""]);
      const seen = [];
      const real = window.fetch;
      window.fetch = (url, options) => {
        seen.push([String(url), performance.now()]);
        return real(url, options);
      };
      const t0 = performance.now();
      window.__fire("voice", ["text", "штраф за превышение скорости"]);
      const asked = () => seen.some(([u]) => u.startsWith("/v1/ask"));
      while (!asked() && performance.now() - t0 < 5000) await new Promise((r) => setTimeout(r, 0));
      window.fetch = real;
      const at = (path) => { const e = seen.find(([u]) => u.startsWith(path)); return e ? e[1] - t0 : NaN; };
      return [at("/ui/search"), at("/v1/ask")];
    }));
  }
  const mid = (k) => rounds.slice(1).map((r) => r[k]).sort((a, b) => a - b)[5];
  console.log(`spoken question's text to the page's search request ${mid(0).toFixed(2)} ms, to its question ${mid(1).toFixed(2)} ms (median of 10)`);
  await spoken.close();
} finally {
  await browser.close();
  program.stop();
}
