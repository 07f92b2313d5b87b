import { backBtn, choose, navCalls, pushView } from "./nav.js";
import { $, api, clip, esc, fmt, getJSON, IC, qsa, store } from "./core.js";
import { prefs, SERVER, setScreenName } from "./prefs.js";
import { bindIn } from "./bind.js";
import { hideDrop } from "./drop.js";
import { ready } from "./status.js";

// What this module calls in the modules above it: each of them sets its own as it loads.
export const refsCalls = { memoTick: null, paneVisible: null, readerBox: null, showInPane: null, fillSideDos: null, lastModel: null };

// ---- law references, norms, penalties and dossiers ----
export let CODES = {};
export let ABBR = {};
let TITLES = {};
export let CODE_RE = null;
let REV_RE = null;
export const normCache = new Map();
export const penCache = new Map();
let codesSeq = 0;

const reEsc = (s) => String(s).replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");

// A number counts whole: never a shorter reading of a longer number ("17.6а" is not "17").
const NUM = "\\d+(?:\\.\\d+)*(?!\\.?\\d)";

function buildPatterns(codes) {
  const abbrs = Object.keys(codes).filter(Boolean).sort((a, b) => b.length - a.length);
  if (!abbrs.length) return { code: null, rev: null };
  const alt = abbrs.map((a) => reEsc(esc(a))).join("|");
  const numPart = "\\s+(?:гл\\.\\s*[IVXLC]+(?:\\s*ст\\.\\s*\\d+)?|ст\\.\\s*\\d+|" + NUM + ")(?:\\s*ч\\.\\s*\\d+)?";
  const code = new RegExp("(^|[^\\p{L}])(" + alt + ")(?:(" + numPart + ")|(?!\\s+\\d))(?!\\p{L})", "gu");
  const title = "(?:[Фф]едерального\\s+|[Фф]едеральный\\s+)?[Зз]акон[а-яё]{0,2}\\s+(?:города\\s+Москвы\\s+)?" +
    "(?:«([^»&]{3,80})»|&quot;([^»&]{3,80})&quot;)";
  const rev = new RegExp("(^|[^\\p{L}])((?:ст\\.|стать[яиеюй]{1,2})\\s*(" + NUM + ")((?:\\s*(?:ч\\.|п\\.)\\s*\\d+(?:\\.\\d+)*)*)\\s+" +
    "(?:(" + alt + ")(?!\\p{L})|" + title + "))", "gu");
  return { code, rev };
}

export function setCodes(codes) {
  CODES = codes && typeof codes === "object" && !Array.isArray(codes) ? codes : {};
  ABBR = {};
  TITLES = {};
  for (const [abbr, title] of Object.entries(CODES)) {
    if (typeof title !== "string") continue;
    ABBR[title] = abbr;
    const m = /[«"]([^«»"]{3,})[»"]/.exec(title);
    if (m) TITLES[m[1].toLowerCase()] = abbr;
  }
  const p = buildPatterns(CODES);
  CODE_RE = p.code;
  REV_RE = p.rev;
}

export async function loadCodes() {
  const my = ++codesSeq;
  const d = await getJSON(api("/ui/codes", { server: SERVER }));
  if (my !== codesSeq || d == null || typeof d !== "object" || Array.isArray(d)) return;
  setCodes(d);
}

function refButton(ref, text, abbr) {
  return '<button type="button" class="lk" data-ref="' + ref + '" title="' + esc(CODES[abbr] || "") + '">' + text + "</button>";
}
const unescAbbr = (a) => Object.keys(CODES).find((k) => esc(k) === a) || a;

// References in already escaped text become reference buttons.
export function linkify(html) {
  if (!CODE_RE) return html;
  const pieces = [];
  let at = 0;
  if (REV_RE) {
    REV_RE.lastIndex = 0;
    let m;
    while ((m = REV_RE.exec(html))) {
      const lead = m[1];
      let abbr = m[5] ? unescAbbr(m[5]) : null;
      if (!abbr) {
        const t = (m[6] || m[7] || "").toLowerCase();
        abbr = TITLES[t] || null;
      }
      if (!abbr) continue;
      const parts = (m[4] || "").replace(/\s*(ч\.|п\.)\s*/g, " $1 ").replace(/\s+/g, " ").trimEnd();
      const ref = esc(abbr) + " " + m[3] + parts;
      pieces.push([html.slice(at, m.index) + lead, false]);
      pieces.push([refButton(ref, m[2], abbr), true]);
      at = m.index + m[0].length;
    }
  }
  pieces.push([html.slice(at), false]);
  return pieces.map(([text, done]) => done ? text : text.replace(CODE_RE, (all, lead, abbr, num) => {
    const a = unescAbbr(abbr);
    const ref = abbr + (num || "");
    return lead + refButton(ref, ref, a);
  })).join("");
}

