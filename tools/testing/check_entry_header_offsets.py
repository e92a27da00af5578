#!/usr/bin/env python3
# tools/testing/check_entry_header_offsets.py
#
# No file of database/ but the one that draws the entry header
# (database/storage/records_and_keys.h) reads or writes an entry header
# word at a literal offset: the length at +0, the status and stamp at +2,
# the record id or a separator's count at +6, a separator's child at +8
# and key at +12, a catalog entry's root at +10, name length at +14 and
# name at +18. Those go through the header's accessors, so that the layout
# is written in one place. The patterns are the forms such a read takes
# (an entry pointer plus a number, the status byte indexed, the length
# loaded from the entry's start); prints each line that matches.
#
#   check_entry_header_offsets.py SOURCE_ROOT
import pathlib
import re
import sys

HOME = "database/storage/records_and_keys.h"
NAME = r"\b(?:entry|entries|record|separator|catalogEntry|last)\w*(?:\.data\(\)|\.begin\(\))?"
PATTERNS = [
    re.compile(NAME + r"\s*\+\s*(?:2|3|6|8|10|14|18)\b(?!\s*\*)"),
    re.compile(r"\b(?:entry|separator)\w*(?:\.data\(\))?\s*\+\s*12\b"),
    re.compile(r"\bentry_at\([^()]*(?:\([^()]*\))?[^()]*\)\s*(?:\+\s*\d+\b|\[2\])"),
    re.compile(NAME + r"\[2\]"),
    re.compile(r"\b(?:Load16|GetBigEndian16|Store16|PutBigEndian16)\(\s*" + NAME + r"\s*[,)]"),
    re.compile(r"\b(?:Load16|GetBigEndian16)\(\s*entry_at\("),
    re.compile(r"\b(?:Load16|GetBigEndian16|Load32|GetBigEndian32)\(\s*area \+ (?:at|offset)\s*(?:\+\s*\d+\s*)?\)"),
]


def main():
    root = pathlib.Path(sys.argv[1])
    found = []
    for path in sorted((root / "database").rglob("*")):
        if path.suffix not in (".h", ".cpp") or path.relative_to(root).as_posix() == HOME:
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            if any(p.search(line) for p in PATTERNS):
                found.append(f"{path.relative_to(root)}:{number}: {line.strip()}")
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} entry header words read or written at a literal offset outside {HOME}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
