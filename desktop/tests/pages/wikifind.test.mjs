// The wiki index search as a module: layout swap, typos, unfinished words, stems, stop words,
// ties and limits.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { sourceDir } from "./harness.mjs";

const { wikiFind, dist } = await import(pathToFileURL(join(sourceDir, "overlay", "proto_ui", "wikifind.js")).href);

const E = (id, name, extra = {}) => ({ id, name, kind: "item", ...extra });
const index = [
  E(1, "Аптечка"),
  E(2, "Бинт", { fx: ["Останавливает кровотечение"] }),
  E(3, "Набор перевязочных средств"),
  E(4, "Канистра", { type: "fuel" }),
  E(5, "Нитро на машину"),
  E(6, "Рация полицейская"),
  E(7, "Сумка", { desc: "Дает место в инвентаре" }),
  E(8, "Ёлочная игрушка")
];
const types = { item: { fuel: "Топливо" } };
const names = (list) => list.map((e) => e.name);

test("queries find the entries a player means", () => {
  const cases = [
    ["exact name", "аптечка", "Аптечка"],
    ["typed in the Latin layout", "fgntxrf", "Аптечка"],
    ["Latin layout with capitals", "FGNTXRF", "Аптечка"],
    ["unfinished word with one typo", "оптеч", "Аптечка"],
    ["same stem, other ending", "перевязочные", "Набор перевязочных средств"],
    ["ё is е", "елочная", "Ёлочная игрушка"],
    ["stop words are left out", "на машину", "Нитро на машину"],
    ["word of the effects", "кровотечение", "Бинт"],
    ["label of the type", "топливо", "Канистра"],
    ["word of the description", "инвентаре", "Сумка"]
  ];
  for (const [what, query, first] of cases) {
    assert.equal(names(wikiFind(index, query, types))[0], first, what + ": " + query);
  }
});

test("a query word that hits nothing leaves only the name score", () => {
  // "аптечка" equals the name (100), the second word matches nothing: the name score counts alone.
  assert.deepEqual(names(wikiFind(index, "аптечка зеленая", types)), []);
  assert.deepEqual(names(wikiFind(index, "бинт", types)), ["Бинт"]);
  // Words under 4 letters get no typo allowance.
  assert.deepEqual(names(wikiFind(index, "бнт", types)), []);
  // A query of stop words only is searched as that word.
  assert.deepEqual(names(wikiFind(index, "на", types)).sort(), ["Набор перевязочных средств", "Нитро на машину"]);
  assert.deepEqual(wikiFind(index, "   ", types), []);
  assert.deepEqual(wikiFind(null, "бинт"), []);
});

test("ties go to the shorter name, and the limit holds", () => {
  const many = Array.from({ length: 40 }, (_, i) => E(100 + i, "Шлем " + "x".repeat(i % 7) + i));
  many.push(E(1, "Шлем"));
  const found = wikiFind(many, "шлем");
  assert.equal(found.length, 30);
  assert.equal(found[0].name, "Шлем");
  const tie = wikiFind([E(1, "Шлем красный большой"), E(2, "Шлем синий")], "шлем");
  assert.deepEqual(names(tie), ["Шлем синий", "Шлем красный большой"]);
  assert.equal(wikiFind(many, "шлем", null, 5).length, 5);
});

test("edit distance counts a swap of neighbours once and stops past the allowance", () => {
  assert.equal(dist("аптечка", "апетчка", 1), 1);
  assert.equal(dist("аптечка", "аптечка", 1), 0);
  assert.equal(dist("абвгд", "вгдеж", 1), 2);
  assert.equal(dist("абв", "абвгдеж", 2), 3);
});
