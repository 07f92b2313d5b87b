import { $, esc, fmt, getJSON, host, IC, qsa, quiet } from "./core.js";
import { account, avail, DESIGNS, keys, LAWS_READY, nextSeq, prefs, PROJECTS, quota, savePrefs, screen, SERVER, setScreenName, srvName } from "./prefs.js";
import { UPDATE_SITE } from "../addresses.js";
import { hideDrop } from "./drop.js";
import { applyLooks, applyPrefs, closeViewMenu, isHex, looksCalls, lookVars, previewHtml, setTop, setView, TINTS } from "./looks.js";
import { memoBuild, memoView } from "./memo.js";
import { list, txt } from "./model.js";
import { navReset, setMode, setProject, srvIcon, toHome } from "./nav.js";
import { present } from "./refs.js";
import { login, logout, signinCalls, tmode, toggleTester } from "./signin.js";
import { footer, pretty, status } from "./status.js";
import { feedbackCalls } from "./feedback.js";
import { homeCalls } from "./home.js";

// ---- settings screen, servers screen, CUDA offer and update banner ----
export let upd = null;
let updTimer = 0;
// UPDATE_SITE, the host the program updates itself from (the version row names it), comes from
// the build.
const V_CPU = "процессор: около 3–4 с на фразу";
const V_GPU = "видеокарта NVIDIA (CUDA): около 0,5 с на фразу";
const V_COLD = "Голос скачивается сам сразу после установки: процессор 213 МБ, CUDA 1,2 ГБ. Ход виден в строке внизу, вопрос в это время можно написать. Если переключить на CUDA здесь, пока она качается, голос работает на процессоре. После первой фразы программа при каждом запуске заранее грузит распознавание в память: процессор около 1 с, CUDA до минуты при холодном диске.";

export function setScreen(name) {
  setScreenName(name);
  document.body.classList.toggle("scr-set", name === "set");
  document.body.classList.toggle("scr-srv", name === "srv");
}

const sRow = (label, small, control, cls) => '<div class="srow' + (cls ? " " + cls : "") + '"><div class="sl"><b>' + label + "</b>" + (small ? "<small>" + small + "</small>" : "") +
  '</div><div class="sc">' + control + "</div></div>";
const sGroup = (title, rows) => '<section class="sgrp"><h4 class="sgt">' + esc(title) + "</h4>" + rows + "</section>";
const toggle = (id, on) => '<button type="button" class="tog' + (on ? " on" : "") + '" id="' + id + '" role="switch" aria-checked="' + !!on + '"><i></i></button>';
const slider = (id, min, max, step, value) => '<input type="range" class="sld" id="' + id + '" min="' + min + '" max="' + max + '" step="' + step + '" value="' + value + '">';
const keyBtn = (id, text, attrs) => '<button type="button" class="kb" id="' + id + '"' + (attrs || "") + ">" + text + "</button>";

function quotaText() {
  if (!quota) return "50 в день";
  if (quota.unlimited === true && (quota.tester !== true || tmode())) return "без лимита";
  return esc(quota.left_day) + " из " + esc(present(quota.limit_day) ? quota.limit_day : 50) + " сегодня";
}

