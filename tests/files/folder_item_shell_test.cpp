// tests/files/folder_item_shell_test.cpp: shortcuts (symbolic links made
// with ln -s), launching through the shell, the shell and URL paths,
// temporary items deleted at shutdown, and the Permissions class.
#include "files/folder_item/folder_item.h"
#include "files/folder_item/folder_item_win32.h"
#include "files/folder_item/permissions_class.h"
#include "files/streams/stream_classes.h"
#include "platform/files/files.h"
#include "platform/system/shell_execute.h"
#include "runtime/application/shutdown_list.h"
#include "runtime/objects/class_registry.h"
#include "tests/files/folder_item_support.h"
#include "tests/files/stream_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

// Fixture for the shortcut, launch and path tests, working in the scratch folder that the base
// fixture sets up. It adds items that stay on a link instead of following it, the path a shortcut
// resolves to, and a wait for output of programs that nobody can wait on as children.
class FolderItemShell : public FolderItemFolder {
protected:
    // Asks for the item without following a link in its last name, so a test can question the link
    // itself. The caller takes over the returned object, which the tests do by putting it in a
    // HeldObject.
    RuntimeObject* true_item(std::string const& name) const
    {
        return RuntimeGetTrueFolderItem(path(name).record(), kPathTypeAbsolute);
    }
    // The pointer belongs to the held item and must not be destroyed here, unlike the result of
    // ResolveAlias below.
    FolderItemImp* imp(HeldObject const& item) const { return FolderItemGetImp(item.get()); }
    // The target's Windows path that resolving the item's shortcut gives.
    std::string resolved_path(HeldObject const& item) const
    {
        // The result is a separate item that the caller destroys, also when the item is no
        // shortcut or its target is missing. Its path is therefore copied into a std::string
        // before the destroy.
        FolderItemImp* target = imp(item)->ResolveAlias(0);
        std::string result = utf8_of(target->GetAbsolutePath());
        FolderItemImpDestroy(target);
        return result;
    }
    // Waits for a file that a started program writes whole and renames into
    // place in the scratch folder. The program is started detached, as the
    // shell starts it, so the folder is watched for names that arrive in it;
    // two minutes without the file are a hang.
    std::string wait_for(std::string const& name) const
    {
        // The watch exists before the first look at the file. A file that arrives between that
        // look and the poll leaves an event queued, so the poll returns at once instead of
        // sleeping through it. IN_NONBLOCK is what lets the draining loop below come to an end.
        int const watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        EXPECT_GE(watch, 0);
        EXPECT_GE(inotify_add_watch(watch, m_root.c_str(), IN_MOVED_TO | IN_CREATE), 0);
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // The text "(none)" stands for a file that is not there. An empty file gives an empty
        // string and ends the wait, which the launch without parameters depends on.
        while (content(name) == "(none)") {
            // The time left is worked out anew in each round, so unrelated names arriving in the
            // folder cannot stretch the wait past the deadline.
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd arrival { watch, POLLIN, 0 };
            // A timeout or a failed poll only leaves the loop. The last read of the file then
            // gives "(none)", and the caller's comparison reports the failure.
            if (left.count() <= 0 || poll(&arrival, 1, int(left.count())) <= 0)
                break;
            alignas(inotify_event) char events[4096];
            // Empties the queue before the file is looked at again; events left in it would make
            // each later poll return immediately and turn the wait into a busy loop. Which names
            // arrived does not matter, since the loop condition checks for the one wanted.
            while (read(watch, events, sizeof events) > 0) { }
        }
        close(watch);
        return content(name);
    }
};

