// database/storage/engine_file.h
//
// EngineFile: one open database file of the built-in engine, its pages held in
// a PageCache. The file is a 64-byte header and pages of 8192 bytes; all its
// numbers are big-endian.
//
// Changes stay in the cache until the transaction ends. A rollback journal
// beside the file (its host name plus "-journal") makes every transaction atomic
// against a crash or a power loss, and a damaged journal is refused rather
// than applied in part: the protocol, with what each sync establishes, is
// in rollback_journal.h.
//
// Every write and flush is checked. A failure stops the commit, keeps the
// journal, and leaves the EngineFile failed: it refuses all
// further changes, and the next open recovers the last committed state. A
// file opened for reading only refuses changes the same way.
//
// The file's pages are read into its PageCache (page_cache.h), which holds
// pinned pages and up to a limit of unpinned ones; beyond it the least
// recently used clean pages go, and when only modified pages are left they
// are journaled and written in place first (a rollback puts them back from
// the journal).
//
// The members are declared in blocks, each marked with the file that
// defines them.
#pragma once

#include "database/storage/engine_file_steps.h"
#include "database/storage/file_header.h"
#include "database/storage/page_cache.h"
#include "database/storage/records_and_keys.h"
#include "runtime/strings/string_record.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class BTreeCursor;
class DataFile;
class EngineFile;
class JournalWriter;
struct JournalContents;
struct JournalExpectation;
struct KeyFilter;

inline constexpr uint32_t kNoPage = 0xFFFFFFFF;

// Why the last open of a database file was refused, where the file itself
// tells: a transaction left open without its journal, a damaged journal, a
// journal of another file or of another state of this one (beside a file
// that opens as it stands once the journal is moved aside; or beside a file
// left inside a transaction of its own, which needs its own journal and
// cannot be opened without it: JournalForeignOwnNeeded), a journal of an
// older kind that carries no count of its records (so that
// it cannot be proven whole), a journal that cannot be opened or read, or a
// damaged file (cut short, or its catalog or system tables unreadable).
// Other failures (no such file, not a database file) leave None. Each
// OpenEngineFile sets it afresh; the table layer's open adds FileDamaged.
enum class EngineOpenRefusal : uint8_t {
    None,
    JournalMissing,
    JournalDamaged,
    JournalForeign,
    JournalForeignOwnNeeded,
    JournalOldKind,
    JournalUnreadable,
    FileDamaged,
};

// Why the last operation failed, for the engine's error report.
enum class EngineFileError : uint8_t { None, ReadOnly, Io, Damaged };

class EngineFile {
public:
    // ---- engine_file.cpp: the file itself and its bookkeeping ----

    ~EngineFile();

    // Closes: commits, writes, frees the cache and closes the file. False
    // when the commit failed (the next open recovers from the journal).
    bool Close();

    // The cursors open on this file. Before entries of a tree move (kNoPage:
    // of any tree), each of them that stands on a place it has not recorded
    // records it, so that it can find it again afterwards.
    void AttachCursor(BTreeCursor* cursor) { m_cursors.push_back(cursor); }
    void DetachCursor(BTreeCursor* cursor);
    void TreeChanging(uint32_t treeId);

    // Damage met while reading (a page that fails validation or cannot be
    // read, a tree that leads back into itself, a value that cannot be put
    // together, a page released that nobody held): the file stays usable
    // for what is sound. The count lets a caller tell whether its own
    // reads met any; the page is the last one blamed (kNoPage when none is).
    void NoteDamage(uint32_t page);
    uint32_t DamageCount() const { return m_damageCount; }
    uint32_t DamagedPage() const { return m_damagedPage; }

