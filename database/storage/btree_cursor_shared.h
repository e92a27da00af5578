// database/storage/btree_cursor_shared.h
//
// What the files of the B-tree cursor share: the reads of a page's entry
// area, the module name its consistency checks report under, and the guard
// that marks the cursor inside one of its operations.
#pragma once

#include "database/storage/btree_cursor.h"

namespace btree_cursor_shared {

inline constexpr char kModule[] = "tldbPlimsy";

inline uint8_t* entry_at(uint8_t* page, uint32_t offset)
{
    return page + kPageHeaderSize + offset;
}

}   // namespace btree_cursor_shared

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
        if (!m_outer) {
            uint8_t* leaf = m_cursor->m_leaf;
            m_cursor->m_fastLeaf = leaf && !m_cursor->m_failed && !m_cursor->m_stack.empty()
                                           && CachedPageOf(leaf)->fieldsChecked
                                       ? leaf
                                       : nullptr;
        }
#ifndef NDEBUG
        if (!m_outer)
            m_cursor->check_state();
#endif
    }
    BTreeCursor* m_cursor;
    bool m_outer;
};