TEST_F(FolderItemShell, ShortcutsAreSymbolicLinks)
{
    // A relative link target counts from the folder that holds the link, not from the current
    // folder: dir/sub/up holds ../Target.txt, which from dir/sub is dir/Target.txt. The three good
    // links thus lead to one file by different spellings.
    ASSERT_TRUE(shell("mkdir -p dir/sub && echo x > dir/Target.txt && ln -s dir/Target.txt abs-relative"
                      " && ln -s ../Target.txt dir/sub/up && ln -s missing dangling && ln -s dir folder-link"
                      " && ln -s " + host("dir/Target.txt") + " absolute"));
    HeldObject plain(true_item("dir\\Target.txt"));
    EXPECT_FALSE(fileAliasGetter(plain.get(), 0)) << "an ordinary file is no shortcut";
    EXPECT_EQ(resolved_path(plain), windows("dir\\Target.txt")) << "resolving it gives the same path";

    std::string const target = windows("dir\\Target.txt");
    for (char const* name : { "abs-relative", "dir\\sub\\up", "absolute" }) {
        SCOPED_TRACE(name);
        HeldObject link(true_item(name));
        EXPECT_TRUE(fileAliasGetter(link.get(), 0));
        EXPECT_EQ(resolved_path(link), target) << "the target made absolute, \"..\" resolved";
    }

    HeldObject dangling(true_item("dangling"));
    EXPECT_TRUE(fileAliasGetter(dangling.get(), 0)) << "a link is a shortcut whether or not its target exists";
    // An unresolved link gives its own path back, so a caller of ResolveAlias gets a usable item
    // in this case too.
    EXPECT_EQ(resolved_path(dangling), windows("dangling")) << "only a target that exists resolves";

    // GetFolderItem and Child resolve, GetTrueFolderItem and TrueChild do not.
    HeldObject through(folder_item(path("abs-relative")));
    EXPECT_EQ(absolute_path(through.get()), target);
    HeldObject folder(item(""));
    HeldObject child(FolderChild(folder.get(), utf8_text("folder-link").record()));
    // The absolute path of a folder ends in a backslash, hence the one added to the expected text.
    EXPECT_EQ(absolute_path(child.get()), windows("dir") + "\\");
    HeldObject true_child(FolderTrueChild(folder.get(), utf8_text("folder-link").record()));
    EXPECT_EQ(name_of(true_child.get()), "folder-link");
    EXPECT_TRUE(fileAliasGetter(true_child.get(), 0));
}

