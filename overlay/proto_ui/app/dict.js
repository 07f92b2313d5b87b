import { upFirst } from "./memo.js";
import { api, esc, getJSON, IC, qsa } from "./core.js";
import { SERVER, srvName } from "./prefs.js";
import { SITE_HOST } from "../addresses.js";
import { bindIn } from "./bind.js";
import { list, txt } from "./model.js";
import { backBtn, choose } from "./nav.js";
import { inPane, readerBox } from "./readers.js";
import { linkify, rich } from "./refs.js";

// ---- server dictionary and the changes feed ----
export let dictData = null;
export function setDictData(v) { dictData = v; }
export let chgData = null;
let chgOk = false;
// Another game server's dictionary and changes are read anew.
export function dropDictAndChanges() {
  dictData = null;
  chgData = null;
  chgOk = false;
}
// SITE_HOST, the product site's host name shown in the feed's texts, comes from the build.

export const DICT = {
  terms: { name: "Понятия", note: "что значит слово в законах сервера", pic: IC.book, groups: ["actions", "conditions"],
    ph: "Найти понятие: задержание, вызов, ордер",
    empty: "Понятия этого сервера еще разбирают: каждое сверяют с его законами и судьей, после этого оно появится здесь." },
  roles: { name: "Органы и должности", note: "кто есть кто и кто куда входит", pic: IC.org, groups: ["roles"], ph: "Найти должность или орган",
    empty: "Органы и должности этого сервера еще разбирают." },
  places: { name: "Места", note: "территории и их статус", pic: IC.pin, groups: ["places"], ph: "Найти место", empty: "Места этого сервера еще разбирают." },
  changes: { name: "Правки", note: "что изменили на форуме", pic: IC.edit, groups: [] }
};
const KIND = { diff: ["изменен", ""], big: ["переписан", "pink"], new: ["новый", "green"], gone: ["убран", "red"], repealed: ["отменен", "red"], image: ["картинкой", "gray"] };
const KIND_TEXT = {
  new: "Новый документ в разделе.",
  gone: "Документ убран из раздела.",
  repealed: "Документ перенесен в «Отмененные законопроекты».",
  image: "Документ опубликован картинкой: текст правки смотрите в теме на форуме."
};
const AREAS = { all: "Все", laws: "Законы", charters: "Уставы", rules: "Правила" };

export async function loadDict() {
  const srv = SERVER;
  const d = await getJSON(api("/ui/dict", { server: srv }));
  if (SERVER !== srv) return dictData;
  dictData = d && typeof d === "object" && d.groups && typeof d.groups === "object" ? d : { groups: {} };
  return dictData;
}
export async function loadChanges() {
  const srv = SERVER;
  const d = await getJSON(api("/ui/changes", { server: srv }));
  if (SERVER !== srv) return chgData;
  chgOk = !!(d && typeof d === "object");
  chgData = chgOk ? list(d.items).filter((x) => x && typeof x === "object") : [];
  return chgData;
}

const lowName = (s) => String(s || "").trim().toLowerCase();

export function dictItems(key) {
  const sec = DICT[key];
  const groups = dictData && dictData.groups ? dictData.groups : {};
  const byName = new Map();
  for (const g of sec ? sec.groups : []) {
    for (const e of list(groups[g])) {
      if (!e || typeof e !== "object") continue;
      const k = lowName(e.name);
      const have = byName.get(k);
      if (!have) {
        byName.set(k, { name: txt(e.name), def: txt(e.def), also: list(e.also).slice(), links: list(e.links).slice(), law: list(e.law).slice(), refs: list(e.refs).slice() });
        continue;
      }
      const def = txt(e.def);
      if (def && !have.def.includes(def)) have.def = have.def ? have.def + " " + def : def;
      for (const f of ["also", "law", "refs"]) for (const v of list(e[f])) if (!have[f].includes(v)) have[f].push(v);
      have.links.push(...list(e.links));
    }
  }
  const items = Array.from(byName.values());
  for (const e of items) e.also = e.also.filter((a) => lowName(a) !== lowName(e.name));
  const coll = new Intl.Collator("ru");
  return items.sort((a, b) => coll.compare(a.name, b.name));
}

export function dictCount(key) {
  if (key === "changes") return chgData && chgData.length ? chgData.length : "";
  if (!dictData) return "";
  const n = dictItems(key).length;
  return n || "";
}

