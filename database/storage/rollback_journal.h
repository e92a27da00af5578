// database/storage/rollback_journal.h
//
// The rollback journal beside a database file (the file's host path, as its
// open found it, plus "-journal", reached by that path alone: see
// EngineHostPath), as the page cache and the transaction steps use it:
// the writer that makes one for a transaction, and the reader that judges
// one whole before anything is put back. The fields of its header, seals
// and records are in rollback_journal_layout.h; where they lie in each kind
// of journal, and the kinds, in rollback_journal_format.h.
//
// The protocol, written here once: the reader, the recovery, the
// transaction steps and the manual point here. A transaction's journal
// holds the file's header, first sector (the header and the start of page
// 0) and page count as committed, the transaction's number, the file's
// identity in it, the transaction's tag (a random word made as it begins,
// which no other transaction of any file shares), and the before-image of
// every page that is about to be written in place. The file header's
// in-transaction flag and its words of what went in place (the number of
// the transaction whose pages did, and how many of that journal's batches)
// tell recovery what a damaged journal must still have given
// (file_header.h). Each step names the function that takes it.
//  1. The first change in the cache (CachedPage::MarkModified, through
//     EngineFile::BeginTransaction) creates the journal and writes its
//     header (with the transaction's number) and the file's first sector,
//     unsynced, in one write (JournalWriter::Create). The file is as
//     committed; a journal whose header is zero or never landed marks
//     nothing.
//  2. Before pages go in place (the cache spilling in
//     EngineFile::make_room, or EngineFile::Commit), their before-images
//     are appended as a batch, its seal written, and the journal synced
//     (EngineFile::journal_before_images: JournalWriter::Append, then
//     JournalWriter::SealBatch): the header, the first sector and batches 0
//     to k are durable, and none of batch k's pages is in place yet.
//  3. Before the first change in place of the transaction, the journal's
//     folder is synced (EngineFile::mark_transaction: JournalWriter::Mark):
//     the journal exists durably, and from then on it marks the
//     transaction while its header stands.
//  4. Before the pages of batches up to k go in place, the file header's
//     flag is set, its words of what went in place say this transaction
//     and k + 1, and its identity and tag words the journal's, in one
//     write (EngineFile::mark_in_file); then the pages, unsynced
//     (EngineFile::write_pages). A file without an identity gets it by
//     this write, which is then synced before the first page (once in the
//     file's life). A file whose pages of a batch are in place says so
//     whenever the writes land in order (a process killed), so that a
//     damaged journal is refused, never applied in part. Should that write
//     turn its sector to garbage, the header no longer reads, and recovery
//     puts the journal's copy of the first sector back.
//  5. The commit (EngineFile::Commit) makes its last batch (2, 3, 4), then
//     writes the header's words (the transaction's number, the flag clear,
//     the next record id, the catalog root, what went in place, the
//     identity and the tag as in 4) and syncs the file
//     (EngineFile::write_end_header): the file holds the committed state
//     durably, which the journal undoes while its header stands.
//  6. The journal's header is zeroed and the journal synced
//     (EngineFile::retire_committed_journal: JournalWriter::Retire): the
//     commit takes effect. Should that fail, the header is written back.
//  7. The journal is removed without a folder sync (EngineFile::drop_journal:
//     RemoveJournal): one that comes back is zero and marks nothing. A
//     one-batch commit costs four syncs (2, 3, 5, 6).
// A rollback (EngineFile::Rollback) of a transaction that went in place
// puts the images back, cuts the file to its old length and writes the old
// header (the next record id kept, and the identity, the tag and the words
// of what went in place as 4 left them, so that the header still names the
// transaction) under one sync of the file (EngineFile::restore_from_journal
// with `rollback`), then retires the journal (a sync of the journal) and
// removes it as 6 and 7 do, so that a journal that comes back cannot rewind
// the next record id: two syncs. One that never went in place writes
// nothing and removes the journal.
//
// Opening a file beside a journal (EngineFile::read_header) recovers when
// the flag is set, the header does not read, or the journal marks a
// transaction by itself (JournalMarksTransaction: its header stands and is
// of a kind that marks one, kJournalKinds); beside the clear flag any other
// journal is stale and removed: then the file is whole as its header says
// (nothing of the journal's transaction in place, or all of it with the
// committed header). Recovery (EngineFile::recover) reads the whole journal
// and judges it (ReadJournal), reads the catalog of the file it would give
// (EngineFile::catalog_of_recovery_reads), and only then puts the images
// back (and, beside a header that does not read, the first sector), syncs
// the pages and the cut, and writes the old header as the journal saved it
// under a second sync (EngineFile::restore_from_journal). The journal is
// removed without being retired once the file it gave proves whole as the
// open reads it (its header, its page count, its catalog: back in
// EngineFile::read_header); one that comes back puts it back again. Every
// check that can refuse (the journal's, the file's length, the catalog of
// the file it would give) runs before the first write, so that a refused
// file and its journal stay as they are.
//
// The pairing rule: a journal is applied only to the file state it was
// written for (ReadJournal, by the kind's `tagged`). A journal of this
// build's kind: the file left inside its transaction, or as its commit or
// its rollback left it (the header carries its tag and the identity it
// names), or the file as committed before it (the header exactly the saved
// one, but for the words a first flag's write cut short changes; for a file
// without an identity, whose flag's write is synced before any page, also
// exactly as long as the saved page count says). Nothing else writes the
// header, so a copy that went on (a cp copy carries the identity), an older
// backup or another file is refused, both files kept. A journal of an
// earlier kind carries no tag: its copy of the header must carry the file's
// identity (0 in a file of an earlier build), and its transaction must be
// the file's committed one (a commit that had not taken effect) or one
// begun on the file's committed state. A file's header that does not read,
// or whose flag is neither set nor clear (its words spoiled by a write of
// them in flight), cannot be asked: its journal is judged as before, and
// the journal's copy of the first sector goes back.
//
// Whole: recovery takes only a journal of the file that proves itself
// whole (ReadJournal, by the batches of its kind): every batch before the
// first that is not whole present and sound, no page twice, none past the
// old page count, no seal of a later batch after the first that is not
// whole (looked for from that batch's own place on), and at least as many
// whole batches as the file's words say went in place when they name this
// journal's transaction. The first batch that is not whole never went in
// place, nor did any after it. A journal that is damaged or foreign,
// missing beside the set flag, or cannot be read is left as it is and the
// file refused.
#pragma once

