// A generated law of many articles in 25 chapters, with penalties, added to the sample's first
// server, by default under the code БУК. Answers the uids of its articles in order.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export const BIG_LAW_CODE = "БУК";

export function addBigLaw(dir, articles, code = BIG_LAW_CODE, law = "Большой уголовный кодекс") {
  const base = join(dir, "server_15_Lumora");
  const read = (f) => JSON.parse(readFileSync(join(base, f), "utf8"));
  const write = (f, v) => writeFileSync(join(base, f), JSON.stringify(v));
  const units = read("units.json"), penalty = read("penalty.json"), laws = read("laws.json"), codes = read("codes.json");
  const words = ["хищение", "имущества", "сотрудника", "оружия", "транспорта", "документов", "территории", "здоровью", "порядка", "власти"];
  const chapters = [];
  for (let c = 0; c < 25; c++) {
    const items = [];
    for (let a = 1; a <= articles / 25; a++) {
      const article = c + 1 + "." + a;
      const uid = "lumora-" + code.toLowerCase() + "-" + article;
      const title = words[(c + a) % words.length].replace(/^./, (x) => x.toUpperCase()) + " " + words[(c * 3 + a) % words.length];
      const text = law + " | Статья " + article + ". " + title + "\n1. " + title + " в общественном месте, совершенное умышленно, —\n" +
        "наказывается лишением свободы на срок до " + (6 + (a % 10) * 6) + " месяцев.\n2. То же деяние, совершенное группой лиц, ★★★\n" +
        "наказывается штрафом в размере " + (1000 * (1 + (a % 7))) + "$ либо лишением свободы на срок до " + (12 + a) + " месяцев.";
      const pen = a % 3 ? { stars: 1 + (a % 5), term: 6 + (a % 10) * 6 + " месяцев", conv: a % 2 === 0 } : { stars: 1, fine_min: 1000, fine_max: 1000 * (1 + (a % 7)), currency: "$" };
      items.push(Object.assign({ uid, article, title, text }, pen));
      units.push({ uid, ref: code + " " + article, code, law, article, title, text, jurisdiction: "штат Люмора" });
      penalty[uid] = pen;
    }
    chapters.push({ name: "Глава " + (c + 1), items });
  }
  laws.push({ code, title: law, count: articles });
  codes[code] = law;
  write("units.json", units);
  write("penalty.json", penalty);
  write("laws.json", laws);
  write("codes.json", codes);
  write(join("toc", code + ".json"), { law, chapters });
  return chapters.flatMap((c) => c.items.map((i) => i.uid));
}
