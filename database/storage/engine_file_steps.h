// database/storage/engine_file_steps.h
//
// The changes the engine makes to a database file and its journal, each one
// shown first to a test recorder, in the order they are made: creations,
// writes, length changes, syncs, folder syncs and removals. A write, length
// change, sync or removal that the recorder declines is left out while the
// engine goes on as if it had been made (a sync declined leaves the data in
// the system's cache); a creation is always made.
#pragma once

#include "runtime/strings/string_record.h"

#include <cstdint>
#include <string>

class DataFile;

// `offset` is where a write goes, or the length set; `bytes` and `count`
// are a write's.
enum class EngineFileRole : uint8_t { Database, Journal };
enum class EngineFileStepKind : uint8_t { Create, Write, SetLength, Sync, Remove, SyncFolder };
struct EngineFileStep {
    EngineFileStepKind kind;
    EngineFileRole role;
    uint64_t offset;
    uint8_t const* bytes;
    uint32_t count;
};
class EngineFileRecorder {
public:
    virtual ~EngineFileRecorder() = default;
    virtual bool Step(EngineFileStep const& step) = 0;
};
// Null removes the recorder.
void SetEngineFileRecorderForTesting(EngineFileRecorder* recorder);

// Shows a step to the recorder; false when it is to be left out.
bool TakeEngineFileStep(EngineFileStepKind kind, EngineFileRole role, uint64_t offset = 0,
                        uint8_t const* bytes = nullptr, uint32_t count = 0);
// A sync of the file's data; false when it failed.
bool SyncEngineFile(DataFile* file, EngineFileRole role);
// Writes at `offset`, where the file's position already stands.
bool WriteEngineFileHere(DataFile* file, EngineFileRole role, uint64_t offset, uint8_t const* bytes,
                         uint32_t count);
// Syncs the folder that holds `path`, so that a file created or removed in
// it stays so.
bool SyncEngineFolderOf(TALVstring const& path, EngineFileRole role);

// The host path of a database file's Windows path, converted once as the
// file is opened or created: the conversion resolves every component's
// letter case against the file system. The file is then opened by it, and
// its journal, a file the engine names for itself, is that path plus
// "-journal" (platform/files/side_files.h): made, found, opened and removed
// by it, never by a Windows spelling. Empty when the path has no host form,
// or where files are opened by their ANSI path: then the callers go by the
// path itself.
std::string EngineHostPath(TALVstring const& path);
// SyncEngineFolderOf by the host path.
bool SyncEngineFolderOfHost(std::string const& hostPath, EngineFileRole role);
// Creates or empties the file at the host path, reading and writing, others
// may read, as DataFile::Create does by its path; false (with the reason in
// lastError) when it cannot be made.
bool CreateEngineFileAtHost(DataFile* file, std::string const& hostPath);
// Opens the existing file at the host path, others may read, as
// DataFile::Open does by its path (kDataFileReadOnly or kDataFileReadWrite);
// false (with the reason in lastError) when it cannot be opened.
bool OpenEngineFileAtHost(DataFile* file, std::string const& hostPath, int32_t access);

std::u16string EngineWidePath(TALVstring const& path);
