// database/storage/engine_transaction.cpp
//
// The transaction's steps: a page marked modified, the transaction begun
// with its journal, the journal's batches of before-images written and
// sealed before pages go in place, the header's words that mark the
// transaction in the file and end it, commit and rollback. The journal's
// format and protocol are in rollback_journal*.
#include "database/storage/engine_file.h"

#include "database/storage/btree_cursor.h"
#include "database/storage/page_header.h"
#include "database/storage/rollback_journal.h"
#include "runtime/error_reporter.h"

#include <algorithm>
#include <cstring>

namespace {

char const kModule[] = "tldbPlimsy";

}   // namespace

bool CachedPage::MarkModified(EngineFile* file)
{
    file->NoteChange();
    entryOffsetsValid = false;
    // A savepoint keeps the page as it was before a change the file accepts.
    if (dirty) {
        if (file->Error() == EngineFileError::Io)
            return false;
        file->KeepSavepointImage(this);
        return true;
    }
    if (!file->BeginTransaction())
        return false;
    file->KeepSavepointImage(this);
    return file->NoteModified(this);
}

// ---- The journal's steps -------------------------------------------------

// Writes a batch of before-images, each page's first, and its seal, under
// one sync, before any page of the batch goes in place.
bool EngineFile::journal_before_images(std::vector<CachedPage*> const& pages)
{
    for (CachedPage* page : pages) {
        uint32_t number = page->pageNumber;
        if (number >= m_oldPageCount || m_journaled.count(number))
            continue;
        if (!read_at(kEngineHeaderSize + uint64_t(number) * kPageSize, m_journal->ImageBytes(), kPageSize)
            || !m_journal->Append(number)) {
            SetError(EngineFileError::Io);
            return false;
        }
        m_journaled.insert(number);
    }
    if (m_journal->SealBatch())
        return true;
    SetError(EngineFileError::Io);
    return false;
}

// Pages go in place unsynced: the journal holds what they replace until the
// commit's one sync of the file takes them with the header's words.
bool EngineFile::write_pages(std::vector<CachedPage*> const& pages)
{
    if (!mark_transaction() || (!pages.empty() && !mark_in_file()))
        return false;
#ifndef NDEBUG
    // A page of the committed file goes in place only over a before-image
    // the journal holds under a seal: else a crash now loses what it held.
    for (CachedPage* page : pages)
        if (page->pageNumber < m_oldPageCount && !m_journaled.count(page->pageNumber))
            ReportFailedAssertion(kModule, __LINE__, "the page's before-image is journaled");
#endif
    for (CachedPage* page : pages)
        if (!write_at(kEngineHeaderSize + uint64_t(page->pageNumber) * kPageSize, page->bytes, kPageSize))
            return false;
    for (CachedPage* page : pages)
        page->dirty = false;
    return true;
}

std::vector<CachedPage*> EngineFile::dirty_pages(bool unpinnedOnly) const
{
    std::vector<CachedPage*> pages;
    for (auto const& [number, page] : m_cache)
        if (page->dirty && (!unpinnedOnly || page->pinCount == 0))
            pages.push_back(page);
    std::sort(pages.begin(), pages.end(),
              [](CachedPage* a, CachedPage* b) { return a->pageNumber < b->pageNumber; });
    return pages;
}

void EngineFile::close_journal()
{
    if (m_journal)
        m_journal->Close();
}

// The folder is not synced: a journal that comes back after a commit or a
// rollback that went in place is zero; one of a transaction that never went
// in place puts back what the file still has.
void EngineFile::drop_journal()
{
    close_journal();
    RemoveJournal(m_journalPath, m_journalHostPath);
}

bool EngineFile::retire_committed_journal()
{
    if (!m_journal->Retire()) {
        SetError(EngineFileError::Io);
        return false;
    }
    drop_journal();
    return true;
}

// ---- Transactions --------------------------------------------------------

