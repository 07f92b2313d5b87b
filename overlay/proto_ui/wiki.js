// Wiki tab: the first project's game wiki from a local index, searched with wikiFind.
import { $, clip, esc, getJSON, openLink, qsa, safeUrl } from "./app/core.js";
import { nextSeq, prefs, proj, seq } from "./app/prefs.js";
import { WIKI_BASE, WIKI_HOST } from "./addresses.js";
import { bindIn } from "./app/bind.js";
import { dropSeq, hideDrop } from "./app/drop.js";
import { backBtn, backRow, pushKey } from "./app/nav.js";
import { status, statusCalls } from "./app/status.js";
import { wikiFind } from "./wikifind.js";

var WIKI_OPEN = false;
var wikiIdx = null;
var wikiIdxP = null;

export function wikiHere() { return WIKI_OPEN && prefs.project !== "tb"; }
export { wikiHere as wikiOpen };

export function wikiLoad() {
  if (wikiIdx) return Promise.resolve(wikiIdx);
  if (!wikiIdxP) {
    wikiIdxP = getJSON("/ui/wiki/index?project=solvanne").then(function (d) {
      wikiIdx = d && typeof d === "object" && Array.isArray(d.entries) ? d : null;
      if (!wikiIdx) wikiIdxP = null;
      else wikiFind.prepare(wikiIdx.entries, wikiIdx.types);
      return wikiIdx;
    });
  }
  return wikiIdxP;
}

// ---- display rules ----
function types(kind) { return (wikiIdx && wikiIdx.types && wikiIdx.types[kind]) || {}; }
function wType(kind, key) {
  if (key == null || key === "") return "";
  var t = types(kind);
  var k = String(key);
  if (t[k]) return t[k];
  if (/\+$/.test(k) && t[k.slice(0, -1)]) return t[k.slice(0, -1)] + "+";
  return k.charAt(0).toUpperCase() + k.slice(1);
}
var ruNum = function (n, d) { return Number(n).toLocaleString("ru-RU", { maximumFractionDigits: d || 0 }); };
function money(n) {
  if (n == null || n === "" || !isFinite(Number(n))) return "";
  n = Number(n);
  if (n >= 1000000) return "$" + ruNum(n / 1000000, 1) + " млн";
  if (n >= 10000) return "$" + Math.round(n / 1000) + " тыс";
  return "$" + ruNum(n);
}
function kg(g) {
  g = Number(g);
  if (!isFinite(g)) return "";
  return g >= 1000 ? ruNum(g / 1000, 2) + " кг" : g + " г";
}
function srcShort(src) {
  var all = Array.isArray(src) ? src : [];
  var other = all.filter(function (s) { return s !== "Маркетплейс"; });
  var out = other.slice(0, 3);
  if (other.length > 3) out.push("еще " + (other.length - 3));
  if (all.indexOf("Маркетплейс") >= 0) out.push("Маркетплейс");
  return out;
}
function source() { return String((wikiIdx && wikiIdx.source) || WIKI_BASE).replace(/\/+$/, ""); }
function clothPic(e) {
  if (e.img) return e.img;
  var tex = Array.isArray(e.tex) ? e.tex : [];
  var gov = Array.isArray(e.gov) ? e.gov : [];
  var t = tex[gov.length ? gov[0] : 0];
  var base = wikiIdx && wikiIdx.img && wikiIdx.img.clothing;
  return t && base ? base + t[1] + ".webp" : "";
}
var entries = function () { return wikiIdx ? wikiIdx.entries : []; };
var byId = function (id) { return entries().find(function (e) { return String(e.id) === String(id); }); };
var pic = function (src) { src = safeUrl(src); return src ? '<img class="wpic" src="' + esc(src) + '" alt="" loading="lazy" onerror="this.remove()">' : '<span class="wpic"></span>'; };
var small = function (parts) { parts = parts.filter(Boolean); return parts.length ? "<small>" + esc(parts.join(" · ")) + "</small>" : ""; };