// f/lnk -> sub/../data.txt with f/sub -> ../other/deep: the host opens
// other/data.txt through the link, since ".." leaves the folder that sub
// leads to. Reading, writing, copying and deleting through the child, the
// listed item and the item of the path reach that file, never f/data.txt
// beside the link.
TEST_F(FolderItemShell, AShortcutLeadsToTheFileTheHostOpensThroughIt)
{
    // Rebuilds the whole layout, because each round of the loop below overwrites and then deletes
    // other/data.txt. The call before the loop is needed as well: the folder item and the search
    // for the link's place in the listing need the files to be there.
    auto const make = [this] {
        return shell("rm -rf f other copy.txt && mkdir -p f other/deep && printf other > other/data.txt"
                     " && printf beside > f/data.txt && ln -s ../other/deep f/sub && ln -s sub/../data.txt f/lnk");
    };
    ASSERT_TRUE(make());
    HeldObject folder(item("f"));
    int32_t listed = 0;
    for (int32_t i = 1; i <= fileCountGetter(folder.get(), 0); ++i) {
        // The position is found by name, as the order of a listing is not fixed. TrueItem keeps
        // the link's own name; an item that followed the link would be called data.txt and never
        // match "lnk". Positions count from 1, so 0 can mean that it was not found.
        HeldObject entry(FolderItemTrueItem(folder.get(), i));
        if (name_of(entry.get()) == "lnk")
            listed = i;
    }
    ASSERT_NE(listed, 0);
    struct Road {
        char const* what;
        std::function<RuntimeObject*()> item;
    };
    // Each road is a function rather than a ready item, so that the item is made after the layout
    // has been rebuilt for its round.
    Road const roads[] = {
        { "Child", [&] { return FolderChild(folder.get(), utf8_text("lnk").record()); } },
        { "the listed item", [&] { return FolderItemItem(folder.get(), listed); } },
        { "GetFolderItem", [&] { return folder_item(path("f\\lnk")); } },
    };
    for (Road const& road : roads) {
        SCOPED_TRACE(road.what);
        ASSERT_TRUE(make());
        HeldObject target(road.item());
        // Shortening sub/.. as text would give f\data.txt. Following sub first leads to
        // other/deep, whose parent is other, and so to other\data.txt. The two files hold
        // different words, so the reads below show which one was reached.
        EXPECT_EQ(absolute_path(target.get()), windows("other\\data.txt"));
        {
            // The inner block ends the reading stream's life before the same file is copied,
            // rewritten and deleted.
            StreamObject in(FolderItemOpenTextFile(target.get()));
            ASSERT_NE(in.object, nullptr);
            EXPECT_EQ(bytes_of(TextInputStreamReadLine(in, nullptr)), "other");
        }
        HeldObject copy(item("copy.txt"));
        FolderItemCopyFileTo(target.get(), copy.get());
        EXPECT_EQ(content("copy.txt"), "other");
        {
            StreamObject out(FolderItemCreateTextFile(target.get()));
            ASSERT_NE(out.object, nullptr);
            TALVstring line = utf8_text("written");
            TextOutputStreamWriteLine(out, line.record());
            TextOutputStreamClose(out);
        }
        // WriteLine ends the line with CR LF, and the old content "other" is replaced, not added
        // to.
        EXPECT_EQ(content("other/data.txt"), "written\r\n");
        FolderItemDelete(target.get());
        EXPECT_EQ(content("other/data.txt"), "(none)");
        EXPECT_EQ(content("f/data.txt"), "beside") << "the file beside the link is left alone";
        // With its target deleted the link now dangles. The -L test looks at the link itself,
        // where -e would follow it and fail.
        EXPECT_TRUE(shell("test -L f/lnk")) << "the link stays";
    }
}

// A link to nothing, and two links that lead to each other, resolve to
// nothing: the child is the link itself, which opens nothing, and deleting
// it removes the link alone.
TEST_F(FolderItemShell, ADanglingOrLoopingShortcutIsTheLinkItself)
{
    for (char const* name : { "dangling", "loop-a" }) {
        SCOPED_TRACE(name);
        // The target nowhere/../data.txt would become the existing f/data.txt if it were shortened
        // as text. The host must enter nowhere first, which is missing, so the link dangles. The
        // layout is made again for each name because the round before deleted a link.
        ASSERT_TRUE(shell("rm -rf f && mkdir f && printf beside > f/data.txt && ln -s nowhere/../data.txt f/dangling"
                          " && ln -s loop-b f/loop-a && ln -s loop-a f/loop-b"));
        HeldObject folder(item("f"));
        HeldObject child(FolderChild(folder.get(), utf8_text(name).record()));
        ASSERT_NE(child.get(), nullptr);
        EXPECT_EQ(name_of(child.get()), name);
        EXPECT_TRUE(fileAliasGetter(child.get(), 0));
        EXPECT_EQ(FolderItemOpenTextFile(child.get()), nullptr);
        FolderItemDelete(child.get());
        EXPECT_FALSE(shell(std::string("test -L f/") + name)) << "the link is removed";
        EXPECT_EQ(content("f/data.txt"), "beside");
    }
}