export function settings() {
  hideDrop();
  closeViewMenu();
  setScreen("set");
  nextSeq();
  status("ready", "Настройки");
  const look = prefs.look || {};
  const hm = host ? "" : "hostonly";
  const tester = !!(quota && quota.tester === true);
  let h = '<div class="settings">' + '<button type="button" class="btn sm sback" id="setBack">' + IC.back + "Назад</button>";
  h += sGroup("Аккаунт",
    (account ? sRow(esc(account.name), "вход через " + esc(account.via || "Telegram"), keyBtn("sOut", "Выйти"))
      : sRow("Вы не вошли", "разбор AI недоступен", keyBtn("sIn", "Войти"))) +
    sRow("Вопросы к AI", "50 в день и 25 в час. Обычный ответ 1, «Подробно» 3, с Адвокатом или Обвинением 5. Поиск по законам и правилам без лимита", '<span class="sv">' + quotaText() + "</span>") +
    (tester ? sRow("Тестерский режим", "расход ответа, режимы замера, доводы стороны", toggle("sTest", tmode())) : "") +
    sRow("Сервер", "законы сервера, правила проекта", keyBtn("sSrv", esc(srvName()))));
  h += sGroup("Вид окна", '<div class="dcards">' + Object.keys(DESIGNS).map((k) => '<button type="button" class="vcard' + (k === prefs.design ? " on" : "") + '" data-sv="' + k + '">' +
    previewHtml(k) + "<b>" + esc(DESIGNS[k].name) + "</b><small>" + esc(DESIGNS[k].note) + "</small></button>").join("") + "</div>" +
    sRow("Углы", "", '<div class="seg2 geo"><button type="button" data-sg="round" class="' + (prefs.geo === "round" ? "on" : "") + '">Скругление</button><button type="button" data-sg="cut" class="' +
      (prefs.geo === "cut" ? "on" : "") + '">Срез</button></div>'));
  const tint = look.tint || "neutral";
  const accent = isHex(look.accent) ? look.accent : "#ff2a7a";
  const sw = [["accent", "Под акцент", lookVars({ tint: "accent", accent }).panel2]].concat(Object.keys(TINTS).map((k) => [k, TINTS[k].name, TINTS[k].panel2]));
  h += sGroup("Цвета",
    sRow("Акцент", "кнопки, номер статьи, выделение", '<input type="color" class="clr" id="cAcc" value="' + accent + '">') +
    sRow("Второй цвет", "градиент, вывод из связки норм", '<input type="color" class="clr" id="cAcc2" value="' + (isHex(look.accent2) ? look.accent2 : "#b23cff") + '">') +
    sRow("Фон", "под акцент меняется вместе с цветом акцента", '<div class="sws">' + sw.map(([k, name, c]) => '<button type="button" class="swt' + (k === tint ? " on" : "") +
      '" data-tint="' + k + '" title="' + esc(name) + '" aria-label="' + esc(name) + '" style="background:' + c + '"></button>').join("") + "</div>") +
    sRow("Свой цвет фона", "слишком светлый станет темнее, чтобы текст читался", '<input type="color" class="clr" id="cBg" value="' + (isHex(look.bg) ? look.bg : "#16161d") + '">') +
    sRow("Подложка", "светлее или темнее", slider("rDepth", 0, 100, 1, typeof look.depth === "number" ? look.depth : 50)) +
    sRow("Контраст текста", "", '<div class="seg2"><button type="button" data-ct="normal" class="' + (look.contrast !== "high" ? "on" : "") + '">Обычный</button><button type="button" data-ct="high" class="' +
      (look.contrast === "high" ? "on" : "") + '">Высокий</button></div>') +
    sRow("Прозрачность окна", "видно игру сквозь окно", slider("rOp", 50, 100, 1, Math.round((prefs.opacity || 1) * 100)), hm) +
    sRow("Свои цвета", "", keyBtn("cReset", "Сбросить")));
  const kspec = (k) => (keys[k] ? esc(pretty(keys[k])) : "не задано");
  h += sGroup("Клавиши",
    sRow("Говорить", "держите и говорите", keyBtn("kTalk", kspec("talk"), ' data-key="talk"'), hm) +
    sRow("Свернуть и развернуть", "", keyBtn("kCol", kspec("collapse"), ' data-key="collapse"'), hm) +
    sRow("Памятка", "показать и скрыть окно памятки поверх игры", keyBtn("kMemo", kspec("memo"), ' data-key="memo"'), hm));
  const mz = Math.round((prefs.memoZoom || 1) * 100);
  h += sGroup("Памятка",
    sRow("Размер текста", '<span id="mzV">' + mz + "%</span>", slider("rMz", 80, 140, 5, mz)) +
    sRow("Прозрачность окна памятки", "видно игру сквозь памятку", slider("rMop", 40, 100, 1, Math.round((prefs.memoOp || 1) * 100)), hm) +
    sRow("Что в памятке", "галочки «В памятку» у порядков и статей во вкладке «Законы»", keyBtn("mOpen", "Открыть")));
  if (host) {
    h += sGroup("Голос",
      sRow("Распознавание речи", '<span id="vNote">…</span>', '<span id="vEng"></span>') +
      sRow("Микрофон", '<span id="micNote">какое устройство слушать</span>', '<select id="mic" class="sel"></select>') +
      sRow("Проверка", '<span id="testNote">запишет 4 секунды и покажет, что услышала программа</span>', keyBtn("micTest", "Проверить")) +
      '<p class="snote">' + esc(V_COLD) + "</p>");
  }
  h += sGroup("Окно",
    (host ? sRow("Запускать вместе с Windows", "свернутой в трей у часов; окно откроет значок в трее или клавиша голоса", toggle("sAuto", false)) : "") +
    sRow("Поверх игры", "", toggle("sTop", prefs.top), hm) +
    sRow("Масштаб", '<span id="scV">' + (prefs.scale || 1).toFixed(2) + "</span>", slider("rScale", 80, 140, 5, Math.round((prefs.scale || 1) * 100))) +
    sRow("Анимации", "переходы, появление, наведение. Выключите, чтобы окно работало быстрее", toggle("sMotion", prefs.motion)));
  const updOff = upd && upd.enabled === false;
  h += sGroup("О программе", sRow("Версия", updOff ? "разработка, без автообновления" : "обновляется сама с " + esc(UPDATE_SITE),
    '<span class="sv num">' + esc(upd && txt(upd.version) ? upd.version : "dev") + "</span>"));
  const out = $("out");
  out.innerHTML = h + "</div>";
  wireSettings(out);
  voiceSet();
  micSet();
  autostartState();
}
export function settingsScreen() { settings(); }

