// tests/platform/modules_test.cpp
#include "platform/process/last_error.h"
#include "platform/files/file_system.h"
#include "platform/files/paths.h"
#include "platform/process/modules.h"
#include "platform/text/nls.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

// Calls a function found by GetProcAddress with its arguments laid out as 32-bit words and returns
// its result. The count put into popped is the number of bytes the callee itself took off the
// stack, from which the tests tell the calling convention: 4 for one stdcall argument, 24 for six,
// and 0 for a C function, whose caller cleans up.
extern "C" uint32_t PlatformTestCallCountingPops(void const* function, uint32_t const* arguments,
                                                 uint32_t count, uint32_t* popped);

namespace {

// Asks the kernel for the running file, which gives the tests an expected value that does not come
// from the module functions. readlink writes no terminator, so the string is built from the
// returned length; a failure gives an empty path.
std::u16string executable_windows_path()
{
    char host[4096];
    ssize_t n = readlink("/proc/self/exe", host, sizeof host);
    return n > 0 ? PlatformWindowsPathFromHost(std::string(host, size_t(n))) : u"";
}

} // namespace

TEST(PseudoModules, SystemNamesResolveIgnoringCaseAndSuffix)
{
    HMODULE kernel32 = GetModuleHandleA("kernel32");
    ASSERT_NE(kernel32, nullptr);
    // Case, a ".DLL" suffix and a lone trailing dot make no difference: each spelling must give
    // the very same handle, whether it is loaded or only looked up.
    for (char const* name : { "kernel32", "KERNEL32.DLL", "Kernel32.dll", "kernel32." }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LoadLibraryA(name), kernel32);
        EXPECT_EQ(GetModuleHandleA(name), kernel32);
    }
    EXPECT_EQ(LoadLibraryW(u"KERNEL32"), kernel32);
    EXPECT_TRUE(FreeLibrary(kernel32));
    EXPECT_EQ(GetModuleHandleA("kernel32"), kernel32) << "a pseudo-module stays loaded";

    // These names only have to differ from kernel32. Whether two of them share a handle is not
    // checked. An unknown function must fail by its return value and by the last error, on each
    // module.
    for (char const* name : { "user32", "Shell32", "ws2_32.dll", "WSOCK32", "advapi32", "ole32", "oleaut32" }) {
        SCOPED_TRACE(name);
        HMODULE module = LoadLibraryA(name);
        ASSERT_NE(module, nullptr);
        EXPECT_NE(module, kernel32);
        EXPECT_EQ(GetProcAddress(module, "NoSuchFunctionAnywhere"), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    }
    EXPECT_EQ(GetModuleHandleA("C:\\Windows\\kernel32.dll"), nullptr) << "a path is no system name";
}

TEST(PseudoModules, ExportsAreStdcallWrappersOfTheLayer)
{
    HMODULE kernel32 = GetModuleHandleA("kernel32");
    uint32_t popped = 0;

    void const* set_last_error = reinterpret_cast<void const*>(GetProcAddress(kernel32, "SetLastError"));
    ASSERT_NE(set_last_error, nullptr);
    uint32_t code[] = { 4321 };
    // The call goes through the exported wrapper, while GetLastError below is called directly.
    // Reading 4321 there shows that both work on the same last error.
    PlatformTestCallCountingPops(set_last_error, code, 1, &popped);
    EXPECT_EQ(popped, 4u) << "the callee takes its argument off the stack";
    EXPECT_EQ(GetLastError(), 4321u);

    void const* convert = reinterpret_cast<void const*>(GetProcAddress(kernel32, "MultiByteToWideChar"));
    ASSERT_NE(convert, nullptr);
    char16_t units[8] = {};
    // The order is that of the declaration: code page, flags, source, its length, destination, its
    // room. The casts keep the whole address only because pointers fit into 32 bits here. With an
    // explicit length of 2 no terminator is written; the zeroed units array supplies it for the
    // comparison below.
    uint32_t arguments[] = { CP_WINDOWS_1252, 0, uint32_t(uintptr_t("a\x80")), 2, uint32_t(uintptr_t(units)), 8 };
    EXPECT_EQ(PlatformTestCallCountingPops(convert, arguments, 6, &popped), 2u);
    EXPECT_EQ(popped, 24u);
    EXPECT_EQ(std::u16string(units), u"a\u20AC");

    for (char const* name : { "GetTickCount", "CreateFileW", "ReadFile", "WriteFile", "CloseHandle",
                              "VirtualAlloc", "GetModuleFileNameW", "LoadLibraryA", "GetProcAddress",
                              "FindResourceA", "ExitProcess", "WideCharToMultiByte", "GetACP" }) {
        SCOPED_TRACE(name);
        EXPECT_NE(GetProcAddress(kernel32, name), nullptr);
    }
    EXPECT_EQ(GetProcAddress(kernel32, "getlasterror"), nullptr) << "function names are exact";
    // Win32 passes an ordinal as a pointer with a small value. It has to be recognized by that
    // value, since reading a name at address 12 would crash.
    EXPECT_EQ(GetProcAddress(kernel32, reinterpret_cast<LPCSTR>(12)), nullptr) << "no ordinals";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
}

