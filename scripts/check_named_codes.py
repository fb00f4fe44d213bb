#!/usr/bin/env python3
"""Fails on a boundary code written as a bare number in the host's sources.

Datatypes, event types, subtypes and directions have one name each in
runtime/boundary/mp_abi.h; the host names them instead of restating their numbers. Found here:
- a code-named expression (…datatype, …type, …subtype, …direction) compared with == or != to a
  number, or given a number by = (sign tests such as `< 0` are no codes);
- a `case <number>:` of a switch on such an expression.
Usage: check_named_codes.py <directory or file>...  Prints each finding as file:line and exits
1 when there is one.
"""
import pathlib
import re
import sys

CODE_NAME = r"[A-Za-z_][\w.>-]*?(?:[dD]atatype|[tT]ype|[sS]ubtype|[dD]irection)"
NUMBER = r"-?\d+[uUlL]*"
COMPARED = re.compile(rf"\b{CODE_NAME}\s*(?:==|!=)\s*{NUMBER}\b|\b{NUMBER}\s*(?:==|!=)\s*{CODE_NAME}\b")
ASSIGNED = re.compile(rf"\b{CODE_NAME}\s*=\s*{NUMBER}\s*[;,)}}]")
SWITCH = re.compile(rf"\bswitch\s*\(([^)]*)\)\s*\{{")
CODE_SWITCH = re.compile(CODE_NAME)
CASE = re.compile(rf"\bcase\s+({NUMBER})\s*:")


def strip(text):
    """Comments and literals blanked out, line breaks kept."""
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
    return pattern.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def findings(path):
    text = strip(path.read_text(encoding="utf-8", errors="replace"))
    line_of = lambda offset: text.count("\n", 0, offset) + 1
    for pattern in (COMPARED, ASSIGNED):
        for m in pattern.finditer(text):
            yield line_of(m.start()), m.group(0).strip()
    for m in SWITCH.finditer(text):
        if not CODE_SWITCH.search(m.group(1)):
            continue
        depth, i = 1, m.end()
        while i < len(text) and depth > 0:
            if text[i] == "{":
                depth += 1
            elif text[i] == "}":
                depth -= 1
            elif depth == 1 and text.startswith("case", i):
                case = CASE.match(text, i)
                if case:
                    yield line_of(i), f"switch ({m.group(1).strip()}) {case.group(0)}"
            i += 1


def main(places):
    bad = 0
    for place in map(pathlib.Path, places):
        paths = sorted(place.rglob("*")) if place.is_dir() else [place]
        for path in paths:
            if place.is_dir() and path.suffix not in (".h", ".cpp"):
                continue
            for line, what in sorted(findings(path)):
                print(f"{path}:{line}: a code as a bare number, name it (mp_abi.h): {what}")
                bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
