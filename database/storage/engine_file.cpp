// database/storage/engine_file.cpp: the file header, opening and creating,
// the page cache and the transaction steps. The rollback journal they call
// is in rollback_journal*.
#include "database/storage/engine_file.h"

#include "database/storage/btree_cursor.h"
#include "database/storage/page_header.h"
#include "database/storage/rollback_journal.h"
#include "files/data_file/data_file.h"
#include "platform/process/modules.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace {

constexpr uint32_t kSpillBatch = 64;
constexpr size_t kSparePages = 64;

EngineOpenRefusal g_open_refusal = EngineOpenRefusal::None;
uint32_t g_open_refusal_page = kNoPage;

// With the validation at the end of this file: the page's own structure,
// and the records' fields as well or not.
enum class Fields : uint8_t { Checked, Deferred };
bool validate_page(uint8_t const* page, uint32_t pageCount, Fields fields, bool& holdsDeleted);

}   // namespace

bool EngineHeaderReadable(uint8_t const* header)
{
    return HeaderMagic(header) == kEngineMagic && HeaderVersion(header) == kEngineVersion;
}

bool CachedPage::MarkModified(EngineFile* file)
{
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

EngineFile::~EngineFile()
{
    EndSavepoint();
    for (auto& [number, page] : m_pages)
        delete page;
    for (CachedPage* page : m_sparePages)
        delete page;
    delete m_file;
}

void EngineFile::NoteTreeChange(uint32_t treeId)
{
    ++m_treeVersions[treeId];
}

void EngineFile::DetachCursor(BTreeCursor* cursor)
{
    // Cursors close mostly in the reverse order of their opening.
    for (size_t i = m_cursors.size(); i-- > 0;)
        if (m_cursors[i] == cursor) {
            m_cursors.erase(m_cursors.begin() + std::ptrdiff_t(i));
            return;
        }
}

void EngineFile::TreeChanging(uint32_t treeId)
{
    for (size_t i = 0; i < m_cursors.size(); ++i)
        m_cursors[i]->BeforeTreeChange(treeId);
}

void EngineFile::SetError(EngineFileError error)
{
    if (m_error != EngineFileError::Io)
        m_error = error;
}

void EngineFile::NoteDamage(uint32_t page)
{
    SetError(EngineFileError::Damaged);
    m_damagedPage = page;
    ++m_damageCount;
}

void EngineFile::RemovePendingKey(uint32_t treeId, EngineKey const& key)
{
    auto tree = m_pendingKeys.find(treeId);
    if (tree == m_pendingKeys.end())
        return;
    auto found = tree->second.find(key);
    if (found != tree->second.end())
        tree->second.erase(found);
    if (tree->second.empty())
        m_pendingKeys.erase(tree);
}

bool EngineFile::IsPendingKey(uint32_t treeId, EngineKey const& key) const
{
    auto tree = m_pendingKeys.find(treeId);
    return tree != m_pendingKeys.end() && tree->second.count(key);
}

void EngineFile::ClearError()
{
    if (m_error != EngineFileError::Io)
        m_error = EngineFileError::None;
}

// Pages are read and written mostly one after another: the file's position
// is kept, and set only where it is not already the one wanted.
bool EngineFile::seek(uint64_t offset)
{
    if (m_position == offset)
        return true;
    m_position = kUnknownPosition;
    if (!m_file->SetPosition(offset))
        return false;
    m_position = offset;
    return true;
}

bool EngineFile::write_at(uint64_t offset, uint8_t const* bytes, uint32_t count)
{
    if (seek(offset) && WriteEngineFileHere(m_file, EngineFileRole::Database, offset, bytes, count)) {
        m_position = offset + count;
        return true;
    }
    m_position = kUnknownPosition;
    SetError(EngineFileError::Io);
    return false;
}

bool EngineFile::read_at(uint64_t offset, uint8_t* bytes, uint32_t count)
{
    uint32_t actual = 0;
    if (seek(offset) && m_file->Read(bytes, count, &actual)) {
        m_position = offset + actual;
        return actual == count;
    }
    m_position = kUnknownPosition;
    return false;
}

bool EngineFile::set_length(uint64_t length)
{
    // Setting the length puts the position back where it was; a failure
    // may leave it anywhere.
    if (!TakeEngineFileStep(EngineFileStepKind::SetLength, EngineFileRole::Database, length)
        || m_file->SetLength(length))
        return true;
    m_position = kUnknownPosition;
    return false;
}

bool EngineFile::flush_file()
{
    if (SyncEngineFile(m_file, EngineFileRole::Database))
        return true;
    SetError(EngineFileError::Io);
    return false;
}

// ---- Opening and creating ----------------------------------------------

// Random words, for a file's identity and each transaction's tag: drawn
// from a generator seeded from the system's random source as the file is
// opened, so that two files, or two opens of copies of one, draw apart,
// and a transaction draws its tag without reading the random source. A
// process forked from the one that seeded it seeds its own, so that parent
// and child never draw the same tags. Never 0, which marks a file of an
// earlier build.
void EngineFile::seed_random()
{
    std::random_device random;
    m_randomState = uint64_t(random()) << 32 | uint32_t(random());
    m_randomProcess = GetCurrentProcessId();
}

uint32_t EngineFile::next_random()
{
    if (m_randomProcess != GetCurrentProcessId())
        seed_random();
    uint32_t word = 0;
    while (word == 0) {
        uint64_t z = (m_randomState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        word = uint32_t((z ^ (z >> 31)) >> 32);
    }
    return word;
}

bool EngineFile::write_new_header()
{
    uint8_t header[kEngineHeaderSize];
    m_diskIdentity = next_random();
    MakeNewHeader(header, m_diskIdentity);
    if (!set_length(kEngineHeaderSize) || !write_at(0, header, kEngineHeaderSize))
        return false;
    uint32_t root;
    return NewRootPage(kCatalogLeafKind, root);
}

bool EngineFile::read_header()
{
    m_headerUnread = true;
    uint8_t header[kEngineHeaderSize];
    if (!read_at(0, header, kEngineHeaderSize)) {
        // A database file cut inside its header.
        uint64_t length = m_file->GetLength();
        if (length >= 4 && length < kEngineHeaderSize && read_at(0, header, 4) && HeaderMagic(header) == kEngineMagic)
            NoteEngineOpenRefusal(EngineOpenRefusal::FileDamaged);
        return false;
    }
    // A recovery that stopped while it wrote the header back may have left
    // it unreadable, but not without its journal: a header that does not
    // read beside a journal is recovered from it like a set flag, and the
    // journal's saved header is what goes back.
    bool readable = EngineHeaderReadable(header);
    bool journal = JournalExists(m_journalPath);
    if (!readable && (m_readOnly || !journal))
        return false;
    // A flag that is neither set nor clear was spoiled with the words beside
    // it by a write of them in flight: none of them can be asked, as of a
    // header that does not read.
    bool spoiled = HeaderInTransaction(header) > 1;
    bool recovered = false;
    if (!readable || HeaderInTransaction(header) != 0 || (journal && JournalMarksTransaction(m_journalPath))) {
        if (m_readOnly || !recover(readable && !spoiled ? header : nullptr)
            || !read_at(0, header, kEngineHeaderSize) || !EngineHeaderReadable(header)
            || HeaderInTransaction(header) != 0)
            return false;
        recovered = true;
    } else if (!m_readOnly && journal) {
        // A stale journal: the commit that left it was complete, or nothing
        // went in place.
        RemoveJournal(m_journalPath);
    }
    m_transactionNumber = HeaderTransaction(header) + 1;
    if ((m_transactionNumber & 0xFFFFFF) == 0)
        ++m_transactionNumber;
    m_nextRecordId = m_diskNextRecordId = HeaderNextRecordId(header);
    m_catalogRoot = m_diskCatalogRoot = HeaderCatalogRoot(header);
    m_diskIdentity = HeaderIdentity(header);
    m_diskTag = HeaderTag(header);
    uint64_t length = m_file->GetLength();
    m_pageCount = length < kEngineHeaderSize ? 0 : uint32_t((length - kEngineHeaderSize) / kPageSize);
    // Pages are written whole and the file only grows by whole pages: one
    // that ends inside a page was cut short, and one without its catalog's
    // root lost at least that.
    if (length < kEngineHeaderSize || (length - kEngineHeaderSize) % kPageSize != 0) {
        NoteEngineOpenRefusal(EngineOpenRefusal::FileDamaged, m_pageCount);
        return false;
    }
    if (m_catalogRoot >= m_pageCount) {
        NoteEngineOpenRefusal(EngineOpenRefusal::FileDamaged, m_catalogRoot);
        return false;
    }
    // A recovered file keeps its journal until it proves whole as far as the
    // open reads it: refused, it stays as recovery left it, and the next
    // open runs the same recovery. The folder is not synced: a journal that
    // comes back puts the same images back over the file it already gave.
    if (recovered) {
        if (!catalog_reads()) {
            NoteEngineOpenRefusal(EngineOpenRefusal::FileDamaged, m_damagedPage);
            return false;
        }
        RemoveJournal(m_journalPath);
    }
    m_headerUnread = false;
    return true;
}

// Whether every page of the catalog's tree reads and passes its checks.
// Catalog pages hold no deleted entries to purge: reading them begins no
// transaction.
bool EngineFile::catalog_reads()
{
    uint32_t damage = m_damageCount;
    {
        BTreeCursor catalog(this, nullptr, nullptr, nullptr, 0);
        while (catalog.Next()) {
        }
    }
    return m_damageCount == damage;
}

EngineFile* CreateEngineFile(TALVstring const& path)
{
    DataFile* data = NewDataFile();
    if (!data->Create(path.record())) {
        delete data;
        return nullptr;
    }
    EngineFile* file = EngineFile::attach(data, path, false);
    return file->write_new_header() ? file : EngineFile::discard(file);
}

EngineFile* OpenEngineFile(TALVstring const& path)
{
    NoteEngineOpenRefusal(EngineOpenRefusal::None);
    DataFile* data = NewDataFile();
    bool readOnly = false;
    if (!data->Open(path.record(), kDataFileReadWrite)) {
        readOnly = true;
        if (!data->Open(path.record(), kDataFileReadOnly)) {
            delete data;
            return nullptr;
        }
    }
    EngineFile* file = EngineFile::attach(data, path, readOnly);
    return file->read_header() ? file : EngineFile::discard(file);
}

EngineFile* EngineFile::attach(DataFile* data, TALVstring const& path, bool readOnly)
{
    auto* file = new EngineFile;
    file->m_file = data;
    file->m_readOnly = readOnly;
    file->m_path = path;
    file->m_journalPath = TALVstring::Concat(path, TALVstring::FromCString("-journal"));
    file->seed_random();
    return file;
}

EngineFile* EngineFile::discard(EngineFile* file)
{
    file->Close();
    delete file;
    return nullptr;
}

uint32_t NewRecordId(EngineFile* file)
{
    return file->NextRecordId();
}

EngineOpenRefusal LastEngineOpenRefusal()
{
    return g_open_refusal;
}

uint32_t LastEngineOpenRefusalPage()
{
    return g_open_refusal_page;
}

void NoteEngineOpenRefusal(EngineOpenRefusal refusal, uint32_t page)
{
    g_open_refusal = refusal;
    g_open_refusal_page = page;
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
    for (auto const& [number, page] : m_pages)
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
    // The journal's name is converted once, by the first transaction after
    // the open's recovery: it names a file beside the open one.
    if (m_journalHostPath.empty())
        m_journalHostPath = EngineHostPath(m_journalPath);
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
    m_cleanFromKnown = false;
    if (!retire_committed_journal())
        return false;
    end_transaction();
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
    // What the cache holds of the transaction goes; pinned pages read again.
    std::vector<CachedPage*> stale;
    for (auto const& [number, page] : m_pages)
        if (page->dirty || number >= m_pageCount || m_journaled.count(number))
            stale.push_back(page);
    m_cleanFromKnown = false;
    for (CachedPage* page : stale) {
        page->dirty = false;
        page->entryOffsetsValid = false;
        page->fieldsChecked = false;   // read again below
        if (page->pinCount == 0) {
            free_page(page);
            continue;
        }
        uint32_t number = page->pageNumber;
        if (number >= m_pageCount
            || !read_at(kEngineHeaderSize + uint64_t(number) * kPageSize, page->bytes, kPageSize))
            std::memset(page->bytes, 0, kPageSize);
    }
    ++m_epoch;
    drop_journal();
    end_transaction();
    return true;
}

bool EngineFile::Close()
{
    bool committed = m_headerUnread || Commit();
    if (committed && !m_headerUnread && !m_readOnly && m_error == EngineFileError::None
        && m_nextRecordId != m_diskNextRecordId) {
        // Ids handed out without a change still must not come back.
        committed = BeginTransaction() && Commit();
    }
    // Cursors still open hold pages that go now.
    for (BTreeCursor* cursor : m_cursors)
        cursor->FileClosed();
    m_cursors.clear();
    for (auto& [number, page] : m_pages)
        delete page;
    m_pages.clear();
    std::fill(std::begin(m_pageHints), std::end(m_pageHints), nullptr);
    m_lruHead = m_lruTail = nullptr;
    m_cleanFromKnown = false;
    close_journal();
    if (m_file) {
        committed = m_file->Close() && committed;
        delete m_file;
        m_file = nullptr;
    }
    return committed;
}

// ---- Pages ---------------------------------------------------------------

void EngineFile::lru_remove(CachedPage* page)
{
    if (m_cleanFromKnown && page == m_cleanFrom)
        m_cleanFrom = page->next;
    (page->previous ? page->previous->next : m_lruHead) = page->next;
    (page->next ? page->next->previous : m_lruTail) = page->previous;
    page->next = page->previous = nullptr;
}

void EngineFile::lru_append(CachedPage* page)
{
    if (m_cleanFromKnown && !m_cleanFrom)
        m_cleanFrom = page;
    page->previous = m_lruTail;
    page->next = nullptr;
    (m_lruTail ? m_lruTail->next : m_lruHead) = page;
    m_lruTail = page;
}

void EngineFile::free_page(CachedPage* page)
{
    if (page->pinCount == 0)
        lru_remove(page);
    m_pages.erase(page->pageNumber);
    if (m_pageHints[page->pageNumber % kPageHints] == page)
        m_pageHints[page->pageNumber % kPageHints] = nullptr;
    // Evicted pages are kept for the next miss: a bounded cache under load
    // would otherwise allocate and free a page for almost every fetch.
    if (m_sparePages.size() < kSparePages)
        m_sparePages.push_back(page);
    else
        delete page;
}

CachedPage* EngineFile::allocate_page(bool zeroed)
{
    if (m_sparePages.empty()) {
        auto* page = new CachedPage {};
        page->fieldsChecked = true;
        return page;
    }
    CachedPage* page = m_sparePages.back();
    m_sparePages.pop_back();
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

// Evicts unpinned pages, least recently used first, until the cache is
// within its limit; modified ones are journaled and written in place first.
void EngineFile::make_room()
{
    if (m_pages.size() < m_cacheLimit)
        return;
    // The modified pages that an earlier walk stepped over at the head are
    // not walked again: it goes on from the first that may be clean.
    CachedPage* page = m_cleanFromKnown ? m_cleanFrom : m_lruHead;
    while (page && m_pages.size() >= m_cacheLimit) {
        CachedPage* next = page->next;
        if (!page->dirty)
            free_page(page);
        page = next;
    }
    m_cleanFrom = page;
    m_cleanFromKnown = true;
    if (m_pages.size() < m_cacheLimit || m_error == EngineFileError::Io)
        return;
    // Every unpinned page left is modified: the least recently used go.
    std::vector<CachedPage*> spill;
    for (page = m_lruHead; page && spill.size() < kSpillBatch; page = page->next)
        spill.push_back(page);
    if (spill.empty())
        return;
    std::sort(spill.begin(), spill.end(),
              [](CachedPage* a, CachedPage* b) { return a->pageNumber < b->pageNumber; });
    // Written, they go at once: the pages left stay as the walk found them.
    if (!journal_before_images(spill) || !write_pages(spill))
        return;
    for (CachedPage* page : spill)
        free_page(page);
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
        uint32_t length = Load16(entry);
        if (!length || length > used - offset) {   // cannot happen in a page that passed validation
            std::memmove(area + kept, entry, used - offset);
            kept += used - offset;
            break;
        }
        if (entry[2] == kEntryDeleted && EntryStamp(entry) != TransactionStamp()) {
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
    used = kept;
    SetPageUsed(bytes, used);
    ++m_epoch;   // entries moved under positions that other cursors may hold
    if (markModified)
        page->MarkModified(this);
}

CachedPage* EngineFile::load_page(uint32_t pageNumber, bool wholeCheck)
{
    if (pageNumber >= m_pageCount)
        return nullptr;
    make_room();
    CachedPage* page = allocate_page(false);   // the read fills every byte
    bool holdsDeleted = false;
    if (!read_at(kEngineHeaderSize + uint64_t(pageNumber) * kPageSize, page->bytes, kPageSize)
        || !validate_page(page->bytes, m_pageCount, wholeCheck ? Fields::Checked : Fields::Deferred, holdsDeleted)) {
        delete page;
        NoteDamage(pageNumber);
        return nullptr;
    }
    // Unless they were checked with the structure, the records' fields are
    // checked when the first of them is read.
    page->fieldsChecked = wholeCheck || PageKind(page->bytes) != kTableLeafKind;
    page->pageNumber = pageNumber;
    page->pinCount = 1;
    page->owner = this;
    m_pages.emplace(pageNumber, page);
    // A read-only file compacts in memory only; the page stays clean.
    if (holdsDeleted)
        purge_deleted_entries(page, !m_readOnly && m_error == EngineFileError::None);
    return page;
}

bool EngineFile::check_record_fields(CachedPage* page)
{
    if (!EnginePageFieldsValid(page->bytes)) {
        NoteDamage(page->pageNumber);
        return false;
    }
    page->fieldsChecked = true;
    return true;
}

// FetchPage and FetchPageToWalk, each with its own copy.
[[gnu::always_inline]] inline uint8_t* EngineFile::fetch_page(uint32_t pageNumber, bool wholeCheck)
{
    CachedPage* page = m_pageHints[pageNumber % kPageHints];
    if (!page || page->pageNumber != pageNumber) {
        auto found = m_pages.find(pageNumber);
        if (found == m_pages.end()) {
            page = load_page(pageNumber, wholeCheck);
            if (!page)
                return nullptr;
            m_pageHints[pageNumber % kPageHints] = page;
            return page->bytes;
        }
        page = found->second;
        m_pageHints[pageNumber % kPageHints] = page;
    }
    if (page->pinCount++ == 0)
        lru_remove(page);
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
    if (page->pinCount && --page->pinCount == 0)
        lru_append(page);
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
    CachedPage* page;
    auto found = m_pages.find(number);
    if (found != m_pages.end()) {
        // A page that a holder kept through a rollback which took the file's
        // end back below it: the new page is made in that record, as a page
        // within the file is read again in its record after a rollback, so
        // that the cache never holds two pages of one number.
        page = found->second;
        if (page->pinCount++ == 0)
            lru_remove(page);
        std::memset(page->bytes, 0, kPageSize);
        page->fieldsChecked = true;
    } else {
        page = allocate_page(true);
        page->pageNumber = number;
        page->pinCount = 1;
        page->owner = this;
        m_pages.emplace(number, page);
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

// ---- Validation ----------------------------------------------------------

namespace {

// The entries of a page of one kind (kind a template argument, so that each
// kind's walk is a loop of its own: every page read walks every entry).
// `holdsDeleted` tells whether any entry has status 'D'. A table leaf's
// records have their fields checked only with Fields::Checked.
template <uint32_t kind, Fields fields>
bool entries_valid(uint8_t const* page, uint32_t used, uint32_t pageCount, bool& holdsDeleted)
{
    constexpr uint32_t minimum =
        kind == kInteriorPageKind ? 12 : kind == kCatalogLeafKind ? 18 : kRecordHeaderSize;
    uint8_t const* area = page + kPageHeaderSize;
    for (uint32_t offset = 0; offset < used;) {
        // With one byte left the length word's second byte still lies in
        // the page (used is inside the entry area), and no entry is as short.
        uint8_t const* entry = area + offset;
        uint32_t length = Load16(entry);
        if (length < minimum || length > used - offset)
            return false;
        if (entry[2] == kEntryDeleted)
            holdsDeleted = true;
        else if (entry[2] != kEntryLive)
            return false;
        if constexpr (kind == kInteriorPageKind) {
            if (Load32(entry + 8) >= pageCount)
                return false;
        } else if constexpr (kind == kCatalogLeafKind) {
            if (Load32(entry + 14) != length - 18 || Load32(entry + 10) >= pageCount)
                return false;
        } else if constexpr (fields == Fields::Checked) {
            if (!RecordFieldsValid(entry, length))
                return false;
        }
        offset += length;
    }
    return true;
}

// EnginePageValid, telling besides whether the page holds deleted entries
// (when it does not, a page read is not walked again for the purge).
bool validate_page(uint8_t const* page, uint32_t pageCount, Fields fields, bool& holdsDeleted)
{
    holdsDeleted = false;
    uint32_t used = PageUsed(page);
    if (used > kMaxRecordBlockLength)
        return false;
    switch (PageKind(page)) {
    case kInteriorPageKind:
        return entries_valid<kInteriorPageKind, Fields::Checked>(page, used, pageCount, holdsDeleted);
    case kCatalogLeafKind:
        return entries_valid<kCatalogLeafKind, Fields::Checked>(page, used, pageCount, holdsDeleted);
    case kTableLeafKind:
        return fields == Fields::Checked
                   ? entries_valid<kTableLeafKind, Fields::Checked>(page, used, pageCount, holdsDeleted)
                   : entries_valid<kTableLeafKind, Fields::Deferred>(page, used, pageCount, holdsDeleted);
    default: return false;
    }
}

}   // namespace

bool EnginePageValid(uint8_t const* page, uint32_t pageCount)
{
    bool holdsDeleted;
    return validate_page(page, pageCount, Fields::Checked, holdsDeleted);
}

bool EnginePageStructureValid(uint8_t const* page, uint32_t pageCount)
{
    bool holdsDeleted;
    return validate_page(page, pageCount, Fields::Deferred, holdsDeleted);
}

// Entry lengths are not checked again: the page's structure passed when it
// was read, and every change since kept it whole.
bool EnginePageFieldsValid(uint8_t const* page)
{
    if (PageKind(page) != kTableLeafKind)
        return true;
    uint8_t const* area = page + kPageHeaderSize;
    uint32_t used = PageUsed(page);
    for (uint32_t offset = 0; offset < used;) {
        uint32_t length = Load16(area + offset);
        if (!length || length > used - offset || !RecordFieldsValid(area + offset, length))
            return false;
        offset += length;
    }
    return true;
}
