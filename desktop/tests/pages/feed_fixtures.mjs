// The product site's changes feed of the sample's first server, as the fake serves it.
// Two changes five minutes either side of midnight in Moscow (UTC+3), on consecutive days.
const DAY1_2350 = Date.UTC(2026, 9, 20, 20, 50) / 1000;
const DAY2_0010 = Date.UTC(2026, 9, 20, 21, 10) / 1000;
export const feed = [
  { name: "ch_2", opened: DAY2_0010, who: "Модератор", area: "laws",
    docs: [{ tid: 77, title: "Уголовный кодекс", kind: "diff", places: ["ст. 6.1", "ст. 6.2", "ст. 7.1", "ст. 7.3", "ст. 9.1", "ст. 9.2"] }] },
  { name: "ch_1", opened: DAY1_2350, who: "Администратор", area: "rules",
    docs: [{ tid: 5, title: "Правила проекта", kind: "new", places: [] }, { tid: 6, title: "Старые правила", kind: "repealed", places: ["п. 1"] }] }
];
export const item2 = { docs: [{ tid: "77", kind: "diff", url: "https://forum.example/t/77",
  hunks: [{ place: "Статья 6.1", label: "добавлено", lines: ["➕ наказывается <b>лишением свободы</b> <script>alert(1)</script>", "<b class=\"x\">нет</b> <s>старое</s>"] },
    { place: "Статья 6.2", label: "удалено", lines: [] }] }] };
export const item1 = { docs: [{ tid: 5, kind: "new", url: "http://forum.example/t/5", hunks: [] }] };
export const siteScripts = [
  { method: "GET", path: "/app/data/feed_15.json", json: feed },
  { method: "GET", path: "/app/data/n/ch_2.json", json: item2 },
  { method: "GET", path: "/app/data/n/ch_1.json", json: item1 }
];