// ---- rows ----
function carRow(e, extra) {
  return '<div class="row wrow" data-wcar="' + esc(e.id) + '">' + pic(e.img) + '<span class="wt"><b>' + esc(e.name) + "</b>" +
    small([wType("vehicle", e.cls), money(e.price), e.trunk != null ? "багажник " + e.trunk : "", extra || ""]) + "</span>" +
    '<span class="wsp">' + (e.speedFT ? "<b>" + esc(e.speedFT) + "</b> км/ч" : "нет данных") + "</span></div>";
}
function govText(e) {
  var n = Array.isArray(e.tex) ? e.tex.length : 0, k = Array.isArray(e.gov) ? e.gov.length : 0;
  if (k && k === n) return "госслужащим все расцв.";
  if (k) return "госслужащим " + k + " из " + n + " расцв.";
  return n + " расцв.";
}
function clothRow(e) {
  var s = srcShort(e.src);
  return '<div class="row wrow" data-wcloth="' + esc(e.id) + '">' + pic(clothPic(e)) + '<span class="wt"><b>' + esc(e.name) + "</b>" +
    small([wType("clothing", e.type), e.gender === "female" ? "жен." : "муж.", govText(e)]) + (s.length ? small([s.join(" · ")]) : "") + "</span></div>";
}
function itemRow(e) {
  var s = srcShort(e.src);
  return '<div class="row wrow" data-wurl="' + esc(source() + (e.url || "")) + '">' + pic(e.img) + '<span class="wt"><b>' + esc(e.name) + "</b>" +
    (e.type ? " · " + esc(wType("item", e.type)) : "") + (e.desc ? '<p class="wd">' + esc(e.desc) + "</p>" : "") +
    (Array.isArray(e.fx) && e.fx.length ? '<p class="wd">Эффекты: ' + esc(e.fx.join(", ")) + "</p>" : "") +
    small([e.weight != null ? kg(e.weight) : "", e.size ? String(e.size).replace("x", "×") : "", s.join(" · ")]) + "</span></div>";
}
function rowOf(e) { return e.kind === "vehicle" ? carRow(e) : e.kind === "clothing" ? clothRow(e) : itemRow(e); }

function counts(list, key) {
  var m = new Map();
  list.forEach(function (e) { var k = e[key]; if (k != null && k !== "") m.set(k, (m.get(k) || 0) + 1); });
  return Array.from(m.entries()).sort(function (a, b) { return b[1] - a[1]; });
}

// Draws a section page whose state lives in this closure; a redraw keeps it.
function section(crumb, key, draw) {
  var st = { shown: 40 };
  function paint() {
    var out = $("out");
    out.innerHTML = '<div class="reader wiki">' + backBtn() + draw(st) + "</div>";
    $("scroll").scrollTop = 0;
    wire(out, st, paint);
    bindIn(out);
    pushKey(key, paint, crumb);
  }
  paint();
}
function wire(out, st, paint) {
  qsa(out, "[data-st]").forEach(function (b) {
    b.addEventListener("click", function () {
      var kv = b.dataset.st.split("=");
      st[kv[0]] = kv[1];
      if (kv[0] !== "sort") st.shown = 40;
      if (kv[0] === "type" || kv[0] === "gender" || kv[0] === "gov") { if (kv[0] !== "type") st.type = ""; st.cls = ""; }
      paint();
    });
  });
  var more = out.querySelector("[data-wmore]");
  if (more) more.addEventListener("click", function () { st.shown += 60; paint(); });
}
function rowsWithMore(list, st, fn) {
  var h = list.slice(0, st.shown).map(function (e) { return fn(e); }).join("");
  var rest = list.length - st.shown;
  if (rest > 0) h += '<button type="button" class="btn sm" data-wmore>Показать еще ' + Math.min(60, rest) + " из " + rest + "</button>";
  return h;
}
var stChips = function (name, list, cur) {
  return '<div class="chips wchips">' + list.map(function (c) {
    return '<button type="button" class="chip' + (String(c[0]) === String(cur) ? " on" : "") + '" data-st="' + name + "=" + esc(c[0]) + '">' + esc(c[1]) + "</button>";
  }).join("") + "</div>";
};
var head = function (title, text) { return '<div class="rhead"><b class="dtitle">' + esc(title) + "</b></div>" + (text ? '<p class="lead">' + esc(text) + "</p>" : ""); };
var kindOf = function (k) { return entries().filter(function (e) { return e.kind === k; }); };

