import { conv, foundRow, fuUi, hitRef, searchFail, setConv, setConvAt, setLastModel, showAnswer, showSearch, viewsCalls } from "./views.js";
import { $, api, clip, esc, getJSON, IC, qsa, quiet, safeUrl, secs, store } from "./core.js";
import { account, aiHere, clientId, lastQ, LAWS_READY, nextSeq, onRulesNow, prefs, quota, seq, SERVER, setLast, setLastQ, setQuota, setScreenName, srvName } from "./prefs.js";
import { bindIn } from "./bind.js";
import { dropSeq, hideDrop, nextDrop } from "./drop.js";
import { answerModel, list, toneChip, txt } from "./model.js";
import { backRow, navCalls, pushView, questionHtml } from "./nav.js";
import { CODE_LAW, decorate, DOS, dosTitle, pensHtml, present } from "./refs.js";
import { punishHtml, rulesAsk, rulesCalls, rulesSearch, showRulesAnswer } from "./rules.js";
import { showQuota, signedOut, tmode } from "./signin.js";
import { hideNote, setBase, status, statusTime } from "./status.js";
import { wikiOpen, wikiSearch, wikiSoon, wikiSuggest } from "../wiki.js";

// What this module calls in the modules above it: each of them sets its own as it loads.
export const askCalls = { aiSoon: null, drawHome: null, lawsSoon: null };

// ---- question flow: suggestions, asking, thinking and history ----
export let lastAsked = "";
const STEPS = ["Признаки", "Нормы", "Вывод", "Ссылки"];
const HIST_MAX = 30;
const CHANNEL_OWNER = "Zumbrix5";

// The law search reads no more than the first 500 characters of its trimmed question; sending only
// those keeps a long situation's request line short.
const LAW_Q_MAX = 500;
const lawQuery = (text) => Array.from(String(text).trim()).slice(0, LAW_Q_MAX).join("");


export async function suggest() {
  const text = $("inp").value.trim();
  const my = nextDrop();
  const wiki = prefs.mode === "wiki";
  if (text.length < (wiki ? 2 : 3) || (wiki && !wikiOpen())) { hideDrop(); return; }
  if (wiki) { wikiSuggest(text, my); return; }
  const rules = onRulesNow();
  const url = rules
    ? api("/v1/rules/search", { q: text, server: SERVER, client: clientId() })
    : api("/ui/search", { q: lawQuery(text), server: SERVER, k: 4, log: false });
  const hits = await getJSON(url);
  if (!Array.isArray(hits)) return;
  if (my !== dropSeq || !$("inp").value) return;
  if (!hits.length) { hideDrop(); return; }
  const rows = hits.slice(0, 4).map((h) => {
    if (rules) {
      const pun = txt(h.punish).split("/")[0].trim();
      return '<div class="drow rule" data-rpt><span class="dr">' + esc(txt(h.ref) || txt(h.code)) + '</span><span class="t">' + esc(txt(h.text)) +
        "</span>" + (pun ? punishHtml(pun) : "") + "</div>";
    }
    const pen = pensHtml(h);
    const first = pen ? pen.slice(0, pen.indexOf("</span>") + 7) : "";
    return '<div class="drow" data-open="' + esc(h.uid) + '"><span class="dr">' + esc(hitRef(h)) + '</span><span class="t">' +
      esc(txt(h.title)) + "</span>" + first + "</div>";
  }).join("");
  const d = $("drop");
  d.innerHTML = '<div class="dh"><b>' + (rules ? "Пункты правил" : "Статьи") + "</b><span>без AI, без лимита</span></div>" + rows +
    '<div class="dfoot"><kbd>Enter</kbd> ' + (prefs.mode === "ai" ? "спросить AI" : "искать") + " · клик открывает без AI</div>";
  d.hidden = false;
  bindIn(d);
}

export function questionClock(t0, my) {
  const timer = setInterval(() => {
    if (my !== seq) { clearInterval(timer); return; }
    const ms = performance.now() - t0;
    statusTime(Math.floor(ms / 1000) + " с");
    const k = Math.min(3, Math.floor(ms / 4500));
    const box = $("aiSteps");
    if (box) qsa(box, "li").forEach((li, i) => { li.className = i < k ? "done" : i === k ? "cur" : ""; });
  }, 500);
  return () => clearInterval(timer);
}

// The hits, or null when the search did not answer (a failed status or no program).
async function searchHits(q) {
  const params = { q: lawQuery(q), server: SERVER, client: clientId() };
  if (prefs.mode !== "ref") params.log = false;
  const url = api("/ui/search", params);
  const d = await getJSON(url);
  return Array.isArray(d) ? d : null;
}

