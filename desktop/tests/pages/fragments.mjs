// Loads the main page's script fragments into a vm context with a tiny stand-in for the page,
// so the pure functions can be called directly.
import vm from "node:vm";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { sourceDir } from "./harness.mjs";

function fakeElement() {
  const classes = new Set();
  const el = {
    classList: {
      add: (...c) => c.forEach((x) => classes.add(x)),
      remove: (...c) => c.forEach((x) => classes.delete(x)),
      toggle: (c, on) => { const v = on === undefined ? !classes.has(c) : !!on; if (v) classes.add(c); else classes.delete(c); return v; },
      contains: (c) => classes.has(c)
    },
    style: { setProperty() {}, removeProperty() {} },
    dataset: {},
    setAttribute() {}, getAttribute() { return null; }, addEventListener() {},
    querySelector() { return null; }, querySelectorAll() { return []; },
    appendChild() {}, prepend() {}, remove() {}, closest() { return null; },
    innerHTML: "", textContent: "", value: "", hidden: false
  };
  return el;
}

// The fragments in build order, without the last one that wires and starts the page.
export function loadFragments({ storage = {}, servers = { laws: ["server_15_Lumora"], ai: ["server_15_Lumora"] }, search = "", failWrites = false } = {}) {
  const cmake = readFileSync(join(sourceDir, "overlay", "pages.cmake"), "utf8");
  const names = /set\(QZ_APP_FRAGMENTS([\s\S]*?)\)/.exec(cmake)[1].split(/\s+/).filter(Boolean);
  const elements = new Map();
  const store = new Map(Object.entries(storage));
  const localStorage = {
    getItem: (k) => (store.has(k) ? store.get(k) : null),
    setItem: (k, v) => { if (failWrites && (typeof failWrites !== "function" || failWrites(k, v))) throw new Error("QuotaExceededError"); store.set(k, String(v)); },
    removeItem: (k) => store.delete(k),
    clear: () => store.clear()
  };
  const document = {
    body: fakeElement(),
    documentElement: fakeElement(),
    getElementById: (id) => { if (!elements.has(id)) elements.set(id, fakeElement()); return elements.get(id); },
    createElement: () => fakeElement(),
    addEventListener() {},
    querySelector: () => null
  };
  const ctx = {
    console, URLSearchParams, setTimeout, clearTimeout, setInterval, clearInterval, performance,
    location: { search }, document, localStorage,
    getComputedStyle: () => ({ display: "block", overflowX: "visible" }),
    MutationObserver: class { observe() {} },
    fetch: async () => { throw new Error("offline"); },
    navigator: {},
    addEventListener() {}
  };
  ctx.window = ctx;
  ctx.SERVERS = servers;
  vm.createContext(ctx);
  // The build puts its address fragment in front of the fragments.
  const addresses = readFileSync(join(process.env.QZ_BUILD_DIR || "build", "desktop", "src", "server", "pages", "addresses.js"), "utf8");
  const code = addresses + names.filter((n) => !n.startsWith("99-"))
    .map((n) => readFileSync(join(sourceDir, "overlay", "app_src", n), "utf8")).join("\n");
  // Top-level let/const stay in the script scope; expose them through one accessor.
  vm.runInContext(code + "\n;globalThis.__get = (name) => eval(name); globalThis.__set = (name, v) => eval(name + ' = v');", ctx);
  return { ctx, get: ctx.__get, set: ctx.__set, store };
}
