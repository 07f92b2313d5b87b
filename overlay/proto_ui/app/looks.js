import { DESIGNS, prefs, savePrefs, screen } from "./prefs.js";
import { $, esc, host, qsa, qt, quiet } from "./core.js";
import { nav, navUi } from "./nav.js";
import { applyTester } from "./signin.js";
import { placeholder } from "./status.js";

// What this module calls in the modules above it: each of them sets its own as it loads.
export const looksCalls = { motionUi: null, drawHome: null, settingsScreen: null };

// ---- designs, colours and window settings ----
export const TINTS = {
  neutral: { name: "Нейтральный", win: "#0e0e12", win2: "#121218", panel: "#16161d", panel2: "#1c1c25", sunk: "#0a0a0d" },
  cold: { name: "Холодный", win: "#0c0f14", win2: "#10141b", panel: "#141922", panel2: "#1a2029", sunk: "#080b0f" },
  warm: { name: "Теплый", win: "#120f0e", win2: "#171312", panel: "#1c1716", panel2: "#231d1b", sunk: "#0d0b0a" },
  violet: { name: "Фиолетовый", win: "#100d15", win2: "#15111c", panel: "#1a1522", panel2: "#211b2b", sunk: "#0b090f" }
};
const BG_KEYS = ["win", "win2", "panel", "panel2", "sunk"];

export function hexRgb(h) {
  const m = /^#?([0-9a-f]{6})$/i.exec(String(h || ""));
  const v = m ? parseInt(m[1], 16) : 0;
  return [(v >> 16) & 255, (v >> 8) & 255, v & 255];
}
const hx2 = (n) => Math.max(0, Math.min(255, n)).toString(16).padStart(2, "0");
export function mixHex(a, b, t) {
  const x = hexRgb(a), y = hexRgb(b);
  return "#" + x.map((c, i) => hx2(Math.round(c + (y[i] - c) * t))).join("");
}
const rgb = (h) => hexRgb(h).join(",");

function tintFrom(w, pull) {
  if (pull) {
    const up = (t) => mixHex("#0a0a0d", pull, t);
    return { win: up(0.07), win2: up(0.09), panel: up(0.12), panel2: up(0.16), sunk: up(0.04) };
  }
  const up = (t) => mixHex(w, "#ffffff", t * 0.6);
  return { win: w, win2: up(0.04), panel: up(0.08), panel2: up(0.13), sunk: mixHex(w, "#000000", 0.35) };
}

