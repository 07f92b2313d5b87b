import { $, esc, quiet } from "./core.js";
import { clientId, last, lastQ, prefs, SERVER } from "./prefs.js";
import { txt } from "./model.js";
import { present } from "./refs.js";
import { tmode } from "./signin.js";

// What this module calls in the modules above it: each of them sets its own as it loads.
export const feedbackCalls = { upd: null };

// ---- feedback, cost lines and the tester's comparison of modes ----
const TEST_NAMES = [["base", "Обычный"], ["full", "Полный"], ["no_recheck", "Без проверки"], ["refine", "С уточн."], ["few", "5 норм"],
  ["topic", "С темой"], ["eco", "Эконом"], ["max", "Максимум"]];

// labelled false: the buttons alone, under a heading that already asks.
export function fbHtml(labelled = true) {
  return '<div class="fbrow" id="fb">' + (labelled ? "<span>Ответ верный?</span>" : "") + '<button type="button" class="btn sm" data-fb="ok">Верно</button>' +
    '<button type="button" class="btn sm" data-fb="no">Мимо</button></div>';
}

function fbBody(mark, note) {
  const q = last && typeof last === "object" && txt(last.question) ? last.question : lastQ;
  return {
    server: SERVER, version: feedbackCalls.upd() && typeof feedbackCalls.upd().version === "string" ? feedbackCalls.upd().version : "", mode: prefs.mode, design: prefs.design,
    question: txt(q), mark, note: mark === "no" ? txt(note) : "", answer: last
  };
}

function sendFeedback(mark, button) {
  const block = (button && button.closest(".fbrow, .ibrow")) || $("fb");
  if (!block) return;
  const field = block.querySelector("#fbt");
  if (mark === "no" && !field) {
    const inp = document.createElement("input");
    inp.id = "fbt";
    inp.type = "text";
    inp.placeholder = "Какой ответ верный? Статья или комментарий";
    const go = document.createElement("button");
    go.type = "button";
    go.id = "fbs";
    go.className = "btn sm main";
    go.textContent = "Отправить";
    go.addEventListener("click", () => fbSend(block, "no", inp.value));
    inp.addEventListener("keydown", (e) => { if (e.key === "Enter") fbSend(block, "no", inp.value); });
    block.append(inp, go);
    inp.focus();
    return;
  }
  // A second press of "Мимо" sends what was typed so far.
  fbSend(block, mark, mark === "no" && field ? field.value : "");
}
export function feedback(mark, el) { sendFeedback(mark, el); }

function fbSend(block, mark, note) {
  quiet(fetch("/ui/feedback", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(fbBody(mark, note.trim ? note.trim() : note)) }));
  block.innerHTML = '<span class="fbdone">Спасибо, оценка записана</span>';
}

// ---- cost lines (tester mode only) ----
export function tokShort(n, tail) {
  const v = Number(n) || 0;
  if (v < 1000) return String(v);
  return (Math.round(v / 100) / 10).toFixed(1).replace(/\.0$/, "") + tail;
}
const usd4 = (v) => "$" + (Number(v) || 0).toFixed(4);

export function costTop(cost, cached) {
  if (!tmode() || !cost || typeof cost !== "object") return "";
  if (cached || !cost.calls) {
    return '<div class="cost1"><b>Расход</b> <span>' + (cached ? "ответ из кэша" : "без вызовов модели") + "</span> <span class=\"num\">$0</span></div>";
  }
  const hit = Number(cost.tok_hit) || 0, miss = Number(cost.tok_miss) || 0, outT = Number(cost.tok_out) || 0;
  return '<div class="cost1"><b>Расход</b> <span>' + esc(tokShort(hit + miss + outT, " тыс.")) + " токенов</span> <span class=\"num\">" + usd4(cost.usd) + "</span>" +
    "<small>вход " + esc(tokShort(hit, " тыс.")) + " из кэша + " + esc(tokShort(miss, " тыс.")) + " без кэша, выход " + esc(tokShort(outT, " тыс.")) + " · вызовов " + esc(cost.calls) +
    (present(cost.sec) ? " · " + esc(cost.sec) + " с" : "") + (txt(cost.model) ? " · " + esc(cost.model) : "") + "</small></div>";
}

export function costBottom(cost, cached) {
  if (!tmode() || !cost || typeof cost !== "object") return "";
  if (cached || !cost.calls) return '<p class="cost2">Расход: ' + (cached ? "ответ из кэша" : "без вызовов модели") + ", $0</p>";
  return '<p class="cost2">Расход: ' + usd4(cost.usd) + " · вызовов " + esc(cost.calls) + " · " + (present(cost.sec) ? esc(cost.sec) + " с" : "") +
    "<small>вход " + esc(tokShort(cost.tok_hit, "к")) + " из кэша + " + esc(tokShort(cost.tok_miss, "к")) + " без кэша · выход " + esc(tokShort(cost.tok_out, "к")) + " · " + esc(txt(cost.model)) + "</small></p>";
}
export function costLine(m) { return m ? costTop(m.cost, !!m.cached) : ""; }
export function costHtml(m) { return m ? costBottom(m.cost, !!m.cached) : ""; }

// ---- the comparison of measurement modes ----
export function cmpHtml() {
  if (!tmode()) return "";
  return '<div class="cmp"><button type="button" class="btn sm" id="cmpGo">Сравнить все режимы</button><div id="cmpOut"></div></div>';
}

function cmpTable(rows) {
  return '<table class="cmpt"><thead><tr><th>Режим</th><th>Вывод</th><th>Вызовы</th><th>Цена</th><th>Время</th></tr></thead><tbody>' +
    rows.map((r) => "<tr><td>" + esc(r.label) + '</td><td title="' + esc(r.tip || "") + '">' + esc(r.verdict) + "</td><td>" + esc(r.calls) + "</td><td>" + esc(r.price) +
      "</td><td>" + esc(r.time) + "</td></tr>").join("") + "</tbody></table>";
}

export async function compareModes(question, button) {
  const q = txt(question).trim();
  if (!q) return;
  const b = button || $("cmpGo");
  const out = $("cmpOut");
  if (b) b.disabled = true;
  const rows = [];
  const draw = () => { if (out && out.isConnected) out.innerHTML = cmpTable(rows); };
  for (const [key, label] of TEST_NAMES) {
    const row = { label, verdict: "…", calls: "", price: "", time: "" };
    rows.push(row);
    draw();
    try {
      const r = await fetch("/v1/ask", { method: "POST", headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ server: SERVER, question: q, client: clientId(), side: null, test: key, fresh: true }) });
      const d = await r.json();
      const a = d && d.open && d.open.answer && typeof d.open.answer === "object" ? d.open.answer : null;
      const cost = d && d.cost && typeof d.cost === "object" ? d.cost : {};
      row.verdict = r.ok ? (a && txt(a.verdict)) || "без вывода" : "сбой " + r.status;
      row.tip = a ? txt(a.short) : "";
      row.calls = d && d.cached ? "кэш" : String(Number(cost.calls) || 0);
      row.price = d && d.cached ? "0" : usd4(cost.usd);
      row.time = present(cost.sec) ? cost.sec + " с" : "";
    } catch (e) {
      row.verdict = "сбой сети";
    }
    draw();
  }
  if (b) b.disabled = false;
}
