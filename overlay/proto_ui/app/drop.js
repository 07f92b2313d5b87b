// The suggestion list under the question field: hiding it, and the number of the latest round
// of suggestions (an answer of an earlier round is dropped).
import { $ } from "./core.js";

export let dropSeq = 0;
export function nextDrop() { return ++dropSeq; }

export function hideDrop() {
  const d = $("drop");
  d.hidden = true;
  d.innerHTML = "";
}
