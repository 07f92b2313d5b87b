// Pure functions of the home screens, memo, dictionary, changes, settings and cost lines, called
// directly from the page modules.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadPage } from "./page_modules.mjs";

const page = await loadPage();
const fn = (name) => page.get(name);
// Values of the vm context compared as plain JSON.
const plain = (v) => JSON.parse(JSON.stringify(v));

test("short names and pictures of laws", async () => {
  const lawShort = fn("lawShort");
  const names = [
    ["Федеральный закон «О полиции»", "О полиции"],
    ["ЗАКОН ОБ ОРУЖИИ", "Об оружии"],
    ["Уголовный кодекс штата San Andreas", "Уголовный кодекс"],
    ["Процессуальный кодекс Сан-Андреас", "Процессуальный кодекс"],
    ["Законодательство о труде", "Законодательство о труде"],
    ["Закон № 12 о дорожном движении", "О дорожном движении"],
    ["ДОРОЖНЫЙ КОДЕКС ТБ", "Дорожный кодекс"],
    ["ЗАКОН О ФБР И ПРОКУРАТУРЕ", "О ФБР и прокуратуре"],
    ["", ""]
  ];
  for (const [title, want] of names) assert.equal(lawShort(title), want, title);
  const lawIc = fn("lawIc");
  const pics = [
    ["Административный кодекс", "ticket"], ["Закон об оружии", "aim"], ["Закон «Об оружии»", "aim"],
    ["Закон о вооруженных силах", "shield"], ["Уголовно-процессуальный кодекс", "gavel"], ["Закон о службе охраны", "shield"],
    ["Кодекс о цветах", "book"]
  ];
  for (const [name, want] of pics) assert.equal(lawIc(name), want, name);
});

test("sanction parts and memo rows of an article", async () => {
  const sanctions = fn("sanctions"), memoRowHtml = fn("memoRowHtml");
  const art = {
    title: "Оскорбление",
    text: "УК 5.1. Оскорбление\n1. [Р] Оскорбление сотрудника наказывается штрафом в размере 5000$.\n" +
      "2. ★★★ То же деяние при исполнении наказывается лишением свободы на срок 12 месяцев.\nПримечание. Видео обязательно."
  };
  const parts = sanctions(art);
  assert.deepEqual(plain(parts).map((p) => [p.n, p.stars, p.jur, p.s]), [
    ["1", 0, "Р", "штрафом в размере 5000$"],
    ["2", 3, "", "лишением свободы на срок 12 месяцев"]
  ]);
  const row = memoRowHtml({ uid: "u1", n: "5.1", t: "Оскорбление", p: parts, pen: {} }, false);
  assert.match(row, /class="mrow s3"/);
  assert.match(row, /<i class="mj">Р<\/i>/);
  assert.match(row, /<span>ч\.1 штраф 5000\$<\/span><span>ч\.2 <b>★3<\/b> 12 мес\.<\/span>/);
  assert.match(row, /title="ч\.1 штрафом в размере 5000\$ \/ ч\.2 лишением свободы на срок 12 месяцев"/);

  const same = sanctions({ title: "", text: "x\n1. Штраф: наказывается штрафом 100$.\n2. Повторно наказывается штрафом 100$." });
  const one = memoRowHtml({ uid: "u2", n: "1.1", t: "x", p: same, pen: {} }, true);
  assert.doesNotMatch(one, /ч\./);
  assert.match(one, /data-mrm="arts" data-id="u2"/);

  const wanted = sanctions({ title: "", text: "x\nРозыск. Приоритет розыска - 4. Наказание: арест до 10 суток." });
  assert.deepEqual(plain(wanted).map((p) => [p.stars, p.s]), [[4, "арест до 10 суток"]]);
  // A phrase that says nothing in short form gives way to the article's own record.
  const bare = memoRowHtml({ uid: "u3", n: "6.1", t: "Убийство", p: sanctions({ title: "", text: "x\nнаказывается лишением свободы." }),
    pen: { term: "до 60 месяцев", stars: 5, fine_max: 25000, currency: "$" } }, false);
  assert.match(bare, /<b>★5<\/b> до 60 месяцев, штраф до 25 000 \$/);
  assert.match(bare, /class="mrow s5"/);
});

