"""The sample law corpus: codes, articles with penalties, rules, dossiers, topics and concepts.

Every generator of the sample data directory reads the same records from here, so laws,
units, penalties, dossiers and the search engines agree with each other.
"""
from dataclasses import dataclass, field
from typing import Optional

DEFAULT_SERVER = "server_15_Lumora"
OTHER_SERVER = "server_3_Tarbelia"
RULES_KEY = "rules_solvanne"
SERVERS = [DEFAULT_SERVER, OTHER_SERVER]
# Game server -> rules engine of its project.
PROJECTS = {DEFAULT_SERVER: RULES_KEY}


@dataclass
class Article:
    number: str                   # article number with dots, e.g. "17.6"
    title: str
    text: str
    part: Optional[str] = None    # part number when the article is split, e.g. "1"
    phrases: list = field(default_factory=list)  # other ways players ask for it
    stars: int = 0                # wanted level
    term: Optional[str] = None    # prison term
    fine_min: Optional[int] = None
    fine_max: Optional[int] = None
    currency: Optional[str] = None
    conv: bool = False            # a conviction follows
    is_def: bool = False          # a definition rather than a norm

    @property
    def article(self) -> str:
        return self.number if self.part is None else f"{self.number} ч.{self.part}"

    def has_penalty(self) -> bool:
        return bool(self.stars or self.term or self.fine_min is not None or self.fine_max is not None)


@dataclass
class Code:
    abbr: str          # "УК", "АК", ...
    law: str           # full name of the law
    jurisdiction: str
    articles: list


def _uk_lumora():
    return Code("УК", "Уголовный кодекс", "штат Люмора", [
        Article("6.1", "Убийство",
                "Умышленное причинение смерти другому человеку наказывается лишением свободы.",
                phrases=["убил человека", "за убийство сколько дают"],
                stars=5, term="60 месяцев", conv=True),
        Article("6.2", "Причинение смерти по неосторожности",
                "Причинение смерти по неосторожности, в том числе при управлении транспортом.",
                phrases=["случайно сбил пешехода насмерть"],
                stars=3, term="24 месяца", conv=True),
        Article("7.1", "Умышленное причинение тяжкого вреда здоровью",
                "Умышленное причинение тяжкого вреда здоровью, опасного для жизни человека.",
                stars=4, term="36 месяцев", conv=True),
        Article("7.3", "Побои",
                "Нанесение побоев или иных насильственных действий, причинивших физическую боль.",
                phrases=["ударил человека", "избил прохожего"],
                stars=1, fine_min=2000, fine_max=5000, currency="$"),
        Article("9.1", "Похищение человека",
                "Похищение человека, а равно удержание его против воли с целью выкупа.",
                phrases=["похитил заложника", "взял в заложники"],
                stars=5, term="48 месяцев", conv=True),
        Article("12.4", "Кража",
                "Тайное хищение чужого имущества, в том числе транспортного средства.",
                phrases=["украл машину", "угон автомобиля"],
                stars=2, term="12 месяцев", fine_min=3000, fine_max=8000, currency="$"),
        Article("12.8", "Грабёж",
                "Открытое хищение чужого имущества на глазах у владельца.",
                phrases=["отобрал телефон у прохожего"],
                stars=3, term="18 месяцев", conv=True),
        Article("12.9", "Разбой",
                "Нападение в целях хищения чужого имущества с применением оружия или насилия.",
                phrases=["ограбил магазин с пистолетом"],
                stars=4, term="36 месяцев", conv=True),
        Article("17.6", "Незаконный оборот оружия", part="1",
                text="Незаконное приобретение, хранение или ношение огнестрельного оружия без лицензии.",
                phrases=["ношение оружия без лицензии", "пистолет без разрешения"],
                stars=3, term="20 месяцев", fine_min=10000, fine_max=20000, currency="$"),
        Article("17.6", "Незаконный оборот оружия", part="2",
                text="Те же деяния, совершённые группой лиц или с оружием массового поражения.",
                stars=4, term="40 месяцев", conv=True),
        Article("19.2", "Дача взятки",
                "Дача взятки должностному лицу лично или через посредника.",
                phrases=["дал взятку полицейскому"],
                stars=3, term="24 месяца", fine_min=15000, fine_max=50000, currency="$"),
        Article("19.3", "Получение взятки",
                "Получение должностным лицом взятки за действия в пользу взяткодателя.",
                stars=4, term="36 месяцев", conv=True),
        Article("21.1", "Неповиновение сотруднику полиции",
                "Неповиновение законному требованию сотрудника полиции при исполнении обязанностей.",
                phrases=["не подчинился полиции", "убегал от полиции"],
                stars=2, term="6 месяцев"),
        Article("21.4", "Ложный вызов экстренных служб",
                "Заведомо ложный вызов полиции, скорой помощи или пожарной охраны.",
                stars=1, fine_min=1000, fine_max=3000, currency="$"),
    ])


