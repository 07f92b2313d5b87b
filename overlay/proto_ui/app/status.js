import { $, esc, host, IC, qsa, quiet } from "./core.js";
import { aiHere, keys, prefs, proj, savePrefs, srvName, voiceOn } from "./prefs.js";

// What this module calls in the modules above it: each of them sets its own as it loads.
export const statusCalls = { fuCtx: null, wikiOpen: null };

// ---- status line, answer switches, explanation strip and goals ----
const LOOK_OF = { ready: "ok", load: "think", recog: "think", think: "think", rec: "rec", warn: "warn", err: "warn" };
let stTimer = 0;
export let stKind = "load";

function showStatus(kind, text, time) {
  const st = $("st");
  const look = LOOK_OF[kind] || kind;
  st.className = "st " + look;
  $("stx").textContent = text == null ? "" : String(text);
  const t = $("stt");
  t.textContent = time || "";
  t.hidden = !time;
  stKind = kind;
  const rec = kind === "rec";
  $("win").classList.toggle("rec", rec);
  document.body.classList.toggle("rec", rec);
  $("win").classList.toggle("busy", kind === "recog" || kind === "think");
  if (host) quiet(host.ring(kind));
}

let stNext = "";
export function status(kind, text, time) {
  clearTimeout(stTimer);
  stTimer = 0;
  const thinking = $("st").classList.contains("think");
  if ((kind === "load" || kind === "think") && !thinking) {
    stNext = text == null ? "" : String(text);
    stTimer = setTimeout(() => { stTimer = 0; showStatus(kind, text, time); }, 250);
    return;
  }
  showStatus(kind, text, time);
}
// Whether the line shows this text, or is about to.
export const statusSays = (text) => (stTimer ? stNext === text : $("stx").textContent === text);

// Updates only the time of a thinking status that is already shown.
export function statusTime(time) {
  const t = $("stt");
  t.textContent = time || "";
  t.hidden = !time;
}

export function pretty(spec) {
  const names = { ctrl: "Ctrl", shift: "Shift", alt: "Alt", space: "Space" };
  return String(spec || "").split("+").filter(Boolean).map((p) =>
    names[p] || (p.length === 1 ? p.toUpperCase() : p.charAt(0).toUpperCase() + p.slice(1))).join(" + ");
}

export function ready() {
  let text;
  if (prefs.mode === "wiki") text = statusCalls.wikiOpen() ? "Напишите название" : "Вики скоро";
  else if (prefs.mode === "ai" && !aiHere()) text = "AI на " + srvName() + " скоро";
  else if (voiceOn) text = "Держите " + pretty(keys.talk) + " или напишите вопрос";
  else text = "Напишите вопрос";
  status("ready", text);
}

export function modePlaceholder() {
  if (prefs.mode === "rules") return "Поиск по правилам " + proj().name;
  if (prefs.mode === "ref") return "Поиск по законам " + srvName();
  if (prefs.mode === "wiki") return "Машина, одежда или предмет из вики Solvanne";
  if (prefs.mode === "ai" && prefs.base === "rules") return "Вопрос по правилам " + proj().name;
  return "Опишите ситуацию";
}
export function placeholder() {
  if (statusCalls.fuCtx()) return;
  $("inp").placeholder = modePlaceholder();
}

// The question field's hint takes a smaller type in a narrow field (11 px at the least) instead of
// being cut; it is fitted again whenever its text or the field's width changes.
const HINT_PX = 14, HINT_MIN_PX = 11;
let hintCanvas = null;
function fitHint() {
  const inp = $("inp");
  inp.style.removeProperty("--hint-size");
  if (!inp.placeholder || !inp.clientWidth) return;
  const cs = getComputedStyle(inp, "::placeholder");
  hintCanvas = hintCanvas || document.createElement("canvas").getContext("2d");
  hintCanvas.font = cs.fontStyle + " " + cs.fontWeight + " " + HINT_PX + "px " + cs.fontFamily;
  const box = getComputedStyle(inp);
  const room = inp.clientWidth - parseFloat(box.paddingLeft) - parseFloat(box.paddingRight) - 2;
  const width = hintCanvas.measureText(inp.placeholder).width;
  if (width > room) inp.style.setProperty("--hint-size", Math.max(HINT_MIN_PX, Math.floor((HINT_PX * room / width) * 10) / 10) + "px");
}
export function watchHint() {
  const inp = $("inp");
  if (typeof ResizeObserver === "function") new ResizeObserver(fitHint).observe(inp);
  new MutationObserver(fitHint).observe(inp, { attributes: true, attributeFilter: ["placeholder"] });
  if (document.fonts) document.fonts.ready.then(fitHint);
  fitHint();
}

