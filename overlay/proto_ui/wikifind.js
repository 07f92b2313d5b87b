// Wiki index search: wikiFind(entries, query, types, limit) ranks the entries of a wiki index for
// a query, with typos, unfinished words, shared stems and text typed in the Latin keyboard layout.
var LAT = "qwertyuiop[]asdfghjkl;'zxcvbnm,.`";
var CYR = "йцукенгшщзхъфывапролджэячсмитьбюё";
var STOP = { "с": 1, "в": 1, "на": 1, "от": 1, "для": 1, "и": 1, "из": 1, "по": 1, "к": 1, "о": 1 };

function norm(s) {
  return String(s == null ? "" : s).toLowerCase().replace(/ё/g, "е").replace(/[^a-z\u0430-\u044f0-9]+/g, " ").trim();
}
function words(s) { var n = norm(s); return n ? n.split(" ") : []; }
function swap(s) {
  var low = String(s).toLowerCase(), out = "";
  for (var i = 0; i < low.length; i++) {
    var k = LAT.indexOf(low[i]);
    out += k >= 0 ? CYR[k] : low[i];
  }
  return out;
}
function allowance(q) { return q.length >= 8 ? 2 : q.length >= 4 ? 1 : 0; }
function stem(w) { return w.length > 6 ? w.slice(0, -3) : w.length >= 5 ? w.slice(0, -2) : w; }

// Restricted Damerau-Levenshtein distance between a and the first blen characters of b, or
// max + 1 once it is certain to exceed max. Three reused rows keep the search free of garbage.
var rows = [new Int32Array(64), new Int32Array(64), new Int32Array(64)];
function dist(a, b, max, blen) {
  var n = blen === undefined ? b.length : blen;
  if (Math.abs(a.length - n) > max) return max + 1;
  if (n + 1 > rows[0].length) rows = [new Int32Array(n + 1), new Int32Array(n + 1), new Int32Array(n + 1)];
  var prev2 = rows[0], prev = rows[1], cur = rows[2], i, j, t;
  for (j = 0; j <= n; j++) prev[j] = j;
  for (i = 1; i <= a.length; i++) {
    cur[0] = i;
    var low = i, ai = a.charCodeAt(i - 1), ap = i > 1 ? a.charCodeAt(i - 2) : -1;
    for (j = 1; j <= n; j++) {
      var bj = b.charCodeAt(j - 1);
      var v = prev[j - 1] + (ai === bj ? 0 : 1);
      if (prev[j] + 1 < v) v = prev[j] + 1;
      if (cur[j - 1] + 1 < v) v = cur[j - 1] + 1;
      if (i > 1 && j > 1 && ai === b.charCodeAt(j - 2) && ap === bj && prev2[j - 2] + 1 < v) v = prev2[j - 2] + 1;
      cur[j] = v;
      if (v < low) low = v;
    }
    if (low > max) return max + 1;
    t = prev2; prev2 = prev; prev = cur; cur = t;
  }
  return prev[n];
}

// A query word with what its comparisons need: its allowance and its stem.
function qword(q) { return { q: q, al: allowance(q), st: q.length >= 5 ? stem(q) : null }; }

function wordScore(qw, w, wst) {
  var q = qw.q;
  if (q === w) return 3;
  if (q.length >= 2 && w.lastIndexOf(q, 0) === 0) return 2.5;
  if (q.length >= 4) {
    var al = qw.al;
    if (dist(q, w, al) <= al) return 2;
    if (w.length > q.length && dist(q, w, al, q.length) <= al) return 2;
  }
  if (qw.st !== null && w.length >= 5 && qw.st === wst) return 2;
  return 0;
}

function prepared(e, types) {
  if (e.__wf) return e.__wf;
  var name = norm(e.name);
  var label = types && e.kind && types[e.kind] && e.type != null ? types[e.kind][e.type] : "";
  var extra = words((Array.isArray(e.fx) ? e.fx.join(" ") : "") + " " + (label || "") + " " + (e.desc || ""));
  var nameWords = name ? name.split(" ") : [];
  var p = { name: name, nameWords: nameWords, nameStems: nameWords.map(stem), extra: extra, extraStems: extra.map(stem) };
  try { Object.defineProperty(e, "__wf", { value: p, enumerable: false }); } catch (err) { /* frozen entry: no cache */ }
  return p;
}

function best(qw, list, stems) {
  var b = 0;
  for (var i = 0; i < list.length && b < 3; i++) { var s = wordScore(qw, list[i], stems[i]); if (s > b) b = s; }
  return b;
}

function scoreFor(p, v, qws) {
  var nameScore = p.name === v ? 100 : p.name.lastIndexOf(v, 0) === 0 ? 60 : v.length >= 3 && p.name.indexOf(v) >= 0 ? 30 : 0;
  var sum = 0;
  for (var i = 0; i < qws.length; i++) {
    var b = best(qws[i], p.nameWords, p.nameStems) * 10;
    if (b < 25) b = Math.max(b, best(qws[i], p.extra, p.extraStems) * 6);
    if (!(b > 0)) return nameScore;
    sum += b;
  }
  return nameScore + sum / qws.length - 0.5 * p.nameWords.length;
}

function wikiFind(entries, query, types, limit) {
  if (!Array.isArray(entries)) return [];
  var q = String(query == null ? "" : query);
  var variants = [norm(q)];
  if (/[A-Za-z\[\];',.`]/.test(q)) variants.push(norm(swap(q)));
  variants = variants.filter(function (v, i) { return v && variants.indexOf(v) === i; });
  if (!variants.length) return [];
  var vs = variants.map(function (v) {
    var w = v.split(" ").filter(function (x) { return !STOP[x]; });
    return { v: v, w: (w.length ? w : [v]).map(qword) };
  });
  var out = [];
  for (var i = 0; i < entries.length; i++) {
    var e = entries[i];
    if (!e || typeof e !== "object") continue;
    var p = prepared(e, types);
    var s = -Infinity;
    for (var k = 0; k < vs.length; k++) s = Math.max(s, scoreFor(p, vs[k].v, vs[k].w));
    if (s >= 10) out.push({ e: e, s: s, n: p.name.length });
  }
  out.sort(function (a, b) { return b.s - a.s || a.n - b.n; });
  return out.slice(0, limit || 30).map(function (x) { return x.e; });
}

// Prepares every entry ahead of the first search (the page calls it when the index arrives,
// so the first keystroke does not pay for it).
wikiFind.prepare = function (entries, types) {
  if (!Array.isArray(entries)) return;
  for (var i = 0; i < entries.length; i++) if (entries[i] && typeof entries[i] === "object") prepared(entries[i], types);
};

export { wikiFind, norm, swap, dist };
