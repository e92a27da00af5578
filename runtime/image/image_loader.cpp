// runtime/image/image_loader.cpp
//
// Finding and reading the application image, and running its entry code.
// The image is outside input: the locator must be sound, the located image
// must lie in the file and its six parts fill it exactly, and the whole
// image is checked before any of it is linked. A damaged image is reported
// as "Executable is corrupt!" and nothing of it runs. In development mode
// the code, the import records and the data must be there (each may be
// empty); a missing one is reported by name and nothing runs either, nor
// does anything of a folder whose build was stopped while it replaced the
// files (it holds the builder's incomplete-build mark) or is replacing them
// now (it holds the folder's build lock, or the folder itself).
#include "runtime/image/image_loader.h"

#include "platform/files/file_system.h"
#include "platform/files/files.h"
#include "platform/files/lock_files.h"
#include "platform/files/paths.h"
#include "platform/process/last_error.h"
#include "platform/process/modules.h"
#include "platform/process/resources.h"
#include "platform/process/virtual_memory.h"
#include "runtime/error_reporter.h"
#include "runtime/image/image_format.h"
#include "runtime/image/image_loader_state.h"
#include "runtime/image/incomplete_build_mark.h"
#include "runtime/memory/memory.h"
#include "runtime/windows_helpers.h"

#include <cstdio>
#include <cstring>
#include <string>

extern "C" void DestroyShutdownObjects() __attribute__((weak));

namespace {

char const kModule[] = "loaderX86";
char const kMagic[6] = { '1', '1', '2', '3', '5', '8' };
constexpr uint32_t kLocatorId = 101;

// What was read of an image. The parts other than the code point into
// heap blocks that stay for the life of the process (resource entries point
// into them): one block for an appended image, one a file in development
// mode. The code is in executable memory of its own.
struct LoadedImage {
    uint8_t* code { nullptr };
    uint32_t codeSize { 0 };
    uint8_t* data { nullptr };
    uint32_t dataSize { 0 };
    uint8_t* imports { nullptr };
    uint32_t importsSize { 0 };
    uint8_t* symbols { nullptr };
    uint32_t symbolsSize { 0 };
    uint8_t* resources { nullptr };
    uint32_t resourcesSize { 0 };
    uint32_t resourcesPosition { 0 };
    uint8_t* options { nullptr };
    uint32_t optionsSize { 0 };
    uint8_t* blocks[5] { };

    ImageParts parts() const
    {
        return ImageParts { code, codeSize, data, dataSize, imports, importsSize,
                            symbols, symbolsSize, resources, resourcesSize, options, optionsSize };
    }

    // Gives back what was read of an image that will not run.
    void release()
    {
        if (code)
            VirtualFree(code, 0, MEM_RELEASE);
        for (uint8_t* block : blocks)
            RuntimeDisposePtr(block);
        *this = LoadedImage();
    }
};

void report_corrupt()
{
    ReportFailedAssertion(kModule, 582, "0", "Executable is corrupt!");
}

// Reads the executable through a file handle, never past the image's end.
class ImageFile {
public:
    explicit ImageFile(HANDLE file) : m_file(file) { }
    ~ImageFile() { CloseHandle(m_file); }

    bool seek(int64_t position, DWORD method)
    {
        LONG high = LONG(position >> 32);
        DWORD low = SetFilePointer(m_file, LONG(uint32_t(position)), &high, method);
        return !(low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS);
    }

    bool read(void* buffer, uint32_t count)
    {
        DWORD got = 0;
        return ReadFile(m_file, buffer, count, &got, nullptr) && got == count;
    }

    bool read_magic()
    {
        char bytes[6];
        return read(bytes, 6) && memcmp(bytes, kMagic, 6) == 0;
    }

    uint64_t size()
    {
        DWORD high = 0;
        DWORD low = GetFileSize(m_file, &high);
        return uint64_t(high) << 32 | low;
    }

