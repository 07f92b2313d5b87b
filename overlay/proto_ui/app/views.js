import { INFERRED, list, toneChip, txt, uidsOf, uniq } from "./model.js";
import { $, api, clip, esc, getJSON, IC, IC_FU, qsa } from "./core.js";
import { last, lastQ, prefs, screen, SERVER, setLast, setScreenName, srvName } from "./prefs.js";
import { bindIn } from "./bind.js";
import { cmpHtml, costHtml, costLine, fbHtml } from "./feedback.js";
import { backRow, navCalls, pushView } from "./nav.js";
import { ABBR, articleHead, asText, decorate, dosList, dossierOf, loadNorm, pensHtml, present, refsCalls, rich, shortPen } from "./refs.js";
import { modePlaceholder, status, statusCalls } from "./status.js";

// What this module calls in the modules above it: each of them sets its own as it loads.
export const viewsCalls = { ask: null, showInPane: null };

// ---- answer views, search results, follow-ups and the click dispatch ----
export let conv = [];
export function setConv(v) { conv = v; }
let convAt = 0;
export function setConvAt(v) { convAt = v; }
let fuOff = false;
export let lastModel = null;
export function setLastModel(v) { lastModel = v; }

export const secInt = (s) => Math.round(Number(s) || 0);
const abbrOf = (law) => ABBR[law] || "";

function refChip(m, uid) {
  if (!uid) return "";
  return '<button type="button" class="ref" data-uid="' + esc(uid) + '">' + esc(m.ref(uid)) + "</button>";
}
function chips(m, uids) { return uids.map((u) => refChip(m, u)).join(""); }

function basisHtml(r) {
  if (r.cond) return '<span class="basis cond">зависит от фактов</span>';
  const b = txt(r.basis);
  if (b === INFERRED) return '<span class="basis inf">' + INFERRED + "</span>";
  if (b) return '<span class="basis law">прямо в законе</span>';
  return "";
}

// A hit's reference: the law's abbreviation and the article, or the code and article of a dossier.
export function hitRef(hit) {
  const dos = dossierOf(hit.uid);
  if (dos) return dos.code + " " + dos.num;
  const abbr = abbrOf(hit.law);
  return (abbr ? abbr + " " : "") + txt(hit.article);
}

export function foundRow(hit) {
  return '<div class="row found" data-open="' + esc(hit.uid) + '"><span class="fr">' + esc(hitRef(hit)) +
    '</span><span class="ft">' + esc(hit.title || "") + '</span><span class="pens">' + pensHtml(hit) + "</span></div>";
}
function searchFallback(m) {
  const hits = list(m.found).slice(0, 4);
  if (!hits.length) return "";
  return '<div class="blk"><h4>Поиск нашел</h4>' + hits.map(foundRow).join("") + "</div>";
}

function noneHtml(m) {
  const t = m.topic;
  if (t && typeof t === "object") {
    const br = list(t.branches);
    const b = br[Number(t.branch) || 0] || br[0];
    if (b) {
      return '<div class="verdict law">' + toneChip("law") + '<p class="vh">' + rich(txt(b.text)) + "</p></div>" +
        list(b.norms).map((n) => '<blockquote class="quote"><p>' + esc(txt(n && n.quote)) + "</p><cite>" + esc(txt(n && n.ref)) + "</cite></blockquote>").join("");
    }
  }
  const norms = list(m.o.norms).filter((n) => n && n.id);
  if (!m.a && norms.length) {
    return '<div class="verdict mute">' + toneChip("mute") +
      '<p class="vh">Вывод не прошел проверку ссылок на закон, и программа его не показала.</p>' +
      "<p>Нормы, по которым шел разбор, можно открыть.</p><div class=\"chips\">" + chips(m, norms.slice(0, 8).map((n) => n.id)) + "</div></div>";
  }
  return '<div class="card"><h3>AI сейчас недоступен</h3><p>Статьи, которые нашел поиск, работают и без него.</p></div>';
}