function wikiCars() {
  section("Машины", "wiki:cars", function (st) {
    var cars = kindOf("vehicle");
    var tps = counts(cars, "type");
    st.sort = st.sort || "speed";
    var list = cars.filter(function (e) { return !st.type || String(e.type) === st.type; });
    var cls = counts(list, "cls");
    if (st.cls) list = list.filter(function (e) { return String(e.cls) === st.cls; });
    var num = function (v) { return v == null || v === "" ? null : Number(v); };
    var by = {
      speed: function (a, b) { return (num(b.speedFT) || 0) - (num(a.speedFT) || 0); },
      dear: function (a, b) { return (num(b.price) || 0) - (num(a.price) || 0); },
      cheap: function (a, b) { var x = num(a.price), y = num(b.price); return x == null ? 1 : y == null ? -1 : x - y; },
      trunk: function (a, b) { return (num(b.trunk) || 0) - (num(a.trunk) || 0); }
    };
    list = list.slice().sort(by[st.sort] || by.speed);
    return head("Машины", "Скорость стоковая и с полным тюнингом, цены салона. Нажмите на машину для подробностей.") +
      stChips("sort", [["speed", "Скорость"], ["dear", "Дороже"], ["cheap", "Дешевле"], ["trunk", "Багажник"]], st.sort) +
      stChips("type", [["", "Все"]].concat(tps.map(function (t) { return [t[0], wType("vehicle", t[0]) + " " + t[1]]; })), st.type || "") +
      (cls.length > 1 ? stChips("cls", [["", "Все классы"]].concat(cls.map(function (c) { return [c[0], wType("vehicle", c[0]) + " " + c[1]]; })), st.cls || "") : "") +
      '<div class="rows">' + rowsWithMore(list, st, function (e) { return carRow(e); }) + "</div>";
  });
}

function fig(label, value) { return value ? '<div class="ir"><small>' + esc(label) + "</small><b>" + esc(value) + "</b></div>" : ""; }
function srcChips(e) {
  var s = Array.isArray(e.src) ? e.src : [];
  return s.length ? '<h5>Где получить</h5><div class="chips">' + s.map(function (x) { return '<button type="button" class="chip" data-wev="' + esc(x) + '">' + esc(x) + "</button>"; }).join("") + "</div>" : "";
}
function wikiCar(id) {
  var e = byId(id);
  if (!e) return;
  section(e.name, "wiki:car:" + id, function () {
    var sp = e.speed ? e.speed + (e.speedFT && e.speedFT !== e.speed ? " → " + e.speedFT : "") + " км/ч" : "нет данных";
    var nd = [e.nitro ? "нитро" : "", e.drift ? "дрифт-чип" : ""].filter(Boolean).join(", ");
    return (safeUrl(e.img) ? '<img class="wbig" src="' + esc(safeUrl(e.img)) + '" alt="" onerror="this.remove()">' : "") + head(e.name, [wType("vehicle", e.type), wType("vehicle", e.cls)].filter(Boolean).join(" · ")) +
      '<div class="ibox wfig">' + fig("Скорость, сток → тюнинг", sp) + fig("Цена в салоне", money(e.price)) + fig("Продажа государству", money(e.sell)) +
      fig("Цена в коинах", e.mc ? e.mc + " MC" : "") + fig("Багажник", e.trunk != null ? String(e.trunk) : "") + fig("Бак", e.fuel ? e.fuel + " л" : "") + fig("Нитро, дрифт-чип", nd) + "</div>" +
      (Array.isArray(e.kits) && e.kits.length ? "<h5>Служебные комплекты</h5><p>" + esc(e.kits.join(", ")) + "</p><p>Комплект " + esc(money(e.kitPrice)) + " · установка " + esc(money(e.kitInstall)) + "</p>" : "") +
      srcChips(e) + (e.desc ? "<p>" + esc(e.desc) + "</p>" : "") +
      '<div class="acts"><button type="button" class="btn sm" data-wurl="' + esc(source() + (e.url || "")) + '">Цены рынка по серверам на вики</button></div>';
  });
}

