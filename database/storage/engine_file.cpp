// database/storage/engine_file.cpp
#include "database/storage/engine_file.h"

#include "database/storage/btree_cursor.h"
#include "files/data_file/data_file.h"
#include "platform/files/file_system.h"
#include "platform/files/files.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <zlib.h>

namespace {

// Journals are written in sectors ("TJR4"): the header in the first 512
// bytes, then batches, each a seal in a sector of its own followed by its
// records, and the next batch from the next sector boundary on. A write in
// flight that spoils its whole sector thus never reaches the header or a
// batch synced before it. The seal's checksum covers the batch's records,
// so that records and seal share one sync, and the journal's existence
// marks the transaction.
//
// The kind that earlier builds wrote ("TJR3") is still read: a header, two
// seal slots counting the records synced, the records; it marks a
// transaction only beside the file header's in-transaction flag. The kinds
// before it ("TJR2", "TJRN") carry no count of their records, so that one
// cut at a record's end looks whole: they are refused, never applied. The
// magic word tells the kinds apart.
constexpr uint32_t kJournalMagicSectored = 0x544A5234;   // "TJR4"
constexpr uint32_t kJournalMagic = 0x544A5233;           // "TJR3"
constexpr uint32_t kJournalMagicUnsealed = 0x544A5232;   // "TJR2"
constexpr uint32_t kJournalMagicFnv = 0x544A524E;        // "TJRN"
constexpr uint32_t kJournalHeaderSize = 4 + 4 + kEngineHeaderSize + 4;
constexpr uint32_t kJournalSector = 512;
// A sectored batch's seal: the batch's count of records, its ordinal, a
// checksum chained over its records' checksums, and a checksum of those
// words and the journal header's checksum, which ties it to this journal.
constexpr uint32_t kSectoredSealSize = 16;
// In a counted journal two seal slots follow the header, each the count of
// records synced and a checksum. A seal went to the slot that the one
// before it did not use, so that a torn seal leaves that one readable.
constexpr uint32_t kJournalSealSize = 8;
constexpr uint32_t kJournalRecordsStart = kJournalHeaderSize + 2 * kJournalSealSize;
constexpr uint32_t kJournalRecordSize = 4 + kPageSize + 4;
constexpr uint32_t kSpillBatch = 64;
constexpr size_t kSparePages = 64;

uint32_t crc_checksum(uint8_t const* bytes, uint32_t count)
{
    return uint32_t(crc32_z(0, bytes, count));
}

// A journal record is the page's number, its old bytes and a checksum of
// both; the checksum tells a whole one from one torn or damaged.
void write_record_checksum(uint8_t* record)
{
    PutBigEndian32(record + 4 + kPageSize, crc_checksum(record, 4 + kPageSize));
}

bool record_sound(uint8_t const* record)
{
    return Load32(record + 4 + kPageSize) == crc_checksum(record, 4 + kPageSize);
}

// A sectored seal's checksum of its records: CRC-32 chained over each
// record's own checksum, which its bytes decide.
uint32_t chain_record(uint32_t chain, uint8_t const* record)
{
    return uint32_t(crc32_z(chain, record + 4 + kPageSize, 4));
}

uint64_t next_sector(uint64_t offset)
{
    return (offset + kJournalSector - 1) / kJournalSector * kJournalSector;
}

void make_sectored_seal(uint8_t* seal, uint32_t headerChecksum, uint32_t ordinal, uint32_t records, uint32_t chain)
{
    uint8_t bound[16];
    PutBigEndian32(bound, headerChecksum);
    PutBigEndian32(bound + 4, records);
    PutBigEndian32(bound + 8, ordinal);
    PutBigEndian32(bound + 12, chain);
    std::memcpy(seal, bound + 4, 12);
    PutBigEndian32(seal + 12, crc_checksum(bound, sizeof bound));
}

// Whether the seal is one this journal's writer made for that batch; its
// records are judged apart.
bool sectored_seal_valid(uint8_t const* seal, uint32_t headerChecksum, uint32_t ordinal)
{
    uint8_t expected[kSectoredSealSize];
    make_sectored_seal(expected, headerChecksum, ordinal, Load32(seal), Load32(seal + 8));
    return std::memcmp(seal, expected, kSectoredSealSize) == 0;
}

// A counted journal's seal: the count of records synced, and a checksum
// over it, its slot and the journal header's checksum, which ties it to
// this journal.
void make_seal(uint8_t* seal, uint32_t headerChecksum, uint32_t slot, uint32_t records)
{
    uint8_t bytes[12];
    PutBigEndian32(bytes, headerChecksum);
    PutBigEndian32(bytes + 4, slot);
    PutBigEndian32(bytes + 8, records);
    PutBigEndian32(seal, records);
    PutBigEndian32(seal + 4, crc_checksum(bytes, sizeof bytes));
}

bool seal_valid(uint8_t const* seal, uint32_t headerChecksum, uint32_t slot)
{
    uint8_t expected[kJournalSealSize];
    make_seal(expected, headerChecksum, slot, Load32(seal));
    return std::memcmp(seal, expected, kJournalSealSize) == 0;
}

bool header_readable(uint8_t const* header)
{
    return Load32(header) == kEngineMagic && Load32(header + 4) == kEngineVersion;
}

bool read_exactly(DataFile* file, uint64_t offset, uint8_t* bytes, uint32_t count)
{
    uint32_t actual = 0;
    return file->SetPosition(offset) && file->Read(bytes, count, &actual) && actual == count;
}

// What a journal gives back: the old page count and header, and where the
// record of each before-image to put back lies.
struct JournalContents {
    uint32_t oldPageCount { 0 };
    uint8_t oldHeader[kEngineHeaderSize] {};
    std::vector<std::pair<uint32_t, uint64_t>> images;   // page number, record offset
};

enum class JournalState : uint8_t { Whole, Damaged, OldKind, Unreadable };

// Takes a sound record's before-image. A page given twice, or one past the
// old page count, is damage: the writer never journals a page twice, nor
// one it added.
bool take_image(uint8_t const* record, uint64_t at, std::unordered_set<uint32_t>& pages, JournalContents& contents)
{
    uint32_t number = Load32(record);
    if (number >= contents.oldPageCount || !pages.insert(number).second)
        return false;
    contents.images.emplace_back(number, at);
    return true;
}

// The batches of a sectored journal, each whole or not: a batch is whole
// when its seal is this journal's and every record it counts is present,
// sound and as the seal's checksum has them. The first batch that is not
// whole was never synced, so none of its pages went in place and no batch
// follows it: its sound records, and any after them, hold what the file
// still has and go back harmlessly (should its seal alone be spoiled, they
// are what recovery needs). A seal of a batch after one that is not whole
// is damage.
JournalState read_sectored_batches(DataFile* journal, uint64_t length, uint32_t headerChecksum,
                                   JournalContents& contents)
{
    std::vector<uint8_t> record(kJournalRecordSize);
    std::unordered_set<uint32_t> pages;
    uint8_t seal[kSectoredSealSize];
    uint64_t at = kJournalSector;
    for (uint32_t ordinal = 0; at + kSectoredSealSize <= length; ++ordinal) {
        if (!read_exactly(journal, at, seal, kSectoredSealSize))
            return JournalState::Unreadable;
        uint64_t first = at + kJournalSector;
        uint64_t present = length > first ? (length - first) / kJournalRecordSize : 0;
        bool sealed = sectored_seal_valid(seal, headerChecksum, ordinal);
        uint64_t count = sealed ? Load32(seal) : 0;
        bool whole = sealed && count <= present;
        uint32_t chain = 0;
        for (uint64_t r = 0; whole && r < count; ++r) {
            if (!read_exactly(journal, first + r * kJournalRecordSize, record.data(), kJournalRecordSize))
                return JournalState::Unreadable;
            whole = record_sound(record.data());
            chain = chain_record(chain, record.data());
        }
        whole = whole && chain == Load32(seal + 8);
        // The batch's records, all of them sound when it is whole; of the
        // first that is not, every sound one to the journal's end.
        for (uint64_t r = 0; r < (whole ? count : present); ++r) {
            uint64_t where = first + r * kJournalRecordSize;
            if (!read_exactly(journal, where, record.data(), kJournalRecordSize))
                return JournalState::Unreadable;
            if (record_sound(record.data()) && !take_image(record.data(), where, pages, contents))
                return JournalState::Damaged;
        }
        at = next_sector(first + count * kJournalRecordSize);
        if (whole)
            continue;
        // Wherever the batch may have ended, no seal of the next may follow.
        for (uint64_t r = 0; r <= present; ++r) {
            uint64_t next = next_sector(first + r * kJournalRecordSize);
            if (next + kSectoredSealSize > length)
                break;
            if (!read_exactly(journal, next, seal, kSectoredSealSize))
                return JournalState::Unreadable;
            if (sectored_seal_valid(seal, headerChecksum, ordinal + 1))
                return JournalState::Damaged;
        }
        break;
    }
    return JournalState::Whole;
}

// Reads the whole journal before anything is put back. Of a counted one,
// every sealed record must be present and sound; records past the seal
// belong to a batch that was never synced, so none of its pages went in
// place, and a torn one is passed over (a sound one holds what the file
// still has, and goes back harmlessly).
JournalState read_journal(DataFile* journal, JournalContents& contents)
{
    uint64_t length = journal->GetLength();
    uint8_t head[kJournalRecordsStart];
    if (length < 4)
        return JournalState::Damaged;
    if (!read_exactly(journal, 0, head, 4))
        return JournalState::Unreadable;
    uint32_t magic = Load32(head);
    if (magic == kJournalMagicUnsealed || magic == kJournalMagicFnv)
        return JournalState::OldKind;
    if (length < kJournalHeaderSize)
        return JournalState::Damaged;
    if (!read_exactly(journal, 0, head, kJournalHeaderSize))
        return JournalState::Unreadable;
    uint32_t headerChecksum = Load32(head + kJournalHeaderSize - 4);
    if ((magic != kJournalMagic && magic != kJournalMagicSectored)
        || headerChecksum != crc_checksum(head, kJournalHeaderSize - 4))
        return JournalState::Damaged;
    contents.oldPageCount = Load32(head + 4);
    std::memcpy(contents.oldHeader, head + 8, kEngineHeaderSize);
    if (!header_readable(contents.oldHeader))   // the header recovery would put back
        return JournalState::Damaged;
    if (magic == kJournalMagicSectored)
        return read_sectored_batches(journal, length, headerChecksum, contents);
    if (length < kJournalRecordsStart)
        return JournalState::Damaged;
    if (!read_exactly(journal, kJournalHeaderSize, head + kJournalHeaderSize, 2 * kJournalSealSize))
        return JournalState::Unreadable;
    uint32_t sealedRecords = 0;
    bool anySeal = false;
    for (uint32_t slot = 0; slot < 2; ++slot) {
        uint8_t const* seal = head + kJournalHeaderSize + slot * kJournalSealSize;
        if (!seal_valid(seal, headerChecksum, slot))
            continue;
        anySeal = true;
        sealedRecords = std::max(sealedRecords, Load32(seal));
    }
    if (!anySeal)
        return JournalState::Damaged;
    uint64_t start = kJournalRecordsStart;
    uint64_t present = (length - start) / kJournalRecordSize;
    if (present < sealedRecords)   // a synced batch cut short
        return JournalState::Damaged;
    std::vector<uint8_t> record(kJournalRecordSize);
    std::unordered_set<uint32_t> pages;
    for (uint64_t r = 0; r < present; ++r) {
        uint64_t at = start + r * kJournalRecordSize;
        if (!read_exactly(journal, at, record.data(), kJournalRecordSize))
            return JournalState::Unreadable;
        if (!record_sound(record.data())) {
            if (r >= sealedRecords)
                continue;
            return JournalState::Damaged;
        }
        if (!take_image(record.data(), at, pages, contents))
            return JournalState::Damaged;
    }
    return JournalState::Whole;
}

EngineOpenRefusal g_open_refusal = EngineOpenRefusal::None;
uint32_t g_open_refusal_page = kNoPage;

std::u16string wide_path(TALVstring const& path)
{
    TALVstring wide = path.ToUTF16();
    std::u16string units(wide.Length() / 2, u'\0');
    std::memcpy(units.data(), wide.Bytes(), units.size() * 2);
    return units;
}

bool checked_flush(DataFile* file)
{
    file->lastError = 0;
    file->Flush();
    return file->lastError == 0;
}

bool journal_exists(TALVstring const& path)
{
    std::u16string units = wide_path(path);
    return GetFileAttributesW(units.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Whether a journal beside a file whose header reads with the flag clear
// holds a transaction. A sectored one does while its header stands: one
// too short for its magic word, or of no known kind, either never had its
// header land (and nothing went in place) or had it zeroed or spoiled as
// its commit took effect. The counted kind and the older ones are marked
// by the flag, so beside a clear one they are stale. One that cannot be
// read is taken for one that holds a transaction: recovery refuses it.
bool journal_marks_transaction(TALVstring const& path)
{
    DataFile* journal = NewDataFile();
    uint8_t head[4] = {};
    bool opened = journal->Open(path.record(), kDataFileReadOnly);
    bool read = opened && journal->GetLength() >= 4 && read_exactly(journal, 0, head, 4);
    delete journal;
    return !opened || (read && Load32(head) == kJournalMagicSectored);
}

EngineFileRecorder* g_recorder = nullptr;

// Shows a step to the recorder; false when it is to be left out.
bool take_step(EngineFileStepKind kind, EngineFileRole role, uint64_t offset = 0, uint8_t const* bytes = nullptr,
               uint32_t count = 0)
{
    return !g_recorder || g_recorder->Step({ kind, role, offset, bytes, count });
}

bool sync_file(DataFile* file, EngineFileRole role)
{
    return !take_step(EngineFileStepKind::Sync, role) || checked_flush(file);
}

// Writes at `offset`, where the file's position already stands.
bool write_here(DataFile* file, EngineFileRole role, uint64_t offset, uint8_t const* bytes, uint32_t count)
{
    return !take_step(EngineFileStepKind::Write, role, offset, bytes, count) || file->Write(bytes, count);
}

bool sync_folder_of(TALVstring const& path, EngineFileRole role)
{
    std::u16string units = wide_path(path);
    return !take_step(EngineFileStepKind::SyncFolder, role) || PlatformFlushFolderOf(units.c_str());
}

// Removes a journal (a missing one counts as removed); false when it
// stays. The folder is not synced here: see the callers.
bool remove_journal(TALVstring const& path)
{
    if (!take_step(EngineFileStepKind::Remove, EngineFileRole::Journal))
        return true;
    std::u16string units = wide_path(path);
    return DeleteFileW(units.c_str()) || !journal_exists(path);
}

}   // namespace

void SetEngineFileRecorderForTesting(EngineFileRecorder* recorder)
{
    g_recorder = recorder;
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
    delete m_journal;
    delete m_file;
}

uint32_t EngineFile::TreeVersion(uint32_t treeId) const
{
    auto found = m_treeVersions.find(treeId);
    return m_epoch + (found == m_treeVersions.end() ? 0 : found->second);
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
    if (seek(offset) && write_here(m_file, EngineFileRole::Database, offset, bytes, count)) {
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
    if (!take_step(EngineFileStepKind::SetLength, EngineFileRole::Database, length) || m_file->SetLength(length))
        return true;
    m_position = kUnknownPosition;
    return false;
}

bool EngineFile::flush_file()
{
    if (sync_file(m_file, EngineFileRole::Database))
        return true;
    SetError(EngineFileError::Io);
    return false;
}

// ---- Opening and creating ----------------------------------------------

bool EngineFile::write_new_header()
{
    uint8_t header[kEngineHeaderSize] = {};
    PutBigEndian32(header, kEngineMagic);
    PutBigEndian32(header + 4, kEngineVersion);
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
        if (length >= 4 && length < kEngineHeaderSize && read_at(0, header, 4) && Load32(header) == kEngineMagic)
            NoteEngineOpenRefusal(EngineOpenRefusal::FileDamaged);
        return false;
    }
    // A recovery that stopped while it wrote the header back may have left
    // it unreadable, but not without its journal: a header that does not
    // read beside a journal is recovered from it like a set flag, and the
    // journal's saved header is what goes back.
    bool readable = header_readable(header);
    bool journal = journal_exists(m_journalPath);
    if (!readable && (m_readOnly || !journal))
        return false;
    if (!readable || Load32(header + 12) != 0 || (journal && journal_marks_transaction(m_journalPath))) {
        if (m_readOnly || !recover() || !read_at(0, header, kEngineHeaderSize) || !header_readable(header)
            || Load32(header + 12) != 0)
            return false;
    } else if (!m_readOnly && journal) {
        // A stale journal: the commit that left it was complete, or nothing
        // went in place.
        remove_journal(m_journalPath);
    }
    m_transactionNumber = Load32(header + 8) + 1;
    if ((m_transactionNumber & 0xFFFFFF) == 0)
        ++m_transactionNumber;
    m_nextRecordId = m_diskNextRecordId = Load32(header + 16);
    m_catalogRoot = m_diskCatalogRoot = Load32(header + 20);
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
    m_headerUnread = false;
    return true;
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

// ---- Journal -------------------------------------------------------------

bool EngineFile::recover()
{
    if (!journal_exists(m_journalPath)) {
        NoteEngineOpenRefusal(EngineOpenRefusal::JournalMissing);
        return false;
    }
    // Read only: a journal that cannot be put back stays as it is.
    DataFile* journal = NewDataFile();
    EngineOpenRefusal refusal = EngineOpenRefusal::None;
    bool recovered = journal->Open(m_journalPath.record(), kDataFileReadOnly)
                     && restore_from_journal(journal, false, refusal);
    delete journal;
    if (refusal != EngineOpenRefusal::None)
        NoteEngineOpenRefusal(refusal);
    // The folder is not synced: a journal that comes back puts the same
    // images back over the file it already gave.
    if (recovered)
        remove_journal(m_journalPath);
    return recovered;
}

// Puts back every before-image that the journal gives, cuts the file to its
// old length and writes the old header with the flag clear. Nothing is
// written unless the whole journal was read and found sound (`refusal`
// tells a damaged journal, or one of an older kind, from one that could not
// be read), nor when the file is shorter than it was before
// the transaction: a transaction only adds pages, so such a file was cut.
bool EngineFile::restore_from_journal(DataFile* journal, bool keepNextRecordId, EngineOpenRefusal& refusal)
{
    JournalContents contents;
    JournalState state = read_journal(journal, contents);
    if (state == JournalState::Damaged)
        refusal = EngineOpenRefusal::JournalDamaged;
    else if (state == JournalState::OldKind)
        refusal = EngineOpenRefusal::JournalOldKind;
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
        if (!read_exactly(journal, at, record.data(), kJournalRecordSize)
            || !record_sound(record.data())) {
            SetError(EngineFileError::Io);   // it read sound a moment ago
            return false;
        }
        if (!write_at(kEngineHeaderSize + uint64_t(number) * kPageSize, record.data() + 4, kPageSize))
            return false;
    }
    uint8_t* oldHeader = contents.oldHeader;
    PutBigEndian32(oldHeader + 12, 0);
    if (keepNextRecordId)
        PutBigEndian32(oldHeader + 16, m_nextRecordId);
    // The pages and the cut are durable before the flag is cleared.
    if (!set_length(kEngineHeaderSize + uint64_t(contents.oldPageCount) * kPageSize) || !flush_file()) {
        SetError(EngineFileError::Io);
        return false;
    }
    if (!write_at(0, oldHeader, kEngineHeaderSize) || !flush_file())
        return false;
    m_pageCount = contents.oldPageCount;
    m_diskCatalogRoot = m_catalogRoot = Load32(oldHeader + 20);
    m_diskNextRecordId = Load32(oldHeader + 16);
    return true;
}

// Writes a batch of before-images, each page's first, and its seal, under
// one sync, before any page of the batch goes in place.
bool EngineFile::journal_before_images(std::vector<CachedPage*> const& pages)
{
    std::vector<uint8_t> record(kJournalRecordSize);
    uint32_t records = 0;
    uint32_t chain = 0;
    uint64_t sealAt = m_journalEnd;
    uint64_t end = sealAt + kJournalSector;
    if (!m_journal->SetPosition(end)) {
        SetError(EngineFileError::Io);
        return false;
    }
    for (CachedPage* page : pages) {
        uint32_t number = page->pageNumber;
        if (number >= m_oldPageCount || m_journaled.count(number))
            continue;
        PutBigEndian32(record.data(), number);
        if (!read_at(kEngineHeaderSize + uint64_t(number) * kPageSize, record.data() + 4, kPageSize)) {
            SetError(EngineFileError::Io);
            return false;
        }
        write_record_checksum(record.data());
        if (!write_here(m_journal, EngineFileRole::Journal, end, record.data(), kJournalRecordSize)) {
            SetError(EngineFileError::Io);
            return false;
        }
        end += kJournalRecordSize;
        m_journaled.insert(number);
        chain = chain_record(chain, record.data());
        ++records;
    }
    if (!records)
        return true;
    uint8_t seal[kJournalSector] = {};
    make_sectored_seal(seal, m_journalChecksum, m_journalBatches, records, chain);
    if (!m_journal->SetPosition(sealAt)
        || !write_here(m_journal, EngineFileRole::Journal, sealAt, seal, kJournalSector)
        || !sync_file(m_journal, EngineFileRole::Journal)) {
        SetError(EngineFileError::Io);
        return false;
    }
    m_journalEnd = next_sector(end);
    ++m_journalBatches;
    m_journalSynced = true;
    return true;
}

// Pages go in place unsynced: the journal holds what they replace until the
// commit's one sync of the file takes them with the header's words.
bool EngineFile::write_pages(std::vector<CachedPage*> const& pages)
{
    if (!mark_transaction())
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
    if (m_journal) {
        m_journal->Close();
        delete m_journal;
        m_journal = nullptr;
    }
}

// The folder is not synced: after a rollback, a journal that comes back
// puts back the images the rollback put back; after a commit, it is zero.
void EngineFile::drop_journal()
{
    close_journal();
    remove_journal(m_journalPath);
}

// The commit takes effect when its journal's header is zero, synced: such a
// journal marks nothing, so that it is then removed without a folder sync.
// Should the sync fail, the header is written back, so that the failure
// reported is the state the next open recovers.
bool EngineFile::retire_committed_journal()
{
    uint8_t zero[kJournalSector] = {};
    if (!m_journal->SetPosition(0) || !write_here(m_journal, EngineFileRole::Journal, 0, zero, kJournalSector)
        || !sync_file(m_journal, EngineFileRole::Journal)) {
        SetError(EngineFileError::Io);
        std::memcpy(zero, m_journalHeader, kJournalHeaderSize);
        if (m_journal->SetPosition(0) && write_here(m_journal, EngineFileRole::Journal, 0, zero, kJournalSector))
            sync_file(m_journal, EngineFileRole::Journal);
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
    if (Load32(bytes + 8) != m_transactionNumber) {
        PutBigEndian32(bytes + 8, m_transactionNumber);
        PutBigEndian32(bytes + 12, m_modifiedHead);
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
    if (m_error == EngineFileError::Io)
        return false;
    // The header in a sector of its own; the first batch's sync takes it.
    uint8_t head[kJournalSector] = {};
    PutBigEndian32(head, kJournalMagicSectored);
    PutBigEndian32(head + 4, m_pageCount);
    bool ok = read_at(0, head + 8, kEngineHeaderSize);
    m_journalChecksum = crc_checksum(head, kJournalHeaderSize - 4);
    PutBigEndian32(head + kJournalHeaderSize - 4, m_journalChecksum);
    std::memcpy(m_journalHeader, head, kJournalHeaderSize);
    m_journalEnd = kJournalSector;
    m_journalBatches = 0;
    m_journalSynced = false;
    m_marked = false;
    m_journal = NewDataFile();
    take_step(EngineFileStepKind::Create, EngineFileRole::Journal);   // made in any case
    ok = ok && m_journal->Create(m_journalPath.record())
         && write_here(m_journal, EngineFileRole::Journal, 0, head, kJournalSector);
    if (!ok) {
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
// file's length): the journal, synced with its folder, whose existence then
// marks the transaction. Until then the file is as it was committed.
bool EngineFile::mark_transaction()
{
    if (m_marked)
        return true;
    if ((!m_journalSynced && !sync_file(m_journal, EngineFileRole::Journal))
        || !sync_folder_of(m_journalPath, EngineFileRole::Journal)) {
        SetError(EngineFileError::Io);
        return false;
    }
    m_journalSynced = true;
    m_marked = true;
    return true;
}

bool EngineFile::FlushPages()
{
    if (!m_inTransaction)
        return true;
    if (m_error == EngineFileError::Io)
        return false;
    std::vector<CachedPage*> pages = dirty_pages(false);
    if (!journal_before_images(pages) || !write_pages(pages))
        return false;
    m_cleanFromKnown = false;   // pages before the first clean one may be clean now
    return true;
}

// The header's words (the transaction's number, the flag clear, the
// counters) with the last pages, and one sync for the file: the journal's
// saved header undoes them while the journal stands.
bool EngineFile::write_end_header()
{
    uint8_t words[16];
    PutBigEndian32(words, m_transactionNumber);
    PutBigEndian32(words + 4, 0);
    PutBigEndian32(words + 8, m_nextRecordId);
    PutBigEndian32(words + 12, m_catalogRoot);
    if (!mark_transaction() || !write_at(8, words, sizeof words) || !flush_file())
        return false;
    m_diskNextRecordId = m_nextRecordId;
    m_diskCatalogRoot = m_catalogRoot;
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
    } else if (!m_journal || !restore_from_journal(m_journal, true, refusal)) {
        // What went in place cannot be taken back: the file takes no more
        // changes, and its next open finds the journal as it is.
        SetError(EngineFileError::Io);
        return false;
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
    if (m_sparePages.empty())
        return new CachedPage {};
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
    if (Load32(bytes) != kTableLeafKind)
        return;
    uint32_t used = Load16(bytes + 16);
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
    PutBigEndian16(bytes + 16, uint16_t(used));
    ++m_epoch;   // entries moved under positions that other cursors may hold
    if (markModified)
        page->MarkModified(this);
}

CachedPage* EngineFile::load_page(uint32_t pageNumber)
{
    if (pageNumber >= m_pageCount)
        return nullptr;
    make_room();
    CachedPage* page = allocate_page(false);   // the read fills every byte
    if (!read_at(kEngineHeaderSize + uint64_t(pageNumber) * kPageSize, page->bytes, kPageSize)
        || !EnginePageValid(page->bytes, m_pageCount)) {
        delete page;
        NoteDamage(pageNumber);
        return nullptr;
    }
    page->pageNumber = pageNumber;
    page->pinCount = 1;
    page->owner = this;
    m_pages.emplace(pageNumber, page);
    // A read-only file compacts in memory only; the page stays clean.
    purge_deleted_entries(page, !m_readOnly && m_error == EngineFileError::None);
    return page;
}

uint8_t* EngineFile::FetchPage(uint32_t pageNumber)
{
    CachedPage* page = m_pageHints[pageNumber % kPageHints];
    if (!page || page->pageNumber != pageNumber) {
        auto found = m_pages.find(pageNumber);
        if (found == m_pages.end()) {
            page = load_page(pageNumber);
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
    } else {
        page = allocate_page(true);
        page->pageNumber = number;
        page->pinCount = 1;
        page->owner = this;
        m_pages.emplace(number, page);
    }
    std::memcpy(page->bytes, &kindWord, 4);
    std::memcpy(page->bytes + 4, &originWord, 4);
    page->MarkModified(this);
    pageNumber = number;
    return page->bytes;
}

bool EngineFile::NewRootPage(uint32_t kind, uint32_t& pageNumber)
{
    uint8_t word[4];
    PutBigEndian32(word, kind);
    uint32_t kindWord;
    std::memcpy(&kindWord, word, 4);
    uint8_t* page = NewPage(kindWord, 0, pageNumber);
    if (!page)
        return false;
    PutBigEndian32(page + 4, pageNumber);
    ReleasePage(page);
    return true;
}

// ---- Validation ----------------------------------------------------------

bool EnginePageValid(uint8_t const* page, uint32_t pageCount)
{
    uint32_t kind = Load32(page);
    if (kind != kInteriorPageKind && kind != kCatalogLeafKind && kind != kTableLeafKind)
        return false;
    uint32_t used = Load16(page + 16);
    if (used > kMaxRecordBlockLength)
        return false;
    uint8_t const* area = page + kPageHeaderSize;
    uint32_t minimum = kind == kInteriorPageKind ? 12 : kind == kCatalogLeafKind ? 18 : kRecordHeaderSize;
    for (uint32_t offset = 0; offset < used;) {
        uint8_t const* entry = area + offset;
        if (used - offset < 2)
            return false;
        uint32_t length = Load16(entry);
        if (length < minimum || length > used - offset)
            return false;
        if (entry[2] != kEntryLive && entry[2] != kEntryDeleted)
            return false;
        switch (kind) {
        case kInteriorPageKind:
            if (Load32(entry + 8) >= pageCount)
                return false;
            break;
        case kCatalogLeafKind:
            if (Load32(entry + 14) != length - 18 || Load32(entry + 10) >= pageCount)
                return false;
            break;
        default:
            if (!RecordFieldsValid(entry, length))
                return false;
            break;
        }
        offset += length;
    }
    return true;
}
