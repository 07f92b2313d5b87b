import { $, clip, countOf, esc, IC, qsa } from "./core.js";
import { motionOn, prefs, setScreenName, srvName } from "./prefs.js";
import { bindIn, KEY_ROLE } from "./bind.js";
import { hideDrop } from "./drop.js";
import { loadDosList, loadHome, loadToc, loadTocHead, pins, setPin } from "./lawdata.js";
import { list, txt, uidsOf } from "./model.js";
import { backBtn, choose, pushKey, pushView } from "./nav.js";
import { artTitle, decorate, dossierOf, lawHtml, linkify, loadNorm, loadPens, normBody, openDossier, penCache, refsCalls, rich, shortPen } from "./refs.js";
import { ready, status, statusSays, stKind } from "./status.js";
import { viewsCalls } from "./views.js";

// What this module calls in the modules above it: each of them sets its own as it loads.
export const readersCalls = { memoChk: null, memoWire: null };

// ---- readers: procedures, lists, whole laws and the source pane ----
const KIND_TAG = { "процедура": "порядок", "обязанность": "обязан", "разрешение": "вправе", "запрет": "нельзя", "организация": "полномочия", "определение": "понятие" };

export const inPane = () => prefs.design === "b" && paneVisible();

// Draws a reading page into the source pane (design b) or the content.
export function readerBox(html, crumb, after, key) {
  let box;
  if (inPane()) {
    box = $("pane");
    box.innerHTML = '<div class="pbody">' + html + "</div>";
    box.scrollTop = 0;
  } else {
    box = $("out");
    box.innerHTML = html;
    $("scroll").scrollTop = 0;
    ready();
    const again = () => readerBox(html, crumb, after, key);
    if (key) pushKey(key, again, crumb); else pushView(again, crumb);
  }
  if (after) after(box);
  bindIn(box);
  return box;
}

function showTopic(id) {
  loadHome().then((h) => {
    const t = h && list(h.topics).find((x) => x && x.id === id);
    if (t) procPage(t);
  });
}
export function openProc(id) { showTopic(id); }

export function itemsByUid(toc) {
  const m = new Map();
  for (const ch of list(toc && toc.chapters)) for (const it of list(ch.items)) if (it && it.uid) m.set(it.uid, it);
  return m;
}
const itemBody = (it) => (it ? normBody(it) || String(it.title || "") : "");

