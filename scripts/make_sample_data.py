#!/usr/bin/env python3
"""Writes the built-in sample law data directory that the program runs on."""
import argparse
import json
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from sample_data import engine, law_files, meta, model  # noqa: E402

# Hidden size of the sample embedding model, and so of the engines' vectors.
HIDDEN = 32


def write_json(path: pathlib.Path, value) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(value, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")


def default_embed_tool() -> pathlib.Path:
    return pathlib.Path(__file__).resolve().parent.parent / "build" / "desktop" / "src" / "search" / "qz_embed_units"


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("out", type=pathlib.Path, help="folder to (re)write")
    parser.add_argument("--embed-tool", type=pathlib.Path, default=None,
                        help="the program's unit embedding tool (default: the one in build/, when built)")
    args = parser.parse_args()
    out: pathlib.Path = args.out
    out.mkdir(parents=True, exist_ok=True)
    write_json(out / "servers.json", {
        "laws": ["server_15_Lumora", "server_3_Tarbelia"],
        "ai": ["server_15_Lumora"],
    })
    law_files.write_law_files(out)
    embed_tool = args.embed_tool
    if embed_tool is None and default_embed_tool().exists():
        embed_tool = default_embed_tool()
    meta.write(out)
    model.write(out, HIDDEN)
    engine.write(out, embed_tool, HIDDEN)


if __name__ == "__main__":
    main()
