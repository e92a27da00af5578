// database/storage/rollback_journal_recovery.cpp: a transaction undone from
// its journal, on opening a file left in one or on a rollback: the
// before-images put back, the file cut to its old length and its old header
// restored, once the whole journal was read and found sound.
#include "database/storage/engine_file.h"

#include "database/storage/rollback_journal.h"
#include "files/data_file/data_file.h"

#include <algorithm>

bool EngineFile::recover(uint8_t const* fileHeader)
{
    if (!JournalExists(m_journalPath)) {
        NoteEngineOpenRefusal(EngineOpenRefusal::JournalMissing);
        return false;
    }
    // Read only: a journal that cannot be put back stays as it is.
    DataFile* journal = NewDataFile();
    EngineOpenRefusal refusal = EngineOpenRefusal::None;
    bool opened = journal->Open(m_journalPath.record(), kDataFileReadOnly);
    bool recovered = opened
                     && restore_from_journal(journal, false, JournalExpectationOf(fileHeader), !fileHeader, refusal);
    delete journal;
    if (!opened)
        refusal = EngineOpenRefusal::JournalUnreadable;
    if (refusal != EngineOpenRefusal::None)
        NoteEngineOpenRefusal(refusal);
    // The journal stays until the open has found the file it gave whole.
    return recovered;
}

// Puts back every before-image that the journal gives, cuts the file to its
// old length and writes the old header with the flag clear. Nothing is
// written unless the whole journal was read and found sound, given what
// the file's header says went in place (`refusal` tells a damaged journal,
// one of an older kind and one that could not be read apart), nor when the
// file is shorter than it was before the transaction: a transaction only
// adds pages, so such a file was cut.
bool EngineFile::restore_from_journal(DataFile* journal, bool keepNextRecordId, JournalExpectation const& expected,
                                      bool firstSectorLost, EngineOpenRefusal& refusal)
{
    JournalContents contents;
    JournalState state = ReadJournal(journal, expected, contents);
    // Another file's journal, or another transaction's, is refused as a
    // damaged one is: nothing of it may be put back.
    if (state == JournalState::Damaged || state == JournalState::Foreign)
        refusal = EngineOpenRefusal::JournalDamaged;
    else if (state == JournalState::OldKind)
        refusal = EngineOpenRefusal::JournalOldKind;
    else if (state == JournalState::Unreadable)
        refusal = EngineOpenRefusal::JournalUnreadable;
    if (state != JournalState::Whole)
        return false;
    uint64_t length = m_file->GetLength();
    if (length < kEngineHeaderSize + uint64_t(contents.oldPageCount) * kPageSize) {
        NoteDamage(kNoPage);
        NoteEngineOpenRefusal(EngineOpenRefusal::FileDamaged,
                              uint32_t(length < kEngineHeaderSize ? 0 : (length - kEngineHeaderSize) / kPageSize));
        return false;
    }
    std::vector<uint8_t> record(kJournalRecordSize);
    for (auto const& [number, at] : contents.images) {
        if (!ReadJournalRecord(journal, at, record.data())) {
            SetError(EngineFileError::Io);   // it read sound a moment ago
            return false;
        }
        if (!write_at(kEngineHeaderSize + uint64_t(number) * kPageSize, record.data() + 4, kPageSize))
            return false;
    }
    // A file's header that does not read was spoiled by a write of it in
    // flight, which may have spoiled the rest of its sector too: the start
    // of page 0 as committed goes back (the header follows below).
    uint64_t firstInFile = std::min<uint64_t>(kJournalFirstSectorSize,
                                              kEngineHeaderSize + uint64_t(contents.oldPageCount) * kPageSize);
    if (firstSectorLost && contents.hasFirstSector && firstInFile > kEngineHeaderSize
        && !write_at(kEngineHeaderSize, contents.firstSector.data() + kEngineHeaderSize,
                     uint32_t(firstInFile - kEngineHeaderSize)))
        return false;
    uint8_t* oldHeader = contents.oldHeader;
    SetHeaderInTransaction(oldHeader, false);
    if (keepNextRecordId)
        SetHeaderNextRecordId(oldHeader, m_nextRecordId);
    // The pages and the cut are durable before the flag is cleared.
    if (!set_length(kEngineHeaderSize + uint64_t(contents.oldPageCount) * kPageSize) || !flush_file()) {
        SetError(EngineFileError::Io);
        return false;
    }
    if (!write_at(0, oldHeader, kEngineHeaderSize) || !flush_file())
        return false;
    m_pageCount = contents.oldPageCount;
    m_diskCatalogRoot = m_catalogRoot = HeaderCatalogRoot(oldHeader);
    m_diskNextRecordId = HeaderNextRecordId(oldHeader);
    return true;
}