// The reply's JSON and whether it failed; a body that is not JSON (a proxy's error page) fails
// whatever the status.
export async function readReply(r) {
  const raw = await r.text();
  try {
    return { d: JSON.parse(raw), failed: !r.ok };
  } catch (e) {
    return { d: { detail: { error: "сервер ответил " + r.status + ", повторите вопрос" } }, failed: true };
  }
}
export const errText = (d) => {
  const det = d && d.detail;
  if (det && typeof det === "object" && typeof det.error === "string") return det.error;
  if (det !== undefined) return typeof det === "string" ? det : JSON.stringify(det);
  return JSON.stringify(d);
};
export function knownQuota() {
  if (!quota) setQuota({ limit_day: 50 });
  return quota;
}

// The screen and the state a new question starts from; gives the question's number.
function beginQuestion(text, follow) {
  hideDrop();
  const my = nextSeq();
  if (!follow) lastAsked = text;
  setScreenName("main");
  document.body.classList.remove("login");
  $("inp").value = "";
  setLast(null);
  setLastModel(null);
  setLastQ(follow ? follow.base + " · " + text : text);
  if (!follow) setConv([]);
  fuUi();
  hideNote();
  $("scroll").scrollTop = 0;
  return my;
}

// The tabs that answer a question in their own way, and the tabs without their data yet: true
// when one of them took the question.
function answeredElsewhere(tab, text, my, t0, follow) {
  if (tab === "wiki") { if (wikiOpen()) wikiSearch(text, my, t0); else wikiSoon(); return true; }
  if (tab === "ai" && !aiHere()) { askCalls.aiSoon(); return true; }
  if (tab === "rules") { rulesSearch(text, my, t0); return true; }
  if (tab === "ai" && prefs.base === "rules" && !follow) { rulesAsk(text, my, t0); return true; }
  if (!LAWS_READY.has(SERVER)) { askCalls.lawsSoon(); return true; }
  return false;
}

// A let, so that the page tests can wrap it to wait for its calls (trackCalls).
export let ask = async function (text, follow, noDos) {
  text = String(text == null ? "" : text).trim();
  if (!text) return;
  const tab = follow ? "ai" : prefs.mode;
  const my = beginQuestion(text, follow);
  const t0 = performance.now();
  if (answeredElsewhere(tab, text, my, t0, follow)) return;
  status("think", tab === "ref" ? "Ищу статью" : "Ищу статью и готовлю разбор");
  const intent = !follow && !noDos ? dosIntent(text) : null;
  // The AI question carries nothing of the search's answer: when only the AI can take it (no
  // dossier may answer it), it goes out beside the search; a newer question cancels it.
  const early = tab !== "ref" && !intent && account ? new AbortController() : null;
  const asked = early ? quiet(postQuestion(text, follow, early.signal)) : null;
  const searched = await searchHits(follow ? follow.base : text);
  if (my !== seq) { if (early) early.abort(); return; }
  const tSearch = secs(t0);
  // A search that did not answer is no empty result; the AI question goes on without hits.
  const hits = searched || [];
  const results = (needLogin) => (searched ? showSearch(text, hits, tSearch, needLogin) : searchFail(text));
  if (tab === "ref" && !(intent && intent.bare)) { results(); return; }
  if (intent) {
    const found = await dosFind(intent);
    if (my !== seq) return;
    if (found && intent.bare) { dosOpen(text, found, intent); return; }
    if (found) { dosOffer(text, found, intent); return; }
  }
  if (tab === "ref") { results(); return; }
  if (!account) {
    if (early) early.abort();
    status("warn", "AI только после входа");
    results(true);
    return;
  }
  await askAi(text, follow, hits, my, t0, tSearch, asked);
};
export function setAsk(fn) { ask = fn; }

