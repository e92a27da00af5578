// tests/plugins/plugin_installation_test.cpp
//
// The other Windows family's installation, with the platform answering
// that family: libraries written into the install folder and loaded from
// there, a file beside the application used in place, a file in use taken
// as it is (read-only, or loaded by another process), the choice of the
// install folder, the named mutex, the shutdown object that unloads and
// deletes, and the end of the process when a library cannot be written.
#include "files/folder_item/folder_item_imp.h"
#include "files/folder_item/folder_item_win32.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/process/last_error.h"
#include "platform/process/modules.h"
#include "platform/process/named_mutexes.h"
#include "platform/process/time.h"
#include "platform/system/system_info.h"
#include "plugins/entrypoints/plugin_entrypoints.h"
#include "plugins/loading/plugin_loading.h"
#include "plugins/registration/plugin_registration.h"
#include "runtime/application/shutdown_list.h"
#include "runtime/image/resource_manager.h"
#include "runtime/windows_helpers.h"
#include "tests/support/string_bytes.h"

#include "tests/plugins/fixture_libraries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// install_probe.c reports its label through an export of the test program
// that plugin_loading_test.cpp registers; here the records tell what started.
using fixture_libraries::fixture;
using fixture_libraries::library_resource;


// True for a folder as well as a file, because it looks no further than whether stat succeeds.
bool exists(std::string const& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Counts by walking the record list from its head, so an empty list gives 0. A record stands here
// for a library that was installed and started.
int started()
{
    int n = 0;
    for (PluginRecord* record = PluginListHead(); record; record = record->next)
        ++n;
    return n;
}

// Gives each test a root folder of its own with an application data folder and a temporary folder
// in it, and points the environment at them, so the installation writes nowhere the next test
// looks. The resource entries and the choice of install folder are dropped both before and after a
// test, since they live in the process and not in the fixture.
class PluginInstallation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters with the unique part, so the template has to be
        // a writable array and not a pointer to a literal.
        char folder[] = "/tmp/talvex-installation-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_root = folder;
        m_appData = m_root + "/appdata";
        mkdir(m_appData.c_str(), 0700);
        // A temporary folder of its own: the mutex of one test is not the next one's.
        mkdir((m_root + "/temp").c_str(), 0700);
        setenv("XDG_CONFIG_HOME", m_appData.c_str(), 1);
        setenv("TMPDIR", (m_root + "/temp").c_str(), 1);
        PlatformReportWindows9xForTesting(true);
        // Comes after the change of family above, so that an answer remembered from before the
        // change cannot decide which installation runs.
        SystemResetWindowsNTCacheForTesting();
        ResourceManagerClearForTesting();
        PluginRecordsResetForTesting();
        PluginRegistrationResetForTesting();
        PluginEntrypointsResetForTesting();
        PluginInstallFolderResetForTesting();
    }
    void TearDown() override
    {
        // Has to come before the folder is removed, because the list still holds the libraries
        // loaded from it. A test may have deleted the list itself, so the accessor must give null
        // by then; deleting null does nothing.
        delete PluginLibraryListForTesting();
        PluginInstallFolderResetForTesting();
        ResourceManagerClearForTesting();
        PlatformReportWindows9xForTesting(false);
        SystemResetWindowsNTCacheForTesting();
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("TMPDIR");
        std::string command = "rm -rf '" + m_root + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    void add(std::string const& name, Bytes const& dll)
    {
        // Each call takes the next of the eight slots, and at() throws on a ninth. The resource
        // entry gets a pointer into the slot, so the slot must stay filled until TearDown clears
        // the entries.
        Bytes& kept = m_kept.at(m_used++);
        kept = library_resource(name, dll);
        ResourceManagerAddEntry(kResourceTypePlugin, 128, kept.data(), uint32_t(kept.size()), 0);
    }

    std::string m_root, m_appData;
    std::vector<Bytes> m_kept = std::vector<Bytes>(8);   // stays put: resources point into it
    size_t m_used = 0;
    Bytes m_first = fixture("install_first");
    Bytes m_second = fixture("install_second");
};

