import { store } from "./core.js";

// ---- page state: account, preferences, projects and servers ----
const DEFAULT_SERVER = "server_15_Lumora";
export let SERVER = DEFAULT_SERVER;
export function setServer(v) { SERVER = v; }

export let account = store.get("account", null);
if (!account || typeof account !== "object" || typeof account.name !== "string") account = null;
export function setAccount(a) {
  account = a;
  store.set("account", a);
}
export const clientId = () => (account ? (account.via || "Telegram") + ":" + account.name : "anon");
export let quota = null;
export function setQuota(v) { quota = v; }

export let keys = { talk: "ctrl+shift", collapse: "ctrl+space", memo: "ctrl+alt+m" };
export let seq = 0;
export function nextSeq() { return ++seq; }
export let screen = "main";
export function setScreenName(v) { screen = v; }
export let last = null;
export function setLast(v) { last = v; }
export let voiceOn = false;
export function setVoiceOn(v) { voiceOn = v; }

export const MODES = ["ai", "ref", "rules", "wiki"];
const asRecord = (v) => (v && typeof v === "object" && !Array.isArray(v) ? v : {});
export let prefs = asRecord(store.get("prefs", {}));
// What this page last read or wrote of the stored prefs (see savePrefs).
let prefsSeen = JSON.parse(JSON.stringify(prefs));
if (!MODES.includes(prefs.mode)) prefs.mode = "ai";
if (prefs.mo2 === undefined) {
  prefs.motion = false;
  prefs.mo2 = 1;
  if (prefs.opacity === undefined) prefs.opacity = 1;
  if (prefs.scale === undefined) prefs.scale = 1;
  if (prefs.top === undefined) prefs.top = true;
  if (!["a", "b", "d"].includes(prefs.design)) prefs.design = "a";
  if (!["round", "cut"].includes(prefs.geo)) prefs.geo = "round";
  if (!prefs.look || typeof prefs.look !== "object") prefs.look = {};
  savePrefs();
}
if (prefs.base !== "rules") prefs.base = "laws";
if (!["round", "cut"].includes(prefs.geo)) prefs.geo = "round";
if (!prefs.look || typeof prefs.look !== "object" || Array.isArray(prefs.look)) prefs.look = {};
// A stored number outside its range is brought to the nearest end; a missing one takes the default.
export const inRange = (v, lo, hi, dflt) => (typeof v === "number" && isFinite(v) ? Math.min(hi, Math.max(lo, v)) : dflt);
prefs.opacity = inRange(prefs.opacity, 0.5, 1, 1);
prefs.scale = inRange(prefs.scale, 0.8, 1.4, 1);
export const MEMO_ZOOM = [0.8, 1.4], MEMO_OPACITY = [0.4, 1];
prefs.memoZoom = inRange(prefs.memoZoom, ...MEMO_ZOOM, 1);
prefs.memoOp = inRange(prefs.memoOp, ...MEMO_OPACITY, 1);
if (typeof prefs.top !== "boolean") prefs.top = true;
if (typeof prefs.motion !== "boolean") prefs.motion = false;

// Writes only the settings this page changed since it last read or wrote them, over what is
// stored now: another page of the origin (a second browser tab) keeps the settings it wrote.
export function savePrefs() {
  const now = asRecord(store.get("prefs", {}));
  for (const k of new Set(Object.keys(prefs).concat(Object.keys(prefsSeen)))) {
    const mine = JSON.stringify(prefs[k]);
    if (mine === JSON.stringify(prefsSeen[k])) continue;
    if (mine === undefined) delete now[k]; else now[k] = prefs[k];
  }
  if (!store.set("prefs", now)) return false;
  prefsSeen = JSON.parse(JSON.stringify(prefs));
  return true;
}

const CITIES = [
  "Arvel", "Brisk", "Calden", "Dorn", "Elmar", "Fenwick", "Galen", "Harlow", "Istra", "Jorvik",
  "Kestrel", "Lindor", "Marrow", "Norwyn", "Lumora", "Ostrel", "Pellam", "Quarry", "Rosmer"
];
export const PROJECTS = {
  solvanne: {
    name: "Solvanne",
    servers: (() => {
      const list = CITIES.map((c, i) => [c, "server_" + String(i + 1).padStart(2, "0") + "_" + c]);
      const flag = list.splice(14, 1)[0];
      flag[1] = DEFAULT_SERVER;
      return [flag].concat(list);
    })()
  },
  tb: {
    name: "Тарбелия Онлайн",
    servers: [["Север", "server_101_Sever"], ["Восток", "server_102_Vostok"], ["Юг", "server_103_Yug"]]
  }
};
const SRV_CFG = window.SERVERS && typeof window.SERVERS === "object" ? window.SERVERS : {};
const readySet = (v) => new Set(Array.isArray(v) ? v.filter((x) => typeof x === "string") : [DEFAULT_SERVER]);
export const LAWS_READY = readySet(SRV_CFG.laws);
export const AI_READY = readySet(SRV_CFG.ai);

export const aiHere = () => AI_READY.has(SERVER);
export const avail = (p) => (PROJECTS[p] ? PROJECTS[p].servers.filter((s) => LAWS_READY.has(s[1])) : []);
export const liveProjects = () => Object.keys(PROJECTS).filter((p) => avail(p).length > 0);
export const proj = () => PROJECTS[prefs.project] || PROJECTS.solvanne;
export function srvName() {
  const list = proj().servers;
  const hit = list.find((s) => s[1] === SERVER);
  return hit ? hit[0] : list[0][0];
}
export const onRulesNow = () => prefs.mode === "rules" || (prefs.mode === "ai" && prefs.base === "rules");

if (!PROJECTS[prefs.project] || avail(prefs.project).length === 0) {
  prefs.project = liveProjects()[0] || "solvanne";
}
if (!prefs.servers || typeof prefs.servers !== "object" || Array.isArray(prefs.servers)) prefs.servers = {};
if (!["a", "b", "d"].includes(prefs.design)) prefs.design = "a";

// Each preview bar: [accent?, CSS placement inside a 54 px box].
export const DESIGNS = {
  a: { name: "Протокол", note: "ответ блоками по порядку", w: 452, h: 720, bars: [
    [1, "left:6px;top:6px;width:40%;height:4px"], [0, "left:6px;right:6px;top:15px;height:12px"],
    [0, "left:6px;top:31px;width:70%;height:5px"], [0, "left:6px;top:40px;width:55%;height:5px"]] },
  b: { name: "Разворот", note: "справа текст закона", w: 930, h: 720, bars: [
    [1, "left:6px;top:6px;width:30%;height:4px"], [0, "left:6px;top:15px;width:42%;height:10px"],
    [0, "left:6px;top:30px;width:38%;height:5px"], [0, "left:52%;top:6px;right:6px;bottom:6px"]] },
  d: { name: "Энциклопедия", note: "ответ статьей, широкое окно", w: 1000, h: 760, bars: [
    [0, "left:6px;right:6px;top:6px;height:5px"], [1, "left:6px;top:16px;width:40%;height:6px"],
    [0, "left:6px;top:26px;width:55%;height:5px"], [0, "right:6px;top:16px;width:26%;bottom:6px"]] }
};

// The last question asked, as its answer shows it.
export let lastQ = "";
export function setLastQ(v) { lastQ = v; }

const reduceMotion = window.matchMedia ? window.matchMedia("(prefers-reduced-motion: reduce)") : { matches: false };
export function motionOn() { return !!prefs.motion && !reduceMotion.matches; }