// A chain of links is followed as far as the host follows it (40 links),
// and no further: through a chain of 40 the shortcut resolves to the file,
// which opens; through a chain of 41 the host refuses, and so does every
// road of the layer: the child is the first link itself, which opens
// nothing, and its attributes are an error.
TEST_F(FolderItemShell, AChainOfLinksIsFollowedAsFarAsTheHostFollowsIt)
{
    // Slot 0 holds the answer for 40 links and slot 1 the one for 41, by the index links - 40.
    bool host_opened[2] = {};
    for (int links : { 40, 41 }) {
        SCOPED_TRACE(std::to_string(links) + " links");
        // The chain is built from its end: with 40 links, l40 leads to data.txt, then l39 to l40,
        // and so on down to l1, which leads to l2. Opening l1 therefore passes through exactly as
        // many links as the round asks for.
        std::string make = "rm -rf f && mkdir f && printf kept > f/data.txt && ln -s data.txt f/l" + std::to_string(links);
        for (int i = links - 1; i >= 1; --i)
            make += " && ln -s l" + std::to_string(i + 1) + " f/l" + std::to_string(i);
        ASSERT_TRUE(shell(make));
        // The host is asked directly first, and the expectations in the rest of the round follow
        // from its answer, so the layer is compared with the host and not with a number written
        // here.
        int const fd = open(host("f/l1").c_str(), O_RDONLY | O_CLOEXEC);
        bool const host_opens = fd >= 0;
        if (fd >= 0)
            close(fd);
        host_opened[links - 40] = host_opens;

        std::u16string const wide = PlatformWindowsPathFromHost(host("f/l1"));
        EXPECT_EQ(GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES, host_opens);
        HeldObject folder(item("f"));
        HeldObject child(FolderChild(folder.get(), utf8_text("l1").record()));
        ASSERT_NE(child.get(), nullptr);
        EXPECT_EQ(absolute_path(child.get()), windows(host_opens ? "f\\data.txt" : "f\\l1"));
        StreamObject in(FolderItemOpenTextFile(child.get()));
        EXPECT_EQ(in.object != nullptr, host_opens);
        if (in.object) {
            EXPECT_EQ(bytes_of(TextInputStreamReadLine(in, nullptr)), "kept");
        }
        // When the chain resolves, the child is data.txt itself, an ordinary file, so the answer
        // is the opposite of host_opens.
        EXPECT_EQ(fileAliasGetter(child.get(), 0), !host_opens) << "the link itself is a shortcut";
        EXPECT_EQ(resolved_path(child), windows(host_opens ? "f\\data.txt" : "f\\l1"));
    }
    // Without this check the test would also pass on a host that opened both chains or neither,
    // and the limit would never have been crossed.
    EXPECT_TRUE(host_opened[0] && !host_opened[1]) << "the host follows 40 links and refuses the 41st";
}

TEST_F(FolderItemShell, ATargetWithAnyCharacterResolves)
{
    // The names are written as UTF-8 bytes, with one character of two bytes and one of three, plus
    // a space, so both the link's target and the Windows path must carry them unharmed.
    ASSERT_TRUE(shell("touch 'caf\xC3\xA9 \xE2\x82\xAC.txt' && ln -s 'caf\xC3\xA9 \xE2\x82\xAC.txt' link"));
    HeldObject link(true_item("link"));
    EXPECT_EQ(resolved_path(link), windows("caf\xC3\xA9 \xE2\x82\xAC.txt"));
}

TEST_F(FolderItemShell, ShellPathAndURLPath)
{
    ASSERT_TRUE(shell("touch 'caf\xC3\xA9 ~x.txt'"));
    HeldObject missing(item("missing.txt"));
    EXPECT_EQ(utf8_of(FileShellPathGetter(missing.get(), 0)), windows("missing.txt")) << "unchanged";

    HeldObject root(folder_item("C:"));
    EXPECT_EQ(utf8_of(FileURLGetter(root.get(), 0)), "file:///C:/");
    // Names are encoded as UTF-8, "~" included, so they come back as they were.
    HeldObject named(item("caf\xC3\xA9 ~x.txt"));
    std::string url = utf8_of(FileURLGetter(named.get(), 0));
    // Each byte of a character outside ASCII is escaped by itself, so the two bytes C3 A9 become
    // %C3%A9, the space %20 and "~" %7E. The slashes and the drive's colon stay as they are.
    EXPECT_EQ(url, "file:///C:" + m_root + "/caf%C3%A9%20%7Ex.txt");
    HeldObject back(folder_item(url, kPathTypeURL));
    EXPECT_EQ(absolute_path(back.get()), windows("caf\xC3\xA9 ~x.txt"));
    EXPECT_TRUE(exists(back.get()));
}

