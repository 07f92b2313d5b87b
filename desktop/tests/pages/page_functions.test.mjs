// The main page's pure functions, called directly from its modules.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadPage } from "./page_modules.mjs";

const CODES = {
  "УК": "Уголовный кодекс",
  "АК": "Административный кодекс",
  "УПК": "Уголовно-процессуальный кодекс",
  "ЗП": "Закон «О полиции»"
};

async function page(opts) {
  const f = await loadPage(opts);
  f.get("setCodes")(CODES);
  return f;
}
const refsIn = (html) => Array.from(html.matchAll(/data-ref="([^"]*)"/g), (m) => m[1]);
const buttonTexts = (html) => Array.from(html.matchAll(/<button[^>]*class="lk"[^>]*>([^<]*)<\/button>/g), (m) => m[1]);

test("law references become buttons, matched whole", async () => {
  const { get } = await page();
  const rich = get("rich");
  const cases = [
    ["по УК 17.6 грозит", ["УК 17.6"]],
    ["УКАЗ губернатора", []],
    ["УК 17.6а", []],
    ["по УК 17.6а и АК 3", ["АК 3"]],
    ["УПК 5", ["УПК 5"]],
    ["УК гл. IV ст. 3", ["УК гл. IV ст. 3"]],
    ["АК ст. 12 ч. 2", ["АК ст. 12 ч. 2"]],
    ["статья 17.6 ч.2 УК", ["УК 17.6 ч. 2"]],
    ["ст. 12 Закона «О полиции»", ["ЗП 12"]],
    ["ст. 12 Закона «О прокуратуре»", []],
    ["Итог: УК 17.2.", ["УК 17.2"]],
    ["УК 17.2.1 и УК 17", ["УК 17.2.1", "УК 17"]]
  ];
  for (const [text, refs] of cases) assert.deepEqual(refsIn(rich(text)), refs, text);
  assert.deepEqual(buttonTexts(rich("статья 17.6 ч.2 УК")), ["статья 17.6 ч.2 УК"]);
});

test("outside text never becomes markup, attributes included", async () => {
  const { get } = await loadPage();
  get("setCodes")({ "УК": 'Кодекс "<b>" & <script>' });
  const rich = get("rich");
  const html = rich('<img src=x onerror="alert(1)"> УК 5 "quoted"');
  assert.ok(!/<img|<script|<b>/.test(html), html);
  assert.match(html, /&lt;img src=x onerror=&quot;alert\(1\)&quot;&gt;/);
  assert.match(html, /title="Кодекс &quot;&lt;b&gt;&quot; &amp; &lt;script&gt;"/);
  assert.equal(get("esc")(`a'b"c<d>&`), "a&#39;b&quot;c&lt;d&gt;&amp;");
  const pen = get("pensHtml")({ term: "<i>3 года</i>", currency: '"><x>', fine_max: 5 });
  assert.ok(!/<i>|<x>/.test(pen), pen);
  const items = get("punishHtml")("<b>Ban</b> / WARN");
  assert.ok(!/<b>/.test(items), items);
});

test("an empty code table leaves every text unlinked", async () => {
  const { get } = await page();
  get("setCodes")({});
  assert.equal(get("CODE_RE"), null);
  assert.deepEqual(refsIn(get("rich")("по УК 17.6")), []);
});

test("numbers with units are bold outside reference buttons", async () => {
  const { get } = await page();
  const html = get("rich")("до 12 месяцев, 5 000 $, 3 суток, по УК 12 часть");
  assert.match(html, /<b class="n">12 месяцев<\/b>/);
  assert.match(html, /<b class="n">5 000 \$<\/b>/);
  assert.match(html, /<b class="n">3 суток<\/b>/);
  assert.deepEqual(refsIn(html), ["УК 12"]);
  assert.deepEqual(buttonTexts(html), ["УК 12"]);
});