export async function procPage(topic) {
  hideDrop();
  setScreenName("main");
  const ok = choose(false);
  const main = topic.main && typeof topic.main === "object" ? topic.main : null;
  const toc = main ? await loadToc(main.code) : null;
  if (!ok()) return;
  const items = itemsByUid(toc);
  const lawName = main ? txt(main.law) || txt(toc && toc.law) : "";
  let h = '<div class="reader proc"><div class="rhead">' + backBtn() + '<div class="rt"><b class="dtitle">' + esc(topic.name) + "</b> по законам " + esc(srvName()) + "</div>" +
    (main && topic.id ? readersCalls.memoChk("procs", topic.id) : "") + "</div>";
  if (main) {
    h += '<p class="lawline">' + esc(lawName) + (main.chapter ? " · <b>" + esc(main.chapter) + "</b>" : "") + "</p>";
    const steps = list(main.steps);
    h += '<div class="psteps">' + steps.map((st) => {
      let body = list(st.items).map((u) => itemBody(items.get(u))).filter(Boolean).join("\n\n");
      const title = String(st.title || "").trim();
      const long = title.length > 100;
      if (long && !body.startsWith(title)) body = title + (body ? "\n\n" + body : "");
      const head = artTitle(title, lawName) && !long && !body.startsWith(title) ? title : "";
      const open = main.whole || st.uid === main.top;
      if (open) {
        return '<div class="card pstep open"><div class="ph"><span class="anum m">' + esc(st.art) + "</span>" + (head ? "<b>" + esc(head) + "</b>" : "") + "</div>" +
          '<div class="ab">' + procHtml(body) + "</div></div>";
      }
      return '<details class="fold pstep"><summary><span class="sn">' + esc(st.art) + "</span> " + esc(clip(head || body, 120)) + IC.down + "</summary>" +
        '<div class="ab">' + procHtml(body) + "</div></details>";
    }).join("") + "</div>";
    const first = steps[0] && list(steps[0].items)[0];
    h += '<div class="acts"><button type="button" class="btn sm" data-law="' + esc(main.code) + '" data-at="' + esc(first || "") + '">' + IC.book + "Весь закон</button></div>";
  } else {
    h += '<div class="card"><h3>Отдельного порядка нет</h3><p>В законах ' + esc(srvName()) + " эта процедура не описана своей главой или статьей. Ниже нормы, которые ее касаются.</p></div>";
  }
  const more = list(topic.more);
  if (more.length) {
    h += '<div class="blk"><h4 class="sh">' + (main ? "Что еще важно" : "Нормы по теме") + " " + countOf(more.length) + "</h4>" +
      more.map((r) => '<div class="row more" data-uid="' + esc(r.uid) + '"><span class="fr">' + esc(r.ref) + "</span>" +
        (KIND_TAG[r.kind] ? '<span class="tag">' + esc(KIND_TAG[r.kind]) + "</span>" : "") + '<span class="ft">' + esc(r.summary) + "</span></div>").join("") + "</div>";
  }
  h += "</div>";
  const out = $("out");
  out.innerHTML = h;
  bindIn(out);
  readersCalls.memoWire(out);
  $("scroll").scrollTop = 0;
  ready();
  if (prefs.design === "b") { if (more[0]) paneNorm(more[0].uid, null); else paneEmpty(); }
  pushKey("proc:" + topic.id, () => procPage(topic), "Порядок");
}

// Procedure text: stage headings, numbered runs as lists, the rest as law text.
function procHtml(text) {
  const lines = String(text == null ? "" : text).split(/\r?\n/);
  let h = "";
  let plain = [];
  const flush = () => { if (plain.length) { h += '<div class="pt">' + lawHtml(plain.join("\n")) + "</div>"; plain = []; } };
  const NUM_LINE = /^\s*\d+[.)]\s+\S/;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (/^\s*(?:стадия|этап|шаг)\s*\d/i.test(line)) { flush(); h += '<p class="stage"><b>' + rich(line.trim()) + "</b></p>"; continue; }
    if (NUM_LINE.test(line) && i + 1 < lines.length && NUM_LINE.test(lines[i + 1])) {
      flush();
      let j = i;
      const items = [];
      while (j < lines.length && NUM_LINE.test(lines[j])) { items.push(lines[j].replace(/^\s*\d+[.)]\s+/, "")); j++; }
      h += '<ol class="nl">' + items.map((x) => "<li>" + rich(x) + "</li>").join("") + "</ol>";
      i = j - 1;
      continue;
    }
    plain.push(line);
  }
  flush();
  return h;
}