test("short sanction phrases", async () => {
  const penShort = fn("penShort");
  const cases = [
    ["лишением свободы на срок 12 месяцев", "12 мес."],
    ["штрафом в размере 5000 рублей либо арестом", "штраф 5000 руб. или арестом"],
    ["лишением свободы на срок от 2 до 4 месяцев с созданием записи о судимости", "от 2 до 4 мес. + судимость"],
    ["лишением свободы на срок 6 месяцев c созданием записи o судимости", "6 мес. + судимость"],
    ["арестом , штрафом", "арестом, штрафом"]
  ];
  for (const [text, want] of cases) assert.equal(penShort(text), want, text);
});

test("procedure steps and time limits", async () => {
  const memoSteps = fn("memoSteps");
  const art = {
    title: "Задержание",
    text: "ПК 2.1 Задержание\nСтадия 1. Остановка:\n1. Сотрудник называет причину. Дальше идет пояснение;\n2. Проверяет документы;\n" +
      "Примечание. Это не шаг.\nа) буква после примечания не продолжает список;\n3. Задержание не дольше 48 часов.\nЭтап 2:\n- Доставление в участок;"
  };
  const { steps, time } = plain(memoSteps([art]));
  assert.deepEqual(steps, [
    { h: "Стадия 1. Остановка", st: true },
    { i: "Сотрудник называет причину" },
    { i: "Проверяет документы" },
    { i: "Задержание не дольше 48 часов" },
    { h: "Этап 2", st: true },
    { i: "Доставление в участок" }
  ]);
  assert.deepEqual(time, ["Задержание не дольше 48 часов."]);
  // A 300-character sentence whose number stands at character 200 starts at the word boundary
  // before character 130.
  const sentence = "абвгд ".repeat(33) + "я " + "15 минут" + " еж".repeat(30) + ".";
  assert.equal(sentence.indexOf("15"), 200);
  const t = memoSteps([{ title: "", text: "x\n" + sentence }]).time[0];
  assert.equal(t, fn("clip")("…" + sentence.slice(126), 170));
  assert.ok(t.length <= 171);
});

test("the memo: order, dropped table numbers, empty memo and its foot line", async () => {
  const memoHtml = fn("memoHtml");
  const data = {
    srv: "Lumora", date: "16.12.2026", lists: [{ id: "l", name: "Должностные лица", items: ["Сотрудник полиции"] }],
    procs: [
      { id: "t", name: "Только номера", src: "", steps: [{ i: "1." }, { i: "2." }], time: [] },
      { id: "a", name: "Обыск", src: "ПК · Глава 2", steps: [{ i: "Предъявить ордер" }], time: [] },
      { id: "d", name: "Задержание", src: "ПК 2.1", steps: [{ i: "Назвать причину" }], time: ["до 48 часов"] }
    ],
    laws: [{ code: "УК", law: "Уголовный кодекс штата San Andreas", rows: [{ uid: "u", n: "6.1", t: "Убийство", p: [], pen: {} }] }]
  };
  const html = memoHtml(data, false);
  assert.doesNotMatch(html, /Только номера/);
  const order = ["Задержание", "Уголовный кодекс", "Обыск", "Должностные лица"].map((s) => html.indexOf(s));
  assert.deepEqual(order.slice().sort((a, b) => a - b), order);
  assert.ok(order[0] > 0);
  assert.doesNotMatch(html, /data-mrm/);
  assert.match(html, /По законам Lumora, 16\.12\.2026 · Zumbrix5 AI<\/p>/);
  const empty = memoHtml({ srv: "Lumora", date: "1.1.2027", procs: [], lists: [], laws: [] }, true);
  assert.match(empty, /Памятка пуста\. Отметьте галочкой «В памятку» порядок или статью во вкладке «Законы»\./);
  assert.match(empty, /По законам Lumora/);
  const plural = fn("plural");
  assert.deepEqual([1, 2, 5, 11, 12, 21, 104, 111].map((n) => plural(n, "статья", "статьи", "статей")),
    ["статья", "статьи", "статей", "статей", "статей", "статья", "статьи", "статей"]);
  // A new player on a server whose home data has no ready memo gets the detention procedure alone.
  assert.deepEqual(plain(fn("memoSel")()), { procs: ["detain"], lists: [], arts: [] });
});

test("changes lines keep only bare strike, bold and underline tags", async () => {
  const chgLine = fn("chgLine");
  const cases = [
    ["<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"],
    ["было <b>10</b> стало <s>5</s> и <u>3</u>", "было <b>10</b> стало <s>5</s> и <u>3</u>"],
    ['<b onclick="x()">жирный</b>', "&lt;b onclick=&quot;x()&quot;&gt;жирный</b>"],
    ["<B>заглавные</B> <br>", "&lt;B&gt;заглавные&lt;/B&gt; &lt;br&gt;"],
    ["➕  добавлен пункт 'а'", "добавлен пункт &#39;а&#39;"],
    ["➖ удален & всё", "удален &amp; всё"]
  ];
  for (const [line, want] of cases) assert.equal(chgLine(line), want, line);
});

