import { $, api, countOf, esc, getJSON, IC, qsa, svgI } from "./core.js";
import { account, AI_READY, aiHere, LAWS_READY, prefs, proj, screen, SERVER, srvName } from "./prefs.js";
import { askCalls, histHtml, histWire } from "./ask.js";
import { bindIn } from "./bind.js";
import { chgData, DICT, dictCount, dictData, dropDictAndChanges, loadChanges, loadDict } from "./dict.js";
import { homeData, loadHome, pins } from "./lawdata.js";
import { memoBlock, memoWire } from "./memo.js";
import { lawShort, list, txt } from "./model.js";
import { navCalls, setMode } from "./nav.js";
import { paneEmpty, procPage } from "./readers.js";
import { rulesHome } from "./rules.js";
import { authKnown, login, signinCalls } from "./signin.js";
import { footer, setBase, status } from "./status.js";
import { fuUi } from "./views.js";
import { wikiHere, wikiHome, wikiSoon } from "../wiki.js";
import { looksCalls } from "./looks.js";

// What this module calls in the modules above it: each of them sets its own as it loads.
export const homeCalls = { cudaOffer: null };

// ---- home screens: the dispatcher, the AI home and the laws library ----
let lawList = null;
export let homeLoading = "";

const EXAMPLES = {
  ai: ["Полицейский задержал меня и не назвал причину, это законно?", "Что будет копу за то, что он забыл зачитать Миранду?",
    "Адвоката не пустили к задержанному на закрытую территорию, правомерно?"],
  airules: ["Можно ли грабить в зеленой зоне?", "Сколько заложников можно держать при ограблении банка?", "Что будет за ДМ без причины?"],
  airules_tb: ["Можно ли нападать на форт во время Air Drop?", "Что запрещено в предвыборной гонке?", "Сколько людей можно взять на захват цеха?"]
};

// Pictures of laws, procedures and sections, 24 x 24 line drawings.
const PIC = {
  car: svgI('<path d="M5 16l1.5-5a2 2 0 0 1 2-1.5h7a2 2 0 0 1 2 1.5L19 16"/><rect x="3" y="14" width="18" height="4" rx="1.5"/><circle cx="7.5" cy="18.5" r="1.5"/><circle cx="16.5" cy="18.5" r="1.5"/>'),
  cuffs: svgI('<circle cx="7" cy="14" r="4"/><circle cx="17" cy="14" r="4"/><path d="M11 12h2M7 10V7M17 10V7"/>'),
  lock: svgI('<rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V8a4 4 0 0 1 8 0v3M12 15v2"/>'),
  find: svgI('<circle cx="11" cy="11" r="6"/><path d="M20 20l-4.5-4.5"/>'),
  card: svgI('<rect x="3" y="5" width="18" height="14" rx="2"/><circle cx="9" cy="11" r="2"/><path d="M6 16c.6-1.6 1.7-2.4 3-2.4s2.4.8 3 2.4M14 10h4M14 13h3"/>'),
  case: svgI('<rect x="3" y="7" width="18" height="13" rx="2"/><path d="M9 7V5h6v2M3 12h18"/>'),
  cam: svgI('<rect x="3" y="7" width="18" height="13" rx="2"/><circle cx="12" cy="13.5" r="3.5"/><path d="M8 7l1.5-2.5h5L16 7"/>'),
  mail: svgI('<path d="M6 3h9l4 4v14H6z"/><path d="M15 3v4h4M9 11h7M9 14h7M9 17h5"/>'),
  alert: svgI('<path d="M12 3l10 18H2z"/><path d="M12 10v5M12 18v.5"/>'),
  gavel: svgI('<path d="M13 5l6 6M10 8l6 6M11.5 6.5l-4 4M16.5 11.5l-4 4M9 13l-6 6M4 21h9"/>'),
  up: svgI('<path d="M12 20V5M6 11l6-6 6 6"/>'),
  tow: svgI('<path d="M3 16V9h9l3 4h4v3"/><circle cx="7" cy="17.5" r="1.8"/><circle cx="16" cy="17.5" r="1.8"/><path d="M15 9l5-5M20 4v4"/>'),
  shield: svgI('<path d="M12 3l8 3v6c0 5-3.5 8-8 9.5C7.5 20 4 17 4 12V6z"/><path d="M8.5 12l2.5 2.5 4.5-5"/>'),
  ticket: svgI('<path d="M4 7h16v3a2 2 0 0 0 0 4v3H4v-3a2 2 0 0 0 0-4z"/><path d="M14 7v10" stroke-dasharray="2 2"/>'),
  columns: svgI('<path d="M3 9l9-5 9 5M4 21h16M6 10v8M10 10v8M14 10v8M18 10v8M5 18h14"/>'),
  aim: IC.aim,
  map: svgI('<path d="M3 6l6-2 6 2 6-2v14l-6 2-6-2-6 2z"/><path d="M9 4v14M15 6v14"/>'),
  book: IC.book,
  people: svgI('<circle cx="8" cy="8" r="3"/><circle cx="17" cy="10" r="2.5"/><path d="M3 20c.8-3.5 2.6-5 5-5s4.2 1.5 5 5M13.5 19c.6-2.4 1.8-3.6 3.5-3.6S20 16.6 20.5 19"/><path d="M10.5 9.5l4.2 1"/>')
};