    uint64_t position()
    {
        LONG high = 0;
        DWORD low = SetFilePointer(m_file, 0, &high, FILE_CURRENT);
        return uint64_t(uint32_t(high)) << 32 | low;
    }

private:
    HANDLE m_file;
};

HANDLE open_own_executable()
{
    if (SystemIsWindowsNT()) {
        WCHAR path[1024];
        DWORD n = GetModuleFileNameW(nullptr, path, 1024);
        if (n == 0 || n >= 1024)   // a path cut short would name another file
            return INVALID_HANDLE_VALUE;
        return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }
    char path[1024];
    DWORD n = GetModuleFileNameA(nullptr, path, 1024);
    if (n == 0 || n >= 1024)
        return INVALID_HANDLE_VALUE;
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

uint8_t* executable_block(uint32_t size)
{
    return static_cast<uint8_t*>(VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_EXECUTE_READWRITE));
}

uint8_t* writable(uint8_t const* p) { return const_cast<uint8_t*>(p); }

uint8_t* heap_block(uint32_t size)
{
    auto* block = static_cast<uint8_t*>(RuntimeNewPtr(size, MayFail::Yes));
    if (!block)
        RuntimeOutOfMemory(OutOfMemoryReport::None);
    return block;
}

// Reads the image appended at `offset` (or ending at the end of the file)
// whole, splits it into its six parts, and moves the code to executable
// memory and the data to a block of its own; the other parts stay in the
// image's block.
bool read_appended_image(uint32_t offset, uint32_t length, LoadedImage& image)
{
    HANDLE handle = open_own_executable();
    if (handle == INVALID_HANDLE_VALUE) {
        ReportFailedAssertion(kModule, 565, "0");
        return false;
    }
    ImageFile file(handle);
    uint64_t fileSize = file.size();
    if (!file.seek(offset, FILE_BEGIN) || !file.read_magic()) {
        // A stale offset: the image still ends at the end of the file.
        if (uint64_t(length) + 6 > fileSize || !file.seek(-int64_t(length) - 6, FILE_END)
            || !file.read_magic()) {
            report_corrupt();
            return false;
        }
    }
    uint64_t start = file.position();
    if (start + length > fileSize) {
        report_corrupt();
        return false;
    }
    uint8_t* block = image.blocks[0] = heap_block(length ? length : 1);
    ImageParts parts;
    if (!file.read(block, length) || SplitImageParts(block, length, parts) != ImageFault::None) {
        report_corrupt();
        return false;
    }
    if (parts.codeSize > 0) {
        image.code = executable_block(parts.codeSize);
        if (!image.code)
            RuntimeOutOfMemory(OutOfMemoryReport::None);
        memcpy(image.code, parts.code, parts.codeSize);
    }
    image.codeSize = parts.codeSize;
    // The data gets a block of its own too: compiled code and the string
    // records in it need the heap's alignment, which a part inside the image
    // does not have.
    if (parts.dataSize > 0) {
        image.data = image.blocks[1] = heap_block(parts.dataSize);
        memcpy(image.data, parts.data, parts.dataSize);
    }
    image.dataSize = parts.dataSize;
    image.imports = writable(parts.imports);
    image.importsSize = parts.importsSize;
    image.symbols = writable(parts.symbols);
    image.symbolsSize = parts.symbolsSize;
    image.resources = writable(parts.resources);
    image.resourcesSize = parts.resourcesSize;
    image.resourcesPosition = uint32_t(start + uint32_t(parts.resources - block));
    image.options = writable(parts.options);
    image.optionsSize = parts.optionsSize;
    return true;
}

// How a file of development mode was read.
enum class FileRead {
    Whole,     // read whole; an empty file gives no block and size 0
    Missing,   // there is no such file
    Failed,    // it is there but could not be read whole
};

FileRead read_file(char const* fileName, uint8_t*& block, uint32_t& size)
{
    block = nullptr;
    size = 0;
    HANDLE handle = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileRead::Missing
                                                                              : FileRead::Failed;
    }
    ImageFile file(handle);
    uint64_t fileSize = file.size();
    if (fileSize == 0)
        return FileRead::Whole;
    if (fileSize > 0x7FFFFFFF)
        return FileRead::Failed;
    auto* bytes = static_cast<uint8_t*>(RuntimeNewPtr(uint32_t(fileSize), MayFail::No));
    if (!file.read(bytes, uint32_t(fileSize))) {
        RuntimeDisposePtr(bytes);
        return FileRead::Failed;
    }
    block = bytes;
    size = uint32_t(fileSize);
    return FileRead::Whole;
}