def _ak_lumora():
    return Code("АК", "Административный кодекс", "штат Люмора", [
        Article("3.1", "Превышение скорости",
                "Превышение установленной скорости движения транспортного средства.",
                phrases=["штраф за превышение скорости", "ехал быстро"],
                fine_min=500, fine_max=1500, currency="$"),
        Article("3.2", "Проезд на запрещающий сигнал светофора",
                "Проезд на красный сигнал светофора или жест регулировщика.",
                phrases=["проехал на красный"],
                fine_min=800, fine_max=2000, currency="$"),
        Article("3.5", "Управление транспортом без прав",
                "Управление транспортным средством водителем, не имеющим права управления.",
                phrases=["ездил без прав", "нет водительского удостоверения"],
                stars=1, fine_min=2000, fine_max=4000, currency="$"),
        Article("3.7", "Парковка в неположенном месте",
                "Остановка или стоянка транспортного средства в запрещённом месте.",
                fine_min=300, fine_max=700, currency="$"),
        Article("4.1", "Мелкое хулиганство",
                "Нарушение общественного порядка, нецензурная брань в общественных местах.",
                phrases=["ругался матом на улице"],
                fine_min=500, fine_max=1000, currency="$"),
        Article("4.3", "Распитие алкоголя в общественном месте",
                "Распитие алкогольной продукции на улицах, в парках и на пляжах.",
                fine_min=400, fine_max=900, currency="$"),
        Article("5.2", "Ношение маски",
                "Ношение маски или иного предмета, скрывающего лицо, в общественном месте.",
                phrases=["можно ли ходить в маске"],
                fine_min=1000, fine_max=2500, currency="$"),
        Article("6.4", "Отказ предъявить документы",
                "Отказ предъявить документы, удостоверяющие личность, по требованию полиции.",
                stars=1, fine_min=1000, fine_max=2000, currency="$"),
        Article("7.2", "Незаконная торговля",
                "Торговля с рук без лицензии вне отведённых для этого мест.",
                fine_min=1500, fine_max=3000, currency="$"),
        Article("8.1", "Шум в ночное время",
                "Громкая музыка и шум в жилых кварталах с 23:00 до 7:00.",
                fine_min=300, fine_max=800, currency="$"),
    ])


def _pk_lumora():
    return Code("ПК", "Процессуальный кодекс", "штат Люмора", [
        Article("2.1", "Задержание",
                "Сотрудник полиции вправе задержать лицо, подозреваемое в преступлении, на срок до 48 часов."),
        Article("2.3", "Права задержанного",
                "Задержанному разъясняют его права, он вправе хранить молчание и требовать адвоката.",
                phrases=["правило миранды", "право на адвоката"]),
        Article("2.5", "Обыск",
                "Обыск проводится по ордеру прокурора, кроме случаев задержания на месте преступления.",
                phrases=["можно ли обыскать машину без ордера"]),
        Article("4.2", "Залог",
                "Суд может освободить обвиняемого под залог, кроме обвиняемых в особо тяжких преступлениях."),
    ])