export async function openDict(key) {
  if (key === "changes") { openChanges(); return; }
  const sec = DICT[key];
  if (!sec) return;
  const ok = choose(inPane());
  if (!dictData) await loadDict();
  if (!ok()) return;
  const items = dictItems(key);
  let h = '<div class="reader dict"><div class="rhead">' + backBtn() + '<b class="dtitle">' + esc(sec.name) + " · " + esc(srvName()) + "</b></div>" +
    '<p class="lead">Разобрано по законам ' + esc(srvName()) + ": у определения статьи, у связи цитата из закона.</p>";
  if (items.length) {
    h += '<label class="field dfilter">' + IC.search + '<input type="search" data-dfilter placeholder="' + esc(sec.ph) + '" aria-label="' + esc(sec.ph) + '"></label>' +
      '<div class="dlist">' + items.map((e, i) => '<details class="fold dterm" data-i="' + i + '" data-names="' + esc([e.name].concat(e.also).join(" ").toLowerCase()) + '"><summary><b>' +
        esc(upFirst(e.name)) + "</b>" + (e.also.length ? " <small>" + esc(e.also.slice(0, 2).join(", ")) + "</small>" : "") + IC.down + '</summary><div class="fb"></div></details>').join("") +
      '</div><p class="dnone" hidden>Ничего не нашлось. Попробуйте другое слово или спросите AI.</p>';
  } else {
    h += '<div class="card empty"><h3>Пока пусто</h3><p>' + esc(sec.empty) + "</p></div>";
  }
  readerBox(h + "</div>", sec.name, (box) => {
    for (const d of qsa(box, "details.dterm")) {
      d.addEventListener("toggle", () => {
        const body = d.querySelector(".fb");
        if (!d.open || body.innerHTML) return;
        body.innerHTML = termBody(items[Number(d.dataset.i)]);
        bindIn(body);
      });
    }
    const f = box.querySelector("[data-dfilter]");
    if (f) f.addEventListener("input", () => {
      const q = f.value.trim().toLowerCase();
      let shown = 0;
      for (const d of qsa(box, "details.dterm")) {
        const on = !q || d.dataset.names.includes(q);
        d.hidden = !on;
        if (on) shown++;
      }
      box.querySelector(".dnone").hidden = shown > 0;
    });
  }, "dict:" + key);
}

function termBody(e) {
  let h = e.def ? '<p class="def">' + rich(e.def) + "</p>" : "";
  for (const l of e.links) {
    if (!l || typeof l !== "object") continue;
    h += '<div class="dlink"><p class="eyebrow">' + (l.not ? "Не входит в" : "Входит в") + "</p><p><b>" + esc(txt(l.parent)) + "</b></p>" +
      (txt(l.why) ? "<p>" + rich(txt(l.why)) + "</p>" : "") +
      list(l.quotes).slice(0, 2).map((q) => '<blockquote class="quote"><p>' + esc(txt(q && q.quote)) + "</p>" + (txt(q && q.ref) ? "<cite>" + linkify(esc(q.ref)) + "</cite>" : "") + "</blockquote>").join("") + "</div>";
  }
  const law = e.law.slice(0, 3);
  if (law.length) h += '<div class="dlaw"><h5>Как сказано в законе</h5>' + law.map((q) => '<blockquote class="quote"><p>' + esc(txt(q)) + "</p></blockquote>").join("") + "</div>";
  const refs = e.refs.slice(0, 12);
  if (refs.length) h += '<p class="drefs">' + refs.map((r) => linkify(esc(txt(r)))).join(" ") + "</p>";
  return h;
}

// ---- changes ----
const MSK = "Europe/Moscow";
const mskDay = (t) => new Intl.DateTimeFormat("ru-RU", { day: "numeric", month: "long", timeZone: MSK }).format(new Date(t * 1000));
const mskTime = (t) => new Intl.DateTimeFormat("ru-RU", { hour: "2-digit", minute: "2-digit", hour12: false, timeZone: MSK }).format(new Date(t * 1000));

