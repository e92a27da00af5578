#!/usr/bin/env python3
# tools/generate_symbol_table.py
#
# Writes runtime/image/symbol_table_entries.S, the static records of the runtime
# symbol table, from the name list tools/symbol_names.txt: the 1492 record
# names, one a line, in table order (lines starting with "#" are comments).
# The generated file is committed; the build never runs this script.
#
#     tools/generate_symbol_table.py [--names FILE] [--output FILE]
#
# Each record is {name, code, 0, 0}. The code word is a weak, hidden reference
# to the function's symbol: it is the function's address when the runtime
# defines that symbol and 0 while nothing defines it. Hidden keeps the
# reference inside the program: it can never bind to a function of a shared
# library (a system library that defines the same name makes the link fail
# instead of binding silently).
#
# Which symbol a record refers to:
#   1. A name listed in ALIASES refers to the symbol of its canonical name,
#      so that every name of one function carries the same code.
#   2. A name whose plain symbol cannot be the record's function (a system
#      library defines that symbol, the preprocessor would replace it, or the
#      function exported under that name does something else) refers to
#      ENTRY_PREFIX + name; the owner of the function defines it under that
#      symbol. RESERVED lists them; the script also checks every name against
#      the symbols that the system libraries define and stops on a clash that
#      RESERVED does not route.
#   3. Every other name refers to the symbol of the same name.

import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import textwrap

RECORD_COUNT = 1492
DISTINCT_NAME_COUNT = 1479

ENTRY_PREFIX = "TalvexEntry_"

# Second names of one function: record name -> the name whose symbol it uses.
ALIASES = {
    # The boxing functions of the value classes also carry these names.
    "intToVariant": "Int32ToVariant",
    "stringToVariant": "StringToVariant",
    "doubleToVariant": "DoubleToVariant",
    "booleanToVariant": "BooleanToVariant",
    "colorToVariant": "ColorToVariant",
    # Binding CreateInstance gives object creation from a class record; the
    # function exported as CreateInstance takes a class definition instead.
    "CreateInstance": "RuntimeNewObject",
    # The control-bounds callback of plug-ins is found under both names.
    "GetControlBounds": "PluginGetControlBounds",
    # One event-handler lookup answers both names.
    "GetEventInstancePPC": "GetEventInstance",
}

# Record names whose function lives under ENTRY_PREFIX + name, with the reason.
RESERVED = {
    # The record answers the class record of a class name; the function
    # exported as pluginObjectType answers its class definition.
    "pluginObjectType": "the exported function of this name answers a class definition",
}

# Names that the preprocessor of .S files defines as macros.
PREDEFINED_MACROS = {"i386", "linux", "unix"}

SYSTEM_LIBRARIES = [
    "/lib/i386-linux-gnu/libc.so.6",
    "/lib/i386-linux-gnu/libm.so.6",
    "/lib/i386-linux-gnu/libdl.so.2",
    "/lib/i386-linux-gnu/libpthread.so.0",
    "/lib/i386-linux-gnu/librt.so.1",
    "/lib/i386-linux-gnu/ld-linux.so.2",
    "/lib/i386-linux-gnu/libgcc_s.so.1",
    "/lib/i386-linux-gnu/libstdc++.so.6",
]
# Found through the compiler: the static support library and the sanitizer
# runtimes of the checked build.
COMPILER_LIBRARIES = ["libgcc.a", "libgcc_eh.a", "libasan.so", "libubsan.so"]


def read_names(path):
    lines = open(path, encoding="utf-8").read().split("\n")
    names = [line.strip() for line in lines if line.strip() and not line.startswith("#")]
    if len(names) != RECORD_COUNT:
        sys.exit(f"{path}: {len(names)} names, expected {RECORD_COUNT}")
    if len(set(names)) != DISTINCT_NAME_COUNT:
        sys.exit(f"{path}: {len(set(names))} distinct names, expected {DISTINCT_NAME_COUNT}")
    for name in names:
        if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
            sys.exit(f"{path}: {name!r} is not a symbol name")
    return names