bool EngineFile::NoteModified(CachedPage* page)
{
    if (!BeginTransaction())
        return false;
    page->dirty = true;
    uint8_t* bytes = page->bytes;
    if (PageTransaction(bytes) != m_transactionNumber) {
        SetPageTransaction(bytes, m_transactionNumber, m_modifiedHead);
        m_modifiedHead = page->pageNumber;
    }
    return true;
}

bool EngineFile::BeginTransaction()
{
    if (m_error == EngineFileError::Io)
        return false;
    if (m_inTransaction)
        return true;
    if (m_readOnly) {
        SetError(EngineFileError::ReadOnly);
        return false;
    }
    m_marked = false;
    m_flagInFile = false;
    m_batchesInFile = 0;
    if (!m_journal)
        m_journal = std::make_unique<JournalWriter>();
    // The journal keeps the file's first sector as committed (its header and
    // the start of page 0), which the flag's write shares.
    uint8_t* first = m_journal->FirstSector();
    uint32_t inFile = uint32_t(std::min<uint64_t>(kJournalFirstSectorSize,
                                                  kEngineHeaderSize + uint64_t(m_pageCount) * kPageSize));
    bool read = read_at(0, first, inFile);
    std::memset(first + inFile, 0, kJournalFirstSectorSize - inFile);
    // The transaction's tag, which its journal and, from the flag's write
    // on, the header's words carry; a file without an identity gets one
    // with it.
    m_identity = m_diskIdentity ? m_diskIdentity : next_random();
    do
        m_tag = next_random();
    while (m_tag == m_diskTag);
    if (!m_journal->Create(m_journalPath, m_journalHostPath, m_pageCount, read, m_transactionNumber, m_identity,
                           m_tag)) {
        SetError(EngineFileError::Io);
        drop_journal();
        return false;
    }
    m_inTransaction = true;
    m_oldPageCount = m_pageCount;
    m_journaled.clear();
    return true;
}

// Before the first change in place (a page, the header's words or the
// file's length): the journal, synced with its folder, which then marks the
// transaction while its header stands. Until then the file is as it was
// committed.
bool EngineFile::mark_transaction()
{
    if (m_marked)
        return true;
    if (!m_journal->Mark()) {
        SetError(EngineFileError::Io);
        return false;
    }
    m_marked = true;
    return true;
}

// Before pages of the batches sealed so far go in place: the header's flag
// set, its words of what went in place naming this transaction and those
// batches, the file's identity and the transaction's tag, in one write
// before the pages (the counters between stay as committed). A file that
// this write gives its identity has it durably before any page goes in
// place, at the cost of a sync once in the file's life: until then a
// journal is applied to it only as it was committed, page count and all.
bool EngineFile::mark_in_file()
{
    uint32_t batches = m_journal->Batches();
    if (m_flagInFile && m_batchesInFile == batches)
        return true;
    uint8_t header[kEngineHeaderSize] = {};
    SetHeaderInTransaction(header, true);
    SetHeaderNextRecordId(header, m_diskNextRecordId);
    SetHeaderCatalogRoot(header, m_diskCatalogRoot);
    SetHeaderInPlace(header, m_transactionNumber, batches);
    SetHeaderIdentity(header, m_identity);
    SetHeaderTag(header, m_tag);
    if (!write_at(kHeaderFlagSpan.at, header + kHeaderFlagSpan.at, kHeaderFlagSpan.size)
        || (!m_flagInFile && m_identity != m_diskIdentity && !flush_file()))
        return false;
    m_flagInFile = true;
    m_batchesInFile = batches;
    return true;
}

