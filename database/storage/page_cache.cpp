// database/storage/page_cache.cpp
//
// The page cache (page_cache.h): pages pinned and released, taken in and
// let go, clean ones evicted past the cache's limit. Then the engine
// file's pages through it: a page fetched (from the cache, or read from the
// file and checked as it loads), released, and made new; modified pages
// journaled and written in place before they are evicted; the deleted
// entries of earlier transactions purged from a page as it loads. The
// checks a loaded page passes are in page_check.cpp.
#include "database/storage/page_cache.h"

#include "database/storage/engine_file.h"

#include "database/storage/page_check.h"
#include "database/storage/page_header.h"
#include "runtime/error_reporter.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr uint32_t kSpillBatch = 64;
constexpr size_t kSparePages = 64;
char const kModule[] = "tldbPlimsy";

}   // namespace

// ---- PageCache -------------------------------------------------------------

PageCache::~PageCache()
{
    Clear();
    for (CachedPage* page : m_spares)
        delete page;
}

void PageCache::lru_remove(CachedPage* page)
{
    if (m_cleanFromKnown && page == m_cleanFrom)
        m_cleanFrom = page->next;
    (page->previous ? page->previous->next : m_lruHead) = page->next;
    (page->next ? page->next->previous : m_lruTail) = page->previous;
    page->next = page->previous = nullptr;
}

void PageCache::lru_append(CachedPage* page)
{
    if (m_cleanFromKnown && !m_cleanFrom)
        m_cleanFrom = page;
    page->previous = m_lruTail;
    page->next = nullptr;
    (m_lruTail ? m_lruTail->next : m_lruHead) = page;
    m_lruTail = page;
}

void PageCache::Insert(CachedPage* page, uint32_t number, EngineFile* owner)
{
#ifndef NDEBUG
    if (m_table.Find(number))
        ReportFailedAssertion(kModule, __LINE__, "!m_table.Find(number)");
#endif
    page->pageNumber = number;
    page->pinCount = 1;
    page->owner = owner;
    m_table.Insert(number, page);
}

void PageCache::Drop(CachedPage* page)
{
#ifndef NDEBUG
    // A pinned page dropped leaves its holder with freed bytes; a modified
    // one loses a change the file never received.
    if (page->pinCount != 0 || page->dirty)
        ReportFailedAssertion(kModule, __LINE__, "!page->pinCount && !page->dirty");
#endif
    ++m_dropped;
    if (page->pinCount == 0)
        lru_remove(page);
    m_table.Erase(page->pageNumber);
    if (m_hints[page->pageNumber % kPageHints] == page)
        m_hints[page->pageNumber % kPageHints] = nullptr;
    // Evicted pages are kept for the next miss: a bounded cache under load
    // would otherwise allocate and free a page for almost every fetch.
    if (m_spares.size() < kSparePages)
        m_spares.push_back(page);
    else
        delete page;
}

CachedPage* PageCache::Allocate(bool zeroed)
{
    if (m_spares.empty()) {
        auto* page = new CachedPage {};
        page->fieldsChecked = true;
        return page;
    }
    CachedPage* page = m_spares.back();
    m_spares.pop_back();
    if (zeroed)
        std::memset(page->bytes, 0, kPageSize);
    page->dirty = false;
    page->pageNumber = 0;
    page->next = page->previous = nullptr;
    page->pinCount = 0;
    page->owner = nullptr;
    page->entryOffsetsValid = false;
    page->fieldsChecked = true;
    return page;
}

void PageCache::EvictClean()
{
    // The modified pages that an earlier walk stepped over at the head are
    // not walked again: it goes on from the first that may be clean.
    CachedPage* page = m_cleanFromKnown ? m_cleanFrom : m_lruHead;
    while (page && m_table.size() >= m_limit) {
        CachedPage* next = page->next;
        if (!page->dirty)
            Drop(page);
        page = next;
    }
    m_cleanFrom = page;
    m_cleanFromKnown = true;
}

std::vector<CachedPage*> PageCache::OldestUnpinned(uint32_t most) const
{
    std::vector<CachedPage*> pages;
    for (CachedPage* page = m_lruHead; page && pages.size() < most; page = page->next)
        pages.push_back(page);
    return pages;
}

