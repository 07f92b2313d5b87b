// The page's click actions by the attribute they act on, registered in one place above the
// modules that own them: each action calls its owner.
import { $, flash, openLink } from "./core.js";
import { lastQ, prefs } from "./prefs.js";
import { ask } from "./ask.js";
import { onBind, onClickOf } from "./bind.js";
import { openDict } from "./dict.js";
import { hideDrop } from "./drop.js";
import { compareModes, feedback } from "./feedback.js";
import { memoGo, memoHas, memoToggle } from "./memo.js";
import { back, tabClick } from "./nav.js";
import { openLaw, openList, openProc, showInPane } from "./readers.js";
import { loadNorm, normBody, openArticle, peek } from "./refs.js";
import { openRules } from "./rules.js";
import { login } from "./signin.js";
import { lastModel } from "./views.js";

function answerText() {
  const m = lastModel;
  if (!m || m.none) return String(lastQ || "");
  const parts = [m.head, m.rest];
  if (m.sanc && m.sanc.text) parts.push("Наказание: " + m.sanc.text);
  return parts.filter(Boolean).join(" ");
}

async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch (e) {
    const ta = document.createElement("textarea");
    ta.value = text;
    ta.style.cssText = "position:fixed;opacity:0;left:0;top:0";
    document.body.appendChild(ta);
    ta.select();
    let ok = false;
    try { ok = document.execCommand("copy"); } catch (e2) { ok = false; }
    ta.remove();
    return ok;
  }
}

onClickOf("[data-ask]", (el) => ask(el.dataset.ask));
onClickOf("[data-proc]", (el) => openProc(el.dataset.proc));
onClickOf("[data-list]", (el) => openList(el.dataset.list));
onClickOf("[data-memogo]", (el) => memoGo(el.dataset.memogo));
onClickOf("[data-mode]", (el) => tabClick(el.dataset.mode));
onClickOf("[data-open]", (el, e) => {
  if (e.target.closest(".ref, .lk, [data-fb]") && e.target.closest(".ref, .lk, [data-fb]") !== el) return;
  openArticle(el.dataset.open);
});
onClickOf("[data-uid]", (el, e) => { e.stopPropagation(); peek(el, el.dataset.uid, null); });
onClickOf(".lk", (el, e) => { e.stopPropagation(); peek(el, null, el.dataset.ref); });
onClickOf("[data-src]", (el, e) => { e.stopPropagation(); showInPane(el.dataset.src, lastModel); });
onClickOf("[data-law]", (el) => openLaw(el.dataset.law, el.dataset.at));
onClickOf("[data-rdoc]", (el) => openRules(el.dataset.rdoc));
onClickOf("[data-dict]", (el) => openDict(el.dataset.dict));
onClickOf("[data-url]", (el, e) => { e.preventDefault(); openLink(el.dataset.url); });
onClickOf("[data-rpt]", (el) => {
  const t = el.querySelector(".t");
  $("inp").value = "";
  hideDrop();
  if (t) ask(t.textContent);
});
onClickOf("[data-back]", (el) => {
  if (el.closest("#pane") && prefs.design === "b") { $("pane").innerHTML = ""; return; }
  back();
});
onClickOf("[data-fb]", (el) => feedback(el.dataset.fb, el));
onClickOf("[data-copy]", async (el) => flash(el, (await copyText(answerText())) ? "Скопировано" : "Не вышло"));
onClickOf("[data-copyq]", async (el, e, root) => {
  const q = root.querySelector("[data-quote]");
  flash(el, (await copyText(q ? q.textContent : "")) ? "Скопировано" : "Не вышло");
});
onClickOf("[data-copyn]", async (el) => {
  const n = await loadNorm(el.dataset.copyn);
  const t = n ? String(n.ref || "") + ". " + String(n.title || "") + "\n" + normBody(n) : "";
  flash(el, (await copyText(t)) ? "Скопировано" : "Не вышло");
});
onClickOf("[data-used]", (el, e, root) => { const u = root.querySelector(".used"); if (u) u.hidden = !u.hidden; });
onClickOf("[data-login]", () => login());
onClickOf("[data-qmore]", (el) => {
  const open = el.previousElementSibling.classList.toggle("open");
  el.textContent = open ? "Свернуть" : "Весь вопрос";
});
onClickOf("#cmpGo", () => compareModes(lastQ));
onBind((root) => {
  for (const el of root.querySelectorAll("[data-memo]")) {
    if (el.dataset.bound) continue;
    el.dataset.bound = "memo";
    el.checked = memoHas(el.dataset.memo, el.dataset.id);
    el.addEventListener("change", () => memoToggle(el.dataset.memo, el.dataset.id, el.checked));
  }
});