    // Keys that updates under open cursors moved rows to, by tree (the ids
    // of NoteTreeChange): such a row reaches its tree when its cursor closes,
    // and until then no other insert or update may take its key.
    void AddPendingKey(uint32_t treeId, EngineKey const& key) { m_pendingKeys[treeId].insert(key); }
    void RemovePendingKey(uint32_t treeId, EngineKey const& key);
    bool IsPendingKey(uint32_t treeId, EngineKey const& key) const;
    // Every key pending in that tree; nil when none is.
    std::multiset<EngineKey> const* PendingKeys(uint32_t treeId) const
    {
        auto tree = m_pendingKeys.find(treeId);
        return tree == m_pendingKeys.end() ? nullptr : &tree->second;
    }

    bool Failed() const { return m_error != EngineFileError::None; }
    EngineFileError Error() const { return m_error; }
    // Clears a refusal of a read-only file or a damaged page, not an I/O
    // failure (which needs a reopen).
    void ClearError();
    bool IsReadOnly() const { return m_readOnly; }
    // Internal: used by CachedPage::MarkModified.
    void SetError(EngineFileError error);

    // ---- catalog_and_rows.cpp ----

    // A cursor over the table of that storage name (compared ignoring
    // case), standing before its first entry; nil when the catalog has no
    // such table. OpenEngineTable is the same.
    BTreeCursor* OpenTable(TALVstring const& name, KeyFilter const* filter, uint8_t const* keyColumns,
                           uint32_t keyColumnCount);

    // ---- page_cache.cpp: pages through the cache ----

    uint8_t* FetchPage(uint32_t pageNumber);
    // The same for a walk that reads every record of the page: a page read
    // from the file has its records' fields checked in the one pass over
    // its structure, which a later CheckRecordFields then finds done.
    uint8_t* FetchPageToWalk(uint32_t pageNumber);
    // A release of a page nobody holds changes nothing and is noted as
    // damage against it.
    void ReleasePage(uint8_t* page);
    // Checks the fields of every record of a fetched page once after it was
    // read: false, with the page noted as damaged, when one does not pass
    // (check_record_fields is in page_check.cpp).
    bool CheckRecordFields(uint8_t* page)
    {
        return CachedPageOf(page)->fieldsChecked || check_record_fields(CachedPageOf(page));
    }
    // Appends a page (kind and origin words already in file byte order:
    // InFileByteOrder in page_header.h, or PageKindWord and PageOriginWord
    // of a page made like it), pinned and modified; nil when the file
    // refuses changes.
    uint8_t* NewPage(uint32_t kindWord, uint32_t originWord, uint32_t& pageNumber);
    bool NewRootPage(uint32_t kind, uint32_t& pageNumber);

    // The most unpinned pages the cache keeps.
    void SetCacheLimit(uint32_t pages) { m_cache.SetLimit(pages); }
    uint32_t CachedPageCount() const { return uint32_t(m_cache.size()); }
    bool IsCached(uint32_t pageNumber) const { return m_cache.Find(pageNumber) != nullptr; }
    uint32_t PagesFreedCount() const { return m_cache.PagesDropped(); }

    // ---- engine_transaction.cpp ----

    bool BeginTransaction();
    bool Commit();
    bool Rollback();
    // Internal: used by CachedPage::MarkModified.
    bool NoteModified(CachedPage* page);

    uint32_t TransactionNumber() const { return m_transactionNumber; }
    // The low 24 bits that entry stamps keep.
    uint32_t TransactionStamp() const { return m_transactionNumber & 0xFFFFFF; }
    uint32_t NextRecordId() { return m_nextRecordId++; }
    uint32_t PageCount() const { return m_pageCount; }

    // The catalog's root, kept in memory and written with the header at
    // commit.
    uint32_t CatalogRoot() const { return m_catalogRoot; }
    void SetCatalogRoot(uint32_t page) { m_catalogRoot = page; }