function factsHtml(m) {
  const o = last && last.open ? last.open : m.o || {};
  const hasCtx = o.ctx !== undefined && o.ctx !== null;
  const gaps = m.gaps || [];
  if (!hasCtx && !gaps.length) return "";
  let h = "";
  if (hasCtx && o.follow_left !== 0) {
    h += '<p class="fhint">Не то? Допишите в поле сверху или скажите голосом, уточнение стоит 1 вопрос из лимита. Новую статью назовите номером, например ' + rich("УК 17.6") + ".</p>";
  }
  if (gaps.length) h += '<p class="facts">Уточните в вопросе: ' + esc(gaps.join("; ")) + "</p>";
  return h ? '<div class="factsline">' + h + "</div>" : "";
}

function metaHtml(m) {
  const parts = ['<span class="ok">ссылки сверены с законом</span>'];
  if (m.tSearch) parts.push("статья " + (Math.round(m.tSearch * 10) / 10).toFixed(1) + " с");
  if (m.sec) parts.push("разбор " + secInt(m.sec) + " с");
  if (m.cached) parts.push("из кэша");
  if (present(m.left)) parts.push("осталось " + esc(m.left));
  return '<div class="meta">' + parts.join(" · ") + "</div>";
}

function quoteHtml(m) {
  if (!m.main) return "";
  const r = m.ref(m.main);
  return '<div class="blk quote"><h4>Цитата для протокола</h4><blockquote><p data-quote="' + esc(m.main) + '">…</p><cite>' + esc(r) + "</cite></blockquote>" +
    '<div class="acts"><button type="button" class="btn sm" data-open="' + esc(m.main) + '">' + IC.book + "Открыть " + esc(r) + "</button>" +
    '<button type="button" class="btn sm" data-copyq>' + IC.copy + "Копировать цитату</button></div></div>";
}

// ---- side advice ----
const ASKS_DEF = /(?:как|чем)\s[^.?!]{0,40}?(?:защит|защищ|отмаз|отбить|оправда|задеф|развали)/i;
const ASKS_GOV = /(?:как|за что)\s[^.?!]{0,40}?(?:привлечь|посадить|вменить)/i;
function asksSide(q) {
  if (ASKS_GOV.test(q)) return "gov";
  if (ASKS_DEF.test(q)) return "def";
  return null;
}
function sideHtml(side, m) {
  if (!side || typeof side !== "object") {
    if (prefs.side) return '<p class="sidehint">Совет стороне не пришел, вывод выше от этого не меняется.</p>';
    const s = asksSide(m.q || "");
    if (!s) return "";
    return '<p class="sidehint">Больше доводов ' + (s === "gov" ? "обвинения" : "защиты") + " дает режим <b>" +
      (s === "gov" ? "Гос" : "Адвокат") + "</b>. Включите его и спросите еще раз.</p>";
  }
  if (side.limit === true) {
    return '<div class="blk side"><h4>Совет стороне: лимит на сегодня</h4><p>' + esc(txt(side.note)) + "</p></div>";
  }
  const gov = side.side === "gov";
  let h = '<div class="blk side ' + (gov ? "gov" : "def") + '"><h4>' + (gov ? "Обвинение: как привлечь" : "Адвокат: как защищаться") +
    ' <span class="tag">бета</span></h4>';
  if (txt(side.say)) h += "<p>" + rich(txt(side.say)) + "</p>";
  const pts = list(side.points).filter((p) => p && typeof p === "object");
  if (pts.length) {
    h += '<ul class="lst">' + pts.map((p) => "<li>" + rich(txt(p.text)) + (p.risky ? ' <span class="risky">спорно</span>' : "") + "</li>").join("") + "</ul>";
  }
  if (m.threats && m.threats.length) {
    h += '<div data-sdos="' + esc(m.threats.slice(0, 2).join(",")) + '" data-side="' + (gov ? "gov" : "def") + '"></div>';
  }
  return h + "</div>";
}