void PageCache::Clear()
{
    for (auto const& [number, page] : m_table)
        delete page;
    m_table.Clear();
    std::fill(std::begin(m_hints), std::end(m_hints), nullptr);
    m_lruHead = m_lruTail = nullptr;
    m_cleanFromKnown = false;
}

void PageCache::Check(EngineFile const* owner, bool inTransaction) const
{
#ifndef NDEBUG
    auto check = [](bool holds, int32_t line, char const* condition) {
        if (!holds)
            ReportFailedAssertion(kModule, line, condition);
    };
    size_t held = 0, unpinned = 0;
    for (auto const& [number, page] : m_table) {
        ++held;
        check(page->pageNumber == number && page->owner == owner, __LINE__, "the page is held under its number");
        check(inTransaction || !page->dirty, __LINE__, "inTransaction || !page->dirty");
        unpinned += page->pinCount == 0;
    }
    check(held == m_table.size(), __LINE__, "held == m_table.size()");
    size_t listed = 0;
    for (CachedPage const* page = m_lruHead; page && listed <= held; page = page->next) {
        ++listed;
        check(page->pinCount == 0 && m_table.Find(page->pageNumber) == page, __LINE__,
              "a listed page is unpinned and cached");
    }
    check(listed == unpinned, __LINE__, "listed == unpinned");
#else
    (void)owner;
    (void)inTransaction;
#endif
}

// ---- The engine file's pages, through its cache ---------------------------

// Evicts unpinned pages, least recently used first, until the cache is
// within its limit; modified ones are journaled and written in place first.
void EngineFile::make_room()
{
    if (!m_cache.Full())
        return;
    m_cache.EvictClean();
    if (!m_cache.Full() || m_error == EngineFileError::Io)
        return;
    // Every unpinned page left is modified: the least recently used go.
    std::vector<CachedPage*> spill = m_cache.OldestUnpinned(kSpillBatch);
    if (spill.empty())
        return;
    std::sort(spill.begin(), spill.end(),
              [](CachedPage* a, CachedPage* b) { return a->pageNumber < b->pageNumber; });
    // Written, they go at once: the pages left stay as the walk found them.
    if (!journal_before_images(spill) || !write_pages(spill))
        return;
    for (CachedPage* page : spill)
        m_cache.Drop(page);
}

void EngineFile::purge_deleted_entries(CachedPage* page, bool markModified)
{
    uint8_t* bytes = page->bytes;
    if (PageKind(bytes) != kTableLeafKind)
        return;
    uint32_t used = PageUsed(bytes);
    uint8_t* area = bytes + kPageHeaderSize;
    // One pass moves the kept entries down over the removed ones; the bytes
    // they leave behind up to the old `used` become zero.
    uint32_t kept = 0;
    bool removed = false;
    for (uint32_t offset = 0; offset < used;) {
        uint8_t* entry = area + offset;
        uint32_t length = EntryLength(entry);
        if (!length || length > used - offset) {   // cannot happen in a page that passed validation
            std::memmove(area + kept, entry, used - offset);
            kept += used - offset;
            break;
        }
        if (EntryIsDeleted(entry) && EntryStamp(entry) != TransactionStamp()) {
            if (!removed)
                TreeChanging(kNoPage);
            removed = true;
        } else {
            if (kept != offset)
                std::memmove(area + kept, entry, length);
            kept += length;
        }
        offset += length;
    }
    if (!removed)
        return;
    std::memset(area + kept, 0, used - kept);
    page->entryOffsetsValid = false;   // a read-only file's page is not marked modified
    used = kept;
    SetPageUsed(bytes, used);
    ++m_epoch;   // entries moved under positions that other cursors may hold
    if (markModified)
        page->MarkModified(this);
}

