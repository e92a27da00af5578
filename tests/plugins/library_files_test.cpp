// tests/plugins/library_files_test.cpp
//
// DLL files through the platform's LoadLibrary: mapped with the in-memory
// loader's checks, counted, looked up by exact name and by ordinal, found by
// GetModuleHandle and GetModuleFileName (by the full path of the file,
// whatever the current directory becomes), unmapped by the last
// FreeLibrary; damaged files, and names of anything but a regular file,
// refused at once with a reason and without a descriptor left open; a
// loaded file that DeleteFile and writers refuse; a DLL that imports another DLL file,
// or itself; and a declared function of a DLL file.
#include "platform/process/last_error.h"
#include "platform/files/file_system.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/process/memory_probe.h"
#include "platform/process/modules.h"
#include "plugins/loader/pe_image_format.h"
#include "runtime/image/declared_functions.h"
#include "runtime/strings/string_record.h"
#include "tests/support/image_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// Only joins the names: a fixture that is absent shows up later, as a failed read or a refused
// load. The result is a host path, which read_file and write_file take as it is and which the
// tests pass through windows_path before a LoadLibrary call.
std::string fixture_path(char const* name)
{
    return std::string(TALVEX_PLUGIN_FIXTURES) + "/" + name + ".dll";
}

std::u16string windows_path(std::string const& host) { return PlatformWindowsPathFromHost(host); }

// The pointer borrows the string's own buffer, so that string must outlive its use. A temporary,
// as in wide(windows_path(host)), lasts to the end of the full expression and so covers the call
// it is passed to.
LPCWSTR wide(std::u16string const& text) { return reinterpret_cast<LPCWSTR>(text.c_str()); }

// EXPECT_TRUE does not stop the test: a file that does not open is recorded as a failure and gives
// an empty vector.
Bytes read_file(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Opening the stream truncates the file, so a second call under the same name replaces the
// contents instead of adding to them. The stream closes on return, which puts the bytes in the
// file before the caller loads it.
void write_file(std::string const& path, Bytes const& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<char const*>(bytes.data()), std::streamsize(bytes.size()));
}