export function openList(id) {
  const ok = choose(inPane());
  loadHome().then((hd) => {
    const l = hd && list(hd.lists).find((x) => x && x.id === id);
    if (!l || !ok()) return;
    const items = list(l.items);
    let h = '<div class="reader listpage"><div class="rhead">' + backBtn() + '<b class="dtitle">' + esc(l.name) + " · " + esc(srvName()) + "</b>" +
      (items.length ? readersCalls.memoChk("lists", l.id) : "") + "</div>";
    if (txt(l.def)) h += '<div class="blk"><h4 class="sh">Что говорит закон</h4><p class="def">' + rich(l.def) + "</p></div>";
    if (items.length) {
      h += '<div class="blk"><h4 class="sh vio">' + (l.place ? "Входят" : "Кто входит") + " " + countOf(items.length) + '</h4><div class="rows">' + items.map((it) => {
        const name = txt(it.name);
        const sub = list(it.sub).filter(Boolean);
        const q = it.quote && typeof it.quote === "object" ? it.quote : null;
        return '<div class="row lrow"><b>' + esc(name.charAt(0).toUpperCase() + name.slice(1)) + "</b>" +
          (sub.length ? '<p class="sub">в том числе: ' + esc(sub.join(", ")) + "</p>" : "") + (txt(it.why) ? '<p class="t">' + rich(it.why) + "</p>" : "") +
          (q && txt(q.quote) ? '<p class="q">«' + esc(clip(q.quote, 160)) + "»" + (txt(q.ref) ? " " + linkify(esc(q.ref)) : "") + "</p>" : "") + "</div>";
      }).join("") + "</div></div>";
    } else {
      h += '<div class="card"><p>Состав этой категории в законах сервера отдельно не перечислен.</p></div>';
    }
    readerBox(h + "</div>", l.name, readersCalls.memoWire, "list:" + id);
  });
}

// A pointer resting on a law's link, or a press on it, starts the requests of the law's first
// screen before its click.
function preloadLaw(code) {
  loadTocHead(code).then((src) => {
    if (!src) return;
    loadDosList(txt(src.law));
    loadPens(list(src.chapters).flatMap((c) => list(c.items).map((it) => it.uid)));
  });
}
const lawLink = (target) => {
  const link = target instanceof Element && target.closest("[data-law]");
  return link && link.dataset.law ? link : null;
};
const LAW_REST_MS = 80;
let lawRest = 0;
addEventListener("pointerover", (e) => {
  clearTimeout(lawRest);
  const link = lawLink(e.target);
  if (link) lawRest = setTimeout(() => preloadLaw(link.dataset.law), LAW_REST_MS);
}, { capture: true, passive: true });
addEventListener("pointerdown", (e) => {
  const link = e.button === 0 && lawLink(e.target);
  if (link) preloadLaw(link.dataset.law);
}, { capture: true, passive: true });

// While a law loads the status line says so; a law drawn into the source pane gives the line back
// to what it said before, unless something else has spoken since.
const LAW_LOADING = "Открываю закон";
let lawWas = null, lawLoads = 0;
function lawLoading() {
  // A law opened while another still loads gives back what the line said before the first.
  const was = statusSays(LAW_LOADING) && lawWas ? lawWas : [stKind, $("stx").textContent, $("stt").textContent];
  const mine = ++lawLoads;
  lawWas = was;
  status("load", LAW_LOADING);
  return () => { if (mine === lawLoads && statusSays(LAW_LOADING)) status(...was); };
}

const laId = (uid) => "la-" + String(uid).replace(/[^A-Za-z0-9_-]/g, "_");
const TERM_RE = /^(\d+(?:\.\d+)*)\s+\S/;

// The law's chapters with their items; an item that is only a term of an article the law also
// has bare is left out, and an address at it goes to that article.
function lawChapters(src, at) {
  const chapters = list(src.chapters).map((c) => ({ name: txt(c.name), items: list(c.items).slice() }));
  const bare = new Set();
  for (const c of chapters) for (const it of c.items) if (!TERM_RE.test(txt(it.article))) bare.add(txt(it.article));
  for (const c of chapters) {
    c.items = c.items.filter((it) => {
      const m = TERM_RE.exec(txt(it.article));
      if (!m || !bare.has(m[1])) return true;
      if (at && (at === it.uid || at === it.article)) at = m[1];
      return false;
    });
  }
  return { chapters, at };
}

// The articles of a law's chapters, and the one the reader opens at.
function lawParts(src, at) {
  const shown = lawChapters(src, at);
  const all = shown.chapters.flatMap((c) => c.items);
  const atItem = shown.at ? all.find((it) => it.uid === shown.at || txt(it.article) === shown.at) : null;
  return { chapters: shown.chapters, all, atItem };
}