test("article texts: lists from semicolon lines, forum line breaks joined", async () => {
  const { get } = await page();
  const lawHtml = get("lawHtml");
  assert.equal(lawHtml("Вводная\nа;\nб;\nв."), 'Вводная<ul class="lst"><li>а;</li><li>б;</li><li>в.</li></ul>');
  assert.equal(lawHtml("1. текст;\n2. текст;"), "1. текст;<br>2. текст;");
  const flow = get("flow");
  const cases = [
    ["Лицо, которое\nсовершило деяние", "Лицо, которое совершило деяние"],
    ["Конец.\nНовое", "Конец.\nНовое"],
    ["Первый\nВторой.", "Первый Второй."],
    ["Первый\n\nВторой.", "Первый\n\nВторой."],
    ["Итог.\n\nДалее", "Итог.\n\nДалее"],
    ["1)\nпункт", "1) пункт"],
    ["текст\n1. пункт", "текст\n1. пункт"],
    ["«\nцитата\n»", "«цитата»"],
    ["— первый\n—\nвторой", "— первый\n— второй"],
    ["\u200bтекст", "текст"],
    ["слово\nПримечание: x", "слово\nПримечание: x"]
  ];
  for (const [input, out] of cases) assert.equal(flow(input), out, JSON.stringify(input));
  // The repeated title goes when a stop, a colon or the end of its line follows it; a title that
  // opens the article's sentence stays.
  const normBody = get("normBody");
  for (const [title, text, body] of [
    ["Хулиганство", "УК|Статья 17.6 Хулиганство\n. Хулиганство. Грубое нарушение\nпорядка.", "Грубое нарушение порядка."],
    ["Хулиганство", "УК | Статья 17.6. Хулиганство\nХулиганство\nГрубое нарушение порядка.", "Грубое нарушение порядка."],
    ["Похищение человека", "Уголовный кодекс | Статья 9.1. Похищение человека\nПохищение человека, а равно удержание его против воли.",
      "Похищение человека, а равно удержание его против воли."],
    ["Отказ предъявить документы", "АК | Статья 6.4. Отказ предъявить документы\nОтказ предъявить документы; повторно.", "Отказ предъявить документы; повторно."],
    ["Убийство", "УК | Статья 6.1. Убийство\nУбийство — умышленное причинение смерти.", "Убийство — умышленное причинение смерти."],
    ["Кража", "УК | Статья 8.1. Кража\nКража: тайное хищение.", "тайное хищение."],
    ["Обыск", "ПК | Статья 4.2. Обыск\nОбыск проводится по ордеру судьи.", "Обыск проводится по ордеру судьи."],
    ["Обыск", "ПК | Статья 4.2. Обыск\nОбыск \nПроводится по ордеру судьи.", "Проводится по ордеру судьи."],
    ["Задержание лица", "ПК | Статья 4.1. Задержание лица\nЗадержание лица в порядке статьи 3 длится до 48 часов.",
      "Задержание лица в порядке статьи 3 длится до 48 часов."],
    ["Кража", "УК | Статья 8.1. Кража\nКражи чужого имущества.", "Кражи чужого имущества."],
    ["", "УК | Статья 1\n, текст.", "текст."]
  ]) assert.equal(normBody({ title, text }), body, text);
});

test("the form of guilt in a dossier: its list is left out when it only says the paragraph again", async () => {
  const { get } = await page();
  const bodies = get("dosBodies");
  for (const [answer, full, subjective, html] of [
    ["Прямой умысел", "", "Прямой умысел", "<p>Прямой умысел</p>"],
    ["Прямой умысел", "", "• Прямой  умысел\n", "<p>Прямой умысел</p>"],
    ["", "Прямой умысел", ["Прямой умысел"], "<p>Прямой умысел</p>"],
    ["Прямой умысел", "", "Прямой умысел\nКосвенный умысел", '<p>Прямой умысел</p><ul class="lst"><li>Прямой умысел</li><li>Косвенный умысел</li></ul>'],
    ["Умысел", "", "", "<p>Умысел</p>"],
    ["", "", "Неосторожность", '<ul class="lst"><li>Неосторожность</li></ul>'],
    ["", "", "", ""]
  ]) {
    assert.equal(bodies({ forma_viny_answer: answer, forma_viny_full: full, sections: { subjective } }).guilt, html, JSON.stringify([answer, full, subjective]));
  }
});

