// database/storage/page_cache.h
//
// PageCache: the pages of one engine file held in memory, each a
// CachedPage record, found by number through the page table (and a hint
// of the page last fetched of each number modulo kPageHints); pinned while
// a holder has them, and once released kept in an eviction list, least
// recently released first, up to a limit. Past it, clean pages go first;
// the engine file journals and writes modified ones before they go. The
// cache neither reads nor writes the file: that is the engine file's part.
// Invariants: a pinned page is never evicted or dropped; an unpinned page
// is in the eviction list once; a page leaves the cache only unmodified
// (written, or its changes given up); the page table holds each cached
// page once, under its number, and its count is the pages it holds.
#pragma once

#include "database/storage/page_table.h"
#include "database/storage/records_and_keys.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class EngineFile;

struct CachedPage {
    uint8_t bytes[kPageSize];   // first, so that page bytes lead back to their record
    bool dirty;
    uint32_t pageNumber;
    CachedPage* next;       // least recently released first, unpinned pages only
    CachedPage* previous;
    uint32_t pinCount;
    EngineFile* owner;
    // Where each entry starts, kept for searches while the bytes stay as
    // they were; every change goes through MarkModified, which drops it.
    std::vector<uint16_t> entryOffsets;
    bool entryOffsetsValid;
    // Whether every record's fields are known to lie inside their record
    // with known types. A table leaf read from the file has only its own
    // structure checked (header, entry lengths and statuses): its records'
    // fields are checked by CheckRecordFields before the first of them is
    // read. Entries moved to another page carry this with them.
    bool fieldsChecked;

    // To be called before the page's bytes change; false (and nothing may
    // change) when the file refuses changes.
    bool MarkModified(EngineFile* file);
};

static_assert(offsetof(CachedPage, bytes) == 0);

inline CachedPage* CachedPageOf(uint8_t* bytes)
{
    return reinterpret_cast<CachedPage*>(bytes);
}

class PageCache {
public:
    PageCache() = default;
    PageCache(PageCache const&) = delete;
    PageCache& operator=(PageCache const&) = delete;
    ~PageCache();

    // The page of that number, pinned once more; nil when the cache has
    // none (nothing changes then).
    [[gnu::always_inline]] CachedPage* Pin(uint32_t number)
    {
        CachedPage*& hint = m_hints[number % kPageHints];
        CachedPage* page = hint;
        if (!page || page->pageNumber != number) {
            page = m_table.Find(number);
            if (!page)
                return nullptr;
            hint = page;
        }
        AddPin(page);
        return page;
    }
    // Unpins a page; false, with nothing changed, when it was not pinned.
    [[gnu::always_inline]] bool Release(CachedPage* page)
    {
        if (page->pinCount == 0)
            return false;
        if (--page->pinCount == 0)
            lru_append(page);
        return true;
    }
    // Pins a cached page once more.
    void AddPin(CachedPage* page)
    {
        if (page->pinCount++ == 0)
            lru_remove(page);
    }

    // A page record for the file, not yet in the cache: from the spares when
    // there are any, its bytes zero when asked for.
    CachedPage* Allocate(bool zeroed);
    // Takes in a page of a number the cache does not hold, pinned once.
    void Insert(CachedPage* page, uint32_t number, EngineFile* owner);
    // Makes a page just read the first that a fetch of its number looks at.
    void NoteFetched(CachedPage* page) { m_hints[page->pageNumber % kPageHints] = page; }
    // Lets a cached page go: unpinned and unmodified.
    void Drop(CachedPage* page);

    CachedPage* Find(uint32_t number) const { return m_table.Find(number); }
    bool Full() const { return m_table.size() >= m_limit; }
    // Drops unpinned clean pages, least recently released first, until
    // the cache is within its limit or only modified ones are left.
    void EvictClean();
    // The least recently released unpinned pages, up to `most`.
    std::vector<CachedPage*> OldestUnpinned(uint32_t most) const;
    // To be called when pages of the eviction list were written or had
    // their changes given up: the walk of EvictClean starts again from the
    // head.
    void ForgetCleanFrom() { m_cleanFromKnown = false; }
    // Deletes every cached page (the spares stay).
    void Clear();

    // The most unpinned pages the cache keeps.
    void SetLimit(uint32_t pages) { m_limit = pages < 8 ? 8 : pages; }
    size_t size() const { return m_table.size(); }
    uint32_t PagesDropped() const { return m_dropped; }
    // The pages in no particular order, as (number, page); the cache must
    // not change during the walk.
    PageTable::Iterator begin() const { return m_table.begin(); }
    PageTable::Iterator end() const { return m_table.end(); }

    // Reports every broken invariant (debug builds only); outside a
    // transaction no page is modified.
    void Check(EngineFile const* owner, bool inTransaction) const;

private:
    static constexpr uint32_t kPageHints = 64;

    void lru_remove(CachedPage* page);
    void lru_append(CachedPage* page);

    PageTable m_table;
    // The page last fetched of each number modulo kPageHints, looked at
    // before the table; an entry is cleared when its page leaves the cache.
    CachedPage* m_hints[kPageHints] {};
    std::vector<CachedPage*> m_spares;
    CachedPage* m_lruHead { nullptr };
    CachedPage* m_lruTail { nullptr };
    // When known, every page before this one in the list is modified (nil:
    // every page in it is); writing or dropping changes forgets it.
    CachedPage* m_cleanFrom { nullptr };
    bool m_cleanFromKnown { false };
    uint32_t m_limit { 4096 };
    uint32_t m_dropped { 0 };
};
