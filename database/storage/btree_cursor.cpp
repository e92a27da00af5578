// database/storage/btree_cursor.cpp
#include "database/storage/btree_cursor.h"

#include "files/data_file/data_file.h"
#include "files/streams/stream_mechanism.h"
#include "runtime/error_reporter.h"

#include <cstring>

namespace {

char const kModule[] = "tldbPlimsy";

uint32_t page_used(uint8_t const* page)
{
    return Load16(page + 16);
}

uint8_t* entry_at(uint8_t* page, uint32_t offset)
{
    return page + kPageHeaderSize + offset;
}

// The start of every entry of a page from the one at `from` on.
void list_entries(uint8_t* page, uint32_t from, std::vector<uint16_t>& offsets)
{
    offsets.clear();
    for (uint32_t at = from, used = page_used(page); at < used;) {
        offsets.push_back(uint16_t(at));
        uint32_t size = Load16(entry_at(page, at));
        if (!size)
            break;
        at += size;
    }
}

// The start of every entry of a cached page, made when first asked for
// after a change.
std::vector<uint16_t> const& make_entry_offsets(CachedPage* cached)
{
    list_entries(cached->bytes, 0, cached->entryOffsets);
    cached->entryOffsetsValid = true;
    return cached->entryOffsets;
}

inline std::vector<uint16_t> const& entry_offsets(uint8_t* page)
{
    CachedPage* cached = CachedPageOf(page);
    return cached->entryOffsetsValid ? cached->entryOffsets : make_entry_offsets(cached);
}

// The in-place comparison of a one-integer key: whether an entry is of the
// form it reads (its key column the first field, a 4-byte integer), and
// then whether its key is below. The head it expects is made once.
struct IntegerProbe {
    explicit IntegerProbe(IntegerKeySought const& sought)
        : expected(FieldHead(sought.column, kFieldInteger)), value(sought.value) { }
    [[gnu::always_inline]] bool readable(uint8_t const* entry) const { return IntegerKeyFieldHead(entry) == expected; }
    [[gnu::always_inline]] bool below(uint8_t const* entry) const
    {
        return value > (Load32(IntegerKeyFieldValue(entry)) ^ 0x80000000u);
    }
    uint16_t expected;
    uint32_t value;
};

// The binary search of a one-integer key over [low, high) of a leaf's
// entries, as far as they are of the form its in-place comparison reads:
// true when done, false with the bounds where an entry of another form
// stopped it. Nothing is called inside the loop, so that what it holds
// stays in registers.
bool first_not_below_integer(uint8_t const* area, uint16_t const* at, IntegerKeySought sought, size_t& lowBound,
                             size_t& highBound)
{
    IntegerProbe const probe(sought);
    size_t low = lowBound, high = highBound;
    while (low < high) {
        size_t middle = (low + high) / 2;
        uint8_t const* entry = area + at[middle];
        int order;
        if (probe.readable(entry)) {
            order = probe.below(entry) ? 1 : 0;
        } else if (!CompareIntegerKeySought(sought, entry, order)) {
            lowBound = low;
            highBound = high;
            return false;
        }
        if (order > 0)
            low = middle + 1;
        else
            high = middle;
    }
    lowBound = highBound = low;
    return true;
}

// The first of `count` entries (at these offsets of the page's entry area)
// whose key is not below the key that `order` compares: entries stay in key
// order whatever their status. A one-integer key is searched by its value,
// each entry checking its own form; an entry of another form hands the rest
// of the search to the general comparison.
size_t first_not_below(uint8_t* page, uint16_t const* at, size_t count, KeyAgainstEntries const& order)
{
    uint8_t const* area = page + kPageHeaderSize;
    size_t low = 0, high = count;
    IntegerKeySought sought;
    if (order.IsInteger(sought) && first_not_below_integer(area, at, sought, low, high))
        return low;
    while (low < high) {
        size_t middle = (low + high) / 2;
        if (order(area + at[middle]) > 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// The same for a one-integer key, looking first at `hint`: it is the
// answer when the entry before it is below the key and it is not (or it
// ends the list). Otherwise, or for another key, the search gives the
// answer, and `missed` is set.
size_t first_not_below_from(uint8_t* page, uint16_t const* at, size_t count, KeyAgainstEntries const& order,
                            size_t hint, bool& missed)
{
    IntegerKeySought sought;
    if (hint <= count && order.IsInteger(sought)) {
        uint8_t const* area = page + kPageHeaderSize;
        IntegerProbe const probe(sought);
        uint8_t const* entry = hint < count ? area + at[hint] : nullptr;
        uint8_t const* before = hint ? area + at[hint - 1] : nullptr;
        // Only entries of the form the probe reads are judged here.
        if ((!entry || (probe.readable(entry) && !probe.below(entry)))
            && (!before || (probe.readable(before) && probe.below(before))))
            return hint;
    }
    missed = true;
    return first_not_below(page, at, count, order);
}

}   // namespace

// Marks the cursor inside one of its operations: the file does not ask it
// for its place meanwhile. Its stack is whole again when the operation ends,
// and pages that were read and compacted during it were read after the
// compaction, so it takes the tree's version as it then stands.
struct BTreeCursor::Busy {
    explicit Busy(BTreeCursor* cursor) : m_cursor(cursor), m_outer(cursor->m_busy) { cursor->m_busy = true; }
    ~Busy()
    {
        m_cursor->m_busy = m_outer;
        if (!m_outer && !m_cursor->m_failed)
            m_cursor->m_version = m_cursor->current_version();
#ifndef NDEBUG
        if (!m_outer)
            m_cursor->check_state();
#endif
    }
    BTreeCursor* m_cursor;
    bool m_outer;
};

uint32_t EntryWeight(uint8_t const* page, uint8_t const* entry)
{
    return Load32(page) == kInteriorPageKind ? Load16(entry + 6) : 1;
}

uint32_t CountLeafEntries(uint8_t const* page, uint32_t offset, uint32_t length)
{
    uint32_t count = 0;
    uint8_t const* area = page + kPageHeaderSize;
    for (uint32_t at = offset; at < offset + length;) {
        uint32_t size = Load16(area + at);
        if (!size)
            break;
        count += EntryWeight(page, area + at);
        at += size;
    }
    return count;
}

BTreeCursor::BTreeCursor(EngineFile* file, BTreeCursor* parent, KeyFilter const* filter,
                         uint8_t const* keyColumns, uint32_t keyColumnCount)
    : m_file(file), m_keyColumns(keyColumns, keyColumns + keyColumnCount), m_parent(parent),
      m_filter(filter)
{
    if (parent) {
        uint8_t* entry = parent->CurrentEntry();
        m_treeId = entry ? Load32(entry + 6) : 0xFFFFFFFF;
        parent->ReleaseEntry();
    }
    m_stack.reserve(8);
    m_treeCounter = file->TreeCounter(m_treeId);
    file->AttachCursor(this);
    reset_stack();
}

BTreeCursor::~BTreeCursor()
{
    if (m_deferred && !m_fileClosed) {
        m_deferred->SetPosition(0);
        std::vector<uint8_t> record;
        while (read_deferred(m_deferred, record)) {
            uint32_t length = uint32_t(record.size());
            bool exact;
            EngineKey key;
            Rewind();
            if (EntryKey(record.data(), key) && Seek(key, exact))
                Insert(record.data(), length);
        }
    }
    if (m_deferred) {
        m_deferred->Close();
        delete m_deferred;
    }
    if (!m_fileClosed) {
        for (EngineKey const& key : m_deferredKeys)
            m_file->RemovePendingKey(m_treeId, key);
        unpin_leaf();
        m_file->DetachCursor(this);
    }
    delete m_parent;
}

uint32_t BTreeCursor::CurrentRoot()
{
    if (!m_parent)
        return m_file->CatalogRoot();
    uint8_t* entry = m_parent->CurrentEntry();
    uint32_t root = entry ? Load32(entry + 10) : kNoPage;
    m_parent->ReleaseEntry();
    return root;
}

uint8_t* BTreeCursor::fetch(uint32_t pageNumber)
{
    uint8_t* page = m_file->FetchPage(pageNumber);
    if (!page)
        m_failed = true;
    return page;
}

void BTreeCursor::pin_leaf()
{
    if (m_leaf || m_stack.empty())
        return;
    uint8_t* page = fetch(m_stack.back().pageNumber);
    if (!page)
        return;
    uint32_t kind = Load32(page);
    if (kind == kInteriorPageKind) {
        m_file->ReleasePage(page);
    } else if (kind != PageKindOfLeaf()) {
        m_file->ReleasePage(page);
        damaged(m_stack.back().pageNumber);
    } else {
        m_leaf = page;
    }
}

void BTreeCursor::unpin_leaf()
{
    if (m_leaf)
        m_file->ReleasePage(std::exchange(m_leaf, nullptr));
}

bool BTreeCursor::reset_stack()
{
    unpin_leaf();
    m_stack.clear();
    m_edge.known = false;
    m_walk.leaf = kNoPage;
    m_leafDepth = 0;
    m_notYetReturned = true;
    m_version = current_version();
    uint32_t root = CurrentRoot();
    if (root == kNoPage || root >= m_file->PageCount())
        return false;
    // A root was made as one: its origin word is its own number. A root
    // pointing into another tree, or into the middle of its own, is not.
    uint8_t* page = fetch(root);
    if (!page)
        return false;
    bool madeAsRoot = Load32(page + 4) == root;
    m_file->ReleasePage(page);
    if (!madeAsRoot)
        return damaged(root);
    m_stack.push_back({ root, 0 });
    return true;
}

// Outside any operation (no Busy): the stack keeps the version it was
// taken at, so that a change to the tree since makes it stale.
void BTreeCursor::Rewind()
{
    clear_place();
    unpin_leaf();
    m_notYetReturned = true;
    m_rewindPending = true;
}

// ---- The place's states ---------------------------------------------------

void BTreeCursor::in_use()
{
    if (m_record == PlaceRecord::Released)
        m_record = PlaceRecord::Due;
}

// No place, recorded; the key keeps its buffer for the next seek's key.
void BTreeCursor::clear_place()
{
    m_place.kind = Place::Kind::None;
    m_place.notYetReturned = true;
    m_place.recordId = 0;
    m_place.key.clear();
    m_record = PlaceRecord::Recorded;
}

// Where a seek leaves the cursor: where no entry stands, the place is the
// key sought (recorded now); where one does, it is recorded when a change
// comes.
void BTreeCursor::place_at_key(uint8_t const* key, uint32_t length, bool found)
{
    m_place.kind = found ? Place::Kind::AtKey : Place::Kind::None;
    m_place.key.assign(key, key + length);
    m_place.notYetReturned = true;
    m_notYetReturned = true;
    m_record = found ? PlaceRecord::Due : PlaceRecord::Recorded;
}

void BTreeCursor::ReleasePages()
{
    if (m_leaf)
        unpin_leaf();
    if (m_parent && m_parent->m_leaf)
        m_parent->unpin_leaf();
    if (m_record == PlaceRecord::Due)
        m_record = PlaceRecord::Released;
}

#ifndef NDEBUG
void BTreeCursor::check_state() const
{
    auto check = [](bool holds, int32_t line, char const* condition) {
        if (!holds)
            ReportFailedAssertion(kModule, line, condition);
    };
    check(!m_treeGone || m_failed, __LINE__, "!m_treeGone || m_failed");
    check(!m_fileClosed || !m_leaf, __LINE__, "!m_fileClosed || !m_leaf");
    check(!m_busy, __LINE__, "!m_busy");
    check(m_guess.pause <= LeafGuess::kMissPause, __LINE__, "m_guess.pause <= kMissPause");
    if (m_leaf && !m_failed) {
        check(!m_stack.empty() && CachedPageOf(m_leaf)->pageNumber == m_stack.back().pageNumber, __LINE__,
              "m_leaf is the deepest position's page");
        check(Load32(m_leaf) == PageKindOfLeaf(), __LINE__, "m_leaf is a leaf of the tree");
        check(!m_leafDepth || m_leafDepth == m_stack.size(), __LINE__, "m_leafDepth is the stack's size");
    }
}
#endif

bool BTreeCursor::position_valid(PagePosition const& position, uint32_t* kind, uint32_t* origin)
{
    uint8_t* page = fetch(position.pageNumber);
    if (!page)
        return false;
    bool valid = position.offset < page_used(page);
    if (kind)
        *kind = Load32(page);
    if (origin)
        *origin = Load32(page + 4);
    m_file->ReleasePage(page);
    return valid;
}

bool BTreeCursor::advance(PagePosition& position)
{
    uint8_t* page = fetch(position.pageNumber);
    if (!page)
        return false;
    uint32_t length = position.offset < page_used(page) ? Load16(entry_at(page, position.offset)) : 0;
    m_file->ReleasePage(page);
    if (!length)
        return false;
    position.offset += length;
    return true;
}

// ---- Staleness -----------------------------------------------------------

void BTreeCursor::save_place()
{
    m_place.kind = m_stack.empty() ? Place::Kind::None : Place::Kind::AtKey;
    m_place.notYetReturned = m_notYetReturned;
    m_record = PlaceRecord::Recorded;
    if (m_stack.empty())
        return;
    uint8_t* page = m_leaf ? m_leaf : fetch(m_stack.back().pageNumber);
    if (!page)
        return;
    if (Load32(page) != kInteriorPageKind && m_stack.back().offset < page_used(page)) {
        uint8_t* entry = entry_at(page, m_stack.back().offset);
        if (EntryKey(entry, m_place.key)) {
            m_place.kind = Place::Kind::OnEntry;
            m_place.recordId = Load32(entry + 6);
        }
    }
    if (page != m_leaf)
        m_file->ReleasePage(page);
}

void BTreeCursor::BeforeTreeChange(uint32_t treeId)
{
    if (m_busy || (treeId != kNoPage && treeId != m_treeId))
        return;
    if (m_record == PlaceRecord::Recorded || m_failed || m_version != current_version()) {
        // Already recorded, or stale and recorded then.
    } else if (m_record == PlaceRecord::Released && !m_leaf) {
        clear_place();
    } else {
        m_busy = true;
        save_place();
        m_busy = false;
    }
    // A change that may touch every tree (a rollback) can take away the
    // pages the cursor stands in, the ones past the file's old end among
    // them: the cursor lets go of its leaf, and finds its place again from
    // what it recorded.
    if (treeId == kNoPage)
        unpin_leaf();
}

bool BTreeCursor::restore_place()
{
    Place place = m_place;
    if (!reset_stack())
        return false;
    if (place.kind == Place::Kind::None)
        return true;
    bool exact;
    if (!seek_stack(place.key.data(), uint32_t(place.key.size()), exact))
        return false;
    m_notYetReturned = true;
    if (place.kind != Place::Kind::OnEntry) {
        m_notYetReturned = place.notYetReturned;
        m_place = place;
        return true;
    }
    // Among the entries with the saved key, the one with the saved id. The
    // first leaf stays pinned in case the walk must come back to it.
    std::vector<PagePosition> start = m_stack;
    std::vector<PagePosition> lastWithKey;   // the last entry met with the saved key
    uint8_t* startLeaf = std::exchange(m_leaf, nullptr);
    for (;;) {
        if (uint8_t* entry = current_entry()) {
            EntryKey(entry, m_scratchKey);
            uint32_t id = Load32(entry + 6);
            ReleaseEntry();
            if (CompareKeys(m_scratchKey, place.key) != 0)
                break;
            if (id == place.recordId) {
                m_notYetReturned = place.notYetReturned;
                m_place = place;
                m_file->ReleasePage(startLeaf);
                return true;
            }
            lastWithKey = m_stack;
        }
        m_notYetReturned = false;
        if (!step())
            break;
    }
    unpin_leaf();
    if (m_failed) {
        m_file->ReleasePage(startLeaf);
        return false;
    }
    place.kind = Place::Kind::AtKey;
    m_place = place;
    if (!place.notYetReturned && !lastWithKey.empty()) {
        // The entry given last is gone, and others hold its key: the row
        // under another id (an update rewrote it, a purge or a rollback
        // took the old entry away). The walk goes on after them, so that
        // the row is not given again.
        m_file->ReleasePage(startLeaf);
        m_stack = lastWithKey;
        m_notYetReturned = false;
        return true;
    }
    // Gone: stand where it would be, not yet returned.
    m_stack = start;
    m_leaf = startLeaf;
    m_notYetReturned = true;
    return true;
}

bool BTreeCursor::revalidate_stale()
{
    if (m_parent) {
        // The catalog cursor finds its entry again after a change to the
        // catalog; when the entry is gone (a rollback removed the table) it
        // stands on another table's entry or on none, whose root is not
        // this tree's.
        bool parentStale = !m_parent->up_to_date();
        if (!m_parent->revalidate())
            return false;
        if (parentStale && !m_failed && !m_parent->stands_on_tree_entry(m_treeId)) {
            unpin_leaf();
            m_treeGone = true;
            m_failed = true;
        }
    }
    if (m_failed)
        return false;
    if (std::exchange(m_rewindPending, false))
        return reset_stack();
    if (m_version == current_version())
        return true;
    ReleaseEntry();
    return restore_place();
}

bool BTreeCursor::stands_on_tree_entry(uint32_t treeId)
{
    uint8_t* entry = current_entry();
    return entry && entry[2] != kEntryDeleted && Load32(entry + 6) == treeId;
}

// ---- Damage --------------------------------------------------------------

bool BTreeCursor::damaged(uint32_t pageNumber)
{
    m_file->NoteDamage(pageNumber);
    m_failed = true;
    return false;
}

// A child already on the path leads back into the tree: the walk would
// repeat what it has read, and never end but for the depth limit.
bool BTreeCursor::descend(uint32_t child)
{
    for (PagePosition const& position : m_stack)
        if (position.pageNumber == child)
            return damaged(child);
    m_edge.known = false;
    m_stack.push_back({ child, 0 });
    return true;
}

// Every leaf of a tree lies at the same depth, and carries the same origin
// word (the tree's first root, which splits hand on): the first leaf reached
// sets both. A leaf of another tree has another origin.
bool BTreeCursor::leaf_expected(uint32_t origin)
{
    if (!m_leafDepth) {
        m_leafDepth = uint32_t(m_stack.size());
        m_leafOrigin = origin;
    }
    return m_leafDepth == m_stack.size() && m_leafOrigin == origin;
}

// A leaf that a walk comes to from the one before starts with no key below
// the last one the walk gave, and is not the leaf just left. One comparison
// a leaf finds a leaf reached twice and leaves out of key order (a child
// pointing back into its tree, or two children swapped).
bool BTreeCursor::leaf_follows_walk()
{
    if (m_walk.leaf == kNoPage)
        return true;
    if (m_stack.back().pageNumber == m_walk.leaf)
        return false;
    return CompareKeyWithEntryQuickly(m_walk.key.data(), uint32_t(m_walk.key.size()), m_keyColumns.data(),
                                      uint32_t(m_keyColumns.size()), PageKindOfLeaf(), entry_at(m_leaf, 0))
           <= 0;
}

// ---- Seek and walk -------------------------------------------------------

// The offsets of the entries of the position's page from the position on:
// the page's own list from its first entry, else one made here.
std::vector<uint16_t> const& BTreeCursor::offsets_from(uint8_t* page, uint32_t offset)
{
    if (offset == 0)
        return entry_offsets(page);
    list_entries(page, offset, m_offsets);
    return m_offsets;
}

bool BTreeCursor::seek_stack(uint8_t const* key, uint32_t length, bool& exact)
{
    exact = false;
    m_edge.known = false;
    for (;;) {
        if (m_stack.size() > kMaxTreeDepth)
            return damaged(m_stack.back().pageNumber);
        PagePosition& position = m_stack.back();
        uint8_t* page = fetch(position.pageNumber);
        if (!page)
            return false;
        uint32_t kind = Load32(page);
        if ((kind != kInteriorPageKind && kind != PageKindOfLeaf())
            || (kind != kInteriorPageKind && !leaf_expected(Load32(page + 4)))) {
            m_file->ReleasePage(page);
            return damaged(position.pageNumber);
        }
        std::vector<uint16_t> const& offsets = offsets_from(page, position.offset);
        KeyAgainstEntries order(key, length, m_keyColumns.data(), uint32_t(m_keyColumns.size()), kind);
        if (kind != kInteriorPageKind)
            return search_leaf(page, offsets, order, key, length, exact);
        uint16_t const* at = offsets.data();
        size_t count = offsets.size();
        size_t low = first_not_below(page, at, count, order);
        // The last live separator below the key leads to the child where an
        // entry with the key belongs; with none, the first live one not below.
        int64_t lastLess = -1;
        for (size_t i = low; i-- > 0;)
            if (entry_at(page, at[i])[2] != kEntryDeleted) {
                lastLess = at[i];
                break;
            }
        size_t found = low;
        while (found < count && entry_at(page, at[found])[2] == kEntryDeleted)
            ++found;
        uint32_t used = page_used(page);
        position.offset = lastLess >= 0 ? uint32_t(lastLess) : found < count ? at[found] : used;
        if (position.offset >= used) {
            m_file->ReleasePage(page);
            return false;
        }
        uint32_t child = Load32(entry_at(page, position.offset) + 8);
        m_file->ReleasePage(page);
        if (!descend(child))
            return false;
    }
}

// The search of a leaf (fetched, of the tree's leaf kind, at the depth of
// its leaves) from the deepest position on, whose entries are at these
// offsets. The position goes to the first live entry not below the key:
// deleted entries with the key sought are passed over, so that a live one
// behind them is found, while one with a greater key is where an entry with
// the key belongs, and an insert there keeps the page in order. The leaf
// stays pinned.
bool BTreeCursor::search_leaf(uint8_t* page, std::vector<uint16_t> const& offsets, KeyAgainstEntries const& order,
                              uint8_t const* key, uint32_t length, bool& exact)
{
    uint16_t const* at = offsets.data();
    size_t count = offsets.size();
    PagePosition& position = m_stack.back();
    // A join seeks the keys of its inner table in order, each in the entry
    // after the one the last search found: that entry is looked at before
    // the search. Where it was not the answer, the next few searches do
    // without the look.
    size_t found;
    if (m_guess.pause) {
        --m_guess.pause;
        found = first_not_below(page, at, count, order);
    } else {
        bool missed = false;
        found = first_not_below_from(page, at, count, order, m_guess.index, missed);
        if (missed)
            m_guess.pause = LeafGuess::kMissPause;
    }
    while (found < count && entry_at(page, at[found])[2] == kEntryDeleted && order(entry_at(page, at[found])) == 0)
        ++found;
    m_guess.index = found + 1;
    uint32_t used = page_used(page);
    position.offset = found < count ? at[found] : used;
    exact = found < count && order(entry_at(page, at[found])) == 0;
    m_leaf = page;
    if (!exact && position.offset >= used)
        exact = next_leaf_starts_with(key, length);
    return true;
}

// Whether the first live entry after the current leaf holds that key; the
// descent can end one leaf early when a separator equals the key.
bool BTreeCursor::next_leaf_starts_with(uint8_t const* key, uint32_t length)
{
    m_lookAheadFrom = m_stack;   // in a buffer kept from one look to the next
    uint8_t* savedLeaf = std::exchange(m_leaf, nullptr);
    bool savedFlag = m_notYetReturned;
    bool equal = false;
    m_notYetReturned = false;
    while (step()) {
        if (!m_leaf)
            break;
        uint8_t* entry = entry_at(m_leaf, m_stack.back().offset);
        bool live = entry[2] != kEntryDeleted;
        if (live) {
            EntryKey(entry, m_scratchKey);
            equal = CompareKeys(key, length, m_scratchKey.data(), uint32_t(m_scratchKey.size())) == 0;
        }
        m_notYetReturned = false;
        if (live)
            break;
    }
    unpin_leaf();
    m_stack = m_lookAheadFrom;
    m_leaf = savedLeaf;
    m_notYetReturned = savedFlag;
    m_walk.leaf = kNoPage;
    return equal;
}

bool BTreeCursor::edge_known() const
{
    return m_edge.known && m_edge.version == current_version()
           && (!m_parent || m_edge.parentVersion == m_parent->current_version());
}

// Whether the cursor stands past the last entry of the tree's last leaf on
// the way down that a search for this key would take: a key above the last
// entry of every page on the way, each interior position on the page's last
// separator. Appending in key order then needs no descent.
bool BTreeCursor::stands_past_the_end(uint8_t const* key, uint32_t length)
{
    // A cursor still at its root has no way down to reuse.
    if (m_stack.size() < 2 && !m_leaf)
        return false;
    // The levels above the leaf as found before, where nothing but an
    // insert into the leaf has come since.
    bool edge = edge_known();
    if (!edge && m_stack.front().pageNumber != CurrentRoot())
        return false;
    for (size_t level = edge ? m_stack.size() - 1 : 0; level < m_stack.size(); ++level) {
        PagePosition const& position = m_stack[level];
        bool leaf = level + 1 == m_stack.size();
        if (leaf)
            pin_leaf();
        uint8_t* page = leaf ? m_leaf : fetch(position.pageNumber);   // a page that cannot be read fails the seek
        if (!page)
            return false;
        uint32_t kind = Load32(page);
        std::vector<uint16_t> const& offsets = entry_offsets(page);
        bool along = !offsets.empty() && kind == (leaf ? PageKindOfLeaf() : kInteriorPageKind);
        if (along) {
            uint8_t* last = entry_at(page, offsets.back());
            along = leaf ? position.offset == page_used(page)
                         : position.offset == offsets.back() && last[2] != kEntryDeleted
                               && Load32(last + 8) == m_stack[level + 1].pageNumber;
            along = along
                    && CompareKeyWithEntryQuickly(key, length, m_keyColumns.data(),
                                                  uint32_t(m_keyColumns.size()), kind, last)
                           > 0;
        }
        if (!leaf)
            m_file->ReleasePage(page);
        if (!along)
            return false;
    }
    m_edge.known = true;
    m_edge.version = current_version();
    m_edge.parentVersion = m_parent ? m_parent->current_version() : 0;
    return true;
}

bool BTreeCursor::Seek(uint8_t const* key, uint32_t length, bool& exact)
{
    Busy busy(this);
    in_use();
    exact = false;
    // A rewound cursor seeks from the stack it kept, where that is current.
    bool rewound = std::exchange(m_rewindPending, false);
    if (!revalidate())
        return false;
    bool found = true;
    // An append past the last entry goes on from the stack as it stands; a
    // rewound cursor looks in its leaf first.
    bool done = rewound && seek_in_current_leaf(key, length, exact, found);
    bool along = !done && stands_past_the_end(key, length);
    if (m_failed)
        return false;
    if (!done && !along) {
        // A stack just reset (a new cursor) stands at the root already,
        // checked.
        bool atRoot = m_stack.size() == 1 && m_stack[0].offset == 0 && !m_leaf && !m_leafDepth;
        if (!atRoot && !reset_stack())
            return false;
        found = seek_stack(key, length, exact);
    }
    place_at_key(key, length, found);
    return found;
}

// The seek of a key that lies after the first entry of the leaf the stack
// ends in and not after its last, searched in that leaf alone. Every entry
// of a subtree lies between the separator that leads to it and the next
// one (an insert goes below the last separator less than its key, a split
// cuts at its separator), so a descent from the root comes to this leaf
// too, through the positions the stack holds. False, with nothing changed,
// when the key lies elsewhere or the stack ends above the leaves.
bool BTreeCursor::seek_in_current_leaf(uint8_t const* key, uint32_t length, bool& exact, bool& found)
{
    if (m_stack.size() < 2 || m_leafDepth != m_stack.size())
        return false;
    unpin_leaf();
    uint8_t* page = fetch(m_stack.back().pageNumber);
    if (!page) {
        found = false;   // the leaf a descent would read
        return true;
    }
    uint32_t kind = Load32(page);
    bool inside = kind == PageKindOfLeaf() && Load32(page + 4) == m_leafOrigin;
    std::vector<uint16_t> const* offsets = nullptr;
    KeyAgainstEntries order(key, length, m_keyColumns.data(), uint32_t(m_keyColumns.size()), kind);
    if (inside) {
        offsets = &entry_offsets(page);
        inside = offsets->size() >= 2 && order(entry_at(page, offsets->front())) > 0
                 && order(entry_at(page, offsets->back())) <= 0;
    }
    if (!inside) {
        m_file->ReleasePage(page);
        return false;
    }
    // What a descent would find at this leaf, from the page as fetched: the
    // stack came down to it through a seek or a walk, no deeper than a
    // descent may go, and the page is of the kind and origin its leaves have.
    m_stack.back().offset = 0;
    m_notYetReturned = true;
    m_edge.known = false;
    found = search_leaf(page, *offsets, order, key, length, exact);
    return true;
}

// One step of the walk, without the staleness check. Within the pinned
// leaf it moves over the page's bytes; the way to the next leaf goes
// through the positions above.
bool BTreeCursor::step()
{
    m_edge.known = false;   // found again where a seek needs it
    if (m_leaf && !m_stack.empty()) {
        PagePosition& position = m_stack.back();
        uint32_t used = page_used(m_leaf);
        if (position.offset < used) {
            if (m_notYetReturned) {
                m_notYetReturned = false;
                return true;
            }
            uint32_t length = Load16(entry_at(m_leaf, position.offset));
            if (!length || length > used - position.offset)
                return damaged(position.pageNumber);
            position.offset += length;
            if (position.offset < used)
                return true;
            // Leaving the leaf: its last entry is the last the walk gave.
            m_walk.leaf = EntryKey(entry_at(m_leaf, position.offset - length), m_walk.key) ? position.pageNumber
                                                                                          : kNoPage;
        }
        m_notYetReturned = false;
        unpin_leaf();
    }
    bool descended = false;
    for (;;) {
        if (m_stack.empty())
            return false;
        uint32_t kind = 0;
        uint32_t origin = 0;
        if (position_valid(m_stack.back()) && !m_notYetReturned && !advance(m_stack.back()))
            return false;
        if (m_failed)
            return false;
        m_notYetReturned = false;
        while (!position_valid(m_stack.back(), &kind, &origin)) {
            if (m_failed)
                return false;
            m_stack.pop_back();
            if (m_stack.empty())
                return false;
            if (!advance(m_stack.back()))
                return false;
        }
        if (kind != kInteriorPageKind) {
            if (kind != PageKindOfLeaf() || !leaf_expected(origin))
                return damaged(m_stack.back().pageNumber);
            pin_leaf();
            if (m_failed)
                return false;
            if (descended && !leaf_follows_walk())
                return damaged(m_stack.back().pageNumber);
            return true;
        }
        if (m_stack.size() >= kMaxTreeDepth)
            return damaged(m_stack.back().pageNumber);
        uint8_t* page = fetch(m_stack.back().pageNumber);
        if (!page)
            return false;
        uint32_t child = Load32(entry_at(page, m_stack.back().offset) + 8);
        m_file->ReleasePage(page);
        if (!descend(child))
            return false;
        descended = true;
        m_notYetReturned = position_valid(m_stack.back());
        if (m_failed)
            return false;
    }
}

bool BTreeCursor::next_checked()
{
    Busy busy(this);
    in_use();
    if (!revalidate())
        return false;
    bool moved = step();
    if (moved)
        stepped();
    else
        clear_place();
    return moved;
}

bool BTreeCursor::NextMatch()
{
    if (m_stack.empty() && !m_rewindPending)
        return false;
    for (;;) {
        // A step inside the leaf stands on the entry it gives; CurrentEntry
        // would give the same.
        uint8_t* entry = step_in_leaf();
        if (!entry) {
            if (!next_checked())
                return false;
            entry = CurrentEntry();
        }
        if (entry && entry[2] != kEntryDeleted && (!m_filter || filter_matches(entry)))
            return true;
    }
}

bool BTreeCursor::IsPositioned()
{
    Busy busy(this);
    if (!revalidate() || m_stack.empty())
        return false;
    pin_leaf();
    if (m_failed)
        return false;
    return m_leaf ? m_stack.back().offset < page_used(m_leaf) : position_valid(m_stack.back());
}

bool BTreeCursor::current_matches_filter()
{
    uint8_t* entry = CurrentEntry();
    bool matches = entry && entry[2] != kEntryDeleted && filter_matches(entry);
    ReleaseEntry();
    return matches;
}

// Whether the key of a live entry passes the filter.
bool BTreeCursor::filter_matches(uint8_t const* entry)
{
    EntryKey(entry, m_scratchKey);
    return m_filter->kind == 0
           && ComparePrefix(m_scratchKey.data(), uint32_t(m_scratchKey.size()), m_filter->key.data(),
                            uint32_t(m_filter->key.size()))
                  == 0;
}

uint8_t* BTreeCursor::current_entry_checked()
{
    Busy busy(this);
    if (!revalidate())
        return nullptr;
    return current_entry();
}

uint8_t* BTreeCursor::current_entry()
{
    if (m_stack.empty())
        return nullptr;
    pin_leaf();
    if (!m_leaf || m_stack.back().offset >= page_used(m_leaf))
        return nullptr;
    return entry_at(m_leaf, m_stack.back().offset);
}

bool BTreeCursor::MarkCurrentModified()
{
    Busy busy(this);
    if (!revalidate() || m_stack.empty())
        return false;
    uint8_t* page = fetch(m_stack.back().pageNumber);
    if (!page)
        return false;
    bool marked = CachedPageOf(page)->MarkModified(m_file);
    m_file->ReleasePage(page);
    return marked;
}

// ---- Changes -------------------------------------------------------------

bool BTreeCursor::Delete()
{
    uint8_t* entry = CurrentEntry();
    if (!entry)
        return false;
    if (!CachedPageOf(m_leaf)->MarkModified(m_file)) {
        ReleaseEntry();
        return false;
    }
    // An entry that this transaction inserted is simply gone: a rollback must
    // not bring it back.
    bool ownInsert = entry[2] == kEntryLive && EntryStamp(entry) == m_file->TransactionStamp();
    SetEntryStatus(entry, kEntryDeleted, ownInsert ? 0 : m_file->TransactionNumber());
    ReleaseEntry();
    return true;
}

void BTreeCursor::AddDeferredKey(EngineKey const& key)
{
    m_deferredKeys.insert(key);
    m_file->AddPendingKey(m_treeId, key);
}

void BTreeCursor::RemoveDeferredKey(EngineKey const& key)
{
    auto found = m_deferredKeys.find(key);
    if (found == m_deferredKeys.end())
        return;
    m_deferredKeys.erase(found);
    m_file->RemovePendingKey(m_treeId, key);
}

// The next record of a file of deferred inserts, as UpdateCurrentRecord
// writes them: its length, then its bytes. False at the end or on a length
// no record has.
bool BTreeCursor::read_deferred(DataFile* file, std::vector<uint8_t>& record)
{
    int32_t length = 0;
    if (file->IsEOF() || !StreamReadLong(file, &length) || length <= 0 || uint32_t(length) > kMaxRecordBlockLength)
        return false;
    record.resize(uint32_t(length));
    uint32_t actual = 0;
    return file->Read(record.data(), uint32_t(length), &actual) && actual == uint32_t(length);
}

// The records of other transactions (committed before, their old rows
// gone for good) are copied to a new file. When the copy cannot be made no
// record is kept at all: a row the rollback undid must not come back.
void BTreeCursor::DropDeferredInsertsOf(uint32_t stamp)
{
    if (!m_deferred)
        return;
    DataFile* kept = NewDataFile();
    bool copied = kept->CreateTemporary(nullptr);
    std::vector<uint8_t> record;
    EngineKey key;
    m_deferred->SetPosition(0);
    while (read_deferred(m_deferred, record)) {
        bool undone = EntryStamp(record.data()) == stamp;
        if (!undone) {
            copied = copied && StreamWriteLong(kept, int32_t(record.size()))
                     && kept->Write(record.data(), uint32_t(record.size()));
        } else if (EntryKey(record.data(), key)) {
            RemoveDeferredKey(key);
        }
    }
    m_deferred->Close();
    delete m_deferred;
    m_deferred = kept;
    if (!copied || !kept->GetLength()) {
        // Nothing kept: the cursor holds no updates still to insert.
        for (EngineKey const& pending : m_deferredKeys)
            m_file->RemovePendingKey(m_treeId, pending);
        m_deferredKeys.clear();
        kept->Close();
        delete kept;
        m_deferred = nullptr;
    }
}

DataFile* BTreeCursor::DeferredInserts()
{
    if (!m_deferred) {
        DataFile* file = NewDataFile();
        if (!file->CreateTemporary(nullptr)) {
            delete file;
            return nullptr;
        }
        m_deferred = file;
    }
    return m_deferred;
}

bool BTreeCursor::make_separator(uint32_t count, uint32_t child, uint32_t pageKind, uint8_t const* source,
                                 std::vector<uint8_t>& separator)
{
    EngineKey key;
    if (!MakeEntryKey(m_keyColumns.data(), uint32_t(m_keyColumns.size()), pageKind, source, key))
        return false;
    separator.assign(12 + key.size(), 0);
    PutBigEndian16(separator.data(), uint16_t(separator.size()));
    SetEntryStatus(separator.data(), kEntryLive, m_file->TransactionNumber());
    PutBigEndian16(separator.data() + 6, uint16_t(count));
    PutBigEndian32(separator.data() + 8, child);
    std::memcpy(separator.data() + 12, key.data(), key.size());
    return true;
}

// The position one level above the one at `height` (0 the deepest),
// growing a new root when that one is the root.
bool BTreeCursor::parent_position(uint32_t height)
{
    if (height + 1 < m_stack.size())
        return true;
    uint32_t oldRoot = m_stack.front().pageNumber;
    if (oldRoot != CurrentRoot())   // growing from a page no longer the root would orphan pages
        return damaged(oldRoot);
    uint8_t kindWord[4];
    PutBigEndian32(kindWord, kInteriorPageKind);
    uint32_t kind;
    std::memcpy(&kind, kindWord, 4);
    uint32_t root;
    uint8_t* page = m_file->NewPage(kind, 0, root);
    if (!page) {
        m_failed = true;
        return false;
    }
    PutBigEndian32(page + 4, root);
    uint8_t* separator = entry_at(page, 0);
    PutBigEndian16(separator, 12);
    SetEntryStatus(separator, kEntryLive, m_file->TransactionNumber());
    PutBigEndian16(separator + 6, 0);
    PutBigEndian32(separator + 8, oldRoot);
    PutBigEndian16(page + 16, 12);
    m_file->ReleasePage(page);
    if (!m_parent) {
        m_file->SetCatalogRoot(root);
    } else {
        if (!m_parent->MarkCurrentModified())
            return false;
        uint8_t* entry = m_parent->CurrentEntry();
        if (!entry)
            return false;
        PutBigEndian32(entry + 10, root);
        m_parent->ReleaseEntry();
    }
    m_stack.insert(m_stack.begin(), { root, 0 });
    m_leafDepth = 0;   // one level more
    return true;
}

bool BTreeCursor::insert_at(uint32_t height, uint32_t offset, uint8_t const* bytes, uint32_t length,
                            bool& split)
{
    if (length > kMaxRecordBlockLength) {
        ReportFailedAssertion(kModule, 302, "dataLen <= maxRecordBlockLength");
        return false;
    }
    PagePosition& position = m_stack[m_stack.size() - 1 - height];
    uint32_t pageNumber = position.pageNumber;
    uint8_t* page = fetch(pageNumber);
    if (!page)
        return false;
    // An append keeps the entry offsets that the page knows: one more.
    CachedPage* cached = CachedPageOf(page);
    std::vector<uint16_t>& known = cached->entryOffsets;
    bool appendKeepsOffsets = cached->entryOffsetsValid && offset >= page_used(page)
                              && (known.empty() ? page_used(page) == 0
                                                : known.back() + Load16(entry_at(page, known.back())) == page_used(page));
    if (!cached->MarkModified(m_file)) {
        m_file->ReleasePage(page);
        return false;
    }
    uint32_t used = page_used(page);
    if (offset > used)
        offset = used;
    uint32_t tail = used - offset;
    uint8_t* area = page + kPageHeaderSize;
    if (used + length <= kMaxRecordBlockLength) {
        std::memmove(area + offset + length, area + offset, tail);
        std::memcpy(area + offset, bytes, length);
        PutBigEndian16(page + 16, uint16_t(used + length));
        if (position.offset >= offset)
            position.offset += length;
        if (appendKeepsOffsets && length && Load16(bytes) == length) {
            known.push_back(uint16_t(offset));
            cached->entryOffsetsValid = true;
        }
        m_file->ReleasePage(page);
        return true;
    }
    split = true;
    if (!parent_position(height)) {
        m_file->ReleasePage(page);
        return false;
    }
    uint32_t kindWord, originWord;
    std::memcpy(&kindWord, page, 4);
    std::memcpy(&originWord, page + 4, 4);
    uint32_t kind = Load32(page);
    std::vector<uint8_t> first, second;
    bool done = false;
    uint32_t q1, q2;
    if (offset + length <= kMaxRecordBlockLength) {
        // The tail moves to a new page; the bytes go in where it was.
        if (uint8_t* other = m_file->NewPage(kindWord, originWord, q1)) {
            std::memcpy(other + kPageHeaderSize, area + offset, tail);
            PutBigEndian16(other + 16, uint16_t(tail));
            done = make_separator(CountLeafEntries(page, offset, tail), q1, kind, area + offset, first);
            std::memset(area + offset, 0, tail);
            std::memcpy(area + offset, bytes, length);
            PutBigEndian16(page + 16, uint16_t(offset + length));
            m_file->ReleasePage(other);
        }
    } else if (length + tail <= kMaxRecordBlockLength) {
        // The bytes and the tail move to a new page.
        if (uint8_t* other = m_file->NewPage(kindWord, originWord, q1)) {
            std::memcpy(other + kPageHeaderSize, bytes, length);
            std::memcpy(other + kPageHeaderSize + length, area + offset, tail);
            PutBigEndian16(other + 16, uint16_t(length + tail));
            done = make_separator(CountLeafEntries(page, offset, tail) + EntryWeight(page, bytes), q1, kind,
                                  bytes, first);
            std::memset(area + offset, 0, tail);
            PutBigEndian16(page + 16, uint16_t(offset));
            m_file->ReleasePage(other);
        }
    } else {
        // The bytes alone on one new page, the tail on another.
        uint8_t* one = m_file->NewPage(kindWord, originWord, q1);
        uint8_t* two = one ? m_file->NewPage(kindWord, originWord, q2) : nullptr;
        if (one && two) {
            std::memcpy(one + kPageHeaderSize, bytes, length);
            PutBigEndian16(one + 16, uint16_t(length));
            std::memcpy(two + kPageHeaderSize, area + offset, tail);
            PutBigEndian16(two + 16, uint16_t(tail));
            done = make_separator(CountLeafEntries(page, offset, tail), q2, kind, area + offset, second)
                   && make_separator(EntryWeight(page, bytes), q1, kind, bytes, first);
            std::memset(area + offset, 0, tail);
            PutBigEndian16(page + 16, uint16_t(offset));
        }
        m_file->ReleasePage(one);
        m_file->ReleasePage(two);
    }
    m_file->ReleasePage(page);
    if (!done) {
        m_failed = true;
        return false;
    }
    // The parent stands on the split page's separator; the new ones follow
    // it, the second inserted first so that it ends up behind.
    if (!second.empty() && !insert_after_current(height + 1, second, split))
        return false;
    return insert_after_current(height + 1, first, split);
}

bool BTreeCursor::insert_after_current(uint32_t height, std::vector<uint8_t> const& entry, bool& split)
{
    PagePosition const& position = m_stack[m_stack.size() - 1 - height];
    uint8_t* page = fetch(position.pageNumber);
    if (!page)
        return false;
    uint32_t offset = position.offset;
    if (offset < page_used(page))
        offset += Load16(entry_at(page, offset));
    m_file->ReleasePage(page);
    return insert_at(height, offset, entry.data(), uint32_t(entry.size()), split);
}

bool BTreeCursor::Insert(uint8_t const* entry, uint32_t length)
{
    Busy busy(this);
    if (!revalidate() || m_stack.empty())
        return false;
    // Only a split moves the cursor's entry to another page; an insert that
    // fits in the leaf leaves the stack on it.
    bool fits = m_leaf && page_used(m_leaf) + length <= kMaxRecordBlockLength;
    Place before;   // kept only where a split may come
    if (!fits) {
        save_place();
        before = m_place;
    }
    bool edge = edge_known();
    m_file->TreeChanging(m_treeId);
    bool split = false;
    bool inserted = insert_at(0, m_stack.back().offset, entry, length, split);
    m_file->NoteTreeChange(m_treeId);
    if (!split) {
        m_version = current_version();
        if (edge && !m_failed)
            m_edge.version = m_version;
        return inserted;
    }
    if (before.kind != Place::Kind::OnEntry && inserted) {
        // Stand on the new entry.
        before.kind = Place::Kind::OnEntry;
        before.notYetReturned = true;
        before.recordId = Load32(entry + 6);
        EntryKey(entry, before.key);
    }
    m_place = before;
    return restore_place() && inserted;
}
