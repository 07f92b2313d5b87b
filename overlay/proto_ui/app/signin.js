import { $, api, esc, getJSON, IC, openLink, quiet, safeUrl } from "./core.js";
import { account, aiHere, clientId, nextSeq, prefs, quota, savePrefs, screen, setAccount, setQuota, setScreenName } from "./prefs.js";
import { hideDrop } from "./drop.js";
import { navCalls, navReset, setMode } from "./nav.js";
import { present } from "./refs.js";
import { ready, status } from "./status.js";

// What this module calls in the modules above it: each of them sets its own as it loads.
export const signinCalls = { drawHome: null, settingsScreen: null };

// ---- sign-in screen, quota badge and tester mode ----
let auth = { remote: false };
export let authKnown = false;
export let pollTimer = 0;
const BOT_HANDLE = "@Zumbrix5HelperBot";
const POLL_MS = 2000;
const POLL_LIMIT_MS = 600000;

export const tmode = () => !!(quota && quota.tester === true && prefs.beta === true);

export function showQuota() {
  const b = $("quota");
  if (!b) return;
  let text = "AI", tip = null;
  if (!aiHere()) { text = "скоро"; tip = "AI на этом сервере скоро, законы и правила уже работают"; }
  else if (!account) { text = "вход"; tip = "Войдите, чтобы спрашивать AI"; }
  else if (quota && quota.unlimited === true && (quota.tester !== true || tmode())) { text = "∞"; tip = "Вопросы к AI без лимита"; }
  else if (quota && present(quota.left_day)) {
    const lim = present(quota.limit_day) ? quota.limit_day : 50;
    text = quota.left_day + "/" + lim;
    tip = "Осталось " + quota.left_day + " из " + lim + " вопросов к AI сегодня";
  }
  b.textContent = String(text);
  if (tip !== null) b.title = tip;
}

async function loadQuota() {
  if (!account) { showQuota(); return; }
  try {
    const r = await fetch(api("/v1/limits", { client: clientId() }));
    if (r.status === 401 && auth.remote) { signedOut(); return; }
    if (r.ok) {
      const d = await r.json();
      if (d && typeof d === "object") setQuota(d);
    }
  } catch (e) {
    // keep the old value
  }
  document.body.classList.toggle("tester", !!(quota && quota.tester === true));
  applyTester();
}

export function applyTester() {
  const on = tmode();
  document.body.classList.toggle("tmode", on);
  const b = $("bTest");
  b.setAttribute("aria-pressed", String(on));
  b.classList.toggle("on", on);
  $("aiTest").hidden = !on;
  showQuota();
}
export function toggleTester() {
  prefs.beta = !tmode();
  savePrefs();
  applyTester();
  if (screen === "set") signinCalls.settingsScreen();
}

export async function authCheck() {
  const d = await getJSON("/ui/auth/info");
  if (d && typeof d === "object") auth = d;
  if (auth.remote === true) {
    setAccount(typeof auth.name === "string" && auth.name ? { name: auth.name, via: "Telegram" } : null);
  }
  authKnown = true;
  showQuota();
  if (account) {
    if (screen === "login") { document.body.classList.remove("login"); setScreenName("main"); signinCalls.drawHome(); ready(); }
    loadQuota();
  } else if (prefs.mode === "ai" && aiHere()) {
    login();
  }
}

function leaveLogin() {
  document.body.classList.remove("login");
  setScreenName("main");
}
function signedInDone() {
  leaveLogin();
  loadQuota();
  setMode("ai");
  navReset();
  signinCalls.drawHome();
  ready();
}

export function login() {
  nextSeq();
  setScreenName("login");
  document.body.classList.add("login");
  hideDrop();
  status("load", "Вход");
  const remote = auth.remote === true;
  const out = $("out");
  out.innerHTML = '<div class="login">' +
    '<div class="greet"><span class="bigava"></span><h2>Вход в <em>Zumbrix5 AI</em></h2><p>' +
    (remote ? "AI отвечает с сервера Zumbrix5, вход через Telegram." : "Вход нужен для AI: по аккаунту считается лимит вопросов в день.") +
    " Законы и Правила работают без входа.</p></div>" +
    '<button type="button" class="btn main wide" id="tgGo">' + IC.tg + "Войти через Telegram</button>" +
    '<div id="loginBox" class="loginbox"></div>' +
    '<div id="nick" class="nick" hidden><input id="nickIn" type="text" autocomplete="off" placeholder="Разработка: ваш ник">' +
    '<button type="button" class="btn" id="nickGo">Войти</button></div>' +
    (remote ? "" : '<p class="dev">Разработка: вход условный, без сервера.</p>') +
    '<button type="button" class="lnk" id="skip">Пока без входа: только поиск по законам и правилам</button></div>';
  $("tgGo").addEventListener("click", () => {
    if (auth.remote === true) tgLogin();
    else { $("nick").hidden = false; $("nickIn").focus(); }
  });
  const nickGo = () => {
    const name = $("nickIn").value.trim();
    if (!name) return;
    setAccount({ name: name.slice(0, 32), via: "Telegram" });
    signedInDone();
  };
  $("nickGo").addEventListener("click", nickGo);
  $("nickIn").addEventListener("keydown", (e) => { if (e.key === "Enter") nickGo(); });
  $("skip").addEventListener("click", () => { leaveLogin(); setMode("ref"); ready(); });
}

