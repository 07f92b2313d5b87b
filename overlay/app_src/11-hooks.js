// ---- the tester strip, voice and the bubble ----

// Feedback strip: the measurement mode of tester questions.
function setTest(mode) {
  prefs.test = mode || "";
  savePrefs();
  for (const b of qsa($("aiTest"), "[data-t]")) b.classList.toggle("on", b.dataset.t === prefs.test);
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
// The microphone level the host reports while recording; nothing shows it yet.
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
