"""Search engines: engines/<key>/chunks.json and vectors.f32 (made by the program's own tool)."""
import json
import pathlib
import subprocess
import sys

from . import corpus


def _norm_chunk(server: str, code: corpus.Code, art: corpus.Article) -> dict:
    uid = corpus.article_uid(server, code, art)
    heading = f"{code.law} | Статья {art.article}. {art.title}"
    return {
        "text": f"{heading}\n{art.text}",
        "phrases": list(art.phrases),
        "article": art.article,
        "uid": uid,
        "chunk_id": f"{uid}#0",
        "source": code.abbr,
        "law": code.law,
        "title": art.title,
        "stars": art.stars,
        "is_def": art.is_def,
        "term": art.term,
        "kind": code.abbr,
        "fine_min": art.fine_min,
        "fine_max": art.fine_max,
        "currency": art.currency,
        "jurisdiction": code.jurisdiction,
    }


def _dossier_chunk(key: str, record: dict) -> dict:
    abbr, number = key.split("|", 1)
    sections = record["sections"]
    return {
        "text": f"Досье {abbr} {number}\n{record['forma_viny_full']} {sections['objective']} {record['opasnost']}",
        "article": number,
        "uid": f"dossier-{abbr.lower()}-{number}",
        "chunk_id": f"dossier-{abbr.lower()}-{number}#0",
        "source": "_dossiers",
        "law": "Досье",
        "title": f"Досье {abbr} {number}",
        "stars": 0,
        "is_def": False,
        "kind": abbr,
    }


def _topic_chunk(i: int, topic: corpus.Topic) -> dict:
    return {
        "text": f"{topic.name}\n{topic.text}",
        "article": "",
        "uid": f"{topic.source.strip('_')}-{i}",
        "chunk_id": f"{topic.source.strip('_')}-{i}#0",
        "source": topic.source,
        "law": "Справка",
        "title": topic.name,
        "stars": 0,
        "is_def": topic.source == "_concepts",
    }


def server_engine(server: str) -> dict:
    chunks = []
    for code in corpus.codes_of(server):
        chunks += [_norm_chunk(server, code, art) for art in code.articles]
    chunks += [_dossier_chunk(k, v) for k, v in corpus.dossiers_of(server).items()]
    chunks += [_topic_chunk(i, t) for i, t in enumerate(corpus.topics_of(server))]
    return {"chunks": chunks}


def rules_engine(key: str) -> dict:
    chunks, table = [], {}
    for rule in corpus.rules_of(key):
        rules_key = f"{rule.doc}|{rule.ref}"
        chunks.append({
            "text": f"Правило {rule.ref} ({rule.code})\n{rule.text}",
            "phrases": list(rule.phrases),
            "article": rule.ref,
            "uid": f"{rule.doc}-{rule.ref}",
            "chunk_id": f"{rule.doc}_{len(chunks)}#{rule.ref}",
            "source": rule.doc,
            "law": "Правила проекта",
            "title": rule.code,
            "stars": 0,
            "is_def": False,
        })
        entry = {"item": {"uid": f"{rule.doc}-{rule.ref}", "ref": rule.ref, "code": rule.code, "text": rule.text,
                          "punish": rule.punish, "doc": rule.doc}}
        if rule.servers is not None:
            entry["servers"] = rule.servers
        table[rules_key] = entry
    return {"chunks": chunks, "rules": table}


def write_engine(out: pathlib.Path, key: str, records: dict, dim: int, embed_tool, model_dir: pathlib.Path) -> None:
    """Writes chunks.json and its vectors; without the tool the engine has no vectors (dim 0)."""
    folder = out / "engines" / key
    folder.mkdir(parents=True, exist_ok=True)
    records = {"dim": dim if embed_tool else 0, **records}
    chunks_path = folder / "chunks.json"
    chunks_path.write_text(json.dumps(records, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")
    vectors_path = folder / "vectors.f32"
    if not embed_tool:
        vectors_path.write_bytes(b"")
        return
    subprocess.run([str(embed_tool), str(model_dir), str(chunks_path), str(vectors_path)], check=True)


def write(out: pathlib.Path, embed_tool, hidden: int) -> None:
    if not embed_tool:
        print("sample data: no embedding tool given, engines are written without vectors", file=sys.stderr)
    model_dir = out / "model"
    for server in corpus.SERVERS:
        write_engine(out, server, server_engine(server), hidden, embed_tool, model_dir)
    write_engine(out, corpus.RULES_KEY, rules_engine(corpus.RULES_KEY), hidden, embed_tool, model_dir)
