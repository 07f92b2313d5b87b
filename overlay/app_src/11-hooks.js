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
// Collapsed into the bubble. In host mode the window host parks the window and answers an
// expand with `anchor`, which ends the collapsed state.
let mini = false;
function toggleMini(on) {
  const want = typeof on === "boolean" ? on : !mini;
  if (want === mini) return;
  if (host) {
    if (!want) { quiet(host.expand()); return; }
    mini = true;
    const r = $("bAva").getBoundingClientRect();
    quiet(host.shrink(r.left + r.width / 2, r.top + r.height / 2));
    return;
  }
  mini = want;
  document.body.classList.toggle("mini", mini);
  $("bubble").hidden = !mini;
}
// The window came back: next to the bubble on that side, or without a side (tray, second start,
// upkeep) where it already is.
function anchored(side) {
  mini = false;
  document.body.classList.remove("mini");
  $("bubble").hidden = true;
  if (!side) return;
  document.body.classList.toggle("anchor-right", side === "right");
  const r = $("bAva").getBoundingClientRect();
  if (host) quiet(host.place(r.left + r.width / 2, r.top + r.height / 2));
}
