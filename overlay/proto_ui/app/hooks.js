import { $, esc, host, qsa, quiet } from "./core.js";
import { keys, last, motionOn, nextSeq, prefs, savePrefs, screen, setLast, setVoiceOn } from "./prefs.js";
import { hideDrop } from "./drop.js";
import { motionSpin } from "./motion.js";
import { homeScreen } from "./nav.js";
import { endCapture, setScreen, voiceSet } from "./settings.js";
import { login } from "./signin.js";
import { footer, pretty, ready, status } from "./status.js";
import { send } from "./views.js";

// ---- the tester strip, voice and the bubble ----

// Feedback strip: the measurement mode of tester questions.
export function setTest(mode) {
  prefs.test = mode || "";
  savePrefs();
  for (const b of qsa($("aiTest"), "[data-t]")) b.classList.toggle("on", b.dataset.t === prefs.test);
}

// ---- voice screens ----
const BARS = 32;
let vLoad = "";
export let recTimer = 0;
let levels = new Array(BARS).fill(0);
let lvSmooth = 0;
let lvLive = false;

const recShown = () => !!$("out").querySelector(".vscr:not(.recog)");
const recogShown = () => !!$("out").querySelector(".vscr.recog");
// Recognising or thinking; while recording the status line keeps saying so, too.
const winBusy = () => $("win").classList.contains("busy") || recShown();
function stopRecTimer() { clearInterval(recTimer); recTimer = 0; }

// The tab's home after a voice outcome: the answer that was behind the voice screen is left.
function voiceHome() {
  setLast(null);
  homeScreen();
}
// An outcome that asks nothing: the voice screen gives way to the tab's home; a screen the player
// has moved on to stays, and so does a status that still works for it.
function voiceDone(kind, text) {
  const onVoice = recShown() || recogShown();
  if (onVoice) voiceHome();
  if (onVoice || !winBusy()) status(kind, text);
}

// The player's edits of the question field: a recognised question is asked only when the field
// was not typed into since its recording began.
let fieldEdits = 0;
let recEdits = 0;
document.addEventListener("input", (e) => { if (e.target && e.target.id === "inp") fieldEdits++; });

// The talk press of a build that recognises speech only through the web service, signed out.
const VOICE_SIGN_IN = "В этой сборке нет распознавания речи на компьютере. Войдите, чтобы говорить, или напишите вопрос";
// The status line keeps one line: it says the short of it, and the whole advice stands in a card
// on the tab's home.
function voiceSignIn() {
  if (screen === "main" && last === null) {
    homeScreen();
    const card = document.createElement("div");
    card.className = "card offer vsign";
    card.innerHTML = "<p>" + esc(VOICE_SIGN_IN) + "</p>" +
      (screen === "login" ? "" : '<div class="acts"><button type="button" class="btn main sm">Войти</button></div>');
    const go = card.querySelector("button");
    if (go) go.addEventListener("click", login);
    $("out").prepend(card);
  }
  status("warn", "Голос только после входа");
}
function hintLine(text) {
  const el = $("hkHint");
  if (el) el.textContent = text;
}

// The bars' resting heights: each bar where its own phase puts it in the swing (.12 to .75).
const barPhase = (i) => ((i * 73) % 100) / 100;
const barRest = (i) => (0.12 + 0.63 * (barPhase(i) / 1.1)).toFixed(3);

function recView(title, hint, recognising) {
  const auto = !lvLive || recognising;
  let bars = "";
  for (let i = 0; i < BARS; i++) {
    bars += '<i style="animation-delay:-' + barPhase(i) + "s;transform:scaleY(" + barRest(i) + ')"></i>';
  }
  return '<div class="vscr' + (recognising ? " recog" : "") + '"><div class="orb"><i class="ring r1"></i><i class="ring r2"></i><i class="ring r3"></i>' +
    '<i class="ripple"></i><i class="ripple"></i><span class="vava"></span></div><h2 class="vtitle">' + esc(title) + "</h2>" +
    '<div class="wave' + (auto ? " auto" : "") + '">' + bars + '</div><p class="vhint">' + esc(hint) + "</p></div>";
}
function showRec(title, hint, recognising) {
  nextSeq();
  $("out").innerHTML = recView(title, hint, recognising);
}

const RECOG_SLOW = "Дольше обычного: компьютер занят игрой. Фразу уже разбирает и процессор, ответ придет сам. Можно не ждать и написать вопрос.";

function recogStart() {
  const hint = vLoad ? vLoad + ". Первая фраза после запуска дольше, вопрос уйдет сам." : "Перевожу речь в текст, вопрос уйдет сам.";
  status("recog", "Распознаю речь");
  showRec("Распознаю", hint, true);
  const t0 = performance.now();
  recTimer = setInterval(() => {
    const box = $("out").querySelector(".vscr.recog");
    if (!box) { stopRecTimer(); return; }
    const s = Math.round((performance.now() - t0) / 1000);
    box.querySelector(".vtitle").textContent = "Распознаю · " + s + " с";
    status("recog", "Распознаю речь · " + s + " с");
    if (s >= 8 && !vLoad) box.querySelector(".vhint").textContent = RECOG_SLOW;
  }, 1000);
}