export async function fillSideDos(slot) {
  const gov = slot.dataset.side === "gov";
  const uids = (slot.dataset.sdos || "").split(",").filter(Boolean).slice(0, 2);
  let h = "";
  for (const uid of uids) {
    const n = await loadNorm(uid);
    if (!n) continue;
    const words = String(n.ref || "").split(" ");
    const code = words[0] || "", num = words[1] || "";
    const d = await getJSON(api("/ui/dossier", { server: SERVER, law: n.law || "", article: num }));
    if (!d || typeof d !== "object") continue;
    const s = d.sections && typeof d.sections === "object" ? d.sections : {};
    const items = dosList(asText(gov ? s.officer : s.lawyer), gov);
    if (!items) continue;
    h += '<div class="sdos"><h5>Из досье ' + esc(code + " " + num) + ": " + (gov ? "офицеру доказать" : "как развалить или смягчить") + "</h5>" +
      items + '<button type="button" class="btn sm" data-law="' + esc(code) + '" data-at="' + esc(num) + '">' + IC.book + "Все досье " + esc(code + " " + num) + "</button></div>";
  }
  if (!h) { slot.remove(); return; }
  slot.innerHTML = h;
  bindIn(slot);
}

// ---- conversation ----
function convButtons() {
  if (conv.length < 2) return "";
  return '<div class="conv">' + conv.map((s, i) =>
    '<button type="button" class="cstep' + (i === convAt ? " on" : "") + '" data-step="' + i + '" aria-pressed="' + (i === convAt) + '"><small>' +
    (i === 0 ? "Вопрос" : "Уточнение " + i) + "</small>" + esc(clip(s.q, 60)) + "</button>").join("") + "</div>";
}

export function fuCtx() {
  const step = conv[conv.length - 1];
  const d = step ? step.m.d : last;
  if (fuOff || screen !== "main" || !d || !d.open || typeof d.open !== "object") return null;
  const o = d.open;
  if (o.ctx === undefined || o.ctx === null || o.follow_left === 0) return null;
  return o;
}

export function fuUi() {
  const o = fuCtx();
  const chip = $("fuChip");
  chip.hidden = !o;
  $("go").hidden = !!o;
  const inp = $("inp");
  if (o) {
    inp.placeholder = "Уточнить ответ";
    inp.title = "Допишите или скажите голосом: уйдет уточнением к ответу";
    chip.innerHTML = '<span class="fl">' + IC_FU + "Уточнение к ответу" + (typeof o.follow_left === "number" ? " · еще " + esc(o.follow_left) + " из 5" : "") +
      '</span><button type="button" class="btn main sm" id="fuGo">Уточнить</button>' +
      '<button type="button" class="btn sm" id="fuNew" title="Отправить текст поля новым вопросом, этот разговор останется в истории">Новый вопрос</button>';
    $("fuGo").addEventListener("click", () => send($("inp").value));
    $("fuNew").addEventListener("click", () => {
      fuOff = true;
      fuUi();
      const t = $("inp").value.trim();
      if (t) viewsCalls.ask(t); else $("inp").focus();
    });
  } else {
    chip.innerHTML = "";
    inp.placeholder = modePlaceholder();
    inp.title = "";
  }
}

export function send(text) {
  const o = fuCtx();
  const t = String(text == null ? "" : text).trim();
  if (o && t) {
    $("inp").value = "";
    viewsCalls.ask(t, { ctx: o.ctx, base: String(lastQ || "").split(" · ")[0] });
    return;
  }
  viewsCalls.ask(t);
}

// ---- the three views ----
function verdictA(m) {
  return '<div class="verdict' + (m.tone === "dep" ? "" : " " + m.tone) + '"><div class="vt">' + toneChip(m.tone) +
    '<span class="ai">AI · ' + secInt(m.sec) + " с</span></div>" +
    '<p class="vh">' + rich(m.head) + "</p>" + (m.rest ? '<p class="vr">' + rich(m.rest) + "</p>" : "") + "</div>";
}

function colHtml(m, vsText) {
  if (!m.colPair || m.colPair.length < 2) return "";
  return '<div class="blk col"><h4>' + vsText + '</h4><div class="vs">' + m.colPair.map((u) =>
    '<div class="ncard" data-open="' + esc(u) + '">' + refChip(m, u) + '<span class="pens" data-pen="' + esc(u) + '"></span><p class="nt" data-title="' + esc(u) + '"></p></div>')
    .join('<b class="vsx">VS</b>') + "</div>" +
    '<p class="cnote">Граница между ними в законе не написана, ни одна прямо не вытесняет другую.</p></div>';
}