// The AI question: its request (or the one already under way), the refusals and failures, and
// the answer drawn.
async function askAi(text, follow, hits, my, t0, tSearch, asked) {
  showThinking(hits);
  const stop = questionClock(t0, my);
  try {
    const r = await (asked || postQuestion(text, follow));
    if (my !== seq) return;
    if (r.status === 409) {
      const { d } = await readReply(r);
      if (my !== seq) return;
      const e = d && d.detail && typeof d.detail === "object" ? d.detail.error : null;
      aiFail("Уточнение не прошло", typeof e === "string" && e ? e : "Задайте вопрос заново, уточнение к нему уже не привязать.");
      return;
    }
    const { d, failed } = await readReply(r);
    if (my !== seq) return;
    if (refused(r, d, failed)) return;
    if (!d || typeof d !== "object" || Array.isArray(d)) throw new Error("bad answer");
    if (follow && d.new_topic === true) {
      follow = null;
      lastAsked = text;
      setLastQ(text);
      setConv([]);
      const again = await getJSON(api("/ui/search", { q: lawQuery(text), server: SERVER, log: false }));
      if (my !== seq) return;
      if (Array.isArray(again)) hits = again;
    }
    drawAnswer(d, text, follow, hits, t0, tSearch);
  } catch (e) {
    if (my !== seq) return;
    aiFail("Нет связи с сервером", "Ответ AI не пришел. Статьи, которые нашел поиск, работают без сети.");
  } finally {
    stop();
  }
}

function postQuestion(text, follow, signal) {
  const body = {
    server: SERVER, question: text, client: clientId(), side: prefs.side || null,
    test: tmode() ? prefs.test || null : null, full: !!prefs.full, goal: prefs.goal || null,
    follow: follow ? follow.ctx : null, again: false
  };
  return fetch("/v1/ask", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body), signal });
}

// The replies that are no answer, each shown in its own way: true when the reply was one.
function refused(r, d, failed) {
  if (r.status === 401) { signedOut(); return true; }
  if (r.status === 429) {
    const e = d && d.detail && typeof d.detail === "object" ? d.detail : {};
    knownQuota().left_day = present(e.left_day) ? e.left_day : 0;
    showQuota();
    const need = present(e.need) ? e.need : 1;
    const hourly = present(e.left_hour) && e.left_hour < need;
    const msg = typeof e.message === "string" && e.message ? e.message : hourly
      ? "В час можно 25 вопросов, сейчас осталось " + Math.max(e.left_hour, 0) + ". Этот ответ стоит " + need + ". Законы и Правила ищут без AI и без лимита."
      : "На сутки вопросы к AI закончились (50 в день). Законы и Правила ищут без AI и без лимита.";
    aiFail(hourly ? "Лимит в час" : "Лимит вопросов", msg);
    return true;
  }
  if (r.status === 403 && chanFail(d)) return true;
  if (failed) { aiFail(r.status === 503 ? "AI перегружен" : "Сбой AI", errText(d)); return true; }
  return false;
}

function drawAnswer(d, text, follow, hits, t0, tSearch) {
  if (prefs.full || prefs.side) d.full = true;
  setLast(d);
  if (present(d.left_day)) { knownQuota().left_day = d.left_day; showQuota(); }
  const sec = secs(t0);
  const m = answerModel(d, hits, sec, tSearch);
  conv.push({ q: follow ? text : lastQ, m });
  setConvAt(conv.length - 1);
  histSave({ kind: "laws", q: lastQ, d, found: hits, sec, tSearch });
  showAnswer(m);
  // A follow-up's crumb is its own text: the question it refines has a crumb already.
  pushView(() => { setLast(d); showAnswer(m); }, clip(follow ? text : lastQ, 30));
}

// The failure card takes the place of the waiting screen, under the question.
export function aiFail(title, text) {
  status("warn", title);
  const card = '<div class="card fail"><h3>' + esc(title) + "</h3><p>" + esc(text) + "</p>" +
    '<button type="button" class="btn" data-again>' + IC.send + "Спросить еще раз</button></div>";
  const where = $("out");
  where.innerHTML = backRow("Вы спросили", lastQ) + card;
  const b = where.querySelector("[data-again]");
  b.addEventListener("click", () => {
    const parts = String(lastQ || "").split(" · ");
    ask(parts[parts.length - 1]);
  });
  bindIn(where);
}

