// Imports the main page's modules, a fresh set for each load, over a tiny stand-in for the page
// on globalThis, so their functions can be called directly. One load is in use at a time: the
// stand-in is replaced by the next load.
import { register } from "node:module";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { sourceDir } from "./harness.mjs";

const buildDir = process.env.QZ_BUILD_DIR || "build";
register("./page_modules_hooks.mjs", import.meta.url, {
  data: { addresses: pathToFileURL(join(buildDir, "desktop", "src", "server", "pages", "addresses.js")).href }
});

// The modules of app/ without start.js, which starts the page; actions.js registers the click
// actions, and each module sets what the modules below it call of its own as it loads.
const MODULES = [
  "core", "prefs", "bind", "drop", "lawdata", "model", "status", "nav", "refs", "memo-text",
  "signin", "looks", "feedback", "views", "readers", "memo", "rules", "dict", "ask", "home",
  "settings", "motion", "hooks", "actions"
];
let loads = 0;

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

function standIn({ storage, servers, search, failWrites }) {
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
  const globals = {
    location: { search }, document, localStorage,
    getComputedStyle: () => ({ display: "block", overflowX: "visible" }),
    MutationObserver: class { observe() {} },
    fetch: async () => { throw new Error("offline"); },
    navigator: {},
    addEventListener() {},
    window: globalThis,
    SERVERS: servers
  };
  for (const [name, value] of Object.entries(globals)) {
    Object.defineProperty(globalThis, name, { value, writable: true, configurable: true, enumerable: true });
  }
  return { store, document };
}

// The page's modules as one lookup by name, with the stand-in's storage and document.
export async function loadPage({ storage = {}, servers = { laws: ["server_15_Lumora"], ai: ["server_15_Lumora"] }, search = "", failWrites = false } = {}) {
  const { store, document } = standIn({ storage, servers, search, failWrites });
  const query = "?page=" + ++loads;
  const url = (name) => pathToFileURL(join(sourceDir, "overlay", "proto_ui", "app", name + ".js")).href + query;
  const modules = await Promise.all(MODULES.map((name) => import(url(name))));
  const get = (name) => {
    const owner = modules.find((m) => name in m);
    if (!owner) throw new Error("no page module exports " + name);
    return owner[name];
  };
  return { get, store, document };
}
