import { esc } from "./core.js";
import { lastQ } from "./prefs.js";

// ---- answer model ----
const TONE = {
  law: "Прямо в законе",
  dep: "Зависит от фактов",
  mute: "Закон прямо не говорит",
  col: "Коллизия",
  def: "Дефект закона"
};
export function toneChip(key, small, label) {
  const k = TONE[key] ? key : "mute";
  return '<span class="tone ' + k + (small ? " sm" : "") + '">' + esc(label || TONE[k]) + "</span>";
}

export const list = (v) => (Array.isArray(v) ? v : []);
export const txt = (v) => (typeof v === "string" ? v : v == null ? "" : String(v));
export const uidsOf = (item) => list(item && item.norms).filter((u) => typeof u === "string" && u);
export const INFERRED = "вывод из связки норм";

export function uniq(ids, max) {
  const out = [];
  for (const id of ids) {
    if (!id || out.includes(id)) continue;
    out.push(id);
    if (max && out.length >= max) break;
  }
  return out;
}

// A reference or number counts when it is not followed by a digit, nor by a "." that goes on
// ("17.2" is not in "17.2.1"; "17.2." at the end of a sentence still counts).
const dotEndsOk = (text, end) => {
  const c = text.charAt(end);
  if (/\d/.test(c)) return false;
  if (c !== ".") return true;
  const n = text.charAt(end + 1);
  return n === "" || /\s/.test(n);
};

function namedIn(text, ref) {
  if (!ref) return false;
  let at = text.indexOf(ref);
  while (at >= 0) {
    if (dotEndsOk(text, at + ref.length)) return true;
    at = text.indexOf(ref, at + 1);
  }
  return false;
}

const ABBREV_BEFORE = ["гл", "ст", "п", "пп", "ч", "см", "т"];

export function splitHead(text) {
  const s = txt(text).trim();
  for (let i = 30; i < s.length; i++) {
    const c = s[i];
    if (c !== ";" && c !== ".") continue;
    const n = s.charAt(i + 1);
    if (n !== "" && !/\s/.test(n)) continue;
    if (c === ".") {
      const abbr = ABBREV_BEFORE.some((a) => {
        const start = i - a.length;
        if (start < 30 || s.slice(start, i) !== a) return false;
        const p = s.charAt(start - 1);
        return start === 30 || p === "(" || /\s/.test(p);
      });
      if (abbr) continue;
    }
    const head = (c === "." ? s.slice(0, i + 1) : s.slice(0, i)).trim();
    let rest = s.slice(i + 1).trim();
    if (rest) rest = rest.charAt(0).toUpperCase() + rest.slice(1);
    return [head, rest];
  }
  return [s, ""];
}

export function mainNorm(answer, norms, pos) {
  const short = txt(answer && answer.short);
  let best = null;
  for (const n of list(norms)) {
    const ref = txt(n && n.ref);
    const sp = ref.indexOf(" ");
    if (sp < 0) continue;
    const code = ref.slice(0, sp), num = ref.slice(sp + 1);
    if (!num) continue;
    let at = short.indexOf(num);
    while (at >= 0) {
      const p = at === 0 ? "" : short.charAt(at - 1);
      if ((at === 0 || !/[\d.]/.test(p)) && dotEndsOk(short, at + num.length)) break;
      at = short.indexOf(num, at + 1);
    }
    if (at < 0) continue;
    const hasCode = short.includes(code);
    if (!best || at < best.at || (at === best.at && hasCode && !best.hasCode)) best = { at, hasCode, id: n.id };
  }
  if (best) return best.id || null;
  const first = list(pos).map(uidsOf).find((u) => u.length);
  return first ? first[0] : null;
}

const LAW_GAP = /^(норм|стать|закон|положени|перечн|правил)/i;

// Every uid the conclusion cites, as a set.
function citedIds(a) {
  const ids = new Set();
  for (const r of list(a.reasons)) for (const u of uidsOf(r)) ids.add(u);
  for (const r of list(a.alternatives)) for (const u of uidsOf(r)) ids.add(u);
  if (a.sanction && typeof a.sanction === "object" && typeof a.sanction.norm === "string") ids.add(a.sanction.norm);
  return ids;
}