TEST_F(FolderItemShell, LaunchStartsAnExecutableWithItsArgumentsAndNoShell)
{
    // The script puts each argument in brackets, so that the splitting shows, and renames the
    // finished file into place, so that wait_for never reads half of it. Without arguments the
    // loop prints nothing, but the redirection still creates the file, which is then empty.
    put("tool", "#!/bin/sh\nd=$(dirname \"$0\")\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$d/args.tmp\"\n"
                "mv \"$d/args.tmp\" \"$d/args.out\"\n");
    ASSERT_TRUE(shell("chmod +x tool"));
    HeldObject tool(item("tool"));
    // Unescaped, the text is "a b" c;touch pwned \"q\" $(id) "". Quotes group words and are
    // dropped, an escaped quote is kept as a character, and an empty pair of quotes gives an empty
    // argument. A shell would have run touch at the semicolon and expanded $(id).
    TALVstring parameters = utf8_text("\"a b\" c;touch pwned \\\"q\\\" $(id) \"\"");
    FolderItemLaunchWithParameters(tool.get(), parameters.record(), true);
    EXPECT_EQ(last_error(tool.get()), 0);
    EXPECT_EQ(wait_for("args.out"), "[a b][c;touch][pwned][\"q\"][$(id)][]");
    EXPECT_FALSE(shell("test -e pwned")) << "the parameters never reach a shell";
    errno = 0;
    // With any child process left, running or finished, waitpid would answer 0 or its process id.
    // Only a process without children gets -1 with ECHILD.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "no child is left to be reaped";

    // The first launch's output has to go, or the second wait would return it at once.
    ASSERT_EQ(std::remove(host("args.out").c_str()), 0);
    FolderItemLaunch(tool.get(), false);
    EXPECT_EQ(wait_for("args.out"), "") << "no parameters at all";
}

TEST_F(FolderItemShell, LaunchOpensDocumentsThroughTheDesktopOpener)
{
    ASSERT_TRUE(shell("mkdir bin && touch doc.txt"));
    // The test runs this script with a PATH that holds only the scratch bin folder, so the script
    // sets its own PATH to find mv. It too writes to a temporary name first, for the sake of
    // wait_for.
    put("bin/xdg-open", "#!/bin/sh\nPATH=/usr/bin:/bin\necho \"$@\" > " + host("opened.tmp") + "\nmv " + host("opened.tmp")
                            + " " + host("opened") + "\n");
    ASSERT_TRUE(shell("chmod +x bin/xdg-open"));
    HeldObject doc(item("doc.txt"));
    {
        EnvironmentSetting path("PATH", host("bin"));
        FolderItemLaunch(doc.get(), true);
        EXPECT_EQ(last_error(doc.get()), 0);
        EXPECT_EQ(wait_for("opened"), host("doc.txt") + "\n");
    }
    {
        EnvironmentSetting path("PATH", host("nothing-here"));
        // Launch is called on the implementation here because its result is checked too, along
        // with the error left on the item.
        EXPECT_FALSE(FolderItemGetImp(doc.get())->Launch(TALVstring(), true));
        EXPECT_EQ(last_error(doc.get()), 31) << "no program for the file";
    }
    HeldObject missing(item("missing.txt"));
    EXPECT_FALSE(FolderItemGetImp(missing.get())->Launch(TALVstring(), true));
    EXPECT_EQ(last_error(missing.get()), kFolderItemFileNotFound);

    // Explorer does not exist here: Reveal starts nothing and reports nothing.
    FolderItemSetLastError(doc.get(), 0, 7);
    FolderItemGetImp(doc.get())->Reveal();
    EXPECT_EQ(last_error(doc.get()), 7);
}