#include "database/storage/engine_file.h"
#include "database/storage/rollback_journal_format.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class DataFile;

// What a journal gives back: the old page count and header, the file's
// first sector as committed (when the journal's kind keeps it and it reads
// sound), and where the record of each before-image to put back lies.
struct JournalContents {
    uint32_t oldPageCount { 0 };
    uint8_t oldHeader[kEngineHeaderSize] {};
    bool hasFirstSector { false };
    std::vector<uint8_t> firstSector;   // kJournalFirstSectorSize bytes, when read
    std::vector<std::pair<uint32_t, uint64_t>> images;   // page number, record offset
};

// Foreign: whole or not, the journal is another file's, or of another
// transaction of this one than the file's committed one or the one begun
// on it.
enum class JournalState : uint8_t { Whole, Damaged, OldKind, Unreadable, Foreign };

// What the database file's header says: its identity, committed
// transaction and tag, which a journal must match to be applied (`known`
// false when the header did not read, or the caller made the journal
// itself), and that so many batches of the journal of that transaction
// went in place; with the header itself and the file's length, which a
// journal of a file without an identity must match whole.
struct JournalExpectation {
    bool known { false };
    uint32_t identity { 0 };
    uint32_t committed { 0 };
    uint32_t transaction { 0 };
    uint32_t batches { 0 };
    uint32_t tag { 0 };
    uint64_t fileLength { 0 };
    uint8_t header[kEngineHeaderSize] {};
};
JournalExpectation JournalExpectationOf(uint8_t const* fileHeader, uint64_t fileLength);