// A part that the code cannot run without. Without the import records its
// chains would stay unlinked and every call through them would jump to a
// code offset; without the data every data address would point outside it.
// An empty file is a part of size 0, as the compiler writes it for an image
// without imports or data; a file that is not there, or cannot be read, is
// refused before anything of the image runs.
bool read_required_part(char const* fileName, int32_t line, char const* condition, uint8_t*& block,
                        uint32_t& size)
{
    if (read_file(fileName, block, size) == FileRead::Whole)
        return true;
    char message[96];
    snprintf(message, sizeof message,
             "The application image is incomplete: %s is missing or cannot be read.", fileName);
    ReportFailedAssertion(kModule, line, condition, message);
    return false;
}

// A folder whose build was stopped between two renames, or that a build is
// replacing, may hold the code of one build and the data of another, which
// the image's own checks can take for sound: it is refused, naming the
// folder as the host names it.
void report_incomplete_build()
{
    char16_t wide[1024];
    DWORD length = GetCurrentDirectoryW(DWORD(sizeof wide / sizeof wide[0]), wide);
    std::string folder;
    if (length == 0 || length >= sizeof wide / sizeof wide[0]
        || PlatformHostPathFromWindows(std::u16string_view(wide, length), folder) != ERROR_SUCCESS)
        folder = "the current folder";
    std::string message = "The application image in " + folder + " is incomplete: its build was "
                          "stopped before it had replaced all of the .dat files (" + kIncompleteBuildMark
                          + " is there). Build it again.";
    ReportFailedAssertion(kModule, 539, "!incompleteBuild", message.c_str());
}

// The folder's build lock, held shared while the mark is looked for and the
// six files are read: a build holds it exclusively while it replaces them,
// so the files read are one build's. The lock is the lock file and the
// folder itself, which a build locks after the lock file: a lock file
// deleted while a build holds it keeps nobody out, the folder still does.
// A lock file replaced between the open and its lock is opened again. A
// folder without the lock file (built before builds took it, or not yet
// built) is read all the same; a lock file that appears meanwhile means a
// build began while the files were read. A lock that is there but cannot
// be opened (no read permission) keeps nothing out: the files are read as
// they are.
class BuildLock {
public:
    BuildLock()
    {
        // A name replaced again at every look is a build busy with it.
        for (int tries = 0; m_handle == INVALID_HANDLE_VALUE && !m_heldByBuild; ++tries) {
            m_handle = CreateFileA(kBuildLockFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
            if (m_handle == INVALID_HANDLE_VALUE) {
                DWORD const error = GetLastError();
                m_heldByBuild = error == ERROR_SHARING_VIOLATION;
                m_missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
                break;
            }
            if (PlatformDescriptorStillNamed(PlatformFileDescriptor(m_handle), kBuildLockFile))
                break;
            CloseHandle(m_handle);
            m_handle = INVALID_HANDLE_VALUE;
            m_heldByBuild = tries == kTries;
        }
        m_folder = CreateFileA(".", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (m_folder == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION)
            m_heldByBuild = true;
    }
    ~BuildLock()
    {
        if (m_folder != INVALID_HANDLE_VALUE)
            CloseHandle(m_folder);
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }
    BuildLock(BuildLock const&) = delete;
    BuildLock& operator=(BuildLock const&) = delete;

    // A build held the lock when the start looked.
    bool HeldByBuild() const { return m_heldByBuild; }
    // The folder had no lock file when the start looked, and has one now.
    bool BuildBeganMeanwhile() const
    {
        return m_missing && GetFileAttributesA(kBuildLockFile) != INVALID_FILE_ATTRIBUTES;
    }

private:
    static constexpr int kTries = 16;
    HANDLE m_handle { INVALID_HANDLE_VALUE };   // the lock file
    HANDLE m_folder { INVALID_HANDLE_VALUE };
    bool m_heldByBuild { false };
    bool m_missing { false };
};

bool refuse_incomplete_build(BuildLock const& lock)
{
    if (!lock.HeldByBuild() && GetFileAttributesA(kIncompleteBuildMark) == INVALID_FILE_ATTRIBUTES)
        return false;
    report_incomplete_build();
    return true;
}

// Development mode: the parts from the current directory. The code goes to
// executable memory, since the emulator and hardened kernels refuse to run
// heap pages.
bool read_development_image(LoadedImage& image)
{
    BuildLock const lock;
    if (refuse_incomplete_build(lock))
        return false;
    uint32_t codeSize = 0;
    uint8_t* code = ReadWholeFile("code.dat", &codeSize);
    if (!code) {
        ReportFailedAssertion(kModule, 540, "codeSize > 0",
                              "There is no application code to run: code.dat is missing or empty.");
        return false;
    }
    image.code = executable_block(codeSize);
    if (!image.code) {
        RuntimeDisposePtr(code);
        RuntimeOutOfMemory(OutOfMemoryReport::None);
    }
    memcpy(image.code, code, codeSize);
    image.codeSize = codeSize;
    RuntimeDisposePtr(code);
    if (!read_required_part("import.dat", 541, "importFile", image.blocks[0], image.importsSize)
        || !read_required_part("data.dat", 542, "dataFile", image.blocks[1], image.dataSize))
        return false;
    image.imports = image.blocks[0];
    image.data = image.blocks[1];
    // The optional parts: a file that is not there, or cannot be read, is
    // an empty part.
    image.blocks[2] = image.resources = ReadWholeFile("rsrc.dat", &image.resourcesSize);
    image.blocks[3] = image.options = ReadWholeFile("options.dat", &image.optionsSize);
    image.blocks[4] = image.symbols = ReadWholeFile("symbols.dat", &image.symbolsSize);
    image.resourcesPosition = 0;
    if (lock.BuildBeganMeanwhile()) {
        report_incomplete_build();
        return false;
    }
    return true;
}

enum class Locator { Appended, Development, Corrupt };

// The locator resource: the image's offset and length, or development mode
// ("PICK", the placeholder of a runtime without an image, or offset 0). The
// runtime executable always carries its locator: a resource directory that
// is damaged or lacks it, or a locator of another size, is a damaged
// executable, never a reason to run the .dat files of the current folder.
Locator find_locator(uint32_t& offset, uint32_t& length)
{
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(kLocatorId), "PICKLE");
    if (!resource || SizeofResource(nullptr, resource) != 8)
        return Locator::Corrupt;
    auto const* bytes = static_cast<uint8_t const*>(LockResource(LoadResource(nullptr, resource)));
    if (!bytes)
        return Locator::Corrupt;
    if (memcmp(bytes, "PICK", 4) == 0)
        return Locator::Development;
    offset = ReadLE32(bytes);
    length = ReadLE32(bytes + 4);
    return offset != 0 ? Locator::Appended : Locator::Development;
}

} // namespace

