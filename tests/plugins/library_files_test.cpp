// tests/plugins/library_files_test.cpp
//
// DLL files through the platform's LoadLibrary: mapped with the in-memory
// loader's checks, counted, looked up by exact name and by ordinal, found by
// GetModuleHandle and GetModuleFileName, unmapped by the last FreeLibrary;
// damaged files refused with a reason; a DLL that imports another DLL file,
// or itself; and a declared function of a DLL file.
#include "platform/process/last_error.h"
#include "platform/files/paths.h"
#include "platform/process/memory_probe.h"
#include "platform/process/modules.h"
#include "plugins/loader/pe_image_format.h"
#include "runtime/image/declared_functions.h"
#include "runtime/strings/string_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::string fixture_path(char const* name)
{
    return std::string(TALVEX_PLUGIN_FIXTURES) + "/" + name + ".dll";
}

std::u16string windows_path(std::string const& host) { return PlatformWindowsPathFromHost(host); }

LPCWSTR wide(std::u16string const& text) { return reinterpret_cast<LPCWSTR>(text.c_str()); }

Bytes read_file(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(std::string const& path, Bytes const& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<char const*>(bytes.data()), std::streamsize(bytes.size()));
}

void put32(Bytes& b, uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

uint32_t word(Bytes const& b, uint32_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

template <typename Function>
Function procedure(HMODULE module, LPCSTR name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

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
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(0)), nullptr);
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(7)), nullptr);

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
    EXPECT_EQ(GetProcAddress(module, "ProbeIncrement"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetModuleHandleW(wide(path)), nullptr);
}

TEST(LibraryFiles, DamagedFilesAreRefusedWithAReason)
{
    Bytes const probe = read_file(fixture_path("loader_probe"));
    uint32_t const nt = word(probe, 60);
    uint32_t const tls = nt + 24 + 96 + 8 * pe::kDirectoryTls;
    struct Case {
        char const* why;
        std::function<Bytes()> contents;
        DWORD error;
        char const* reason;
    };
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
    };
    std::string const host = std::string(TALVEX_PLUGIN_FIXTURES) + "/damaged_library_file.dll";
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        write_file(host, c.contents());
        EXPECT_EQ(LoadLibraryW(wide(windows_path(host))), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_NE(PlatformLibraryLoadFailure().find(c.reason), std::string::npos)
            << PlatformLibraryLoadFailure();
    }
    std::remove(host.c_str());
    EXPECT_EQ(LoadLibraryW(wide(windows_path(host))), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND)) << "no file at all";
}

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

    EXPECT_EQ(LoadLibraryW(wide(windows_path(fixture_path("self_importer")))), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    EXPECT_NE(PlatformLibraryLoadFailure().find("self_importer.dll"), std::string::npos)
        << PlatformLibraryLoadFailure();
}

TEST(LibraryFiles, ADeclaredFunctionOfADllFile)
{
    // Declarations are cached by record, for the rest of the process.
    StringRecord* increment = TALVstring::FromCString("ProbeIncrement").leak();
    StringRecord* ordinal = TALVstring::FromCString("#3").leak();
    StringRecord* lower = TALVstring::FromCString("probeincrement").leak();
    StringRecord* library = TALVstring::FromCString("declared_probe.dll").leak();   // beside the program
    auto function = reinterpret_cast<int32_t (*)()>(LoadFunctionPointerFromLibrary(increment, library));
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function(), 41);
    EXPECT_EQ(LoadFunctionPointerFromLibrary(ordinal, library), reinterpret_cast<void*>(function));
    EXPECT_FALSE(IsFunctionAvailable(nullptr, lower, library));
}

} // namespace
