// ---- screens and features drawn by later fragments ----
// Each function here is the call point of a screen that another fragment owns; the simple body
// keeps the page whole until that fragment replaces it.

// Home screen of the open tab.
function drawHome() {
  const out = $("out");
  $("win").classList.remove("ok");
  if (prefs.mode === "rules") { rulesHome(); return; }
  if (prefs.mode === "wiki") { wikiSoon(); return; }
  if (prefs.mode === "ai" && !aiHere()) { aiSoon(); return; }
  if (prefs.mode === "ref") {
    out.innerHTML = '<div class="home" data-home="ref"><div class="greet"><h2>Законы <em>' + esc(srvName()) + "</em></h2>" +
      "<p>Опишите поступок или назовите статью: найду ее без AI и без лимита.</p></div></div>";
    bindIn(out);
    return;
  }
  out.innerHTML = '<div class="home" data-home="ai"><div class="greet"><span class="bigava"></span><h2>Разбор по <em>законам</em></h2>' +
    "<p>Опишите ситуацию своими словами: AI найдет статьи, наказание и доводы. Номер статьи открывает ее сразу.</p></div>" +
    '<p id="hkHint" class="hk"></p>' + histHtml() + "</div>";
  footer();
  histWire(out);
  bindIn(out);
}

function soonCard(title, text) {
  const out = $("out");
  out.innerHTML = '<div class="card soon"><h3>' + esc(title) + "</h3><p>" + esc(text) + "</p></div>";
  bindIn(out);
}
function aiSoon() {
  status("ready", "AI на " + srvName() + " скоро");
  soonCard("AI на " + srvName() + " скоро", "Законы и правила этого сервера уже работают без AI.");
}
function lawsSoon() {
  status("warn", "Законы готовятся");
  soonCard("Законы " + srvName() + " готовятся", "Правила проекта уже работают.");
}

// The source pane of the wide design.
function paneVisible() {
  const p = $("pane");
  return !!p && getComputedStyle(p).display !== "none";
}
async function showInPane(uid, model, hit) {
  const pane = $("pane");
  if (!pane || !uid) return;
  const html = await articleView(uid);
  pane.innerHTML = html;
  bindIn(pane);
  decorate(pane);
}

function openLaw(code, at) { /* the law reader */ }
function openProc(topic) { /* procedure pages */ }
function openList(id) { /* list pages */ }
function openDict(section) { /* server dictionary */ }
function dropPartTwoCaches() { /* law list, dictionary and changes caches */ }

// Memo selection.
function memoTick(kind, id) { return ""; }
function memoHas(kind, id) { return false; }
function memoToggle(kind, id, on) {}
function memoGo(kind) {}
function memoRebuild() {}

// Settings and servers screens.
function settingsScreen() {}
function serversScreen() {}
function updatePoll() {}

// Animations.
function motionUi() {
  const b = $("bMotion");
  b.setAttribute("aria-pressed", String(!!prefs.motion));
  b.classList.toggle("on", !!prefs.motion);
}
function motionBack() {}
function motionTabs() {}
function toggleMotion() {
  prefs.motion = !prefs.motion;
  savePrefs();
  document.body.classList.toggle("nomotion", !prefs.motion);
  motionUi();
}

// Feedback, cost lines and the tester's comparison.
function fbRow(kind, compact) { return ""; }
function feedback(mark, el) {}
function costLine(m) { return ""; }
function costHtml(m) { return ""; }
function cmpHtml(m) { return ""; }
function compareModes(q) {}
function setTest(mode) {
  prefs.test = mode || "";
  savePrefs();
  for (const b of qsa($("aiTest"), "[data-t]")) b.classList.toggle("on", b.dataset.t === prefs.test);
}

// Wiki tab.
function wikiOpen() { return typeof window.wikiOpenFor === "function" ? !!window.wikiOpenFor(prefs.project) : false; }
function wikiSuggest(text, my) { hideDrop(); }
function wikiSearch(text, my, t0) { wikiSoon(); }
function wikiSoon() {
  status("ready", "Вики скоро");
  $("out").innerHTML = '<div class="card soon"><h3>Вики скоро</h3><p>Поиск машин, одежды и предметов появится в следующих версиях.</p></div>';
}

// Voice and the bubble.
function voice(state, text) {
  if (state === "ready") { voiceOn = true; footer(); if (screen === "main") ready(); }
  else if (state === "loading") status("load", text || "Загружаю голос");
  else if (state === "error") { voiceOn = false; status("warn", text || "Голос недоступен"); }
  else if (state === "rec") status("rec", "Говорите");
  else if (state === "recog") status("recog", "Распознаю");
  else if (state === "text" && text) { $("inp").value = text; send(text); }
  else if (state === "empty" || state === "short") ready();
  else if (state === "wait") status("warn", text || "");
}
function levelIn(v) {}
function toggleMini(on) {
  const mini = typeof on === "boolean" ? on : !document.body.classList.contains("mini");
  if (host) {
    if (mini) { const r = $("bAva").getBoundingClientRect(); quiet(host.shrink(r.left + r.width / 2, r.top + r.height / 2)); }
    return;
  }
  document.body.classList.toggle("mini", mini);
  $("bubble").hidden = !mini;
}
function anchored(side) {
  document.body.classList.toggle("anchor-right", side === "right");
  const r = $("bAva").getBoundingClientRect();
  if (host) quiet(host.place(r.left + r.width / 2, r.top + r.height / 2));
}
