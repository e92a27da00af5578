// runtime/image/image_symbols.cpp
//
// The loader's state and the mapping from code addresses to the application
// methods of the symbols part (for exception stack texts and the debugger).
#include "runtime/image/image_format.h"
#include "runtime/image/image_loader.h"
#include "runtime/image/image_loader_state.h"

#include "runtime/memory/memory.h"

namespace {

// Answers which method of the image a code address falls in. One state object, shared through
// loader_state, holds the code range and the symbols part. The first lookup that finds a symbols
// part turns it into an array of code offsets and names, which later lookups scan. Pointing the
// loader at another image drops that array, so the next lookup builds it from the new part.
struct IndexedSymbol {
    uint32_t codeOffset;
    TALVstring name;
};

// Built on the first lookup from the (already checked) symbols part.
struct SymbolIndex {
    bool built { false };
    IndexedSymbol* entries { nullptr };
    uint32_t count { 0 };
};
SymbolIndex g_index;

void drop_index()
{
    // The entries were constructed in a raw block, so their destructors must run by hand before it
    // is freed.
    for (uint32_t i = 0; i < g_index.count; ++i)
        g_index.entries[i].~IndexedSymbol();
    RuntimeFreeBlock(g_index.entries);
    g_index = SymbolIndex();
}

void build_index(LoaderState const& state)
{
    // Set before the return for zero symbols, so that an empty table is not read again on each
    // lookup.
    g_index.built = true;
    uint32_t count = ReadLE32(state.symbols);
    if (count == 0)
        return;
    auto* entries = static_cast<IndexedSymbol*>(RuntimeAllocateBlock(count * sizeof(IndexedSymbol)));
    // The 8-byte pairs follow the 4-byte count, and the names follow the pairs: with 2 symbols the
    // names start at byte 20. Name offsets count from there.
    uint8_t const* names = state.symbols + 4 + count * 8;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t const* pair = state.symbols + 4 + i * 8;
        new (&entries[i]) IndexedSymbol { ReadLE32(pair),
            TALVstring::FromCString(reinterpret_cast<char const*>(names + ReadLE32(pair + 4)),
                                    kEncodingASCII) };
    }
    g_index.entries = entries;
    g_index.count = count;
}

} // namespace

LoaderState& loader_state()
{
    static LoaderState state;
    return state;
}

bool LoaderLookupSymbol(void const* address, TALVstring* name, uint32_t* offset)
{
    LoaderState const& state = loader_state();
    if (!state.symbols || state.symbolsSize == 0) {
        if (name)
            *name = TALVstring();
        if (offset)
            *offset = 0;
        return false;
    }
    if (!g_index.built)
        build_index(state);
    auto const* p = static_cast<uint8_t const*>(address);
    if (p < state.codeBase || p >= state.codeBase + state.codeSize || g_index.count == 0)
        return false;

    uint32_t d = uint32_t(p - state.codeBase);
    TALVstring const* found = nullptr;
    // Stays the result when no symbol lies below the address; the call then still returns true,
    // with an empty name.
    uint32_t foundOffset = state.codeSize;
    for (uint32_t i = 0; i < g_index.count; ++i) {
        // The last match wins, which is the nearest one if the offsets ascend. With symbols at 0
        // and 64, d = 65 gives the second at offset 1, and d = 64 the first at offset 64.
        if (d > g_index.entries[i].codeOffset) {
            found = &g_index.entries[i].name;
            foundOffset = d - g_index.entries[i].codeOffset;
        }
    }
    if (name)
        *name = found ? *found : TALVstring();
    if (offset)
        *offset = foundOffset;
    return true;
}

uint8_t* LoaderGetDataBlock() { return loader_state().dataBase; }

TALVstring const& LoaderOptionText() { return loader_state().optionText; }

bool LoaderOptionGiven() { return loader_state().optionGiven; }

void LoaderSetImageForTesting(uint8_t* code, uint32_t codeSize, uint8_t* data, uint32_t dataSize,
                              uint8_t const* symbols, uint32_t symbolsSize)
{
    LoaderState& state = loader_state();
    state.codeBase = code;
    state.codeSize = codeSize;
    state.dataBase = data;
    state.dataSize = dataSize;
    state.symbols = symbols;
    state.symbolsSize = symbolsSize;
    drop_index();   // a new symbols part gets a new index
}
