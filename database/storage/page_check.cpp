// database/storage/page_check.cpp
//
// The checks a page of the engine's file passes before its bytes are used:
// its own structure as it loads (the header's `used`, every entry's length
// and status, children and roots inside the file), a table leaf's records'
// fields then too or when the first of them is read, and the whole check
// that the integrity checker and recovery make.
#include "database/storage/page_check.h"

#include "database/storage/engine_file.h"
#include "database/storage/page_header.h"
#include "database/storage/records_and_keys.h"

namespace {

// The entries of a page of one kind (kind a template argument, so that each
// kind's walk is a loop of its own: every page read walks every entry).
// `holdsDeleted` tells whether any entry has status 'D'. A table leaf's
// records have their fields checked only with PageFields::Checked. With
// `listed`, the walk notes where each entry starts there as it goes (room
// for one entry of the kind's shortest length in every byte of the entry
// area), so that a search of the page just read need not walk it again;
// `count` says how many it noted.
template <uint32_t kind, PageFields fields, bool list>
[[gnu::always_inline]] inline bool entries_walk(uint8_t const* page, uint32_t used, uint32_t pageCount,
                                                bool& holdsDeleted, uint16_t* listed, uint32_t& count)
{
    constexpr uint32_t minimum =
        kind == kInteriorPageKind ? 12 : kind == kCatalogLeafKind ? 18 : kRecordHeaderSize;
    static_assert(minimum >= kRecordHeaderSize, "the list's room counts entries of the shortest length");
    uint8_t const* area = page + kPageHeaderSize;
    uint32_t noted = 0;
    for (uint32_t offset = 0; offset < used;) {
        // With one byte left the length word's second byte still lies in
        // the page (used is inside the entry area), and no entry is as short.
        uint8_t const* entry = area + offset;
        uint32_t length = EntryLength(entry);
        if (length < minimum || length > used - offset)
            return false;
        if (EntryIsDeleted(entry))
            holdsDeleted = true;
        else if (!EntryIsLive(entry))
            return false;
        if constexpr (kind == kInteriorPageKind) {
            if (SeparatorChild(entry) >= pageCount)
                return false;
        } else if constexpr (kind == kCatalogLeafKind) {
            if (CatalogNameLength(entry) != length - kCatalogNameAt || CatalogRoot(entry) >= pageCount)
                return false;
        } else if constexpr (fields == PageFields::Checked) {
            if (!RecordFieldsValid(entry, length))
                return false;
        }
        if constexpr (list)
            listed[noted++] = uint16_t(offset);
        offset += length;
    }
    count = noted;
    return true;
}

// The walk of that kind, listing the offsets into `offsets` or not: each a
// function of its own, so that each loop has the registers to itself.
template <uint32_t kind, PageFields fields>
[[gnu::noinline]] bool entries_listed(uint8_t const* page, uint32_t used, uint32_t pageCount, bool& holdsDeleted,
                                      std::vector<uint16_t>& offsets)
{
    uint16_t listed[kMaxRecordBlockLength / kRecordHeaderSize + 1];
    uint32_t count = 0;
    if (!entries_walk<kind, fields, true>(page, used, pageCount, holdsDeleted, listed, count))
        return false;
    offsets.assign(listed, listed + count);
    return true;
}

template <uint32_t kind, PageFields fields>
[[gnu::noinline]] bool entries_unlisted(uint8_t const* page, uint32_t used, uint32_t pageCount, bool& holdsDeleted)
{
    uint32_t count = 0;
    return entries_walk<kind, fields, false>(page, used, pageCount, holdsDeleted, nullptr, count);
}

template <uint32_t kind, PageFields fields>
bool entries_valid(uint8_t const* page, uint32_t used, uint32_t pageCount, bool& holdsDeleted,
                   std::vector<uint16_t>* offsets)
{
    return offsets ? entries_listed<kind, fields>(page, used, pageCount, holdsDeleted, *offsets)
                   : entries_unlisted<kind, fields>(page, used, pageCount, holdsDeleted);
}

}   // namespace

bool CheckEnginePage(uint8_t const* page, uint32_t pageCount, PageFields fields, bool& holdsDeleted,
                     std::vector<uint16_t>* offsets)
{
    holdsDeleted = false;
    uint32_t used = PageUsed(page);
    if (used > kMaxRecordBlockLength)
        return false;
    switch (PageKind(page)) {
    case kInteriorPageKind:
        return entries_valid<kInteriorPageKind, PageFields::Checked>(page, used, pageCount, holdsDeleted, offsets);
    case kCatalogLeafKind:
        return entries_valid<kCatalogLeafKind, PageFields::Checked>(page, used, pageCount, holdsDeleted, offsets);
    case kTableLeafKind:
        return fields == PageFields::Checked
                   ? entries_valid<kTableLeafKind, PageFields::Checked>(page, used, pageCount, holdsDeleted, offsets)
                   : entries_valid<kTableLeafKind, PageFields::Deferred>(page, used, pageCount, holdsDeleted,
                                                                         offsets);
    default: return false;
    }
}

bool EnginePageValid(uint8_t const* page, uint32_t pageCount)
{
    bool holdsDeleted;
    return CheckEnginePage(page, pageCount, PageFields::Checked, holdsDeleted, nullptr);
}

bool EnginePageStructureValid(uint8_t const* page, uint32_t pageCount)
{
    bool holdsDeleted;
    return CheckEnginePage(page, pageCount, PageFields::Deferred, holdsDeleted, nullptr);
}

// Entry lengths are not checked again: the page's structure passed when it
// was read, and every change since kept it whole.
bool EnginePageFieldsValid(uint8_t const* page)
{
    if (PageKind(page) != kTableLeafKind)
        return true;
    uint8_t const* area = page + kPageHeaderSize;
    uint32_t used = PageUsed(page);
    for (uint32_t offset = 0; offset < used;) {
        uint32_t length = EntryLength(area + offset);
        if (!length || length > used - offset || !RecordFieldsValid(area + offset, length))
            return false;
        offset += length;
    }
    return true;
}

bool EngineFile::check_record_fields(CachedPage* page)
{
    if (!EnginePageFieldsValid(page->bytes)) {
        NoteDamage(page->pageNumber);
        return false;
    }
    page->fieldsChecked = true;
    return true;
}