function wireSettings(out) {
  const on = (id, ev, fn) => { const el = out.querySelector("#" + id); if (el) el.addEventListener(ev, fn); };
  const redraw = () => { if (screen === "set") settings(); };
  on("setBack", "click", toHome);
  on("sOut", "click", logout);
  on("sIn", "click", login);
  on("sTest", "click", toggleTester);
  on("sSrv", "click", servers);
  for (const b of qsa(out, "[data-sv]")) b.addEventListener("click", () => {
    if (b.dataset.sv === prefs.design) return;
    navReset();
    setView(b.dataset.sv);
    redraw();
  });
  for (const b of qsa(out, "[data-sg]")) b.addEventListener("click", () => { prefs.geo = b.dataset.sg; savePrefs(); applyLooks(); redraw(); });
  const look = () => { if (!prefs.look || typeof prefs.look !== "object") prefs.look = {}; return prefs.look; };
  const apply = () => { savePrefs(); applyLooks(); };
  on("cAcc", "input", (e) => { const l = look(); l.accent = e.target.value; if (l.tint !== "custom") l.tint = "accent"; apply(); });
  on("cAcc", "change", redraw);
  on("cAcc2", "input", (e) => { look().accent2 = e.target.value; apply(); });
  for (const b of qsa(out, "[data-tint]")) b.addEventListener("click", () => { look().tint = b.dataset.tint; apply(); redraw(); });
  on("cBg", "input", (e) => { const l = look(); l.bg = e.target.value; l.tint = "custom"; apply(); });
  on("cBg", "change", redraw);
  on("rDepth", "input", (e) => { look().depth = Number(e.target.value); apply(); });
  for (const b of qsa(out, "[data-ct]")) b.addEventListener("click", () => { look().contrast = b.dataset.ct; apply(); redraw(); });
  on("rOp", "input", (e) => { prefs.opacity = Number(e.target.value) / 100; savePrefs(); if (host) quiet(host.opacity(prefs.opacity)); });
  on("cReset", "click", () => { prefs.look = {}; apply(); redraw(); });
  for (const b of qsa(out, "[data-key]")) b.addEventListener("click", () => captureKeys(b));
  on("rMz", "input", (e) => {
    prefs.memoZoom = Number(e.target.value) / 100;
    out.querySelector("#mzV").textContent = e.target.value + "%";
    savePrefs();
    memoBuild();
  });
  on("rMop", "input", (e) => { prefs.memoOp = Number(e.target.value) / 100; savePrefs(); memoBuild(); });
  on("mOpen", "click", () => { setScreen("main"); setMode("ref"); memoView(); });
  on("sAuto", "click", async (e) => {
    const b = e.currentTarget;
    const was = b.classList.contains("on");
    try {
      const r = await fetch("/ui/autostart", { method: "POST", body: was ? "0" : "1" });
      const d = r.ok ? await r.json() : null;
      if (d && typeof d.on === "boolean") togSet(b, d.on);
    } catch (err) { /* the toggle stays as it was */ }
  });
  on("sTop", "click", () => { setTop(!prefs.top); redraw(); });
  on("rScale", "input", (e) => {
    prefs.scale = Number(e.target.value) / 100;
    out.querySelector("#scV").textContent = prefs.scale.toFixed(2);
    savePrefs();
    applyPrefs();
  });
  on("sMotion", "click", () => { prefs.motion = !prefs.motion; savePrefs(); applyPrefs(); redraw(); });
  on("mic", "change", async (e) => {
    const failure = await micChoose(e.target.value);
    const n = $("testNote");
    if (n) n.textContent = failure || "Микрофон выбран. Нажмите «Проверить»";
    // The list shows the choice that is stored.
    if (failure) micSet();
  });
  on("micTest", "click", micTest);
}

