import { $, qsa } from "./core.js";
import { motionOn, prefs, savePrefs, screen } from "./prefs.js";
import { applyPrefs, looksCalls } from "./looks.js";
import { nav, navCalls, navDir, setNavDir } from "./nav.js";
import { settings } from "./settings.js";

// ---- motion: screen entries, title flights, tab ink, base pill, glow and cascades ----

const SNAP = "cubic-bezier(.34,1.3,.64,1)";
const ITEM_SEL = ".tile, .row.lib, .pcard, .dcard, .mlaw, .pstep, .lrow, .ritem, .lart, .srow, .vcard, .chip, .ah, .pens > *";
const COUNT_SEL = ".tile .num, .dcard .num, .pcard .num, .row.lib .num, .tch .cnt";
const TAP_SEL = ".tl, .tile, .mlaw, .lrow, .row, .pcard, .drow, .ritem";
const TITLE_SEL = ".dtitle, .sh.title, .anum, .pstep .ph, .lch, .greet h2";
const tap = { rect: null, at: 0, sel: "" };
let heroLeave = null;

export function motionUi() {
  const b = $("bMotion");
  const on = !!prefs.motion;
  b.setAttribute("aria-pressed", String(on));
  b.classList.toggle("on", on);
  b.title = on
    ? "Анимации включены: плавные переходы и появление. Нажмите, чтобы выключить, окно станет быстрее"
    : "Анимации выключены, окно работает быстрее. Нажмите, чтобы включить плавные переходы";
  motionSpin();
}

// The motion button's arc turns in twelve steps every 1.4 s while the window is on screen. A timer
// steps it: under an endless CSS animation, stepped or not, the engine draws every frame.
const SPIN_STEPS = 12, SPIN_TURN_MS = 1400;
let spinTimer = 0, spinStep = 0;
export function motionSpin() {
  const icon = $("bMotion").querySelector("svg");
  const run = motionOn() && !document.body.classList.contains("away");
  if (!motionOn()) { spinStep = 0; icon.style.transform = ""; }
  if (run === !!spinTimer) return;
  if (!run) { clearInterval(spinTimer); spinTimer = 0; return; }
  spinTimer = setInterval(() => {
    spinStep = (spinStep + 1) % SPIN_STEPS;
    icon.style.transform = "rotate(" + (spinStep * 360) / SPIN_STEPS + "deg)";
  }, SPIN_TURN_MS / SPIN_STEPS);
}
export function toggleMotion() {
  prefs.motion = !prefs.motion;
  savePrefs();
  applyPrefs();
  if (screen === "set") settings();
}

// Entry of every new screen in a content box.
function motionIn(box) {
  if (!box) return;
  const state = { depth: nav.stack.length, key: "" };
  new MutationObserver((muts) => {
    const added = [];
    let removed = false;
    for (const m of muts) {
      if (m.removedNodes.length) removed = true;
      for (const n of m.addedNodes) if (n.nodeType === 1 && !n.classList.contains("swipe") && n.parentNode === box) added.push(n);
    }
    const depth = nav.stack.length;
    if (!added.length || !motionOn()) { setNavDir(""); state.depth = depth; return; }
    const key = added[0].className + "|" + String(added[0].textContent || "").slice(0, 80);
    const dir = navDir || (depth > state.depth ? "fwd" : depth < state.depth ? "back" : "up");
    setNavDir("");
    const same = removed && key === state.key && dir === "up";
    state.key = key;
    state.depth = depth;
    if (same) return;
    if (dir === "back") heroBack(box); else hero(box);
    document.documentElement.dataset.nav = dir;
    requestAnimationFrame(() => {
      added.forEach((el, i) => {
        const wait = Math.min(i, 8) * 30;
        el.style.animationDelay = wait + "ms";
        el.classList.remove("m-up", "m-tab", "m-fwd", "m-back");
        el.classList.add("m-in", "m-" + dir);
        qsa(el, ITEM_SEL).slice(0, 14).forEach((it, j) => {
          it.style.animationDelay = wait + 40 + j * 16 + "ms";
          it.classList.add("m-item");
        });
      });
      if (dir !== "back") countUp(box);
    });
  }).observe(box, { childList: true });
}