// What the first screen of a law's reader needs: its first chapters (the whole law when it opens
// at an article beyond them), the laws' home, its dossier list and the penalties of those
// articles. Null when the law did not come, undefined when the player has chosen something else
// meanwhile.
async function loadLaw(code, at, ok) {
  let src = await loadTocHead(code);
  if (!ok()) return undefined;
  if (!src) return null;
  let parts = lawParts(src, at);
  if (src.more && at && !parts.atItem) {
    src = await loadToc(code);
    if (!ok()) return undefined;
    if (!src) return null;
    parts = lawParts(src, at);
  }
  await loadHome();
  if (!ok()) return undefined;
  const law = txt(src.law);
  const [dl] = await Promise.all([loadDosList(law), loadPens(parts.all.map((it) => it.uid))]);
  if (!ok()) return undefined;
  const more = !!src.more;
  return { law, code, ...parts, more, count: more ? Number(src.total) || parts.all.length : parts.all.length, dosArts: new Set(dl) };
}

// The chapters after the first ones, with the penalties of their articles; the reader goes on
// with them from where it is. Without them it ends with the first chapters.
async function loadLawRest(r) {
  if (!r.more) return;
  const src = await loadToc(r.code);
  if (!src) return;
  const rest = lawParts(src, "");
  await loadPens(rest.all.map((it) => it.uid));
  r.chapters = rest.chapters;
  r.all = rest.all;
  r.more = false;
  lawPieces(r);
  const count = r.toc && r.toc.querySelector(":scope > summary .cnt");
  if (count) count.textContent = r.all.length;
}

function lawArticleHtml(r, it) {
  const body = normBody(it);
  const title = artTitle(it.title, r.law);
  const first = txt(it.article).split(" ")[0];
  return '<section class="lart" id="' + laId(it.uid) + '" data-art="' + esc(it.uid) + '"><div class="lah"><span class="anum m">' + esc(it.article) + "</span>" +
    '<span class="pens" data-pen="' + esc(it.uid) + '"></span><span class="lacts">' + readersCalls.memoChk("arts", it.uid) +
    (r.dosArts.has(first) ? '<button type="button" class="btn sm dosb" data-dosb="' + esc(first) + '">Досье</button>' : "") + "</span></div>" +
    (title && body && body !== title ? '<h4 class="at">' + esc(title) + "</h4>" : "") + '<div class="ab">' + lawHtml(body || txt(it.title)) + "</div></section>";
}

// The text in pieces, one per article, each chapter's heading before its first article; made
// when drawn, so the first screen costs only its own articles.
function lawPieces(r) {
  r.pieces = [];
  r.atPiece = -1;
  for (const c of r.chapters) {
    const head = c.name ? '<h3 class="lch">' + esc(c.name) + "</h3>" : "";
    if (!c.items.length && head) r.pieces.push(() => head);
    c.items.forEach((it, i) => {
      if (it === r.atItem) r.atPiece = r.pieces.length;
      r.pieces.push(() => (i === 0 ? head : "") + lawArticleHtml(r, it));
    });
  }
}

// The table of contents by whole chapters, a few hundred links a task after the first screen.
// A closed table (a narrow reader) carries about a hundred of them with the first screen, ready
// to be opened; the open one beside the text carries none, as its links, laid out and painted,
// cost the first screen more than its articles. Chapters added later mark the link marked last.
// Until its first chapter has shown the height of a heading and of a link (tocHead, tocLink), a
// chapter of the open table stands at no height of its own.
function tocChapterHtml(r, c) {
  const size = r.tocLink ? ' style="contain-intrinsic-size: auto ' + (r.tocHead + c.items.length * r.tocLink) + 'px"' : "";
  return '<details class="fold tch" open' + size + '><summary>' + esc(c.name || r.law) + ' <span class="cnt num">' + c.items.length + "</span>" + IC.down + "</summary>" +
    c.items.map((it) => '<a class="tl' + (it.uid === r.tocOn ? " on" : "") + '"' + KEY_ROLE + ' data-to="' + esc(it.uid) + '"><span class="tn">' + esc(it.article) + '</span><span class="tt">' +
      esc(txt(it.title)) + '</span><span class="tp">' + esc(shortPen(penCache.get(it.uid) || it)) + "</span></a>").join("") + "</details>";
}

