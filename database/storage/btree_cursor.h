// database/storage/btree_cursor.h
//
// The B-tree of a table or of the catalog, and a cursor over it. Leaves hold
// the entries themselves in key order; interior pages hold separators (a
// child page and the key of the child's first entry when it was made), in
// key order. A tree starts as one leaf and grows at the root, so every leaf
// lies at the same depth.
//
// A cursor keeps a stack of positions (page number and offset) from the root
// down, and keeps the leaf it stands in pinned, so that a walk steps through
// the leaf's bytes directly. Each tree has a version that every structural
// change advances (and a purge or rollback advances for all); before such a
// change the file tells its open cursors, and each records the key and
// record id of the entry it stands on. A cursor whose stack was taken at an
// older version finds that place again before using the stack.
#pragma once

#include "database/storage/engine_file.h"
#include "database/storage/page_header.h"

#include <algorithm>
#include <set>
#include <vector>

class DataFile;

// Matches the live entries whose key starts with `key` (kind 0); any other
// kind matches nothing.
struct KeyFilter {
    KeyFilter(uint32_t comparisonKind, uint8_t const* bytes, uint32_t length)
        : kind(comparisonKind), key(bytes, bytes + length) { }
    uint32_t kind;
    EngineKey key;
};

struct PagePosition {
    uint32_t pageNumber;
    uint32_t offset;   // in the entry area; `used` is past the last entry
};

inline constexpr uint32_t kMaxTreeDepth = 48;

class BTreeCursor {
public:
    // `parent` (owned) is the catalog cursor standing on the table's entry,
    // nil for the catalog itself; `filter` is borrowed.
    BTreeCursor(EngineFile* file, BTreeCursor* parent, KeyFilter const* filter,
                uint8_t const* keyColumns, uint32_t keyColumnCount);
    // Inserts the deferred records, then frees everything.
    ~BTreeCursor();
    BTreeCursor(BTreeCursor const&) = delete;
    BTreeCursor& operator=(BTreeCursor const&) = delete;

    // Stands before the first entry again. The stack is reset at the first
    // use that needs it from the root; a seek first looks in the leaf the
    // cursor stood in.
    void Rewind();
    // Places the cursor where an entry with that key belongs: on the first
    // live entry not below it (or a deleted one with a greater key before
    // that), or past the last entry of a leaf. `exact` when a live entry with
    // an equal key exists there or first in the next leaf.
    bool Seek(uint8_t const* key, uint32_t length, bool& exact);
    bool Seek(EngineKey const& key, bool& exact) { return Seek(key.data(), uint32_t(key.size()), exact); }
    // Every leaf entry in key order, deleted ones included.
    bool Next() { return step_in_leaf() || next_checked(); }
    // The next live entry that passes the filter.
    bool NextMatch();

    bool IsPositioned();
    // Whether the current entry is live and passes the filter.
    bool CurrentMatches()
    {
        if (m_filter)
            return current_matches_filter();
        uint8_t* entry = CurrentEntry();
        return entry && !EntryIsDeleted(entry);
    }
    // The current leaf entry; its page stays pinned while the cursor stands
    // in it. Standing in its pinned leaf with its place current, the cursor
    // answers inline.
    uint8_t* CurrentEntry()
    {
        if (m_fastLeaf && up_to_date()) {
            uint32_t offset = m_stack.back().offset;
            if (offset < PageUsed(m_fastLeaf))
                return m_fastLeaf + kPageHeaderSize + offset;
        }
        return current_entry_checked();
    }
    bool MarkCurrentModified();
    // Inserts at the current position (splitting as needed).
    bool Insert(uint8_t const* entry, uint32_t length);
    // Marks the current entry deleted.
    bool Delete();
    // Delete, then Insert of the record in front of the entry deleted: the
    // cursor stays on that entry. A record that fits in the leaf goes in
    // under the page mark the deletion made.
    bool DeleteAndInsertInFront(uint8_t const* record, uint32_t length);
    // Makes DeleteAndInsertInFront call Delete and Insert, and an insert
    // that split the leaf find its place by a seek from the root, for tests
    // that compare the shortcuts with those plain ways.
    static void SetPlainReplaceForTesting(bool plain) { s_plainReplaceForTesting = plain; }
    // The file that collects an update's records with a new key; nil when it
    // cannot be made.
    DataFile* DeferredInserts();
    // Notes the key of a record put into that file, or taken out again; the
    // file holds it as pending until the record is inserted.
    void AddDeferredKey(EngineKey const& key);
    void RemoveDeferredKey(EngineKey const& key);
    // Whether updates wait in the file of deferred inserts.
    bool HasDeferredInserts() const { return m_deferred; }
    // Before a rollback of the transaction of that stamp: its deferred
    // records go (the rows they replaced come back), with their keys.
    void DropDeferredInsertsOf(uint32_t stamp);
    uint32_t TreeId() const { return m_treeId; }
    // A key buffer the cursor keeps for its caller, so that a caller making
    // a key for each row reuses one allocation; the cursor never reads it.
    EngineKey& CallerKey() { return m_callerKey; }

