// Wiki index search: wikiFind(entries, query, types, limit) ranks the entries of a wiki index for
// a query, with typos, unfinished words, shared stems and text typed in the Latin keyboard layout.
(function (root) {
  "use strict";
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

  // Restricted Damerau-Levenshtein distance, or max + 1 once it is certain to exceed max.
  function dist(a, b, max) {
    if (Math.abs(a.length - b.length) > max) return max + 1;
    var prev2 = null, prev = [], cur, i, j;
    for (j = 0; j <= b.length; j++) prev.push(j);
    for (i = 1; i <= a.length; i++) {
      cur = [i];
      var low = i;
      for (j = 1; j <= b.length; j++) {
        var cost = a[i - 1] === b[j - 1] ? 0 : 1;
        var v = Math.min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost);
        if (prev2 && i > 1 && j > 1 && a[i - 1] === b[j - 2] && a[i - 2] === b[j - 1]) v = Math.min(v, prev2[j - 2] + 1);
        cur.push(v);
        if (v < low) low = v;
      }
      if (low > max) return max + 1;
      prev2 = prev;
      prev = cur;
    }
    return prev[b.length];
  }

  function wordScore(q, w) {
    if (q === w) return 3;
    if (q.length >= 2 && w.indexOf(q) === 0) return 2.5;
    if (q.length >= 4) {
      var al = allowance(q);
      if (dist(q, w, al) <= al) return 2;
      if (w.length > q.length && dist(q, w.slice(0, q.length), al) <= al) return 2;
    }
    if (q.length >= 5 && w.length >= 5 && stem(q) === stem(w)) return 2;
    return 0;
  }

  function prepared(e, types) {
    if (e.__wf) return e.__wf;
    var name = norm(e.name);
    var label = types && e.kind && types[e.kind] && e.type != null ? types[e.kind][e.type] : "";
    var extra = words((Array.isArray(e.fx) ? e.fx.join(" ") : "") + " " + (label || "") + " " + (e.desc || ""));
    var p = { name: name, nameWords: name ? name.split(" ") : [], extra: extra };
    try { Object.defineProperty(e, "__wf", { value: p, enumerable: false }); } catch (err) { /* frozen entry: no cache */ }
    return p;
  }

  function best(q, list) {
    var b = 0;
    for (var i = 0; i < list.length && b < 3; i++) { var s = wordScore(q, list[i]); if (s > b) b = s; }
    return b;
  }

  function scoreFor(p, v, qw) {
    var nameScore = p.name === v ? 100 : p.name.indexOf(v) === 0 ? 60 : v.length >= 3 && p.name.indexOf(v) >= 0 ? 30 : 0;
    var sum = 0;
    for (var i = 0; i < qw.length; i++) {
      var b = best(qw[i], p.nameWords) * 10;
      if (b < 25) b = Math.max(b, best(qw[i], p.extra) * 6);
      if (!(b > 0)) return nameScore;
      sum += b;
    }
    return nameScore + sum / qw.length - 0.5 * p.nameWords.length;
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
      return { v: v, w: w.length ? w : [v] };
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

  root.wikiFind = wikiFind;
  if (typeof module === "object" && module.exports) module.exports = { wikiFind: wikiFind, norm: norm, swap: swap, dist: dist };
})(typeof window !== "undefined" ? window : globalThis);