// ---- key buttons: while one waits, the keys pressed are the host's ----
const KEY_ACTIONS = { talk: "Говорить", collapse: "Свернуть и развернуть", memo: "Памятка" };
let keyWait = null;  // the key button whose capture runs

function captureKeys(b) {
  if (!host || b.dataset.asking) return;
  if (keyWait && keyWait !== b) keyShown(keyWait, keys[keyWait.dataset.key], true);
  keyWait = b;
  b.dataset.asking = "1";
  // The prompt shows once the host listens: keys pressed before that would not be counted.
  const prompt = () => {
    if (keyWait !== b || b.classList.contains("wait")) return;  // the first keys are already shown
    b.classList.add("wait");
    b.textContent = "нажмите клавиши…";
  };
  Promise.resolve(host.capture(b.dataset.key)).then(prompt, () => {}).finally(() => { delete b.dataset.asking; });
}

function keyShown(b, spec, done) {
  b.textContent = spec ? pretty(spec) : done ? "не задано" : "нажмите клавиши…";
  b.classList.toggle("wait", !done);
}

// Ends the capture that runs; the action keeps its combination. The host answers with the
// `keys` event that ends the wait.
export function endCapture() {
  if (!keyWait) return;
  keyWait = null;
  if (host) quiet(host.capture(""));
}

// The `keys` event: the keys pressed so far, or the end of the capture with the spec in force;
// `taken` names the action whose combination the capture was refused.
export function keysIn(kind, spec, done, taken) {
  if (typeof kind !== "string" || typeof spec !== "string") return;
  if (done) {
    keys[kind] = spec;
    footer();
    if (keyWait && keyWait.dataset.key === kind && !keyWait.dataset.asking) keyWait = null;
  }
  const b = document.querySelector('[data-key="' + kind + '"]');
  if (b) keyShown(b, spec, done);
  if (done && typeof taken === "string" && KEY_ACTIONS[taken]) {
    status("warn", "Сочетание " + pretty(keys[taken]) + " уже занято: «" + KEY_ACTIONS[taken] + "». Осталось " + (spec ? pretty(spec) : "не задано"));
  }
}

