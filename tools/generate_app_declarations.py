#!/usr/bin/env python3
# tools/generate_app_declarations.py
#
# Writes tools/app/talvex_runtime_functions.h, the C prototypes of the
# runtime functions that an application calls by name: every name of the
# symbol table (tools/symbol_names.txt) that the runtime declares with C
# linkage (in an extern "C" block or declaration of a header, else of the
# source file that defines it), in the types of that declaration,
# translated to C. A name that the runtime does not declare so, or in types
# that C cannot spell, is listed at the end of the header, with the reason. The generated header is
# committed; the test tools_app_declarations regenerates it and fails when
# it differs, so a changed declaration in the runtime shows at once.
#
#     tools/generate_app_declarations.py [--root DIR] [--output FILE] [--check]
#
# --check compares instead of writing and exits with 1 on a difference.

import argparse
import difflib
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from generate_symbol_table import ALIASES, ENTRY_PREFIX, RESERVED, read_names  # noqa: E402

# The folders of the runtime's own code; the tools, tests, benchmarks and
# examples declare nothing that the runtime exports.
SUBSYSTEM_FOLDERS = ["runtime", "arrays", "text", "files", "database", "platform", "services",
                     "plugins", "debugger", "program"]

# C spellings of C++ types, and the types that C has without a declaration.
TYPE_WORDS = {"char16_t": "uint16_t", "char32_t": "uint32_t", "wchar_t": "uint16_t"}
C_TYPES = {"void", "bool", "char", "short", "int", "long", "float", "double", "signed", "unsigned",
           "const", "volatile", "int8_t", "int16_t", "int32_t", "int64_t", "uint8_t", "uint16_t",
           "uint32_t", "uint64_t", "intptr_t", "uintptr_t", "size_t", "struct"}
# Types that runtime/talvex_abi.h gives C already.
ABI_TYPES = {"StringRecord", "RuntimeClass", "RuntimeObject", "MethodEntry", "EventTableEntry",
             "RuntimeProperty", "InterfaceEntry", "ArrayObject", "RuntimeExceptionObject",
             "StructureArray", "ArrayCastWrapper", "RuntimeObjectHook"}

DECLARATION = re.compile(
    r"(?m)^[ \t]*(?P<result>[A-Za-z_][\w \t\*&:<>]*?[\s\*&])(?P<name>[A-Za-z_]\w*)\s*"
    r"\((?P<parameters>[^;{}()]*(?:\([^;{}()]*\)[^;{}()]*)*)\)\s*(?:noexcept\s*)?(?:;|\{)")


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def extern_c_blocks(text):
    """The texts of the extern "C" { ... } blocks and of single extern "C"
    declarations; a definition (ending in "{") declares its function too."""
    blocks = []
    for match in re.finditer(r'extern\s+"C"\s*\{', text):
        depth, i = 1, match.end()
        while i < len(text) and depth:
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            i += 1
        blocks.append(text[match.end():i - 1])
    # A single declaration or definition with C linkage.
    blocks += re.findall(r'extern\s+"C"\s+([^{;"]*(?:;|\{))', text)
    return blocks


