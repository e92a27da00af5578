// database/storage/page_check.h
//
// The checks a page of the engine's file passes before its bytes are used.
// A page loaded into the cache has its own structure checked at once, and a
// table leaf's records' fields then too or before the first of them is read
// (EngineFile::CheckRecordFields); the integrity checker and recovery check
// pages whole.
#pragma once

#include <cstdint>
#include <vector>

// Whether a check covers a table leaf's records' fields as well as the
// page's own structure, or leaves them for later.
enum class PageFields : uint8_t { Checked, Deferred };

// The check of a page as it loads, telling besides whether the page holds
// deleted entries (when it does not, a page read is not walked again for the
// purge). With `offsets`, the check's one walk lists where each entry
// starts there too: on a page that passes, the list its bytes give.
bool CheckEnginePage(uint8_t const* page, uint32_t pageCount, PageFields fields, bool& holdsDeleted,
                     std::vector<uint16_t>* offsets);

// True when the page's entries are well formed for a file of that many
// pages: `used` inside the entry area, every entry at least its header long
// and inside `used`, a known status, fields inside their record, children
// and roots inside the file.
bool EnginePageValid(uint8_t const* page, uint32_t pageCount);
// The same check without the records' fields (the page's own structure),
// and those fields alone of a page whose structure passed.
bool EnginePageStructureValid(uint8_t const* page, uint32_t pageCount);
bool EnginePageFieldsValid(uint8_t const* page);
