// database/storage/btree_cursor_delete.cpp
//
// Changes in place (marking the current page modified, deleting the current
// entry) and the file of deferred inserts, where an update puts records
// whose key changed until the cursor is destroyed.
#include "database/storage/btree_cursor_shared.h"

#include "files/data_file/data_file.h"
#include "files/streams/stream_mechanism.h"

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

bool BTreeCursor::Delete()
{
    uint8_t* entry = CurrentEntry();
    if (!entry)
        return false;
    // Only the entry's status changes: the page keeps its entry offsets.
    CachedPage* cached = CachedPageOf(m_leaf);
    bool offsetsKnown = cached->entryOffsetsValid;
    if (!cached->MarkModified(m_file))
        return false;
    cached->entryOffsetsValid = offsetsKnown;
    // An entry that this transaction inserted is simply gone: a rollback must
    // not bring it back.
    bool ownInsert = EntryIsLive(entry) && EntryStamp(entry) == m_file->TransactionStamp();
    SetEntryStatus(entry, kEntryDeleted, ownInsert ? 0 : m_file->TransactionNumber());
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