// The `voice` signal: one status of voice input and its message.
export function voice(state, message) {
  const text = message == null ? "" : String(message);
  if (screen === "set") {
    if (state === "loading") { const n = $("vNote"); if (n) n.textContent = text; }
    else if (state === "ready") voiceSet();
    else if (state === "error") voiceSet(text);
  }
  if (state === "loading") {
    vLoad = text;
    if (recogShown()) { $("out").querySelector(".vhint").textContent = text; return; }
    if (last === null && screen === "main" && !winBusy()) status("load", text + " · писать уже можно");
    return;
  }
  if (state === "ready" || state === "error") vLoad = "";
  stopRecTimer();
  const talk = () => pretty(keys.talk);
  if (state === "ready") {
    setVoiceOn(true);
    if (text) keys.talk = text;
    footer();
    if (!winBusy()) ready();
  } else if (state === "rec") {
    if (mini) toggleMini(false);
    setScreen("main");
    document.body.classList.remove("login");
    hideDrop();
    status("rec", "Запись · отпустите " + talk());
    levels = new Array(BARS).fill(0);
    lvSmooth = 0;
    recEdits = fieldEdits;
    showRec("Слушаю", "Держите " + talk() + " и говорите, как объяснили бы другу. Отпустили: вопрос уходит сам.", false);
  } else if (state === "recog") {
    recogStart();
  } else if (state === "text") {
    if (fieldEdits === recEdits) send(text);
    else voiceDone("warn", "Голос не отправлен: вы пишете вопрос");
  } else if (state === "wait") {
    if (mini) toggleMini(false);
    if (text === VOICE_SIGN_IN) { voiceSignIn(); return; }
    if (screen === "main" && last === null) { homeScreen(); hintLine(text); }
    status("load", text);
  } else if (state === "short" || state === "empty") {
    voiceDone("warn", state === "short" ? "Слишком коротко, зажмите и скажите вопрос" : "Не расслышал, повторите");
  } else if (state === "error") {
    // A failed recognition leaves no recognition screen behind, with or without an answer; a
    // recording goes on until its release.
    if (recogShown()) voiceHome();
    status("warn", "Голос: " + text);
    hintLine("Голос: " + text);
  }
}

// The `level` signal: the microphone level, about 20 values a second while recording.
export function levelIn(v) {
  lvLive = true;
  const out = $("out");
  const wave = out.querySelector(".vscr .wave"), orb = out.querySelector(".vscr .orb");
  if (!wave || !orb || recogShown()) return;
  const x = Math.min(1, Math.max(0, Number(v) || 0));
  wave.classList.remove("auto");
  levels.shift();
  levels.push(x);
  lvSmooth += (x - lvSmooth) * 0.45;
  orb.style.setProperty("--lv", lvSmooth.toFixed(3));
  const bars = wave.children;
  for (let i = 0; i < BARS && i < bars.length; i++) {
    const k = Math.abs(i - 15.5) / 15.5;
    bars[i].style.transform = "scaleY(" + (0.1 + levels[i] * (1 - k * 0.55)).toFixed(3) + ")";
  }
}

// ---- collapse into the bubble ----
// In host mode the window host parks the window and answers an expand with `anchor`, which ends
// the collapsed state.
export let mini = false;
export function setMini(v) { mini = v; }
let shrinkTimer = 0;

function avaCentre() {
  const r = $("bAva").getBoundingClientRect();
  return [r.left + r.width / 2, r.top + r.height / 2];
}
function motionClear() { $("win").classList.remove("m-shrink", "m-enter"); }

// A parked or hidden window runs no animation: nobody sees it.
function awayUi() {
  document.body.classList.toggle("away", document.hidden || (!!host && mini && !shrinkTimer));
  motionSpin();
}
document.addEventListener("visibilitychange", awayUi);

export function toggleMini(on) {
  const want = typeof on === "boolean" ? on : !mini;
  if (want === mini) return;
  if (!want) {
    if (shrinkTimer) {
      // The window has not left yet: it stays.
      clearTimeout(shrinkTimer);
      shrinkTimer = 0;
      motionClear();
      mini = false;
    } else if (host) quiet(host.expand());
    else { mini = false; document.body.classList.remove("mini"); $("bubble").hidden = true; }
    return;
  }
  motionClear();
  endCapture();
  const [x, y] = avaCentre();
  mini = true;
  if (!host) { document.body.classList.add("mini"); $("bubble").hidden = false; return; }
  if (!motionOn()) { quiet(host.shrink(x, y)); awayUi(); return; }
  $("win").classList.add("m-shrink");
  shrinkTimer = setTimeout(() => { shrinkTimer = 0; quiet(host.shrink(x, y)); awayUi(); }, 130);
}

// The window came back: next to the bubble on that side, or without a side (tray, second start,
// upkeep) where it already is.
let enterTimer = 0;
export function anchored(side) {
  mini = false;
  document.body.classList.remove("mini");
  $("bubble").hidden = true;
  clearTimeout(enterTimer);
  clearTimeout(shrinkTimer);
  shrinkTimer = 0;
  motionClear();
  awayUi();
  if (!side) return;
  document.body.classList.toggle("anchor-right", side === "right");
  const [x, y] = avaCentre();
  if (host) quiet(host.place(x, y));
  if (!motionOn()) return;
  $("win").classList.add("m-enter");
  enterTimer = setTimeout(() => $("win").classList.remove("m-enter"), 450);
}

// The in-page bubble of web mode: a click expands, a press that moved more than 4 px is a drag.
export function wireBubble() {
  const b = $("bubble");
  let press = null, dragged = false;
  b.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    press = { x: e.screenX, y: e.screenY };
    dragged = false;
    b.setPointerCapture(e.pointerId);
  });
  b.addEventListener("pointermove", (e) => {
    if (!press || !(e.buttons & 1)) return;
    if (Math.abs(e.screenX - press.x) + Math.abs(e.screenY - press.y) > 4) dragged = true;
  });
  b.addEventListener("click", () => {
    const drag = dragged;
    press = null;
    dragged = false;
    if (!drag) toggleMini(false);
  });
}
