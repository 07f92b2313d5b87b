"""The per-server files that the local API reads: laws, codes, units, tables of contents,
penalties, dossiers, dictionary, home record and rules documents.

Everything is built from the records of corpus.py, so a unit, its table-of-contents item, its
penalty and the search engine's chunk of the same article agree.
"""
import json
import pathlib
from collections import OrderedDict

from . import corpus

RULES_DOCS = OrderedDict([
    ("general", ("Общие правила проекта", "ОП")),
    ("state", ("Правила государственных организаций", "ПГО")),
])


def write_json(path: pathlib.Path, value) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(value, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")


def unit_text(code: corpus.Code, art: corpus.Article) -> str:
    """The law's name, " | " and the article heading, then the text: as the engine's chunk."""
    return f"{code.law} | Статья {art.article}. {art.title}\n{art.text}"


def penalty_record(art: corpus.Article) -> dict:
    record = {"stars": art.stars}
    for key in ("term", "fine_min", "fine_max", "currency"):
        value = getattr(art, key)
        if value is not None:
            record[key] = value
    if art.conv:
        record["conv"] = True
    return record


def unit_of(server: str, code: corpus.Code, art: corpus.Article) -> dict:
    return {
        "uid": corpus.article_uid(server, code, art),
        "ref": corpus.article_ref(code, art),
        "code": code.abbr,
        "law": code.law,
        "article": art.article,
        "title": art.title,
        "text": unit_text(code, art),
        "jurisdiction": code.jurisdiction,
    }


def rules_doc_of(rule: corpus.Rule) -> tuple:
    return RULES_DOCS[rule.doc]


def rule_item(rule: corpus.Rule) -> dict:
    """A rule item as the rules documents and the rules search answer it."""
    title, abbr = rules_doc_of(rule)
    return {
        "uid": f"{rule.doc}-{rule.ref}",
        "ref": rule.ref,
        "code": rule.code,
        "text": rule.text,
        "punish": rule.punish,
        "doc": title,
    }


def rules_for(server: str) -> list:
    """The project's rules shown to this game server: those not limited to other servers."""
    key = corpus.PROJECTS.get(server, corpus.RULES_KEY)
    return [r for r in corpus.rules_of(key) if not r.servers or server in r.servers]


def chapter_name(number: str) -> str:
    return f"Глава {number.split('.')[0]}"


def toc_of(server: str, code: corpus.Code) -> dict:
    chapters = OrderedDict()
    for art in code.articles:
        item = {
            "uid": corpus.article_uid(server, code, art),
            "article": art.article,
            "title": art.title,
            "text": unit_text(code, art),
        }
        if art.has_penalty():
            item.update(penalty_record(art))
        chapters.setdefault(chapter_name(art.number), []).append(item)
    return {"law": code.law, "chapters": [{"name": n, "items": items} for n, items in chapters.items()]}


def find_article(server: str, abbr: str, number: str):
    for code in corpus.codes_of(server):
        if code.abbr != abbr:
            continue
        for art in code.articles:
            if art.number == number:
                return code, art
    return None


def quote_of(server: str, abbr: str, number: str) -> dict:
    code, art = find_article(server, abbr, number)
    return {"ref": corpus.article_ref(code, art), "quote": art.text}


def dict_entry(server: str, name: str, definition: str, parent: str, why: str, refs: list, also=()) -> dict:
    present = [r for r in refs if find_article(server, *r)]
    return {
        "name": name,
        "def": definition,
        "also": list(also),
        "links": [{"parent": parent, "not": False, "why": why,
                   "quotes": [quote_of(server, *r) for r in present]}],
        "law": [find_article(server, *r)[1].text for r in present[:1]],
        "refs": [f"{a} {n}" for a, n in present],
    }


def dictionary_of(server: str) -> dict:
    concepts = [t for t in corpus.topics_of(server) if t.source == "_concepts"]
    conditions = [{"name": t.name, "def": t.text.split(" — ", 1)[-1], "also": [], "links": [], "law": [], "refs": []}
                  for t in concepts]
    if server == corpus.DEFAULT_SERVER:
        actions = [
            dict_entry(server, "Задержание", "Кратковременное ограничение свободы подозреваемого до 48 часов.",
                       "процессуальные действия", "меру применяет сотрудник полиции", [("ПК", "2.1")]),
            dict_entry(server, "Обыск", "Принудительный осмотр лица, транспорта или помещения по ордеру.",
                       "процессуальные действия", "нужен ордер прокурора", [("ПК", "2.5")]),
        ]
        roles = [
            dict_entry(server, "Сотрудник полиции", "Гражданин на службе в полиции штата со спецзванием.",
                       "должностные лица", "исполняет функции представителя власти",
                       [("ЗоП", "1.1"), ("ЗоП", "1.2")], also=["полицейский", "коп"]),
            dict_entry(server, "Должностное лицо", "Лицо, исполняющее функции представителя власти.",
                       "государственная служба", "определено законом о полиции", [("ЗоП", "1.2"), ("УК", "19.3")]),
        ]
        places = [
            dict_entry(server, "Общественное место", "Улицы, парки, пляжи и другие места, открытые для всех.",
                       "территории штата", "там запрещены маски и распитие", [("АК", "4.3"), ("АК", "5.2")]),
            dict_entry(server, "Жилой квартал", "Кварталы с жилыми домами, где ночью действует режим тишины.",
                       "территории штата", "шум с 23:00 до 7:00 наказуем", [("АК", "8.1")]),
        ]
    else:
        actions = []
        roles = [dict_entry(server, "Представитель власти", "Сотрудник полиции при исполнении обязанностей.",
                            "должностные лица", "насилие к нему наказуемо особо", [("УК", "318"), ("АК", "19.3")],
                            also=["сотрудник полиции"])]
        places = [dict_entry(server, "Запрещённое место", "Место, где нельзя распивать алкоголь.",
                             "территории", "перечислены в административном кодексе", [("АК", "20.20")])]
    return {"groups": {"actions": actions, "conditions": conditions, "roles": roles, "places": places}}


def step(server: str, abbr: str, number: str) -> dict:
    code, art = find_article(server, abbr, number)
    uid = corpus.article_uid(server, code, art)
    return {"art": art.number, "title": art.title, "uid": uid, "items": [uid]}


def home_of(server: str) -> dict:
    codes = corpus.codes_of(server)
    memo_arts = [corpus.article_uid(server, codes[0], a) for a in codes[0].articles[:3]]
    if server != corpus.DEFAULT_SERVER:
        return {"main_laws": [c.abbr for c in codes], "memo": {"procs": [], "lists": [], "arts": memo_arts},
                "lists": [], "topics": [], "all": []}
    detain = {
        "id": "detain",
        "name": "Задержание",
        "main": {"code": "ПК", "law": "Процессуальный кодекс", "chapter": "Глава 2", "whole": False,
                 "top": step(server, "ПК", "2.1")["uid"],
                 "steps": [step(server, "ПК", "2.1"), step(server, "ПК", "2.3")]},
        "more": [{"uid": step(server, "ЗоП", "3.4")["uid"], "ref": "ЗоП 3.4", "kind": "разрешение",
                  "summary": "Когда сотрудник вправе применить оружие при задержании."}],
    }
    search = {
        "id": "search",
        "name": "Обыск",
        "main": {"code": "ПК", "law": "Процессуальный кодекс", "chapter": "Глава 2", "whole": True,
                 "top": step(server, "ПК", "2.5")["uid"], "steps": [step(server, "ПК", "2.5")]},
        "more": [],
    }
    officials = {
        "id": "officials",
        "name": "Должностные лица",
        "place": False,
        "def": find_article(server, "ЗоП", "1.2")[1].text,
        "items": [{"name": "сотрудник полиции", "sub": ["патрульный", "детектив"],
                   "why": "исполняет функции представителя власти", "quote": quote_of(server, "ЗоП", "1.1")}],
    }
    public_places = {
        "id": "public_places",
        "name": "Общественные места",
        "place": True,
        "def": find_article(server, "АК", "4.3")[1].text,
        "items": [{"name": "пляж", "sub": [], "why": "распитие запрещено", "quote": quote_of(server, "АК", "4.3")},
                  {"name": "парк", "sub": [], "why": "маски запрещены", "quote": quote_of(server, "АК", "5.2")}],
    }
    all_steps = [dict(step(server, "ПК", a.number), code="ПК") for a in find_article(server, "ПК", "2.1")[0].articles]
    return {
        "main_laws": ["УК", "АК", "ПК"],
        "memo": {"procs": ["detain"], "lists": ["officials"], "arts": memo_arts},
        "lists": [officials, public_places],
        "topics": [detain, search],
        "all": all_steps,
    }


def write_server(out: pathlib.Path, server: str) -> None:
    folder = out / server
    codes = corpus.codes_of(server)
    write_json(folder / "codes.json", {c.abbr: c.law for c in codes})
    write_json(folder / "laws.json", [
        {"code": c.abbr, "title": c.law, "count": len({a.number for a in c.articles})} for c in codes])
    units, penalties = [], {}
    for code in codes:
        write_json(folder / "toc" / f"{code.abbr}.json", toc_of(server, code))
        for art in code.articles:
            unit = unit_of(server, code, art)
            units.append(unit)
            if art.has_penalty():
                penalties[unit["uid"]] = penalty_record(art)
    write_json(folder / "units.json", units)
    write_json(folder / "penalty.json", penalties)
    write_json(folder / "dossier.json", corpus.dossiers_of(server))
    write_json(folder / "dict.json", dictionary_of(server))
    write_json(folder / "home.json", home_of(server))
    rules = rules_for(server)
    docs = []
    for doc_id, (title, abbr) in RULES_DOCS.items():
        items = [rule_item(r) for r in rules if r.doc == doc_id]
        docs.append({"id": doc_id, "title": title, "abbr": abbr, "count": len(items)})
        write_json(folder / "rules" / f"{doc_id}.json", {"title": title, "items": items})
    write_json(folder / "rules_docs.json", docs)


def write_law_files(out: pathlib.Path) -> None:
    for server in corpus.SERVERS:
        write_server(out, server)