// A unit counts only as a whole word: «3 месяца» is a penalty, «3 места» and «2 части» are not.
const UNIT_RE = /(^|[^\d])(\d(?:[\d \u00a0.,]*\d)?)(\s?(?:месяц(?:а|ев|ы)?|доллар(?:а|ов|ы)?|долл\.?|минут(?:а|ы|у)?|час(?:а|ов)?|мес\.?|\$|дня|дней|суток)(?![а-яё]))/giu;

export function boldUnits(html) {
  return html.split(/(<button[^>]*>[\s\S]*?<\/button>)/).map((piece, i) =>
    i % 2 ? piece : piece.replace(UNIT_RE, (all, lead, num, unit) => lead + '<b class="n">' + num + unit + "</b>")).join("");
}

export function rich(text) { return boldUnits(linkify(esc(text))); }

const ITEM_NO = /^\s*(?:\d+(?:\.\d+)*[.)]|\p{L}\))\s/u;
const isSemi = (s) => /;\s*$/.test(s) && !ITEM_NO.test(s);

export function lawHtml(text) {
  const lines = String(text == null ? "" : text).split(/\r?\n/);
  const blocks = [];
  let i = 0;
  while (i < lines.length) {
    let j = i;
    while (j < lines.length && isSemi(lines[j])) j++;
    let end = j;
    if (j > i && j < lines.length && lines[j].trim() && /\.\s*$/.test(lines[j])) end = j + 1;
    if (end - i >= 2) {
      blocks.push({ list: lines.slice(i, end).map((l) => "<li>" + rich(l.replace(/^\s*[—–•●-]?\s*/, "")) + "</li>") });
      i = end;
    } else {
      blocks.push({ line: rich(lines[i]) });
      i++;
    }
  }
  let h = "";
  blocks.forEach((b, k) => {
    if (b.list) h += '<ul class="lst">' + b.list.join("") + "</ul>";
    else {
      const prev = blocks[k - 1];
      if (k > 0 && !(prev && prev.list)) h += "<br>";
      h += b.line;
    }
  });
  return h;
}

// Joins line breaks of texts copied from the game forum back into sentences.
export function flow(text) {
  const lines = String(text == null ? "" : text).replace(/[\u200b\ufeff]/g, "").split(/\r?\n/).map((s) => s.trim());
  const out = [];
  let gap = false;
  for (const s of lines) {
    if (!s) { if (out.length) gap = true; continue; }
    if (!out.length) { out.push(s); gap = false; continue; }
    const p = out[out.length - 1];
    const tight = /[«„“(\[]$/.test(p) || /^[»“”")\],.;:!?]/.test(s);
    const lone = /^[—–]$/.test(s);
    const nextDash = lone && /^[—–-]\s*\S/.test(p);
    const loose = !nextDash && (/[—–]$/.test(p) || lone || /^(?:\d+(?:\.\d+)*[.)]|\p{L}\)|[•●○▪]|[—–-])$/u.test(p));
    const item = nextDash ||
      /^(?:\d+(?:\.\d+)*[.)](?:\s|$)|\p{L}\)(?:\s|$)|[•●○▪]|[—–-]\s*\S|(?:примечание|наказание|исключение|пояснение))/iu.test(s);
    if (tight || loose || (!gap && !item && !/[.:;!?]$/.test(p))) {
      out[out.length - 1] = p + (tight ? "" : " ") + s;
    } else {
      if (gap) out.push("");
      out.push(s);
    }
    gap = false;
  }
  return out.join("\n");
}