TEST(DynamicLibraries, LoadsHostLibrariesCountingLoads)
{
    // This is the first of two loads. GetModuleHandleA below adds none, and LoadLibraryW with the
    // full path adds the second, so two calls of FreeLibrary are needed.
    HMODULE libc = LoadLibraryA("libc.so.6");
    ASSERT_NE(libc, nullptr);
    void const* strlen_address = reinterpret_cast<void const*>(GetProcAddress(libc, "strlen"));
    ASSERT_NE(strlen_address, nullptr);
    uint32_t argument[] = { uint32_t(uintptr_t("talvex")) };
    // Starts at a value that no correct call reports, so the 0 expected below must have been
    // written by the call.
    uint32_t popped = 99;
    EXPECT_EQ(PlatformTestCallCountingPops(strlen_address, argument, 1, &popped), 6u);
    EXPECT_EQ(popped, 0u) << "a C library function keeps the C convention";
    EXPECT_EQ(GetProcAddress(libc, "no_such_function_anywhere"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));

    EXPECT_EQ(GetModuleHandleA("libc.so.6"), libc);
    char16_t file[1024];
    // The length excludes the terminator, which is why the path is built from exactly that many
    // units. A host path appears under drive C.
    DWORD length = GetModuleFileNameW(libc, file, 1024);
    ASSERT_GT(length, 0u);
    std::u16string path(file, length);
    EXPECT_EQ(path.substr(0, 3), u"C:\\");
    EXPECT_NE(path.find(u"libc.so.6"), std::u16string::npos);
    EXPECT_EQ(LoadLibraryW(path.c_str()), libc) << "the same library by its Windows path";

    EXPECT_TRUE(FreeLibrary(libc));
    EXPECT_NE(GetProcAddress(libc, "strlen"), nullptr) << "one load is left";
    EXPECT_TRUE(FreeLibrary(libc));
    EXPECT_EQ(GetProcAddress(libc, "strlen"), nullptr) << "every load was counted back";
    // After the last release the handle itself is refused, which is a different error from the
    // missing function of a live library above. A further FreeLibrary fails too and does not push
    // the count below zero.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(FreeLibrary(libc));
    // A caller may have kept the old handle value, and it becomes valid again with the new load.
    EXPECT_EQ(LoadLibraryA("libc.so.6"), libc) << "loading again gives the same handle";
    EXPECT_TRUE(FreeLibrary(libc));
}