function stepsHtml(m, items, cls) {
  return '<ol class="steps ' + (cls || "") + '">' + items.map((r) =>
    '<li class="' + (txt(r.basis) === INFERRED ? "inf" : "") + '"><div class="sc">' + chips(m, uidsOf(r)) + basisHtml(r) + "</div><p>" + rich(txt(r.text)) + "</p></li>").join("") + "</ol>";
}

function footA(m) {
  let h = '<div class="foot">' + fbHtml() + '<button type="button" class="btn sm" data-copy>' + IC.copy + "Копировать ответ</button>";
  if (m.used.length) h += '<button type="button" class="btn sm" data-used>Смотрели еще ' + m.used.length + "</button>";
  h += "</div>";
  if (m.used.length) h += '<div class="used chips" hidden>' + m.used.map((n) => '<button type="button" class="ref off" data-uid="' + esc(n.id) + '">' + esc(txt(n.ref) || m.ref(n.id)) + "</button>").join("") + "</div>";
  return h + metaHtml(m) + costHtml(m) + cmpHtml(m);
}

function viewA(m) {
  if (m.none) return noneHtml(m) + searchFallback(m);
  const full = !!m.d.full;
  let h = verdictA(m) + sideHtml(m.side, m) + colHtml(m, "Две нормы, один поступок");
  if (m.threats.length) {
    h += '<div class="blk"><h4 data-threat>Статьи</h4>' + m.threats.map((u) =>
      '<div class="row" data-open="' + esc(u) + '">' + refChip(m, u) + '<span class="nt" data-title="' + esc(u) + '"></span><span class="pens" data-pen="' + esc(u) + '"></span></div>').join("") + "</div>";
  }
  if (m.alts.length) {
    h += '<div class="blk"><h4>Если</h4>' + m.alts.map((x) =>
      '<div class="row alt">' + refChip(m, uidsOf(x)[0]) + "<p>" + rich(txt(x.text)) + "</p></div>").join("") + "</div>";
  }
  if (m.pos.length) {
    const max = full ? 99 : 4;
    h += '<div class="blk"><h4>Почему <span class="cnt">' + m.pos.length + "</span></h4>" + stepsHtml(m, m.pos.slice(0, max));
    if (m.pos.length > 4 && !full) {
      h += '<details class="fold"><summary>Еще ' + (m.pos.length - 4) + " основания" + IC.down + "</summary>" + stepsHtml(m, m.pos.slice(4), "more") + "</details>";
    }
    h += "</div>";
  }
  h += quoteHtml(m);
  if (m.off.length) {
    h += '<details class="fold offs"' + (full ? " open" : "") + "><summary>Не подходит · " + m.off.length + IC.down + "</summary>" +
      m.off.map((r) => '<div class="row off">' + refChip(m, uidsOf(r)[0]) + "<p>" + rich(txt(r.text)) + "</p></div>").join("") + "</details>";
  }
  return h + factsHtml(m) + footA(m);
}