// The chapters that come next, up to the one that passes the given number of links.
function tocChapters(r, links) {
  let end = r.tocDrawn;
  for (let n = 0; end < r.chapters.length && n < links; end++) n += r.chapters[end].items.length;
  const html = r.chapters.slice(r.tocDrawn, end).map((c) => tocChapterHtml(r, c)).join("");
  r.tocDrawn = end;
  return html;
}

function lawReaderHtml(r, code) {
  const pinned = pins().includes(code);
  const html = '<div class="reader lawread' + (r.wide ? " wide" : "") + '"><div class="rhead lhead">' + backBtn() + '<b class="dtitle">' + esc(r.law) + "</b>" +
    '<label class="pin"><input type="checkbox" data-pinc' + (pinned ? " checked" : "") + "> Закрепить на главной</label><i class=\"rprog\"></i></div>" +
    '<details class="fold toc"><summary>Оглавление <span class="cnt num">' + r.count + "</span>" + IC.down + "</summary>" + (r.wide ? "" : tocChapters(r, 100)) + "</details>" +
    '<div class="ltext"></div></div>';
  return r.pane ? '<div class="pbody">' + html + "</div>" : html;
}

function wireDossierButtons(r, secs) {
  for (const b of secs.map((sec) => sec.querySelector("[data-dosb]")).filter(Boolean)) {
    b.addEventListener("click", () => {
      const sec = b.closest(".lart");
      const open = sec.querySelector(".dslot");
      if (open) { open.remove(); b.classList.remove("on"); return; }
      const slot = document.createElement("div");
      slot.className = "dslot";
      slot.dataset.dos = r.law + "|" + b.dataset.dosb;
      sec.appendChild(slot);
      b.classList.add("on");
      decorate(sec);
    });
  }
}

// Each piece of text is wired before it goes in, so a piece costs only its own articles.
function drawLawText(r, end) {
  const t = document.createElement("template");
  t.innerHTML = r.pieces.slice(r.drawn, end).map((piece) => piece()).join("");
  const secs = qsa(t.content, ".lart");
  bindIn(t.content);
  readersCalls.memoWire(t.content);
  decorate(t.content);
  r.text.append(t.content);
  r.drawn = end;
  wireDossierButtons(r, secs);
  if (r.watch) r.watch(secs);
}

const drawLawRest = (r) => { if (r.text.isConnected && r.drawn < r.pieces.length) drawLawText(r, r.pieces.length); };

function wireTocLinks(r, links) {
  for (const a of links) a.addEventListener("click", () => {
    r.tocOn = a.dataset.to;
    tocMark(r.box, a, false);
    if (!r.wide) r.toc.open = false;
    drawLawRest(r);
    const sec = document.getElementById(laId(a.dataset.to));
    if (!sec) return;
    scrollToArticle(r.scroller, sec);
    sec.classList.remove("flash");
    void sec.offsetWidth;
    sec.classList.add("flash");
  });
}