def library_symbols():
    """Defined global symbols of the system libraries that are present."""
    nm = shutil.which("nm")
    if not nm:
        print("warning: no nm; the names were not checked against the system libraries",
              file=sys.stderr)
        return set(), []
    paths = [p for p in SYSTEM_LIBRARIES if os.path.exists(p)]
    for library in COMPILER_LIBRARIES:
        try:
            found = subprocess.run(["gcc", "-m32", f"-print-file-name={library}"],
                                   capture_output=True, text=True, check=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            continue
        if os.path.isabs(found) and os.path.exists(found):
            paths.append(os.path.realpath(found))
    symbols = set()
    for path in paths:
        dynamic = not path.endswith(".a")
        command = [nm, "--defined-only"] + (["-D"] if dynamic else []) + [path]
        result = subprocess.run(command, capture_output=True, text=True)
        for line in result.stdout.splitlines():
            fields = line.split()
            if len(fields) >= 3 and fields[1] not in "aUwv":
                symbols.add(fields[2].split("@")[0])
    return symbols, paths


def symbol_for(name):
    canonical = ALIASES.get(name, name)
    if canonical in RESERVED:
        return ENTRY_PREFIX + canonical
    return canonical


def check_routing(names, taken):
    problems = []
    for name in sorted(set(names)):
        symbol = symbol_for(name)
        if symbol in taken:
            problems.append(f"{name}: a system library defines {symbol}; add it to RESERVED")
        if symbol in PREDEFINED_MACROS:
            problems.append(f"{name}: {symbol} is a predefined macro; add it to RESERVED")
    for alias, canonical in ALIASES.items():
        if alias not in names:
            problems.append(f"alias {alias} names no record")
        if canonical in ALIASES:
            problems.append(f"alias {alias} leads to another alias {canonical}")
    for name in RESERVED:
        if name not in names:
            problems.append(f"reserved name {name} names no record")
    if problems:
        sys.exit("\n".join(problems))


def render(names, checked_libraries):
    symbols = []
    for name in names:
        symbol = symbol_for(name)
        if symbol not in symbols:
            symbols.append(symbol)
    counts = collections.Counter(names)
    repeated = sorted(n for n, k in counts.items() if k > 1)

    out = []
    emit = out.append
    emit("/* runtime/image/symbol_table_entries.S")
    emit(" *")
    emit(" * Generated by tools/generate_symbol_table.py from the name list,")
    emit(" * tools/symbol_names.txt.")
    emit(" * Do not edit: change the script and run it again.")
    emit(" *")
    emit(f" * The {RECORD_COUNT} static records of the runtime symbol table in their fixed")
    emit(" * order, each {name, code, 0, 0}, the names they point to, and for each")
    emit(" * record the name of the symbol its code refers to. Entry i of the table")
    emit(" * is record i.")
    emit(" *")
    emit(" * The code word is a weak, hidden reference: the address of the function")
    emit(" * when the runtime defines the symbol, 0 while nothing does. A record with")
    emit(" * code 0 counts as not exported; lookups skip it. Programs link the runtime")
    emit(" * library whole, so every entry point that exists is found. Hidden keeps the")
    emit(" * reference from binding to a shared library's function of the same name.")
    emit(" *")
    emit(" * Rule for the owners of the functions: define the entry point as a plain")
    emit(" * extern \"C\" function (not inline, not static) under the symbol that its")
    emit(" * record refers to. That symbol is the record's name, except:")
    emit(" *   - a second name of a function refers to the canonical name's symbol;")
    emit(f" *   - a name whose plain symbol a system library defines (C library, libm,")
    emit(f" *     libdl, libstdc++, libgcc, the sanitizer runtimes), or whose exported")
    emit(f" *     function of that name does something else, refers to")
    emit(f" *     {ENTRY_PREFIX}<name>; define the function under that symbol. The")
    emit(" *     script checks the names against the system libraries; a clash it")
    emit(" *     does not route also fails the link (hidden symbol not defined).")
    emit(" *")
    emit(" * Second names (record name -> symbol):")
    for alias, canonical in ALIASES.items():
        emit(f" *   {alias} -> {symbol_for(canonical)}")
    emit(" * Names routed to the prefix:")
    for name, why in RESERVED.items():
        emit(f" *   {name} -> {ENTRY_PREFIX}{name}:")
        emit(f" *     {why}")
    wrap = lambda text: [" * " + line for line in textwrap.wrap(text, 74)]
    out.extend(wrap("Names that occur more than once: " + ", ".join(repeated) + "."))
    if checked_libraries:
        out.extend(wrap("Checked against: "
                        + ", ".join(os.path.basename(p) for p in checked_libraries) + "."))
    emit(" */")
    emit("")
    for symbol in symbols:
        emit(f"    .weak {symbol}")
        emit(f"    .hidden {symbol}")
    emit("")
    emit('    .section .rodata.str1.1,"aMS",@progbits,1')
    name_labels = {}
    for name in names:
        if name not in name_labels:
            label = f".Lname{len(name_labels)}"
            name_labels[name] = label
            emit(f'{label}: .asciz "{name}"')
    symbol_labels = {}
    for symbol in symbols:
        if symbol in name_labels:
            symbol_labels[symbol] = name_labels[symbol]
        else:
            label = f".Lsymbol{sum(1 for v in symbol_labels.values() if v.startswith('.Lsymbol'))}"
            symbol_labels[symbol] = label
            emit(f'{label}: .asciz "{symbol}"')
    emit("")
    emit('    .section .data.rel.ro,"aw",@progbits')
    emit("    .balign 4")
    emit("    .globl RuntimeStaticRelocEntries")
    emit("    .type RuntimeStaticRelocEntries, @object")
    emit(f"    .size RuntimeStaticRelocEntries, {RECORD_COUNT * 16}")
    emit("RuntimeStaticRelocEntries:")
    for index, name in enumerate(names):
        emit(f"    .long {name_labels[name]}, {symbol_for(name)}, 0, 0    /* {index} */")
    emit("    .globl RuntimeStaticRelocEntriesEnd")
    emit("RuntimeStaticRelocEntriesEnd:")
    emit("")
    emit("    /* The symbol that each record's code refers to, for diagnostics. */")
    emit("    .balign 4")
    emit("    .globl RuntimeStaticRelocSymbols")
    emit("    .type RuntimeStaticRelocSymbols, @object")
    emit(f"    .size RuntimeStaticRelocSymbols, {RECORD_COUNT * 4}")
    emit("RuntimeStaticRelocSymbols:")
    for index, name in enumerate(names):
        emit(f"    .long {symbol_labels[symbol_for(name)]}")
    emit("")
    emit('    .section .note.GNU-stack,"",@progbits')
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description="Write the static symbol records.")
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--names", default=os.path.join(here, "symbol_names.txt"),
                        help="the name list, one name a line")
    parser.add_argument("--output",
                        default=os.path.join(here, "..", "runtime", "image", "symbol_table_entries.S"))
    args = parser.parse_args()

    names = read_names(args.names)
    taken, checked = library_symbols()
    check_routing(names, taken)
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(render(names, checked))
    print(f"wrote {RECORD_COUNT} records, {len(set(symbol_for(n) for n in names))} symbols "
          f"to {os.path.normpath(args.output)}")


if __name__ == "__main__":
    main()