TEST(ShellExecute, VerbsAndFailures)
{
    // By the Win32 convention the returned handle is really a number: above 32 means started, and
    // 32 or less is an error code. A verb without a program gives 31, and a path through a missing
    // folder SE_ERR_PNF.
    EXPECT_EQ(uintptr_t(ShellExecuteW(nullptr, u"print", u"C:\\bin\\sh", nullptr, nullptr, SW_SHOW)), 31u);
    EXPECT_EQ(uintptr_t(ShellExecuteW(nullptr, nullptr, u"C:\\no-such-folder-tlvx\\x", nullptr, nullptr, SW_SHOW)),
              uintptr_t(SE_ERR_PNF));
    EXPECT_GT(uintptr_t(ShellExecuteW(nullptr, u"open", u"C:\\bin\\true", nullptr, nullptr, SW_SHOW)), 32u);
}

// Points TMPDIR into the scratch folder, so that temporary items are made, and deleted at
// shutdown, where the test can look at them. The outside folder holds files that the deletion must
// not reach.
class TemporaryItems : public FolderItemShell {
protected:
    void SetUp() override
    {
        // The base goes first, since shell and host need the scratch folder it makes.
        FolderItemShell::SetUp();
        ASSERT_TRUE(shell("mkdir tmp outside && echo keep > outside/precious && touch outside/also"));
        m_tmpdir = std::make_unique<EnvironmentSetting>("TMPDIR", host("tmp"));
        m_temp = "tmp/talvex-" + std::to_string(getuid());
    }
    void TearDown() override
    {
        // The setting ends before the base clears up the scratch folder it points into.
        m_tmpdir.reset();
        FolderItemShell::TearDown();
    }
    std::unique_ptr<EnvironmentSetting> m_tmpdir;
    std::string m_temp;
};

TEST_F(TemporaryItems, DeletedAtShutdownWithoutFollowingLinks)
{
    // The paths are kept outside the block because the items are released at its end, and the
    // checks after shutdown need to know where they were.
    std::string first_path, second_path;
    {
        HeldObject first(getTemporaryFolderItem());
        HeldObject second(getTemporaryFolderItem());
        ASSERT_NE(first.get(), nullptr);
        ASSERT_NE(second.get(), nullptr);
        first_path = absolute_path(first.get());
        second_path = absolute_path(second.get());
        EXPECT_NE(first_path, second_path);
        for (HeldObject const* made : { &first, &second }) {
            EXPECT_TRUE(exists(made->get()));
            EXPECT_EQ(fileSizeGetter(made->get(), 0), 0u);
            // A result of 0 from rfind with start 0 means that the name begins with the prefix.
            EXPECT_EQ(name_of(made->get()).rfind("tlt", 0), 0u);
        }
        EXPECT_EQ(first_path.rfind(windows(m_temp) + "\\", 0), 0u) << "in the private temporary folder";
        // The application turns the first into a folder with files and links
        // to things outside in it, and releases both items.
        std::string const name = name_of(first.get());
        // Replaces the empty file by a folder of the same name, so the path due for deletion now
        // leads to a nested tree. One link to a file and one to a folder are put in it, at
        // different depths, to show that deletion removes links without entering them.
        ASSERT_TRUE(shell("cd " + m_temp + " && rm " + name + " && mkdir -p " + name + "/deep/er && touch " + name
                          + "/a " + name + "/deep/er/b && ln -s " + host("outside/precious") + " " + name
                          + "/file-link && ln -s " + host("outside") + " " + name + "/deep/folder-link"));
    }
    // Both items are released by now, so the deletion cannot depend on the application still
    // holding them.
    DestroyShutdownObjects();
    EXPECT_FALSE(exists(HeldObject(folder_item(first_path)).get()));
    EXPECT_TRUE(shell("test -z \"$(ls -A " + m_temp + ")\"")) << "both items are gone";
    EXPECT_EQ(content("outside/precious"), "keep\n") << "a link's target is left alone";
    EXPECT_TRUE(shell("test -f outside/also")) << "a linked folder is not emptied";
}

