import { footer, placeholder, ready, status } from "./status.js";
import { $, esc, IC, qsa } from "./core.js";
import { account, aiHere, avail, last, lastQ, LAWS_READY, liveProjects, MODES, nextSeq, prefs, PROJECTS, savePrefs, screen, seq, SERVER, setLast, setScreenName, setServer, srvName } from "./prefs.js";
import { bindIn } from "./bind.js";
import { hideDrop } from "./drop.js";

// What this module calls in the modules above it: each of them sets its own as it loads.
export const navCalls = { dropNorms: null, ask: null, drawHome: null, dropPartTwoCaches: null, memoRebuild: null, motionBack: null, motionTabs: null, loadCodes: null, setRuleDocs: null, login: null, showQuota: null, setConv: null, setConvAt: null };

// ---- tabs, screen history, project and server ----
export const nav = { stack: [], fwd: [] };
export let navDir = "";
export function setNavDir(v) { navDir = v; }

export function pushView(fn, crumb, hero) {
  nav.stack.push({ fn, crumb: String(crumb || ""), hero: hero || null });
  nav.fwd = [];
  navUi();
}
export function navReset() { nav.stack = []; nav.fwd = []; navUi(); }
function fresh() { const my = seq; return () => my === seq; }
// Opening a law, an article or a reference is a choice like a tab or a question: it raises `seq`,
// so what an earlier choice still loads is dropped when it comes. A choice drawn into the source
// pane of design b leaves the content (and an answer on its way to it) alone and drops only the
// pane's earlier choices.
let paneSeq = 0;
export function choose(pane) {
  if (!pane) { nextSeq(); return fresh(); }
  const my = seq, mine = ++paneSeq;
  return () => my === seq && mine === paneSeq;
}

// A tab home leaves the answer behind: its follow-ups end with it.
function endConversation() {
  navCalls.setConv([]);
  navCalls.setConvAt(0);
}

// The tab's home on the main screen, without touching the status line.
export function homeScreen() {
  setScreenName("main");
  document.body.classList.remove("login");
  navReset();
  endConversation();
  navCalls.drawHome();
}
export function toHome() {
  homeScreen();
  ready();
}

export function back() {
  nextSeq();
  navDir = "back";
  navCalls.motionBack();
  if (nav.stack.length < 2) { setLast(null); toHome(); return; }
  nav.fwd.push(nav.stack.pop());
  setScreenName("main");
  nav.stack[nav.stack.length - 1].fn();
  navUi();
}
export function forward() {
  const e = nav.fwd.pop();
  if (!e) return;
  nextSeq();
  navDir = "fwd";
  nav.stack.push(e);
  setScreenName("main");
  e.fn();
  navUi();
}
export function navUi() {
  $("navBack").disabled = nav.stack.length === 0;
  $("navFwd").disabled = nav.fwd.length === 0;
  const tail = nav.stack.slice(-3).map((e) => e.crumb);
  const all = ["Главная"].concat(tail);
  $("crumbs").innerHTML = all.map((c, i) => (i === all.length - 1 ? "<b>" + esc(c) + "</b>" : "<span>" + esc(c) + "</span>"))
    .join('<i class="sep">/</i>');
}

// Pushes a view unless the same view is already on top (a redraw from the history).
export function pushKey(key, fn, crumb) {
  const top = nav.stack[nav.stack.length - 1];
  if (top && top.fn.key === key) return;
  fn.key = key;
  pushView(fn, crumb);
}

export function backBtn() {
  return '<button type="button" class="backmark" data-back hidden>' + IC.back + "Назад</button>";
}
// A question as shown above its answer; a long one is cut to a few lines, with a fold to read it
// whole.
const LONG_QUESTION = 240;
export function questionHtml(question, cls) {
  const q = String(question);
  if (q.length <= LONG_QUESTION) return '<p class="' + cls + '">' + esc(q) + "</p>";
  return '<p class="' + cls + ' capped">' + esc(q) + '</p><button type="button" class="lnk qmore" data-qmore>Весь вопрос</button>';
}
export function backRow(label, question) {
  let h = backBtn();
  if (question) {
    h += '<div class="asked"><small>' + esc(label) + "</small>" + questionHtml(question, "q") + "</div>";
  }
  return h;
}
export function watchBackMarks() {
  const out = $("out");
  const sync = () => { $("stBack").hidden = !out.querySelector("[data-back]"); };
  new MutationObserver(sync).observe(out, { childList: true, subtree: true });
  sync();
}

// ---- tabs ----
export function setMode(tab) {
  if (!MODES.includes(tab)) tab = "ai";
  if (tab !== prefs.mode) nextSeq();
  prefs.mode = tab;
  savePrefs();
  for (const m of MODES) document.body.classList.toggle("mode-" + m, m === tab);
  for (const b of qsa($("modes"), "[data-m]")) {
    const on = b.dataset.m === tab;
    b.classList.toggle("on", on);
    b.setAttribute("aria-selected", String(on));
  }
  navDir = "tab";
  navCalls.motionTabs();
  placeholder();
  hideDrop();
  if (tab === "wiki" || screen !== "main" || !last) {
    setScreenName("main");
    document.body.classList.remove("login");
    endConversation();
    navCalls.drawHome();
  }
  ready();
}