export function darkOnly(h) {
  const [r, g, b] = hexRgb(h);
  const lum = (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
  return lum > 0.16 ? mixHex(h, "#000000", 1 - 0.16 / lum) : h;
}

export const isHex = (v) => typeof v === "string" && /^#[0-9a-f]{6}$/i.test(v);

// The colour variables for a look record and a corner geometry.
export function lookVars(look) {
  look = look || {};
  const accent = isHex(look.accent) ? look.accent : "#ff2a7a";
  const accent2 = isHex(look.accent2) ? look.accent2 : "#b23cff";
  let set;
  if (look.tint === "accent") set = tintFrom(null, accent);
  else if (look.tint === "custom" && isHex(look.bg)) set = tintFrom(darkOnly(look.bg));
  else set = TINTS[look.tint] && look.tint !== "custom" ? TINTS[look.tint] : TINTS.neutral;
  const depth = typeof look.depth === "number" ? look.depth : 50;
  const k = (depth - 50) / 100;
  const v = {};
  for (const key of BG_KEYS) {
    v[key] = k >= 0 ? mixHex(set[key], "#000000", k * 0.9) : mixHex(set[key], "#30303a", -k * 0.9);
  }
  Object.assign(v, {
    pink: accent, "pink-t": mixHex(accent, "#ffffff", 0.45), "pink-rgb": rgb(accent),
    violet: accent2, "violet-t": mixHex(accent2, "#ffffff", 0.45), "violet-rgb": rgb(accent2),
    hot: accent
  });
  if (look.contrast === "high") {
    Object.assign(v, { soft: "#e6e7ee", muted: "#c0c2ce", dim: "#a8aab8", line: "rgba(255,255,255,.13)", line2: "rgba(255,255,255,.22)" });
  } else {
    Object.assign(v, { soft: "#c9cad3", muted: "#9a9cab", dim: "#848694", line: "rgba(255,255,255,.075)", line2: "rgba(255,255,255,.13)" });
  }
  return v;
}

export function applyLooks() {
  const v = lookVars(prefs.look);
  const root = document.documentElement;
  for (const k of Object.keys(v)) root.style.setProperty("--" + k, v[k]);
  root.classList.toggle("cut", prefs.geo === "cut");
}

export function applyDesign(sizeWindow) {
  const win = $("win");
  for (const k of Object.keys(DESIGNS)) win.classList.toggle("v" + k, k === prefs.design);
  document.documentElement.dataset.design = prefs.design;
  const d = DESIGNS[prefs.design];
  if (sizeWindow && host && d) quiet(host.resizeTo(d.w, d.h));
  $("bView").title = "Вид окна: " + Object.values(DESIGNS).map((x) => x.name).join(", ");
}

export function previewHtml(key) {
  return '<span class="pv">' + DESIGNS[key].bars.map((b) =>
    '<i class="' + (b[0] ? "acc" : "") + '" style="' + b[1] + '"></i>').join("") + "</span>";
}

let vmenuWired = false;
export function closeViewMenu() {
  const m = $("vmenu");
  if (m) m.remove();
  $("bView").setAttribute("aria-expanded", "false");
}
export function viewMenu() {
  if ($("vmenu")) { closeViewMenu(); return; }
  const m = document.createElement("div");
  m.id = "vmenu";
  m.className = "vmenu";
  m.setAttribute("role", "dialog");
  m.setAttribute("aria-label", "Вид окна");
  m.innerHTML = '<div class="vlist">' + Object.keys(DESIGNS).map((k) =>
    '<button type="button" class="vopt" data-v="' + k + '" aria-pressed="' + (k === prefs.design) + '">' +
    previewHtml(k) + "<b>" + esc(DESIGNS[k].name) + "</b><small>" + esc(DESIGNS[k].note) + "</small></button>").join("") +
    '</div><div class="vgeo"><span>Углы</span><div class="seg2 geo">' +
    '<button type="button" data-g="round" class="' + (prefs.geo === "round" ? "on" : "") + '">Скругление</button>' +
    '<button type="button" data-g="cut" class="' + (prefs.geo === "cut" ? "on" : "") + '">Срез</button></div></div>';
  $("win").querySelector(".in").appendChild(m);
  $("bView").setAttribute("aria-expanded", "true");
  for (const b of qsa(m, "[data-v]")) b.addEventListener("click", () => { closeViewMenu(); setView(b.dataset.v); });
  for (const b of qsa(m, "[data-g]")) b.addEventListener("click", () => {
    prefs.geo = b.dataset.g;
    savePrefs();
    applyLooks();
    closeViewMenu();
    if (screen === "set") looksCalls.settingsScreen();
  });
  if (!vmenuWired) {
    vmenuWired = true;
    document.addEventListener("pointerdown", (e) => {
      const menu = $("vmenu");
      if (menu && !menu.contains(e.target) && !$("bView").contains(e.target)) closeViewMenu();
    });
  }
}

export function setView(key) {
  if (!DESIGNS[key] || key === prefs.design) return;
  prefs.design = key;
  savePrefs();
  applyDesign(true);
  placeholder();
  if (screen === "set") { looksCalls.settingsScreen(); return; }
  const top = nav.stack[nav.stack.length - 1];
  if (!top || key === "b") looksCalls.drawHome();
  if (top) top.fn();
  navUi();
}

function applyZoom() {
  const s = typeof prefs.scale === "number" ? prefs.scale : 1;
  if (host) { quiet(host.zoom(s)); $("win").style.zoom = ""; }
  else if (!qt) $("win").style.zoom = s === 1 ? "" : String(s);
}

export function applyPrefs() {
  applyLooks();
  applyDesign(false);
  document.body.classList.toggle("nomotion", !prefs.motion);
  looksCalls.motionUi();
  applyTester();
  applyZoom();
}

export function topUi() {
  const b = $("bTop");
  b.setAttribute("aria-pressed", String(!!prefs.top));
  b.classList.toggle("on", !!prefs.top);
  b.title = prefs.top
    ? "Окно поверх всех окон, и игры тоже. Нажмите, чтобы окно могло уходить под другие"
    : "Окно может уходить под другие окна. Нажмите, чтобы держать его поверх всех";
}
export function setTop(on) {
  prefs.top = !!on;
  savePrefs();
  topUi();
  if (host) quiet(host.top(prefs.top));
}