// Reads a page from the file into `page` and checks it as every page read
// from the file is checked, so that no byte of a damaged one is used. A
// page fetched for a seek is searched next: its check lists the entries'
// offsets for the search as it walks them. A walk steps through the bytes
// and has no use for them. Unless they were checked with the structure,
// the records' fields are checked when the first of them is read.
bool EngineFile::read_checked_page(CachedPage* page, uint32_t pageNumber, bool wholeCheck, bool& holdsDeleted)
{
    holdsDeleted = false;
    if (!read_at(kEngineHeaderSize + uint64_t(pageNumber) * kPageSize, page->bytes, kPageSize)
        || !CheckEnginePage(page->bytes, m_pageCount, wholeCheck ? PageFields::Checked : PageFields::Deferred,
                            holdsDeleted, wholeCheck ? nullptr : &page->entryOffsets))
        return false;
    page->fieldsChecked = wholeCheck || PageKind(page->bytes) != kTableLeafKind;
    page->entryOffsetsValid = !wholeCheck;
    return true;
}

CachedPage* EngineFile::load_page(uint32_t pageNumber, bool wholeCheck)
{
    if (pageNumber >= m_pageCount)
        return nullptr;
    make_room();
    CachedPage* page = m_cache.Allocate(false);   // the read fills every byte
    bool holdsDeleted = false;
    if (!read_checked_page(page, pageNumber, wholeCheck, holdsDeleted)) {
        delete page;
        NoteDamage(pageNumber);
        return nullptr;
    }
    m_cache.Insert(page, pageNumber, this);
    // A read-only file compacts in memory only; the page stays clean.
    if (holdsDeleted)
        purge_deleted_entries(page, !m_readOnly && m_error == EngineFileError::None);
    return page;
}

// FetchPage and FetchPageToWalk, each with its own copy.
[[gnu::always_inline]] inline uint8_t* EngineFile::fetch_page(uint32_t pageNumber, bool wholeCheck)
{
    CachedPage* page = m_cache.Pin(pageNumber);
    if (!page) {
        page = load_page(pageNumber, wholeCheck);
        if (!page)
            return nullptr;
        m_cache.NoteFetched(page);
    }
    return page->bytes;
}

uint8_t* EngineFile::FetchPage(uint32_t pageNumber)
{
    return fetch_page(pageNumber, false);
}

uint8_t* EngineFile::FetchPageToWalk(uint32_t pageNumber)
{
    return fetch_page(pageNumber, true);
}

void EngineFile::ReleasePage(uint8_t* bytes)
{
    if (!bytes)
        return;
    CachedPage* page = CachedPageOf(bytes);
    if (!m_cache.Release(page))
        release_unpinned(page);
}

// A release without a fetch to match is a fault of the caller's, which
// may still be using bytes it no longer holds: the page stays as it is
// (its pin count cannot go below zero, and it stays in the eviction list
// once), and the damage noted makes the caller's operation fail rather
// than go on.
void EngineFile::release_unpinned(CachedPage* page)
{
#ifndef NDEBUG
    ReportFailedAssertion(kModule, __LINE__, "page->pinCount > 0");
#endif
    NoteDamage(page->pageNumber);
}

uint8_t* EngineFile::NewPage(uint32_t kindWord, uint32_t originWord, uint32_t& pageNumber)
{
    if (!BeginTransaction())
        return nullptr;
    make_room();
    // The file grows when the page is written: before that it is as
    // committed, and grows only once the transaction is marked in it.
    uint32_t number = m_pageCount;
    m_pageCount = number + 1;
    CachedPage* page = m_cache.Find(number);
    if (page) {
        // A page that a holder kept through a rollback which took the file's
        // end back below it: the new page is made in that record, as a page
        // within the file is read again in its record after a rollback, so
        // that the cache never holds two pages of one number.
        m_cache.AddPin(page);
        std::memset(page->bytes, 0, kPageSize);
        page->fieldsChecked = true;
    } else {
        page = m_cache.Allocate(true);
        m_cache.Insert(page, number, this);
    }
    SetPageKindAndOriginWords(page->bytes, kindWord, originWord);
    page->MarkModified(this);
    pageNumber = number;
    return page->bytes;
}

bool EngineFile::NewRootPage(uint32_t kind, uint32_t& pageNumber)
{
    uint8_t* page = NewPage(InFileByteOrder(kind), 0, pageNumber);
    if (!page)
        return false;
    SetPageOrigin(page, pageNumber);
    ReleasePage(page);
    return true;
}

