// tests/files/folder_item_races_test.cpp: no "none" without proof. A lookup
// that cannot tell whether a name is there (its folder kept changing
// through every read) answers with its error in LastErrorCode, never a
// plain False; and a name that another process renames between the path's
// conversion and its use is looked up again, so that neither an existence
// test nor a create takes it for a name the folder does not hold.
#include "files/streams/stream_classes.h"
#include "platform/files/file_system.h"
#include "platform/files/files.h"
#include "platform/files/folder_index.h"
#include "platform/files/folder_reader.h"
#include "platform/process/last_error.h"
#include "tests/files/folder_item_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

namespace {

std::string g_changing_folder;
int g_names_read = 0;

// Renames an entry now and then during each read, as a busy folder would:
// no read of the folder is ever a snapshot.
FolderReadAction keep_changing(std::string_view)
{
    if (++g_names_read % 20 == 0) {
        std::string const a = g_changing_folder + "/toggle-a", b = g_changing_folder + "/toggle-b";
        if (std::rename(a.c_str(), b.c_str()) != 0)
            std::rename(b.c_str(), a.c_str());
    }
    return FolderReadAction::Keep;
}

// A seam on the folder read that renames the sought entry as another
// process would, at the moment that hands the search a spelling already
// gone: the first read of a search sees an unrelated change (so that the
// search reads again, as one whole listing that counts as a snapshot), and
// as the second passes the entry, the entry is renamed to its next
// spelling. Once per test case.
std::string g_racing_folder;
uint64_t g_reads_before = 0;   // the folder reads made before the call
bool g_toggled = false;
bool g_renamed = false;

FolderReadAction rename_as_read(std::string_view name)
{
    static char const* const kNext[][2] = { { "beta", "Beta" }, { "Beta", "BETA" }, { "BETA", "beta" },
                                            { "sub", "Sub" },   { "Sub", "SUB" },   { "SUB", "sub" } };
    uint64_t const read = PlatformFolderReadsForTesting() - g_reads_before;
    if (read == 1 && !g_toggled) {
        g_toggled = true;
        std::string const a = g_racing_folder + "/toggle-a", b = g_racing_folder + "/toggle-b";
        if (std::rename(a.c_str(), b.c_str()) != 0)
            std::rename(b.c_str(), a.c_str());
    }
    for (auto const& pair : kNext) {
        if (!g_renamed && read == 2 && name == pair[0]) {
            g_renamed = true;
            std::string const from = g_racing_folder + "/" + pair[0], to = g_racing_folder + "/" + pair[1];
            EXPECT_EQ(renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE), 0);
        }
    }
    return FolderReadAction::Keep;
}

// A seam on the opens of files: the file about to be opened is renamed to
// its next spelling first, once, as another process would between the
// conversion of its path and the open.
DWORD rename_as_opened(char const* host_path)
{
    std::string const path = host_path;
    size_t const slash = path.rfind('/');
    std::string const name = path.substr(slash + 1);
    char const* next = name == "beta" ? "Beta" : name == "Beta" ? "BETA" : name == "BETA" ? "beta" : nullptr;
    if (!g_renamed && next) {
        g_renamed = true;
        EXPECT_EQ(renameat2(AT_FDCWD, host_path, AT_FDCWD, (path.substr(0, slash + 1) + next).c_str(), RENAME_NOREPLACE),
                  0);
    }
    return 0;
}