// The question stands once, in the back row above the view.
function viewB(m) {
  if (m.none) return noneHtml(m) + searchFallback(m);
  const num = new Map(m.sources.map((u, i) => [u, i + 1]));
  const fn = (uids, inf) => uniq(uids).filter((u) => num.has(u)).map((u) =>
    '<button type="button" class="fn' + (u === m.main ? " prime" : "") + (inf ? " inf" : "") + '" data-src="' + esc(u) + '">' + num.get(u) + "</button>").join("");
  const full = !!m.d.full;
  let h = '<div class="bhead"><div class="vt">' + toneChip(m.tone) + '<span class="ai">AI · ' + secInt(m.sec) + " с</span></div>" +
    '<p class="vh">' + rich(m.head) + fn(m.threats.slice(0, 2)) + "</p>" + (m.rest ? '<p class="vr">' + rich(m.rest) + "</p>" : "") + "</div>";
  if (m.colPair && m.colPair.length > 1) {
    h += '<div class="blk col"><div class="vs">' + m.colPair.map((u) =>
      '<div class="ncard" data-src="' + esc(u) + '"><b>' + esc(m.ref(u)) + '</b><span class="nt" data-title="' + esc(u) + '"></span><span class="pens" data-pen="' + esc(u) + '"></span></div>').join('<b class="vsx">VS</b>') + "</div></div>";
  }
  h += sideHtml(m.side, m);
  if (m.pos.length) {
    h += '<div class="blk"><h4>' + (full ? "Подробный разбор" : "Коротко") + '</h4><ul class="pts">' +
      m.pos.slice(0, full ? 99 : 4).map((r) => "<li>" + rich(txt(r.text)) + fn(uidsOf(r), txt(r.basis) === INFERRED) + "</li>").join("") + "</ul></div>";
  }
  if (full && m.off.length) {
    h += '<div class="blk"><h4>Не применяется <span class="cnt">' + m.off.length + '</span></h4><ul class="pts off">' +
      m.off.map((r) => "<li>" + rich(txt(r.text)) + fn(uidsOf(r)) + "</li>").join("") + "</ul></div>";
  }
  if (m.alts.length) {
    h += '<div class="blk"><h4>Если</h4><ul class="pts">' + m.alts.map((x) => "<li>" + rich(txt(x.text)) + fn(uidsOf(x)) + "</li>").join("") + "</ul></div>";
  }
  if (m.sources.length) {
    h += '<div class="blk"><h4>Источники <span class="cnt">' + m.sources.length + "</span></h4>" + m.sources.map((u) =>
      '<div class="row src' + (u === m.main ? " prime" : "") + '" data-src="' + esc(u) + '"><span class="sn">' + num.get(u) + "</span>" + refChip(m, u) +
      '<span class="nt" data-title="' + esc(u) + '"></span><span class="pens" data-pen="' + esc(u) + '"></span></div>').join("") + "</div>";
  }
  return h + factsHtml(m) + '<div class="foot">' + fbHtml() + '<button type="button" class="btn sm" data-copy>' + IC.copy + "Копировать ответ</button></div>" +
    metaHtml(m) + costHtml(m) + cmpHtml(m);
}