TEST_F(PluginInstallation, WritesLoadsAndAtShutdownUnloadsAndDeletes)
{
    add("nine_a.dll", m_first);
    add("nine_b.dll", m_second);
    InstallEmbeddedPlugins();
    ASSERT_EQ(started(), 2);
    std::string const a = m_appData + "/nine_a.dll", b = m_appData + "/nine_b.dll";
    EXPECT_TRUE(exists(a));
    EXPECT_TRUE(exists(b));
    // The last resource is installed first and each new record goes in front, so the head belongs
    // to nine_a.dll, which was added first.
    PluginRecord* head = PluginListHead();
    EXPECT_FALSE(head->mappedFromMemory) << "loaded from the written file";
    std::u16string const written = PlatformWindowsPathFromHost(a);
    EXPECT_EQ(bytes_of(head->installedPath), bytes_of(Utf8OfWide(written)));
    HMODULE module = static_cast<HMODULE>(head->module);
    EXPECT_EQ(GetModuleHandleW(written.c_str()), module);

    // Asking for a mutex that exists returns a handle to it and sets ERROR_ALREADY_EXISTS, without
    // granting the ownership asked for. The wait of 0 ms then returns at once, and its timeout
    // shows that the mutex is still held.
    HANDLE second = CreateMutexA(nullptr, TRUE, "TALVEX MUTEX");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS)) << "owned until the process ends";
    EXPECT_EQ(WaitForSingleObject(second, 0), DWORD(WAIT_TIMEOUT));
    CloseHandle(second);

    ASSERT_NE(PluginLibraryListForTesting(), nullptr);
    // Deleting the list does the work of shutdown. A file cannot be deleted while its library is
    // loaded, so the missing files also show that unloading came first.
    delete PluginLibraryListForTesting();
    EXPECT_FALSE(exists(a));
    EXPECT_FALSE(exists(b));
    EXPECT_EQ(GetModuleHandleW(written.c_str()), nullptr) << "unloaded";
}

TEST_F(PluginInstallation, WaitsForAnotherInstallationThenGoesOn)
{
    // This handle keeps the mutex until after the checks, so the installation cannot obtain it and
    // has to stop waiting by itself.
    HANDLE other = CreateMutexA(nullptr, TRUE, "TALVEX MUTEX");   // as a process still starting
    ASSERT_NE(other, nullptr);
    add("nine_waited.dll", m_first);
    DWORD const start = GetTickCount();
    InstallEmbeddedPlugins();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
    // 0x00000F00 it gives 0x1000, which is 4096 ms.
    EXPECT_GE(GetTickCount() - start, 4000u) << "waited for the mutex";
    EXPECT_EQ(started(), 1) << "and then installed";
    EXPECT_TRUE(exists(m_appData + "/nine_waited.dll"));
    CloseHandle(other);
}

TEST_F(PluginInstallation, AFileBesideTheApplicationIsUsedInPlace)
{
    std::string const host = PlatformExecutablePath();
    // Cuts after the last slash and keeps it: for "/opt/app/test" the slash is at 8, so the first
    // 9 characters "/opt/app/" remain.
    std::string const beside = host.substr(0, host.find_last_of('/') + 1) + "nine_beside.dll";
    {
        // The inner block closes the stream, so the whole library is on disk before the
        // installation looks for it.
        std::ofstream out(beside, std::ios::binary);
        out.write(reinterpret_cast<char const*>(m_first.data()), std::streamsize(m_first.size()));
    }
    add("nine_beside.dll", m_second);
    InstallEmbeddedPlugins();
    ASSERT_EQ(started(), 1);
    // An empty path marks a library that was not written by the installation. That is what lets
    // the deletion of the list below leave the file alone.
    EXPECT_EQ(PluginListHead()->installedPath.Length(), 0u);
    EXPECT_FALSE(exists(m_appData + "/nine_beside.dll")) << "nothing written";
    delete PluginLibraryListForTesting();
    EXPECT_TRUE(exists(beside)) << "not this process's file";
    // The file lies outside m_root, so the clean-up in TearDown does not reach it.
    std::remove(beside.c_str());
}

TEST_F(PluginInstallation, AFileInUseIsTakenAsItIs)
{
    std::string const held = m_appData + "/nine_held.dll";
    {
        std::ofstream out(held, std::ios::binary);
        out.write(reinterpret_cast<char const*>(m_first.data()), std::streamsize(m_first.size()));
    }
    chmod(held.c_str(), 0444);   // cannot be deleted, can be opened
    std::u16string const path = PlatformWindowsPathFromHost(held);
    // True means that there is a file to load, not that these bytes were written; the comparison
    // below shows that the old ones stayed.
    EXPECT_TRUE(PluginWriteLibraryFile(path, m_second.data(), uint32_t(m_second.size())));
    std::ifstream in(held, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), m_first) << "left as it was";
}