// A title repeated as the text's own first line or sentence goes; a title that runs on into its
// sentence ("Обыск проводится…", "Похищение человека, а равно…") is the text itself.
function dropTitle(body, title) {
  const t = String(title || "").trim();
  if (!t || !body.startsWith(t) || !/^[^\S\n]*(?:[.:]|\n|$)/.test(body.slice(t.length))) return body;
  return body.slice(t.length).replace(/^[\s.:]+/, "");
}
function bodyOf(text, title) {
  const all = String(text || "");
  const nl = all.indexOf("\n");
  let body = (nl < 0 ? "" : all.slice(nl + 1)).replace(/^[\s.:;,]+/, "").trim();
  if (!body) body = all.trim();
  return flow(dropTitle(body, title));
}
export function normBody(norm) { return norm ? bodyOf(norm.text, norm.title) : ""; }

export function loadNorm(uid, ref) {
  const key = uid ? uid : "ref:" + ref;
  if (!uid && !ref) return Promise.resolve(null);
  if (normCache.has(key)) return normCache.get(key);
  const p = getJSON(api("/ui/norm", uid ? { server: SERVER, uid } : { server: SERVER, ref })).then((d) => (d && typeof d === "object" ? d : null));
  normCache.set(key, p);
  return p;
}

// The laws whose dossiers a question can ask for, by code.
export const CODE_LAW = { "АК": "Административный кодекс", "УК": "Уголовный кодекс" };

// ---- penalties ----
const MONTHS_RE = /(\d+)\s*(?:до\s+)?(\d+)?\s*месяц/i;
function monthCount(term) {
  const m = MONTHS_RE.exec(String(term || ""));
  return m ? (m[2] || m[1]) : null;
}
export const present = (v) => v !== undefined && v !== null;

// The marks of the penalty chips, in a 24-unit square.
const CHIP_MARKS = { term: "M4 4h16v16H4zM9 4v16M15 4v16", fine: "M2 6h20v12H2zM12 9.5a2.5 2.5 0 1 0 0 5 2.5 2.5 0 0 0 0-5zM6 9v6M18 9v6",
  conv: "M6 3h9l4 4v14H6zM15 3v4h4M9 11h7M9 14h7M9 17h5" };
const chipOpen = (kind) => '<span class="chip ' + kind + '"><svg class="mk" viewBox="0 0 24 24" aria-hidden="true"><path d="' + CHIP_MARKS[kind] + '"/></svg>';

export function pensHtml(r) {
  if (!r || typeof r !== "object") return "";
  let h = "";
  const term = typeof r.term === "string" ? r.term : "";
  const mc = monthCount(term);
  if (mc) h += chipOpen("term") + "до " + esc(mc) + " мес</span>";
  else if (term.trim()) h += chipOpen("term") + esc(term.trim().replace(/\.$/, "").slice(0, 32)) + "</span>";
  const stars = Number(r.stars) || 0;
  if (stars > 0) h += '<span class="chip star">' + "★".repeat(Math.min(stars, 10)) + "</span>";
  if (present(r.fine_max) && Number(r.fine_max) !== 0) {
    const from = present(r.fine_min) && Number(r.fine_min) !== 0 && Number(r.fine_min) !== Number(r.fine_max)
      ? fmt(r.fine_min) + "–" : "до ";
    h += chipOpen("fine") + "штраф " + esc(from + fmt(r.fine_max) + " " + (r.currency || "$")) + "</span>";
  }
  if (r.conv === true || /судимост/i.test(term)) h += chipOpen("conv") + "судимость</span>";
  return h;
}
export function shortPen(r) {
  if (!r) return "";
  const mc = monthCount(r.term);
  if (mc) return mc + " мес";
  if (present(r.fine_max) && Number(r.fine_max) !== 0) return fmt(r.fine_max) + " $";
  return "";
}

// The request that brings a uid's penalty, while it runs: a later caller waits for it.
const penLoads = new Map();
export async function loadPens(uids) {
  const all = Array.from(new Set(uids.filter(Boolean)));
  const want = all.filter((u) => !penCache.has(u) && !penLoads.has(u));
  if (want.length) {
    const load = getJSON(api("/ui/penalty", { server: SERVER, uids: want.join(",") })).then((d) => {
      for (const u of want) { penCache.set(u, null); penLoads.delete(u); }
      if (d && typeof d === "object") {
        for (const [u, rec] of Object.entries(d)) penCache.set(u, rec && typeof rec === "object" ? rec : null);
      }
    });
    for (const u of want) penLoads.set(u, load);
  }
  await Promise.all(new Set(all.map((u) => penLoads.get(u)).filter(Boolean)));
}

