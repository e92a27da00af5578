// tools/image_builder/runtime_symbol_names.cpp
//
// Lookup in the runtime's symbol-table names, which the build writes into
// runtime_symbol_names_list.cpp from tools/symbol_names.txt, and the hints
// for the helpers that gcc calls on its own.
#include "tools/image_builder/runtime_symbol_names.h"

#include <algorithm>
#include <cstddef>
#include <set>

namespace imagetool {

// Answers whether a name is in the runtime's table through a lower-cased set built from the array
// on first use, so a lookup costs no scan of the array. The count and the digest read the array
// itself, in its own order and spelling. The helper hints rest on a separate fixed list and never
// consult the table.
extern char const* const kRuntimeSymbolNames[];
extern size_t const kRuntimeSymbolNameCount;

namespace {

std::string lower_ascii(std::string text)
{
    for (char& c : text) {
        // Only A to Z change, whatever the locale: 'M' (77) becomes 77 - 65 + 97 = 109, 'm'.
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

std::set<std::string> const& lowered_names()
{
    // Built once, by the first caller; names that differ only in case fall together here, so the
    // set can be smaller than the count.
    static std::set<std::string> const names = [] {
        std::set<std::string> set;
        for (size_t i = 0; i < kRuntimeSymbolNameCount; ++i)
            set.insert(lower_ascii(kRuntimeSymbolNames[i]));
        return set;
    }();
    return names;
}

} // namespace

bool IsRuntimeSymbolName(std::string const& name)
{
    return lowered_names().count(lower_ascii(name)) != 0;
}

size_t RuntimeSymbolNameCount() { return kRuntimeSymbolNameCount; }

uint32_t RuntimeSymbolNamesDigest()
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < kRuntimeSymbolNameCount; ++i) {
        for (char const* p = kRuntimeSymbolNames[i];; ++p) {
            // The terminating zero is hashed before the loop ends, so "ab", "c" and "a", "bc" feed
            // different bytes. The cast keeps a negative char from sign-extending into the upper
            // bits.
            hash = (hash ^ uint8_t(*p)) * 16777619u;
            if (*p == 0)
                break;
        }
    }
    return hash;
}

std::string CompilerHelperHint(std::string const& name)
{
    struct Hint { char const* name; char const* why; };
    static constexpr Hint hints[] = {
        { "__stack_chk_fail", "the stack protector's check: compile with -fno-stack-protector" },
        { "__stack_chk_fail_local", "the stack protector's check: compile with -fno-stack-protector" },
        { "memcpy", "gcc copies structures and recognised loops with it: compile with -O0 -fno-builtin" },
        { "memset", "gcc clears structures and recognised loops with it: compile with -O0 -fno-builtin" },
        { "memmove", "gcc moves overlapping blocks with it: compile with -O0 -fno-builtin" },
        { "__divdi3", "a 64-bit division, which gcc leaves to its support library" },
        { "__udivdi3", "a 64-bit division, which gcc leaves to its support library" },
        { "__moddi3", "a 64-bit remainder, which gcc leaves to its support library" },
        { "__umoddi3", "a 64-bit remainder, which gcc leaves to its support library" },
    };
    // Matches the exact spelling, unlike the table lookup: "MEMCPY" gets no hint.
    auto it = std::find_if(std::begin(hints), std::end(hints),
                           [&](Hint const& h) { return name == h.name; });
    return it == std::end(hints) ? std::string() : std::string(it->why);
}

} // namespace imagetool
