// tests/plugins/plugin_loading_test.cpp
//
// Installation of the plug-in libraries of 'TLPl' resources: the last
// resource first, each started with the resolver while it is the current
// plug-in; damaged resources and DLLs skipped; a file of the library's name
// beside the application taken instead of the resource bytes.
#include "plugins/entrypoints/plugin_entrypoints.h"
#include "plugins/loading/plugin_loading.h"
#include "plugins/registration/plugin_registration.h"
#include "platform/modules.h"
#include "runtime/image/resource_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Start {
    std::string label;
    void* resolver;
    PluginRecord* current;
};
std::vector<Start> g_starts;

void WINAPI record_plugin_start(char const* label, void* resolver)
{
    g_starts.push_back({ label, resolver, PluginCurrent() });
}

PLATFORM_EXPORT_ADDRESS("talvex_test", "RecordPluginStart", &record_plugin_start);

Bytes fixture(char const* name)
{
    std::string path = std::string(TALVEX_PLUGIN_FIXTURES) + "/" + name + ".dll";
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes library_resource(std::string const& name, Bytes const& dll)
{
    Bytes out(1 + name.size() + dll.size());
    out[0] = uint8_t(name.size());
    std::copy(name.begin(), name.end(), out.begin() + 1);
    std::copy(dll.begin(), dll.end(), out.begin() + 1 + std::ptrdiff_t(name.size()));
    return out;
}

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
    add(Bytes { 't', 'e', 'x', 't' }, kResourceTypeText);
    add(library_resource("second.dll", m_second));
    InstallEmbeddedPlugins();
    ASSERT_EQ(g_starts.size(), 2u);
    EXPECT_EQ(g_starts[0].label, "second");
    EXPECT_EQ(g_starts[1].label, "first");
    EXPECT_EQ(g_starts[0].resolver, reinterpret_cast<void*>(&PluginEntrypointResolver));
    PluginRecord* head = PluginListHead();
    ASSERT_NE(head, nullptr);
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
    Bytes cut = { 200, 'x', 'y' };   // a name longer than the resource
    add(cut);
    add(Bytes {});
    add(library_resource("junk.dll", Bytes(300, 0x90)));
    Bytes damaged = m_first;
    damaged.resize(damaged.size() / 3);
    add(library_resource("short.dll", damaged));
    add(library_resource("..\\up.dll", m_second));   // names no file beside the application
    add(library_resource("", m_first));
    InstallEmbeddedPlugins();
    ASSERT_EQ(g_starts.size(), 2u);
    EXPECT_EQ(g_starts[0].label, "first");
    EXPECT_EQ(g_starts[1].label, "second");
    EXPECT_EQ(PluginCurrent(), nullptr);
}

TEST_F(PluginLoading, AFileBesideTheApplicationIsTakenInsteadOfTheResource)
{
    WCHAR path[1024];
    DWORD n = GetModuleFileNameW(nullptr, path, 1024);
    ASSERT_GT(n, 0u);
    std::string host = PlatformExecutablePath();
    std::string beside = host.substr(0, host.find_last_of('/') + 1) + "beside_test.dll";
    {
        // A DLL file: not a library the host can load, so the plug-in is
        // skipped and its resource bytes are not tried.
        std::ofstream out(beside, std::ios::binary);
        out.write(reinterpret_cast<char const*>(m_first.data()), std::streamsize(m_first.size()));
    }
    m_kept.reserve(4);
    add(library_resource("beside_test.dll", m_first));
    add(library_resource("elsewhere.dll", m_second));
    InstallEmbeddedPlugins();
    std::remove(beside.c_str());
    ASSERT_EQ(g_starts.size(), 1u);
    EXPECT_EQ(g_starts[0].label, "second");
}

} // namespace