// ---- slots filled after a view is drawn ----
function quoteOf(n) {
  const title = String(n.title || "").trim();
  const body = normBody(n);
  let q;
  if (title && (!body || body === title)) q = title;
  else q = (title ? title + ". " : "") + body;
  q = q.replace(/\s+/g, " ").trim();
  if (q.length > 420) {
    let cut = q.slice(0, 400);
    const sp = cut.lastIndexOf(" ");
    if (sp > 0) cut = cut.slice(0, sp);
    q = cut + "…";
  }
  return q;
}

export async function decorate(root) {
  if (!root) return;
  const take = (sel) => qsa(root, sel).filter((el) => !el.dataset.done).map((el) => { el.dataset.done = "1"; return el; });
  const pens = take("[data-pen]");
  await loadPens(pens.map((el) => el.dataset.pen));
  for (const el of pens) el.innerHTML = pensHtml(penCache.get(el.dataset.pen));
  for (const el of qsa(root, "[data-threat]")) {
    const block = el.closest(".blk") || el.parentElement;
    if (block && block.querySelector(".chip")) el.textContent = "Что грозит";
  }
  const jobs = [];
  for (const el of take("[data-title]")) {
    jobs.push(loadNorm(el.dataset.title).then((n) => {
      if (n) el.textContent = clip(n.title || normBody(n), 150);
    }));
  }
  for (const el of take("[data-quote]")) {
    jobs.push(loadNorm(el.dataset.quote).then((n) => {
      const box = el.closest(".quote") || el;
      if (!n) { box.remove(); return; }
      el.textContent = quoteOf(n);
    }));
  }
  for (const el of take("[data-dos]")) jobs.push(fillDossier(el));
  for (const el of take("[data-sdos]")) jobs.push(refsCalls.fillSideDos(el));
  await Promise.all(jobs);
}

// ---- dossiers ----
export const DOS = [
  ["guilt", "Форма вины", "g"],
  ["objective", "Состав преступления", ""],
  ["officer", "Офицеру доказать", "p"],
  ["lawyer", "Адвокату: как развалить или смягчить", "v"],
  ["danger", "В чем опасность", ""],
  ["penalty", "Наказание и порядок", ""],
  ["caveat", "Оговорки", ""]
];
export const dosTitle = (key) => (DOS.find((d) => d[0] === key) || [key, key])[1];

function dosItems(text, semicolons) {
  let lines = String(text == null ? "" : text).split(/\r?\n/);
  if (semicolons && lines.filter((l) => l.trim()).length === 1) lines = lines.join(" ").split(/;\s+/);
  return lines.map((l) => l.trim()).filter(Boolean).map((l) => l.replace(/^(?:[●○•→]|\d+\))\s*/, ""));
}
const dosListHtml = (items) => (items.length ? '<ul class="lst">' + items.map((l) => "<li>" + rich(l) + "</li>").join("") + "</ul>" : "");
export function dosList(text, semicolons) { return dosListHtml(dosItems(text, semicolons)); }
export const asText = (v) => (Array.isArray(v) ? v.join("\n") : typeof v === "string" ? v : "");

// The form of guilt: its paragraph, and its list unless the list only says the paragraph again.
const sameWords = (a, b) => a.replace(/\s+/g, " ").trim() === b.replace(/\s+/g, " ").trim();
function guiltHtml(text, list) {
  const items = dosItems(list);
  return (text.trim() ? "<p>" + rich(text) + "</p>" : "") + (sameWords(items.join(" "), text) ? "" : dosListHtml(items));
}

export function dosBodies(d) {
  const s = d.sections && typeof d.sections === "object" ? d.sections : {};
  const para = (t) => (asText(t).trim() ? "<p>" + rich(asText(t)) + "</p>" : "");
  return {
    guilt: guiltHtml(asText(d.forma_viny_answer || d.forma_viny_full), asText(s.subjective)),
    objective: dosList(asText(s.objective)),
    officer: dosList(asText(s.officer), true),
    lawyer: dosList(asText(s.lawyer)),
    danger: para(d.opasnost_answer || d.opasnost),
    penalty: para(s.penalty),
    caveat: dosList(asText(s.caveat))
  };
}

