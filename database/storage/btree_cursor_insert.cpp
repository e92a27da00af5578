// database/storage/btree_cursor_insert.cpp
//
// Insert and split: an entry goes in at the cursor's position; a page that
// cannot hold it splits, its tail moving to new pages whose separators go
// into the parent, and a root that splits grows the tree by one level.
#include "database/storage/btree_cursor_shared.h"

#include "runtime/error_reporter.h"

#include <algorithm>
#include <cstring>

using namespace btree_cursor_shared;

namespace {

// An entry of `length` bytes put in at `offset` of a page whose entry
// offsets were known before it was marked modified (`offsetsKnown`): an
// append adds one offset, an entry put in at another's start moves those
// from there on by its length; any other change leaves them to be listed
// again.
void note_inserted_entry(CachedPage* cached, bool offsetsKnown, bool append, uint32_t offset,
                         uint8_t const* bytes, uint32_t length)
{
    std::vector<uint16_t>& known = cached->entryOffsets;
    if (!offsetsKnown || !length || EntryLength(bytes) != length)
        return;
    if (append) {
        known.push_back(uint16_t(offset));
        cached->entryOffsetsValid = true;
        return;
    }
    auto at = std::lower_bound(known.begin(), known.end(), uint16_t(offset));
    if (at != known.end() && *at == offset) {
        for (auto later = at; later != known.end(); ++later)
            *later = uint16_t(*later + length);
        known.insert(at, uint16_t(offset));
        cached->entryOffsetsValid = true;
    }
}

}   // namespace

uint32_t EntryWeight(uint8_t const* page, uint8_t const* entry)
{
    return PageKind(page) == kInteriorPageKind ? SeparatorCount(entry) : 1;
}

uint32_t CountLeafEntries(uint8_t const* page, uint32_t offset, uint32_t length)
{
    uint32_t count = 0;
    uint8_t const* area = page + kPageHeaderSize;
    bool interior = PageKind(page) == kInteriorPageKind;   // else each entry weighs 1
    for (uint32_t at = offset, end = offset + length; at < end;) {
        uint32_t size = EntryLength(area + at);
        if (!size)
            break;
        count += interior ? SeparatorCount(area + at) : 1;
        at += size;
    }
    return count;
}