const NOTES = {
  full: "Подробный разбор: все пункты развернуто, с доводами и оговорками. Ответ стоит 3 вопроса вместо 1. Лимит: 50 в день и 25 в час.",
  def: "Тестируется. Под ответом будут доводы защиты. Ответ подробный и стоит 5 вопросов. Спорные доводы помечены.",
  gov: "Тестируется. Под ответом будут основания привлечь. Ответ подробный и стоит 5 вопросов. Спорные доводы помечены.",
  lock: "С Адвокатом или Обвинением ответ всегда подробный и стоит 5 вопросов. Чтобы выключить «Подробно», снимите сторону."
};
const NOTE_MS = 9000;
const noteState = { timer: 0, left: 0, started: 0, kind: "" };

export function hideNote() {
  const s = $("betaNote");
  clearTimeout(noteState.timer);
  noteState.timer = 0;
  if (!s.classList.contains("show")) { s.innerHTML = ""; return; }
  s.classList.remove("show");
  s.classList.add("leave");
  setTimeout(() => { if (!s.classList.contains("show")) { s.innerHTML = ""; s.classList.remove("leave"); } }, 220);
}
function noteRun(ms) {
  noteState.left = ms;
  noteState.started = performance.now();
  clearTimeout(noteState.timer);
  noteState.timer = setTimeout(hideNote, ms);
}
function note(kind) {
  const s = $("betaNote");
  clearTimeout(noteState.timer);
  noteState.timer = 0;
  const off = prefs.noNote && prefs.noNote[kind];
  if (!kind || !NOTES[kind] || off) {
    s.classList.remove("show", "leave");
    s.innerHTML = "";
    return;
  }
  noteState.kind = kind;
  s.innerHTML = '<p>' + esc(NOTES[kind]) + '</p><label class="nn"><input type="checkbox"> Не показывать больше</label>' +
    '<button type="button" class="nx" aria-label="Закрыть" title="Закрыть">×</button><i class="np"></i>';
  s.classList.remove("show", "leave");
  void s.offsetWidth;
  s.classList.add("show");
  const bar = s.querySelector(".np");
  bar.style.animationDuration = NOTE_MS + "ms";
  s.querySelector(".nx").addEventListener("click", hideNote);
  s.querySelector("input").addEventListener("change", (e) => {
    prefs.noNote = prefs.noNote && typeof prefs.noNote === "object" ? prefs.noNote : {};
    prefs.noNote[kind] = e.target.checked;
    savePrefs();
    if (e.target.checked) { clearTimeout(noteState.timer); noteState.timer = setTimeout(hideNote, 350); }
  });
  noteRun(NOTE_MS);
}
export function wireNoteHover() {
  const s = $("betaNote");
  s.addEventListener("mouseenter", () => {
    if (!noteState.timer) return;
    clearTimeout(noteState.timer);
    noteState.timer = 0;
    noteState.left = Math.max(0, noteState.left - (performance.now() - noteState.started));
    s.classList.add("hold");
  });
  s.addEventListener("mouseleave", () => {
    if (!s.classList.contains("show") || !s.classList.contains("hold")) return;
    s.classList.remove("hold");
    noteRun(noteState.left);
  });
}

const GOALS = {
  def: [["soften", "Смягчить"], ["no_guilt", "Исключить вину"], ["requalify", "На штраф"], ["rights", "Мои права"]],
  gov: [["charge", "Что вменить"], ["officer_ok", "Законность действий"], ["demand", "Законно ли требование"], ["penalty", "Какое наказание"]]
};
const GOAL_HINT = {
  soften: "AI ищет, чем можно снизить наказание.",
  no_guilt: "AI ищет, почему вины или состава нет.",
  requalify: "AI ищет более мягкую статью. Например, штраф вместо срока.",
  rights: "Ваши права и порядок при задержании.",
  charge: "Какие статьи можно вменить и сколько за них грозит.",
  officer_ok: "Как показать, что сотрудник действовал по закону.",
  demand: "Законно ли требование и обязан ли человек подчиниться.",
  penalty: "Какое наказание грозит."
};
let goalsOpen = false;
let goalsWired = false;

