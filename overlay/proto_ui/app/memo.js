import { memoSteps, penShort, plural, sanctions } from "./memo-text.js";
import { $, api, clip, esc, flash, fmt, host, IC, qsa, quiet, store } from "./core.js";
import { inRange, keys, MEMO_OPACITY, prefs, savePrefs, SERVER, setScreenName, srvName } from "./prefs.js";
import { hideDrop } from "./drop.js";
import { homeData, loadHome, loadToc } from "./lawdata.js";
import { lawShort, list, txt } from "./model.js";
import { backBtn, navCalls } from "./nav.js";
import { itemsByUid, readerBox, readersCalls } from "./readers.js";
import { loadNorm, normBody, present, refsCalls } from "./refs.js";
import { keyCaps } from "./status.js";

// ---- memo: selection, data, markup, the memo page inside the window and saving ----
let memoBuildNo = 0;
const MEMO_EMPTY = "Памятка пуста. Отметьте галочкой «В памятку» порядок или статью во вкладке «Законы».";
const FONT_CSS = "https://fonts.googleapis.com/css2?family=JetBrains+Mono:wght@600;700&family=Manrope:wght@500;600;700;800&family=Montserrat:ital,wght@1,900&display=swap";

function readyMemo() {
  const h = homeData[SERVER];
  return h && h.memo && typeof h.memo === "object" ? h.memo : { procs: ["detain"], lists: [], arts: [] };
}
function ownMemo() {
  const all = prefs.memo && typeof prefs.memo === "object" ? prefs.memo : null;
  const own = all ? all[SERVER] : null;
  return own && typeof own === "object" ? own : null;
}
export function memoSel() {
  const s = ownMemo() || readyMemo();
  const ids = (v) => list(v).filter((x) => typeof x === "string");
  return { procs: ids(s.procs), lists: ids(s.lists), arts: ids(s.arts) };
}
function inMemo(kind, id) { return (memoSel()[kind] || []).includes(id); }

export function memoChk(kind, id) {
  if (!id) return "";
  return '<label class="mchk" title="Отметить для памятки"><input type="checkbox" data-memo="' + esc(kind) + '" data-id="' + esc(id) + '" value="' + esc(id) + '"' +
    (inMemo(kind, id) ? " checked" : "") + "><span>В памятку</span></label>";
}

export function memoSet(kind, id, on) {
  const sel = memoSel();
  const ids = (sel[kind] || []).filter((x) => x !== id);
  if (on) ids.push(id);
  sel[kind] = ids;
  if (!prefs.memo || typeof prefs.memo !== "object" || Array.isArray(prefs.memo)) prefs.memo = {};
  prefs.memo[SERVER] = sel;
  savePrefs();
  for (const el of qsa(document, "[data-memo]")) if (el.dataset.memo === kind && el.dataset.id === id) el.checked = !!on;
  return memoBuild();
}
// Names used by the content screens.
export function memoTick(kind, id) { return memoChk(kind, id); }
export function memoHas(kind, id) { return inMemo(kind, id); }
export function memoToggle(kind, id, on) { return memoSet(kind, id, on); }
export function memoRebuild() { return memoBuild(); }

function memoDate() {
  return new Intl.DateTimeFormat("ru-RU", { day: "2-digit", month: "2-digit", year: "numeric" }).format(new Date());
}
export const upFirst = (s) => { s = String(s || ""); return s.charAt(0).toUpperCase() + s.slice(1); };
const firstLine = (it) => String(normBody(it) || "").split("\n").find((l) => l.trim()) || "";