// Copies the bytes because a field's offset need not be aligned for a 32-bit read. The value is in
// the host's byte order, which has to be little-endian as in a PE file, and the caller keeps at +
// 4 within the bytes.
uint32_t word(Bytes const& b, uint32_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// A name that is not found comes back as a null pointer of the wanted type, so callers check the
// result before calling it. The name may also be an ordinal cast to a pointer. Nothing checks
// Function against the real signature.
template <typename Function>
Function procedure(HMODULE module, LPCSTR name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The descriptors open in this process, counted one by one.
int open_descriptors()
{
    // F_GETFD fails with -1 on a number that is not open, so each open descriptor adds 1. Asking
    // this way opens nothing itself, which would disturb the count; descriptors from 4096 up are
    // not seen.
    int n = 0;
    for (int fd = 0; fd < 4096; ++fd)
        n += fcntl(fd, F_GETFD) != -1;
    return n;
}

// A call that fails returns 0 and a name that does not fit returns the buffer's size, 1024. Both
// give an empty string, so a truncated path can't pass for a whole one in a comparison.
std::u16string module_file_name(HMODULE module)
{
    WCHAR name[1024];
    DWORD n = GetModuleFileNameW(module, name, 1024);
    return std::u16string(name, n < 1024 ? n : 0);
}

// A folder of its own for one test, removed with everything in it.
class ScratchFolder {
public:
    // mkdtemp writes the unique name over the six X characters, so the template has to be a
    // writable array and is copied into m_path only afterwards.
    ScratchFolder()
    {
        char folder[] = "/tmp/talvex-library-files-XXXXXX";
        EXPECT_NE(mkdtemp(folder), nullptr);
        m_path = folder;
    }
    // Runs when a failed ASSERT leaves the test early too. The path comes from the fixed template
    // and holds no quote character, so the single quotes around it are enough for the shell.
    ~ScratchFolder()
    {
        std::string command = "rm -rf '" + m_path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string const& path() const { return m_path; }

private:
    std::string m_path;
};

// Changes the current directory for the life of the object.
class CurrentDirectory {
public:
    explicit CurrentDirectory(std::string const& path)
    {
        // With a null buffer getcwd allocates the result itself, hence the free once the text is
        // copied. If the directory can't be told, the destructor goes back to the root.
        char* current = getcwd(nullptr, 0);
        m_previous = current ? current : "/";
        std::free(current);
        EXPECT_EQ(chdir(path.c_str()), 0) << path;
    }
    // Nested objects are destroyed in reverse order, so each one returns to the directory that was
    // current when it was made.
    ~CurrentDirectory() { EXPECT_EQ(chdir(m_previous.c_str()), 0); }

private:
    std::string m_previous;
};

// Two loads of one path bring the module's count to 2, so the first FreeLibrary must leave the
// code mapped and the second must unmap it. After that the increment pointer serves only as an
// address to probe and is not called.
TEST(LibraryFiles, ADllFileLoadsAndUnloadsAsALibrary)
{
    std::u16string const path = windows_path(fixture_path("loader_probe"));
    HMODULE module = LoadLibraryW(wide(path));
    ASSERT_NE(module, nullptr) << PlatformLibraryLoadFailure();
    EXPECT_EQ(LoadLibraryW(wide(path)), module) << "one file is one module";

    auto increment = procedure<int32_t (*)()>(module, "ProbeIncrement");
    ASSERT_NE(increment, nullptr);
    EXPECT_EQ(increment(), 41) << "its code runs";
    EXPECT_EQ(GetProcAddress(module, "probeincrement"), nullptr) << "names are exact";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    // The builder numbers the exports in name order from 1: Mixed_Case_Export,
    // ProbeCounterAddress, ProbeIncrement, ...
    EXPECT_EQ(procedure<int32_t (*)()>(module, reinterpret_cast<LPCSTR>(3)), increment);
    // A pointer value below 0x10000 is read as an ordinal, not as a name. The fixture's six
    // exports have the ordinals 1 to 6, so 0 and 7 lie just outside at either end.
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(0)), nullptr);
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(7)), nullptr);

    // GetModuleHandle adds nothing to the count, so the two FreeLibrary calls below still balance
    // the two loads.
    EXPECT_EQ(GetModuleHandleW(wide(path)), module);
    EXPECT_EQ(GetModuleHandleA("LOADER_PROBE.DLL"), module) << "a bare name, as loaded from anywhere";
    WCHAR name[1024];
    DWORD n = GetModuleFileNameW(module, name, 1024);
    EXPECT_EQ(std::u16string(name, n), path);

    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(PlatformMemoryReadable(reinterpret_cast<void const*>(increment), 1))
        << "still loaded once";
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(PlatformMemoryReadable(reinterpret_cast<void const*>(increment), 1)) << "unmapped";
    // The handle is stale here: the lookup has to recognise that before it reads the headers of an
    // image that is no longer mapped.
    EXPECT_EQ(GetProcAddress(module, "ProbeIncrement"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetModuleHandleW(wide(path)), nullptr);
}