const LAW_IC_RULES = [
  [/процессуальн|судеб|судопроизвод/i, "gavel"],
  [/уголовн/i, "cuffs"],
  [/административн/i, "ticket"],
  [/конституция/i, "columns"],
  [/(?:^|[\s«"“])оруж/i, "aim"],
  [/территор/i, "map"],
  [/дорожн/i, "car"],
  [/адвокат|трудов|предпринимат/i, "case"],
  [/полиц|прокурат|следствен|безопасност|служб[а-яё]+ охран|государственной охран|гварди|вооруж|оборон|неприкосновен|правоохранит/i, "shield"]
];
export function lawIc(name) {
  const s = String(name || "");
  for (const [re, pic] of LAW_IC_RULES) if (re.test(s)) return pic;
  return "book";
}
const TOPIC_IC = {
  traffic_stop: "car", detain: "cuffs", identify: "card", search: "find", arrest: "lock", evidence: "cam", lawyer: "case",
  prosecutor: "mail", court: "gavel", appeal: "up", immunity: "shield", crime_report: "alert", tow: "tow"
};
const topicIc = (id) => PIC[TOPIC_IC[id] || "find"];

export function dropPartTwoCaches() {
  lawList = null;
  homeLoading = "";
  dropDictAndChanges();
}

function home() {
  document.body.classList.remove("scr-set", "scr-srv");
  $("scroll").scrollTop = 0;
  setTimeout(fuUi, 0);
  $("win").classList.remove("ok");
  if (prefs.mode === "ai" && !aiHere()) { paneEmpty(); aiSoon(); return; }
  if (prefs.mode === "ai" && !account && authKnown) { login(); return; }
  document.body.classList.remove("login");
  paneEmpty();
  if (prefs.mode === "wiki") { if (wikiHere()) wikiHome(); else wikiSoon(); return; }
  if (prefs.mode === "ref") { lawsHome(); return; }
  if (prefs.mode === "rules") { rulesHome(); return; }
  if (prefs.base !== "rules" && !LAWS_READY.has(SERVER)) { lawsMissing(); return; }
  const rules = prefs.base === "rules";
  const out = $("out");
  const ex = rules ? (prefs.project === "tb" ? EXAMPLES.airules_tb : EXAMPLES.airules) : EXAMPLES.ai;
  const hello = rules
    ? "<h2>Спросите о правилах <em>" + esc(proj().name) + "</em></h2><p>Что разрешено в игре: ограбления, захваты, зоны, чат. Отвечу по правилам проекта.</p>"
    : "<h2>Спросите о законах <em>" + esc(srvName()) + "</em></h2><p>Расскажите ситуацию своими словами: кто, что сделал, где. Отвечу по законам сервера и покажу статьи.</p>";
  out.innerHTML = '<div class="home" data-home="ai"><div class="greet hello"><span class="bigava"></span>' + hello + "</div>" + histHtml() +
    '<div class="blk ex"><h4>Частые вопросы</h4>' + ex.map((q) => '<button type="button" class="row exq" data-ask="' + esc(q) + '">' + IC.chat + "<span>" + esc(q) + "</span></button>").join("") +
    '</div><p id="hkHint" class="hk"></p></div>';
  footer();
  bindIn(out);
  homeCalls.cudaOffer();
  histWire(out);
}
export function drawHome() { home(); }
// The AI home follows the answer base whenever it is the screen shown; the offer to ask the
// question of the other tab stays on it.
export const aiHomeShown = () => !!$("out").querySelector('[data-home="ai"]');
export function redrawAiHome() {
  const offer = $("out").querySelector(".card.offer:not(.cuda)");
  drawHome();
  if (offer && aiHomeShown()) $("out").prepend(offer);
}

function soonCard(eyebrow, title, text, buttons) {
  const out = $("out");
  out.innerHTML = '<div class="card soon-card">' + (eyebrow ? '<p class="eyebrow">' + esc(eyebrow) + "</p>" : "") + "<h3>" + esc(title) + "</h3><p>" + esc(text) + "</p>" +
    (buttons ? '<div class="acts">' + buttons + "</div>" : "") + "</div>";
  bindIn(out);
}
const tabButtons = () => '<button type="button" class="btn" data-mode="ref">' + IC.book + 'Открыть законы</button><button type="button" class="btn" data-mode="rules">' + PIC.columns + "Открыть правила</button>";

export function aiSoon() {
  status("ready", "AI на " + srvName() + " скоро");
  const names = proj().servers.filter((s) => AI_READY.has(s[1])).map((s) => s[0]);
  soonCard("Скоро", "AI на " + srvName(),
    (names.length ? "Сейчас AI отвечает на серверах " + names.join(" и ") + ". " : "") +
    "Законы, справочник и правила " + srvName() + " уже здесь: поиск без AI, за долю секунды.", tabButtons());
}

function lawsMissing() {
  status("warn", "Законы " + srvName() + " готовятся");
  soonCard("", "Законы " + srvName() + " еще готовятся", "Разбор законов этого сервера пока собирается. Правила " + proj().name + " уже работают.",
    '<button type="button" class="btn main" id="toRules">Спросить по правилам</button>');
  $("toRules").addEventListener("click", () => { setBase("rules"); setMode("ai"); });
}
export function lawsSoon() { lawsMissing(); }

function lawsHomeHtml() {
  const h = homeData[SERVER] || null;
  const laws = Array.isArray(lawList) ? lawList : [];
  const byCode = new Map(laws.map((l) => [l.code, l]));
  let s = '<div class="home lawshome" data-home="ref"><div class="greet hello"><span class="bigava"></span><h2>Законы <em>' + esc(srvName()) + "</em></h2>" +
    "<p>Найду статью, наказание и текст закона без AI, за долю секунды. Или откройте закон целиком.</p></div>";
  // A server with laws whose list came back empty: the program's law data is missing.
  if (lawList && !laws.length) {
    s += '<div class="card fail nolaws"><h3>Нет данных законов</h3><p>Программа не нашла законы ' + esc(srvName()) +
      " в своей папке данных. Переустановите программу, законы придут с ней.</p></div>";
  }
  const pinned = pins().map((c) => byCode.get(c)).filter(Boolean);
  if (pinned.length) {
    s += '<div class="blk"><h4 class="sh">Основные законы</h4><div class="tiles">' + pinned.map((l) =>
      '<button type="button" class="mlaw tile" data-law="' + esc(l.code) + '" title="' + esc(l.title) + '">' + PIC[lawIc(lawShort(l.title))] +
      '<span class="tn num">' + esc(Number(l.count) || 0) + '</span><b>' + esc(lawShort(l.title)) + "</b></button>").join("") + "</div></div>";
  }
  if (h) s += memoBlock(h);
  const lists = h ? list(h.lists) : [];
  if (lists.length) {
    s += '<div class="blk"><h4 class="sh vio">Перечни ' + esc(srvName()) + '</h4><div class="cards">' + lists.map((l) => {
      const n = list(l.items).length;
      return '<button type="button" class="pcard lcard" data-list="' + esc(l.id) + '">' + (l.place ? IC.pin : PIC.people) + "<b>" + esc(l.name) + "</b>" +
        (n ? '<span class="num">' + n + "</span>" : "") + "</button>";
    }).join("") + "</div></div>";
  }
  const topics = h ? list(h.topics) : [];
  const all = h ? list(h.all) : [];
  if (topics.length) {
    s += '<div class="blk"><h4 class="sh gold">Порядок по шагам</h4><div class="cards">' + topics.map((t) =>
      '<button type="button" class="pcard" data-proc="' + esc(t.id) + '">' + topicIc(t.id) + "<b>" + esc(t.name) + "</b></button>").join("") + "</div>";
    if (all.length) {
      s += '<details class="fold allp"><summary>Все порядки сервера <span class="cnt">' + all.length + "</span>" + IC.down + "</summary>" +
        all.map((st, i) => '<div class="row lib" data-allp="' + i + '"><span class="fr">' + esc(txt(st.code) + " " + txt(st.art)) + '</span><span class="ft">' + esc(st.title) + "</span></div>").join("") +
        "</details>";
    }
    s += "</div>";
  }
  s += '<div class="blk"><h4 class="sh blue">Справочник ' + esc(srvName()) + '</h4><div class="cards">' + Object.keys(DICT).map((k) =>
    '<button type="button" class="pcard dcard" data-dict="' + k + '" title="' + esc(DICT[k].note) + '">' + DICT[k].pic + "<b>" + esc(DICT[k].name) + "</b>" +
    (dictCount(k) ? '<span class="num">' + dictCount(k) + "</span>" : "") + "</button>").join("") + "</div></div>";
  s += '<div class="blk"><h4 class="sh">Законы сервера ' + (lawList ? countOf(laws.length) : "") + '</h4><div class="lib">' +
    (lawList ? laws.map((l) => '<div class="row lib" data-law="' + esc(l.code) + '"><span class="fr">' + esc(l.code) + '</span><span class="ft">' + esc(l.title) +
      '</span><span class="num">' + esc(Number(l.count) || 0) + "</span></div>").join("") : '<div class="row wait">Загружаю список</div>') + "</div></div>";
  return s + "</div>";
}

function lawsHome() {
  if (!LAWS_READY.has(SERVER)) { lawsMissing(); return; }
  drawLawsHome();
  homeCalls.cudaOffer();
  const srv = SERVER;
  if (homeLoading === srv) return;
  const jobs = [];
  if (lawList == null) {
    jobs.push(getJSON(api("/ui/laws", { server: SERVER })).then((d) => { if (SERVER === srv) lawList = Array.isArray(d) ? d : []; }));
  }
  if (!(srv in homeData)) jobs.push(loadHome());
  if (dictData == null) jobs.push(loadDict());
  if (chgData == null) jobs.push(loadChanges());
  if (!jobs.length) return;
  homeLoading = srv;
  const shown = () => SERVER === srv && screen === "main" && !!$("out").querySelector('[data-home="ref"]');
  // Each block shows as soon as its own load ends; the offer comes once more after them all.
  Promise.all(jobs.map((job) => job.then(() => { if (shown()) drawLawsHome(); }))).then(() => {
    if (homeLoading === srv) homeLoading = "";
    if (shown()) homeCalls.cudaOffer();
  });
}

// Draws the laws home with what is loaded; an offer card on it stays.
function drawLawsHome() {
  const out = $("out");
  const offer = out.querySelector(".offer.cuda");
  out.innerHTML = lawsHomeHtml();
  if (offer) out.prepend(offer);
  bindIn(out);
  wireLawsHome(out);
}

function wireLawsHome(root) {
  const h = homeData[SERVER];
  for (const r of qsa(root, "[data-allp]")) {
    r.addEventListener("click", () => {
      const st = h && list(h.all)[Number(r.dataset.allp)];
      if (!st) return;
      const name = String(st.title || "").trim().replace(/[.:]+$/, "") || "Порядок";
      procPage({ id: "u:" + st.uid, name, main: { code: st.code, law: "", chapter: "", whole: true, top: st.uid, steps: [st] }, more: [] });
    });
  }
  memoWire(root);
}

// What the modules below call here.
askCalls.aiSoon = (...a) => aiSoon(...a);
askCalls.drawHome = (...a) => drawHome(...a);
askCalls.lawsSoon = (...a) => lawsSoon(...a);
looksCalls.drawHome = (...a) => drawHome(...a);
navCalls.drawHome = (...a) => drawHome(...a);
navCalls.dropPartTwoCaches = (...a) => dropPartTwoCaches(...a);
signinCalls.drawHome = (...a) => drawHome(...a);