    // Called by the file before entries of that tree (kNoPage: any tree)
    // move: records the place unless it is recorded already.
    void BeforeTreeChange(uint32_t treeId);
    // Called by the file as it closes: the cursor lets go of its pages and
    // no longer touches the file, even when destroyed.
    void FileClosed()
    {
        m_leaf = m_fastLeaf = nullptr;
        m_fileClosed = true;
    }
    // For a cursor kept open between seeks: unpins the pages it and its
    // parent stand in, so that the cache treats them as any other, and
    // forgets its place when the tree changes instead of reading it (its
    // next use seeks anew).
    void ReleasePages();

    // The tree's version (see above), and whether every page the stacks of
    // the cursor and its parent stand in is still in the cache: a holder that
    // keeps the cursor between its own changes compares them.
    uint32_t TreeVersion() const { return current_version(); }
    bool StandsInCachedPages() const
    {
        for (PagePosition const& position : m_stack)
            if (!m_file->IsCached(position.pageNumber))
                return false;
        return !m_parent || m_parent->StandsInCachedPages();
    }

    // Whether a cursor done with can be kept for another walk of the same
    // tree (Rewind): it neither failed nor holds updates still to insert.
    bool Reusable() const { return !m_failed && !m_fileClosed && !m_deferred && m_deferredKeys.empty(); }
    bool HasKeyColumns(uint8_t const* keyColumns, uint32_t count) const
    {
        return m_keyColumns.size() == count && std::equal(m_keyColumns.begin(), m_keyColumns.end(), keyColumns);
    }

    EngineFile* File() const { return m_file; }
    // Whether the cursor stopped on damage or a failed change.
    bool Failed() const { return m_failed; }
    // Whether it stopped because its tree's catalog entry is gone (a rollback
    // removed the table); it reads nothing more.
    bool TreeGone() const { return m_treeGone; }
    uint32_t PageKindOfLeaf() const { return m_parent ? kTableLeafKind : kCatalogLeafKind; }
    uint8_t const* KeyColumns() const { return m_keyColumns.data(); }
    uint32_t KeyColumnCount() const { return uint32_t(m_keyColumns.size()); }
    BTreeCursor* Parent() const { return m_parent; }
    // The tree's root as its catalog entry (or the header) records it.
    uint32_t CurrentRoot();
    // The key of an entry of this tree's leaves.
    bool EntryKey(uint8_t const* entry, EngineKey& key) const
    {
        return MakeEntryKey(m_keyColumns.data(), uint32_t(m_keyColumns.size()), PageKindOfLeaf(),
                            entry, key);
    }

private:
    static bool s_plainReplaceForTesting;
    struct Busy;
    // What the cursor records of its place before a change to its tree, to
    // find it again afterwards: nothing, the key where an entry would stand
    // (the key a seek looked for, or that of an entry since gone), or the
    // entry of that key and record id.
    struct Place {
        enum class Kind : uint8_t { None, AtKey, OnEntry };
        Kind kind { Kind::None };
        bool notYetReturned { true };
        uint32_t recordId { 0 };
        EngineKey key;
    };
    // Whether m_place describes where the stack stands.
    enum class PlaceRecord : uint8_t {
        Recorded,   // it does (or the cursor stands nowhere)
        Due,        // the stack moved since: the place is recorded before the tree changes
        Released,   // as Due, after ReleasePages: a change forgets the place unless a leaf is pinned again
    };
    // What stands_past_the_end found: the stack's interior positions on the
    // tree's right edge, under the root its catalog entry records, at these
    // versions of the tree and of the catalog. An insert that fits in the
    // leaf changes no interior page and carries the finding on; any other
    // change makes the versions differ, and the next look checks every
    // level again.
    struct EdgeFinding {
        bool known { false };
        uint32_t version { 0 };
        uint32_t parentVersion { 0 };
    };
    // The last leaf a walk left (kNoPage: none) and the key of its last
    // entry. The key is never above one at or after the cursor's place in a
    // sound tree: a reset of the stack forgets it, and so does a look ahead
    // that the cursor comes back from.
    struct WalkCheck {
        uint32_t leaf { kNoPage };
        EngineKey key;
    };
    // The entry list's index after the one the last leaf search found: a
    // guess the next search checks, unless one of the last few guesses was
    // wrong (then `pause` counts the searches still made without it).
    struct LeafGuess {
        static constexpr uint32_t kMissPause = 8;
        size_t index { 0 };
        uint32_t pause { 0 };
    };

