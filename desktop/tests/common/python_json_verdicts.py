#!/usr/bin/env python3
"""Judges each file named on the command line with Python's json module, strictly: UTF-8 only,
no NaN or Infinity. Prints one line per file: the verdict on its bytes and on its bytes without a
leading byte-order mark, 1 taken, 0 refused, - too deep for this interpreter."""
import json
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


for name in sys.argv[1:]:
    with open(name, "rb") as file:
        data = file.read()
    bom = b"\xef\xbb\xbf"
    print(verdict(data), verdict(data[len(bom):] if data.startswith(bom) else data))