function countUp(box) {
  const els = qsa(box, COUNT_SEL).slice(0, 41).filter((el) => /^\d+$/.test(el.textContent.trim()) && Number(el.textContent) >= 2);
  if (!els.length || !motionOn()) return;
  const goal = els.map((el) => Number(el.textContent));
  const t0 = performance.now();
  const step = (now) => {
    const p = Math.min(1, (now - t0) / 700);
    const k = 1 - Math.pow(1 - p, 3);
    els.forEach((el, i) => { if (el.isConnected) el.textContent = String(Math.round(goal[i] * k)); });
    if (p < 1) requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}

// ---- title flight ----
function tapSelector(el) {
  for (const k of ["law", "proc", "dict", "rdoc", "art", "uid"]) {
    if (el.dataset[k] !== undefined) return "[data-" + k + '="' + CSS.escape(el.dataset[k]) + '"]';
  }
  return "";
}
document.addEventListener("pointerdown", (e) => {
  if (!motionOn()) return;
  const el = e.target.closest && e.target.closest(TAP_SEL);
  if (!el || !el.closest("#out, #pane, #drop")) return;
  tap.rect = el.getBoundingClientRect();
  tap.at = performance.now();
  tap.sel = tapSelector(el);
}, true);

function flyCopy(title) {
  const cs = getComputedStyle(title);
  const r = title.getBoundingClientRect();
  const c = document.createElement("div");
  c.className = "heroc";
  c.textContent = title.textContent;
  for (const p of ["font", "color", "letterSpacing", "textTransform", "lineHeight"]) c.style[p] = cs[p];
  Object.assign(c.style, { left: r.left + "px", top: r.top + "px", width: r.width + "px" });
  document.body.appendChild(c);
  return { c, r };
}

function hero(box) {
  if (!tap.rect || performance.now() - tap.at > 1500) { tap.rect = null; return; }
  const from = tap.rect;
  const top = nav.stack[nav.stack.length - 1];
  if (top && tap.sel) top.hero = tap.sel;
  tap.rect = null;
  const title = box.querySelector(TITLE_SEL);
  if (!title || !title.getClientRects().length) return;
  const { c, r } = flyCopy(title);
  const k = Math.max(0.5, Math.min(2, from.height / (r.height || 1)));
  const dx = from.left - r.left, dy = from.top + from.height / 2 - (r.top + r.height / 2);
  title.style.visibility = "hidden";
  const done = () => { c.remove(); title.style.visibility = ""; };
  const a = c.animate([{ transform: "translate(" + dx + "px," + dy + "px) scale(" + k + ")", opacity: 0.35, filter: "blur(1.5px)" },
    { transform: "none", opacity: 1, filter: "none" }], { duration: 620, easing: SNAP });
  a.onfinish = done;
  a.oncancel = done;
  setTimeout(done, 1200);
}

function heroGrab() {
  heroLeave = null;
  const top = nav.stack[nav.stack.length - 1];
  if (!top || !top.hero) return;
  const title = $("out").querySelector(TITLE_SEL);
  if (!title) return;
  const cs = getComputedStyle(title);
  heroLeave = { sel: top.hero, rect: title.getBoundingClientRect(), text: title.textContent,
    font: cs.font, color: cs.color, letterSpacing: cs.letterSpacing, textTransform: cs.textTransform, lineHeight: cs.lineHeight };
}
export function motionBack() { if (motionOn()) heroGrab(); }

function heroBack(box) {
  const h = heroLeave;
  heroLeave = null;
  if (!h) return;
  const card = box.querySelector(h.sel);
  if (!card) return;
  const to = card.getBoundingClientRect();
  const c = document.createElement("div");
  c.className = "heroc";
  c.textContent = h.text;
  for (const p of ["font", "color", "letterSpacing", "textTransform", "lineHeight"]) c.style[p] = h[p];
  Object.assign(c.style, { left: h.rect.left + "px", top: h.rect.top + "px", width: h.rect.width + "px" });
  document.body.appendChild(c);
  const k = Math.max(0.4, Math.min(2, to.height / (h.rect.height || 1)));
  const dx = to.left - h.rect.left, dy = to.top + to.height / 2 - (h.rect.top + h.rect.height / 2);
  const done = () => c.remove();
  const a = c.animate([{ transform: "none", opacity: 1, filter: "none" },
    { transform: "translate(" + dx + "px," + dy + "px) scale(" + k + ")", opacity: 0.3, filter: "blur(1px)" }], { duration: 430, easing: SNAP });
  a.onfinish = done;
  a.oncancel = done;
  setTimeout(done, 900);
}

// ---- tab underline and base pill ----
let inkLeft = null;
function tabInk() {
  const bar = $("modes");
  const on = bar && bar.querySelector("button.on");
  if (!on) return;
  let ink = bar.querySelector(".ink");
  if (!ink) {
    ink = document.createElement("i");
    ink.className = "ink";
    bar.appendChild(ink);
    bar.classList.add("inked");
  }
  const left = on.offsetLeft + 10;
  const right = bar.clientWidth - (on.offsetLeft + on.offsetWidth) + 10;
  const goRight = inkLeft != null && left > inkLeft;
  ink.style.transitionDelay = goRight ? "80ms, 0ms" : "0ms, 80ms";
  ink.style.left = left + "px";
  ink.style.right = right + "px";
  inkLeft = left;
}
export function motionTabs() { tabInk(); }

function segPill(sw) {
  if (!sw) return;
  const pill = sw.querySelector(".pill");
  const on = sw.querySelector("button.on");
  if (!pill || !on) return;
  pill.style.left = on.offsetLeft + "px";
  pill.style.width = on.offsetWidth + "px";
}

function motionInit() {
  const out = $("out"), pane = $("pane"), modes = $("modes"), base = $("aiBase");
  if (!out) return;
  motionIn(out);
  motionIn(pane);
  if (typeof ResizeObserver === "function") {
    if (modes) new ResizeObserver(() => tabInk()).observe(modes);
    if (base) new ResizeObserver(() => segPill(base)).observe(base);
  }
  if (base) new MutationObserver(() => segPill(base)).observe(base, { subtree: true, attributes: true, attributeFilter: ["class"] });
  // Pointer light over cards, at most once per frame.
  let glowAt = null, glowE = null;
  document.addEventListener("pointermove", (e) => {
    if (!motionOn()) return;
    glowE = e;
    if (glowAt) return;
    glowAt = requestAnimationFrame(() => {
      glowAt = null;
      const card = glowE.target.closest && glowE.target.closest(".tile, .row.lib, .lrow, .dcard, .vcard, .ritem, .drow, .pcard");
      if (!card) return;
      if (!card.querySelector(":scope > .glow")) {
        const g = document.createElement("i");
        g.className = "glow";
        card.appendChild(g);
      }
      const r = card.getBoundingClientRect();
      card.style.setProperty("--gx", glowE.clientX - r.left + "px");
      card.style.setProperty("--gy", glowE.clientY - r.top + "px");
    });
  }, { passive: true });
  // Opened sections show their content one after another.
  document.addEventListener("toggle", (e) => {
    const d = e.target;
    if (!(d instanceof HTMLDetailsElement) || !d.open || !motionOn()) return;
    Array.from(d.children).filter((c) => c.tagName !== "SUMMARY").slice(0, 16).forEach((c, i) => {
      c.animate([{ opacity: 0, transform: "translateY(-8px)", filter: "blur(3px)" }, { opacity: 1, transform: "none", filter: "none" }],
        { duration: 520, delay: i * 22, easing: "cubic-bezier(.16,1,.3,1)", fill: "backwards" });
    });
  }, true);
}
motionInit();

// What the modules below call here.
looksCalls.motionUi = (...a) => motionUi(...a);
navCalls.motionBack = (...a) => motionBack(...a);
navCalls.motionTabs = (...a) => motionTabs(...a);