function wikiKits() {
  section("Служебные", "wiki:kits", function (st) {
    var cars = kindOf("vehicle").filter(function (e) { return Array.isArray(e.kits) && e.kits.length; })
      .sort(function (a, b) { return (Number(b.speedFT) || 0) - (Number(a.speedFT) || 0); });
    var codes = [];
    cars.forEach(function (e) { e.kits.forEach(function (k) { if (codes.indexOf(k) < 0) codes.push(k); }); });
    var every = cars.every(function (e) { return codes.every(function (k) { return e.kits.indexOf(k) >= 0; }); });
    var list = st.code ? cars.filter(function (e) { return e.kits.indexOf(st.code) >= 0; }) : cars;
    return head("Служебные", "") + (every
      ? "<p>Каждая из " + cars.length + " машин принимает комплект любой фракции: " + esc(codes.join(", ")) + ".</p>"
      : stChips("code", [["", "Все"]].concat(codes.map(function (k) { return [k, k + " " + cars.filter(function (e) { return e.kits.indexOf(k) >= 0; }).length]; })), st.code || "")) +
      '<div class="rows">' + rowsWithMore(list, st, function (e) { return carRow(e, "комплект " + money(e.kitPrice)); }) + "</div>";
  });
}

function wikiClothes(gov) {
  section(gov ? "Одежда по ПГО" : "Одежда", "wiki:clothes:" + (gov ? 1 : 0), function (st) {
    st.gender = st.gender || "male";
    if (st.gov == null) st.gov = gov ? "1" : "0";
    var all = kindOf("clothing").filter(function (e) { return (e.gender || "male") === st.gender && (st.gov !== "1" || (Array.isArray(e.gov) && e.gov.length)); });
    var tps = counts(all, "type");
    var list = st.type ? all.filter(function (e) { return String(e.type) === st.type; }) : all;
    return head(st.gov === "1" ? "Одежда по ПГО" : "Одежда", st.gov === "1"
      ? "Одежда, которую вики отмечает как разрешенную госслужащим. Нажмите, чтобы увидеть разрешенные расцветки." : "Вся одежда вики по типам.") +
      stChips("gender", [["male", "Мужская"], ["female", "Женская"]], st.gender) +
      stChips("gov", [["1", "Только для госслужащих"], ["0", "Вся одежда"]], st.gov) +
      stChips("type", [["", "Все"]].concat(tps.map(function (t) { return [t[0], wType("clothing", t[0]) + " " + t[1]]; })), st.type || "") +
      '<div class="rows">' + rowsWithMore(list, st, clothRow) + "</div>";
  });
}

function wikiCloth(id) {
  var e = byId(id);
  if (!e) return;
  section(e.name, "wiki:cloth:" + id, function () {
    var tex = Array.isArray(e.tex) ? e.tex : [], gov = Array.isArray(e.gov) ? e.gov : [];
    var base = wikiIdx && wikiIdx.img && wikiIdx.img.clothing;
    var k = gov.length, n = tex.length;
    return head(e.name, [wType("clothing", e.type), e.gender === "female" ? "женская" : "мужская", money(e.price)].filter(Boolean).join(" · ")) +
      "<p>" + (k ? "Госслужащим можно " + (k === n ? "все расцветки" : k + " из " + n + " расцветок") + ", они отмечены." : "Вики не отмечает эту одежду как разрешенную госслужащим.") + "</p>" +
      '<div class="wtex">' + tex.map(function (t, i) {
        var ok = gov.indexOf(i) >= 0;
        return '<figure class="' + (ok ? "ok" : "") + '">' + (safeUrl(base) ? '<img src="' + esc(base + t[1] + ".webp") + '" alt="" onerror="this.remove()">' : "") +
          "<figcaption>" + (ok ? "Можно " : "") + esc(t[0]) + "</figcaption></figure>";
      }).join("") + "</div>" + srcChips(e) +
      '<div class="acts"><button type="button" class="btn sm" data-wurl="' + esc(source() + (e.url || "")) + '">Открыть на вики</button></div>';
  });
}