bool BTreeCursor::make_separator(uint32_t count, uint32_t child, uint32_t pageKind, uint8_t const* source,
                                 std::vector<uint8_t>& separator)
{
    EngineKey key;
    if (!MakeEntryKey(m_keyColumns.data(), uint32_t(m_keyColumns.size()), pageKind, source, key))
        return false;
    separator.assign(kSeparatorKeyAt + key.size(), 0);
    SetEntryLength(separator.data(), uint32_t(separator.size()));
    SetEntryStatus(separator.data(), kEntryLive, m_file->TransactionNumber());
    SetSeparatorCount(separator.data(), count);
    SetSeparatorChild(separator.data(), child);
    std::memcpy(SeparatorKey(separator.data()), key.data(), key.size());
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
    uint32_t root;
    uint8_t* page = m_file->NewPage(InFileByteOrder(kInteriorPageKind), 0, root);
    if (!page) {
        m_failed = true;
        return false;
    }
    SetPageOrigin(page, root);
    uint8_t* separator = entry_at(page, 0);
    SetEntryLength(separator, kSeparatorKeyAt);
    SetEntryStatus(separator, kEntryLive, m_file->TransactionNumber());
    SetSeparatorCount(separator, 0);
    SetSeparatorChild(separator, oldRoot);
    SetPageUsed(page, kSeparatorKeyAt);
    m_file->ReleasePage(page);
    if (!m_parent) {
        m_file->SetCatalogRoot(root);
    } else {
        if (!m_parent->MarkCurrentModified())
            return false;
        uint8_t* entry = m_parent->CurrentEntry();
        if (!entry)
            return false;
        SetCatalogRoot(entry, root);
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
    // An entry that fits keeps the entry offsets that the page knows: an
    // append adds one, an entry put in at another's start moves those from
    // there on by its length.
    CachedPage* cached = CachedPageOf(page);
    std::vector<uint16_t>& known = cached->entryOffsets;
    bool offsetsKnown = cached->entryOffsetsValid;
    bool appendKeepsOffsets = offsetsKnown && offset >= PageUsed(page)
                              && (known.empty() ? PageUsed(page) == 0
                                                : known.back() + EntryLength(entry_at(page, known.back())) == PageUsed(page));
    if (!cached->MarkModified(m_file)) {
        m_file->ReleasePage(page);
        return false;
    }
    uint32_t used = PageUsed(page);
    if (offset > used)
        offset = used;
    uint32_t tail = used - offset;
    uint8_t* area = page + kPageHeaderSize;
    if (used + length <= kMaxRecordBlockLength) {
        std::memmove(area + offset + length, area + offset, tail);
        std::memcpy(area + offset, bytes, length);
        SetPageUsed(page, used + length);
        if (position.offset >= offset)
            position.offset += length;
        note_inserted_entry(cached, offsetsKnown, appendKeepsOffsets, offset, bytes, length);
        m_file->ReleasePage(page);
        return true;
    }
    // The tail's first entry gives a separator its key; the tail carries to
    // its new page whether its records' fields were checked.
    bool fieldsChecked = CachedPageOf(page)->fieldsChecked;
    if (tail && !record_fields_checked(page, pageNumber, area + offset)) {
        m_file->ReleasePage(page);
        return false;
    }
    split = true;
    if (!parent_position(height)) {
        m_file->ReleasePage(page);
        return false;
    }
    uint32_t kindWord = PageKindWord(page);
    uint32_t originWord = PageOriginWord(page);
    uint32_t kind = PageKind(page);
    // The tail's entries under its separator: in a leaf whose entry offsets
    // are known, those from the insert point on, each of weight 1.
    uint32_t tailCount = offsetsKnown && kind != kInteriorPageKind
                             ? uint32_t(known.end() - std::lower_bound(known.begin(), known.end(), uint16_t(offset)))
                             : CountLeafEntries(page, offset, tail);
    std::vector<uint8_t> first, second;
    bool done = false;
    uint32_t q1, q2;
    if (offset + length <= kMaxRecordBlockLength) {
        // The tail moves to a new page; the bytes go in where it was.
        if (uint8_t* other = m_file->NewPage(kindWord, originWord, q1)) {
            std::memcpy(other + kPageHeaderSize, area + offset, tail);
            SetPageUsed(other, tail);
            CachedPageOf(other)->fieldsChecked = fieldsChecked;
            done = make_separator(tailCount, q1, kind, area + offset, first);
            std::memset(area + offset, 0, tail);
            std::memcpy(area + offset, bytes, length);
            SetPageUsed(page, offset + length);
            m_file->ReleasePage(other);
        }
    } else if (length + tail <= kMaxRecordBlockLength) {
        // The bytes and the tail move to a new page.
        if (uint8_t* other = m_file->NewPage(kindWord, originWord, q1)) {
            std::memcpy(other + kPageHeaderSize, bytes, length);
            std::memcpy(other + kPageHeaderSize + length, area + offset, tail);
            SetPageUsed(other, length + tail);
            CachedPageOf(other)->fieldsChecked = fieldsChecked;
            done = make_separator(tailCount + EntryWeight(page, bytes), q1, kind,
                                  bytes, first);
            std::memset(area + offset, 0, tail);
            SetPageUsed(page, offset);
            m_file->ReleasePage(other);
        }
    } else {
        // The bytes alone on one new page, the tail on another.
        uint8_t* one = m_file->NewPage(kindWord, originWord, q1);
        uint8_t* two = one ? m_file->NewPage(kindWord, originWord, q2) : nullptr;
        if (one && two) {
            std::memcpy(one + kPageHeaderSize, bytes, length);
            SetPageUsed(one, length);
            std::memcpy(two + kPageHeaderSize, area + offset, tail);
            SetPageUsed(two, tail);
            CachedPageOf(two)->fieldsChecked = fieldsChecked;
            done = make_separator(tailCount, q2, kind, area + offset, second)
                   && make_separator(EntryWeight(page, bytes), q1, kind, bytes, first);
            std::memset(area + offset, 0, tail);
            SetPageUsed(page, offset);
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
    if (offset < PageUsed(page))
        offset += EntryLength(entry_at(page, offset));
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
    bool fits = m_leaf && PageUsed(m_leaf) + length <= kMaxRecordBlockLength;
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
        before.recordId = EntryRecordId(entry);
        EntryKey(entry, before.key);
    }
    m_place = before;
    if (inserted && !s_plainReplaceForTesting && stand_after_split(before))
        return true;
    return restore_place() && inserted;
}

bool BTreeCursor::holds_place_entry(Place const& place, uint32_t pageNumber, uint32_t offset)
{
    uint8_t* page = fetch(pageNumber);
    if (!page)
        return false;
    bool holds = false;
    uint32_t used = PageUsed(page);
    if (PageKind(page) == PageKindOfLeaf() && offset < used) {
        uint8_t const* entry = entry_at(page, offset);
        uint32_t length = EntryLength(entry);
        holds = length >= kRecordHeaderSize && length <= used - offset && EntryRecordId(entry) == place.recordId
                && record_fields_checked(page, pageNumber, entry) && EntryKey(entry, m_scratchKey)
                && CompareKeys(m_scratchKey, place.key) == 0 && leaf_expected(PageOrigin(page));
    }
    m_file->ReleasePage(page);
    return holds;
}

// A split of the leaf leaves the entry of the place first on the page whose
// separator follows the split page's in the parent: the tail that moved out
// starts with it, or the bytes put in past the page's last entry are it.
// The cursor stands there as a seek from the root would put it; false,
// nothing changed, where that page does not hold the entry.
bool BTreeCursor::stand_after_split(Place const& place)
{
    if (place.kind != Place::Kind::OnEntry || m_stack.size() < 2 || m_failed)
        return false;
    PagePosition& parent = m_stack[m_stack.size() - 2];
    uint8_t* page = fetch(parent.pageNumber);
    if (!page)
        return false;
    uint32_t used = PageUsed(page);
    uint32_t next = used;
    if (PageKind(page) == kInteriorPageKind && parent.offset < used)
        next = parent.offset + EntryLength(entry_at(page, parent.offset));
    uint32_t child = next >= parent.offset && next < used && used - next >= kSeparatorKeyAt ? SeparatorChild(entry_at(page, next))
                                                                                  : kNoPage;
    m_file->ReleasePage(page);
    if (child == kNoPage || child >= m_file->PageCount() || !holds_place_entry(place, child, 0))
        return false;
    unpin_leaf();
    parent.offset = next;
    m_stack.back() = { child, 0 };
    m_edge.known = false;
    m_walk.leaf = kNoPage;
    pin_leaf();
    m_notYetReturned = place.notYetReturned;
    return m_leaf != nullptr || restore_place();
}

bool BTreeCursor::DeleteAndInsertInFront(uint8_t const* record, uint32_t length)
{
    if (s_plainReplaceForTesting)
        return Delete() && Insert(record, length);
    if (!Delete())
        return false;
    // The record fits in the leaf the cursor stands in, pinned and at the
    // tree's version: the page that the deletion marked modified takes it in
    // front of the entry, as an insert at the current offset would.
    PagePosition* position = m_stack.empty() ? nullptr : &m_stack.back();
    CachedPage* cached = m_leaf ? CachedPageOf(m_leaf) : nullptr;
    if (!cached || m_rewindPending || !up_to_date() || !cached->dirty || cached->pageNumber != position->pageNumber
        || position->offset >= PageUsed(m_leaf) || !length || length > kMaxRecordBlockLength
        || PageUsed(m_leaf) + length > kMaxRecordBlockLength)
        return Insert(record, length);
    Busy busy(this);
    bool edge = edge_known();
    m_file->TreeChanging(m_treeId);
    uint32_t offset = position->offset;
    uint32_t used = PageUsed(m_leaf);
    uint8_t* area = m_leaf + kPageHeaderSize;
    bool offsetsKnown = cached->entryOffsetsValid;
    cached->entryOffsetsValid = false;   // until they are moved with the entries
    std::memmove(area + offset + length, area + offset, used - offset);
    std::memcpy(area + offset, record, length);
    SetPageUsed(m_leaf, used + length);
    position->offset += length;
    note_inserted_entry(cached, offsetsKnown, false, offset, record, length);
    m_file->NoteTreeChange(m_treeId);
    m_version = current_version();
    if (edge && !m_failed)
        m_edge.version = m_version;
    return true;
}

bool BTreeCursor::s_plainReplaceForTesting = false;