test("penalty chips and numbers", async () => {
  const { get } = await page();
  const pens = get("pensHtml");
  assert.match(pens({ term: "от 6 до 12 месяцев" }), /<span class="chip term"><svg class="mk" [^>]*><path d="[^"]+"\/><\/svg>до 12 мес<\/span>/);
  assert.match(pens({ fine_min: 1000, fine_max: 5000 }), /штраф 1 000–5 000 \$/);
  assert.match(pens({ fine_min: 5000, fine_max: 5000, currency: "€" }), /штраф до 5 000 €/);
  assert.match(pens({ stars: 3 }), /★★★/);
  assert.match(pens({ term: "лишение свободы с судимостью." }), /chip conv/);
  assert.equal(pens({ fine_max: 0 }), "");
  assert.equal(get("shortPen")({ term: "до 6 месяцев" }), "6 мес");
  assert.equal(get("shortPen")({ fine_max: 12500 }), "12 500 $");
  assert.equal(get("fmt")(1234567), "1 234 567");
  const clip = get("clip");
  assert.equal(clip("один  два\nтри четыре", 12), "один два…");
  assert.equal(clip(" коротко ", 30), "коротко");
});

test("headline split", async () => {
  const { get } = await page();
  const split = get("splitHead");
  const cases = [
    ["Да. Это нарушение, предусмотренное законом штата, по УК 17.1; штраф до 5000 $.",
      ["Да. Это нарушение, предусмотренное законом штата, по УК 17.1", "Штраф до 5000 $."]],
    ["Да. Это нарушение по УК 17.1; штраф до 5000 $.", ["Да. Это нарушение по УК 17.1; штраф до 5000 $.", ""]],
    ["Нарушение есть, и оно предусмотрено ст. 10 УК. дальше текст",
      ["Нарушение есть, и оно предусмотрено ст. 10 УК.", "Дальше текст"]],
    ["Коротко", ["Коротко", ""]]
  ];
  for (const [text, want] of cases) assert.deepEqual(Array.from(split(text)), want, text);
});

function answer(a, extra = {}) {
  return { open: Object.assign({ answer: a }, extra) };
}

test("answer model: tone, reasons, conditions, threats and sources", async () => {
  const { get } = await page();
  get("setLastQ")("вопрос");
  const model = get("answerModel");
  const norms = [{ id: "УК|17.1", ref: "УК 17.1" }, { id: "УК|17.10", ref: "УК 17.10" }, { id: "АК|3", ref: "АК 3" }];
  const m = model(answer({
    verdict: "да, при условии",
    short: "Да, если доказан умысел по АК 3 и другие признаки деяния.",
    reasons: [
      { text: "Есть деяние", norms: ["УК|17.10"], basis: "ч. 1" },
      { text: "Не выполнено: нет умысла", norms: ["УК|17.1"] },
      { text: "Вместе нормы дают", norms: ["УК|17.1"], basis: "вывод из связки норм" }
    ],
    alternatives: [{ text: "Не выполнено: умысел", norms: ["АК|3"] }, { text: "Иначе", norms: ["УК|17.1"] }],
    missing: ["Нормы о маске в законах нет", "Был ли у вас документ"]
  }, { norms, ctx: { id: 1 } }), [], 12.4, 0.3);
  assert.equal(m.none, false);
  assert.equal(m.tone, "dep");
  assert.equal(m.pos[0].text, "Применяется, если установлено: умысел");
  assert.equal(m.pos.length, 3);
  assert.equal(m.off.length, 1);
  assert.deepEqual(Array.from(m.threats), ["УК|17.10"]);
  assert.equal(m.main, "АК|3");
  assert.deepEqual(Array.from(m.sources), ["АК|3", "УК|17.10", "УК|17.1"]);
  assert.deepEqual(Array.from(m.facts), ["Был ли у вас документ"]);
  assert.deepEqual(Array.from(m.gaps), ["Нормы о маске в законах нет"]);
  assert.equal(m.alts.length, 1);

  const noCtx = model(answer({ short: "x", missing: ["Нормы нет", "Был ли документ"] }), [], 1, 0);
  assert.deepEqual(Array.from(noCtx.gaps), ["Нормы нет", "Был ли документ"]);
  assert.equal(model(answer({ short: "Есть дефект закона", verdict: "да" }), [], 1, 0).tone, "def");
  assert.equal(model(answer({ short: "Коллизия норм", verdict: "да" }), [], 1, 0).tone, "col");
  const five = model(answer({ short: "x", reasons: ["a", "b", "c", "d", "e"].map((n) => ({ text: n, norms: [n + "|1"], basis: "ч" })) }), [], 1, 0);
  assert.equal(five.threats.length, 4);
  const topic = model({ answer: { branches: [{ text: "t" }] }, open: { answer: { short: "x" } } }, [], 1, 0);
  assert.equal(topic.none, true);
  assert.ok(topic.topic);
});

