#!/usr/bin/env python3
"""Judges each file in the folders named on the command line with Python's json module, strictly:
UTF-8 only, no NaN or Infinity. Prints one line per file: the verdict on its bytes, the verdict on
its bytes without a leading byte-order mark (1 taken, 0 refused, - too deep for this interpreter)
and its path."""
import json
import pathlib
import sys

sys.set_int_max_str_digits(0)


def refuse_constant(name):
    raise ValueError(name)


def verdict(data: bytes) -> str:
    try:
        json.loads(data.decode("utf-8"), parse_constant=refuse_constant)
        return "1"
    except RecursionError:
        return "-"
    except ValueError:  # UnicodeDecodeError and JSONDecodeError included
        return "0"


BOM = b"\xef\xbb\xbf"
for folder in sys.argv[1:]:
    for path in sorted(pathlib.Path(folder).iterdir()):
        if not path.is_file():
            continue
        data = path.read_bytes()
        print(verdict(data), verdict(data[len(BOM):] if data.startswith(BOM) else data), path)
