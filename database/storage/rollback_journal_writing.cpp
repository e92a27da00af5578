// database/storage/rollback_journal_writing.cpp: a transaction's journal as
// it is made, batch after batch, and retired when the commit takes effect.
#include "database/storage/rollback_journal.h"

#include "files/data_file/data_file.h"

#include <cstring>

JournalWriter::~JournalWriter()
{
    delete m_file;
}

void JournalWriter::Close()
{
    if (m_file) {
        m_file->Close();
        delete m_file;
        m_file = nullptr;
    }
}

// Only what a sector holds is written: the rest of it stays zero, as a
// sector of its own would be.
bool JournalWriter::write_at(uint64_t at, uint8_t const* bytes, uint32_t count)
{
    return m_file->SetPosition(at) && WriteEngineFileHere(m_file, EngineFileRole::Journal, at, bytes, count);
}

bool JournalWriter::Create(TALVstring const& path, std::string const& hostPath, uint32_t pageCount, bool read,
                           uint32_t transaction, uint32_t identity, uint32_t tag)
{
    // The header in a sector of its own and the file's first sector in the
    // next, written with the zeros up to the first batch's records, where
    // the file's position then stands; the first batch's sync takes them.
    uint8_t* head = m_header;
    uint8_t const* first = m_header + kJournalFirstSectorAt;
    std::memset(head, 0, kJournalHeaderSize);
    SetJournalHeaderMagic(head, kJournalMagic);
    SetJournalHeaderPageCount(head, pageCount);
    SetJournalHeaderFileHeader(head, first);
    SetJournalHeaderTransaction(head, transaction);
    SetJournalHeaderIdentity(head, identity);
    SetJournalHeaderTag(head, tag);
    m_headerChecksum = SealJournalHeader(head, kJournalHeaderSize);
    m_path = path;
    m_hostPath = hostPath;
    m_end = kJournalFirstSeal;
    m_batches = 0;
    m_batchRecords = 0;
    m_chain = 0;
    m_synced = false;
    m_file = NewDataFile();
    TakeEngineFileStep(EngineFileStepKind::Create, EngineFileRole::Journal);   // made in any case
    return read && (hostPath.empty() ? m_file->Create(path.record()) : CreateEngineFileAtHost(m_file, hostPath))
           && WriteEngineFileHere(m_file, EngineFileRole::Journal, 0, head, kFirstRecords);
}

bool JournalWriter::Append(uint32_t pageNumber)
{
    if (m_batchRecords == 0) {
        m_at = m_end + kJournalSector;
        if ((m_batches != 0 || m_at != kFirstRecords) && !m_file->SetPosition(m_at))
            return false;
    }
    SetJournalRecordPage(m_record, pageNumber);
    WriteRecordChecksum(m_record);
    if (!WriteEngineFileHere(m_file, EngineFileRole::Journal, m_at, m_record, kJournalRecordSize))
        return false;
    m_at += kJournalRecordSize;
    m_chain = ChainRecord(m_chain, m_record);
    ++m_batchRecords;
    return true;
}

bool JournalWriter::SealBatch()
{
    if (!m_batchRecords)
        return true;
    uint8_t seal[kSectoredSealSize];
    MakeSectoredSeal(seal, m_headerChecksum, m_batches, m_batchRecords, m_chain);
    if (!write_at(m_end, seal, kSectoredSealSize) || !SyncEngineFile(m_file, EngineFileRole::Journal))
        return false;
    m_end = NextJournalSector(m_at, kJournalSector);
    ++m_batches;
    m_batchRecords = 0;
    m_chain = 0;
    m_synced = true;
    return true;
}

bool JournalWriter::Mark()
{
    if ((!m_synced && !SyncEngineFile(m_file, EngineFileRole::Journal))
        || !(m_hostPath.empty() ? SyncEngineFolderOf(m_path, EngineFileRole::Journal)
                                : SyncEngineFolderOfHost(m_hostPath, EngineFileRole::Journal)))
        return false;
    m_synced = true;
    return true;
}

bool JournalWriter::Retire()
{
    static constexpr uint8_t kZero[kJournalHeaderSize] = {};
    if (write_at(0, kZero, kJournalHeaderSize) && SyncEngineFile(m_file, EngineFileRole::Journal))
        return true;
    if (write_at(0, m_header, kJournalHeaderSize))
        SyncEngineFile(m_file, EngineFileRole::Journal);
    return false;
}