TEST(LibraryFiles, DamagedFilesAreRefusedWithAReason)
{
    Bytes const probe = read_file(fixture_path("loader_probe"));
    // Offset 60 of the DOS header holds the file offset of the NT headers.
    uint32_t const nt = word(probe, 60);
    // The signature and file header take 24 bytes, the fixed part of a PE32 optional header 96,
    // and each data directory 8. With index 9 for thread-local storage the entry is at nt + 24 +
    // 96 + 72 = nt + 192: its RVA first, its size 4 bytes on.
    uint32_t const tls = nt + 24 + 96 + 8 * pe::kDirectoryTls;
    struct Case {
        char const* why;
        std::function<Bytes()> contents;
        DWORD error;
        char const* reason;
    };
    // The contents are functions, so each round builds its file afresh from the intact probe. The
    // 200 zero bytes after "MZ" include the offset at 60, so that file leads to no PE header. The
    // cut at 0x500 keeps the headers but not all the data they describe. The field at nt + 24 + 28
    // is the image base.
    Case const cases[] = {
        { "text", [] { return Bytes(200, 'x'); }, ERROR_BAD_EXE_FORMAT, "neither" },
        { "a DOS program", [] { Bytes b(200, 0); b[0] = 'M'; b[1] = 'Z'; return b; },
          ERROR_BAD_EXE_FORMAT, "neither" },
        { "cut short", [&] { return Bytes(probe.begin(), probe.begin() + 0x500); },
          ERROR_BAD_EXE_FORMAT, "outside the file" },
        { "a thread-local storage directory",
          [&] { Bytes b = probe; put32(b, tls, 0x1000); put32(b, tls + 4, 24); return b; },
          ERROR_BAD_EXE_FORMAT, "thread-local" },
        { "an import that does not load", [] { return read_file(fixture_path("loader_missing_library")); },
          ERROR_MOD_NOT_FOUND, "Can't load library nosuchlib.dll" },
        { "an image base off 64 KiB", [&] { Bytes b = probe; put32(b, nt + 24 + 28, 0x100F); return b; },
          ERROR_BAD_EXE_FORMAT, "not a multiple of 64 KiB" },
    };
    std::string const host = std::string(TALVEX_PLUGIN_FIXTURES) + "/damaged_library_file.dll";
    auto refuse_every_case = [&] {
        for (Case const& c : cases) {
            SCOPED_TRACE(c.why);
            write_file(host, c.contents());
            EXPECT_EQ(LoadLibraryW(wide(windows_path(host))), nullptr);
            // Read straight after the load, before another call can replace the thread's last
            // error.
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_NE(PlatformLibraryLoadFailure().find(c.reason), std::string::npos)
                << PlatformLibraryLoadFailure();
        }
    };
    // The first round may leave what lives as long as the process: the
    // second round must leave nothing more.
    refuse_every_case();
    int const descriptors = open_descriptors();
    refuse_every_case();
    EXPECT_EQ(open_descriptors(), descriptors) << "no refused file is left open";
    // With the file gone the same name must give a different error from a damaged file, so a
    // caller can tell the two apart.
    std::remove(host.c_str());
    EXPECT_EQ(LoadLibraryW(wide(windows_path(host))), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND)) << "no file at all";
}

// Nothing but a regular file is opened: a FIFO without a writer would block
// the open, or the dynamic loader's read, for ever.
TEST(LibraryFiles, WhatIsNoRegularFileIsRefusedAtOnce)
{
    ScratchFolder scratch;
    std::string const fifo = scratch.path() + "/pipe.dll";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string const folder = scratch.path() + "/folder.dll";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::string const socket_path = scratch.path() + "/socket.dll";
    // Binding is what creates the socket's entry in the folder; no listen is needed. The
    // descriptor stays open across both counts below, so it adds the same 1 to each and the
    // comparison holds.
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path is a small fixed array. A size strictly below it leaves room for the terminating
    // zero that the copy of size() + 1 bytes includes.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The link's target decides: a check of the link itself, without following it, would not see
    // the FIFO behind it.
    std::string const link = scratch.path() + "/link.dll";
    ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);

    struct Case { std::string host; DWORD error; char const* why; };
    Case const cases[] = {
        { fifo, ERROR_BAD_EXE_FORMAT, "a FIFO" },
        { link, ERROR_BAD_EXE_FORMAT, "a link to a FIFO" },
        { "/dev/null", ERROR_BAD_EXE_FORMAT, "a device" },
        { socket_path, ERROR_BAD_EXE_FORMAT, "a socket" },
        { folder, ERROR_ACCESS_DENIED, "a folder" },
    };
    int const descriptors = open_descriptors();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        std::u16string const path = windows_path(c.host);
        EXPECT_EQ(LoadLibraryW(wide(path)), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        std::string ansi(path.begin(), path.end());   // the scratch paths are ASCII
        EXPECT_EQ(LoadLibraryA(ansi.c_str()), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        // A refused name must leave no entry behind in the list of modules.
        EXPECT_EQ(GetModuleHandleW(wide(path)), nullptr);
    }
    EXPECT_EQ(open_descriptors(), descriptors);
    close(listener);
}