var inEvent = function (name) { return entries().filter(function (e) { return Array.isArray(e.src) && e.src.indexOf(name) >= 0; }); };
function wikiEvents() {
  section("Ивенты и пропуска", "wiki:events", function () {
    var evs = Array.isArray(wikiIdx.events) ? wikiIdx.events : [];
    var years = [];
    evs.forEach(function (ev) { var y = ev[1] || ""; if (years.indexOf(y) < 0) years.push(y); });
    return head("Ивенты и пропуска", "Что выпадало в кейсах, сезонных пропусках и ивентах: машины, одежда, предметы.") + years.map(function (y) {
      return '<h4 class="sh">' + esc(y || "Без года") + '</h4><div class="cards">' + evs.filter(function (ev) { return (ev[1] || "") === y; }).map(function (ev) {
        return '<button type="button" class="pcard" data-wev="' + esc(ev[0]) + '"><b>' + esc(ev[0]) + '</b><span class="num">' + inEvent(ev[0]).length + "</span></button>";
      }).join("") + "</div>";
    }).join("");
  });
}
function wikiEvent(name) {
  section(name, "wiki:ev:" + name, function (st) {
    var all = inEvent(name);
    var kinds = counts(all, "kind");
    var list = st.kind ? all.filter(function (e) { return e.kind === st.kind; }) : all;
    var kl = (wikiIdx && wikiIdx.kinds) || {};
    return head(name, all.length + " позиций на вики.") +
      (kinds.length > 1 ? stChips("kind", [["", "Все"]].concat(kinds.map(function (k) { return [k[0], (kl[k[0]] || k[0]) + " " + k[1]]; })), st.kind || "") : "") +
      '<div class="rows">' + list.slice(0, 120).map(rowOf).join("") + "</div>";
  });
}
function wikiItems() {
  section("Предметы", "wiki:items", function (st) {
    var all = kindOf("item");
    var tps = counts(all, "type");
    var list = st.type ? all.filter(function (e) { return String(e.type) === st.type; }) : all;
    return head("Предметы", "Вес, размер в инвентаре, эффекты и где достать. Нажмите, чтобы открыть на вики.") +
      stChips("type", [["", "Все"]].concat(tps.map(function (t) { return [t[0], wType("item", t[0]) + " " + t[1]]; })), st.type || "") +
      '<div class="rows">' + rowsWithMore(list, st, itemRow) + "</div>";
  });
}

function builtDay() {
  var d = new Date(wikiIdx && wikiIdx.built);
  return isNaN(d) ? "" : new Intl.DateTimeFormat("ru-RU", { day: "numeric", month: "long" }).format(d);
}

var WIKI_HELLO = '<div class="greet hello"><span class="bigava"></span><h2>Вики <em>Solvanne</em></h2>';

// The wiki home over the loaded index: the section tiles, the fastest cars and the newest event.
function wikiHomeHtml() {
  var cars = kindOf("vehicle"), cl = kindOf("clothing");
  var evs = Array.isArray(wikiIdx.events) ? wikiIdx.events : [];
  var tile = function (sec, label, n) {
    return '<button type="button" class="mlaw tile" data-wv="' + sec + '"><span class="tn num">' + esc(n) + "</span><b>" + esc(label) + "</b></button>";
  };
  var fast = cars.filter(function (e) { return e.type === "car"; }).sort(function (a, b) { return (Number(b.speedFT) || 0) - (Number(a.speedFT) || 0); }).slice(0, 5);
  var ev = evs.find(function (x) { return x[1]; }) || evs[0];
  var h = '<div class="home" data-home="wiki">' + WIKI_HELLO + "<p>Машины, служебные комплекты, одежда, ивенты и предметы. Поиск сверху находит с опечаткой и в английской раскладке.</p></div>" +
    '<div class="tiles">' + tile("cars", "Машины", cars.length) + tile("kits", "Служебные", cars.filter(function (e) { return Array.isArray(e.kits) && e.kits.length; }).length) +
    tile("gov", "Одежда по ПГО", cl.filter(function (e) { return Array.isArray(e.gov) && e.gov.length; }).length) + tile("events", "Ивенты и пропуска", evs.length) +
    tile("items", "Предметы", kindOf("item").length) + tile("clothes", "Вся одежда", cl.length) +
    '<button type="button" class="mlaw tile" data-wurl="' + esc(source() + "/ru/map") + '"><span class="tn">на вики</span><b>Карта</b></button></div>' +
    '<div class="blk"><h4 class="sh">Самые быстрые <small>с полным тюнингом</small></h4><div class="rows">' + fast.map(function (e) { return carRow(e); }).join("") +
    '</div><button type="button" class="btn sm" data-wv="cars">Все машины</button></div>';
  if (ev) {
    h += '<div class="blk"><h4 class="sh">Новое: ' + esc(ev[0]) + '</h4><div class="rows">' + inEvent(ev[0]).slice(0, 4).map(rowOf).join("") +
      '</div><button type="button" class="btn sm" data-wev="' + esc(ev[0]) + '">Все из «' + esc(ev[0]) + "»</button></div>";
  }
  return h + '<p class="local">Данные вики Solvanne (' + esc(WIKI_HOST) + "), обновлено " + esc(builtDay()) + ". Цены рынка по серверам открываются на вики.</p></div>";
}