// A sign-in that ended without an account: its card, and the status line leaves its loading look.
function loginFail(box, title, text) {
  status("warn", title);
  box.innerHTML = '<div class="card fail"><h3>' + esc(title) + "</h3><p>" + esc(text) + "</p></div>";
}

// An expired code is offered no more: its link, the code and its copy button go.
function loginExpired(box) {
  if (!box.isConnected) return;
  status("warn", "Ссылка устарела");
  box.innerHTML = '<p id="loginSt" class="lst2">Ссылка устарела, нажмите «Войти» еще раз</p>';
}

async function tgLogin() {
  const box = $("loginBox");
  box.textContent = "Открываю Telegram…";
  let d = null;
  try {
    const r = await fetch("/ui/auth/start", { method: "POST" });
    if (r.ok) d = await r.json();
  } catch (e) {
    d = null;
  }
  if (!d || typeof d !== "object" || !d.code) {
    loginFail(box, "Нет связи с сервером", "Проверьте интернет и попробуйте еще раз.");
    return;
  }
  const code = String(d.code);
  const url = safeUrl(d.url);
  if (url) openLink(url);
  box.innerHTML = '<div class="next"><b>Дальше</b><p>В Telegram откроется бот Zumbrix5 Helper. Нажмите в нем «Старт», и программа войдет сама.</p></div>' +
    (url ? '<a id="tgLink" class="lnk" href="' + esc(url) + '" target="_blank" rel="noopener noreferrer">Telegram не открылся? Нажмите здесь</a>' : "") +
    '<p class="tgcmd">Или отправьте боту ' + esc(BOT_HANDLE) + " сообщение <b>/start login_" + esc(code) + "</b> " +
    '<button type="button" class="btn sm" id="tgCopy">Скопировать</button></p><p id="loginSt" class="lst2">Жду подтверждения в Telegram</p>';
  const link = $("tgLink");
  if (link) link.addEventListener("click", (e) => { e.preventDefault(); openLink(url); });
  $("tgCopy").addEventListener("click", async () => {
    try { await navigator.clipboard.writeText("/start login_" + code); $("tgCopy").textContent = "Скопировано"; } catch (e) { /* refused */ }
  });
  clearInterval(pollTimer);
  const started = Date.now();
  const stop = () => { clearInterval(pollTimer); pollTimer = 0; };
  const mine = setInterval(async () => {
    if (pollTimer !== mine) { clearInterval(mine); return; }
    if (screen !== "login") { stop(); return; }
    if (Date.now() - started > POLL_LIMIT_MS) {
      stop();
      loginExpired(box);
      return;
    }
    const p = await getJSON(api("/ui/auth/poll", { code }));
    if (pollTimer !== mine || !p || typeof p !== "object") return;
    if (p.status === "ok") {
      stop();
      setAccount({ name: typeof p.name === "string" && p.name ? p.name : "Telegram", via: "Telegram" });
      signedInDone();
    } else if (p.status === "denied") {
      stop();
      const who = typeof p.name === "string" && p.name ? ", аккаунт " + p.name + " не в списке" : "";
      loginFail(box, "Доступ пока закрыт", "Zumbrix5 AI в закрытой бете" + who + ". Законы и Правила работают без входа.");
    } else if (p.status === "expired") {
      stop();
      loginExpired(box);
    }
  }, POLL_MS);
  pollTimer = mine;
}

export function logout() {
  quiet(fetch("/ui/auth/logout", { method: "POST" }));
  setAccount(null);
  setQuota(null);
  showQuota();
  login();
}

export function signedOut() {
  setAccount(null);
  setQuota(null);
  showQuota();
  login();
  status("warn", "Нужно войти заново");
}

// What the modules below call here.
navCalls.login = (...a) => login(...a);
navCalls.showQuota = (...a) => showQuota(...a);