    // The walk's steps, the field reads and the checks they make are inline
    // here: each costs a call per row otherwise, which the scan and seek
    // benchmarks show.
    //
    // Whether the stack was taken at the tree's current version (and the
    // parent's too): then it needs no finding again.
    bool up_to_date() const
    {
        return !m_failed && m_version == current_version() && (!m_parent || m_parent->up_to_date());
    }
    bool revalidate() { return (!m_rewindPending && up_to_date()) || revalidate_stale(); }
    bool revalidate_stale();
    // For a catalog cursor: whether it stands on the live entry of that tree.
    bool stands_on_tree_entry(uint32_t treeId);
    uint8_t* current_entry_checked();
    // The step a walk takes most often: to the next entry inside the pinned
    // leaf, with the place current. Nil, with nothing changed, where the
    // checked step must go: leaving the leaf (from its last entry), a length
    // that runs past the page (damage), a stale place, a leaf whose records'
    // fields were not checked yet.
    uint8_t* step_in_leaf()
    {
        if (m_fastLeaf && !m_rewindPending && up_to_date()) {
            PagePosition& position = m_stack.back();
            uint32_t used = PageUsed(m_fastLeaf);
            if (position.offset < used) {
                uint32_t length = m_notYetReturned ? 0 : EntryLength(m_fastLeaf + kPageHeaderSize + position.offset);
                if (m_notYetReturned || (length && length < used - position.offset)) {
                    position.offset += length;
                    stepped();
                    return m_fastLeaf + kPageHeaderSize + position.offset;
                }
            }
        }
        return nullptr;
    }
    bool next_checked();
    static bool read_deferred(DataFile* file, std::vector<uint8_t>& record);
    bool filter_matches(uint8_t const* entry);
    bool current_matches_filter();
    // The steps between the states of the place; each sets what it changes
    // here and nowhere else. A step put the stack on another entry (or on
    // the one not yet given): what was recorded or found about the old
    // place no longer holds.
    void stepped()
    {
        m_notYetReturned = false;
        m_edge.known = false;
        m_record = PlaceRecord::Due;
    }
    // An operation reads the stack: a change records the place again
    // rather than forgetting it.
    void in_use();
    void clear_place();
    void place_at_key(uint8_t const* key, uint32_t length, bool found);
    // The invariant below, checked at the end of each operation in debug builds.
    void check_state() const;
    bool damaged(uint32_t pageNumber);
    // Before the fields of an entry of the pinned leaf are read: its
    // records' fields checked (false, the cursor failed, on damage).
    bool leaf_fields_checked();
    // The same for one entry of a table leaf read outside the walk.
    bool record_fields_checked(uint8_t* page, uint32_t pageNumber, uint8_t const* entry);
    bool descend(uint32_t child);
    bool leaf_expected(uint32_t origin);
    bool leaf_follows_walk();
    uint32_t current_version() const { return *m_treeCounter + m_file->Epoch(); }
    void pin_leaf();
    void unpin_leaf();
    void save_place();
    bool restore_place();
    bool stand_after_split(Place const& place);
    // Whether the entry at that offset of the page is the place's entry.
    bool holds_place_entry(Place const& place, uint32_t pageNumber, uint32_t offset);
    bool reset_stack();
    // The walk's step to the next entry. A leaf it reads from the file is
    // checked whole at once, unless only its first entry is looked at
    // (wholeLeaves false: the look into the next leaf of a seek).
    bool step(bool wholeLeaves = true);
    uint8_t* current_entry();
    std::vector<uint16_t> const& offsets_from(uint8_t* page, uint32_t offset);
    bool seek_stack(uint8_t const* key, uint32_t length, bool& exact);
    bool search_leaf(uint8_t* page, std::vector<uint16_t> const& offsets, KeyAgainstEntries const& order,
                     uint8_t const* key, uint32_t length, bool& exact);
    bool seek_in_current_leaf(uint8_t const* key, uint32_t length, bool& exact, bool& found);
    bool stands_past_the_end(uint8_t const* key, uint32_t length);
    bool edge_known() const;
    bool next_leaf_starts_with(uint8_t const* key, uint32_t length);
    bool position_valid(PagePosition const& position, uint32_t* kind = nullptr, uint32_t* origin = nullptr);
    bool advance(PagePosition& position);
    uint8_t* fetch(uint32_t pageNumber);
    uint8_t* fetch_to_walk(uint32_t pageNumber);   // FetchPageToWalk
    bool insert_at(uint32_t height, uint32_t offset, uint8_t const* bytes, uint32_t length, bool& split);
    bool parent_position(uint32_t height);
    bool insert_after_current(uint32_t height, std::vector<uint8_t> const& entry, bool& split);
    bool make_separator(uint32_t count, uint32_t child, uint32_t pageKind, uint8_t const* source,
                        std::vector<uint8_t>& separator);