function viewD(m) {
  const eyebrow = '<p class="eyebrow">Ответ AI · законы ' + esc(srvName()) + "</p>";
  if (m.none) return '<div class="page"><div class="art">' + eyebrow + noneHtml(m) + searchFallback(m) + '</div><aside class="ibox"></aside></div>';
  let art = eyebrow + '<h2 class="' + (m.head.length > 90 ? "atl sm" : "atl") + '">' + esc(m.head) + "</h2>" + (m.rest ? '<p class="lead">' + rich(m.rest) + "</p>" : "");
  if (m.colPair && m.colPair.length > 1) {
    art += '<div class="blk col"><h4>Две нормы рядом</h4><div class="vs">' + m.colPair.map((u) =>
      '<div class="ncard" data-open="' + esc(u) + '">' + refChip(m, u) + '<span class="nt" data-title="' + esc(u) + '"></span><span class="pens" data-pen="' + esc(u) + '"></span></div>').join("") + "</div></div>";
  }
  if (m.threats.length || m.alts.length) {
    art += '<div class="blk"><h4>Как решить</h4>' + m.threats.map((u) =>
      '<div class="row" data-open="' + esc(u) + '">' + refChip(m, u) + '<span class="nt" data-title="' + esc(u) + '"></span><span class="pens" data-pen="' + esc(u) + '"></span></div>').join("") +
      m.alts.map((x) => '<div class="row alt"><b class="if">Если</b><p>' + rich(txt(x.text)) + "</p>" + chips(m, uidsOf(x).slice(0, 2)) + "</div>").join("") + "</div>";
  }
  if (m.pos.length) {
    art += '<div class="blk"><h4>Основания</h4><ol class="steps">' + m.pos.map((r) =>
      '<li' + (txt(r.basis) === INFERRED ? ' class="inf"' : "") + '><div class="sc">' + chips(m, uidsOf(r)) + "</div><p>" + rich(txt(r.text)) + "</p>" + (txt(r.basis) === INFERRED ? basisHtml(r) : "") + "</li>").join("") + "</ol></div>";
  }
  if (m.main) {
    art += '<div class="blk quote"><h4>Цитата для протокола</h4><blockquote><p data-quote="' + esc(m.main) + '">…</p><cite>' + esc(m.ref(m.main)) + "</cite></blockquote></div>";
  }
  art += factsHtml(m) + costHtml(m) + cmpHtml(m);
  let box = '<div class="ibrow">' + toneChip(m.tone) + '<span class="ai">AI · ' + secInt(m.sec) + " с · сверено с законом</span></div>";
  if (m.threats.length) box += '<div class="ibrow"><h5>Статьи</h5><div class="chips">' + chips(m, m.threats) + "</div></div>";
  if (m.sanc) {
    box += '<div class="ibrow"><h5>Наказание' + (m.sanc.uid ? " по " + esc(m.ref(m.sanc.uid)) : "") + "</h5>" +
      (m.sanc.uid ? '<span class="pens" data-pen="' + esc(m.sanc.uid) + '"></span>' : "<b>" + esc(m.sanc.text) + "</b>") + "</div>";
  }
  const altIds = uniq(m.alts.flatMap(uidsOf), 6);
  if (altIds.length) box += '<div class="ibrow"><h5>Еще может подойти</h5><div class="chips">' + chips(m, altIds) + "</div></div>";
  if (m.side || asksSide(m.q || "") || prefs.side) box += '<div class="ibrow">' + sideHtml(m.side, m) + "</div>";
  box += '<div class="ibrow"><h5>Ответ верный?</h5><div class="acts">' + fbHtml(false) +
    '<button type="button" class="btn sm" data-copy>' + IC.copy + "Копировать</button></div></div>";
  return '<div class="page"><div class="art">' + art + '</div><aside class="ibox">' + box + "</aside></div>";
}

export function showAnswer(m) {
  fuOff = false;
  const idx = conv.findIndex((s) => s.m === m);
  if (idx < 0) { conv = []; convAt = 0; } else convAt = idx;
  if (conv.length > 1) m.q = String(conv[0].q).split(" · ")[0];
  lastModel = m;
  setScreenName("main");
  status("ready", "Ответ готов");
  $("win").classList.add("ok");
  const wide = prefs.design !== "a" && conv.length > 1;
  let h = backRow("Вы спросили", conv.length > 1 && !wide ? "" : m.q);
  if (!wide) h += convButtons();
  if (conv.length > 1) h += '<p class="stepno">' + (convAt === 0 ? "Ответ на вопрос" : "Ответ на уточнение " + convAt) + "</p>";
  h += costLine(m);
  h += prefs.design === "b" ? viewB(m) : prefs.design === "d" ? viewD(m) : viewA(m);
  const out = $("out");
  out.innerHTML = '<div class="answer v' + prefs.design + '">' + h + "</div>";
  if (prefs.design === "b") {
    const first = m.main || m.sources[0] || (m.found[0] && m.found[0].uid);
    if (first) viewsCalls.showInPane(first, m);
  }
  if (wide) {
    const where = prefs.design === "b" ? $("pane") : out.querySelector(".ibox");
    if (where && !where.querySelector(".convbox")) {
      const box = document.createElement("div");
      box.className = "convbox";
      box.innerHTML = "<h5>Разговор</h5>" + convButtons();
      where.prepend(box);
      wireConv(box);
    }
  }
  bindIn(out);
  decorate(out);
  wireConv(out);
  fuUi();
}

function wireConv(root) {
  for (const b of qsa(root, "[data-step]")) {
    b.addEventListener("click", () => {
      const i = Number(b.dataset.step);
      const s = conv[i];
      if (!s) return;
      convAt = i;
      setLast(s.m.d);
      showAnswer(s.m);
    });
  }
}