uint8_t* ReadWholeFile(char const* fileName, uint32_t* size)
{
    uint8_t* block = nullptr;
    if (read_file(fileName, block, *size) != FileRead::Whole)
        *size = 0;
    return block;
}

ImageRun LoadApplicationImage()
{
    LoadedImage image;
    uint32_t offset = 0, length = 0;
    bool loaded = false;
    switch (find_locator(offset, length)) {
    case Locator::Appended:
        loaded = read_appended_image(offset, length, image);
        break;
    case Locator::Development:
        loaded = read_development_image(image);
        break;
    case Locator::Corrupt:
        report_corrupt();
        break;
    }
    if (!loaded) {
        image.release();
        return ImageRun::NotLoaded;
    }

    if (ValidateImageParts(image.parts()) != ImageFault::None) {
        report_corrupt();
        image.release();
        return ImageRun::NotLoaded;
    }

    LoaderState& state = loader_state();
    state.codeBase = image.code;
    state.codeSize = image.codeSize;
    state.dataBase = image.data;
    state.dataSize = image.dataSize;
    state.symbols = image.symbols;
    state.symbolsSize = image.symbolsSize;
    state.resources = image.resources;
    state.imports = image.imports;
    state.options = image.options;
    if (!LinkImageImports(image.imports, image.importsSize)) {
        // Nothing of the image has run; the loader keeps no part of it.
        report_corrupt();
        state = LoaderState();
        image.release();
        return ImageRun::NotLoaded;
    }
    RegisterImageResources(image.resources, image.resourcesSize, image.resourcesPosition);
    ApplyImageOptions(image.options, image.optionsSize);

    reinterpret_cast<void (*)()>(image.code)();

    if (DestroyShutdownObjects)
        DestroyShutdownObjects();
    return ImageRun::Ran;
}