// The rest of the table of contents, a task at a time; tocEnd is called once it is all in.
function drawTocRest(r) {
  const toc = r.toc;
  if (!toc.isConnected || r.tocDrawn >= r.chapters.length) { r.tocEnd(); return; }
  const first = r.wide && !r.tocLink && toc.querySelector(".tch");
  if (first && first.querySelector(".tl")) {
    r.tocHead = first.querySelector("summary").offsetHeight;
    r.tocLink = first.querySelector(".tl").offsetHeight;
    qsa(toc, ".tch").forEach((el, i) => { el.style.containIntrinsicSize = "auto " + (r.tocHead + r.chapters[i].items.length * r.tocLink) + "px"; });
  }
  const t = document.createElement("template");
  t.innerHTML = tocChapters(r, 300);
  wireTocLinks(r, qsa(t.content, "[data-to]"));
  // The open table shows the marked link once it comes.
  const marked = r.wide && r.tocOn ? t.content.querySelector('[data-to="' + CSS.escape(r.tocOn) + '"]') : null;
  toc.append(t.content);
  if (marked) tocMark(r.box, marked, true);
  setTimeout(() => drawTocRest(r), 0);
}

// What is on screen first (from the article opened at, when there is one), the rest after it has
// been shown: the chapters that follow, then the text twenty articles a task (first what fills the
// screen), and the rest of the table of contents beside it.
function drawLawScreens(r) {
  const FIRST = 12, STEP = 20;
  const fill = () => {
    while (r.drawn < r.pieces.length && r.text.getBoundingClientRect().bottom < r.scroller.getBoundingClientRect().bottom) {
      drawLawText(r, Math.min(r.pieces.length, r.drawn + FIRST));
    }
  };
  drawLawText(r, Math.min(r.pieces.length, Math.max(FIRST, r.atPiece + FIRST)));
  fill();
  const more = () => {
    if (!r.text.isConnected || r.drawn >= r.pieces.length) return;
    drawLawText(r, Math.min(r.pieces.length, r.drawn + STEP));
    setTimeout(more, 0);
  };
  let started = false;
  const start = async () => {
    if (started) return;
    started = true;
    await loadLawRest(r);
    if (r.text.isConnected) fill();
    drawTocRest(r);
    more();
  };
  // A window that draws no frames (hidden) still gets the rest.
  requestAnimationFrame(() => setTimeout(start, 0));
  setTimeout(start, 200);
}

// A let, so that the page tests can wrap it to wait for its calls (trackCalls).
export let openLaw = async function (code, at) {
  if (!code) return;
  const pane = inPane();
  const ok = choose(pane);
  const loading = lawLoading();
  const got = await loadLaw(code, at, ok);
  if (got === null) { status("warn", "Закон не открылся"); return; }
  if (!got) { loading(); return; }
  const box = pane ? $("pane") : $("out");
  const scroller = pane ? box : $("scroll");
  // Measured before the text goes in: one layout of the whole law instead of two.
  const r = { ...got, pane, box, scroller, wide: scroller.clientWidth >= 640, tocOn: got.atItem ? got.atItem.uid : "", tocHead: 0, tocLink: 0, tocDrawn: 0, drawn: 0 };
  lawPieces(r);
  box.innerHTML = lawReaderHtml(r, code);
  if (pane) { box.scrollTop = 0; loading(); } else { $("scroll").scrollTop = 0; ready(); }
  r.toc = box.querySelector(".toc");
  // A wide reading area keeps the open table in a column beside the text.
  if (r.wide) r.toc.open = true;
  box.querySelector("[data-pinc]").addEventListener("change", (e) => setPin(code, e.target.checked));
  bindIn(box);
  r.text = box.querySelector(".ltext");
  r.watch = spy(box.querySelector(".lawread"), (uid) => { r.tocOn = uid; });
  const tocDone = new Promise((resolve) => { r.tocEnd = resolve; });
  drawLawScreens(r);
  wireTocLinks(r, qsa(r.toc, "[data-to]"));
  if (r.atItem) {
    setTimeout(() => {
      const sec = document.getElementById(laId(r.atItem.uid));
      if (sec) scrollToArticle(scroller, sec, false);
    }, 50);
  }
  if (!pane) pushKey("law:" + code, () => openLaw(code), clip(r.law, 34));
  await tocDone;
};
export function setOpenLaw(fn) { openLaw = fn; }