export function tabClick(tab) {
  const q = last ? String(last.question || lastQ || "") : "";
  const had = !!last;
  if (tab === prefs.mode && screen !== "login") {
    if (screen !== "main" || last || nav.stack.length) {
      setLast(null);
      toHome();
    }
    return;
  }
  if (screen === "login") { document.body.classList.remove("login"); setScreenName("main"); }
  const wasMain = screen === "main";
  setMode(tab);
  if (tab === "ai" && !account && aiHere()) { navCalls.login(); return; }
  if (!had || !q || !wasMain || tab === "wiki") return;
  if (tab !== "ai") { navCalls.ask(q); return; }
  navCalls.drawHome();
  $("inp").value = q;
  offerAI(q);
}

function offerAI(q) {
  if (!aiHere()) return;
  status("ready", "AI по кнопке");
  const card = document.createElement("div");
  card.className = "card offer";
  card.innerHTML = '<button type="button" class="btn main" data-ask="' + esc(q) + '">' + IC.send + "Спросить AI</button>" +
    "<p>около 20 с, тратит 1 вопрос из лимита</p>";
  $("out").prepend(card);
  bindIn(card);
}

// ---- project and server ----
export function srvIcon(el, key, name, project) {
  project = project || prefs.project;
  let num = null;
  if (project === "solvanne") {
    num = typeof key === "number" ? key : parseInt(String(key).split("_")[1], 10);
  }
  const id = typeof key === "string" ? key : null;
  const soon = id != null && !LAWS_READY.has(id);
  el.classList.toggle("soon", soon);
  if (num >= 1 && num <= 18) {
    el.innerHTML = '<i class="m" style="--ic:url(srv/ru' + num + '.svg)"></i><b class="dot"></b>';
  } else {
    el.innerHTML = '<i class="l">' + esc(String(name || "?").charAt(0)) + '</i><b class="dot"></b>';
  }
}

export function setProject(project, keep) {
  if (!PROJECTS[project]) project = "solvanne";
  prefs.project = project;
  const all = PROJECTS[project].servers;
  const withLaws = avail(project);
  const cand = withLaws.length ? withLaws : all;
  const remembered = prefs.servers[project];
  const pick = cand.find((s) => s[1] === remembered) || cand[0];
  setServer(pick[1]);
  prefs.servers[project] = SERVER;
  $("proj").hidden = liveProjects().length < 2;
  savePrefs();
  $("proj").classList.toggle("tb", project === "tb");
  for (const b of qsa($("proj"), "[data-p]")) {
    const on = b.dataset.p === project;
    b.classList.toggle("on", on);
    b.setAttribute("aria-checked", String(on));
  }
  $("srvName").textContent = srvName();
  srvIcon($("srvIc"), SERVER, srvName(), project);
  $("bSrv").title = LAWS_READY.has(SERVER) ? "Сервер: законы и правила" : "Сервер: законы готовятся, правила работают";
  placeholder();
  footer();
  navCalls.loadCodes();
  navCalls.memoRebuild();
  document.body.classList.toggle("noai", !aiHere());
  navCalls.showQuota();
  dropServerCaches();
  if (!keep) {
    const toRef = prefs.mode === "ai" && !aiHere();
    document.body.classList.remove("login");
    setLast(null);
    setScreenName("main");
    navReset();
    endConversation();
    if (toRef) setMode("ref");
    else { navCalls.drawHome(); ready(); }
  }
}

function dropServerCaches() {
  navCalls.dropNorms();
  navCalls.setRuleDocs(null);
  navCalls.dropPartTwoCaches();
}

// ---- swipe on the main area and the mouse side buttons ----
export function wireSwipe() {
  const main = $("main");
  const chips = ["l", "r"].map((side) => {
    const c = document.createElement("div");
    c.className = "swipe " + side;
    c.innerHTML = side === "l" ? IC.back : IC.send;
    main.appendChild(c);
    return c;
  });
  let sum = 0, lastT = 0, lockUntil = 0, hideT = 0;
  const scrollsX = (el) => {
    for (let n = el; n && n !== main; n = n.parentElement) {
      const ox = getComputedStyle(n).overflowX;
      if ((ox === "auto" || ox === "scroll") && n.scrollWidth > n.clientWidth + 2) return true;
    }
    return false;
  };
  const draw = () => {
    const p = Math.min(Math.abs(sum) / 140, 1);
    chips.forEach((c, i) => {
      const on = i === 0 ? sum < 0 : sum > 0;
      c.style.opacity = on ? String(p) : "0";
      c.style.transform = "translateY(-50%) translateX(" + ((i === 0 ? -1 : 1) * (1 - p) * 24) + "px) scale(" + (0.7 + 0.3 * p) + ")";
      c.classList.toggle("full", on && p >= 1);
    });
  };
  main.addEventListener("wheel", (e) => {
    const dx = e.deltaX, dy = e.deltaY;
    if (Math.abs(dx) < 1.5 * Math.abs(dy) || dx === 0) return;
    if (scrollsX(e.target)) return;
    const now = performance.now();
    if (now < lockUntil) { lockUntil = now + 300; return; }
    if (now - lastT > 300) sum = 0;
    lastT = now;
    sum += dx;
    draw();
    clearTimeout(hideT);
    hideT = setTimeout(() => { sum = 0; draw(); }, 260);
    if (Math.abs(sum) >= 140) {
      const fwd = sum > 0;
      sum = 0;
      draw();
      lockUntil = now + 300;
      if (fwd) forward(); else back();
    }
  }, { passive: true });
  document.addEventListener("mouseup", (e) => {
    if (e.button === 3) back();
    else if (e.button === 4) forward();
  });
}
