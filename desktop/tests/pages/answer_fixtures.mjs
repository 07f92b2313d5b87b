// Answers of the web service in the shapes the pages read, naming norms of the sample data.
const U61 = "lumora-ук-6.1", U62 = "lumora-ук-6.2", U71 = "lumora-ук-7.1", U73 = "lumora-ук-7.3", UA41 = "lumora-ак-4.1";
const norms = [
  { id: U61, ref: "УК 6.1" }, { id: U62, ref: "УК 6.2" }, { id: U71, ref: "УК 7.1" }, { id: U73, ref: "УК 7.3" }, { id: UA41, ref: "АК 4.1" }
];

export const fullAnswer = {
  open: {
    answer: {
      verdict: "да",
      short: "Да, это убийство по УК 6.1; наказание до 60 месяцев лишения свободы и судимость.",
      reasons: [
        { text: "Умышленное причинение смерти другому человеку прямо названо в УК 6.1.", norms: [U61], basis: "ч. 1" },
        { text: "Удары ножом в жизненно важные органы показывают умысел, а не неосторожность (УК 6.2 не подходит).", norms: [U61, U62], basis: "вывод из связки норм" },
        { text: "В вопросе не видно, что смерть наступила по неосторожности.", norms: [U62] }
      ],
      alternatives: [{ text: "Если смерть не наступила, подходит тяжкий вред здоровью.", norms: [U71] }],
      missing: ["Было ли у нападавшего оружие", "Нормы о самообороне в законах нет"],
      sanction: { norm: U61, text: "до 60 месяцев" }
    },
    norms,
    ctx: { topic: "murder", step: 1 },
    follow_left: 4
  },
  cost: { calls: 3, tok_hit: 1200, tok_miss: 300, tok_out: 250, usd: 0.004, sec: 11.2, model: "m" },
  cached: false,
  left_day: 41
};

export const manyReasons = {
  open: {
    answer: {
      verdict: "да, при условии",
      short: "Да, если удары были нанесены умышленно; это побои по УК 7.3 или хулиганство по АК 4.1.",
      reasons: [1, 2, 3, 4, 5, 6].map((i) => ({ text: "Основание номер " + i + " по УК 7.3.", norms: [i % 2 ? U73 : UA41], basis: "ч. " + i })),
      alternatives: [],
      missing: []
    },
    norms
  },
  left_day: 40
};

export const failedRefs = { open: { norms: norms.slice(0, 3) }, left_day: 39 };

export const topicAnswer = {
  answer: {
    branches: [{ text: "Задержание проводит сотрудник полиции при наличии оснований, с разъяснением прав.", norms: [{ quote: "Задержание — кратковременное ограничение свободы.", ref: "ПК 2.1" }] }],
    branch: 0
  },
  left_day: 38
};

export const rulesAnswer = {
  answer: {
    verdict: "нельзя",
    short: "Нельзя: стрельба в зеленой зоне запрещена правилами.",
    explain: "Зеленая зона защищает новичков; нарушение наказывается баном на 3 дня.",
    punish: "Ban 3 дня / Warn",
    refs: [{ uid: "general-2.1", ref: "2.1", code: "DM", text: "Запрещено убийство или нападение на игрока без игровой причины.", punish: "Деморган на 60 минут", doc: "Общие правила проекта" }],
    found: [{ uid: "general-2.2", ref: "2.2", code: "DB", text: "Запрещено намеренно сбивать игроков транспортом.", punish: "Warn", doc: "Общие правила проекта" }]
  },
  cached: true,
  left_day: 37
};