// Brings an article to the top of its reader, or as near as the end of the law lets it. Articles
// not drawn yet stand at a guessed height and take their own once drawn, which moves the article
// after the scroll: the place is read again each frame until it holds. With motion the way there
// glides (aimed anew every frame); a press, wheel or key of the player's ends it where it is.
let glideRun = 0;
function scrollToArticle(scroller, sec, glide = motionOn()) {
  const run = ++glideRun;
  const INPUTS = ["wheel", "touchstart", "pointerdown", "keydown"];
  const cancel = () => { if (run === glideRun) glideRun++; };
  const done = () => { for (const e of INPUTS) removeEventListener(e, cancel, true); };
  for (const e of INPUTS) addEventListener(e, cancel, { capture: true, passive: true });
  const aim = () => {
    const margin = parseFloat(getComputedStyle(sec).scrollMarginTop) || 0;
    const top = scroller.scrollTop + sec.getBoundingClientRect().top - scroller.getBoundingClientRect().top - scroller.clientTop - margin;
    return Math.max(0, Math.min(scroller.scrollHeight - scroller.clientHeight, top));
  };
  const GLIDE_MS = 450;
  const from = scroller.scrollTop, t0 = performance.now();
  let still = 0, frames = 0;
  const step = (now) => {
    if (run !== glideRun || !sec.isConnected) { done(); return; }
    const p = glide ? Math.min(1, (now - t0) / GLIDE_MS) : 1;
    if (p < 1) {
      scroller.scrollTop = from + (aim() - from) * (1 - Math.pow(1 - p, 3));
    } else {
      const was = scroller.scrollTop;
      sec.scrollIntoView({ block: "start" });
      still = Math.abs(scroller.scrollTop - was) < 1 ? still + 1 : 0;
      if (still >= 2 || ++frames > 60) { done(); return; }
    }
    requestAnimationFrame(step);
  };
  if (glide) requestAnimationFrame(step); else step(t0);
}

function tocMark(box, a, follow) {
  for (const x of qsa(box, ".tl.on")) if (x !== a) x.classList.remove("on");
  a.classList.add("on");
  const ch = a.closest("details");
  if (ch) ch.open = true;
  if (!follow) return;
  const toc = box.querySelector(".toc");
  if (!toc) return;
  const tr = toc.getBoundingClientRect(), ar = a.getBoundingClientRect();
  if (ar.top - tr.top < 40 || tr.bottom - ar.bottom < 60) {
    toc.scrollTo({ top: toc.scrollTop + (ar.top - tr.top) - toc.clientHeight / 3, behavior: motionOn() ? "smooth" : "auto" });
  }
}

// The table of contents follows the article in view (marked(uid) hears of each mark); answers a
// function that watches sections drawn later.
function spy(box, marked) {
  if (!box || typeof IntersectionObserver !== "function") return;
  const scroller = box.closest(".scroll, .pane");
  const head = box.querySelector(".rhead");
  const toc = box.querySelector(".toc");
  if (!scroller || !head || !toc) return;
  const hh = () => head.getBoundingClientRect().height;
  box.style.setProperty("--rdh", hh() + "px");
  let io = null;
  const ro = new ResizeObserver(() => { if (!toc.isConnected) { stop(); return; } box.style.setProperty("--rdh", hh() + "px"); });
  const stop = () => { ro.disconnect(); if (io) io.disconnect(); };
  ro.observe(head);
  io = new IntersectionObserver((entries) => {
    if (!toc.isConnected) { stop(); return; }
    const hits = entries.filter((e) => e.isIntersecting).sort((a, b) => a.boundingClientRect.top - b.boundingClientRect.top);
    if (!hits.length) return;
    if (marked) marked(hits[0].target.dataset.art);
    const a = toc.querySelector('[data-to="' + CSS.escape(hits[0].target.dataset.art) + '"]');
    if (a) tocMark(box, a, true);
  }, { root: scroller, rootMargin: "-" + Math.round(hh() + 56) + "px 0px -55% 0px" });
  const watch = (secs) => { for (const s of secs) io.observe(s); };
  watch(qsa(box, ".lart"));
  const prog = box.querySelector(".rprog");
  if (prog) {
    const onScroll = () => {
      if (!toc.isConnected) { scroller.removeEventListener("scroll", onScroll); stop(); return; }
      const max = scroller.scrollHeight - scroller.clientHeight;
      prog.style.transform = "scaleX(" + (max > 0 ? Math.min(1, scroller.scrollTop / max) : 0) + ")";
    };
    scroller.addEventListener("scroll", onScroll, { passive: true });
  }
  return watch;
}