const hotkeyNames = (spec) => String(spec || "").split("+").map((p) => p.trim().toLowerCase()).filter(Boolean);
const CODE_NAMES = { Escape: "esc", Enter: "enter", NumpadEnter: "enter", Space: "space", Tab: "tab", Backspace: "backspace",
  ArrowUp: "up", ArrowDown: "down", ArrowLeft: "left", ArrowRight: "right", ControlLeft: "ctrl", ControlRight: "ctrl",
  ShiftLeft: "shift", ShiftRight: "shift", AltLeft: "alt", AltRight: "alt", MetaLeft: "cmd", MetaRight: "cmd" };
// The hotkey name of the event's key, as the host names keys.
function keyNameOf(e) {
  const m = /^(?:Key([A-Z])|Digit(\d)|Numpad(\d)|(F\d+))$/.exec(e.code || "");
  if (m) return (m[1] || m[2] || m[3] || m[4]).toLowerCase();
  return CODE_NAMES[e.code] || String(e.key || "").toLowerCase();
}

// Whether the key pressed completes a hotkey: the host acts on it, so the page does not.
export function hotkeyOwns(e) {
  const name = keyNameOf(e);
  const down = new Set([name]);
  if (e.ctrlKey) down.add("ctrl");
  if (e.shiftKey) down.add("shift");
  if (e.altKey) down.add("alt");
  if (e.metaKey) down.add("cmd");
  return ["talk", "collapse", "memo"].some((k) => {
    const names = hotkeyNames(keys[k]);
    return names.includes(name) && names.every((n) => down.has(n));
  });
}

// While a key button waits no key reaches the page; the capture ends when its button is gone
// (the screen left or drawn anew), the window is hidden, or a new page takes over.
export function wireKeyCapture() {
  for (const ev of ["keydown", "keypress", "keyup"]) {
    window.addEventListener(ev, (e) => {
      if (!keyWait) return;
      e.preventDefault();
      e.stopImmediatePropagation();
    }, true);
  }
  new MutationObserver(() => { if (keyWait && !keyWait.isConnected) endCapture(); }).observe($("out"), { childList: true, subtree: true });
  document.addEventListener("visibilitychange", () => { if (document.hidden) endCapture(); });
}

function togSet(b, on) {
  b.classList.toggle("on", !!on);
  b.setAttribute("aria-checked", String(!!on));
}

async function autostartState() {
  const b = $("sAuto");
  if (!b) return;
  const d = await getJSON("/ui/autostart");
  if (d && typeof d.on === "boolean" && $("sAuto") === b) togSet(b, d.on);
}

// ---- voice rows ----
function voiceEng(engine) {
  quiet(fetch("/ui/voice/engine", { method: "POST", body: engine === "cuda" ? "cuda" : "cpu" }));
}

export async function voiceSet(message) {
  if (!host || !$("vNote")) return;
  const d = await getJSON("/ui/voice/status");
  const note = $("vNote"), eng = $("vEng");
  if (!d || !note || !eng) return;
  if (d.switching) {
    note.textContent = d.state === "loading" ? txt(d.text) : "Скачиваю";
    eng.innerHTML = "";
    return;
  }
  if (!d.nvidia) {
    note.textContent = V_CPU + ". Видеокарты NVIDIA нет";
    eng.innerHTML = '<span class="sv">Процессор</span>';
  } else if (!d.cuda_ready) {
    note.textContent = "сейчас " + V_CPU + ". С видеокартой NVIDIA около 0,5 с: CUDA скачивается один раз, 1,2 ГБ";
    eng.innerHTML = '<button type="button" class="kb" data-eng="cuda">Скачать CUDA</button>';
  } else {
    note.textContent = d.gpu ? V_GPU : V_CPU;
    eng.innerHTML = '<div class="seg2"><button type="button" data-eng="cuda" class="' + (d.gpu ? "on" : "") + '">CUDA</button><button type="button" data-eng="cpu" class="' +
      (d.gpu ? "" : "on") + '">Процессор</button></div>';
  }
  if (message) note.textContent = message;
  for (const b of qsa(eng, "[data-eng]")) {
    b.addEventListener("click", () => {
      if (b.classList.contains("on")) return;
      prefs.cudaAsked = true;
      savePrefs();
      note.textContent = b.dataset.eng === "cuda" ? "Скачиваю CUDA, голос пока работает на процессоре" : "Переключаю на процессор";
      eng.innerHTML = "";
      voiceEng(b.dataset.eng);
    });
  }
}