async function fillDossier(slot) {
  const spec = slot.dataset.dos || "";
  const cut = spec.lastIndexOf("|");
  const law = spec.slice(0, cut), art = spec.slice(cut + 1);
  const d = await getJSON(api("/ui/dossier", { server: SERVER, law, article: art }));
  if (!d || typeof d !== "object") { slot.remove(); return; }
  const focus = (slot.dataset.focus || "").split(",").filter(Boolean);
  const open = store.get("dosOpen", { guilt: true }) || {};
  const bodies = dosBodies(d);
  const rows = DOS.filter(([k]) => bodies[k]);
  if (!rows.length) { slot.remove(); return; }
  slot.classList.add("dos");
  slot.innerHTML = rows.map(([k, title, cls]) => {
    const on = focus.length ? focus.includes(k) : !!open[k];
    return '<details class="fold ' + cls + '" data-sec="' + k + '"' + (on ? " open" : "") + "><summary>" + esc(title) +
      IC.down + '</summary><div class="fb">' + bodies[k] + "</div></details>";
  }).join("");
  for (const det of qsa(slot, "details")) {
    det.addEventListener("toggle", () => {
      const st = store.get("dosOpen", { guilt: true }) || {};
      st[det.dataset.sec] = det.open;
      store.set("dosOpen", st);
    });
  }
  bindIn(slot);
  if (focus.length) {
    const first = slot.querySelector("details[open]");
    if (first) first.scrollIntoView({ block: "start" });
  }
}

// Dossier hits of the law search carry the uid "dossier-" + code + "-" + article number.
export function dossierOf(uid) {
  const m = /^dossier-([^-]+)-(.+)$/u.exec(String(uid || ""));
  if (!m) return null;
  const code = Object.keys(CODES).find((k) => k.toLowerCase() === m[1].toLowerCase()) || m[1].toUpperCase();
  return { code, num: m[2], law: CODES[code] || CODE_LAW[code] || "" };
}

function dossierCard(d) {
  return '<article class="acard dosart"><p class="eyebrow">Досье ' + esc(d.code + " " + d.num) + "</p>" +
    '<div class="ah"><span class="anum' + (d.num.length > 5 ? " m" : "") + '">' + esc(d.num) + '</span><span class="alaw">' + esc(d.law) + "</span></div>" +
    '<div data-dos="' + esc(d.law + "|" + d.num) + '"></div>' +
    '<div class="acts"><button type="button" class="btn sm" data-law="' + esc(d.code) + '" data-at="' + esc(d.num) + '">' + IC.book + "Весь закон</button></div></article>";
}

// The dossier of a dossier hit, in the source pane (design b) or as its own screen.
export function openDossier(uid) {
  const d = dossierOf(uid);
  if (!d) return;
  hideDrop();
  const html = '<div class="reader"><div class="rhead">' + backBtn() + "<span>Досье</span></div>" + dossierCard(d) + "</div>";
  refsCalls.readerBox(html, "Досье", decorate, "dos:" + uid);
}

// ---- a norm shown in place ----
const HOST_LINE = "p, li, .row, .ncard, .ibrow, .verdict, .card, .srow, .fb, .ritem";

// A let, so that the page tests can wrap it to wait for its calls (trackCalls).
export let peek = async function (el, uid, ref) {
  if (prefs.design === "b" && uid) { refsCalls.showInPane(uid, refsCalls.lastModel()); return; }
  const line = el.closest(HOST_LINE) || el.parentElement;
  const next = line.nextElementSibling;
  if (next && next.classList.contains("peek")) {
    const same = next.dataset.key === (uid || "ref:" + ref);
    next.remove();
    if (same) return;
  }
  let n = null;
  if (uid) n = await loadNorm(uid);
  else if (ref && /\s.*(\d|гл\.)/.test(ref)) n = await loadNorm(null, ref);
  const box = document.createElement("div");
  box.className = "peek";
  box.dataset.key = uid || "ref:" + ref;
  if (n) {
    box.innerHTML = '<div class="ph"><span>' + esc(n.law || "") + " · " + esc(n.ref || ref || "") + "</span>" +
      '<button type="button" class="btn sm" data-open="' + esc(n.uid || uid || "") + '">Целиком</button></div>' +
      (n.title ? '<p class="pt">' + esc(n.title) + "</p>" : "") +
      '<div class="pb">' + lawHtml(normBody(n).slice(0, 900)) + "</div>" +
      '<div class="pens" data-pen="' + esc(n.uid || uid || "") + '"></div>';
  } else {
    const abbr = String(ref || "").split(" ")[0];
    box.innerHTML = ref && CODES[abbr]
      ? '<div class="ph"><span>' + esc(ref) + "</span></div><p>" + esc(CODES[abbr]) + "</p>"
      : "<p>Текст нормы не найден</p>";
  }
  line.after(box);
  bindIn(box);
  decorate(box);
};
export function setPeek(fn) { peek = fn; }

