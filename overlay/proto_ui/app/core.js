// The main page's mode and the small helpers its other modules share.

// ---- mode and small helpers ----
// `qt` is the page's own flag; the bridge script's object stays reachable as window.qt.
export const qt = new URLSearchParams(location.search).get("host") === "qt";
export let host = null;
export function setHost(v) { host = v; }
if (!qt) document.body.classList.add("web");

export const $ = (id) => document.getElementById(id);
export const qsa = (root, sel) => Array.from(root.querySelectorAll(sel));

// Every outside text goes through esc before it becomes markup, attributes included.
export function esc(v) {
  return String(v == null ? "" : v)
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

function sleep(ms) { return new Promise((r) => setTimeout(r, ms)); }

// Browser storage: one JSON text per key. set reports whether the write happened.
export const store = {
  get(key, dflt) {
    try {
      const raw = localStorage.getItem(key);
      if (raw == null) return dflt;
      return JSON.parse(raw);
    } catch (e) {
      return dflt;
    }
  },
  set(key, value) {
    try {
      localStorage.setItem(key, JSON.stringify(value));
      return true;
    } catch (e) {
      return false;
    }
  }
};

// The one way to open an outside address: only https, http and tg, and the new page gets no
// handle on ours.
export function safeUrl(url) {
  const s = String(url == null ? "" : url).trim();
  return /^(https?|tg):\/\//i.test(s) ? s : null;
}
export function openLink(url) {
  const u = safeUrl(url);
  if (!u) return false;
  if (host) {
    host.openUrl(u);
  } else {
    const w = window.open(u, "_blank", "noopener,noreferrer");
    if (w) w.opener = null;
  }
  return true;
}

// A local route with its query: the parameters encoded as a form would (URLSearchParams).
export function api(path, params) {
  const query = new URLSearchParams(params).toString();
  return query ? path + "?" + query : path;
}

// GET a JSON route; null on any failure.
export async function getJSON(url) {
  try {
    const r = await fetch(url);
    if (!r.ok) return null;
    return await r.json();
  } catch (e) {
    return null;
  }
}

// Number in Russian grouping with plain blanks: 12500 -> "12 500".
export function fmt(n) {
  const v = Number(n);
  if (!isFinite(v)) return String(n == null ? "" : n);
  const neg = v < 0;
  const parts = String(Math.abs(v)).split(".");
  const int = parts[0].replace(/\B(?=(\d{3})+(?!\d))/g, " ");
  return (neg ? "-" : "") + int + (parts[1] ? "," + parts[1] : "");
}

// White space collapsed; cut at a word boundary with "…" when longer than n.
export function clip(text, n) {
  const s = String(text == null ? "" : text).replace(/\s+/g, " ").trim();
  if (s.length <= n) return s;
  let cut = s.slice(0, n);
  const sp = cut.lastIndexOf(" ");
  if (sp > 0) cut = cut.slice(0, sp);
  return cut + "…";
}

export function secs(t0) { return (performance.now() - t0) / 1000; }

// Line icons, 24 x 24.
export const svgI = (body, cls) => '<svg class="' + (cls || "i") + '" viewBox="0 0 24 24" aria-hidden="true">' + body + "</svg>";
export const IC = {
  send: svgI('<path d="M4 12h15M13 6l6 6-6 6"/>'),
  back: svgI('<path d="M20 12H5M11 6l-6 6 6 6"/>'),
  book: svgI('<path d="M4 5a2 2 0 0 1 2-2h13v16H6a2 2 0 0 0-2 2z"/><path d="M4 21V5"/>'),
  copy: svgI('<rect x="8" y="8" width="12" height="12" rx="2"/><path d="M16 8V5a1 1 0 0 0-1-1H5a1 1 0 0 0-1 1v10a1 1 0 0 0 1 1h3"/>'),
  chat: svgI('<path d="M4 5h16v11H9l-5 4z"/>'),
  down: svgI('<path d="M6 9l6 6 6-6"/>'),
  tg: svgI('<path d="M21 4L3 11l6 2 2 6 3-4 5 4z"/><path d="M9 13l8-6"/>'),
  search: svgI('<circle cx="11" cy="11" r="6"/><path d="M20 20l-4.5-4.5"/>', "ic"),
  org: svgI('<circle cx="6" cy="12" r="3"/><circle cx="18" cy="6" r="3"/><circle cx="18" cy="18" r="3"/><path d="M8.6 10.6l6.8-3.2M8.6 13.4l6.8 3.2"/>'),
  pin: svgI('<path d="M12 21s-6-6-6-11a6 6 0 0 1 12 0c0 5-6 11-6 11z"/><circle cx="12" cy="10" r="2"/>'),
  edit: svgI('<path d="M4 20h4L19 9l-4-4L4 16z"/>'),
  win: svgI('<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M3 9h18"/>'),
  dl: svgI('<path d="M12 4v11M7 10l5 5 5-5M5 20h14"/>'),
  aim: svgI('<circle cx="12" cy="12" r="8"/><circle cx="12" cy="12" r="3"/><path d="M12 2v4M12 18v4M2 12h4M18 12h4"/>')
};
export const IC_FU = svgI('<path d="M4 5h16v11H9l-5 4z"/><path d="M12 8v5M9.5 10.5h5"/>');

// Ends a pending promise quietly.
// A button says what its press did for a moment, then reads as before.
export function flash(btn, text) {
  if (!btn) return;
  const keep = btn.innerHTML;
  btn.textContent = text;
  setTimeout(() => { btn.innerHTML = keep; }, 1400);
}

export function quiet(p) { if (p && typeof p.catch === "function") p.catch(() => {}); return p; }

export const countOf = (n) => (n ? '<span class="cnt">' + n + "</span>" : "");
