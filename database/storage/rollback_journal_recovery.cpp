// database/storage/rollback_journal_recovery.cpp: a transaction undone from
// its journal, on opening a file left in one or on a rollback: the
// before-images put back, the file cut to its old length and its old header
// restored, once the whole journal was read and found sound.
#include "database/storage/engine_file.h"

#include "database/storage/page_check.h"
#include "database/storage/page_header.h"
#include "database/storage/rollback_journal.h"
#include "files/data_file/data_file.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

// A refusal says what opens the file. Beside a file left inside its own
// transaction (the flag set), a journal that is not its own cannot stand in
// for the one it needs: moving it aside opens nothing. Beside a file whose
// flag is clear and which reads whole as it stands, a journal whose
// recovery would give a file cut short or of an unreadable catalog is not
// that file's: the file is not damaged, and moving the journal aside opens
// it as it stands.
bool EngineFile::recover(uint8_t const* fileHeader)
{
    if (!JournalExists(m_journalPath, m_journalHostPath)) {
        NoteEngineOpenRefusal(EngineOpenRefusal::JournalMissing);
        return false;
    }
    // Read only: a journal that cannot be put back stays as it is.
    DataFile* journal = NewDataFile();
    EngineOpenRefusal refusal = EngineOpenRefusal::None;
    bool opened = OpenJournalToRead(journal, m_journalPath, m_journalHostPath);
    bool recovered = opened
                     && restore_from_journal(journal, false, JournalExpectationOf(fileHeader, m_file->GetLength()),
                                             !fileHeader, refusal);
    delete journal;
    if (!opened)
        refusal = EngineOpenRefusal::JournalUnreadable;
    bool const inTransaction = fileHeader && HeaderInTransaction(fileHeader) != 0;
    if (refusal == EngineOpenRefusal::JournalForeign && inTransaction)
        refusal = EngineOpenRefusal::JournalForeignOwnNeeded;
    if (refusal != EngineOpenRefusal::None)
        NoteEngineOpenRefusal(refusal);
    else if (!recovered && fileHeader && !inTransaction && m_error != EngineFileError::Io
             && LastEngineOpenRefusal() == EngineOpenRefusal::FileDamaged && stands_whole(fileHeader))
        NoteEngineOpenRefusal(EngineOpenRefusal::JournalForeign);
    // The journal stays until the open has found the file it gave whole.
    return recovered;
}

// Whether the file as it stands, its header `fileHeader`, is whole as the
// open reads it: its length whole pages, its catalog's root inside it and
// every page of its catalog sound. Only for a refusal's reason: the file is
// refused whatever this finds, and what it read goes with it.
bool EngineFile::stands_whole(uint8_t const* fileHeader)
{
    uint64_t length = m_file->GetLength();
    if (length < kEngineHeaderSize || (length - kEngineHeaderSize) % kPageSize != 0)
        return false;
    m_pageCount = uint32_t((length - kEngineHeaderSize) / kPageSize);
    m_catalogRoot = HeaderCatalogRoot(fileHeader);
    return m_catalogRoot < m_pageCount && catalog_reads();
}