export function wikiHome() {
  if (!wikiHere()) { wikiSoon(); return; }
  var out = $("out");
  if (!wikiIdx) {
    out.innerHTML = '<div class="home" data-home="wiki">' + WIKI_HELLO + "<p>Загружаю данные вики. Без сети поиск идет на сайт вики по Enter.</p></div></div>";
    wikiLoad().then(function (d) { if (d && $("out").querySelector('[data-home="wiki"]')) wikiHome(); });
    return;
  }
  out.innerHTML = wikiHomeHtml();
  bindIn(out);
}

export function wikiSoon() {
  status("ready", "Вики скоро");
  var out = $("out");
  out.innerHTML = '<div class="card soon-card"><p class="eyebrow">Скоро</p><h3>Вики ' + esc(proj().name) + "</h3>" +
    "<p>Транспорт с ценами, одежда, ивенты и предметы. Законы со справочником и правила проекта уже во вкладках «Законы» и «Правила».</p>" +
    '<div class="acts"><button type="button" class="btn" data-mode="ref">Открыть законы</button><button type="button" class="btn" data-mode="rules">Открыть правила</button></div></div>';
  bindIn(out);
}

export function wikiSuggest(text, my) {
  if (!wikiIdx) { hideDrop(); return; }
  var tab = prefs.mode;
  var found = wikiFind(wikiIdx.entries, text, wikiIdx.types, 6);
  if (my !== dropSeq || !$("inp").value || prefs.mode !== tab) return;
  if (!found.length) { hideDrop(); return; }
  var d = $("drop");
  d.innerHTML = '<div class="dh"><b>Вики Solvanne <span class="cnt">' + found.length + "</span></b></div>" + found.map(function (e) {
    return '<div class="drow" ' + (e.kind === "vehicle" ? 'data-wcar="' : e.kind === "clothing" ? 'data-wcloth="' : 'data-wurl="') +
      esc(e.kind === "vehicle" || e.kind === "clothing" ? e.id : source() + (e.url || "")) + '"><span class="t">' + esc(e.name) + "</span><small>" +
      esc(wType(e.kind, e.type)) + "</small></div>";
  }).join("") + '<div class="dfoot"><kbd>Enter</kbd> все результаты · без сети и без лимита</div>';
  d.hidden = false;
}

var SITE_KINDS = [
  ["item", "Предмет", function (r) { return r.type && r.id != null ? "/ru/items/" + r.type + "/" + r.id : null; }],
  ["vehicle", "Транспорт", function (r) { return r.type && r.model ? "/ru/vehicles/" + r.type + "/" + r.model : null; }],
  ["clothing", "Одежда", function (r) { return r.gender && r.type && r.drawable != null ? "/ru/clothes/" + r.gender + "/" + r.type + "/" + r.drawable : null; }],
  ["mapLayer", "Карта", function (r) { return r.slug ? "/ru/map/" + r.slug : null; }],
  ["post", "Гайд", function (r) { return r.slug ? "/ru/posts/" + r.slug : null; }]
];
export function wikiFetch(text) {
  return fetch("/ui/wiki/search?q=" + encodeURIComponent(text)).then(function (r) {
    if (!r.ok) throw new Error("status " + r.status);
    return r.json();
  }).then(function (d) {
    var out = [];
    SITE_KINDS.forEach(function (k) {
      var list = d && Array.isArray(d[k[0]]) ? d[k[0]] : [];
      list.forEach(function (r) {
        if (!r || typeof r !== "object" || r.isPrivate) return;
        var path = k[2](r);
        if (!path) return;
        var tex = Array.isArray(r.textures) && r.textures[0] ? r.textures[0] : {};
        out.push({ name: r.name || r.title || tex.name || "", img: r.imageUrl || tex.imageUrl || "", label: k[1], url: WIKI_BASE + path });
      });
    });
    return out;
  });
}