async function memoProcArticle(uid) {
  const n = await loadNorm(uid);
  if (!n) return null;
  const code = String(n.ref || "").split(" ")[0];
  const toc = code ? await loadToc(code) : null;
  const ch = toc && list(toc.chapters).find((c) => list(c.items).some((it) => it && it.uid === uid));
  if (!ch) return null;
  const item = list(ch.items).find((it) => it.uid === uid);
  const art = txt(item.article);
  const subs = list(ch.items).filter((it) => it !== item && txt(it.article).startsWith(art + "."));
  let { steps } = memoSteps([item]);
  const title = txt(item.title).trim();
  let note = false;
  if (steps.filter((s) => s.i).length < 2) {
    if (subs.length) {
      steps = subs.map((s) => ({ i: txt(s.title).length < 160 && txt(s.title) ? txt(s.title) : clip(firstLine(s), 240) }));
    } else {
      steps = [{ p: clip(normBody(item) || title, 360) }];
      note = title.length > 70;
    }
  }
  const time = memoSteps([item].concat(subs)).time;
  if (note) return { id: "u:" + uid, name: code + " " + art, src: "", steps, time };
  return { id: "u:" + uid, name: clip(title || firstLine(item), 90).replace(/[.:]+$/, ""), src: code + " " + art, steps, time };
}

async function memoProcTopic(t, shown) {
  const main = t.main;
  const toc = await loadToc(main.code);
  const items = itemsByUid(toc);
  const all = list(main.steps);
  const top = all.find((s) => s.uid === main.top) || all[0];
  const arts = (st) => list(st && st.items).map((u) => items.get(u)).filter(Boolean);
  let { steps } = memoSteps(arts(top));
  if (steps.filter((s) => s.i).length < 2) steps = all.map((s) => ({ i: clip(txt(s.art) + ". " + txt(s.title), 110) }));
  const time = memoSteps(all.flatMap(arts)).time.filter((p) => !shown.has(p));
  return { id: t.id, name: txt(t.name), src: [main.code, main.chapter].filter(Boolean).join(" · "), steps, time };
}

async function memoData() {
  const h = await loadHome();
  if (!h) return null;
  const sel = memoSel();
  const topics = list(h.topics).filter((t) => t && t.id);
  const order = topics.map((t) => t.id).filter((id) => sel.procs.includes(id)).concat(sel.procs.filter((id) => !topics.some((t) => t.id === id)));
  const procs = [];
  const shown = new Set();
  for (const id of order) {
    let p = null;
    if (id.startsWith("u:")) p = await memoProcArticle(id.slice(2));
    else {
      const t = topics.find((x) => x.id === id);
      if (t && t.main && typeof t.main === "object") p = await memoProcTopic(t, shown);
    }
    if (!p) continue;
    p.time.forEach((x) => shown.add(x));
    procs.push(p);
  }
  const lists = sel.lists.map((id) => list(h.lists).find((l) => l && l.id === id)).filter((l) => l && list(l.items).length)
    .map((l) => ({ id: l.id, name: txt(l.name), items: list(l.items).map((it) => upFirst(txt(it.name))) }));
  const norms = (await Promise.all(sel.arts.map((u) => loadNorm(u)))).filter(Boolean);
  const codes = [];
  for (const n of norms) {
    const c = String(n.ref || "").split(" ")[0];
    if (c && !codes.includes(c)) codes.push(c);
  }
  const main = list(h.main_laws);
  const rank = (c) => (main.includes(c) ? main.indexOf(c) : main.length);
  codes.sort((a, b) => rank(a) - rank(b));
  const laws = [];
  const want = new Set(sel.arts);
  for (const code of codes) {
    const toc = await loadToc(code);
    if (!toc) continue;
    const law = txt(toc.law);
    const rows = [];
    for (const ch of list(toc.chapters)) for (const it of list(ch.items)) {
      if (!it || !want.has(it.uid)) continue;
      const t = txt(it.title).trim();
      const gist = t && t.toLowerCase() !== law.toLowerCase() ? t : firstLine(it);
      rows.push({ uid: it.uid, n: txt(it.article), t: clip(gist, 200), p: sanctions(it), pen: it });
    }
    if (rows.length) laws.push({ code, law, rows });
  }
  return { srv: srvName(), date: memoDate(), procs, lists, laws };
}