    EngineFile* m_file;
    std::vector<uint8_t> m_keyColumns;
    BTreeCursor* m_parent;
    KeyFilter const* m_filter;
    DataFile* m_deferred { nullptr };
    std::multiset<EngineKey> m_deferredKeys;
    uint32_t m_treeId { 0 };
    uint32_t const* m_treeCounter { nullptr };

    // ---- The cursor's state ----------------------------------------------
    // Invariant (check_state tests the parts marked *):
    // * m_treeGone implies m_failed; a failed cursor reads nothing more
    //   until a rollback or a new cursor.
    // * A closed file (m_fileClosed) leaves no leaf pinned.
    // * m_fastLeaf is nil or m_leaf, and m_leaf's records' fields are
    //   checked while it is set and the stack is current.
    // * m_leaf, when set, is the pinned page of the deepest position, a leaf
    //   of this tree's kind, and m_leafDepth is 0 (not yet checked) or the
    //   stack's size.
    // - The stack is current when m_version is the tree's version (and the
    //   parent's stack is current); otherwise, or with m_rewindPending, the
    //   next use finds the place again (from m_place) or starts at the root.
    // - m_notYetReturned: the entry the stack stands on is still to be
    //   given by the walk's next step.
    // - m_record says whether m_place must be taken from the stack before a
    //   change: only steps that move the stack make it Due, only
    //   save_place, clear_place and a seek that stands nowhere make it
    //   Recorded.
    // - m_edge.known only where every level of the stack was checked at
    //   the versions it holds; a move of the stack forgets it.
    // * m_guess.pause never exceeds the pause a miss starts.
    // * m_busy only inside an operation.
    std::vector<PagePosition> m_stack;   // the root first, the deepest last
    uint8_t* m_leaf { nullptr };         // see the invariant
    // m_leaf where, as the last operation ended, its records' fields were
    // checked, else nil: the inline steps and reads test this one word (a
    // pinned leaf is the deepest position's, so the stack is not empty). A
    // change of m_leaf clears it, and the end of every operation sets it
    // again. A page's records lose their check only as a rollback or a
    // rollback to a savepoint reads them again, which advances every tree's
    // version: the inline paths, which also ask whether the stack is
    // current, then take the checked ones.
    uint8_t* m_fastLeaf { nullptr };
    uint32_t m_version { 0 };            // the tree's version the stack was taken at
    bool m_notYetReturned { true };
    bool m_rewindPending { false };      // see Rewind
    bool m_failed { false };
    bool m_treeGone { false };           // see TreeGone
    bool m_fileClosed { false };
    bool m_busy { false };               // inside an operation: the file does not ask for the place
    uint32_t m_leafDepth { 0 };          // the stack's size at a leaf, 0 until one is reached
    uint32_t m_leafOrigin { 0 };         // the origin word of the tree's leaves
    Place m_place;
    PlaceRecord m_record { PlaceRecord::Recorded };
    EdgeFinding m_edge;
    WalkCheck m_walk;
    LeafGuess m_guess;

    // Buffers kept from one use to the next.
    EngineKey m_scratchKey;
    EngineKey m_callerKey;   // see CallerKey
    std::vector<uint16_t> m_offsets;
    std::vector<PagePosition> m_lookAheadFrom;   // see next_leaf_starts_with
};

// The sum of the weights (1 a leaf entry, a separator's count) of the
// entries from `offset` over `length` bytes of a page.
uint32_t CountLeafEntries(uint8_t const* page, uint32_t offset, uint32_t length);
uint32_t EntryWeight(uint8_t const* page, uint8_t const* entry);