def _zop_lumora():
    return Code("ЗоП", "Закон о полиции", "штат Люмора", [
        Article("1.1", "Сотрудник полиции",
                "Сотрудник полиции — гражданин, состоящий на службе в полиции штата и имеющий спецзвание.",
                is_def=True),
        Article("1.2", "Должностное лицо",
                "Должностное лицо — лицо, исполняющее функции представителя власти.", is_def=True),
        Article("1.3", "Огнестрельное оружие",
                "Огнестрельное оружие — оружие, предназначенное для поражения цели снарядом.",
                is_def=True),
        Article("3.4", "Применение оружия",
                "Сотрудник полиции вправе применить оружие для защиты жизни граждан и при задержании вооружённого лица."),
    ])


def _uk_tarbelia():
    return Code("УК", "Уголовный кодекс", "Тарбелия", [
        Article("105", "Убийство", "Убийство, то есть умышленное причинение смерти другому человеку.",
                stars=6, term="80 месяцев", conv=True),
        Article("158", "Кража", "Кража, то есть тайное хищение чужого имущества.",
                stars=2, term="10 месяцев", fine_min=2000, fine_max=6000, currency="₸"),
        Article("161", "Грабёж", "Грабёж, то есть открытое хищение чужого имущества.",
                stars=3, term="20 месяцев"),
        Article("222.1", "Незаконное ношение оружия", "Незаконное ношение огнестрельного оружия без разрешения.",
                stars=3, term="24 месяца"),
        Article("290", "Получение взятки", "Получение взятки должностным лицом лично или через посредника.",
                stars=4, term="30 месяцев", conv=True),
        Article("318", "Применение насилия к представителю власти",
                "Применение насилия в отношении сотрудника полиции при исполнении обязанностей.",
                stars=4, term="36 месяцев", conv=True),
    ])


def _ak_tarbelia():
    return Code("АК", "Административный кодекс", "Тарбелия", [
        Article("12.9", "Превышение скорости", "Превышение установленной скорости движения транспортного средства.",
                fine_min=500, fine_max=2500, currency="₸"),
        Article("12.12", "Проезд на красный", "Проезд на запрещающий сигнал светофора.",
                fine_min=1000, fine_max=1000, currency="₸"),
        Article("20.1", "Мелкое хулиганство", "Нарушение общественного порядка, выражающее явное неуважение к обществу.",
                fine_min=500, fine_max=1000, currency="₸"),
        Article("20.20", "Распитие алкоголя", "Распитие алкогольной продукции в запрещённых местах.",
                fine_min=500, fine_max=1500, currency="₸"),
        Article("19.3", "Неповиновение полиции", "Неповиновение законному распоряжению сотрудника полиции.",
                stars=1, fine_min=2000, fine_max=4000, currency="₸"),
    ])


def codes_of(server: str) -> list:
    """The codes of a game server, in the order the reader lists them."""
    if server == DEFAULT_SERVER:
        return [_uk_lumora(), _ak_lumora(), _pk_lumora(), _zop_lumora()]
    if server == OTHER_SERVER:
        return [_uk_tarbelia(), _ak_tarbelia()]
    raise KeyError(server)


def article_uid(server: str, code: Code, art: Article) -> str:
    """The norm's id; a part of a split article gets the norm's id, a slash and the part."""
    short = server.split("_")[-1].lower()
    base = f"{short}-{code.abbr.lower()}-{art.number}"
    return base if art.part is None else f"{base}/{art.part}"


def article_ref(code: Code, art: Article) -> str:
    return f"{code.abbr} {art.number}" + ("" if art.part is None else f" ч. {art.part}")