async function micSet() {
  const sel = $("mic");
  if (!host || !sel) return;
  const d = await getJSON("/ui/voice/mics");
  if (!d || typeof d !== "object" || $("mic") !== sel) return;
  const names = list(d.list).filter((x) => typeof x === "string");
  sel.innerHTML = '<option value="">По умолчанию' + (txt(d.default) ? ": " + esc(d.default) : "") + "</option>" +
    names.map((n) => '<option value="' + esc(n) + '"' + (n === d.current ? " selected" : "") + ">" + esc(n) + "</option>").join("");
  if (!names.length) $("micNote").textContent = "Windows не видит ни одного микрофона";
}

// Stores the microphone choice; nothing when it is stored, else why not.
async function micChoose(name) {
  try {
    const r = await fetch("/ui/voice/mic", { method: "POST", body: name });
    if (r.ok) return "";
    const d = await r.json().catch(() => null);
    const why = d && txt(d.detail);
    return why ? why.charAt(0).toUpperCase() + why.slice(1) : "Микрофон не сохранен";
  } catch (err) {
    return "Микрофон не сохранен: программа не ответила";
  }
}

export function micResult(d) {
  const vol = d && typeof d.peak === "number" ? " Громкость " + Math.round(Math.min(1, d.peak) * 100) + "%." : "";
  if (d && txt(d.error)) return txt(d.error) + "." + vol;
  if (d && txt(d.text)) return "Услышала за " + txt(d.sec) + " с: «" + txt(d.text) + "»." + vol;
  return "Звук есть, но слов не разобрала." + vol;
}

async function micTest() {
  const b = $("micTest"), note = $("testNote");
  if (!b || !note) return;
  b.disabled = true;
  let left = 4;
  note.textContent = "Говорите: " + left + " с";
  const timer = setInterval(() => {
    left--;
    if ($("testNote") !== note) return;
    note.textContent = left > 0 ? "Говорите: " + left + " с" : "Распознаю";
    if (left <= 0) clearInterval(timer);
  }, 1000);
  let text;
  try {
    const r = await fetch("/ui/voice/test", { method: "POST" });
    if (!r.ok) throw new Error("test " + r.status);
    const d = await r.json();
    text = micResult(d);
  } catch (e) {
    text = "Проверка не ответила";
  }
  clearInterval(timer);
  if ($("testNote") === note) note.textContent = text;
  if ($("micTest") === b) b.disabled = false;
}

// The offer on the home screen on display, until it is answered.
const cudaOnScreen = () => !!$("out").querySelector(".offer.cuda");
// A let, so that the page tests can wrap it to wait for its calls (trackCalls).
export let cudaOffer = async function () {
  if (!host || prefs.cudaAsked || cudaOnScreen()) return;
  const d = await getJSON("/ui/voice/status");
  if (!d || !d.nvidia || d.cuda_ready || d.switching || prefs.cudaAsked || cudaOnScreen() || screen !== "main" || !$("out").querySelector("[data-home]")) return;
  const card = document.createElement("div");
  card.className = "card offer cuda";
  card.innerHTML = "<p>У вас видеокарта NVIDIA: с CUDA голос распознается около 0,5 с вместо 3–4 с. Скачивается один раз, 1,2 ГБ, потом всегда в настройках</p>" +
    '<div class="acts"><button type="button" class="btn main sm" data-cuda="yes">Скачать CUDA</button><button type="button" class="btn sm ghost" data-cuda="no">Не сейчас</button></div>';
  for (const b of qsa(card, "[data-cuda]")) {
    b.addEventListener("click", () => {
      prefs.cudaAsked = true;
      savePrefs();
      card.remove();
      if (b.dataset.cuda === "yes") voiceEng("cuda");
    });
  }
  $("out").prepend(card);
};
export function setCudaOffer(fn) { cudaOffer = fn; }