const HAS_WORD = /[A-Za-zА-Яа-яЁё]{2,}/;
const rmBtn = (kind, id) => '<button type="button" class="mrm" data-mrm="' + esc(kind) + '" data-id="' + esc(id) + '" title="Убрать из памятки" aria-label="Убрать из памятки">×</button>';

function memoProcHtml(p, edit) {
  let n = 0;
  const steps = p.steps.map((s) => {
    if (s.h !== undefined) { n = 0; return '<li class="' + (s.st ? "mstage" : "msub") + '">' + esc(s.h) + "</li>"; }
    if (s.p !== undefined) return '<li class="mpar">' + esc(s.p) + "</li>";
    n++;
    return '<li class="mitem" title="' + esc(s.i) + '"><i>' + n + "</i><span>" + esc(s.i) + "</span></li>";
  }).join("");
  return '<section class="mblk mproc"><h4 class="mh">' + esc(p.name) + (edit ? rmBtn("procs", p.id) : "") + "</h4>" +
    (p.src ? '<p class="msrc">' + esc(p.src) + "</p>" : "") + '<ol class="msteps">' + steps + "</ol>" +
    (p.time.length ? '<div class="mtime"><b>Сроки</b>' + p.time.map((t) => "<p>" + esc(t) + "</p>").join("") + "</div>" : "") + "</section>";
}

export function memoRowHtml(r, edit) {
  // Parts whose short phrase says nothing ("лишением свободы") give way to the article's record.
  let parts = r.p.some((x) => x.stars > 0 || penShort(x.s)) ? r.p : [];
  if (parts.length > 1 && parts.every((x) => x.s === parts[0].s && x.stars === parts[0].stars)) parts = [parts[0]];
  let lines, tip;
  if (parts.length) {
    const many = parts.length > 1;
    lines = parts.map((x) => (many ? "ч." + x.n + " " : "") + (x.stars > 0 ? "<b>★" + x.stars + "</b> " : "") + esc(clip(penShort(x.s), 90)));
    tip = parts.map((x) => (many ? "ч." + x.n + " " : "") + x.s).join(" / ");
  } else {
    const pen = r.pen || {};
    const bits = [];
    if (txt(pen.term).trim()) bits.push(txt(pen.term).trim());
    if (present(pen.fine_max) && Number(pen.fine_max)) bits.push("штраф до " + fmt(pen.fine_max) + " " + (txt(pen.currency) || "$"));
    const st = Number(pen.stars) || 0;
    lines = bits.length || st ? [(st > 0 ? "<b>★" + st + "</b> " : "") + esc(bits.join(", "))] : [];
    tip = bits.join(", ");
  }
  const top = Math.max(0, ...r.p.map((x) => x.stars), parts.length ? 0 : Number((r.pen || {}).stars) || 0);
  const jur = (r.p.find((x) => x.jur) || {}).jur || "";
  return '<div class="mrow' + (top >= 3 ? " s" + Math.min(top, 5) : "") + '"><span class="mn">' + esc(r.n) + '</span><span class="mg" title="' + esc(r.t) + '">' + esc(r.t) +
    (jur && !jur.includes("/") ? ' <i class="mj">' + esc(jur) + "</i>" : "") + '</span><span class="mpen" title="' + esc(tip) + '">' + lines.map((l) => "<span>" + l + "</span>").join("") + "</span>" +
    (edit ? rmBtn("arts", r.uid) : "") + "</div>";
}

