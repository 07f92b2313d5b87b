import { login, showQuota, signedOut } from "./signin.js";
import { $, api, clip, esc, getJSON, IC, secs } from "./core.js";
import { account, clientId, nextSeq, prefs, proj, seq, SERVER, setLast, setScreenName } from "./prefs.js";
import { bindIn } from "./bind.js";
import { costHtml, costLine, fbHtml } from "./feedback.js";
import { list, toneChip, txt } from "./model.js";
import { backBtn, backRow, choose, navCalls, pushView } from "./nav.js";
import { paneVisible } from "./readers.js";
import { present, rich } from "./refs.js";
import { status } from "./status.js";
import { searchFail, secInt, showNothingFound } from "./views.js";

// What this module calls in the modules above it: each of them sets its own as it loads.
export const rulesCalls = { aiFail: null, chanFail: null, errText: null, histSave: null, knownQuota: null, questionClock: null, readReply: null };

// ---- rules: documents, search and AI answers ----
let ruleDocs = null;
export function setRuleDocs(v) { ruleDocs = v; }
const RTONE = { "можно": "law", "нельзя": "law", "зависит": "dep", "не указано": "mute", "не по теме": "mute" };

function punishKind(part) {
  const p = part.toLowerCase();
  if (/demorgan|деморган/.test(p)) return "p-dm";
  if (/warn|варн/.test(p)) return "p-warn";
  if (/ban|бан/.test(p)) return "p-ban";
  if (/выговор|снят/.test(p)) return "p-vyg";
  return "p-dm";
}
export function punishHtml(text) {
  return txt(text).split(/\s*\/\s*/).map((s) => s.trim()).filter(Boolean)
    .map((p) => '<span class="pen ' + punishKind(p) + '">' + esc(p) + "</span>").join("");
}

function ruleItem(it, hot) {
  return '<div class="ritem' + (hot ? " hot" : "") + '"' + (it.uid ? ' id="rp-' + esc(it.uid) + '"' : "") + '><span class="rref">' + esc(txt(it.ref) || txt(it.code)) +
    '</span><div class="rt">' + rich(txt(it.text)) + "</div>" + (txt(it.punish) ? '<div class="pens">' + punishHtml(it.punish) + "</div>" : "") +
    (txt(it.doc) ? '<small class="rdoc">' + esc(it.doc) + "</small>" : "") + "</div>";
}

export function rulesHome() {
  const out = $("out");
  const docs = ruleDocs;
  out.innerHTML = '<div class="home rules" data-home="rules"><div class="greet"><h2>Правила <em>' + esc(proj().name) + "</em></h2>" +
    "<p>Найду пункт правил и наказание администрации без AI. Правила общие для всех серверов проекта.</p></div>" +
    '<div class="blk"><h4>Документы' + (docs ? ' <span class="cnt">' + docs.length + "</span>" : "") + "</h4>" +
    (docs ? docs.map((d) => '<div class="row doc" data-rdoc="' + esc(txt(d.id)) + '"><span class="ft">' + esc(txt(d.title)) + "</span><small>" +
      (txt(d.abbr) ? esc(d.abbr) + " · " : "") + esc(Number(d.count) || 0) + " п.</small></div>").join("") : '<div class="row wait">Загружаю список</div>') +
    "</div></div>";
  bindIn(out);
  if (!docs) {
    getJSON(api("/ui/rules/docs", { server: SERVER })).then((d) => {
      ruleDocs = Array.isArray(d) ? d : [];
      if ($("out").querySelector('[data-home="rules"]')) rulesHome();
    });
  }
}

export async function openRules(doc, again) {
  const ok = choose(prefs.design === "b" && paneVisible());
  const d = await getJSON(api("/ui/rules/doc", { server: SERVER, doc }));
  if (!d || typeof d !== "object" || !ok()) return;
  const html = '<div class="reader rules"><div class="rhead">' + backBtn() + "<b>" + esc(txt(d.title)) + "</b></div>" +
    '<p class="eyebrow">Правила ' + esc(proj().name) + " · общие для всех серверов</p>" +
    list(d.items).map((it) => ruleItem(Object.assign({}, it, { doc: "" }), false)).join("") + "</div>";
  if (prefs.design === "b" && paneVisible()) {
    $("pane").innerHTML = html;
    bindIn($("pane"));
    return;
  }
  $("out").innerHTML = html;
  bindIn($("out"));
  $("scroll").scrollTop = 0;
  if (!again) pushView(() => openRules(doc, true), clip(txt(d.title), 34));
}

export async function rulesSearch(text, my, t0, again) {
  status("think", "Ищу пункт правил");
  const d = await getJSON(api("/v1/rules/search", { q: text, client: clientId(), server: SERVER }));
  if (my !== seq) return;
  if (!Array.isArray(d)) { searchFail(text); return; }
  const hits = d;
  if (!hits.length) {
    showNothingFound(text, "Не нашел пункт", "Назовите действие и место: «ограбление банка», «зеленая зона». Или спросите AI по правилам.");
    return;
  }
  const out = $("out");
  setLast({ question: text, rules: hits });
  status("ready", "Найдено " + hits.length);
  out.innerHTML = '<div class="results rules">' + backRow("Вы искали", text) + hits.map((h, i) => ruleItem(h, i === 0)).join("") + fbHtml() +
    '<p class="local">Правила ' + esc(proj().name) + ", общие для всех серверов. Без AI, лимит не тратится.</p></div>";
  bindIn(out);
  if (!again) pushView(() => rulesSearch(text, nextSeq(), performance.now(), true), "Правила");
}

