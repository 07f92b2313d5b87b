import { toggleMotion } from "./motion.js";
import { $, api, host, qsa, qt, quiet, setHost } from "./core.js";
import { keys, last, prefs, screen, SERVER } from "./prefs.js";
import { lastAsked, suggest } from "./ask.js";
import { hideDrop } from "./drop.js";
import { aiHomeShown, redrawAiHome } from "./home.js";
import { anchored, levelIn, setTest, toggleMini, voice, wireBubble } from "./hooks.js";
import { applyDesign, applyPrefs, closeViewMenu, setTop, topUi, viewMenu } from "./looks.js";
import { back, forward, navUi, setMode, setProject, tabClick, toHome, watchBackMarks, wireSwipe } from "./nav.js";
import { cudaOffer, hotkeyOwns, keysIn, serversScreen, settingsScreen, updatePoll, wireKeyCapture } from "./settings.js";
import { authCheck, showQuota, toggleTester } from "./signin.js";
import { footer, setBase, setFull, setSide, status, watchHint, wireNoteHover } from "./status.js";
import { send } from "./views.js";

// ---- wiring and start ----
let warmAt = -Infinity;
let dropTimer = 0;

function dragAfterMove(el, start, skip) {
  let press = null;
  el.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || (skip && skip(e)) || e.target.closest("input, textarea, select")) return;
    press = { x: e.screenX, y: e.screenY };
    e.preventDefault();
  });
  document.addEventListener("mousemove", (e) => {
    if (!press) return;
    if (!(e.buttons & 1)) { press = null; return; }
    if (e.screenX === press.x && e.screenY === press.y) return;
    press = null;
    start();
  });
  document.addEventListener("mouseup", () => { press = null; });
}

function connectHost() {
  new window.QWebChannel(window.qt.webChannelTransport, (ch) => { setHost(ch.objects.host); });
  if (!host) return;
  host.voice.connect(voice);
  if (host.level) host.level.connect(levelIn);
  host.toggle.connect(() => toggleMini());
  host.anchor.connect(anchored);
  host.keys.connect(keysIn);
  // A capture that an earlier page of this window left running ends.
  quiet(host.capture(""));
  quiet(host.hotkeys((text) => {
    try {
      const k = JSON.parse(text);
      if (k && typeof k === "object") for (const n of ["talk", "collapse", "memo"]) if (typeof k[n] === "string") keys[n] = k[n];
    } catch (e) { /* keep defaults */ }
    footer();
  }));
  quiet(host.opacity(prefs.opacity));
  quiet(host.top(prefs.top));
  applyPrefs();
  applyDesign(true);
  $("bClose").addEventListener("click", () => quiet(host.close()));
  dragAfterMove($("hd"), () => host.drag(), (e) => !!e.target.closest("button, a, [role=radio]"));
  dragAfterMove($("grip"), () => host.grow());
  // The first home was drawn before the bridge was there to ask.
  cudaOffer();
}

function wire() {
  for (const b of qsa($("modes"), "[data-m]")) b.addEventListener("click", () => tabClick(b.dataset.m));
  $("swFull").addEventListener("click", () => setFull(!prefs.full, true));
  for (const b of qsa($("sides"), "[data-side]")) b.addEventListener("click", () => setSide(prefs.side === b.dataset.side ? null : b.dataset.side));
  for (const b of qsa($("aiBase"), "[data-b]")) b.addEventListener("click", () => {
    if (b.dataset.b === prefs.base) return;
    setBase(b.dataset.b);
    if (screen === "main" && (!last || aiHomeShown())) redrawAiHome();
  });
  for (const b of qsa($("aiTest"), "[data-t]")) b.addEventListener("click", () => setTest(b.dataset.t));
  setTest(prefs.test);
  $("go").addEventListener("click", () => send($("inp").value));
  const inp = $("inp");
  inp.addEventListener("keydown", (e) => {
    if (hotkeyOwns(e)) return;
    if (e.key === "Enter" && !e.shiftKey) { e.preventDefault(); send(inp.value); }
    else if (e.key === "ArrowUp" && !inp.value && lastAsked) { e.preventDefault(); inp.value = lastAsked; }
    else if (e.key === "Escape") hideDrop();
  });
  inp.addEventListener("input", () => { clearTimeout(dropTimer); dropTimer = setTimeout(suggest, 180); });
  inp.addEventListener("blur", () => setTimeout(hideDrop, 200));
  inp.addEventListener("focus", () => {
    const now = performance.now();
    if (now - warmAt <= 60000) return;
    warmAt = now;
    quiet(fetch(api("/ui/warm", { server: SERVER })));
  });
  wireKeyCapture();
  document.addEventListener("keydown", (e) => {
    if (hotkeyOwns(e)) return;
    if (e.key === "Escape") {
      closeViewMenu();
      if (screen === "set" || screen === "srv") toHome();
    } else if (e.key === "F8") {
      e.preventDefault();
      toggleMini();
    }
  });
  $("navBack").addEventListener("click", back);
  $("navFwd").addEventListener("click", forward);
  $("bTest").addEventListener("click", toggleTester);
  $("bSet").addEventListener("click", () => { if (screen === "set") toHome(); else settingsScreen(); });
  $("bView").addEventListener("click", viewMenu);
  $("bTop").addEventListener("click", () => { setTop(!prefs.top); if (screen === "set") settingsScreen(); });
  $("bMotion").addEventListener("click", toggleMotion);
  $("bAva").addEventListener("click", () => toggleMini(true));
  wireBubble();
  for (const b of qsa($("proj"), "[data-p]")) b.addEventListener("click", () => { if (b.dataset.p !== prefs.project) setProject(b.dataset.p); });
  $("bSrv").addEventListener("click", serversScreen);
  $("grip").addEventListener("mousedown", (e) => e.preventDefault());
  wireNoteHover();
  watchHint();
}

export function start() {
  wire();
  setProject(prefs.project, true);
  wireSwipe();
  applyPrefs();
  topUi();
  footer();
  setSide(prefs.side, false);
  setFull(!!prefs.full);
  setBase(prefs.base);
  setMode(prefs.mode);
  showQuota();
  navUi();
  updatePoll();
  authCheck();
  if (qt) {
    connectHost();
    if (host) $("updGo").addEventListener("click", () => quiet(host.restartUpdate()));
    status("load", "Загружаю голос, писать уже можно");
  }
  $("stBack").addEventListener("click", back);
  watchBackMarks();
}

