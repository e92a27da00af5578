// files/data_file/data_file.h
//
// DataFile: the stream back end over a Win32 file handle, the only one that
// reaches the file system. Besides the back-end operations it creates, opens,
// adopts a handle, makes delete-on-close temporary files and closes. Every
// ReadFile, WriteFile and SetFilePointer call of every DataFile runs under
// one process-wide lock, and nothing else does.
//
// Failures store the system's error code in lastError and show in the
// result; nothing raises. Writes report every failure (a full disk, a handle
// without write access, no handle at all): the file layer writes all bytes
// or fails.
#pragma once

#include "files/streams/stream_mechanism.h"
#include "platform/win_types.h"
#include "runtime/application/shutdown_list.h"

#include <cstdint>
#include <cstdio>

class DataFile;

// On the shutdown list while a temporary file is open: a temporary file that
// the application never closed is closed, and so deleted, at shutdown.
class DataFileCleaner final : public ShutdownObject {
public:
    explicit DataFileCleaner(DataFile* file) : m_file(file) { }
    ~DataFileCleaner() override;

private:
    DataFile* m_file;
};

// The base whose operations do nothing and say so.
class DataFileBase : public StreamMechanism {
public:
    bool Read(uint8_t*, uint32_t, uint32_t* actual) override
    {
        if (actual)
            *actual = 0;
        return false;
    }
    bool Write(uint8_t const*, uint32_t) override { return false; }
    bool Close() override { return false; }
    bool IsEOF() override { return GetPosition() >= GetLength(); }
    bool SetPosition(uint64_t) override { return false; }
    uint64_t GetLength() override { return ~uint64_t(0); }
    bool SetLength(uint64_t) override { return false; }
    uint64_t GetPosition() override { return ~uint64_t(0); }

    // Slots 13 to 19.
    virtual bool Create(StringRecord* /*path*/) { return false; }
    virtual bool Open(StringRecord* /*path*/, int32_t /*access*/) { return false; }
    virtual bool OpenFromHandle(int32_t /*handle*/, int32_t /*type*/) { return false; }
    virtual bool CreateTemporary(StringRecord* /*path*/) { return false; }
    virtual void CloseHandle() { }
    virtual void Reserved() { }
    virtual void FlushBuffers() { }

    DataFileCleaner* cleaner { nullptr };
};

// Access values of Open: 1 reads only, anything else reads and writes.
inline constexpr int32_t kDataFileReadOnly = 1;
inline constexpr int32_t kDataFileReadWrite = 3;

// Handle types of OpenFromHandle and GetHandle.
enum : int32_t {
    kHandleTypeWin32Handle = 1,
    kHandleTypeFilePointer = 2,
    kHandleTypeFileNumber = 3,
    kHandleTypeMacFileRefNum = 4,
    kHandleTypeMacFileSpecPointer = 5,
};

class DataFile final : public DataFileBase {
public:
    ~DataFile() override { Close(); }

    bool Read(uint8_t* buffer, uint32_t count, uint32_t* actual) override;
    bool Write(uint8_t const* buffer, uint32_t count) override;
    bool Close() override;
    bool SetPosition(uint64_t position) override;
    // Read after SetPosition(position), under one hold of the lock: a
    // reader of pages at scattered places pays for one call. Moving there
    // may fail (a position the system refuses); the position is then past
    // what was read, as after Read.
    bool ReadAt(uint64_t position, uint8_t* buffer, uint32_t count, uint32_t* actual);
    uint64_t GetLength() override;
    bool SetLength(uint64_t length) override;
    uint64_t GetPosition() override;
    void Flush() override;
    int32_t GetHandle(int32_t type) override;

    // Creates the file or empties it; reading and writing, others may read.
    bool Create(StringRecord* path) override;
    // Opens an existing file; never creates one. Others may read.
    bool Open(StringRecord* path, int32_t access) override;
    // Type 1 adopts a Win32 handle; 2 a C stream's descriptor and 3 a
    // descriptor, through their handle. The adopted handle is closed by Close.
    bool OpenFromHandle(int32_t handle, int32_t type) override;
    // Opens `path`, or with an empty path a new "tlt" file of the temporary
    // folder, to be deleted when closed.
    bool CreateTemporary(StringRecord* path) override;
    void CloseHandle() override;
    void FlushBuffers() override { Flush(); }

    HANDLE handle { nullptr };
    FILE* cStream { nullptr };   // the last stream GetHandle(2) made; not owned

private:
    // SetFilePointer to that position from the start, the lock held.
    bool move_to(uint64_t position);
    // ReadFile, the lock held.
    bool read_here(uint8_t* buffer, uint32_t count, uint32_t* actual);
};

DataFile* NewDataFile();

extern "C" {
// Once at start-up, before any file is opened; a later call does nothing.
void DataFileInitializeLock();
void DataFileLock();
void DataFileUnlock();
}