// ---- article card and reader ----
export function artTitle(title, law) {
  const t = String(title || "").trim();
  if (!t || t.toLowerCase() === String(law || "").trim().toLowerCase()) return "";
  return t;
}

export function articleHead(hit) {
  const dos = dossierOf(hit.uid);
  if (dos) return dossierCard(dos);
  const body = bodyOf(hit.text, hit.title);
  const title = artTitle(hit.title, hit.law);
  const art = String(hit.article || "");
  let text = "";
  if (body && body !== title) {
    text = body.length > 700 ? lawHtml(body.slice(0, 680)) + "…" : lawHtml(body);
  }
  const abbr = ABBR[hit.law] || "";
  return '<article class="acard ncard">' +
    '<div class="ah"><span class="anum' + (art.length > 5 ? " m" : "") + '">' + esc(art) + "</span>" +
    '<span class="alaw">' + esc(hit.law || "") + (hit.jurisdiction ? " · " + esc(hit.jurisdiction) : "") + "</span>" +
    '<span class="pens">' + pensHtml(hit) + "</span></div>" +
    (title ? '<h3 class="at">' + esc(title) + "</h3>" : "") +
    (text ? '<div class="ab">' + text + "</div>" : "") +
    '<div class="acts"><button type="button" class="btn sm" data-law="' + esc(abbr) + '" data-at="' + esc(art) + '">' + IC.book + "Весь закон</button>" +
    refsCalls.memoTick("arts", hit.uid) + "</div>" +
    '<div data-dos="' + esc((hit.law || "") + "|" + art) + '"></div>' +
    "</article>";
}

async function articleView(uid) {
  const n = await loadNorm(uid);
  if (!n) return '<div class="card"><p>Текст статьи не найден</p></div>';
  const ref = String(n.ref || "");
  const sp = ref.indexOf(" ");
  const num = sp < 0 ? ref : ref.slice(sp + 1);
  const title = artTitle(n.title, n.law);
  const abbr = sp < 0 ? "" : ref.slice(0, sp);
  return '<article class="acard ncard full">' +
    '<div class="ah"><span class="anum' + (num.length > 5 ? " m" : "") + '">' + esc(num) + "</span>" +
    '<span class="alaw">' + esc(n.law || "") + '</span><span class="pens" data-pen="' + esc(n.uid || uid) + '"></span></div>' +
    (title ? '<h3 class="at">' + esc(title) + "</h3>" : "") +
    '<div class="ab">' + lawHtml(normBody(n)) + "</div>" +
    '<div class="acts"><button type="button" class="btn sm" data-law="' + esc(abbr) + '" data-at="' + esc(num) + '">' + IC.book + "Весь закон</button>" +
    '<button type="button" class="btn sm" data-copyn="' + esc(n.uid || uid) + '">' + IC.copy + "Копировать</button>" +
    refsCalls.memoTick("arts", n.uid || uid) + "</div>" +
    '<div data-dos="' + esc((n.law || "") + "|" + num) + '"></div></article>';
}

export async function openArticle(uid, again) {
  if (!uid) return;
  if (dossierOf(uid)) { openDossier(uid); return; }
  hideDrop();
  if (prefs.design === "b" && refsCalls.paneVisible()) { refsCalls.showInPane(uid, refsCalls.lastModel()); return; }
  const ok = choose(false);
  const html = await articleView(uid);
  if (!ok()) return;
  setScreenName("main");
  const out = $("out");
  out.innerHTML = '<div class="rhead">' + backBtn() + "<span>Статья</span></div>" + html;
  bindIn(out);
  decorate(out);
  $("scroll").scrollTop = 0;
  ready();
  if (!again) pushView(() => openArticle(uid, true), "Статья");
}

// What the modules below call here.
navCalls.dropNorms = () => { normCache.clear(); penCache.clear(); };
navCalls.loadCodes = (...a) => loadCodes(...a);