def source_files(root, suffix):
    for folder in SUBSYSTEM_FOLDERS:
        for directory, subfolders, files in os.walk(os.path.join(root, folder)):
            subfolders.sort()
            for name in sorted(files):
                if name.endswith(suffix):
                    path = os.path.join(directory, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/")


class TypeIndex:
    """What the runtime's headers say about a type name that C lacks."""

    def __init__(self, texts):
        self.typedefs = {}
        self.records = set()
        self.enums = {}
        for text in texts:
            for m in re.finditer(r"typedef\s+([^;{}()]+?)\s*\b(\w+)\s*;", text):
                self.typedefs.setdefault(m.group(2), "typedef %s %s;" % (" ".join(m.group(1).split()), m.group(2)))
            for m in re.finditer(r"typedef\s+([^;{}()]+?)\(\s*\*\s*(\w+)\s*\)\s*\(([^;{}]*)\)\s*;", text):
                self.typedefs.setdefault(m.group(2), "typedef %s(*%s)(%s);" % (
                    " ".join(m.group(1).split()), m.group(2), " ".join(m.group(3).split())))
            for m in re.finditer(r"using\s+(\w+)\s*=\s*([^;{}()]+?)\(\s*\*\s*\)\s*\(([^;{}]*)\)\s*;", text):
                self.typedefs.setdefault(m.group(1), "typedef %s(*%s)(%s);" % (
                    " ".join(m.group(2).split()), m.group(1), " ".join(m.group(3).split())))
            for m in re.finditer(r"using\s+(\w+)\s*=\s*([^;{}()]+?)\s*;", text):
                self.typedefs.setdefault(m.group(1), "typedef %s %s;" % (" ".join(m.group(2).split()), m.group(1)))
            for m in re.finditer(r"\b(?:struct|class)\s+(\w+)\b", text):
                self.records.add(m.group(1))
            for m in re.finditer(r"\benum\s+(?:class\s+)?(\w+)\s*:\s*([\w ]+?)\s*[{;]", text):
                self.enums[m.group(1)] = m.group(2)


def c_type(text, used, index):
    """The C form of a C++ type text; the names it needs go to `used`.
    None when C cannot say it (references, templates, namespaces)."""
    if "&" in text or "<" in text or "::" in text:
        return None
    words = re.findall(r"\w+|\*", text)
    out = []
    for i, word in enumerate(words):
        word = TYPE_WORDS.get(word, word)
        if word == "*" or word in C_TYPES or word in ABI_TYPES:
            out.append(word)
        elif word in index.enums:
            out.append(TYPE_WORDS.get(index.enums[word], index.enums[word]))
        elif word in index.typedefs:
            used.add(word)
            out.append(word)
        elif word in index.records and "*" in words[i + 1:]:
            # A record of the runtime's own that an application only
            # receives and hands back: an untyped pointer in C.
            out.append("void")
        else:
            return None
    return re.sub(r" \*", "*", " ".join(out))


def c_parameters(text, used, index):
    text = " ".join(text.split())
    if text in ("", "void"):
        return "void"
    parts = []
    for parameter in split_top(text):
        parameter = re.sub(r"\[\[[^\]]*\]\]", "", parameter).split("=")[0].strip()
        if parameter == "...":
            parts.append("...")
            continue
        if "(" in parameter:   # a function pointer, written out in place
            m = re.fullmatch(r"(.+?)\(\s*\*\s*(\w*)\s*\)\s*\((.*)\)", parameter)
            if not m:
                return None
            result = c_type(m.group(1), used, index)
            inner = c_parameters(m.group(3), used, index)
            if result is None or inner is None:
                return None
            parts.append("%s (*%s)(%s)" % (result, m.group(2), inner))
            continue
        # The last word names the parameter when a type comes before it.
        m = re.fullmatch(r"(.*?[\w\*\s])\s*\b([A-Za-z_]\w*)", parameter)
        words = re.findall(r"\w+", parameter)
        if m and len(words) > 1 and words[-1] not in C_TYPES and not parameter.endswith("*"):
            type_text, name = m.group(1), m.group(2)
        else:
            type_text, name = parameter, ""
        converted = c_type(type_text, used, index)
        if converted is None:
            return None
        parts.append(converted + (" " + name if name else ""))
    return ", ".join(parts)


def split_top(text):
    parts, depth, start = [], 0, 0
    for i, c in enumerate(text):
        depth += {"(": 1, ")": -1}.get(c, 0)
        if c == "," and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
    parts.append(text[start:].strip())
    return parts


def generate(root):
    table = read_names(os.path.join(root, "tools", "symbol_names.txt"))
    names = list(dict.fromkeys(table))
    # The headers first; a function that its source file alone declares
    # with C linkage (the do-nothing entry points) comes from that file.
    texts = {}
    for suffix in (".h", ".cpp"):
        for path in source_files(root, suffix):
            texts[path] = strip_comments(open(os.path.join(root, path), encoding="utf-8").read())
    index = TypeIndex(texts.values())

    # The function that each name binds: a second name binds its canonical
    # name's function, a reserved name the function of the prefixed symbol,
    # whatever else a header may declare under the same name.
    bound = {}
    for name in names:
        canonical = ALIASES.get(name, name)
        bound[name] = ENTRY_PREFIX + canonical if canonical in RESERVED else canonical
    symbols = set(bound.values())

    declared = {}     # symbol -> (header, C prototype)
    refused = {}      # symbol -> reason
    used = set()
    for path, text in texts.items():
        for block in extern_c_blocks(text):
            for m in DECLARATION.finditer(block):
                name = m.group("name")
                if name not in symbols or name in declared:
                    continue
                result = re.sub(r"\[\[[^\]]*\]\]|\b(?:inline|static|extern)\b", "",
                                m.group("result")).strip()
                needed = set()
                c_result = c_type(result, needed, index)
                c_params = c_parameters(m.group("parameters"), needed, index)
                if c_result is None or c_params is None:
                    refused[name] = "%s declares it with types that C cannot spell" % path
                    continue
                used |= needed
                declared[name] = (path, "%s %s(%s);" % (c_result, name, c_params))
    prototypes = {}   # name -> (header, C prototype)
    missing = {}      # name -> reason
    for name in names:
        symbol = bound[name]
        if symbol in declared:
            path, prototype = declared[symbol]
            prototypes[name] = (path, prototype.replace(" %s(" % symbol, " %s(" % name, 1))
        elif symbol in refused:
            missing[name] = refused[symbol]
        elif symbol != name:
            missing[name] = "it binds %s, which no source of the runtime declares with C linkage" % symbol
        else:
            missing[name] = "no source of the runtime declares it with C linkage"
    return render(names, prototypes, missing, used, index)


def render(names, declared, missing, used, index):
    out = []
    emit = out.append
    emit("/* tools/app/talvex_runtime_functions.h")
    emit(" *")
    emit(" * Written by tools/generate_app_declarations.py from the runtime's own")
    emit(" * declarations; do not edit. The C prototype of every name of the runtime's")
    emit(" * symbol table (tools/symbol_names.txt) that the runtime declares with C")
    emit(" * linkage, grouped by the file that declares it (a header, or the source")
    emit(" * file of a function that no header declares), which says what it does. Every")
    emit(" * call is a cdecl call; a returned string or object carries a reference")
    emit(" * for the caller. The names that this header lacks are listed at its end,")
    emit(" * each with the reason. Included by tools/app/talvex_app.h.")
    emit(" */")
    emit("#ifndef TALVEX_RUNTIME_FUNCTIONS_H")
    emit("#define TALVEX_RUNTIME_FUNCTIONS_H")
    emit("")
    emit('#include "runtime/talvex_abi.h"')
    emit("")
    emit("#include <stdbool.h>")
    emit("#include <stdint.h>")
    emit("")
    emit("#ifdef __cplusplus")
    emit('extern "C" {')
    emit("#endif")
    emit("")
    emit("/* Types of the runtime's headers that the prototypes use. A record of")
    emit(" * the runtime's own that is not in runtime/talvex_abi.h travels as void*. */")
    for name in sorted(used):
        emit(index.typedefs[name])
    by_header = {}
    for name in names:
        if name in declared:
            by_header.setdefault(declared[name][0], []).append(declared[name][1])
    for header in sorted(by_header):
        emit("")
        emit("/* %s */" % header)
        for prototype in by_header[header]:
            emit(prototype)
    emit("")
    emit("#ifdef __cplusplus")
    emit("}")
    emit("#endif")
    emit("")
    emit("/* The names of the symbol table that this header does not declare, with")
    emit(" * the reason (the test tools_app_declarations reads this list):")
    emit(" *")
    for name in names:
        if name in missing:
            emit(" *   %s: %s" % (name, missing[name]))
    emit(" */")
    emit("")
    emit("#endif /* TALVEX_RUNTIME_FUNCTIONS_H */")
    return "\n".join(out) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Writes tools/app/talvex_runtime_functions.h.")
    parser.add_argument("--root", default=os.path.dirname(here))
    parser.add_argument("--output", default=None)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    output = args.output or os.path.join(args.root, "tools", "app", "talvex_runtime_functions.h")
    text = generate(args.root)
    if args.check:
        current = open(output, encoding="utf-8").read() if os.path.exists(output) else ""
        if current != text:
            sys.stdout.writelines(difflib.unified_diff(current.splitlines(True), text.splitlines(True),
                                                       output, "generated"))
            print("%s differs from what the runtime's headers declare; run tools/generate_app_declarations.py" % output)
            return 1
        return 0
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