// Inode numbers repeat across devices: a file is its device and inode.
TEST(LibraryFiles, AFileIsKnownByItsDeviceAndInodeTogether)
{
    struct Case { PlatformFileIdentity a, b; bool same; char const* why; };
    // The last pair would be equal under a sum or an exclusive or of the two fields, and its 1 <<
    // 40 would be lost in a 32-bit field. Each pair is compared in both orders, as the answer may
    // not depend on which file comes first.
    Case const cases[] = {
        { { 8, 1234 }, { 8, 1234 }, true, "one file" },
        { { 8, 1234 }, { 9, 1234 }, false, "the same inode on another device" },
        { { 8, 1234 }, { 8, 1235 }, false, "another inode" },
        { { 1ull << 40, 7 }, { 7, 1ull << 40 }, false, "device and inode are not interchangeable" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(PlatformSameFile(c.a, c.b), c.same);
        EXPECT_EQ(PlatformSameFile(c.b, c.a), c.same);
    }
}

TEST(LibraryFiles, ARelativeNameIsResolvedWhenTheLibraryLoads)
{
    ScratchFolder scratch;
    ASSERT_EQ(mkdir((scratch.path() + "/sub").c_str(), 0700), 0);
    std::string const library = scratch.path() + "/sub/relative.dll";
    write_file(library, read_file(fixture_path("loader_probe")));
    // The importer's import, renamed in place to a name relative to the
    // current directory: "loader_probe.dll" becomes "sub\relative.dll".
    Bytes importer = read_file(fixture_path("dll_importer"));
    // Both names are 16 characters long, so the replacement moves no offset and leaves the
    // terminating zero where it was. A name of another length would need the import table rebuilt.
    std::string const named = "loader_probe.dll";
    auto at = std::search(importer.begin(), importer.end(), named.begin(), named.end());
    ASSERT_NE(at, importer.end());
    std::string const renamed = "sub\\relative.dll";
    ASSERT_EQ(renamed.size(), named.size());
    std::copy(renamed.begin(), renamed.end(), at);
    write_file(scratch.path() + "/importer.dll", importer);
    // Built from the absolute host path, so it stays right while the blocks below change the
    // current directory.
    std::u16string const expected = windows_path(library);

    HMODULE module = nullptr;
    HMODULE imported = nullptr;
    {
        CurrentDirectory inside(scratch.path());
        module = LoadLibraryA("sub\\relative.dll");
        ASSERT_NE(module, nullptr) << PlatformLibraryLoadFailure();
        EXPECT_EQ(module_file_name(module), expected);
        HMODULE importing = LoadLibraryA(".\\importer.dll");
        ASSERT_NE(importing, nullptr) << PlatformLibraryLoadFailure();
        imported = GetModuleHandleA("relative.dll");
        EXPECT_EQ(imported, module) << "the import is the file loaded before";
        // Drops the importer's hold on relative.dll as well, but the load made by name above keeps
        // that module mapped for the next block.
        EXPECT_TRUE(FreeLibrary(importing));
    }
    {
        CurrentDirectory elsewhere(scratch.path() + "/sub");
        EXPECT_EQ(module_file_name(module), expected) << "kept from the load";
        // From inside sub this path leads back to the same file, so the load only raises the count
        // to 2. The two calls of FreeLibrary that follow, here and after the block, bring it to 0.
        EXPECT_EQ(LoadLibraryA("..\\sub\\relative.dll"), module) << "another name of the file";
        EXPECT_TRUE(FreeLibrary(module));
    }
    EXPECT_TRUE(FreeLibrary(module));

    // The import alone: loaded while the importer maps.
    {
        CurrentDirectory inside(scratch.path());
        HMODULE importing = LoadLibraryA(".\\importer.dll");
        ASSERT_NE(importing, nullptr) << PlatformLibraryLoadFailure();
        imported = GetModuleHandleA("relative.dll");
        ASSERT_NE(imported, nullptr);
        // Moves away after the load and before the names are asked for, so a path worked out only
        // now would come out wrong. This object is destroyed before the one above, which then
        // restores the original directory.
        CurrentDirectory elsewhere("/");
        EXPECT_EQ(module_file_name(imported), expected);
        EXPECT_EQ(module_file_name(importing), windows_path(scratch.path() + "/importer.dll"));
        EXPECT_TRUE(FreeLibrary(importing));
    }
    // Nothing but the importer held relative.dll this time, so freeing the importer must have
    // unloaded it too.
    EXPECT_EQ(GetModuleHandleA("relative.dll"), nullptr);
}

TEST(LibraryFiles, ALoadedFileCannotBeDeleted)
{
    ScratchFolder scratch;
    std::string const host = scratch.path() + "/in_use.dll";
    write_file(host, read_file(fixture_path("loader_probe")));
    std::u16string const path = windows_path(host);
    std::string const ansi(path.begin(), path.end());
    HMODULE module = LoadLibraryW(wide(path));
    ASSERT_NE(module, nullptr) << PlatformLibraryLoadFailure();
    EXPECT_EQ(LoadLibraryA(ansi.c_str()), module);

    // Each pass checks every refusal and then gives up one load, so the file is shown to be
    // protected at a count of 2 and still at 1.
    for (int loads = 2; loads > 0; --loads) {
        SCOPED_TRACE(loads);
        EXPECT_FALSE(DeleteFileW(wide(path)));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(DeleteFileA(ansi.c_str()));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        struct stat info;
        EXPECT_EQ(stat(host.c_str(), &info), 0) << "the file stays";
        // CREATE_ALWAYS and TRUNCATE_EXISTING empty a file as they open it, so the refusal has to
        // come before the open takes effect. The size check after the loop would catch a file that
        // was emptied and then refused.
        for (DWORD disposition : { DWORD(OPEN_EXISTING), DWORD(CREATE_ALWAYS), DWORD(TRUNCATE_EXISTING) }) {
            SCOPED_TRACE(disposition);
            EXPECT_EQ(CreateFileW(wide(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  disposition, 0, nullptr),
                      INVALID_HANDLE_VALUE) << "its code must not change under it";
            EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        }
        EXPECT_EQ(stat(host.c_str(), &info), 0);
        EXPECT_GT(info.st_size, 0) << "nothing emptied it";
        HANDLE reader = CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "reading is allowed";
        // The reader shares reading only. Left open, it would itself make later writers and
        // deletions fail, and those checks would no longer speak for the loaded module.
        CloseHandle(reader);
        EXPECT_TRUE(FreeLibrary(module));
    }
    HANDLE writer = CreateFileW(wide(path), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE) << "unloaded, it is no longer in use";
    // Opened with no sharing at all, this handle must be closed before DeleteFile can succeed.
    CloseHandle(writer);
    EXPECT_TRUE(DeleteFileW(wide(path)));
    EXPECT_EQ(LoadLibraryW(wide(path)), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

// The probe must not be held by another load in this process: its handle is looked up without
// adding to the count, and the test expects it to vanish with the importer. The 41 from
// ImporterCalls is what ProbeIncrement gives in a newly loaded probe.
TEST(LibraryFiles, ADllFileImportsAnotherAndNotItself)
{
    HMODULE importer = LoadLibraryW(wide(windows_path(fixture_path("dll_importer"))));
    ASSERT_NE(importer, nullptr) << PlatformLibraryLoadFailure();
    HMODULE probe = GetModuleHandleA("loader_probe.dll");
    EXPECT_NE(probe, nullptr) << "its import, loaded from beside the program";
    auto calls = procedure<int32_t (*)()>(importer, "ImporterCalls");
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls(), 41);
    EXPECT_TRUE(FreeLibrary(importer));
    EXPECT_EQ(GetModuleHandleA("loader_probe.dll"), nullptr) << "freed with its importer";

    // The library is still being loaded when its own name comes up as an import, so that import
    // can't be met. The error is that of a missing module, and the reason names the file.
    EXPECT_EQ(LoadLibraryW(wide(windows_path(fixture_path("self_importer")))), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    EXPECT_NE(PlatformLibraryLoadFailure().find("self_importer.dll"), std::string::npos)
        << PlatformLibraryLoadFailure();
}

TEST(LibraryFiles, ADeclaredFunctionOfADllFile)
{
    // Declarations are cached by record, for the rest of the process.
    StringRecord* increment = TALVstring::FromCString("ProbeIncrement").leak();
    // A number sign and a number ask for an export by ordinal. Number 3 is expected to be
    // ProbeIncrement, so this lookup must give the same address as the one by name.
    StringRecord* ordinal = TALVstring::FromCString("#3").leak();
    StringRecord* lower = TALVstring::FromCString("probeincrement").leak();
    StringRecord* library = TALVstring::FromCString("declared_probe.dll").leak();   // beside the program
    auto function = reinterpret_cast<int32_t (*)()>(LoadFunctionPointerFromLibrary(increment, library));
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function(), 41);
    EXPECT_EQ(LoadFunctionPointerFromLibrary(ordinal, library), reinterpret_cast<void*>(function));
    // Names from a DLL file are matched with their case, so the lower-case spelling counts as not
    // available.
    EXPECT_FALSE(IsFunctionAvailable(nullptr, lower, library));
}

} // namespace
