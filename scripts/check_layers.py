#!/usr/bin/env python3
"""Checks that the folders of desktop/src depend on each other one way only.

Each folder is a layer; a file may include its own layer and the layers below it, never one
above, and no files of one folder include each other round (a header and its source file count
as one). The same holds for the libraries: a library links only libraries of its own layer or
below, and no libraries link each other round in a cycle.

Usage: check_layers.py [desktop/src folder]
"""

import posixpath
import re
import sys
from pathlib import Path

# Lowest first. A folder not named here belongs to the nearest named folder above it
# (search/tokenizer to search); a folder named nowhere is an error.
LAYERS = [
    "common",
    "platform",
    "net",
    "context",
    "search",
    "update",
    "keys",
    "state",
    "voice",
    "host",
    "server/http",
    "server/pages",
    "server/routes",
    "server/remote",
    "server",
    "app",
]

RANK = {name: rank for rank, name in enumerate(LAYERS)}
# Every form the compiler takes: spaced or not, quoted, angled, or a macro naming the header.
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>|([A-Za-z_]\w*))', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".hh", ".hpp", ".hxx", ".inc", ".ipp", ".tpp", ".c", ".cc", ".cpp", ".cxx"}
TARGET_DEFINITION = re.compile(r"\badd_(?:library|executable)\s*\(\s*([A-Za-z0-9_-]+)")
TARGET_LINKS = re.compile(r"\btarget_link_libraries\s*\(([^)]*)\)", re.DOTALL)
LINK_WORD = re.compile(r"[A-Za-z0-9_.+-]+")


def layer_of(relative: str) -> str | None:
    """The layer of a path relative to the source folder: its longest listed folder prefix."""
    parts = relative.split("/")[:-1]
    while parts:
        name = "/".join(parts)
        if name in RANK:
            return name
        parts.pop()
    return None


def included_file(src: Path, including: Path, quoted: str, angled: str) -> str | None:
    """The included file relative to the source folder, found as the compiler finds it: a quoted
    name beside the including file first, then under the source folder; an angled name under the
    source folder only (anything else is a system or library header). A quoted name found
    nowhere (a generated header) is taken as written under the source folder."""
    name = quoted or angled
    candidates = ([including.parent / name] if quoted else []) + [src / name]
    root = src.resolve()
    for candidate in candidates:
        resolved = candidate.resolve()
        if resolved.is_file():
            return resolved.relative_to(root).as_posix() if resolved.is_relative_to(root) else None
    if not quoted:
        return None
    written = posixpath.normpath(name)
    return None if written.startswith("../") else written


def include_problems(src: Path) -> list[str]:
    problems = []
    uses: dict[tuple[str, str], str] = {}  # (from layer, to layer) -> first file
    files_using: dict[str, set[str]] = {}  # unit -> units of its own folder it includes
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        relative = path.relative_to(src).as_posix()
        here = layer_of(relative)
        if here is None:
            problems.append(f"{relative}: its folder has no place in the layer list")
            continue
        for quoted, angled, macro in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if macro:
                problems.append(f"{relative}: includes through the macro {macro}, which the check cannot follow")
                continue
            included = included_file(src, path, quoted, angled)
            if included is None:
                continue
            if posixpath.dirname(included) == posixpath.dirname(relative):
                files_using.setdefault(unit_of(relative), set()).add(unit_of(included))
            there = layer_of(included)
            if there is None or there == here:
                continue
            uses.setdefault((here, there), relative)
            if RANK[there] > RANK[here]:
                written = f'"{quoted}"' if quoted else f"<{angled}>"
                problems.append(f"{relative}: includes {written} of the higher layer {there}")
    for (a, b), file_a in sorted(uses.items()):
        if RANK[a] < RANK[b] and (b, a) in uses:
            problems.append(f"{a} and {b} include each other ({file_a}, {uses[(b, a)]})")
    for cycle in cycles(files_using):
        problems.append("files of one folder include each other round: " + " -> ".join(cycle))
    return problems


def unit_of(relative: str) -> str:
    """A header and its source file are one unit: the path without its suffix."""
    return posixpath.splitext(relative)[0]


def cycles(edges: dict[str, set[str]]) -> list[list[str]]:
    """Each cycle of the graph once, as the path that closes it, met in a walk from every node."""
    found: list[list[str]] = []
    seen: set[frozenset[str]] = set()
    state: dict[str, int] = {}  # 1 = on the current path, 2 = done

    def walk(node: str, path: list[str]) -> None:
        state[node] = 1
        for other in sorted(edges.get(node, set()) - {node}):
            if state.get(other) == 1:
                cycle = path[path.index(other):] + [other]
                if frozenset(cycle) not in seen:
                    seen.add(frozenset(cycle))
                    found.append(cycle)
            elif other not in state:
                walk(other, path + [other])
        state[node] = 2

    for node in sorted(edges):
        if node not in state:
            walk(node, [node])
    return found


def strip_comments(text: str) -> str:
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def library_problems(src: Path) -> list[str]:
    problems = []
    owner: dict[str, str] = {}  # target -> layer of its CMakeLists.txt
    links: dict[str, set[str]] = {}
    files = sorted(src.rglob("CMakeLists.txt"))
    texts = {f: strip_comments(f.read_text(encoding="utf-8")) for f in files}
    for cmake_file, text in texts.items():
        layer = layer_of(cmake_file.relative_to(src).as_posix())
        if layer is None:
            problems.append(f"{cmake_file.relative_to(src)}: its folder has no place in the layer list")
            continue
        for target in TARGET_DEFINITION.findall(text):
            owner[target] = layer
    for cmake_file, text in texts.items():
        for body in TARGET_LINKS.findall(text):
            # Names inside generator expressions ($<BUILD_INTERFACE:qz_app>) and quotes count too.
            words = LINK_WORD.findall(body)
            if not words:
                continue
            target, linked = words[0], [w for w in words[1:] if w in owner]
            links.setdefault(target, set()).update(linked)
            if target not in owner:
                continue
            for other in linked:
                if RANK[owner[other]] > RANK[owner[target]]:
                    problems.append(
                        f"{cmake_file.relative_to(src)}: {target} ({owner[target]}) links {other} "
                        f"of the higher layer {owner[other]}"
                    )
    for cycle in cycles(links):
        problems.append("libraries link each other round: " + " -> ".join(cycle))
    return problems


def main() -> int:
    src = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "desktop" / "src")
    problems = include_problems(src) + library_problems(src)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"{len(problems)} layering problem(s); the order, lowest first: {' < '.join(LAYERS)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