def dossiers_of(server: str) -> dict:
    """Dossier key "УК|17.6" -> dossier record, for the articles analysed so far."""
    if server != DEFAULT_SERVER:
        return {"УК|105": _dossier("Прямой умысел", "особо тяжкое преступление против жизни",
                                   "причинение смерти другому человеку", "80 месяцев лишения свободы")}
    return {
        "УК|6.1": _dossier("Прямой или косвенный умысел", "особо тяжкое преступление против жизни",
                           "причинение смерти другому человеку", "60 месяцев лишения свободы, судимость"),
        "УК|12.4": _dossier("Прямой умысел, корыстная цель", "преступление средней тяжести",
                            "тайное изъятие чужого имущества", "12 месяцев или штраф от 3000 до 8000 $"),
        "УК|17.6": _dossier("Прямой умысел", "тяжкое преступление против общественной безопасности",
                            "приобретение, хранение или ношение оружия без лицензии",
                            "20 месяцев и штраф от 10000 до 20000 $"),
        "АК|3.5": _dossier("Умысел или неосторожность", "правонарушение в области дорожного движения",
                           "управление транспортом без права управления", "штраф от 2000 до 4000 $"),
    }


def _dossier(guilt: str, danger: str, objective: str, penalty: str) -> dict:
    return {
        "forma_viny_answer": guilt,
        "forma_viny_full": f"{guilt}: лицо осознаёт общественную опасность деяния и желает его совершить.",
        "opasnost_answer": danger,
        "opasnost": f"Деяние относится к категории: {danger}.",
        "sections": {
            "subjective": guilt,
            "objective": objective.capitalize() + ".",
            "officer": "Зафиксировать деяние на бодикамеру, опросить свидетелей, изъять улики.",
            "lawyer": "Проверить законность задержания и наличие записи с бодикамеры.",
            "penalty": penalty,
            "caveat": "Квалификация зависит от обстоятельств; при сомнении толкуется в пользу обвиняемого.",
        },
    }


@dataclass
class Topic:
    source: str   # "_topics" or "_concepts"
    name: str
    text: str


def topics_of(server: str) -> list:
    """Reference texts that help the ranking but are never hits themselves."""
    return [
        Topic("_topics", "Задержание и арест",
              "Как проходит задержание: наручники, зачитывание прав, доставка в участок, обыск."),
        Topic("_topics", "Дорожное движение", "Скорость, светофор, парковка, права водителя и штрафы ГИБДД."),
        Topic("_concepts", "Умысел", "Умысел — форма вины, при которой лицо предвидит и желает последствий."),
        Topic("_concepts", "Неосторожность", "Неосторожность — форма вины, когда лицо не предвидело последствий."),
    ]


@dataclass
class Rule:
    doc: str       # rules document, e.g. "general"
    ref: str       # rule number, e.g. "2.1"
    code: str      # short name players use, e.g. "DM"
    text: str
    punish: str
    phrases: list = field(default_factory=list)
    servers: Optional[list] = None  # limited to these game servers


def rules_of(key: str) -> list:
    if key != RULES_KEY:
        raise KeyError(key)
    return [
        Rule("general", "2.1", "DM", "Запрещено убийство или нападение на игрока без игровой причины.",
             "Деморган на 60 минут", phrases=["убил без причины", "дм"]),
        Rule("general", "2.2", "DB", "Запрещено намеренно давить игроков транспортом.",
             "Деморган на 60 минут", phrases=["сбил машиной специально"]),
        Rule("general", "2.4", "TK", "Запрещено убивать членов своей организации.",
             "Предупреждение", phrases=["убил своего коллегу"]),
        Rule("general", "3.1", "PG", "Запрещено совершать действия, невозможные в реальной жизни.",
             "Деморган на 30 минут", phrases=["повергейм", "бегать с раной"]),
        Rule("general", "3.2", "MG", "Запрещено использовать в игре сведения, полученные вне игры.",
             "Деморган на 30 минут", phrases=["метагейм", "узнал из дискорда"]),
        Rule("general", "4.1", "OOC", "Запрещены неигровые разговоры в игровом чате.",
             "Мут на 30 минут", phrases=["оффтоп в чате"]),
        Rule("general", "5.3", "CAPT", "Захват территорий проходит только в отведённое время.",
             "Предупреждение лидеру", phrases=["капт ночью"], servers=[DEFAULT_SERVER]),
        Rule("state", "1.2", "STATE", "Сотрудник государственной организации обязан носить форму на службе.",
             "Выговор", phrases=["без формы на работе"], servers=[]),
    ]
