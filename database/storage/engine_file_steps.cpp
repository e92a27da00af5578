// database/storage/engine_file_steps.cpp: the engine's file steps, each
// shown to the test recorder before it is made.
#include "database/storage/engine_file_steps.h"

#include "files/data_file/data_file.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/process/last_error.h"
#include "runtime/strings/utf16_units.h"
#include "runtime/windows_helpers.h"

#include <cstring>

namespace {

// Gates the engine's syncs, writes and length changes behind an optional recorder, and opens or
// creates files by host path. Each gated step first asks TakeEngineFileStep; when the recorder
// answers false, the real operation is skipped and the step still reports success. With no
// recorder set, every step goes ahead.
EngineFileRecorder* g_recorder = nullptr;

bool checked_flush(DataFile* file)
{
    // Flush's outcome is read from lastError, so an error left by an earlier call must be cleared
    // first or it would fail this flush.
    file->lastError = 0;
    file->Flush();
    return file->lastError == 0;
}

}   // namespace

void SetEngineFileRecorderForTesting(EngineFileRecorder* recorder)
{
    g_recorder = recorder;
}

bool TakeEngineFileStep(EngineFileStepKind kind, EngineFileRole role, uint64_t offset, uint8_t const* bytes,
                        uint32_t count)
{
    return !g_recorder || g_recorder->Step({ kind, role, offset, bytes, count });
}

bool SyncEngineFile(DataFile* file, EngineFileRole role)
{
    return !TakeEngineFileStep(EngineFileStepKind::Sync, role) || checked_flush(file);
}

bool WriteEngineFileHere(DataFile* file, EngineFileRole role, uint64_t offset, uint8_t const* bytes, uint32_t count)
{
    // Writes at the file's current position: offset only informs the recorder, so the caller must
    // seek first, as EngineFile::write_at does.
    return !TakeEngineFileStep(EngineFileStepKind::Write, role, offset, bytes, count) || file->Write(bytes, count);
}

bool SyncEngineFolderOf(TALVstring const& path, EngineFileRole role)
{
    std::u16string units = EngineWidePath(path);
    return !TakeEngineFileStep(EngineFileStepKind::SyncFolder, role) || PlatformFlushFolderOf(units.c_str());
}

std::u16string EngineWidePath(TALVstring const& path) { return Utf16UnitsOf(path); }

std::string EngineHostPath(TALVstring const& path)
{
    std::u16string units = EngineWidePath(path);
    std::string host;
    if (!SystemIsWindowsNT() || PlatformHostPathFromWindows(units, host) != ERROR_SUCCESS)
        host.clear();
    return host;
}

bool SyncEngineFolderOfHost(std::string const& hostPath, EngineFileRole role)
{
    return !TakeEngineFileStep(EngineFileStepKind::SyncFolder, role) || PlatformFlushFolderOfHostPath(hostPath);
}

namespace {

bool adopt_host_file(DataFile* file, std::string const& hostPath, DWORD access, DWORD disposition)
{
    HANDLE handle = PlatformCreateFileAtHostPath(hostPath, access, FILE_SHARE_READ, disposition, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) {
        // Kept in the DataFile, where a failed open's reason is looked for.
        file->lastError = int32_t(GetLastError());
        return false;
    }
    return file->OpenFromHandle(int32_t(reinterpret_cast<intptr_t>(handle)), kHandleTypeWin32Handle);
}

}   // namespace

bool CreateEngineFileAtHost(DataFile* file, std::string const& hostPath)
{
    // CREATE_ALWAYS empties a file already at that path.
    return adopt_host_file(file, hostPath, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
}

bool OpenEngineFileAtHost(DataFile* file, std::string const& hostPath, int32_t access)
{
    // Any access but kDataFileReadOnly asks for writing too; a missing file fails instead of being
    // created.
    return adopt_host_file(file, hostPath,
                           access == kDataFileReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
}