export function answerModel(d, found, sec, tSearch) {
  d = d && typeof d === "object" ? d : {};
  const o = d.open && typeof d.open === "object" ? d.open : {};
  const a = o.answer && typeof o.answer === "object" ? o.answer : null;
  const refs = new Map();
  for (const n of list(o.norms)) if (n && typeof n.id === "string") refs.set(n.id, txt(n.ref));
  const ref = (uid) => {
    const u = txt(uid);
    if (refs.get(u)) return refs.get(u);
    const bar = u.indexOf("|");
    return bar < 0 ? u : u.slice(bar + 1);
  };
  const m = {
    d, o, a, ref, found: list(found), sec: Number(sec) || 0, tSearch: Number(tSearch) || 0,
    q: typeof lastQ === "string" ? lastQ : "",
    side: d.side || null, cost: d.cost || null, cached: !!d.cached, left: d.left_day
  };
  if (d.answer || !a) {
    m.none = true;
    m.topic = d.answer || null;
    return m;
  }
  m.none = false;
  const short = txt(a.short);
  const reasons = list(a.reasons).filter((r) => r && typeof r === "object");
  const neg = (r) => /Не выполнено|В вопросе не видно, что/.test(txt(r.text));
  const posR = reasons.filter((r) => !neg(r));
  m.off = reasons.filter(neg);
  const verdict = txt(a.verdict).toLowerCase();
  if (/дефект/i.test(short)) m.tone = "def";
  else if (/коллизи/i.test(short + " " + posR.map((r) => txt(r.text)).join(" "))) m.tone = "col";
  else if (verdict === "да, при условии") m.tone = "dep";
  else if (verdict === "закон прямо не регулирует") m.tone = "mute";
  else m.tone = "law";
  [m.head, m.rest] = splitHead(short);
  m.threats = uniq(posR.filter((r) => txt(r.basis) !== INFERRED).flatMap(uidsOf), 4);
  m.colPair = null;
  if (m.tone === "col") {
    const r = posR.find((x) => /коллизи/i.test(txt(x.text)));
    const ids = r && uidsOf(r).length ? uidsOf(r) : m.threats;
    m.colPair = uniq(ids, 2);
  }
  const missing = list(a.missing).map(txt).filter((x) => x.trim());
  const isGap = (x) => LAW_GAP.test(x.trim());
  m.facts = o.ctx !== undefined && o.ctx !== null ? missing.filter((x) => !isGap(x)) : [];
  m.gaps = missing.filter((x) => !m.facts.includes(x));
  const cited = citedIds(a);
  m.used = list(o.norms).filter((n) => n && typeof n.id === "string" && !cited.has(n.id));
  if (a.sanction === undefined || a.sanction === null || a.sanction === "") m.sanc = null;
  else if (typeof a.sanction === "object") m.sanc = { uid: typeof a.sanction.norm === "string" ? a.sanction.norm : null, text: txt(a.sanction.text) };
  else m.sanc = { uid: null, text: txt(a.sanction) };
  const alts = list(a.alternatives).filter((x) => x && typeof x === "object");
  const condAlts = [];
  const plainAlts = [];
  for (const alt of alts) {
    const ids = uidsOf(alt);
    if (ids.some((u) => namedIn(short, ref(u)))) {
      condAlts.push({ text: txt(alt.text).replace("Не выполнено:", "Применяется, если установлено:"), norms: ids, cond: true });
    } else {
      plainAlts.push(alt);
    }
  }
  const condIds = uniq(condAlts.flatMap((x) => x.norms));
  m.sources = uniq(condIds.concat(m.threats, posR.flatMap(uidsOf), alts.flatMap(uidsOf)));
  m.pos = condAlts.concat(posR);
  m.alts = plainAlts;
  m.main = condIds.length && m.tone === "dep" ? condIds[0] : mainNorm(a, o.norms, posR);
  return m;
}

const SHORT_WORDS = new Set(["о", "об", "обо", "в", "во", "и", "на", "по", "с", "со", "к", "ко", "за", "от", "до", "из", "у", "для", "при", "не"]);

// A law's short name for tiles and memo headings.
export function lawShort(title) {
  const full = String(title == null ? "" : title);
  let s = full;
  const quoted = /«([^«»]{4,})»\s*$/.exec(s) || /"([^"]{4,})"\s*$/.exec(s) || /“([^“”]{4,})”\s*$/.exec(s);
  if (quoted) s = quoted[1];
  s = s.replace(/^\s*(?:\[[^\]]*\]\s*)?(?:(?:федеральный|конституционный)\s+)*(?:закон|фкз|фз)(?![\p{L}\p{N}])\s*(?:№\s*\d+\s*)?/iu, "");
  s = s.replace(/\s*(?:штата\s+)?(?:san[\s-]andreas|сан-андреас)\s*$/iu, "");
  s = s.replace(/\s+ТБ\s*$/u, "").trim();
  if (!/\p{Ll}/u.test(s)) {
    s = s.split(" ").map((w) => (w.length > 3 || SHORT_WORDS.has(w.toLowerCase()) ? w.toLowerCase() : w)).join(" ");
  }
  if (!s) return full;
  return s.charAt(0).toUpperCase() + s.slice(1);
}