test("units are bold only as whole words", async () => {
  const boldUnits = fn("boldUnits");
  const cases = [
    ["на 3 месяца", "на <b class=\"n\">3 месяца</b>"],
    ["на 3 места", "на 3 места"],
    ["ч. 2 части", "ч. 2 части"],
    ["до 2 часов", "до <b class=\"n\">2 часов</b>"],
    ["штраф 500$", "штраф <b class=\"n\">500$</b>"],
    ["12 мес. лишения", "<b class=\"n\">12 мес.</b> лишения"]
  ];
  for (const [text, want] of cases) assert.equal(boldUnits(text), want, text);
});

test("dictionary entries merge across groups", async () => {
  page.get("setDictData")({
    groups: {
      actions: [{ name: "Авария", def: "Столкновение машин.", also: ["ДТП", "авария"], links: [{ parent: "ПДД" }], law: ["q1"], refs: ["ПК 1.1"] },
        { name: "Обыск", def: "Осмотр." }],
      conditions: [{ name: " авария ", def: "Повреждение имущества.", also: ["ДТП", "Крушение"], links: [{ parent: "Ущерб" }], law: ["q1", "q2"], refs: ["УК 5.1"] },
        { name: "Обыск", def: "Осмотр." }]
    }
  });
  const items = plain(fn("dictItems")("terms"));
  assert.deepEqual(items.map((e) => e.name), ["Авария", "Обыск"]);
  assert.deepEqual(items[0], {
    name: "Авария", def: "Столкновение машин. Повреждение имущества.", also: ["ДТП", "Крушение"],
    links: [{ parent: "ПДД" }, { parent: "Ущерб" }], law: ["q1", "q2"], refs: ["ПК 1.1", "УК 5.1"]
  });
  assert.equal(items[1].def, "Осмотр.");
  assert.equal(fn("dictCount")("terms"), 2);
  assert.equal(fn("dictCount")("roles"), "");
});

test("settings texts: microphone test, online keys, token counts", async () => {
  const micResult = fn("micResult");
  assert.equal(micResult({ peak: 1.7, text: "", error: null }), "Звук есть, но слов не разобрала. Громкость 100%.");
  assert.equal(micResult({ peak: 0.2, error: "микрофон занят" }), "микрофон занят. Громкость 20%.");
  assert.equal(micResult({ text: "привет", sec: 1.2 }), "Услышала за 1.2 с: «привет».");
  const onlineKey = fn("onlineKey");
  assert.equal(onlineKey("tb", "server_103_Yug"), "tb3");
  assert.equal(onlineKey("solvanne", "server_15_Lumora"), "ru15");
  const tok = fn("tokShort");
  assert.deepEqual([tok(12345, " тыс."), tok(12345, "к"), tok(1000, " тыс."), tok(1000, "к"), tok(999, "к"), tok(undefined, "к")],
    ["12.3 тыс.", "12.3к", "1 тыс.", "1к", "999", "0"]);
});

test("cost lines show only in tester mode", async () => {
  const cost = { tok_hit: 10000, tok_miss: 2000, tok_out: 345, usd: 0.01234, calls: 3, sec: 12, model: "m1" };
  page.get("setQuota")(null);
  assert.equal(fn("costTop")(cost, false), "");
  page.get("setQuota")({ tester: true });
  page.get("prefs").beta = true;
  const top = fn("costTop")(cost, false);
  assert.match(top, /12\.3 тыс\. токенов/);
  assert.match(top, /\$0\.0123/);
  assert.match(top, /вход 10 тыс\. из кэша \+ 2 тыс\. без кэша, выход 345 · вызовов 3 · 12 с · m1/);
  assert.match(fn("costBottom")(cost, false), /Расход: \$0\.0123 · вызовов 3 · 12 с<small>вход 10к из кэша \+ 2к без кэша · выход 345 · m1/);
  assert.match(fn("costTop")(cost, true), /ответ из кэша.*\$0/);
  assert.equal(fn("costBottom")(cost, true), '<p class="cost2">Расход: ответ из кэша, $0</p>');
  page.get("prefs").beta = false;
});
