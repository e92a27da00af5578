// runtime/image/symbol_table.cpp
//
// Numbering, lookup and addition of symbol records. The static records are
// generated data; the added ones are blocks that live to the end of the
// process, listed in a vector whose storage is freed at exit. The name index
// is a case-insensitive string map from a name to its record, built on the
// first find or add and kept for the life of the process.
//
// Invariants: the index holds only records with a name and a non-zero code;
// once a name is in the index its code never changes (a different code for
// it is refused), so every record reachable by that name has that code.
#include "runtime/image/symbol_table.h"

#include "runtime/error_reporter.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/simple_vector.h"
#include "runtime/memory/stringmap.h"
#include "runtime/utility.h"

#include <algorithm>

namespace {

static_assert(sizeof(void*) == sizeof(uint32_t), "the index stores record addresses as values");

// Made on first use, so that a static initialiser of any file may add.
SimpleVector<RelocEntry*>& added_records()
{
    static SimpleVector<RelocEntry*> s_records;
    return s_records;
}

uint32_t value_of(RelocEntry const* entry) { return uint32_t(reinterpret_cast<uintptr_t>(entry)); }

RelocEntry* entry_of(uint32_t value) { return reinterpret_cast<RelocEntry*>(uintptr_t(value)); }

void index_record(stringmap& index, RelocEntry const* entry)
{
    if (entry->name && entry->code)
        index.Set(TALVstring::FromCString(entry->name, kEncodingASCII), value_of(entry));
}

stringmap* build_index()
{
    auto* index = new stringmap(256);
    // A repeated name ends with its last record, which has the same code.
    for (uint32_t i = 0; i < kStaticRelocEntryCount; ++i)
        index_record(*index, &RuntimeStaticRelocEntries[i]);
    SimpleVector<RelocEntry*> const& added = added_records();
    for (uint32_t i = 0; i < added.Count(); ++i)
        index_record(*index, added.Data()[i]);
    return index;
}

stringmap& name_index()
{
    static stringmap* s_index = build_index();   // never destroyed
    return *s_index;
}

RelocEntry const* find_in_index(TALVstring const& name)
{
    uint32_t value = 0;
    if (!name_index().Find(name, &value))
        return nullptr;
    return entry_of(value);
}

} // namespace

uint32_t RuntimeRelocEntryCount() { return kStaticRelocEntryCount + added_records().Count(); }

RelocEntry const* RuntimeGetRelocEntry(uint32_t index)
{
    if (index < kStaticRelocEntryCount)
        return &RuntimeStaticRelocEntries[index];
    SimpleVector<RelocEntry*> const& added = added_records();
    uint32_t k = index - kStaticRelocEntryCount;
    if (k >= added.Count())
        return nullptr;   // no entry of that number: nothing to read
    return added.Data()[k];
}

RelocEntry const* FindRelocEntry(TALVstring const& name) { return find_in_index(name); }

RelocEntry const* RuntimeFindRelocEntry(StringRecord* name)
{
    return find_in_index(TALVstring::share(name));
}

void RuntimeAddRelocEntry(char const* name, void* code)
{
    if (!code)
        return;
    stringmap& index = name_index();
    TALVstring key = TALVstring::FromCString(name ? name : "", kEncodingASCII);
    uint32_t found = 0;
    if (index.Find(key, &found)) {
        if (entry_of(found)->code != code)
            ReportFailedAssertion("relocentry", 3250, "functionPtr == oldEntry->code");
        return;   // the first function of a name stays
    }
    // The allocation operator ends the process rather than fail.
    auto* entry = RuntimeNew<RelocEntry>(RelocEntry { name, code, 0, 0 });
    added_records().Append(entry);
    if (name)
        index.Set(key, value_of(entry));
}

namespace {

// A hash of the name with ASCII letters folded, so that names that differ
// only in case meet.
uint32_t folded_hash(std::string_view name)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : name) {
        if (c >= 'a' && c <= 'z')
            c -= 32;
        h = (h ^ c) * 16777619u;
    }
    return h;
}

struct StaticSlot {
    uint32_t hash;
    uint32_t index;
};

// The bound static records ordered by (folded hash, number), built on first
// use. Which static records are bound is fixed when the program is linked,
// so the order never goes stale.
std::vector<StaticSlot> const& static_slots()
{
    static std::vector<StaticSlot> const slots = [] {
        std::vector<StaticSlot> built;
        built.reserve(kStaticRelocEntryCount);
        for (uint32_t i = 0; i < kStaticRelocEntryCount; ++i) {
            RelocEntry const& entry = RuntimeStaticRelocEntries[i];
            if (entry.code && entry.name)
                built.push_back({ folded_hash(entry.name), i });
        }
        std::sort(built.begin(), built.end(), [](StaticSlot const& a, StaticSlot const& b) {
            return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
        });
        return built;
    }();
    return slots;
}

} // namespace

RelocEntry const* ScanRelocEntries(std::string_view name)
{
    // The static records come first in numbering order: the lowest-numbered
    // bound static record of that name is what a scan from entry 0 finds.
    auto const& slots = static_slots();
    uint32_t h = folded_hash(name);
    auto slot = std::lower_bound(slots.begin(), slots.end(), h,
                                 [](StaticSlot const& s, uint32_t value) { return s.hash < value; });
    for (; slot != slots.end() && slot->hash == h; ++slot) {
        RelocEntry const& entry = RuntimeStaticRelocEntries[slot->index];
        if (EqualsIgnoringAsciiCase(entry.name, name))
            return &entry;
    }
    for (uint32_t i = kStaticRelocEntryCount, count = RuntimeRelocEntryCount(); i < count; ++i) {
        RelocEntry const* entry = RuntimeGetRelocEntry(i);
        if (RelocEntryIsBound(entry) && entry->name && EqualsIgnoringAsciiCase(entry->name, name))
            return entry;
    }
    return nullptr;
}

std::vector<UnboundSymbol> RuntimeListUnboundSymbols()
{
    std::vector<UnboundSymbol> unbound;
    for (uint32_t i = 0; i < kStaticRelocEntryCount; ++i) {
        RelocEntry const& entry = RuntimeStaticRelocEntries[i];
        if (entry.code)
            continue;
        bool listed = false;
        for (UnboundSymbol const& u : unbound)
            listed = listed || std::string_view(u.name) == entry.name;
        if (!listed)
            unbound.push_back({ entry.name, RuntimeStaticRelocSymbols[i] });
    }
    return unbound;
}