// The entries of the local index for a text and, when it has none, the wiki site's own search:
// live is null when neither answered.
async function wikiFound(text) {
  await wikiLoad();
  var found = wikiIdx ? wikiFind(wikiIdx.entries, text, wikiIdx.types, 60) : [];
  var live = null;
  if (!found.length) {
    try { live = await wikiFetch(text); } catch (e) { live = wikiIdx ? [] : null; }
  }
  return { found: found, live: live };
}

// The results screen: [status kind, status text, markup].
function wikiResults(text, found, live) {
  var back = backRow("Вы искали", text);
  var openWiki = '<div class="acts"><button type="button" class="btn" data-wurl="' + esc(WIKI_BASE + "/ru") + '">Открыть вики</button></div>';
  if (!found.length && !live) {
    return ["warn", "Вики недоступна", back + '<div class="card"><h3>Вики не отвечает</h3><p>Нет сети, а данные вики еще не загружены. Попробуйте позже или откройте вики в браузере.</p>' + openWiki + "</div>"];
  }
  if (!found.length && !live.length) {
    return ["warn", "Ничего не найдено", back + '<div class="card"><h3>На вики ничего не нашлось</h3><p>Попробуйте другое слово или название целиком.</p>' + openWiki + "</div>"];
  }
  if (found.length) {
    var kinds = [];
    found.forEach(function (e) { if (kinds.indexOf(e.kind) < 0) kinds.push(e.kind); });
    var kl = wikiIdx.kinds || {};
    return ["ready", "Найдено " + found.length, back + kinds.map(function (k) {
      var list = found.filter(function (e) { return e.kind === k; });
      return '<div class="blk"><h4 class="sh">' + esc(kl[k] || k) + " " + '<span class="cnt">' + list.length + '</span></h4><div class="rows">' + list.slice(0, 30).map(rowOf).join("") + "</div></div>";
    }).join("") + '<p class="local">Найдено на вашем ПК по данным вики Solvanne.</p>'];
  }
  return ["ready", "Найдено " + live.length, back + '<div class="rows">' + live.slice(0, 30).map(function (r) {
    return '<div class="row wrow" data-wurl="' + esc(r.url) + '">' + pic(r.img) + '<span class="wt"><b>' + esc(r.name) + "</b> · " + esc(r.label) + "</span></div>";
  }).join("") + '</div><p class="local">Найдено поиском сайта вики. Клик открывает страницу на вики.</p>'];
}

export async function wikiSearch(text, my) {
  status("think", "Ищу на вики");
  var got = await wikiFound(text);
  if (my !== seq) return;
  var shown = wikiResults(text, got.found, got.live);
  status(shown[0], shown[1]);
  var out = $("out");
  out.innerHTML = shown[2];
  bindIn(out);
  pushKey("wikis:" + text, function () { wikiSearch(text, seq); }, clip(text, 30));
}

// Wiki targets; the click is handled here before the page's own dispatch.
document.addEventListener("click", function (e) {
  var el = e.target.closest && e.target.closest("[data-wv], [data-wcar], [data-wcloth], [data-wev], [data-wurl]");
  if (!el) return;
  if (el.dataset.wurl !== undefined) { e.preventDefault(); e.stopPropagation(); openLink(el.dataset.wurl); return; }
  if (!wikiIdx) return;
  e.preventDefault();
  e.stopPropagation();
  hideDrop();
  nextSeq();
  var v = el.dataset.wv;
  if (v === "cars") wikiCars();
  else if (v === "kits") wikiKits();
  else if (v === "gov") wikiClothes(true);
  else if (v === "clothes") wikiClothes(false);
  else if (v === "events") wikiEvents();
  else if (v === "items") wikiItems();
  else if (el.dataset.wcar !== undefined) wikiCar(el.dataset.wcar);
  else if (el.dataset.wcloth !== undefined) wikiCloth(el.dataset.wcloth);
  else if (el.dataset.wev !== undefined) wikiEvent(el.dataset.wev);
}, true);

// What the modules below call here.
statusCalls.wikiOpen = (...a) => wikiHere(...a);
