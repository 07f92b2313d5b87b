// ---- readers: procedures, lists, whole laws and the source pane ----
const KIND_TAG = { "процедура": "порядок", "обязанность": "обязан", "разрешение": "вправе", "запрет": "нельзя", "организация": "полномочия", "определение": "понятие" };

const inPane = () => prefs.design === "b" && paneVisible();

// Draws a reading page into the source pane (design b) or the content.
function readerBox(html, crumb, after, key) {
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
function openProc(id) { showTopic(id); }

function itemsByUid(toc) {
  const m = new Map();
  for (const ch of list(toc && toc.chapters)) for (const it of list(ch.items)) if (it && it.uid) m.set(it.uid, it);
  return m;
}
const itemBody = (it) => (it ? normBody(it) || String(it.title || "") : "");

async function procPage(topic) {
  hideDrop();
  screen = "main";
  const ok = choose(false);
  const main = topic.main && typeof topic.main === "object" ? topic.main : null;
  const toc = main ? await loadToc(main.code) : null;
  if (!ok()) return;
  const items = itemsByUid(toc);
  const lawName = main ? txt(main.law) || txt(toc && toc.law) : "";
  let h = '<div class="reader proc"><div class="rhead">' + backBtn() + '<div class="rt"><b class="dtitle">' + esc(topic.name) + "</b> по законам " + esc(srvName()) + "</div>" +
    (main && topic.id ? memoChk("procs", topic.id) : "") + "</div>";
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
  memoWire(out);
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

function openList(id) {
  const ok = choose(inPane());
  loadHome().then((hd) => {
    const l = hd && list(hd.lists).find((x) => x && x.id === id);
    if (!l || !ok()) return;
    const items = list(l.items);
    let h = '<div class="reader listpage"><div class="rhead">' + backBtn() + '<b class="dtitle">' + esc(l.name) + " · " + esc(srvName()) + "</b>" +
      (items.length ? memoChk("lists", l.id) : "") + "</div>";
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
    readerBox(h + "</div>", l.name, memoWire, "list:" + id);
  });
}

// A pointer resting on a law's link, or a press on it, starts the law's requests before its click.
function preloadLaw(code) {
  loadToc(code).then((src) => {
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

async function openLaw(code, at) {
  if (!code) return;
  const pane = inPane();
  const ok = choose(pane);
  const loading = lawLoading();
  const src = await loadToc(code);
  if (!ok()) { loading(); return; }
  if (!src) { status("warn", "Закон не открылся"); return; }
  await loadHome();
  if (!ok()) { loading(); return; }
  const law = txt(src.law);
  const chapters = list(src.chapters).map((c) => ({ name: txt(c.name), items: list(c.items).slice() }));
  const bare = new Set();
  for (const c of chapters) for (const it of c.items) if (!TERM_RE.test(txt(it.article))) bare.add(txt(it.article));
  for (const c of chapters) {
    c.items = c.items.filter((it) => {
      const m = TERM_RE.exec(txt(it.article));
      if (!m || !bare.has(m[1])) return true;
      if (at && (at === it.article || at === it.uid)) at = m[1];
      return false;
    });
  }
  const all = chapters.flatMap((c) => c.items);
  const [dl] = await Promise.all([loadDosList(law), loadPens(all.map((it) => it.uid))]);
  const dosArts = new Set(dl);
  if (!ok()) { loading(); return; }
  const atItem = at ? all.find((it) => it.uid === at || txt(it.article) === at) : null;
  const box = pane ? $("pane") : $("out");
  const scroller = pane ? box : $("scroll");
  // Measured before the text goes in: one layout of the whole law instead of two.
  const wide = scroller.clientWidth >= 640;
  // The table of contents by whole chapters, a few hundred links a task after the first screen.
  // A closed table (a narrow reader) carries about a hundred of them with the first screen, ready
  // to be opened; the open one beside the text carries none, as its links, laid out and painted,
  // cost the first screen more than its articles. Chapters added later mark the link marked last.
  let tocOn = atItem ? atItem.uid : "";
  // The height a chapter of the open table stands at until it is laid out, once its first chapter
  // has shown the height of a heading and of a link.
  let tocHead = 0, tocLink = 0;
  const chapterSize = (c) => (tocLink ? ' style="contain-intrinsic-size: auto ' + (tocHead + c.items.length * tocLink) + 'px"' : "");
  const chapterHtml = (c) => '<details class="fold tch" open' + chapterSize(c) + '><summary>' + esc(c.name || law) + ' <span class="cnt num">' + c.items.length + "</span>" + IC.down + "</summary>" +
    c.items.map((it) => '<a class="tl' + (it.uid === tocOn ? " on" : "") + '"' + KEY_ROLE + ' data-to="' + esc(it.uid) + '"><span class="tn">' + esc(it.article) + '</span><span class="tt">' +
      esc(txt(it.title)) + '</span><span class="tp">' + esc(shortPen(penCache.get(it.uid) || it)) + "</span></a>").join("") + "</details>";
  let tocDrawn = 0;
  const tocUntil = (links) => {
    let end = tocDrawn;
    for (let n = 0; end < chapters.length && n < links; end++) n += chapters[end].items.length;
    return end;
  };
  const tocFirst = wide ? 0 : tocUntil(100);
  const tocHtml = chapters.slice(0, tocFirst).map(chapterHtml).join("");
  tocDrawn = tocFirst;
  const artHtml = (it) => {
    const body = normBody(it);
    const title = artTitle(it.title, law);
    const first = txt(it.article).split(" ")[0];
    return '<section class="lart" id="' + laId(it.uid) + '" data-art="' + esc(it.uid) + '"><div class="lah"><span class="anum m">' + esc(it.article) + "</span>" +
      '<span class="pens" data-pen="' + esc(it.uid) + '"></span><span class="lacts">' + memoChk("arts", it.uid) +
      (dosArts.has(first) ? '<button type="button" class="btn sm dosb" data-dosb="' + esc(first) + '">Досье</button>' : "") + "</span></div>" +
      (title && body && body !== title ? '<h4 class="at">' + esc(title) + "</h4>" : "") + '<div class="ab">' + lawHtml(body || txt(it.title)) + "</div></section>";
  };
  // The text in pieces, one per article, each chapter's heading before its first article; made
  // when drawn, so the first screen costs only its own articles.
  const pieces = [];
  let atPiece = -1;
  for (const c of chapters) {
    const head = c.name ? '<h3 class="lch">' + esc(c.name) + "</h3>" : "";
    if (!c.items.length && head) pieces.push(() => head);
    c.items.forEach((it, i) => {
      if (it === atItem) atPiece = pieces.length;
      pieces.push(() => (i === 0 ? head : "") + artHtml(it));
    });
  }
  const pinned = pins().includes(code);
  const html = '<div class="reader lawread' + (wide ? " wide" : "") + '"><div class="rhead lhead">' + backBtn() + '<b class="dtitle">' + esc(law) + "</b>" +
    '<label class="pin"><input type="checkbox" data-pinc' + (pinned ? " checked" : "") + "> Закрепить на главной</label><i class=\"rprog\"></i></div>" +
    '<details class="fold toc"><summary>Оглавление <span class="cnt num">' + all.length + "</span>" + IC.down + "</summary>" + tocHtml + "</details>" +
    '<div class="ltext"></div></div>';
  box.innerHTML = pane ? '<div class="pbody">' + html + "</div>" : html;
  if (pane) { box.scrollTop = 0; loading(); } else { $("scroll").scrollTop = 0; ready(); }
  const toc = box.querySelector(".toc");
  // A wide reading area keeps the open table in a column beside the text.
  if (wide) toc.open = true;
  box.querySelector("[data-pinc]").addEventListener("change", (e) => setPin(code, e.target.checked));
  bindIn(box);
  const text = box.querySelector(".ltext");
  const watch = spy(box.querySelector(".lawread"), (uid) => { tocOn = uid; });
  let drawn = 0;
  // Each piece of text is wired before it goes in, so a piece costs only its own articles.
  const drawTo = (end) => {
    const t = document.createElement("template");
    t.innerHTML = pieces.slice(drawn, end).map((piece) => piece()).join("");
    const secs = qsa(t.content, ".lart");
    bindIn(t.content);
    memoWire(t.content);
    decorate(t.content);
    text.append(t.content);
    drawn = end;
    for (const b of secs.map((sec) => sec.querySelector("[data-dosb]")).filter(Boolean)) {
      b.addEventListener("click", () => {
        const sec = b.closest(".lart");
        const open = sec.querySelector(".dslot");
        if (open) { open.remove(); b.classList.remove("on"); return; }
        const slot = document.createElement("div");
        slot.className = "dslot";
        slot.dataset.dos = law + "|" + b.dataset.dosb;
        sec.appendChild(slot);
        b.classList.add("on");
        decorate(sec);
      });
    }
    if (watch) watch(secs);
  };
  // What is on screen first (from the article opened at, when there is one), the rest after it
  // has been shown, twenty articles a task.
  const FIRST = 12, STEP = 20;
  drawTo(Math.min(pieces.length, Math.max(FIRST, atPiece + FIRST)));
  while (drawn < pieces.length && text.getBoundingClientRect().bottom < scroller.getBoundingClientRect().bottom) drawTo(Math.min(pieces.length, drawn + FIRST));
  const drawRest = () => { if (text.isConnected && drawn < pieces.length) drawTo(pieces.length); };
  let started = false;
  const more = () => {
    started = true;
    if (!text.isConnected || drawn >= pieces.length) return;
    drawTo(Math.min(pieces.length, drawn + STEP));
    setTimeout(more, 0);
  };
  // The rest of the table of contents starts with the rest of the text.
  const start = () => { if (!started) { tocMore(); more(); } };
  // A window that draws no frames (hidden) still gets the rest.
  requestAnimationFrame(() => setTimeout(start, 0));
  setTimeout(start, 200);
  const wireToc = (links) => {
    for (const a of links) a.addEventListener("click", () => {
      tocOn = a.dataset.to;
      tocMark(box, a, false);
      if (!wide) toc.open = false;
      drawRest();
      const sec = document.getElementById(laId(a.dataset.to));
      if (!sec) return;
      scrollToArticle(scroller, sec);
      sec.classList.remove("flash");
      void sec.offsetWidth;
      sec.classList.add("flash");
    });
  };
  wireToc(qsa(toc, "[data-to]"));
  let tocEnd;
  const tocDone = new Promise((resolve) => { tocEnd = resolve; });
  const tocMore = () => {
    if (!toc.isConnected || tocDrawn >= chapters.length) { tocEnd(); return; }
    const first = wide && !tocLink && toc.querySelector(".tch");
    if (first && first.querySelector(".tl")) {
      tocHead = first.querySelector("summary").offsetHeight;
      tocLink = first.querySelector(".tl").offsetHeight;
      qsa(toc, ".tch").forEach((el, i) => { el.style.containIntrinsicSize = "auto " + (tocHead + chapters[i].items.length * tocLink) + "px"; });
    }
    const end = tocUntil(300);
    const t = document.createElement("template");
    t.innerHTML = chapters.slice(tocDrawn, end).map(chapterHtml).join("");
    tocDrawn = end;
    wireToc(qsa(t.content, "[data-to]"));
    // The open table shows the marked link once it comes.
    const marked = wide && tocOn ? t.content.querySelector('[data-to="' + CSS.escape(tocOn) + '"]') : null;
    toc.append(t.content);
    if (marked) tocMark(box, marked, true);
    setTimeout(tocMore, 0);
  };
  if (atItem) {
    setTimeout(() => {
      const sec = document.getElementById(laId(atItem.uid));
      if (sec) scrollToArticle(scroller, sec, false);
    }, 50);
  }
  if (!pane) pushKey("law:" + code, () => openLaw(code), clip(law, 34));
  await tocDone;
}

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
function paneEmpty() {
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
    '<button type="button" class="btn sm" data-copyn="' + esc(n.uid || uid) + '">' + IC.copy + "Копировать</button>" + memoChk("arts", n.uid || uid) + "</div>" +
    '<div data-dos="' + esc((n.law || "") + "|" + num) + '"></div></div>';
  for (const el of qsa(document, "[data-src]")) {
    const on = el.dataset.src === uid;
    el.classList.toggle("on", on);
    el.classList.toggle("cur", on);
  }
  bindIn(pane);
  memoWire(pane);
  decorate(pane);
}
function showInPane(uid, model) { return paneNorm(uid, model); }
function paneVisible() {
  const p = $("pane");
  return !!p && getComputedStyle(p).display !== "none";
}
