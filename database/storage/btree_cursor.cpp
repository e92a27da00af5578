// database/storage/btree_cursor.cpp
//
// The cursor itself: making and destroying it (the destructor inserts the
// deferred records), its root, the leaf it keeps pinned, the states of its
// recorded place and the invariant over them, finding its place again after
// a change to the tree, and the checks that find a damaged tree on the way
// down; search and seek (the binary search of a page's entries, a
// one-integer key compared in place, the descent, the seek that stays in
// the leaf the cursor stands in, the append past the tree's last entry that
// needs no descent), and the walk in key order with its key filter. They
// share one file so that the small steps they call stay inline. Insert and
// split are in btree_cursor_insert.cpp, delete and the deferred inserts in
// btree_cursor_delete.cpp.
#include "database/storage/btree_cursor_shared.h"

#include "files/data_file/data_file.h"
#include "runtime/error_reporter.h"

using namespace btree_cursor_shared;

BTreeCursor::BTreeCursor(EngineFile* file, BTreeCursor* parent, KeyFilter const* filter,
                         uint8_t const* keyColumns, uint32_t keyColumnCount)
    : m_file(file), m_keyColumns(keyColumns, keyColumns + keyColumnCount), m_parent(parent),
      m_filter(filter)
{
    if (parent) {
        uint8_t* entry = parent->CurrentEntry();
        m_treeId = entry ? EntryRecordId(entry) : 0xFFFFFFFF;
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
    uint32_t root = entry ? CatalogRoot(entry) : kNoPage;
    return root;
}

uint8_t* BTreeCursor::fetch(uint32_t pageNumber)
{
    uint8_t* page = m_file->FetchPage(pageNumber);
    if (!page)
        m_failed = true;
    return page;
}

uint8_t* BTreeCursor::fetch_to_walk(uint32_t pageNumber)
{
    uint8_t* page = m_file->FetchPageToWalk(pageNumber);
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
    uint32_t kind = PageKind(page);
    if (kind == kInteriorPageKind) {
        m_file->ReleasePage(page);
    } else if (kind != PageKindOfLeaf()) {
        m_file->ReleasePage(page);
        damaged(m_stack.back().pageNumber);
    } else {
        m_leaf = page;
        m_fastLeaf = nullptr;
    }
}

bool BTreeCursor::leaf_fields_checked()
{
    if (m_file->CheckRecordFields(m_leaf))
        return true;
    unpin_leaf();
    m_failed = true;
    return false;
}

bool BTreeCursor::record_fields_checked(uint8_t* page, uint32_t pageNumber, uint8_t const* entry)
{
    if (CachedPageOf(page)->fieldsChecked || PageKind(page) != kTableLeafKind
        || RecordFieldsValid(entry, EntryLength(entry)))
        return true;
    return damaged(pageNumber);
}

void BTreeCursor::unpin_leaf()
{
    if (m_leaf)
        m_file->ReleasePage(std::exchange(m_leaf, nullptr));
    m_fastLeaf = nullptr;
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
    bool madeAsRoot = PageOrigin(page) == root;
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
    check(!m_fastLeaf || (m_fastLeaf == m_leaf && !m_stack.empty()), __LINE__,
          "!m_fastLeaf || (m_fastLeaf == m_leaf && !m_stack.empty())");
    check(!m_fastLeaf || !up_to_date() || CachedPageOf(m_fastLeaf)->fieldsChecked, __LINE__,
          "m_fastLeaf's fields checked while the stack is current");
    check(!m_busy, __LINE__, "!m_busy");
    check(m_guess.pause <= LeafGuess::kMissPause, __LINE__, "m_guess.pause <= kMissPause");
    if (m_leaf && !m_failed) {
        check(!m_stack.empty() && CachedPageOf(m_leaf)->pageNumber == m_stack.back().pageNumber, __LINE__,
              "m_leaf is the deepest position's page");
        check(PageKind(m_leaf) == PageKindOfLeaf(), __LINE__, "m_leaf is a leaf of the tree");
        check(!m_leafDepth || m_leafDepth == m_stack.size(), __LINE__, "m_leafDepth is the stack's size");
    }
}
#endif

bool BTreeCursor::position_valid(PagePosition const& position, uint32_t* kind, uint32_t* origin)
{
    uint8_t* page = fetch(position.pageNumber);
    if (!page)
        return false;
    bool valid = position.offset < PageUsed(page);
    if (kind)
        *kind = PageKind(page);
    if (origin)
        *origin = PageOrigin(page);
    m_file->ReleasePage(page);
    return valid;
}

bool BTreeCursor::advance(PagePosition& position)
{
    uint8_t* page = fetch(position.pageNumber);
    if (!page)
        return false;
    uint32_t length = position.offset < PageUsed(page) ? EntryLength(entry_at(page, position.offset)) : 0;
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
    if (PageKind(page) != kInteriorPageKind && m_stack.back().offset < PageUsed(page)) {
        uint8_t* entry = entry_at(page, m_stack.back().offset);
        if (record_fields_checked(page, m_stack.back().pageNumber, entry) && EntryKey(entry, m_place.key)) {
            m_place.kind = Place::Kind::OnEntry;
            m_place.recordId = EntryRecordId(entry);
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
    m_fastLeaf = nullptr;
    for (;;) {
        if (uint8_t* entry = current_entry()) {
            EntryKey(entry, m_scratchKey);
            uint32_t id = EntryRecordId(entry);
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
    m_fastLeaf = nullptr;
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
    return restore_place();
}

bool BTreeCursor::stands_on_tree_entry(uint32_t treeId)
{
    uint8_t* entry = current_entry();
    return entry && !EntryIsDeleted(entry) && EntryRecordId(entry) == treeId;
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

// ---- Seek ----------------------------------------------------------------

namespace {

// The start of every entry of a page from the one at `from` on.
void list_entries(uint8_t* page, uint32_t from, std::vector<uint16_t>& offsets)
{
    offsets.clear();
    for (uint32_t at = from, used = PageUsed(page); at < used;) {
        offsets.push_back(uint16_t(at));
        uint32_t size = EntryLength(entry_at(page, at));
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
        uint32_t kind = PageKind(page);
        if ((kind != kInteriorPageKind && kind != PageKindOfLeaf())
            || (kind != kInteriorPageKind && !leaf_expected(PageOrigin(page)))) {
            m_file->ReleasePage(page);
            return damaged(position.pageNumber);
        }
        std::vector<uint16_t> const& offsets = offsets_from(page, position.offset);
        KeyAgainstEntries order(key, length, m_keyColumns.data(), uint32_t(m_keyColumns.size()), kind);
        if (kind != kInteriorPageKind) {
            if (!CachedPageOf(page)->fieldsChecked)
                order.CheckRecords();
            return search_leaf(page, offsets, order, key, length, exact);
        }
        uint16_t const* at = offsets.data();
        size_t count = offsets.size();
        size_t low = first_not_below(page, at, count, order);
        // The last live separator below the key leads to the child where an
        // entry with the key belongs; with none, the first live one not below.
        int64_t lastLess = -1;
        for (size_t i = low; i-- > 0;)
            if (!EntryIsDeleted(entry_at(page, at[i]))) {
                lastLess = at[i];
                break;
            }
        size_t found = low;
        while (found < count && EntryIsDeleted(entry_at(page, at[found])))
            ++found;
        uint32_t used = PageUsed(page);
        position.offset = lastLess >= 0 ? uint32_t(lastLess) : found < count ? at[found] : used;
        if (position.offset >= used) {
            m_file->ReleasePage(page);
            return false;
        }
        uint32_t child = SeparatorChild(entry_at(page, position.offset));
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
    while (found < count && EntryIsDeleted(entry_at(page, at[found])) && order(entry_at(page, at[found])) == 0)
        ++found;
    m_guess.index = found + 1;
    uint32_t used = PageUsed(page);
    position.offset = found < count ? at[found] : used;
    exact = found < count && order(entry_at(page, at[found])) == 0;
    if (order.MetMalformed()) {
        exact = false;
        m_file->ReleasePage(page);
        return damaged(position.pageNumber);
    }
    m_leaf = page;
    m_fastLeaf = nullptr;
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
    m_fastLeaf = nullptr;
    bool savedFlag = m_notYetReturned;
    bool equal = false;
    m_notYetReturned = false;
    while (step(false)) {
        if (!m_leaf)
            break;
        uint8_t* entry = entry_at(m_leaf, m_stack.back().offset);
        bool live = !EntryIsDeleted(entry);
        if (live) {
            if (!record_fields_checked(m_leaf, m_stack.back().pageNumber, entry))
                break;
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
    m_fastLeaf = nullptr;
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
        uint32_t kind = PageKind(page);
        std::vector<uint16_t> const& offsets = entry_offsets(page);
        bool along = !offsets.empty() && kind == (leaf ? PageKindOfLeaf() : kInteriorPageKind);
        if (along) {
            uint8_t* last = entry_at(page, offsets.back());
            if (leaf && !record_fields_checked(page, position.pageNumber, last))
                return false;
            along = leaf ? position.offset == PageUsed(page)
                         : position.offset == offsets.back() && !EntryIsDeleted(last)
                               && SeparatorChild(last) == m_stack[level + 1].pageNumber;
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
    uint32_t kind = PageKind(page);
    bool inside = kind == PageKindOfLeaf() && PageOrigin(page) == m_leafOrigin;
    std::vector<uint16_t> const* offsets = nullptr;
    KeyAgainstEntries order(key, length, m_keyColumns.data(), uint32_t(m_keyColumns.size()), kind);
    if (inside) {
        if (!CachedPageOf(page)->fieldsChecked)
            order.CheckRecords();
        offsets = &entry_offsets(page);
        inside = offsets->size() >= 2 && order(entry_at(page, offsets->front())) > 0
                 && order(entry_at(page, offsets->back())) <= 0;
        if (order.MetMalformed()) {
            m_file->ReleasePage(page);
            found = false;
            damaged(m_stack.back().pageNumber);
            return true;
        }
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

// ---- Walk ----------------------------------------------------------------

// One step of the walk, without the staleness check. Within the pinned
// leaf it moves over the page's bytes; the way to the next leaf goes
// through the positions above.
bool BTreeCursor::step(bool wholeLeaves)
{
    m_edge.known = false;   // found again where a seek needs it
    if (m_leaf && !m_stack.empty()) {
        PagePosition& position = m_stack.back();
        uint32_t used = PageUsed(m_leaf);
        if (position.offset < used) {
            if (m_notYetReturned) {
                m_notYetReturned = false;
                return true;
            }
            uint32_t length = EntryLength(entry_at(m_leaf, position.offset));
            if (!length || length > used - position.offset)
                return damaged(position.pageNumber);
            position.offset += length;
            if (position.offset < used)
                return true;
            // Leaving the leaf: its last entry is the last the walk gave.
            uint8_t* last = entry_at(m_leaf, position.offset - length);
            if (!record_fields_checked(m_leaf, position.pageNumber, last))
                return false;
            m_walk.leaf = EntryKey(last, m_walk.key) ? position.pageNumber : kNoPage;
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
            if (descended && m_walk.leaf != kNoPage
                && !record_fields_checked(m_leaf, m_stack.back().pageNumber, entry_at(m_leaf, 0)))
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
        uint32_t child = SeparatorChild(entry_at(page, m_stack.back().offset));
        m_file->ReleasePage(page);
        if (!descend(child))
            return false;
        descended = true;
        // The walk reads every record of the page it comes to: read from
        // the file, the page has its records' fields checked in the one
        // pass over its structure.
        uint8_t* next = wholeLeaves ? fetch_to_walk(child) : fetch(child);
        if (!next)
            return false;
        m_notYetReturned = m_stack.back().offset < PageUsed(next);
        m_file->ReleasePage(next);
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
        if (entry && !EntryIsDeleted(entry) && (!m_filter || filter_matches(entry)))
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
    return m_leaf ? m_stack.back().offset < PageUsed(m_leaf) : position_valid(m_stack.back());
}

bool BTreeCursor::current_matches_filter()
{
    uint8_t* entry = CurrentEntry();
    bool matches = entry && !EntryIsDeleted(entry) && filter_matches(entry);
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
    if (m_leaf && !leaf_fields_checked())
        return nullptr;
    if (!m_leaf || m_stack.back().offset >= PageUsed(m_leaf))
        return nullptr;
    return entry_at(m_leaf, m_stack.back().offset);
}