// Puts back every before-image that the journal gives, cuts the file to its
// old length and writes the old header with the flag clear. Nothing is
// written unless the whole journal was read and found sound and the
// file's, given what the file's header says went in place (`refusal` tells
// a damaged journal, another file's or state's, one of an older kind and
// one that could not be read apart), nor when the file is shorter than it
// was before the transaction: a transaction only adds pages, so such a
// file was cut.
//
// On opening, the pages and the cut are synced before the old header goes
// back as the journal saved it, so that the file is again exactly as it
// was committed. A `rollback` of this process's own transaction keeps the
// next record id, the identity the transaction gave the file, its tag and
// its words of what went in place, so that the header it writes still
// names the journal's transaction: the pages, the cut and the header share
// one sync, and a journal that stands after a power loss is applied again.
bool EngineFile::restore_from_journal(DataFile* journal, bool rollback, JournalExpectation const& expected,
                                      bool firstSectorLost, EngineOpenRefusal& refusal)
{
    JournalContents contents;
    JournalState state = ReadJournal(journal, expected, contents);
    if (state == JournalState::Damaged)
        refusal = EngineOpenRefusal::JournalDamaged;
    else if (state == JournalState::Foreign)
        refusal = EngineOpenRefusal::JournalForeign;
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
    // The file that recovery gives must open: its catalog is read as it
    // would be before anything is written, so that a refusal leaves the
    // file as it stands.
    uint32_t damaged = kNoPage;
    if (!rollback && !catalog_of_recovery_reads(journal, contents, firstSectorLost, damaged)) {
        if (m_error == EngineFileError::Io)
            return false;
        NoteDamage(damaged);
        NoteEngineOpenRefusal(EngineOpenRefusal::FileDamaged, damaged);
        return false;
    }
    std::vector<uint8_t> record(kJournalRecordSize);
    for (auto const& [number, at] : contents.images) {
        if (!ReadJournalRecord(journal, at, record.data())) {
            SetError(EngineFileError::Io);   // it read sound a moment ago
            return false;
        }
        if (!write_at(kEngineHeaderSize + uint64_t(number) * kPageSize, JournalRecordImage(record.data()), kPageSize))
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
    if (rollback) {
        SetHeaderNextRecordId(oldHeader, m_nextRecordId);
        SetHeaderIdentity(oldHeader, m_identity);
        SetHeaderTag(oldHeader, m_tag);
        if (m_flagInFile)
            SetHeaderInPlace(oldHeader, m_transactionNumber, m_batchesInFile);
    }
    if (!set_length(kEngineHeaderSize + uint64_t(contents.oldPageCount) * kPageSize)
        || (!rollback && !flush_file())) {
        SetError(EngineFileError::Io);
        return false;
    }
    if (!write_at(0, oldHeader, kEngineHeaderSize) || !flush_file())
        return false;
    m_pageCount = contents.oldPageCount;
    m_diskIdentity = HeaderIdentity(oldHeader);
    m_diskTag = HeaderTag(oldHeader);
    m_diskCatalogRoot = m_catalogRoot = HeaderCatalogRoot(oldHeader);
    m_diskNextRecordId = HeaderNextRecordId(oldHeader);
    return true;
}

// Whether the catalog of the file that recovery would give reads whole:
// each of its pages, as the journal gives it back (and, beside a header
// that does not read, with the start of page 0 from the journal's copy of
// the first sector) or as the file holds it, passes the page check, and
// none is reached twice. `damaged` names the page that does not.
bool EngineFile::catalog_of_recovery_reads(DataFile* journal, JournalContents const& contents, bool firstSectorLost,
                                           uint32_t& damaged)
{
    std::unordered_map<uint32_t, uint64_t> images(contents.images.begin(), contents.images.end());
    std::vector<uint8_t> record(kJournalRecordSize);
    uint8_t* page = JournalRecordImage(record.data());
    std::vector<uint32_t> pending { HeaderCatalogRoot(contents.oldHeader) };
    std::unordered_set<uint32_t> reached;
    while (!pending.empty()) {
        uint32_t number = pending.back();
        pending.pop_back();
        damaged = number;
        if (number >= contents.oldPageCount || !reached.insert(number).second)
            return false;
        auto image = images.find(number);
        if (image != images.end() ? !ReadJournalRecord(journal, image->second, record.data())
                                  : !read_at(kEngineHeaderSize + uint64_t(number) * kPageSize, page, kPageSize)) {
            SetError(EngineFileError::Io);
            return false;
        }
        if (number == 0 && firstSectorLost && contents.hasFirstSector)
            std::memcpy(page, contents.firstSector.data() + kEngineHeaderSize,
                        kJournalFirstSectorSize - kEngineHeaderSize);
        if (!EnginePageValid(page, contents.oldPageCount))
            return false;
        if (PageKind(page) == kCatalogLeafKind)
            continue;
        if (PageKind(page) != kInteriorPageKind)
            return false;
        uint8_t const* area = page + kPageHeaderSize;
        for (uint32_t offset = 0; offset < PageUsed(page); offset += EntryLength(area + offset))
            pending.push_back(SeparatorChild(area + offset));
    }
    return true;
}
