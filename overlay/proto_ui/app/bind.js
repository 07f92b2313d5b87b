// Clicks and keys on what the views draw: the actions registered by the attribute they act on
// (the page's wiring registers them), bound in each drawn box by bindIn.
import { qsa } from "./core.js";

// Rows and links that act on a click take the keyboard too: a place in the focus order, and Enter
// or Space pressed on them (not on a button inside) clicks them.
const KEY_ROWS = "[data-open], [data-src], [data-law], [data-rdoc], [data-hist], [data-allp], [data-rpt], [data-uid], [data-to]";
const NATIVE_KEYS = "button, a[href], input, select, textarea, summary, label";
export const KEY_ROLE = ' tabindex="0" role="button"';
function keyable(el) {
  if (el.matches(NATIVE_KEYS) || el.hasAttribute("tabindex")) return;
  el.tabIndex = 0;
  el.setAttribute("role", "button");
}
document.addEventListener("keydown", (e) => {
  const el = e.target;
  if ((e.key !== "Enter" && e.key !== " ") || !(el instanceof Element) || el.getAttribute("role") !== "button" || el.matches(NATIVE_KEYS)) return;
  e.preventDefault();
  el.click();
});

// Each in the order registered: [selector, fn(el, event, root)] for clicks, fn(root) for others.
const clicks = [];
const binders = [];
export function onClickOf(sel, fn) { clicks.push([sel, fn]); }
export function onBind(fn) { binders.push(fn); }

export function bindIn(root) {
  if (!root) return;
  for (const el of qsa(root, KEY_ROWS)) keyable(el);
  for (const [sel, fn] of clicks) {
    for (const el of qsa(root, sel)) {
      if (el.dataset.bound && el.dataset.bound.includes(sel)) continue;
      el.dataset.bound = (el.dataset.bound || "") + sel;
      el.addEventListener("click", (e) => fn(el, e, root));
    }
  }
  for (const fn of binders) fn(root);
}