function goalsUi() {
  const box = $("goals");
  const list = GOALS[prefs.side] || [];
  if (prefs.goal != null && !list.some((g) => g[0] === prefs.goal)) { prefs.goal = null; savePrefs(); }
  if (!list.length) { box.hidden = true; box.innerHTML = ""; goalsOpen = false; return; }
  box.hidden = false;
  const cur = list.find((g) => g[0] === prefs.goal);
  const refocus = box.contains(document.activeElement);
  box.innerHTML = '<button type="button" class="gtog' + (cur ? " on" : "") + (goalsOpen ? " open" : "") + '" title="Цель ответа">' +
    IC.aim + '<span>Цель ответа</span> <b>' + esc(cur ? cur[1] : "любая") + "</b>" + IC.down + "</button>" +
    (goalsOpen ? '<div class="glist">' + list.map((g) =>
      '<button type="button" data-goal="' + g[0] + '" class="' + (g[0] === prefs.goal ? "on" : "") + '"><b>' + esc(g[1]) +
      "</b><small>" + esc(GOAL_HINT[g[0]]) + "</small></button>").join("") +
      '<p class="gnote">Вывод по закону не меняется. Цель только подсказывает AI, на чем сосредоточиться.</p></div>' : "");
  const tog = box.querySelector(".gtog");
  tog.setAttribute("aria-expanded", String(goalsOpen));
  tog.addEventListener("click", () => { goalsOpen = !goalsOpen; goalsUi(); });
  // The redraw replaced the button that had the keyboard focus.
  if (refocus) tog.focus();
  for (const b of qsa(box, "[data-goal]")) b.addEventListener("click", () => {
    prefs.goal = prefs.goal === b.dataset.goal ? null : b.dataset.goal;
    savePrefs();
    goalsOpen = false;
    goalsUi();
  });
  if (!goalsWired) {
    goalsWired = true;
    // The path is taken when the click starts: a control redrawn by its own handler still counts
    // as inside.
    document.addEventListener("click", (e) => {
      if (goalsOpen && !e.composedPath().includes($("goals"))) { goalsOpen = false; goalsUi(); }
    });
  }
}

export function setBase(base) {
  prefs.base = base === "rules" ? "rules" : "laws";
  savePrefs();
  document.body.classList.toggle("base-rules", prefs.base === "rules");
  for (const b of qsa($("aiBase"), "[data-b]")) {
    const on = b.dataset.b === prefs.base;
    b.classList.toggle("on", on);
    b.setAttribute("aria-checked", String(on));
  }
  $("aiBase").classList.toggle("r", prefs.base === "rules");
  placeholder();
  if (prefs.base === "rules") {
    hideNote();
    if (goalsOpen) { goalsOpen = false; goalsUi(); }
  }
}

export function setFull(on, show) {
  if (!on && prefs.side) { note("lock"); return; }
  prefs.full = !!on;
  savePrefs();
  $("swFull").classList.toggle("on", prefs.full);
  $("swFull").setAttribute("aria-pressed", String(prefs.full));
  if (show) { if (prefs.full) note("full"); else hideNote(); }
}

export function setSide(side, show = true) {
  prefs.side = side === "def" || side === "gov" ? side : null;
  if (prefs.side) prefs.full = true;
  savePrefs();
  $("swFull").classList.toggle("on", !!prefs.full);
  for (const b of qsa($("sides"), "[data-side]")) {
    const on = b.dataset.side === prefs.side;
    b.classList.toggle("on", on);
    b.setAttribute("aria-pressed", String(on));
  }
  if (show) { if (prefs.side) note(prefs.side); }
  goalsUi();
}

export function keyCaps(spec) {
  return String(spec || "").split("+").filter(Boolean).map((k) => '<kbd>' + esc(pretty(k)) + "</kbd>").join("+");
}
export function footer() {
  const el = $("hkHint");
  if (!el) return;
  const parts = [];
  if (voiceOn) parts.push(keyCaps(keys.talk) + " говорить");
  if (keys.collapse) parts.push(keyCaps(keys.collapse) + " свернуть");
  parts.push(esc(srvName()));
  el.innerHTML = parts.join(" ");
}
