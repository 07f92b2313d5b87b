#!/usr/bin/env python3
"""Writes the built-in sample law data directory that the program runs on."""
import argparse
import json
import pathlib

from sample_data import law_files


def write_json(path: pathlib.Path, value) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(value, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("out", type=pathlib.Path, help="folder to (re)write")
    args = parser.parse_args()
    out: pathlib.Path = args.out
    out.mkdir(parents=True, exist_ok=True)
    write_json(out / "servers.json", {
        "laws": ["server_15_Lumora", "server_3_Tarbelia"],
        "ai": ["server_15_Lumora"],
    })
    law_files.write_law_files(out)


if __name__ == "__main__":
    main()
