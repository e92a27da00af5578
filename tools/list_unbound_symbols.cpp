// tools/list_unbound_symbols.cpp
//
// Prints the static symbol-table names whose function this build of the
// runtime does not define yet, one a line with the symbol that would define
// it when that differs from the name, then a count on standard error. Exits
// with 0 either way. tools/unbound_symbols.txt is its output checked in; the
// test unbound_symbols_list compares the two.
#include "runtime/image/symbol_table.h"

#include <cstdio>
#include <cstring>

int main()
{
    std::vector<UnboundSymbol> unbound = RuntimeListUnboundSymbols();
    for (UnboundSymbol const& u : unbound) {
        if (std::strcmp(u.name, u.symbol) == 0)
            std::printf("%s\n", u.name);
        else
            std::printf("%s (define %s)\n", u.name, u.symbol);
    }
    unsigned records = 0;
    for (uint32_t i = 0; i < kStaticRelocEntryCount; ++i)
        records += RuntimeStaticRelocEntries[i].code ? 0 : 1;
    std::fprintf(stderr, "%u names unbound (%u of %u static records)\n", unsigned(unbound.size()),
                 records, unsigned(kStaticRelocEntryCount));
    return 0;
}
