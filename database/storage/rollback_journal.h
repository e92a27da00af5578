// database/storage/rollback_journal.h
//
// The rollback journal beside a database file (its name plus "-journal"),
// as the page cache and the transaction steps use it: the writer that makes
// one for a transaction, and the reader that judges one whole before
// anything is put back. Its layout is in rollback_journal_format.h.
//
// A transaction's journal holds the file's header and page count as
// committed, and the before-image of every page about to be written in
// place. Before-images go in batches, each sealed, records and seal under
// one sync, before any page of the batch goes in place; before the first
// change in place the journal's folder is synced too (Mark), and from then
// on the journal marks the transaction while its header stands. A commit
// takes effect when the journal's header is zeroed and synced (Retire).
#pragma once

#include "database/storage/engine_file.h"
#include "database/storage/rollback_journal_format.h"

#include <cstdint>
#include <utility>
#include <vector>

class DataFile;

// What a journal gives back: the old page count and header, and where the
// record of each before-image to put back lies.
struct JournalContents {
    uint32_t oldPageCount { 0 };
    uint8_t oldHeader[kEngineHeaderSize] {};
    std::vector<std::pair<uint32_t, uint64_t>> images;   // page number, record offset
};

enum class JournalState : uint8_t { Whole, Damaged, OldKind, Unreadable };

// Reads the whole journal before anything is put back; the images are given
// only for a Whole one.
JournalState ReadJournal(DataFile* journal, JournalContents& contents);
// The record at `at` read again into `record` (kJournalRecordSize bytes,
// the page's old bytes from the fifth on); false when it no longer reads
// sound.
bool ReadJournalRecord(DataFile* journal, uint64_t at, uint8_t* record);

bool JournalExists(TALVstring const& path);
// Whether a journal beside a file whose header reads with the flag clear
// holds a transaction.
bool JournalMarksTransaction(TALVstring const& path);
// Removes a journal (a missing one counts as removed); false when it stays.
// The folder is not synced: see the callers.
bool RemoveJournal(TALVstring const& path);

// Writes one transaction's journal at a time; reused from one to the next.
class JournalWriter {
public:
    JournalWriter() = default;
    JournalWriter(JournalWriter const&) = delete;
    JournalWriter& operator=(JournalWriter const&) = delete;
    ~JournalWriter();

    // Creates the journal with its header: the file's page count and header
    // (kEngineHeaderSize bytes; nil when it could not be read, which fails)
    // as committed. False when it could not be made.
    bool Create(TALVstring const& path, uint32_t pageCount, uint8_t const* header);
    bool IsOpen() const { return m_file != nullptr; }
    // The open journal, for a rollback to read back.
    DataFile* File() const { return m_file; }

    // Where the next before-image's page bytes go; Append writes them as the
    // next record of the batch.
    uint8_t* ImageBytes() { return m_record + 4; }
    bool Append(uint32_t pageNumber);
    // Seals the records appended since the last seal, under one sync with
    // them (and, for the first batch, the header).
    bool SealBatch();
    // Syncs the journal, if nothing did, and its folder: from then on it
    // marks the transaction, and changes may go in place.
    bool Mark();
    // Zeroes the journal's header under a sync: the commit takes effect.
    // Should that fail, the header is written back, so that the journal
    // still marks the transaction.
    bool Retire();
    void Close();

private:
    bool write_sector(uint64_t at, uint8_t const* sector);

    DataFile* m_file { nullptr };
    TALVstring m_path;
    uint8_t m_header[kJournalHeaderSize] {};   // as written, to put back
    uint32_t m_headerChecksum { 0 };   // which each seal's checksum binds
    uint64_t m_end { 0 };              // where the next batch begins, with its seal
    uint64_t m_at { 0 };               // where the batch's next record goes
    uint32_t m_batches { 0 };          // batches sealed
    uint32_t m_batchRecords { 0 };     // records appended since the last seal
    uint32_t m_chain { 0 };            // of those records' checksums
    bool m_synced { false };           // the journal was synced since it was made
    uint8_t m_record[kJournalRecordSize];
};