test("answer model: norms cited by set membership, references matched whole", async () => {
  const { get } = await page();
  const model = get("answerModel");
  const norms = [{ id: "УК|17.1", ref: "УК 17.1" }, { id: "УК|17.10", ref: "УК 17.10" }];
  const m = model(answer({ short: "Нарушение по УК 17.10 есть.", reasons: [{ text: "r", norms: ["УК|17.10"] }] }, { norms }), [], 1, 0);
  assert.deepEqual(m.used.map((n) => n.id), ["УК|17.1"]);
  assert.equal(m.main, "УК|17.10");
  const mainNorm = get("mainNorm");
  const pair = [{ id: "a", ref: "УК 17.2" }, { id: "b", ref: "УК 17.2.1" }];
  assert.equal(mainNorm({ short: "Подходит 17.2.1 целиком" }, pair, []), "b");
  assert.equal(mainNorm({ short: "Подходит только УК 17.2." }, pair, []), "a");
  assert.equal(mainNorm({ short: "Ничего" }, pair, [{ norms: ["x|1"] }]), "x|1");
  const cond = model(answer({ verdict: "да, при условии", short: "Да, по УК 17.2.",
    alternatives: [{ text: "Не выполнено: x", norms: ["u"] }] }, { norms: [{ id: "u", ref: "УК 17.2" }] }), [], 1, 0);
  assert.equal(cond.pos[0].cond, true);
});

test("dossier intent", async () => {
  const { get } = await page();
  const intent = get("dosIntent");
  const cases = [
    ["17.1", { num: "17.1", bare: true, codes: ["УК", "АК"] }],
    ["ук 314", { num: "314", bare: true, codes: ["УК"] }],
    ["16,5 ак", { num: "16.5", bare: true, codes: ["АК"] }],
    ["статья 12.3 коап?", { num: "12.3", bare: true, codes: ["АК"] }],
    ["Какая форма вины по 17.2 УК?", { num: "17.2", keys: ["guilt"], codes: ["УК"] }],
    ["вина по 12.3", { num: "12.3", keys: ["guilt"], codes: ["УК", "АК"] }],
    ["досье 12.3 и срок", { num: "12.3", keys: ["objective", "guilt", "penalty"] }],
    ["как защититься по 5.1 административный", { keys: ["lawyer"], codes: ["АК"] }]
  ];
  for (const [text, want] of cases) {
    const got = intent(text);
    assert.ok(got, text);
    for (const [k, v] of Object.entries(want)) assert.deepEqual(JSON.parse(JSON.stringify(got[k])), v, text + " " + k);
  }
  for (const text of ["Что грозит по 17.2", "вино по 12.3", "форма вины без номера", "112.3.4.5.6 вина"]) {
    assert.equal(intent(text), null, text);
  }
});

test("rules penalty chips", async () => {
  const { get } = await page();
  const kinds = (t) => Array.from(get("punishHtml")(t).matchAll(/class="pen ([^"]+)"/g), (m) => m[1]);
  assert.deepEqual(kinds("Demorgan 60 минут / WARN / Ban 3 дня"), ["p-dm", "p-warn", "p-ban"]);
  assert.deepEqual(kinds("Выговор"), ["p-vyg"]);
  assert.deepEqual(kinds("Снятие с должности"), ["p-vyg"]);
  assert.deepEqual(kinds("Кик"), ["p-dm"]);
  assert.deepEqual(kinds(" / "), []);
});

