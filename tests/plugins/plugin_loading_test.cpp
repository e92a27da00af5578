// tests/plugins/plugin_loading_test.cpp
//
// Installation of the plug-in libraries of 'TLPl' resources: the last
// resource first, each started with the resolver while it is the current
// plug-in; damaged resources and DLLs skipped; a file of the library's name
// beside the application taken instead of the resource bytes.
#include "plugins/entrypoints/plugin_entrypoints.h"
#include "platform/files/paths.h"
#include "platform/process/modules.h"
#include "plugins/loading/plugin_loading.h"
#include "plugins/registration/plugin_registration.h"
#include "runtime/image/resource_manager.h"

#include "tests/plugins/fixture_libraries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// What one library reported while its entry point ran. The label is copied, so it does not depend
// on the library staying loaded.
struct Start {
    std::string label;
    void* resolver;
    PluginRecord* current;
};
// A global, because the libraries call the recording function with no pointer to the test. The
// order of the elements is the order of starting.
std::vector<Start> g_starts;

// The current plug-in has to be read during the call: it is null again once the installation has
// returned.
void WINAPI record_plugin_start(char const* label, void* resolver)
{
    g_starts.push_back({ label, resolver, PluginCurrent() });
}

// Makes the function an export that the fixture libraries can import by these two names, so both
// must match what the libraries ask for.
PLATFORM_EXPORT_ADDRESS("talvex_test", "RecordPluginStart", &record_plugin_start);

using fixture_libraries::fixture;
using fixture_libraries::library_resource;


// Unlike the fixture for the other Windows family, this one needs no folders: libraries from
// resources are mapped straight from memory, and g_starts shows which ones ran and in what order.
class PluginLoading : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_starts.clear();
        ResourceManagerClearForTesting();
        PluginRecordsResetForTesting();
        PluginRegistrationResetForTesting();
        PluginEntrypointsResetForTesting();
    }
    void TearDown() override { ResourceManagerClearForTesting(); }

    // The resource entry points into the copy kept here, so m_kept must hold it until TearDown
    // clears the entries.
    void add(Bytes const& data, uint32_t type = kResourceTypePlugin)
    {
        m_kept.push_back(data);
        Bytes const& kept = m_kept.back();
        ResourceManagerAddEntry(type, 128, kept.data(), uint32_t(kept.size()), 0);
    }

    std::vector<Bytes> m_kept = std::vector<Bytes>();
    Bytes m_first = fixture("install_first");
    Bytes m_second = fixture("install_second");
};

TEST_F(PluginLoading, StartsTheLastResourceFirstWithTheResolver)
{
    m_kept.reserve(8);
    add(library_resource("first.dll", m_first));
    // A resource of another type between the two libraries must neither start anything nor stop
    // the search.
    add(Bytes { 't', 'e', 'x', 't' }, kResourceTypeText);
    add(library_resource("second.dll", m_second));
    InstallEmbeddedPlugins();
    ASSERT_EQ(g_starts.size(), 2u);
    EXPECT_EQ(g_starts[0].label, "second");
    EXPECT_EQ(g_starts[1].label, "first");
    EXPECT_EQ(g_starts[0].resolver, reinterpret_cast<void*>(&PluginEntrypointResolver));
    PluginRecord* head = PluginListHead();
    ASSERT_NE(head, nullptr);
    // Each record is put in front of the earlier ones, so the list runs opposite to the order of
    // starting: second started first and ends up behind first.
    EXPECT_EQ(g_starts[1].current, head) << "the first resource's record ends up at the head";
    ASSERT_NE(head->next, nullptr);
    EXPECT_EQ(g_starts[0].current, head->next);
    EXPECT_EQ(head->version, 3) << "the library declared its version through the resolver";
    EXPECT_EQ(head->reserved1, -1);
    EXPECT_TRUE(head->mappedFromMemory);
    EXPECT_EQ(PluginCurrent(), nullptr) << "no plug-in is current after start-up";
}

TEST_F(PluginLoading, SkipsDamagedResourcesAndLibraries)
{
    m_kept.reserve(8);
    // The first byte gives the length of the name. It says 200, but only 2 bytes follow.
    Bytes cut = { 200, 'x', 'y' };   // a name longer than the resource
    add(cut);
    add(Bytes {});
    // 300 bytes of 0x90 lack the "MZ" that every Windows library begins with.
    add(library_resource("junk.dll", Bytes(300, 0x90)));
    Bytes damaged = m_first;
    damaged.resize(damaged.size() / 3);
    add(library_resource("short.dll", damaged));
    add(library_resource("..\\up.dll", m_second));   // names no file beside the application
    // An empty name is no reason to skip a library. This resource is the last one, so it starts
    // first, and the one named with a folder starts after it.
    add(library_resource("", m_first));
    InstallEmbeddedPlugins();
    ASSERT_EQ(g_starts.size(), 2u);
    EXPECT_EQ(g_starts[0].label, "first");
    EXPECT_EQ(g_starts[1].label, "second");
    EXPECT_EQ(PluginCurrent(), nullptr);
}