TEST(DynamicLibraries, ALoadedSharedObjectsFileIsInUse)
{
    // A copy of a library the program has loaded already: a file of its own.
    Dl_info info {};
    // dladdr reports which file the address of zlibVersion was loaded from, so no library path has
    // to be written into the test.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&zlibVersion), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    char folder[] = "/tmp/tlvx-shared-object-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string const copy = std::string(folder) + "/copy.so";
    {
        // The block ends the life of both streams, and closing them writes out the last buffered
        // bytes. Without that the loader could meet an incomplete library.
        std::ifstream in(info.dli_fname, std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    std::u16string const path = PlatformWindowsPathFromHost(copy);
    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr) << PlatformLibraryLoadFailure();
    // Linux itself would let a loaded library be deleted; the refusal is the Windows rule, which
    // the layer has to apply on its own.
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(DeleteFileW(path.c_str())) << "unloaded, it is no longer in use";
    // rmdir removes empty folders only, so it depends on the deletion just before it.
    rmdir(folder);
}

TEST(DynamicLibraries, FailuresSayWhy)
{
    // mkstemp replaces the X characters in place, so this has to be a writable array. At the end
    // of the test it serves once more, as the output buffer for GetModuleFileNameA.
    char text[] = "/tmp/tlvx-not-a-library-XXXXXX";
    int fd = mkstemp(text);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "text", 4), 4);
    close(fd);
    std::u16string windows = PlatformWindowsPathFromHost(text);

    struct Case { std::u16string name; DWORD error; char const* why; };
    // A file that cannot be found and one that is found but is no library must be told apart. The
    // third row points at the four-byte file written above, so that file may be removed only after
    // the loop.
    Case const cases[] = {
        { u"no_such_library_tlvx.so", ERROR_MOD_NOT_FOUND, "not on the search path" },
        { u"C:\\no_such_tlvx\\lib.so", ERROR_MOD_NOT_FOUND, "no such file" },
        { windows, ERROR_BAD_EXE_FORMAT, "a file that is no library" },
        { u"", ERROR_MOD_NOT_FOUND, "no name" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(LoadLibraryW(c.name.c_str()), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    unlink(text);
    EXPECT_EQ(GetModuleHandleA("no_such_library_tlvx.so"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));

    int local = 0;
    // One value points at readable memory and the other at an address that is normally unmapped.
    // Both must be refused because they were never given out as handles, without relying on what
    // lies behind them.
    for (HMODULE garbage : { reinterpret_cast<HMODULE>(&local), reinterpret_cast<HMODULE>(0x1234) }) {
        EXPECT_EQ(GetProcAddress(garbage, "strlen"), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        EXPECT_FALSE(FreeLibrary(garbage));
        EXPECT_EQ(GetModuleFileNameA(garbage, text, sizeof text), 0u);
    }
}

TEST(RunningModule, NamesTheExecutableInItsWindowsForm)
{
    HMODULE self = GetModuleHandleA(nullptr);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(GetModuleHandleW(nullptr), self);
    EXPECT_TRUE(PlatformIsRunningModule(self));
    // A null handle counts as the running module too, just as a null name does in the calls above.
    EXPECT_TRUE(PlatformIsRunningModule(nullptr));
    EXPECT_FALSE(PlatformIsRunningModule(GetModuleHandleA("kernel32")));

    std::u16string expected = executable_windows_path();
    ASSERT_GT(expected.size(), 3u);
    char16_t wide[4096];
    // The result counts units without the terminator. The A form below reports the same number,
    // which holds as long as each unit of the path becomes one byte.
    EXPECT_EQ(GetModuleFileNameW(nullptr, wide, 4096), expected.size());
    EXPECT_EQ(std::u16string(wide), expected);
    char narrow[4096];
    EXPECT_EQ(GetModuleFileNameA(self, narrow, 4096), expected.size());
    EXPECT_EQ(narrow[0], 'C');
    EXPECT_EQ(GetProcAddress(self, "main"), nullptr) << "the executable exports nothing";
}

TEST(RunningModule, FileNamesAreCutAsWin32CutsThem)
{
    std::u16string full = executable_windows_path();
    DWORD n = DWORD(full.size());
    struct Case { DWORD size; DWORD result; DWORD error; DWORD kept; char const* why; };
    // For a path of 20 units, a size of 21 returns 20 without an error. A size of 20 keeps 19
    // units and the terminator but returns 20, so a caller knows the name was cut when the result
    // equals the size passed. A size of 1 leaves an empty string, and a size of 0 writes nothing.
    Case const cases[] = {
        { n + 1, n, ERROR_SUCCESS, n, "exactly room for the terminator" },
        { n, n, ERROR_INSUFFICIENT_BUFFER, n - 1, "one short: cut, terminated, size returned" },
        { 1, 1, ERROR_INSUFFICIENT_BUFFER, 0, "room for the terminator alone" },
        { 0, 0, ERROR_INSUFFICIENT_BUFFER, 0, "no room: nothing written" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        char16_t wide[4096];
        char narrow[4096];
        // The filler makes untouched positions visible, both behind the buffer's end and in the
        // case where nothing may be written.
        std::fill(std::begin(wide), std::end(wide), u'#');
        std::fill(std::begin(narrow), std::end(narrow), '#');
        EXPECT_EQ(GetModuleFileNameW(nullptr, wide, c.size), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(GetModuleFileNameA(nullptr, narrow, c.size), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        // With no room there is no terminator either, so the string comparisons below would run
        // past the arrays.
        if (c.size == 0) {
            EXPECT_EQ(wide[0], u'#');
            EXPECT_EQ(narrow[0], '#');
            continue;
        }
        EXPECT_EQ(std::u16string(wide), full.substr(0, c.kept));
        EXPECT_EQ(strlen(narrow), c.kept);
        // c.size is the first index outside the buffer that the call was told about; the real
        // array is larger, so reading it is allowed.
        EXPECT_EQ(wide[c.size], u'#') << "nothing beyond the buffer";
    }
}