test("colours and key names", async () => {
  const { get } = await page();
  assert.equal(get("mixHex")("#000000", "#ffffff", 0.5), "#808080");
  const lum = (h) => { const [r, g, b] = get("hexRgb")(h); return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255; };
  assert.ok(Math.abs(lum(get("darkOnly")("#ffffff")) - 0.16) < 0.01);
  assert.equal(get("darkOnly")("#101010"), "#101010");
  const vars = get("lookVars");
  assert.equal(vars({ depth: 100 }).win, get("mixHex")("#0e0e12", "#000000", 0.45));
  assert.equal(vars({ depth: 0 }).win, get("mixHex")("#0e0e12", "#30303a", 0.45));
  assert.equal(vars({ tint: "custom" }).win, "#0e0e12");
  assert.equal(vars({ tint: "cold" }).panel, "#141922");
  assert.equal(vars({ accent: "#00ff00" })["pink-rgb"], "0,255,0");
  assert.equal(vars({ contrast: "high" }).soft, "#e6e7ee");
  const pretty = get("pretty");
  assert.equal(pretty("ctrl+alt+m"), "Ctrl + Alt + M");
  assert.equal(pretty("ctrl++shift"), "Ctrl + Shift");
  assert.equal(pretty("space+capslock"), "Space + Capslock");
});

test("outside addresses open only with https, http or tg", async () => {
  const { get } = await page();
  const safe = get("safeUrl");
  const cases = [
    ["https://t.me/bot", "https://t.me/bot"], ["http://x.example/a", "http://x.example/a"], ["tg://resolve?domain=x", "tg://resolve?domain=x"],
    ["HTTPS://x.example", "HTTPS://x.example"], ["javascript:alert(1)", null], ["file:///etc/passwd", null],
    ["data:text/html,x", null], ["//evil.example", null], ["", null], [null, null]
  ];
  for (const [url, want] of cases) assert.equal(safe(url), want, String(url));
});

test("storage writes report failure; the history falls back to 10 entries", async () => {
  const full = await page({ failWrites: (k, v) => k === "aiHist" && JSON.parse(v).length > 10 });
  assert.equal(full.get("store").set("x", 1), true);
  const hist = Array.from({ length: 29 }, (_, i) => ({ key: "laws|server_15_Lumora|q" + i, q: "q" + i, server: "server_15_Lumora", ts: i }));
  full.store.set("aiHist", JSON.stringify(hist));
  full.get("histSave")({ kind: "laws", q: "Новый", d: {} });
  const saved = JSON.parse(full.store.get("aiHist"));
  assert.equal(saved.length, 10);
  assert.equal(saved[0].q, "Новый");
  const none = await page({ failWrites: true });
  assert.equal(none.get("store").set("prefs", {}), false);
});

test("history keeps 30 entries, one per kind, server and question", async () => {
  const { get, store } = await page();
  const save = get("histSave");
  for (let i = 0; i < 31; i++) save({ kind: "laws", q: "вопрос " + i, d: {} });
  let all = JSON.parse(store.get("aiHist"));
  assert.equal(all.length, 30);
  assert.equal(all[29].q, "вопрос 1");
  save({ kind: "laws", q: "  ВОПРОС 5 ", d: {} });
  all = JSON.parse(store.get("aiHist"));
  assert.equal(all.length, 30);
  assert.equal(all[0].q, "  ВОПРОС 5 ");
  assert.equal(all.filter((e) => e.key === "laws|server_15_Lumora|вопрос 5").length, 1);
  get("setServer")("server_02_Brisk");
  save({ kind: "laws", q: "вопрос 5", d: {} });
  all = JSON.parse(store.get("aiHist"));
  assert.equal(all.filter((e) => e.key.endsWith("|вопрос 5")).length, 2);
});