export async function rulesAsk(text, my, t0) {
  if (!account) { login(); return; }
  status("think", "AI читает правила");
  $("out").innerHTML = '<div class="thinking">' + backRow("Вы спросили", text) + '<div id="aiBox" class="aibox"><span class="chip think">AI читает правила</span>' +
    '<p class="wn">Ищу пункты и готовлю ответ.</p></div></div>';
  bindIn($("out"));
  const stop = rulesCalls.questionClock(t0, my);
  try {
    const r = await fetch("/v1/rules/ask", {
      method: "POST", headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ question: text, client: clientId(), server: SERVER })
    });
    const { d, failed } = await rulesCalls.readReply(r);
    if (my !== seq) return;
    if (r.status === 401) { signedOut(); return; }
    if (r.status === 429) {
      rulesCalls.knownQuota().left_day = 0;
      showQuota();
      rulesCalls.aiFail("Лимит вопросов", "На сегодня вопросы к AI закончились. Вкладка «Правила» ищет пункты без лимита.");
      return;
    }
    if (r.status === 403 && rulesCalls.chanFail(d)) return;
    if (failed) { rulesCalls.aiFail(r.status === 503 ? "AI перегружен" : "Сбой AI", rulesCalls.errText(d)); return; }
    if (!d || typeof d !== "object" || Array.isArray(d)) throw new Error("bad answer");
    setLast(Object.assign({ question: text }, d));
    if (present(d.left_day)) { rulesCalls.knownQuota().left_day = d.left_day; showQuota(); }
    const sec = secs(t0);
    rulesCalls.histSave({ kind: "rules", q: text, d, sec });
    showRulesAnswer(text, d, sec);
  } catch (e) {
    if (my !== seq) return;
    rulesCalls.aiFail("Нет связи с сервером", "Ответ AI не пришел.");
  } finally {
    stop();
  }
}

export function showRulesAnswer(text, d, seconds) {
  d = d && typeof d === "object" ? d : {};
  status("ready", "Ответ готов");
  setScreenName("main");
  const a = d.answer && typeof d.answer === "object" ? d.answer : null;
  const tone = a ? RTONE[txt(a.verdict).toLowerCase()] || "law" : "mute";
  const chip = toneChip(tone, false, tone === "law" ? "Прямо в правилах" : null);
  let core;
  if (!a) {
    core = '<div class="card"><h3>AI сейчас недоступен</h3><p>Ниже пункты, найденные поиском.</p></div>' +
      list(d.found).slice(0, 4).map((it) => ruleItem(it, false)).join("");
  } else {
    core = '<div class="verdict' + (tone === "dep" ? "" : " " + tone) + '"><div class="vt">' + chip + '<span class="ai">AI · ' + secInt(seconds) + " с</span></div>" +
      '<p class="vh">' + rich(txt(a.short)) + "</p>" + (txt(a.explain) ? '<p class="vr">' + rich(txt(a.explain)) + "</p>" : "") + "</div>";
    if (txt(a.punish)) core += '<div class="blk"><h4>Наказание администрации</h4><div class="pens">' + punishHtml(a.punish) + "</div></div>";
    if (list(a.refs).length) core += '<div class="blk"><h4>Пункты правил</h4>' + list(a.refs).map((it) => ruleItem(it, false)).join("") + "</div>";
    if (list(a.found).length) {
      core += '<details class="fold"><summary>Рядом в правилах · ' + list(a.found).length + IC.down + "</summary>" + list(a.found).map((it) => ruleItem(it, false)).join("") + "</details>";
    }
  }
  let h = backRow("Вы спросили", text) + costLine(d);
  if (prefs.design === "d") {
    h += '<div class="page"><div class="art"><p class="eyebrow">Ответ AI · правила ' + esc(proj().name) + "</p>" + core + '</div><aside class="ibox"><div class="ibrow">' + chip +
      '<span class="ai">пункты сверены с текстом правил</span></div></aside></div>';
  } else {
    h += core;
  }
  const meta = ['<span class="ok">пункты сверены с текстом правил</span>'];
  if (d.cached) meta.push("из кэша");
  if (present(d.left_day)) meta.push("осталось " + esc(d.left_day));
  h += fbHtml() + '<div class="meta">' + meta.join(" · ") + "</div>" + costHtml({ cost: d.cost });
  const out = $("out");
  out.innerHTML = '<div class="answer rules v' + prefs.design + '">' + h + "</div>";
  bindIn(out);
}

// What the modules below call here.
navCalls.setRuleDocs = (...a) => setRuleDocs(...a);
