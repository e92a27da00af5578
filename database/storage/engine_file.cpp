// database/storage/engine_file.cpp: the engine file itself: opening and
// creating it with its header, closing it, its positioned reads and writes,
// and its bookkeeping (errors and damage, cursors, pending keys). The page
// cache is in page_cache.*, the page check in page_check.cpp, the
// transaction's steps in engine_transaction.cpp, and the rollback journal
// they call in rollback_journal*.
#include "database/storage/engine_file.h"

#include "database/storage/btree_cursor.h"
#include "database/storage/rollback_journal.h"
#include "files/data_file/data_file.h"
#include "platform/process/modules.h"

#include <algorithm>
#include <iterator>
#include <random>

namespace {

EngineOpenRefusal g_open_refusal = EngineOpenRefusal::None;
uint32_t g_open_refusal_page = kNoPage;

}   // namespace

bool EngineHeaderReadable(uint8_t const* header)
{
    return HeaderMagic(header) == kEngineMagic && HeaderVersion(header) == kEngineVersion;
}

EngineFile::~EngineFile()
{
    // A cursor that outlives the file (one a holder kept) must not touch it.
    for (BTreeCursor* cursor : m_cursors)
        cursor->FileClosed();
    EndSavepoint();
    delete m_file;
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

// A read where the position is not already moves there in the same call.
bool EngineFile::read_at(uint64_t offset, uint8_t* bytes, uint32_t count)
{
    uint32_t actual = 0;
    bool read = m_position == offset ? m_file->Read(bytes, count, &actual)
                                     : m_file->ReadAt(offset, bytes, count, &actual);
    if (read) {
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
    bool journal = JournalExists(m_journalPath, m_journalHostPath);
    if (!readable && (m_readOnly || !journal))
        return false;
    // A flag that is neither set nor clear was spoiled with the words beside
    // it by a write of them in flight: none of them can be asked, as of a
    // header that does not read.
    bool spoiled = HeaderInTransaction(header) > 1;
    bool recovered = false;
    if (!readable || HeaderInTransaction(header) != 0
        || (journal && JournalMarksTransaction(m_journalPath, m_journalHostPath))) {
        if (m_readOnly || !recover(readable && !spoiled ? header : nullptr)
            || !read_at(0, header, kEngineHeaderSize) || !EngineHeaderReadable(header)
            || HeaderInTransaction(header) != 0)
            return false;
        recovered = true;
    } else if (!m_readOnly && journal) {
        // A stale journal: the commit that left it was complete, or nothing
        // went in place.
        RemoveJournal(m_journalPath, m_journalHostPath);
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
        RemoveJournal(m_journalPath, m_journalHostPath);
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

// The file is reached by the host path its name converts to, once: the
// journal beside it is that path plus "-journal", whatever spelling another
// process opens the file by. Where the path has no host form the open goes
// by the path itself, and fails as that says.
EngineFile* CreateEngineFile(TALVstring const& path)
{
    DataFile* data = NewDataFile();
    std::string host = EngineHostPath(path);
    if (!(host.empty() ? data->Create(path.record()) : CreateEngineFileAtHost(data, host))) {
        delete data;
        return nullptr;
    }
    EngineFile* file = EngineFile::attach(data, path, host, false);
    return file->write_new_header() ? file : EngineFile::discard(file);
}

EngineFile* OpenEngineFile(TALVstring const& path)
{
    NoteEngineOpenRefusal(EngineOpenRefusal::None);
    DataFile* data = NewDataFile();
    std::string host = EngineHostPath(path);
    auto open = [&](int32_t access) {
        return host.empty() ? data->Open(path.record(), access) : OpenEngineFileAtHost(data, host, access);
    };
    bool readOnly = false;
    if (!open(kDataFileReadWrite)) {
        readOnly = true;
        if (!open(kDataFileReadOnly)) {
            delete data;
            return nullptr;
        }
    }
    EngineFile* file = EngineFile::attach(data, path, host, readOnly);
    return file->read_header() ? file : EngineFile::discard(file);
}

EngineFile* EngineFile::attach(DataFile* data, TALVstring const& path, std::string const& hostPath, bool readOnly)
{
    auto* file = new EngineFile;
    file->m_file = data;
    file->m_readOnly = readOnly;
    file->m_path = path;
    file->m_journalPath = TALVstring::Concat(path, TALVstring::FromCString("-journal"));
    file->m_hostPath = hostPath;
    if (!hostPath.empty())
        file->m_journalHostPath = hostPath + "-journal";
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
    m_cache.Clear();
    close_journal();
    if (m_file) {
        committed = m_file->Close() && committed;
        delete m_file;
        m_file = nullptr;
    }
    return committed;
}