// The header's words (the transaction's number, the flag clear, the
// counters, what went in place, the identity and the tag) with the last
// pages, and one sync for the file: the journal's saved header undoes them
// while the journal stands.
bool EngineFile::write_end_header()
{
    uint8_t header[kEngineHeaderSize] = {};
    SetHeaderTransaction(header, m_transactionNumber);
    SetHeaderInTransaction(header, false);
    SetHeaderNextRecordId(header, m_nextRecordId);
    SetHeaderCatalogRoot(header, m_catalogRoot);
    SetHeaderInPlace(header, m_transactionNumber, m_batchesInFile);
    SetHeaderIdentity(header, m_identity);
    SetHeaderTag(header, m_tag);
    if (!mark_transaction() || !write_at(kHeaderCommitSpan.at, header + kHeaderCommitSpan.at, kHeaderCommitSpan.size)
        || !flush_file())
        return false;
    m_diskNextRecordId = m_nextRecordId;
    m_diskCatalogRoot = m_catalogRoot;
    m_diskIdentity = m_identity;
    m_diskTag = m_tag;
    return true;
}

void EngineFile::end_transaction()
{
    m_inTransaction = false;
    m_modifiedHead = kNoPage;
    m_journaled.clear();
    ++m_transactionNumber;
    if ((m_transactionNumber & 0xFFFFFF) == 0)   // stamp 0 means "reset by a rollback"
        ++m_transactionNumber;
}

bool EngineFile::Commit()
{
    if (m_error == EngineFileError::Io)
        return false;
    if (!m_inTransaction)
        return true;
    std::vector<CachedPage*> pages = dirty_pages(false);
    if (!journal_before_images(pages) || !write_pages(pages) || !write_end_header())
        return false;
    m_cache.ForgetCleanFrom();
    if (!retire_committed_journal())
        return false;
    end_transaction();
#ifndef NDEBUG
    m_cache.Check(this, m_inTransaction);
#endif
    return true;
}

bool EngineFile::Rollback()
{
    if (!m_inTransaction) {
        end_transaction();
        return true;
    }
    if (m_error == EngineFileError::Io)
        return false;
    TreeChanging(kNoPage);
    EngineOpenRefusal refusal = EngineOpenRefusal::None;
    if (!m_marked) {
        // Nothing went in place: the file is as it was committed.
        m_pageCount = m_oldPageCount;
        m_catalogRoot = m_diskCatalogRoot;
    } else {
        JournalExpectation expected;
        expected.transaction = m_transactionNumber;
        expected.batches = m_batchesInFile;
        // Retired as a commit's is, so that a journal that comes back after
        // a power loss cannot put the saved next record id back.
        if (!m_journal || !m_journal->IsOpen()
            || !restore_from_journal(m_journal->File(), true, expected, false, refusal) || !m_journal->Retire()) {
            // What went in place cannot be taken back: the file takes no
            // more changes, and its next open finds the journal as it is.
            SetError(EngineFileError::Io);
            return false;
        }
    }
    // What the cache holds of the transaction goes; pinned pages read again,
    // and checked as a page that loads is: one that fails is noted damaged.
    std::vector<CachedPage*> stale;
    for (auto const& [number, page] : m_cache)
        if (page->dirty || number >= m_pageCount || m_journaled.count(number))
            stale.push_back(page);
    m_cache.ForgetCleanFrom();
    for (CachedPage* page : stale) {
        page->dirty = false;
        page->entryOffsetsValid = false;
        page->fieldsChecked = false;   // read again below
        if (page->pinCount == 0) {
            m_cache.Drop(page);
            continue;
        }
        uint32_t number = page->pageNumber;
        if (number >= m_pageCount) {
            // Past the file's end: a zero page, which no cursor takes for
            // one of its tree's.
            std::memset(page->bytes, 0, kPageSize);
            continue;
        }
        bool holdsDeleted = false;
        if (!read_checked_page(page, number, false, holdsDeleted)) {
            // Its holders find a zero page: no byte of the refused one is
            // used.
            std::memset(page->bytes, 0, kPageSize);
            NoteDamage(number);
            continue;
        }
        // The deleted entries of earlier transactions go as they do when a
        // page loads, in memory only: the transaction is ending, and the
        // next change of the page writes it as it is then.
        if (holdsDeleted)
            purge_deleted_entries(page, false);
    }
    ++m_epoch;
    drop_journal();
    end_transaction();
#ifndef NDEBUG
    m_cache.Check(this, m_inTransaction);
#endif
    return true;
}