// Another process that renames one entry from spelling to spelling without
// pause (never onto a name that is there), from before the first lookup
// until the test has made all of its own.
class Renamer {
public:
    Renamer(std::string const& folder, std::initializer_list<char const*> spellings)
    {
        m_stop = static_cast<std::atomic<int>*>(
            mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(m_stop, MAP_FAILED);
        new (m_stop) std::atomic<int>(0);
        std::vector<std::string> paths;
        for (char const* spelling : spellings)
            paths.push_back(folder + "/" + spelling);
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        m_child = fork();
        if (m_child == 0) {
            alarm(900);   // a hang guard: the test stops it long before
            size_t at = 0;
            bool told = false;
            while (m_stop->load(std::memory_order_relaxed) == 0) {
                size_t const next = (at + 1) % paths.size();
                renameat2(AT_FDCWD, paths[at].c_str(), AT_FDCWD, paths[next].c_str(), RENAME_NOREPLACE);
                at = next;   // on a failure (a second spelling in the way) the next pair is tried
                if (!told)
                    told = write(ready[1], "r", 1) == 1;
            }
            _exit(0);
        }
        char byte = 0;
        EXPECT_EQ(read(ready[0], &byte, 1), 1) << "the renamer started";
        close(ready[0]);
        close(ready[1]);
    }
    ~Renamer() { stop(); }
    void stop()
    {
        if (m_child <= 0)
            return;
        m_stop->store(1, std::memory_order_relaxed);
        int status = 0;
        EXPECT_EQ(waitpid(m_child, &status, 0), m_child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        m_child = 0;
        munmap(m_stop, sizeof(std::atomic<int>));
    }

private:
    std::atomic<int>* m_stop = nullptr;
    pid_t m_child = 0;
};

// How many names of the folder equal `name` ignoring case: a fresh read.
int spellings_of(std::string const& folder, char const* name)
{
    int count = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            count += strcasecmp(entry->d_name, name) == 0;
        closedir(dir);
    }
    return count;
}

enum class Mode { Index, NoIndex };

class FolderItemRaces : public FolderItemFolder {
protected:
    void enter(Mode mode)
    {
        PlatformSetFolderIndexFaultsForTesting(mode == Mode::NoIndex ? EMFILE : 0, 0);
        PlatformForgetFolderIndexesForTesting();
    }
    void TearDown() override
    {
        PlatformSetFolderReadHookForTesting(nullptr, 0);
        PlatformSetFileOpenFaultHookForTesting(nullptr);
        PlatformSetFolderIndexFaultsForTesting(0, 0);
        FolderItemFolder::TearDown();
    }
};

} // namespace

// Past the re-read cap the conversion fails with ERROR_READ_FAULT: the
// calls built on it answer False with that error (AccessDenied in
// LastErrorCode, 30 from the Win32 call), never False with 0; a name the
// folder plainly lacks still answers False with 0.
TEST_F(FolderItemRaces, ALookupThatCannotTellPassesItsErrorOn)
{
    ASSERT_TRUE(shell("mkdir f && echo kept > f/Beta && touch f/toggle-a && for i in $(seq 100); do touch f/n$i; done"));
    HeldObject folder(item("f"));
    HeldObject missing(FolderChild(folder.get(), utf8_text("nothing-like-it").record()));
    EXPECT_FALSE(exists(missing.get()));
    EXPECT_EQ(last_error(missing.get()), 0) << "a proven absence is no error";

    g_changing_folder = host("f");
    enter(Mode::NoIndex);
    PlatformSetFolderReadHookForTesting(keep_changing, 512);
    std::u16string const wide = PlatformWindowsPathFromHost(host("f/bEtA"));
    EXPECT_EQ(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_READ_FAULT));
    struct Case {
        char const* what;
        bool (*answer)(RuntimeObject*);
    };
    Case const cases[] = {
        { "Exists", [](RuntimeObject* child) { return exists(child); } },
        { "Directory", [](RuntimeObject* child) { return is_folder(child); } },
        { "Length", [](RuntimeObject* child) { return fileSizeGetter(child, 0) != 0; } },
    };
    for (Case const& c : cases) {
        for (int lookup = 0; lookup < 3; ++lookup) {
            HeldObject child(FolderChild(folder.get(), utf8_text("bEtA").record()));
            ASSERT_NE(child.get(), nullptr);
            EXPECT_FALSE(c.answer(child.get())) << c.what;
            EXPECT_EQ(last_error(child.get()), kFolderItemAccessDenied) << c.what << ": False without an error";
        }
    }
    PlatformSetFolderReadHookForTesting(nullptr, 0);
    HeldObject child(FolderChild(folder.get(), utf8_text("bEtA").record()));
    EXPECT_TRUE(exists(child.get())) << "found once the folder is quiet";
}