function chgList(area) {
  const items = (chgData || []).filter((c) => area === "all" || c.area === area);
  if (!items.length) {
    return '<p class="cempty">' + (chgOk ? "Правок в этом разделе пока не было." : "Лента правок недоступна: нет связи с " + esc(SITE_HOST) + ".") + "</p>";
  }
  let h = "";
  let day = "";
  for (const c of items) {
    const t = Number(c.opened) || 0;
    const d = mskDay(t);
    if (d !== day) { h += '<h4 class="sh cday">' + esc(d) + "</h4>"; day = d; }
    h += '<div class="chg"><p class="cmeta"><span class="num">' + esc(mskTime(t)) + " МСК</span> " + esc(txt(c.who)) + "</p>" +
      list(c.docs).map((doc) => {
        const k = KIND[doc.kind] || KIND.diff;
        const places = list(doc.places);
        return '<details class="fold cdoc" data-name="' + esc(txt(c.name)) + '" data-tid="' + esc(txt(doc.tid)) + '" data-kind="' + esc(txt(doc.kind)) + '"><summary><span class="ct">' + esc(txt(doc.title)) + "</span>" +
          '<span class="tag ' + k[1] + '">' + esc(k[0]) + "</span>" + places.slice(0, 4).map((p) => '<span class="tag place">' + esc(txt(p)) + "</span>").join("") +
          (places.length > 4 ? '<span class="tag place">+' + (places.length - 4) + "</span>" : "") + IC.down + '</summary><div class="fb"></div></details>';
      }).join("") + "</div>";
  }
  return h;
}

function wireChanges(box) {
  for (const d of qsa(box, "details.cdoc")) {
    d.addEventListener("toggle", async () => {
      const body = d.querySelector(".fb");
      if (!d.open || body.innerHTML) return;
      body.innerHTML = '<p class="wait">Загружаю правку…</p>';
      body.innerHTML = await chgBody(d.dataset.name, d.dataset.tid);
      bindIn(body);
    });
  }
}

async function openChanges() {
  const ok = choose(inPane());
  if (chgData == null) await loadChanges();
  if (!ok()) return;
  let area = "all";
  const h = '<div class="reader changes"><div class="rhead">' + backBtn() + '<b class="dtitle">Правки · ' + esc(srvName()) + "</b></div>" +
    '<p class="lead">Что изменили на форуме в законах, уставах и правилах проекта. История с 8 октября 2026 года, как в ленте на ' + esc(SITE_HOST) + ".</p>" +
    '<div class="seg2 areas">' + Object.keys(AREAS).map((k) => '<button type="button" data-area="' + k + '" class="' + (k === area ? "on" : "") + '">' + AREAS[k] + "</button>").join("") + "</div>" +
    '<div class="clist">' + chgList(area) + "</div></div>";
  readerBox(h, "Правки", (box) => {
    wireChanges(box);
    for (const b of qsa(box, "[data-area]")) {
      b.addEventListener("click", () => {
        area = b.dataset.area;
        for (const x of qsa(box, "[data-area]")) x.classList.toggle("on", x === b);
        const l = box.querySelector(".clist");
        l.innerHTML = chgList(area);
        wireChanges(l);
        bindIn(l);
      });
    }
  }, "changes");
}

// A forum line: escaped first, then only the bare strike, bold and underline tags come back.
export function chgLine(line) {
  return esc(String(line == null ? "" : line).replace(/^\s*[➕➖]\s*/u, ""))
    .replace(/&lt;(\/?)(s|b|u)&gt;/g, "<$1$2>");
}

async function chgBody(name, tid) {
  const fail = "<p>Не удалось загрузить правку: нет связи с " + esc(SITE_HOST) + ".</p>";
  const d = await getJSON(api("/ui/changes/item", { name }));
  if (!d || typeof d !== "object") return fail;
  const doc = list(d.docs).find((x) => x && String(x.tid) === String(tid));
  if (!doc) return fail;
  const hunks = list(doc.hunks).filter((x) => x && list(x.lines).length);
  let h = hunks.length
    ? hunks.map((x) => {
      const lab = txt(x.label);
      const cls = lab === "добавлено" ? "green" : lab === "удалено" ? "red" : "";
      return '<div class="hunk"><p><b>' + esc(txt(x.place)) + "</b>" + (lab ? ' <span class="tag ' + cls + '">' + esc(lab) + "</span>" : "") + "</p>" +
        list(x.lines).map((l) => '<p class="hl">' + chgLine(l) + "</p>").join("") + "</div>";
    }).join("")
    : "<p>" + esc(KIND_TEXT[doc.kind] || "Текст правки смотрите в теме на форуме.") + "</p>";
  if (/^https:\/\//.test(txt(doc.url))) h += '<div class="acts"><button type="button" class="btn sm" data-url="' + esc(doc.url) + '">' + IC.send + "Тема на форуме</button></div>";
  return h;
}