// ---- the source pane of design b ----
export function paneEmpty() {
  const p = $("pane");
  if (!p) return;
  if (prefs.design !== "b") { p.innerHTML = ""; return; }
  p.innerHTML = '<div class="phead"><p class="eyebrow">Источник</p></div><div class="pbody pempty"><h3>Здесь текст закона</h3>' +
    "<p>Нажмите статью в списке или номер нормы в ответе, и ее текст откроется здесь.</p></div>";
}

async function paneNorm(uid, model) {
  const pane = $("pane");
  if (!pane || !uid) return;
  if (dossierOf(uid)) { openDossier(uid); return; }
  const ok = choose(true);
  const n = await loadNorm(uid);
  if (!n || !ok()) return;
  const words = String(n.ref || "").split(" ");
  const code = words[0] || "", num = words[1] || "", rest = words.slice(2).join(" ");
  const srcs = model && Array.isArray(model.sources) ? model.sources : [];
  const pos = srcs.indexOf(uid);
  const why = model && Array.isArray(model.pos) ? model.pos.find((r) => uidsOf(r).includes(uid)) : null;
  const title = artTitle(n.title, n.law);
  pane.scrollTop = 0;
  pane.innerHTML = '<div class="phead"><p class="eyebrow">' + (pos >= 0 ? "Источник " + (pos + 1) + " из " + srcs.length : "Статья") + "</p></div>" +
    '<div class="pbody"><p class="lawname">' + esc(n.law || "") + '</p><div class="ah"><span class="anum">' + esc(num) + '</span><span class="pens" data-pen="' + esc(n.uid || uid) + '"></span></div>' +
    (rest ? '<h3 class="atitle">' + esc(rest) + "</h3>" : "") + (title ? '<h4 class="at">' + esc(title) + "</h4>" : "") +
    '<div class="atxt">' + lawHtml(normBody(n)) + "</div>" +
    (why ? '<div class="why"><h5>Почему это важно для ответа</h5><p>' + rich(txt(why.text)) + "</p></div>" : "") +
    '<div class="acts"><button type="button" class="btn sm" data-law="' + esc(code) + '" data-at="' + esc(num) + '">' + IC.book + "Весь закон</button>" +
    '<button type="button" class="btn sm" data-copyn="' + esc(n.uid || uid) + '">' + IC.copy + "Копировать</button>" + readersCalls.memoChk("arts", n.uid || uid) + "</div>" +
    '<div data-dos="' + esc((n.law || "") + "|" + num) + '"></div></div>';
  for (const el of qsa(document, "[data-src]")) {
    const on = el.dataset.src === uid;
    el.classList.toggle("on", on);
    el.classList.toggle("cur", on);
  }
  bindIn(pane);
  readersCalls.memoWire(pane);
  decorate(pane);
}
export function showInPane(uid, model) { return paneNorm(uid, model); }
export function paneVisible() {
  const p = $("pane");
  return !!p && getComputedStyle(p).display !== "none";
}

// What the modules below call here.
refsCalls.paneVisible = (...a) => paneVisible(...a);
refsCalls.readerBox = (...a) => readerBox(...a);
refsCalls.showInPane = (...a) => showInPane(...a);
viewsCalls.showInPane = (...a) => showInPane(...a);