TEST_F(TemporaryItems, AFailedCallLeavesNoFile)
{
    // A temporary folder whose path leaves no room for the file's name.
    std::u16string const base = PlatformWindowsPathFromHost(host("tmp"));
    // Pads the Windows path to a fixed length whatever the scratch folder is called: a base of 40
    // characters gets 200 times "d", and with the separator the path has 241. The per-user folder
    // and the file's name come on top of that.
    std::string const deep = "tmp/" + std::string(240 - base.size(), 'd');
    ASSERT_TRUE(shell("mkdir " + deep));
    EnvironmentSetting tmpdir("TMPDIR", host(deep));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(getTemporaryFolderItem(), nullptr);
    EXPECT_TRUE(shell("test -z \"$(ls -A " + deep + "/talvex-" + std::to_string(getuid()) + ")\""))
        << "nothing is left behind";
}

TEST(PermissionsClass, BitsAsProperties)
{
    HeldObject perms(CreateInstance(PermissionsDefinition()));
    ASSERT_NE(perms.get(), nullptr);
    // Looks at the stored mode directly, beside the getter and setter, so that a fault in one of
    // them cannot hide behind the other.
    auto* object = reinterpret_cast<PermissionsObject*>(perms.get());
    EXPECT_EQ(object->mode, 0);
    PermissionsCtor(perms.get(), 0x1ED);   // octal 755
    // Each mask picks a single bit of the mode. In octal 755 the owner's 7 sets 0x100, 0x080 and
    // 0x040, each 5 sets read and execute but not write, and the three special bits above them
    // stay clear.
    struct Case {
        int32_t mask;
        bool set;
        char const* why;
    } const cases[] = {
        { 0x100, true, "OwnerRead" },    { 0x080, true, "OwnerWrite" },    { 0x040, true, "OwnerExecute" },
        { 0x020, true, "GroupRead" },    { 0x010, false, "GroupWrite" },   { 0x008, true, "GroupExecute" },
        { 0x004, true, "OthersRead" },   { 0x002, false, "OthersWrite" },  { 0x001, true, "OthersExecute" },
        { 0x800, false, "UidBit" },      { 0x400, false, "GidBit" },       { 0x200, false, "StickyBit" },
    };
    for (Case const& c : cases)
        EXPECT_EQ(PermissionsGetter(perms.get(), c.mask), c.set) << c.why;

    // Calling the constructor again on the same object replaces the mode, which gives the setter
    // checks a start from 0.
    PermissionsCtor(perms.get(), 0);
    PermissionsSetter(perms.get(), 0x200, true);
    EXPECT_EQ(object->mode, 0x200);
    // Clearing must take away just the bit of the mask; with no other bit set, the mode returns to
    // 0.
    PermissionsSetter(perms.get(), 0x200, false);
    EXPECT_EQ(object->mode, 0);

    // A Windows item keeps no mode bits: they read 0 however they are set.
    HeldObject file(folder_item("C:\\tmp"));
    EXPECT_EQ(FolderItemGetPermissions(file.get()), 0);
    FolderItemSetPermissionsInteger(file.get(), 0x1FF);
    PermissionsCtor(perms.get(), 0x1FF);
    // Tries the remaining ways to set the mode, from an object with all nine read, write and
    // execute bits and from no object at all, before the mode is read once more.
    FolderItemSetPermissionsClass(file.get(), perms.get());
    FolderItemSetPermissionsClass(file.get(), nullptr);
    EXPECT_EQ(FolderItemGetPermissions(file.get()), 0);
}

} // namespace
