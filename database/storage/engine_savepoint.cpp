// database/storage/engine_savepoint.cpp
//
// Savepoints of an EngineFile: the pages a statement changed, as they were
// before it, kept until the statement ends (the first few in memory, the
// others in a temporary file, so that a statement over a large table does
// not hold it all in memory). Putting them back restores every tree the
// statement touched (rows, catalog, BLOBs) at once; pages the statement
// added are cut off again when nothing holds them.
#include "database/storage/engine_file.h"

#include "files/data_file/data_file.h"

#include <cstring>

namespace {

constexpr size_t kSavepointPagesInMemory = 64;

}   // namespace

void EngineFile::BeginSavepoint()
{
    EndSavepoint();
    m_savepointActive = true;
    m_savepointPageCount = m_pageCount;
    m_savepointCatalogRoot = m_catalogRoot;
}

void EngineFile::EndSavepoint()
{
    m_savepointActive = false;
    m_savepointIncomplete = false;
    m_savepointImages.clear();
    m_savepointSpilled.clear();
    if (m_savepointFile) {
        m_savepointFile->Close();   // a temporary file: closing deletes it
        delete m_savepointFile;
        m_savepointFile = nullptr;
    }
}

void EngineFile::KeepSavepointImage(CachedPage* page)
{
    uint32_t number = page->pageNumber;
    if (!m_savepointActive || number >= m_savepointPageCount)
        return;   // a page added since goes as a whole
    if (m_savepointImages.count(number) || m_savepointSpilled.count(number))
        return;
    if (m_savepointImages.size() < kSavepointPagesInMemory) {
        m_savepointImages.emplace(number, std::vector<uint8_t>(page->bytes, page->bytes + kPageSize));
        return;
    }
    if (!m_savepointFile) {
        m_savepointFile = NewDataFile();
        if (!m_savepointFile->CreateTemporary(nullptr)) {
            delete m_savepointFile;
            m_savepointFile = nullptr;
            m_savepointIncomplete = true;
            return;
        }
    }
    uint32_t slot = uint32_t(m_savepointSpilled.size());
    if (!m_savepointFile->SetPosition(uint64_t(slot) * kPageSize) || !m_savepointFile->Write(page->bytes, kPageSize)) {
        m_savepointIncomplete = true;
        return;
    }
    m_savepointSpilled.emplace(number, slot);
}

bool EngineFile::RollbackToSavepoint()
{
    if (!m_savepointActive)
        return true;
    bool restored = !m_savepointIncomplete;
    // Open cursors record their places before the entries under them change.
    TreeChanging(kNoPage);
    std::vector<uint8_t> image(kPageSize);
    auto put_back = [&](uint32_t number, uint8_t const* bytes) {
        uint8_t* page = FetchPage(number);   // read again when it was evicted
        if (!page) {
            restored = false;
            return;
        }
        std::memcpy(page, bytes, kPageSize);
        CachedPageOf(page)->entryOffsetsValid = false;
        CachedPageOf(page)->fieldsChecked = false;   // an image of a page whose records were not all read
        // The file may hold the statement's version of a page evicted since:
        // the one put back is written at the end of the transaction.
        if (m_inTransaction)   // images are kept only for changes inside one
            CachedPageOf(page)->dirty = true;
        ReleasePage(page);
    };
    for (auto const& [number, bytes] : m_savepointImages)
        put_back(number, bytes.data());
    for (auto const& [number, slot] : m_savepointSpilled) {
        uint32_t actual = 0;
        if (!m_savepointFile->SetPosition(uint64_t(slot) * kPageSize)
            || !m_savepointFile->Read(image.data(), kPageSize, &actual) || actual != kPageSize) {
            restored = false;
            continue;
        }
        put_back(number, image.data());
    }
    if (m_pageCount > m_savepointPageCount) {
        std::vector<CachedPage*> added;
        bool held = false;
        for (auto const& [number, page] : m_cache)
            if (number >= m_savepointPageCount) {
                added.push_back(page);
                held = held || page->pinCount;
            }
        // A page still held by a caller stays, unreferenced, at the file's end.
        if (!held) {
            for (CachedPage* page : added) {
                page->dirty = false;   // its changes are given up with it
                m_cache.Drop(page);
            }
            // Pages never written leave the file shorter: it is cut, never grown.
            uint64_t length = kEngineHeaderSize + uint64_t(m_savepointPageCount) * kPageSize;
            if (m_file->GetLength() <= length || set_length(length))
                m_pageCount = m_savepointPageCount;
            else
                SetError(EngineFileError::Io);
        }
    }
    m_catalogRoot = m_savepointCatalogRoot;
    ++m_epoch;   // every cursor finds its place again
    EndSavepoint();
#ifndef NDEBUG
    m_cache.Check(this, m_inTransaction);
#endif
    return restored && m_error != EngineFileError::Io;
}