export function memoHtml(data, edit) {
  const procs = data.procs.map((p) => Object.assign({}, p, { steps: p.steps.filter((s) => s.h !== undefined || HAS_WORD.test(s.i || s.p || "")) }))
    .filter((p) => p.steps.some((s) => s.h === undefined) || p.time.length);
  const laws = data.laws.slice();
  const blocks = [];
  const di = procs.findIndex((p) => /задержан/i.test(p.name));
  if (di >= 0) blocks.push(memoProcHtml(procs.splice(di, 1)[0], edit));
  const lawHtmlOf = (l) => '<section class="mblk mlawb"><h4 class="mh"><span class="mcode">' + esc(l.code) + "</span>" + esc(lawShort(l.law)) + "</h4>" +
    l.rows.map((r) => memoRowHtml(r, edit)).join("") + "</section>";
  if (laws.length) blocks.push(lawHtmlOf(laws.shift()));
  for (const p of procs) blocks.push(memoProcHtml(p, edit));
  for (const l of data.lists) {
    blocks.push('<section class="mblk mlist"><h4 class="mh">' + esc(l.name) + (edit ? rmBtn("lists", l.id) : "") + "</h4><p>" + esc(l.items.join(" · ")) + "</p></section>");
  }
  for (const l of laws) blocks.push(lawHtmlOf(l));
  const foot = '<p class="mfoot">По законам ' + esc(data.srv) + ", " + esc(data.date) + " · Zumbrix5 AI</p>";
  return '<div class="memo-cols">' + (blocks.length ? blocks.join("") : '<p class="mempty">' + esc(MEMO_EMPTY) + "</p>") + foot + "</div>";
}

export async function memoBuild() {
  const my = ++memoBuildNo;
  const srv = SERVER;
  let data = null;
  try { data = await memoData(); } catch (e) { data = null; }
  if (my !== memoBuildNo || SERVER !== srv || !data) return null;
  store.set("memoDoc", { srv: data.srv, html: memoHtml(data, false), zoom: prefs.memoZoom || 1, op: prefs.memoOp || 1 });
  if (host && host.memoRefresh) quiet(host.memoRefresh());
  return data;
}

// ---- the memo block of the laws home, the action bar and the memo page ----
function memoCounts(h) {
  const sel = memoSel();
  const topics = list(h && h.topics);
  const procs = sel.procs.filter((id) => topics.some((t) => t && t.id === id && t.main && typeof t.main === "object")).length;
  const notes = sel.procs.filter((id) => id.startsWith("u:")).length + sel.lists.length;
  const arts = sel.arts.length;
  const parts = [];
  if (procs) parts.push(procs + " " + plural(procs, "порядок", "порядка", "порядков"));
  if (notes) parts.push(notes + " " + plural(notes, "заметка", "заметки", "заметок"));
  if (arts) parts.push(arts + " " + plural(arts, "статья", "статьи", "статей"));
  return { total: procs + notes + arts, parts };
}

export function memoBlock(h) {
  const c = memoCounts(h);
  let text = c.parts.length
    ? esc((ownMemo() ? "" : "Готовая памятка сервера: ") + c.parts.join(", ") + ". Коротко по шагам и с наказанием, в окне поверх игры или файлом. Галочка «В памятку» у порядка и статьи добавляет и убирает.")
    : esc("Отметьте галочкой «В памятку» порядок или статью: они соберутся здесь коротко, с наказанием.");
  if (host && keys.memo) text += " Клавиша " + keyCaps(keys.memo) + " показывает и скрывает памятку поверх игры, сменить ее можно в настройках.";
  return '<div class="blk memoblk"><h4 class="sh gold">Памятка ' + (c.total ? '<span class="cnt">' + c.total + "</span>" : "") + "</h4><p>" + text + "</p>" + memoBar(false) + "</div>";
}

function memoBar(here) {
  return '<div class="mbar">' + (host ? '<button type="button" class="btn sm" data-mgo="win">' + IC.win + "Окно поверх игры</button>" : "") +
    (here ? "" : '<button type="button" class="btn sm" data-mgo="view">' + IC.book + "Открыть</button>") +
    '<button type="button" class="btn sm ghost" data-mgo="save">' + IC.dl + "Скачать</button></div>";
}

// Wires the memo action buttons and remove marks below root.
export function memoWire(root) {
  if (!root) return;
  for (const b of qsa(root, "[data-mgo]")) {
    if (b.dataset.mw) continue;
    b.dataset.mw = "1";
    b.addEventListener("click", () => memoGo(b.dataset.mgo, b));
  }
}