// ---- servers screen ----
const srvNum = (id) => parseInt(String(id).split("_")[1], 10);
export function onlineKey(project, id) {
  const n = srvNum(id);
  if (!isFinite(n)) return "";
  return project === "tb" ? "tb" + (n - 100) : "ru" + n;
}

function servers() {
  hideDrop();
  closeViewMenu();
  setScreen("srv");
  nextSeq();
  status("ready", "Сервер");
  const order = [prefs.project].concat(Object.keys(PROJECTS).filter((p) => p !== prefs.project)).filter((p) => avail(p).length > 0);
  let h = '<div class="servers"><button type="button" class="btn sm sback" id="srvBack">' + IC.back + "Назад</button>";
  for (const p of order) {
    h += '<section class="sgrp"><h4 class="sgt">' + esc(PROJECTS[p].name) + '</h4><div class="sgrid">' + PROJECTS[p].servers.map(([name, id]) => {
      if (!LAWS_READY.has(id)) return '<button type="button" class="srvbtn off" disabled><span class="sn">' + esc(name) + "</span><small>скоро</small></button>";
      return '<button type="button" class="srvbtn' + (id === SERVER ? " on" : "") + '" data-sp="' + p + '" data-sid="' + esc(id) + '"><span class="sic"></span><span class="sn">' + esc(name) +
        '</span><span class="on-n" data-ok="' + esc(onlineKey(p, id)) + '"></span></button>';
    }).join("") + "</div></section>";
  }
  h += '<p class="snote">Правила проекта общие для всех его серверов. Законы появляются у сервера после обучения модели на его законах.</p></div>';
  const out = $("out");
  out.innerHTML = h;
  for (const b of qsa(out, "[data-sid]")) {
    srvIcon(b.querySelector(".sic"), b.dataset.sid, b.querySelector(".sn").textContent, b.dataset.sp);
    const dot = b.querySelector(".sic .dot");
    if (dot) dot.remove();
    b.addEventListener("click", () => {
      prefs.servers[b.dataset.sp] = b.dataset.sid;
      savePrefs();
      setScreen("main");
      setProject(b.dataset.sp);
    });
  }
  out.querySelector("#srvBack").addEventListener("click", toHome);
  getJSON("/ui/online").then((d) => {
    if (!d || typeof d !== "object" || screen !== "srv") return;
    for (const el of qsa(out, "[data-ok]")) {
      const n = d[el.dataset.ok];
      if (typeof n !== "number") continue;
      el.innerHTML = '<i class="gdot"></i>' + esc(fmt(n));
      el.title = "Игроков онлайн сейчас";
    }
  });
}
export function serversScreen() { servers(); }

// ---- update banner ----
function updBanner() {
  const box = $("upd");
  const show = !!(upd && upd.enabled !== false && (upd.state === "ready" || upd.state === "downloading"));
  if (!show) { box.hidden = true; return; }
  const v = txt(upd.new_version);
  if (upd.state === "ready") {
    $("updT").textContent = "Готово обновление " + v;
    $("updGo").hidden = !host;
  } else {
    $("updT").textContent = "Скачиваю обновление " + v + ": " + Math.round((Number(upd.progress) || 0) * 100) + "%";
    $("updGo").hidden = true;
  }
  box.hidden = false;
}

async function checkUpdate() {
  const d = await getJSON("/ui/update");
  if (d && typeof d === "object") { upd = d; updBanner(); }
}
export function updatePoll() {
  clearTimeout(updTimer);
  checkUpdate().finally(() => {
    updTimer = setTimeout(updatePoll, upd && upd.state === "downloading" ? 2000 : 30000);
  });
}

// What the modules below call here.
feedbackCalls.upd = () => upd;
homeCalls.cudaOffer = (...a) => cudaOffer(...a);
looksCalls.settingsScreen = (...a) => settingsScreen(...a);
signinCalls.settingsScreen = (...a) => settingsScreen(...a);