    // A counter per tree (by its id: 0 the catalog, else the record id of
    // the table's catalog entry) that every structural change advances, and
    // a purge or a rollback advances for every tree, so that cursors can
    // tell their positions are stale.
    void NoteTreeChange(uint32_t treeId) { ++tree_counter(treeId); }
    // The counter of one tree, for a cursor to hold: its address stays
    // valid while the file is open. The version is it plus Epoch().
    uint32_t const* TreeCounter(uint32_t treeId) { return &tree_counter(treeId); }
    uint32_t Epoch() const { return m_epoch; }
    // Advanced before every change of a page's bytes (CachedPage::MarkModified)
    // and whenever a page leaves the cache: a holder of a cursor kept between
    // its own changes tells by them that nothing else changed the file, and
    // whether a page its cursor stood in may have gone.
    uint32_t ChangeCount() const { return m_changeCount; }
    void NoteChange() { ++m_changeCount; }

    // ---- engine_savepoint.cpp ----

    // A savepoint inside the transaction, for a statement that must be all
    // or nothing: from BeginSavepoint on, the first change of each page keeps
    // a copy of the page as it was. RollbackToSavepoint puts those pages back
    // and drops the pages added since (record ids stay used); it fails when
    // a copy could not be kept. EndSavepoint forgets the copies. Open cursors
    // find their places again.
    void BeginSavepoint();
    bool RollbackToSavepoint();
    void EndSavepoint();
    // Internal: used by CachedPage::MarkModified.
    void KeepSavepointImage(CachedPage* page);

private:
    // ---- engine_file.cpp ----

    friend EngineFile* CreateEngineFile(TALVstring const& path);
    friend EngineFile* OpenEngineFile(TALVstring const& path);
    EngineFile() = default;
    static EngineFile* attach(DataFile* data, TALVstring const& path, std::string const& hostPath, bool readOnly);
    static EngineFile* discard(EngineFile* file);

    bool seek(uint64_t offset);
    bool write_at(uint64_t offset, uint8_t const* bytes, uint32_t count);
    bool read_at(uint64_t offset, uint8_t* bytes, uint32_t count);
    bool flush_file();
    bool set_length(uint64_t length);
    bool write_new_header();
    bool read_header();
    bool catalog_reads();
    void seed_random();
    uint32_t next_random();
    // The counter of a tree, from the hints before the map: every row a
    // table layer inserts opens a cursor on the catalog and one on the table.
    uint32_t& tree_counter(uint32_t treeId)
    {
        CounterHint& hint = m_counterHints[treeId % kCounterHints];
        if (!hint.counter || hint.treeId != treeId)
            hint = { treeId, &m_treeVersions[treeId] };
        return *hint.counter;
    }

    // ---- rollback_journal_recovery.cpp ----

    bool recover(uint8_t const* fileHeader);
    bool stands_whole(uint8_t const* fileHeader);
    bool restore_from_journal(DataFile* journal, bool rollback, JournalExpectation const& expected,
                              bool firstSectorLost, EngineOpenRefusal& refusal);
    bool catalog_of_recovery_reads(DataFile* journal, JournalContents const& contents, bool firstSectorLost,
                                   uint32_t& damaged);

    // ---- engine_transaction.cpp ----

    bool journal_before_images(std::vector<CachedPage*> const& pages);
    bool write_pages(std::vector<CachedPage*> const& pages);
    bool mark_transaction();
    bool mark_in_file();
    bool write_end_header();
    void end_transaction();
    void close_journal();
    void drop_journal();
    bool retire_committed_journal();
    std::vector<CachedPage*> dirty_pages(bool unpinnedOnly) const;

    // ---- page_cache.cpp ----

    void make_room();
    [[gnu::cold, gnu::noinline]] void release_unpinned(CachedPage* page);
    uint8_t* fetch_page(uint32_t pageNumber, bool wholeCheck);
    bool read_checked_page(CachedPage* page, uint32_t pageNumber, bool wholeCheck, bool& holdsDeleted);
    CachedPage* load_page(uint32_t pageNumber, bool wholeCheck);
    void purge_deleted_entries(CachedPage* page, bool markModified);

    // ---- page_check.cpp ----

