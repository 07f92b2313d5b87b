import { clip } from "./core.js";
import { normBody } from "./refs.js";

// ---- memo: sanction parts, steps and time limits read from law texts ----
const memoLines = (x) => normBody(x).split("\n");
const PART_HINT = /\[|★|наказ|штраф/i;
const JUR_RE = /\[\s*([РФ](?:\s*\/\s*[РФ])?)\s*\]|\(\s*([FR](?:\s*\/\s*[FR])?)\s*\)/;
const PUNISH_RE = /(?<!\p{L})(?:наказыва\p{L}*|наказани\p{L}*[ея]\s*:)\s*[-–:]?\s*/iu;
const PHRASE_END = /\.\s+(?=[A-Za-zА-Яа-я]|\d+\.\s)|\s+(?=(?:примечани|исключени|пояснени|комментари))/iu;
const FINE_RE = /(?:^|\. |: )((?:административный\s+)?штраф\p{L}*(?:\s+в\s+размере)?(?:\s+(?:от|до))?\s*[\d$][\s\S]*?)(?=;|\.\s+[A-Za-zА-Яа-я]|$)/iu;

function tidyPhrase(s) {
  return s.replace(/\s+([.,;])/g, "$1").replace(/[\s.;,]+$/, "");
}

// The parts of an article with their stars, jurisdiction mark and sanction phrase.
export function sanctions(x) {
  const lines = memoLines(x);
  const parts = [];
  let cur = { n: "", lines: [] };
  for (let i = 0; i < lines.length; i++) {
    const m = /^\s*(\d+)\.\s/.exec(lines[i]);
    if (m && lines.slice(i, i + 4).some((l) => PART_HINT.test(l))) {
      parts.push(cur);
      cur = { n: m[1], lines: [] };
    }
    cur.lines.push(lines[i]);
  }
  parts.push(cur);
  const out = [];
  for (const p of parts) {
    const text = p.lines.join(" ").replace(/\s+/g, " ").trim();
    if (!text) continue;
    let stars = 0;
    for (const run of text.match(/★+/g) || []) stars = Math.max(stars, run.length);
    for (const m of text.matchAll(/приоритет\s+розыска\s*[-:–]?\s*([1-5])(?!\d)/giu)) stars = Math.max(stars, Number(m[1]));
    const j = JUR_RE.exec(text);
    const jur = j ? (j[1] || j[2]).replace(/\s+/g, "") : "";
    let s = "";
    const pm = PUNISH_RE.exec(text);
    if (pm) {
      const rest = text.slice(pm.index + pm[0].length);
      const e = PHRASE_END.exec(rest);
      s = e ? rest.slice(0, e.index) : rest.replace(/\.$/, "");
    } else {
      const fm = FINE_RE.exec(text);
      if (fm) s = fm[1];
    }
    s = tidyPhrase(s);
    if (!s && !stars) continue;
    out.push({ n: p.n, stars, jur, s });
  }
  return out;
}

// A sanction phrase in short form for the memo rows.
export function penShort(s) {
  return String(s || "")
    .replace(/\s*(?<!\p{L})лишени\p{L}*\s+свобод\p{L}*/giu, "")
    .replace(/(?<!\p{L})на\s+срок(?!\p{L})\s*/giu, "")
    .replace(/(?<!\p{L})штраф\p{L}*\s+в\s+размере(?!\p{L})/giu, "штраф")
    .replace(/(?<!\p{L})месяц\p{L}*/giu, "мес.")
    .replace(/(?<!\p{L})рубл\p{L}*/giu, "руб.")
    .replace(/\s+либо\s+/giu, " или ")
    .replace(/(?<!\p{L})[сc]\s+созданием\s+записи\s+[оo]\s+судимости(?!\p{L})/giu, "+ судимость")
    .replace(/\s+([.,])/g, "$1")
    .replace(/\s+/g, " ")
    .trim();
}

const STOP_NOTE = /^(?:примечани|исключени|комментари|пояснени)/i;
const MARKERS = [
  ["num", /^\d+(?:\.\d+)*[.)]\s+/],
  ["let", /^\p{L}(?:\.\d+)?\)\s+/u],
  ["dash", /^[-–•●]\s+/]
];

function timePhrases(line, into) {
  for (const sentence of line.split(/(?<=[.!?])\s+(?=\p{Lu})/u)) {
    let p = sentence.replace(/^(?:\p{L}|\d+)\)\s*/u, "");
    const m = /\d+\s*(?:минут|час|секунд)/iu.exec(p);
    if (!m) continue;
    if (m.index > 110) {
      const sp = p.lastIndexOf(" ", m.index - 70);
      p = "…" + p.slice(sp + 1);
    }
    p = clip(p, 170);
    if (!into.includes(p)) into.push(p);
  }
}

// Numbered steps and time limits of procedure articles.
export function memoSteps(articles) {
  const steps = [];
  const time = [];
  for (const a of articles) {
    let skip = false;
    let lastKind = "";
    for (const raw of memoLines(a)) {
      const line = raw.trim();
      if (!line) continue;
      timePhrases(line, time);
      if (STOP_NOTE.test(line)) { skip = true; continue; }
      if (/^(?:стадия|этап)\s*\d/i.test(line)) {
        skip = false;
        steps.push({ h: clip(line.replace(/[.:]+$/, ""), 80), st: true });
        continue;
      }
      let kind = "", text = line;
      for (const [k, re] of MARKERS) {
        const m = re.exec(line);
        if (m) { kind = k; text = line.slice(m[0].length); break; }
      }
      if (!kind && /;$/.test(line)) kind = "semi";
      if (!kind) continue;
      if (skip && kind !== lastKind && kind !== "num") continue;
      skip = false;
      lastKind = kind;
      text = text.replace(/;+$/, "").trim();
      if (/:$/.test(text)) { steps.push({ h: clip(text.replace(/:+$/, ""), 80) }); continue; }
      const first = text.split(/(?<=[.;!?])\s/)[0];
      steps.push({ i: clip(first.replace(/[.;]+$/, ""), 240) });
    }
  }
  return { steps: steps.slice(0, 30), time: time.slice(0, 5) };
}

// Russian plural: 1 статья, 2 статьи, 5 статей.
export function plural(n, one, few, many) {
  const a = n % 10, b = n % 100;
  if (a === 1 && b !== 11) return one;
  if (a >= 2 && a <= 4 && !(b >= 10 && b <= 19)) return few;
  return many;
}
