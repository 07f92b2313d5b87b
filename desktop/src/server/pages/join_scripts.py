#!/usr/bin/env python3
"""Joins classic-script fragments, in the order given, into one script file."""
import argparse
import pathlib


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True, type=pathlib.Path)
    parser.add_argument("fragments", nargs="+", type=pathlib.Path)
    args = parser.parse_args()
    parts = []
    for path in args.fragments:
        text = path.read_text(encoding="utf-8")
        if not text.endswith("\n"):
            text += "\n"
        parts.append(text)
    args.out.parent.mkdir(parents=True, exist_ok=True)
    args.out.write_text("".join(parts), encoding="utf-8")


if __name__ == "__main__":
    main()