    bool check_record_fields(CachedPage* page);

    // ---- The file's state ----

    TALVstring m_path;
    TALVstring m_journalPath;
    // The file's host path as its open found it, and the journal's (that
    // plus "-journal"), by which the journal is made, found, opened and
    // removed; both empty where the file was opened by its path itself, and
    // the journal then goes by m_journalPath.
    std::string m_hostPath;
    std::string m_journalHostPath;
    DataFile* m_file { nullptr };
    static constexpr uint64_t kUnknownPosition = ~uint64_t(0);
    uint64_t m_position { kUnknownPosition };   // of m_file, when known
    std::unique_ptr<JournalWriter> m_journal;   // made at the first transaction, kept for the next
    uint32_t m_nextRecordId { 1 };
    uint32_t m_pageCount { 0 };
    uint32_t m_modifiedHead { kNoPage };
    uint32_t m_transactionNumber { 1 };
    uint32_t m_catalogRoot { 0 };
    uint32_t m_diskCatalogRoot { 0 };
    uint32_t m_diskNextRecordId { 1 };
    uint32_t m_diskIdentity { 0 };   // the identity and tag the header holds
    uint32_t m_diskTag { 0 };
    uint32_t m_identity { 0 };       // the file's identity in the transaction: a file without one gets one
    uint32_t m_tag { 0 };            // the transaction's, which its journal and the header's words carry
    uint64_t m_randomState { 0 };    // of next_random, seeded as the file is opened
    uint32_t m_randomProcess { 0 };  // the process that seeded it
    uint32_t m_oldPageCount { 0 };
    bool m_inTransaction { false };
    bool m_marked { false };          // the journal marks the transaction: changes may be in place
    bool m_flagInFile { false };      // the file's header says this transaction has pages in place,
    uint32_t m_batchesInFile { 0 };   // of so many batches
    bool m_headerUnread { false };
    bool m_readOnly { false };
    EngineFileError m_error { EngineFileError::None };
    PageCache m_cache;
    std::unordered_set<uint32_t> m_journaled;   // pages whose before-image the journal holds
    std::unordered_map<uint32_t, uint32_t> m_treeVersions;   // never erased: counters keep their addresses
    struct CounterHint {
        uint32_t treeId;
        uint32_t* counter;   // nil: no hint
    };
    static constexpr uint32_t kCounterHints = 8;
    CounterHint m_counterHints[kCounterHints] {};
    uint32_t m_epoch { 0 };   // advanced by changes that may touch any tree
    uint32_t m_changeCount { 0 };   // see ChangeCount
    std::vector<BTreeCursor*> m_cursors;
    std::unordered_map<uint32_t, std::multiset<EngineKey>> m_pendingKeys;
    uint32_t m_damageCount { 0 };
    uint32_t m_damagedPage { kNoPage };
    bool m_savepointActive { false };
    bool m_savepointIncomplete { false };   // an image could not be kept
    uint32_t m_savepointPageCount { 0 };
    uint32_t m_savepointCatalogRoot { 0 };
    // Page images in memory, and beyond a few of them in a temporary file
    // (page number to the image's place there).
    std::unordered_map<uint32_t, std::vector<uint8_t>> m_savepointImages;
    std::unordered_map<uint32_t, uint32_t> m_savepointSpilled;
    DataFile* m_savepointFile { nullptr };
};

EngineFile* CreateEngineFile(TALVstring const& path);
EngineFile* OpenEngineFile(TALVstring const& path);

EngineOpenRefusal LastEngineOpenRefusal();
// The page to blame for FileDamaged; kNoPage when there is none.
uint32_t LastEngineOpenRefusalPage();
void NoteEngineOpenRefusal(EngineOpenRefusal refusal, uint32_t page = kNoPage);
uint32_t NewRecordId(EngineFile* file);

// True when the header's magic and version are this file format's.
bool EngineHeaderReadable(uint8_t const* header);
