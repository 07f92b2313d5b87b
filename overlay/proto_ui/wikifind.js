// Wiki index search: wikiFind(index, text) gives the best entries of a wiki index for a text.
(function () {
  "use strict";
  function norm(s) { return String(s || "").toLowerCase().replace(/ё/g, "е").replace(/[^\p{L}\p{N}]+/gu, " ").trim(); }
  window.wikiFind = function (index, text, limit) {
    var q = norm(text);
    if (!q || !Array.isArray(index)) return [];
    var words = q.split(" ");
    var out = [];
    for (var i = 0; i < index.length; i++) {
      var e = index[i];
      var name = norm(e && e.name);
      var score = 0;
      for (var w = 0; w < words.length; w++) if (name.indexOf(words[w]) >= 0) score += name.indexOf(words[w]) === 0 ? 2 : 1;
      if (score > 0) out.push({ e: e, s: score });
    }
    out.sort(function (a, b) { return b.s - a.s; });
    return out.slice(0, limit || 8).map(function (x) { return x.e; });
  };
})();