// A file that cannot be opened gives empty bytes, which no comparison with a fixture library takes
// for a match.
Bytes contents(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST_F(PluginInstallation, ALibraryAnotherProcessHasLoadedIsUsedAsItIs)
{
    std::string const held = m_appData + "/nine_shared.dll";
    {
        std::ofstream out(held, std::ios::binary);
        out.write(reinterpret_cast<char const*>(m_first.data()), std::streamsize(m_first.size()));
    }
    std::u16string const path = PlatformWindowsPathFromHost(held);
    // Two pipes set the order of the processes: the child sends a byte on the first once it has
    // tried to load, then blocks on the second until the parent has made its checks.
    int ready[2], finish[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(finish), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another process of the runtime, with the library loaded until it ends.
        char byte = LoadLibraryW(path.c_str()) ? 'y' : 'n';
        (void)!write(ready[1], &byte, 1);
        (void)!read(finish[0], &byte, 1);
        // Leaves without running exit handlers or destructors, which the child inherited from the
        // test program and which would otherwise act on the parent's folder and test results.
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y');
    // Shows that the platform itself refuses to delete a loaded library, which is the state the
    // next call has to cope with.
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(PluginWriteLibraryFile(path, m_second.data(), uint32_t(m_second.size())));
    EXPECT_EQ(contents(held), m_first) << "in use: taken as it is";

    ASSERT_EQ(write(finish[1], "x", 1), 1);
    int status = 0;
    // The library counts as in use until the child has ended, so the second write has to wait for
    // that and not just for the byte sent.
    waitpid(child, &status, 0);
    EXPECT_TRUE(PluginWriteLibraryFile(path, m_second.data(), uint32_t(m_second.size())));
    EXPECT_EQ(contents(held), m_second) << "no longer in use: written anew";
    for (int fd : { ready[0], ready[1], finish[0], finish[1] })
        close(fd);
}

// Breaks off writes alone and lets every other file operation through, so that opening the file
// and clearing up after the failure still work.
FileFaultAction fail_writes(FileFaultPoint point, DWORD)
{
    return point == FileFaultPoint::Write ? FileFaultAction::TearAndFail : FileFaultAction::Proceed;
}

TEST_F(PluginInstallation, AShortWriteFailsAndLeavesNothing)
{
    std::u16string const path = PlatformWindowsPathFromHost(m_appData + "/nine_short.dll");
    PlatformSetFileFaultHookForTesting(&fail_writes);
    bool const written = PluginWriteLibraryFile(path, m_first.data(), uint32_t(m_first.size()));
    // The hook comes off before the checks, so that no later write in the process is torn. The
    // result is kept in a variable for that reason.
    PlatformSetFileFaultHookForTesting(nullptr);
    EXPECT_FALSE(written);
    EXPECT_FALSE(exists(m_appData + "/nine_short.dll"));
}

TEST_F(PluginInstallation, ChoosesTheApplicationDataFolderThenTheApplicationsFolder)
{
    FolderItemImp* folder = PluginChooseInstallFolder();
    ASSERT_NE(folder, nullptr);
    // The folder's path ends in a separator, so the expected path is built with a trailing slash.
    EXPECT_EQ(WideOf(folder->GetAbsolutePath()), PlatformWindowsPathFromHost(m_appData + "/"));
    EXPECT_EQ(PluginChooseInstallFolder(), folder) << "chosen once";

    // Without this reset the folder chosen above would be returned again, whatever the environment
    // says now.
    PluginInstallFolderResetForTesting();
    setenv("XDG_CONFIG_HOME", (m_root + "/missing").c_str(), 1);
    folder = PluginChooseInstallFolder();
    ASSERT_NE(folder, nullptr);
    std::string const host = PlatformExecutablePath();
    EXPECT_EQ(WideOf(folder->GetAbsolutePath()),
              PlatformWindowsPathFromHost(host.substr(0, host.find_last_of('/') + 1)));
}

TEST_F(PluginInstallation, AFolderThatCannotBeWrittenIsPassedOver)
{
    // Nobody, the superuser included, can make a file in /proc.
    setenv("XDG_CONFIG_HOME", "/proc", 1);
    // Unlike the missing folder of the test before, /proc exists. Passing it over takes a real
    // attempt to make a file there, not just a look at whether the folder is present.
    FolderItemImp* folder = PluginChooseInstallFolder();
    ASSERT_NE(folder, nullptr);
    std::string const host = PlatformExecutablePath();
    EXPECT_EQ(WideOf(folder->GetAbsolutePath()),
              PlatformWindowsPathFromHost(host.substr(0, host.find_last_of('/') + 1)));
}

TEST_F(PluginInstallation, ALibraryThatCannotBeWrittenEndsTheProcess)
{
    mkdir((m_appData + "/nine_blocked.dll").c_str(), 0700);   // no file can take its place
    add("nine_later.dll", m_second);
    add("nine_blocked.dll", m_first);
    // The blocked library was added last and so comes first, which ends the process before
    // nine_later.dll is reached. EXPECT_EXIT runs the call in a child process, so the test program
    // itself goes on, and matches the text against the child's standard error.
    EXPECT_EXIT(InstallEmbeddedPlugins(), ::testing::ExitedWithCode(0),
                "The application cannot continue because a needed file cannot be installed. You "
                "don't have appropriate permission to install the file.");
}

} // namespace
