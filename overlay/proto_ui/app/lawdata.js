import { api, getJSON } from "./core.js";
import { prefs, savePrefs, SERVER } from "./prefs.js";
// The law data of the chosen game server that the pages read: its home record, its tables of
// contents and its laws' dossier lists, each fetched once and kept per server; and the laws the
// player pinned on the laws home.
export const homeData = {};
const homeLoads = {};
const tocCache = new Map(), tocHeads = new Map();

export function pins() {
  const own = prefs.pins && typeof prefs.pins === "object" ? prefs.pins[SERVER] : null;
  if (Array.isArray(own)) return own;
  const h = homeData[SERVER];
  return h && Array.isArray(h.main_laws) ? h.main_laws : [];
}
export function setPin(code, on) {
  const next = pins().filter((c) => c !== code);
  if (on) next.push(code);
  if (!prefs.pins || typeof prefs.pins !== "object" || Array.isArray(prefs.pins)) prefs.pins = {};
  prefs.pins[SERVER] = next;
  savePrefs();
}

// The home record of the current server, loaded once; a failed request is tried again later.
export function loadHome() {
  const srv = SERVER;
  if (srv in homeData) return Promise.resolve(homeData[srv]);
  if (homeLoads[srv]) return homeLoads[srv];
  const p = fetch(api("/ui/home", { server: srv }))
    .then(async (r) => {
      if (!r.ok) { homeData[srv] = null; return null; }
      const d = await r.json();
      homeData[srv] = d && typeof d === "object" && !Array.isArray(d) ? d : null;
      return homeData[srv];
    })
    .catch(() => null)
    .finally(() => { delete homeLoads[srv]; });
  homeLoads[srv] = p;
  return p;
}

export function loadToc(code) {
  const key = SERVER + "|" + code;
  if (tocCache.has(key)) return tocCache.get(key);
  const p = getJSON(api("/ui/toc", { server: SERVER, code, full: true }))
    .then((d) => (d && typeof d === "object" && !Array.isArray(d) ? d : null));
  tocCache.set(key, p);
  return p;
}

// The articles the first chapters bring at least: a law reader's first screen and its closed table.
const TOC_HEAD = 100;
// The first chapters of a table of contents, with `total` (its articles) and `more` (whether
// chapters follow, which loadToc brings); the whole table when that has been asked for already.
export function loadTocHead(code) {
  const key = SERVER + "|" + code;
  if (tocCache.has(key)) return tocCache.get(key);
  if (tocHeads.has(key)) return tocHeads.get(key);
  const p = getJSON(api("/ui/toc", { server: SERVER, code, head: TOC_HEAD }))
    .then((d) => (d && typeof d === "object" && !Array.isArray(d) ? d : null));
  tocHeads.set(key, p);
  return p;
}

// The articles of a law that have dossiers, loaded once; a failed request is tried again later.
const dosListCache = new Map();
export function loadDosList(law) {
  const key = SERVER + "|" + law;
  if (dosListCache.has(key)) return dosListCache.get(key);
  const p = getJSON(api("/ui/dossier/list", { server: SERVER, law })).then((d) => {
    if (!Array.isArray(d)) { dosListCache.delete(key); return []; }
    return d.map(String);
  });
  dosListCache.set(key, p);
  return p;
}