// ---- results without AI ----
// A search that found nothing: the question, what was not found and a hint (both HTML).
export function showNothingFound(text, missed, hint) {
  status("warn", "Ничего не найдено");
  const out = $("out");
  out.innerHTML = backRow("Вы искали", text) + '<div class="card"><h3>' + missed + "</h3><p>" + hint + "</p></div>";
  bindIn(out);
}

// A search (of laws or rules) that did not answer: a failure to repeat, not an empty result.
export function searchFail(text) {
  status("warn", "Поиск не ответил");
  const out = $("out");
  out.innerHTML = backRow("Вы искали", text) + '<div class="card fail"><h3>Поиск не ответил</h3><p>Программа не ответила на поиск, ' +
    "это не значит, что ничего нет. Повторите поиск.</p>" +
    '<button type="button" class="btn" data-ask="' + esc(text) + '">' + IC.send + "Искать еще раз</button></div>";
  bindIn(out);
}

// again: drawn once more from the screen history, so it is not pushed a second time.
export function showSearch(text, hits, seconds, needLogin, again) {
  hits = list(hits);
  const out = $("out");
  if (!hits.length) {
    showNothingFound(text, "Не нашел статью", "Назовите поступок и место: «стрелял в воздух у больницы», «не показал документы». Или спросите AI.");
    return;
  }
  setLast({ question: text, results: hits });
  setScreenName("main");
  if (!needLogin) status("ready", "Найдено " + hits.length);
  const offer = needLogin ? '<div class="card offer"><p>AI разберет ситуацию по законам после входа. Статьи ниже найдены поиском, без входа.</p>' +
    '<button type="button" class="btn main" data-login>Войти</button></div>' : "";
  const local = '<p class="local">Поиск на вашем ПК, без AI, лимит не тратится.</p>';
  let h;
  if (prefs.design === "b") {
    h = backRow("Вы искали", text) + offer + '<div class="blk">' + hits.slice(0, 6).map((hit, i) =>
      '<div class="row src' + (i === 0 ? " prime" : "") + '" data-src="' + esc(hit.uid) + '"><span class="sn">' + (i + 1) + '</span><span class="fr">' +
      esc(hitRef(hit)) + '</span><span class="ft">' + esc(hit.title || "") + '</span><span class="sp">' + esc(shortPen(hit)) + "</span></div>").join("") +
      "</div>" + fbHtml() + local;
  } else if (prefs.design === "d") {
    h = backRow("Вы искали", text) + offer + '<div class="page"><div class="art"><p class="eyebrow">Поиск по законам · ' +
      Math.max(Number(seconds) || 0, 0.1).toFixed(1) + ' с · без AI</p><div class="blk"><h4>Статьи <span class="cnt">' + hits.length + "</span></h4>" +
      hits.slice(0, 6).map((hit) => '<div class="row" data-open="' + esc(hit.uid) + '"><span class="fr">' + esc(hitRef(hit)) +
        '</span><span class="ft">' + esc(hit.title || "") + " <small>" + esc(hit.law || "") + '</small></span><span class="pens">' + pensHtml(hit) + "</span></div>").join("") +
      '</div></div><aside class="ibox"></aside></div>';
  } else {
    h = backRow("Вы искали", text) + offer + articleHead(hits[0]) +
      (hits.length > 1 ? '<div class="blk"><h4>Еще может подойти</h4>' + hits.slice(1, 5).map(foundRow).join("") + "</div>" : "") + fbHtml() + local;
  }
  out.innerHTML = '<div class="results v' + prefs.design + '">' + h + "</div>";
  if (prefs.design === "b") viewsCalls.showInPane(hits[0].uid, null, hits[0]);
  bindIn(out);
  decorate(out);
  if (!again) pushView(() => showSearch(text, hits, seconds, needLogin, true), clip(text, 30));
}

// What the modules below call here.
navCalls.setConv = (...a) => setConv(...a);
navCalls.setConvAt = (...a) => setConvAt(...a);
refsCalls.fillSideDos = (...a) => fillSideDos(...a);
refsCalls.lastModel = () => lastModel;
statusCalls.fuCtx = (...a) => fuCtx(...a);
