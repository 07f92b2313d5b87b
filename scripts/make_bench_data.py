#!/usr/bin/env python3
"""Writes the benchmark data folder: the sample search configuration, the sample tokenizer with
an encoder of the usual small sentence-embedding size (random weights) and large generated
engines engines/bench_<units> with random unit vectors. With the sample law files and servers.json
it is also a law data directory whose default server searches the largest engine (a link), for the
local API benchmark. The engine tests compare the loader on the 30,000-unit engine (--units 30000)."""
import argparse
import json
import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from sample_data import bench_model, corpus, law_files, meta, model  # noqa: E402

HIDDEN = 384


def words() -> list:
    pool = []
    for server in corpus.SERVERS:
        for code in corpus.codes_of(server):
            for art in code.articles:
                pool += (art.title + " " + art.text).split()
    return pool


def write_engine(out: pathlib.Path, units: int, rng) -> None:
    pool = words()
    chunks = []
    per_chunk = 3  # the text and two phrases
    for c in range((units + per_chunk - 1) // per_chunk):
        def sentence(length):
            return " ".join(pool[i] for i in rng.integers(0, len(pool), length))
        phrases = [sentence(6) for _ in range(min(per_chunk, units - c * per_chunk) - 1)]
        chunks.append({"text": sentence(24), "phrases": phrases, "article": f"{c // 100}.{c % 100}",
                       "uid": f"bench-{c}", "chunk_id": f"bench-{c}#0", "source": "УК", "law": "Уголовный кодекс",
                       "title": sentence(3), "stars": int(c % 4), "is_def": c % 10 == 0, "kind": "УК"})
    folder = out / "engines" / f"bench_{units}"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "chunks.json").write_text(json.dumps({"dim": HIDDEN, "chunks": chunks}, ensure_ascii=False),
                                        encoding="utf-8")
    vectors = rng.normal(0, 1, (units, HIDDEN)).astype(np.float32)
    vectors /= np.linalg.norm(vectors, axis=1, keepdims=True)
    vectors.astype("<f4").tofile(folder / "vectors.f32")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("out", type=pathlib.Path)
    parser.add_argument("--units", type=int, nargs="+", default=[3000, 10000, 30000])
    args = parser.parse_args()
    out = args.out
    out.mkdir(parents=True, exist_ok=True)
    meta.write(out)
    vocab_size = model.write(out, 16, config={"model_max_length": 256})
    import onnx
    onnx.save(bench_model.encoder_graph(vocab_size, hidden=HIDDEN), str(out / "model" / "model_optimized.onnx"))
    rng = np.random.default_rng(30000)
    for units in args.units:
        write_engine(out, units, rng)
    law_files.write_json(out / "servers.json", {"laws": ["server_15_Lumora", "server_3_Tarbelia"], "ai": ["server_15_Lumora"]})
    law_files.write_law_files(out)
    served = out / "engines" / "server_15_Lumora"
    if served.is_symlink() or served.exists():
        served.unlink()
    served.symlink_to(f"bench_{max(args.units)}", target_is_directory=True)


if __name__ == "__main__":
    main()
