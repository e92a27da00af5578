// database/storage/blob_store.h
//
// Long values in the system table sys$blob: pieces of up to 4000 bytes,
// tied together by index records of up to 500 (id, length) entries; a value
// of more than 500 pieces has a chain of index records, each later one
// starting with a reference to the one before. The BLOB id is that of the
// single piece, or of the last index record.
#pragma once

#include "database/storage/engine_file.h"

struct Handle;

inline constexpr uint32_t kBlobPieceSize = 4000;
inline constexpr uint32_t kBlobIndexEntries = 500;

bool WriteBlob(EngineFile* file, uint8_t const* data, uint32_t length, uint32_t& blobId);
// A new Handle with the value's bytes; nil for an unknown id or a broken chain.
Handle* ReadBlob(EngineFile* file, uint32_t blobId);
// The same into `value` (emptied first); false as ReadBlob gives nil.
bool ReadBlobValue(EngineFile* file, uint32_t blobId, std::vector<uint8_t>& value);
bool DeleteBlob(EngineFile* file, uint32_t blobId);

bool WriteBlobPiece(EngineFile* file, uint8_t const* data, uint32_t length, uint32_t& id);
bool WriteBlobIndex(EngineFile* file, uint8_t const* entries, uint32_t entryCount, uint32_t& id);