// The path of a file beside the test program, removed again at the end.
struct FileBeside {
    FileBeside(char const* name, Bytes const& bytes)
    {
        std::string const host = PlatformExecutablePath();
        path = host.substr(0, host.find_last_of('/') + 1) + name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<char const*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ~FileBeside() { std::remove(path.c_str()); }
    std::string path;
};

// Searches again one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t count_of(std::string const& text, std::string const& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(PluginLoading, AFileBesideTheApplicationIsTakenInsteadOfTheResource)
{
    FileBeside beside("beside_test.dll", m_first);
    m_kept.reserve(4);
    // The resource would report "second", so the label "first" below can only come from the file.
    add(library_resource("beside_test.dll", m_second));   // differs from the file
    add(library_resource("elsewhere.dll", m_first));
    InstallEmbeddedPlugins();
    ASSERT_EQ(g_starts.size(), 2u);
    EXPECT_EQ(g_starts[0].label, "first") << "elsewhere.dll, from the resource";
    EXPECT_EQ(g_starts[1].label, "first") << "beside_test.dll, from the file";
    PluginRecord* fromFile = PluginListHead();
    ASSERT_NE(fromFile, nullptr);
    EXPECT_FALSE(fromFile->mappedFromMemory);
    EXPECT_EQ(fromFile->installedPath.Length(), 0u) << "nothing was written";
    WCHAR name[1024];
    DWORD n = GetModuleFileNameW(static_cast<HMODULE>(fromFile->module), name, 1024);
    // The call returns the length without the closing zero, which is how much of the buffer goes
    // into the string.
    EXPECT_EQ(std::u16string(name, n), PlatformWindowsPathFromHost(beside.path));
    EXPECT_EQ(fromFile->version, 3);
}

// A library that cannot be used is reported on standard error, once, with
// its name and why; the others go on. A damaged file beside the application
// is not replaced by the resource's bytes.
TEST_F(PluginLoading, ALibraryThatCannotBeUsedIsReported)
{
    Bytes tls = m_first;
    uint32_t nt;
    std::memcpy(&nt, tls.data() + 60, 4);
    // Offset 60 of the file holds the position of the PE header. From there, 24 bytes of signature
    // and file header and 96 bytes of 32-bit optional header lead to the data directories, 8 bytes
    // each, where index 9 is thread-local storage. A header at 128 gives 128 + 24 + 96 + 72 = 320.
    uint32_t const directory = nt + 24 + 96 + 8 * 9;
    uint32_t const rva = 0x1000, size = 24;
    std::memcpy(tls.data() + directory, &rva, 4);
    std::memcpy(tls.data() + directory + 4, &size, 4);
    // Half a library keeps its headers at the front, but they describe sections that lie beyond
    // the end of the file.
    Bytes cut(m_first.begin(), m_first.begin() + std::ptrdiff_t(m_first.size() / 2));
    FileBeside beside("damaged_beside.dll", cut);
    m_kept.reserve(8);
    add(library_resource("damaged_beside.dll", m_first));
    add(library_resource("with_tls.dll", tls));
    add(library_resource("no_entry.dll", fixture("loader_probe_no_entry")));
    add(library_resource("second.dll", m_second));
    ::testing::internal::CaptureStderr();
    InstallEmbeddedPlugins();
    std::string const errors = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(g_starts.size(), 1u) << errors;
    EXPECT_EQ(g_starts[0].label, "second") << "not the resource of the damaged file";
    struct Expected {
        char const* name;
        char const* reason;
    };
    for (Expected const& e : { Expected { "damaged_beside.dll", "outside the file" },
                               Expected { "with_tls.dll", "thread-local" },
                               Expected { "no_entry.dll", "TALVPluginMain" } }) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(count_of(errors, e.name), 1u) << errors;
        size_t const line = errors.find(e.name);
        ASSERT_NE(line, std::string::npos);
        // Takes the text from the name to the end of its line, so the reason must follow the name
        // on the same line. With no newline left, it takes the rest of the output.
        std::string const text = errors.substr(line, errors.find('\n', line) - line);
        EXPECT_NE(text.find(e.reason), std::string::npos) << text;
    }
    EXPECT_EQ(count_of(errors, "second.dll"), 0u) << errors;
}

} // namespace