// A name renamed between the search that found it and the call's use of
// it, through a seam on the folder read: each call finds the item under its
// new spelling, as a fresh read does, and a create makes no second one.
TEST_F(FolderItemRaces, ANameRenamedBetweenItsSearchAndItsUseIsLookedUpAgain)
{
    ASSERT_TRUE(shell("mkdir f && touch f/toggle-a && for i in $(seq 20); do touch f/n$i; done"));
    g_racing_folder = host("f");
    auto create = [](RuntimeObject* item) {
        RuntimeObject* stream = FolderItemCreateTextFile(item);
        ASSERT_NE(stream, nullptr);
        TextOutputStreamWrite(stream, utf8_text("new").record());
        TextOutputStreamClose(stream);
        RuntimeUnlockObject(stream);
    };
    auto one_new_file = [this] {
        EXPECT_EQ(spellings_of(host("f"), "beta"), 1) << "a second spelling was made";
        EXPECT_EQ(run("cat f/[bB][eE][tT][aA]"), "new");
    };
    enum class Seam { Read, Open };
    struct Case {
        char const* what;
        char const* path;   // below the scratch folder
        std::function<void(RuntimeObject*)> call;
        std::function<void()> check;
        Seam seam = Seam::Read;
    };
    Case const cases[] = {
        { "Exists", "f\\bEtA", [](RuntimeObject* item) { EXPECT_TRUE(exists(item)); }, [] {} },
        { "Length", "f\\bEtA", [](RuntimeObject* item) { EXPECT_EQ(fileSizeGetter(item, 0), 5u); }, [] {} },
        { "Exists of a name in a renamed folder", "f\\sUb\\data.txt",
          [](RuntimeObject* item) { EXPECT_TRUE(exists(item)); }, [] {} },
        { "OpenTextFile",
          "f\\bEtA",
          [](RuntimeObject* item) {
              RuntimeObject* stream = FolderItemOpenTextFile(item);
              ASSERT_NE(stream, nullptr);
              EXPECT_EQ(utf8_of(TextInputStreamReadAll(stream, nullptr)), "kept\n");
              TextInputStreamClose(stream);
              RuntimeUnlockObject(stream);
          },
          [] {} },
        { "CreateTextFile", "f\\bEtA", create, one_new_file },
        { "CreateTextFile, renamed as it opens", "f\\bEtA", create, one_new_file, Seam::Open },
        { "CreateAsFolder in a renamed folder", "f\\sUb\\made",
          [](RuntimeObject* item) { FolderItemCreateAsFolder(item); },
          [this] {
              EXPECT_EQ(spellings_of(host("f"), "sub"), 1);
              EXPECT_EQ(run("ls -d f/*/made | wc -l"), "1") << "made in the folder under its new spelling";
          } },
        { "Delete", "f\\bEtA", [](RuntimeObject* item) { FolderItemDelete(item); },
          [this] { EXPECT_EQ(spellings_of(host("f"), "beta"), 0) << "the file is deleted"; } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The item is made while its last name is missing (its folder there),
        // so that it keeps the spelling given, and every call searches.
        ASSERT_TRUE(shell("cd f && rm -rf [bB][eE][tT][aA] [sS][uU][bB] && mkdir sub"));
        HeldObject item(folder_item(windows(c.path)));
        ASSERT_NE(item.get(), nullptr);
        ASSERT_TRUE(shell("cd f && echo kept > beta && echo data > sub/data.txt"));
        enter(Mode::NoIndex);
        g_reads_before = PlatformFolderReadsForTesting();
        g_toggled = g_renamed = false;
        if (c.seam == Seam::Read)
            PlatformSetFolderReadHookForTesting(rename_as_read, 0);
        else
            PlatformSetFileOpenFaultHookForTesting(rename_as_opened);
        c.call(item.get());
        PlatformSetFolderReadHookForTesting(nullptr, 0);
        PlatformSetFileOpenFaultHookForTesting(nullptr);
        EXPECT_TRUE(g_renamed) << "the seam renamed the name";
        EXPECT_EQ(last_error(item.get()), 0);
        c.check();
    }
}

// Beside another process that renames the file beta, Beta, BETA without
// pause, each existence test under a fourth spelling answers True, or False
// with an error: never False with 0, since the file is there throughout
// (each rename replaces one name by the other at once; a fresh read after
// the renamer stops finds the one file). With the index and with fresh
// reads alone.
TEST_F(FolderItemRaces, ANameRenamedBeforeItsUseIsLookedUpAgain)
{
    ASSERT_TRUE(shell("mkdir f && echo kept > f/beta && for i in $(seq 3000); do touch f/n$i; done"));
    for (Mode mode : { Mode::Index, Mode::NoIndex }) {
        SCOPED_TRACE(mode == Mode::Index ? "index" : "no index");
        enter(mode);
        HeldObject folder(item("f"));
        Renamer renamer(host("f"), { "beta", "Beta", "BETA" });
        int found = 0, wrong = 0, errors = 0;
        for (int lookup = 0; lookup < 60; ++lookup) {
            HeldObject child(FolderChild(folder.get(), utf8_text("bEtA").record()));
            ASSERT_NE(child.get(), nullptr);
            bool const there = exists(child.get());
            int32_t const error = last_error(child.get());
            if (there)
                ++found;
            else if (error == 0)
                ++wrong;
            else
                ++errors;
        }
        renamer.stop();
        EXPECT_EQ(spellings_of(host("f"), "beta"), 1);
        EXPECT_EQ(wrong, 0) << "answered \"none\" without an error, of 60 (" << found << " found, " << errors
                            << " errors)";
        EXPECT_GT(found, 0);
    }
}

// Creates of a text file under another spelling, beside a process that
// renames the file without pause, open the file under whatever spelling it
// has at that moment (or fail with an error): there is one file afterwards,
// never a second spelling.
TEST_F(FolderItemRaces, ACreateBesideARenameMakesNoSecondSpelling)
{
    ASSERT_TRUE(shell("mkdir f && echo old > f/beta && for i in $(seq 3000); do touch f/n$i; done"));
    for (Mode mode : { Mode::Index, Mode::NoIndex }) {
        SCOPED_TRACE(mode == Mode::Index ? "index" : "no index");
        enter(mode);
        HeldObject folder(item("f"));
        int made = 0;
        {
            Renamer renamer(host("f"), { "beta", "Beta", "BETA" });
            for (int create = 0; create < 15; ++create) {
                HeldObject child(FolderChild(folder.get(), utf8_text("bEtA").record()));
                ASSERT_NE(child.get(), nullptr);
                RuntimeObject* stream = FolderItemCreateTextFile(child.get());
                if (!stream) {
                    EXPECT_NE(last_error(child.get()), 0) << "a failed create says why";
                    continue;
                }
                ++made;
                TextOutputStreamWrite(stream, utf8_text("new").record());
                TextOutputStreamClose(stream);
                RuntimeUnlockObject(stream);
            }
        }
        EXPECT_EQ(spellings_of(host("f"), "beta"), 1) << "a second spelling was made";
        EXPECT_GT(made, 0);
        EXPECT_EQ(run("cat f/[bB][eE][tT][aA]"), "new");
    }
}

// A folder on the way renamed without pause: a name inside it is found
// through whatever spelling the folder has, or the lookup fails with an
// error (GetFolderItem's nil, for a path it could not check, is one).
TEST_F(FolderItemRaces, AFolderRenamedOnTheWayIsLookedUpAgain)
{
    ASSERT_TRUE(shell("mkdir -p f/sub && echo kept > f/sub/data.txt && for i in $(seq 3000); do touch f/n$i; done"));
    for (Mode mode : { Mode::Index, Mode::NoIndex }) {
        SCOPED_TRACE(mode == Mode::Index ? "index" : "no index");
        enter(mode);
        HeldObject folder(item("f"));
        Renamer renamer(host("f"), { "sub", "Sub", "SUB" });
        int found = 0, wrong = 0;
        for (int lookup = 0; lookup < 40; ++lookup) {
            HeldObject child(folder_item(windows("f") + "\\sUb\\DATA.txt"));
            if (!child.get()) {
                wrong += GetLastError() != DWORD(ERROR_READ_FAULT);   // nil for a path through no folder
                continue;
            }
            bool const there = exists(child.get());
            found += there;
            wrong += !there && last_error(child.get()) == 0;
        }
        renamer.stop();
        EXPECT_EQ(wrong, 0) << "answered \"none\" without an error, of 40 (" << found << " found)";
        EXPECT_GT(found, 0);
    }
}