test("preferences are repaired at load", async () => {
  const bad = await page({ storage: { prefs: JSON.stringify({ mode: "chat", design: "c", geo: "oval", base: "x", mo2: 1, motion: true }) } });
  const p = bad.get("prefs");
  assert.deepEqual([p.mode, p.design, p.geo, p.base, p.motion], ["ai", "a", "round", "laws", true]);
  const first = await page();
  assert.deepEqual(JSON.parse(first.store.get("prefs")),
    { mode: "ai", opacity: 1, motion: false, scale: 1, top: true, design: "a", geo: "round", look: {}, mo2: 1 });
  const old = await page({ storage: { prefs: JSON.stringify({ motion: true }) } });
  assert.equal(old.get("prefs").motion, false);
  const broken = await page({ storage: { prefs: "{not json" } });
  assert.equal(broken.get("prefs").mode, "ai");
  const tbOnly = await page({ servers: { laws: ["server_101_Sever"] } });
  assert.equal(tbOnly.get("prefs").project, "tb");
  const noServers = await page({ servers: undefined });
  assert.deepEqual(Array.from(noServers.get("LAWS_READY")), ["server_15_Lumora"]);
});

test("stored sizes and opacities are read into their ranges", async () => {
  for (const [field, stored, read] of [
    ["opacity", 0.1, 0.5], ["opacity", 3, 1], ["scale", 9, 1.4], ["scale", 0.2, 0.8],
    ["memoZoom", 9, 1.4], ["memoZoom", 0.2, 0.8], ["memoZoom", 1.15, 1.15], ["memoZoom", "9", 1], ["memoZoom", undefined, 1],
    ["memoOp", 0, 0.4], ["memoOp", 5, 1], ["memoOp", 0.7, 0.7], ["memoOp", null, 1]
  ]) {
    const f = await page({ storage: { prefs: JSON.stringify({ mo2: 1, [field]: stored }) } });
    assert.equal(f.get("prefs")[field], read, field + " " + stored);
  }
});

test("quota badge", async () => {
  const f = await page();
  const badge = (q, { signedIn = true, beta = false, server = "server_15_Lumora" } = {}) => {
    f.get("setAccount")(signedIn ? { name: "a", via: "Telegram" } : null);
    f.get("setQuota")(q);
    f.get("prefs").beta = beta;
    f.get("setServer")(server);
    f.get("showQuota")();
    const el = f.document.getElementById("quota");
    return [el.textContent, el.title];
  };
  assert.deepEqual(badge({ unlimited: true, tester: true, left_day: 7, limit_day: 50 }), ["7/50", "Осталось 7 из 50 вопросов к AI сегодня"]);
  assert.deepEqual(badge({ unlimited: true, tester: true, left_day: 7, limit_day: 50 }, { beta: true }), ["∞", "Вопросы к AI без лимита"]);
  assert.deepEqual(badge({ unlimited: true }), ["∞", "Вопросы к AI без лимита"]);
  assert.deepEqual(badge({ left_day: 0, limit_day: 50 }), ["0/50", "Осталось 0 из 50 вопросов к AI сегодня"]);
  assert.equal(badge(null, { signedIn: false })[0], "вход");
  assert.equal(badge({ left_day: 3, limit_day: 50 }, { server: "server_02_Brisk" })[0], "скоро");
  assert.equal(badge(null)[0], "AI");
});

test("history rows: age and verdict chip", async () => {
  const { get } = await page();
  const ago = get("ago");
  const now = Date.now();
  assert.equal(ago(now - 10 * 1000), "только что");
  assert.equal(ago(now - 5 * 60000), "5 мин");
  assert.equal(ago(now - 150 * 60000), "3 ч");
  assert.equal(ago(now - 3 * 1440 * 60000), "3 дн");
  const chip = get("histChip");
  assert.match(chip({ open: { answer: { verdict: "Да, при условии" } } }), /tone dep sm">зависит/);
  assert.match(chip({ open: { answer: { verdict: "нет" } } }), /tone def sm">нет/);
  assert.match(chip({ answer: { verdict: "можно" } }), /tone mute sm">можно/);
  assert.match(chip({}), /tone mute sm">ответ/);
});
