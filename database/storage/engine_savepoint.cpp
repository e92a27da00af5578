// database/storage/engine_savepoint.cpp
//
// Savepoints of an EngineFile: the pages a statement changed, as they were
// before it, kept in memory until the statement ends. Putting them back
// restores every tree the statement touched (rows, catalog, BLOBs) at once;
// pages the statement added are cut off again when nothing holds them.
#include "database/storage/engine_file.h"

#include "files/data_file/data_file.h"

#include <cstring>

void EngineFile::BeginSavepoint()
{
    m_savepointActive = true;
    m_savepointPageCount = m_pageCount;
    m_savepointCatalogRoot = m_catalogRoot;
    m_savepointImages.clear();
}

void EngineFile::EndSavepoint()
{
    m_savepointActive = false;
    m_savepointImages.clear();
}

void EngineFile::KeepSavepointImage(CachedPage* page)
{
    if (!m_savepointActive || page->pageNumber >= m_savepointPageCount)
        return;   // a page added since goes as a whole
    if (!m_savepointImages.count(page->pageNumber))
        m_savepointImages.emplace(page->pageNumber, std::vector<uint8_t>(page->bytes, page->bytes + kPageSize));
}

bool EngineFile::RollbackToSavepoint()
{
    if (!m_savepointActive)
        return true;
    bool restored = true;
    for (auto const& [number, image] : m_savepointImages) {
        uint8_t* bytes = FetchPage(number);   // read again when it was evicted
        if (!bytes) {
            restored = false;
            continue;
        }
        std::memcpy(bytes, image.data(), kPageSize);
        // The file may hold the statement's version of a page evicted since:
        // the one put back is written at the end of the transaction.
        if (m_inTransaction)   // images are kept only for changes inside one
            CachedPageOf(bytes)->dirty = true;
        ReleasePage(bytes);
    }
    if (m_pageCount > m_savepointPageCount) {
        std::vector<CachedPage*> added;
        bool held = false;
        for (auto const& [number, page] : m_pages)
            if (number >= m_savepointPageCount) {
                added.push_back(page);
                held = held || page->pinCount;
            }
        // A page still held by a caller stays, unreferenced, at the file's end.
        if (!held) {
            for (CachedPage* page : added)
                free_page(page);
            if (m_file->SetLength(kEngineHeaderSize + uint64_t(m_savepointPageCount) * kPageSize))
                m_pageCount = m_savepointPageCount;
            else
                SetError(EngineFileError::Io);
        }
    }
    m_catalogRoot = m_savepointCatalogRoot;
    ++m_epoch;   // every cursor finds its place again
    EndSavepoint();
    return restored && m_error != EngineFileError::Io;
}