export function chanFail(d) {
  const det = d && d.detail && typeof d.detail === "object" ? d.detail : null;
  const url = det && typeof det.channel === "string" && det.channel ? det.channel : null;
  if (!url) return false;
  aiFail("Нужна подписка на канал", "Вопросы к AI доступны подписчикам канала " + CHANNEL_OWNER +
    ". Подпишитесь, и доступ откроется в течение трех минут. Законы и Правила работают без подписки.");
  const card = $("out").querySelector(".card.fail");
  if (card && safeUrl(url)) {
    const b = document.createElement("button");
    b.type = "button";
    b.className = "btn main";
    b.dataset.url = url;
    b.textContent = "Открыть канал " + url.replace(/^https:\/\//, "");
    card.appendChild(b);
    bindIn(card);
  }
  return true;
}

export function showThinking(hits) {
  const steps = '<ol id="aiSteps" class="aisteps">' + STEPS.map((s, i) => '<li class="' + (i === 0 ? "cur" : "") + '">' + esc(s) + "</li>").join("") + "</ol>";
  const wait = '<div id="aiBox" class="aibox"><span class="chip think">AI разбирает</span>' + steps +
    '<p class="wn">Обычно 15–25 с. Ответ и его источники появятся здесь сами.</p></div>';
  const n = Math.min(hits.length, 4);
  const fold = n ? '<details class="fold dimmed"><summary>Пока ждете: поиск без AI нашел ' + n + ", может быть не по теме" + IC.down + "</summary>" +
    hits.slice(0, 4).map(foundRow).join("") + "</details>" : "";
  let h;
  if (prefs.design === "d") {
    h = '<div class="page"><div class="art"><p class="eyebrow">Ответ AI · законы ' + esc(srvName()) + "</p>" + questionHtml("Вопрос: " + lastQ, "qline") +
      wait + fold + '</div><aside class="ibox"></aside></div>';
  } else if (prefs.design === "b") {
    h = questionHtml(lastQ, "qline") + wait + fold;
    $("pane").innerHTML = "";
  } else {
    h = backRow("Вы спросили", lastQ) + wait + fold;
  }
  $("out").innerHTML = '<div class="thinking">' + h + "</div>";
  bindIn($("out"));
}

// ---- dossier short-cut ----
const DOS_ASK = [
  ["guilt", /форм\S*\s+вин|умысел|умышлен|неосторож|субъективн|(?<![\p{L}\p{N}])(?:вина|вины|вину)(?![\p{L}\p{N}])/iu],
  ["objective", /состав|объективн|(?<![\p{L}\p{N}])(?:объект|субъект)(?![\p{L}\p{N}])|признак/iu],
  ["officer", /доказ/i],
  ["lawyer", /защит|защищ|развал|смягч|отбит|отбить|оправда|переквалиф/i],
  ["danger", /опасн/i]
];
const BARE_RE = /^\s*(?:(?:ст|статья)\.?\s*)?(?:(ук|ак|коап)\s*)?(\d{1,3}(?:[.,]\d{1,3}){0,3})\.?\s*(?:(ук|ак|коап))?\.?\s*[?!.]*\s*$/iu;
const NUM_RE = /(?<![\d.])\d{1,3}(?:\.\d{1,3}){1,3}(?![\d.])/;
const wholeWord = (w) => new RegExp("(?<![\\p{L}\\p{N}])" + w + "(?![\\p{L}\\p{N}])", "iu");

export function dosIntent(text) {
  const t = String(text || "");
  const bare = BARE_RE.exec(t);
  if (bare) {
    const code = (bare[1] || bare[3] || "").toLowerCase();
    return { num: bare[2].replace(/,/g, "."), keys: [], bare: true, codes: code === "ук" ? ["УК"] : code ? ["АК"] : ["УК", "АК"] };
  }
  const nm = NUM_RE.exec(t);
  if (!nm) return null;
  let keys = DOS_ASK.filter(([, re]) => re.test(t)).map(([k]) => k);
  if (!keys.length && /досье/i.test(t)) keys = ["objective", "guilt"];
  if (!keys.length) return null;
  if (/наказан|срок|залог|сколько да/i.test(t)) keys.push("penalty");
  const codes = wholeWord("ак").test(t) || /коап|административ/i.test(t) ? ["АК"]
    : wholeWord("ук").test(t) || /уголовн/i.test(t) ? ["УК"] : ["УК", "АК"];
  return { num: nm[0], keys, codes, bare: false };
}

async function dosFind(intent) {
  for (const code of intent.codes) {
    const law = CODE_LAW[code];
    const d = await getJSON(api("/ui/dossier", { server: SERVER, law, article: intent.num }));
    if (d !== null && typeof d === "object") return { code, law };
  }
  return null;
}

function dosOffer(text, found, intent) {
  status("ready", "Ответ есть в досье, без AI");
  const secs = intent.keys.map(dosTitle).join(", ");
  const out = $("out");
  out.innerHTML = backRow("Вы спросили", text) + '<div class="card dosoffer"><p class="eyebrow">Досье ' + esc(found.code + " " + intent.num) + "</p>" +
    "<h3>Это уже разобрано в досье статьи</h3><p>" + esc(secs) + ": готовый разбор лежит в базе программы. Откроется сразу, лимит вопросов AI не тратится.</p>" +
    '<div class="acts"><button type="button" class="btn main" data-dosgo>' + IC.book + "Открыть досье</button>" +
    '<button type="button" class="btn" data-aiany>Все равно спросить AI</button></div></div>';
  out.querySelector("[data-dosgo]").addEventListener("click", () => dosOpen(text, found, intent));
  out.querySelector("[data-aiany]").addEventListener("click", () => ask(text, null, true));
  bindIn(out);
}

function dosOpen(text, found, intent) {
  status("ready", "Досье статьи, без AI");
  const focus = intent.bare ? DOS.map((d) => d[0]) : intent.keys;
  const out = $("out");
  out.innerHTML = backRow("Вы спросили", text) + '<p class="eyebrow">Досье ' + esc(found.code + " " + intent.num) + " · из базы, без AI</p>" +
    '<div data-dos="' + esc(found.law + "|" + intent.num) + '" data-focus="' + esc(focus.join(",")) + '"></div>' +
    '<div class="acts"><button type="button" class="btn" data-aiany>' + IC.send + "Спросить AI</button></div>";
  out.querySelector("[data-aiany]").addEventListener("click", () => ask(text, null, true));
  bindIn(out);
  decorate(out);
}

// ---- history ----
export function histSave(entry) {
  const key = entry.kind + "|" + SERVER + "|" + String(entry.q || "").trim().toLowerCase();
  const all = list(store.get("aiHist", [])).filter((e) => e && e.key !== key);
  all.unshift(Object.assign({}, entry, { key, server: SERVER, ts: Date.now() }));
  if (!store.set("aiHist", all.slice(0, HIST_MAX))) store.set("aiHist", all.slice(0, 10));
}

function histOpen(key, again) {
  const e = list(store.get("aiHist", [])).find((x) => x && x.key === key);
  if (!e) return;
  nextSeq();
  setScreenName("main");
  setLastQ(e.q);
  if (e.kind === "rules") {
    setLast(Object.assign({ question: e.q }, e.d));
    setBase("rules");
    showRulesAnswer(e.q, e.d, e.sec);
  } else {
    setLast(e.d);
    setBase("laws");
    setConv([]);
    showAnswer(answerModel(e.d, e.found, e.sec, e.tSearch || 0));
  }
  const q = e.q;
  if (!again) pushView(() => histOpen(key, true), clip(q, 30));
}

export function ago(ts) {
  const m = Math.round((Date.now() - Number(ts)) / 60000);
  if (m < 1) return "только что";
  if (m < 60) return m + " мин";
  if (m < 1440) return Math.round(m / 60) + " ч";
  return Math.round(m / 1440) + " дн";
}

export function histChip(d) {
  const a = d && d.answer && typeof d.answer === "object" ? d.answer : d && d.open && d.open.answer;
  const v = a && typeof a.verdict === "string" ? a.verdict.toLowerCase() : null;
  if (v === null) return toneChip("mute", true, "ответ");
  if (v === "да, при условии") return toneChip("dep", true, "зависит");
  if (v === "нет") return toneChip("def", true, "нет");
  if (v === "да") return toneChip("law", true, "да");
  return toneChip("mute", true, v);
}

export function histHtml() {
  const rows = list(store.get("aiHist", [])).filter((e) => e && e.server === SERVER).slice(0, 8);
  if (!rows.length) return "";
  return '<div class="hist"><div class="hh"><h4>История вопросов</h4><button type="button" class="lnk" id="histClr">Очистить</button></div>' +
    rows.map((e) => '<div class="row hrow" data-hist="' + esc(e.key) + '"><span class="hq">' + esc(e.q) + "</span>" + histChip(e.d) +
      (e.kind === "rules" ? '<span class="tag">правила</span>' : "") + '<span class="ago">' + esc(ago(e.ts)) + "</span></div>").join("") + "</div>";
}

// Wires the history rows and the clear button below root (the AI home screen calls this).
export function histWire(root) {
  for (const r of qsa(root, "[data-hist]")) r.addEventListener("click", () => histOpen(r.dataset.hist));
  const c = root.querySelector("#histClr");
  if (c) c.addEventListener("click", () => { store.set("aiHist", []); askCalls.drawHome(); });
}

// What the modules below call here.
navCalls.ask = (...a) => ask(...a);
rulesCalls.aiFail = (...a) => aiFail(...a);
rulesCalls.chanFail = (...a) => chanFail(...a);
rulesCalls.errText = (...a) => errText(...a);
rulesCalls.histSave = (...a) => histSave(...a);
rulesCalls.knownQuota = (...a) => knownQuota(...a);
rulesCalls.questionClock = (...a) => questionClock(...a);
rulesCalls.readReply = (...a) => readReply(...a);
viewsCalls.ask = (...a) => ask(...a);