// Reads the whole journal before anything is put back; the images are given
// only for a Whole one.
JournalState ReadJournal(DataFile* journal, JournalExpectation const& expected, JournalContents& contents);
// The record at `at` read again into `record` (kJournalRecordSize bytes,
// the page's old bytes from the fifth on); false when it no longer reads
// sound.
bool ReadJournalRecord(DataFile* journal, uint64_t at, uint8_t* record);

// A journal is reached by its host path (EngineHostPath plus "-journal")
// where the file has one: exactly that name, never another spelling of it
// in the folder; else by its path (`path`), as the file was.
bool JournalExists(TALVstring const& path, std::string const& hostPath);
// Opens the journal to read it; false (with the reason in lastError) when
// it cannot be opened.
bool OpenJournalToRead(DataFile* journal, TALVstring const& path, std::string const& hostPath);
// Whether a journal beside a file whose header reads with the flag clear
// holds a transaction: its header stands and is of a kind that marks one by
// itself. One that cannot be opened or read is taken for one that does, so
// that recovery refuses it.
bool JournalMarksTransaction(TALVstring const& path, std::string const& hostPath);
// Removes a journal (a missing one counts as removed); false when it stays.
// The folder is not synced: see the callers.
bool RemoveJournal(TALVstring const& path, std::string const& hostPath);

// Writes one transaction's journal at a time; reused from one to the next.
class JournalWriter {
public:
    JournalWriter() = default;
    JournalWriter(JournalWriter const&) = delete;
    JournalWriter& operator=(JournalWriter const&) = delete;
    ~JournalWriter();

    // Where the caller puts the file's first kJournalFirstSectorSize bytes
    // as committed (zeros past the file's end) before Create.
    uint8_t* FirstSector() { return m_header + kJournalFirstSectorAt; }
    // Creates the journal with its header: the file's page count, header
    // and first sector (FirstSector; `read` false when they could not be
    // read, which fails) as committed, the transaction's number, the
    // file's identity in it and its tag. False when it could not be made.
    // The journal and its folder are reached by `hostPath`, the path's host
    // form, when that is not empty.
    bool Create(TALVstring const& path, std::string const& hostPath, uint32_t pageCount, bool read,
                uint32_t transaction, uint32_t identity, uint32_t tag);
    bool IsOpen() const { return m_file != nullptr; }
    // The open journal, for a rollback to read back.
    DataFile* File() const { return m_file; }

    // Where the next before-image's page bytes go; Append writes them as the
    // next record of the batch.
    uint8_t* ImageBytes() { return JournalRecordImage(m_record); }
    bool Append(uint32_t pageNumber);
    // Seals the records appended since the last seal, under one sync with
    // them (and, for the first batch, the header).
    bool SealBatch();
    // Batches sealed, and so synced.
    uint32_t Batches() const { return m_batches; }
    // Syncs the journal, if nothing did, and its folder: from then on it
    // marks the transaction, and changes may go in place.
    bool Mark();
    // Zeroes the journal's header under a sync: the commit (or a rollback)
    // takes effect. Should that fail, the header is written back, so that
    // the journal still marks the transaction.
    bool Retire();
    void Close();

private:
    bool write_at(uint64_t at, uint8_t const* bytes, uint32_t count);

    DataFile* m_file { nullptr };
    TALVstring m_path;
    std::string m_hostPath;
    // Where the first batch's records begin: its seal's sector follows the
    // file's first sector.
    static constexpr uint32_t kFirstRecords = kJournalFirstSeal + kJournalSector;
    // The header, the file's first sector and the first seal's sector as
    // written (zeros past what they hold), to put the header back.
    uint8_t m_header[kFirstRecords] {};
    uint32_t m_headerChecksum { 0 };   // which each seal's checksum binds
    uint64_t m_end { 0 };              // where the next batch begins, with its seal
    uint64_t m_at { 0 };               // where the batch's next record goes
    uint32_t m_batches { 0 };          // batches sealed
    uint32_t m_batchRecords { 0 };     // records appended since the last seal
    uint32_t m_chain { 0 };            // of those records' checksums
    bool m_synced { false };           // the journal was synced since it was made
    uint8_t m_record[kJournalRecordSize];
};