export function memoGo(kind, button) {
  if (kind === "win") { if (host) quiet(host.memo()); return; }
  if (kind === "view") { memoView(); return; }
  if (kind === "save") memoSave(button);
}

function memoFile(data, css) {
  const name = "Памятка " + data.srv + " " + data.date;
  return { name, page: '<!doctype html>\n<html lang="ru"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">' +
    "<title>" + esc(name) + '</title><link rel="stylesheet" href="' + FONT_CSS + '"><style>' + css + "</style></head>" +
    '<body class="m-page"><h1 class="m-title">Памятка <em>' + esc(data.srv) + "</em></h1>" + memoHtml(data, false) + "</body></html>\n" };
}

async function memoSave(button) {
  const data = await memoBuild();
  if (!data) return;
  let css = "";
  try { const r = await fetch("memo.css"); if (r.ok) css = await r.text(); } catch (e) { css = ""; }
  const f = memoFile(data, css);
  if (!host) {
    const a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob([f.page], { type: "text/html" }));
    a.download = f.name + ".html";
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
    return;
  }
  let path = null;
  try {
    const r = await fetch(api("/ui/memo/save", { name: f.name }), { method: "POST", body: f.page });
    const d = r.ok ? await r.json() : null;
    if (d && typeof d.path === "string") path = d.path;
  } catch (e) { path = null; }
  if (path == null) { if (button) flash(button, "Не вышло"); return; }
  const bar = button ? button.closest(".mbar") : null;
  if (!bar) return;
  const old = bar.parentElement.querySelector(".msaved");
  if (old) old.remove();
  const line = document.createElement("div");
  line.className = "msaved";
  line.title = path;
  line.innerHTML = "<span>Сохранено в папку загрузок: " + esc(f.name) + '.html</span><button type="button" class="btn sm ghost">Показать в папке</button>';
  line.querySelector("button").addEventListener("click", () => quiet(fetch("/ui/memo/show", { method: "POST" })));
  bar.after(line);
}

export function memoView() {
  hideDrop();
  setScreenName("main");
  const h = homeData[SERVER];
  const canReset = !!(h && h.memo && typeof h.memo === "object" && ownMemo());
  const html = '<div class="reader memopage"><div class="rhead">' + backBtn() + '<b class="dtitle">Памятка · ' + esc(srvName()) + "</b></div>" + memoBar(true) +
    (canReset ? '<button type="button" class="btn sm ghost" id="memoReset">Вернуть готовую памятку</button>' : "") + '<div class="memo m-in" id="memoIn"></div></div>';
  readerBox(html, "Памятка", (box) => {
    memoWire(box);
    const reset = box.querySelector("#memoReset");
    if (reset) reset.addEventListener("click", () => {
      delete prefs.memo[SERVER];
      savePrefs();
      reset.remove();
      memoDraw(box);
    });
    memoDraw(box);
  }, "memo");
}

async function memoDraw(box) {
  const data = await memoBuild();
  const area = box.querySelector("#memoIn");
  if (!area || !data) return;
  area.style.zoom = String(prefs.memoZoom || 1);
  area.innerHTML = memoHtml(data, true);
  for (const b of qsa(area, "[data-mrm]")) {
    b.addEventListener("click", async () => { await memoSet(b.dataset.mrm, b.dataset.id, false); memoDraw(box); });
  }
}

// The memo window writes its opacity to storage; the main page keeps it and rebuilds.
window.addEventListener("storage", (e) => {
  if (e.key !== "memoOp") return;
  prefs.memoOp = inRange(store.get("memoOp", 1), ...MEMO_OPACITY, 1);
  savePrefs();
  const s = $("rMop");
  if (s) s.value = String(Math.round(prefs.memoOp * 100));
  memoBuild();
});

// What the modules below call here.
navCalls.memoRebuild = (...a) => memoRebuild(...a);
readersCalls.memoChk = (...a) => memoChk(...a);
readersCalls.memoWire = (...a) => memoWire(...a);
refsCalls.memoTick = (...a) => memoTick(...a);
