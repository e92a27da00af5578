// tests/files/special_folders_test.cpp: special folders from a user-dirs
// file of the fixture, the volumes, FindFolder codes, and the recycle bin
// over a trash folder written by hand.
#include "files/folder_item/folder_item.h"
#include "files/folder_item/folder_item_win32.h"
#include "files/special_folders/special_folders.h"
#include "platform/files/temp_files.h"
#include "program/application/console_application.h"
#include "program/builtin_tables/global_methods.h"
#include "runtime/application/application.h"
#include "runtime/objects/class_registry.h"
#include "tests/files/folder_item_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <cstdlib>
#include <string>

namespace {

// Runs the special-folder functions against a home made up for each test: HOME and the XDG
// variables point into the scratch folder, so the expected folders are known and the user's own
// are left alone. This class keeps the old values and puts them back when the fixture is
// destroyed. One fixture on top of it calls the entries by name through the runtime's method and
// property tables, another lays out a trash folder and checks listing and moving. The environment
// and the working directory belong to the whole process, so each test has to leave them as it
// found them.
class EnvironmentScope {
public:
    // The old value is copied before setenv runs, since that call may invalidate the pointer
    // getenv returned. Setting the same name again adds another entry instead of replacing the
    // first.
    void set(char const* name, std::string const& value)
    {
        char const* old = std::getenv(name);
        m_saved.push_back({ name, old ? old : "", old != nullptr });
        setenv(name, value.c_str(), 1);
    }
    ~EnvironmentScope()
    {
        // Undoing runs from last to first because a name may have been set more than once.
        // XDG_DATA_HOME, set in SetUp and again in a test, passes back through the fixture's value
        // and ends at the one from outside; the other direction would leave it pointing into the
        // scratch folder.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            // A variable that was absent is removed, because setting it to "" would leave it
            // defined but empty.
            if (it->had)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
    }

private:
    struct Saved {
        std::string name, value;
        bool had;
    };
    std::vector<Saved> m_saved;
};

class SpecialFolders : public FolderItemFolder {
protected:
    void SetUp() override
    {
        // The base class has to run first, since the values below are built from m_root.
        FolderItemFolder::SetUp();
        m_environment.set("HOME", m_root);
        m_environment.set("XDG_CONFIG_HOME", m_root + "/config");
        m_environment.set("XDG_DATA_HOME", m_root + "/data");
        m_environment.set("XDG_CACHE_HOME", m_root + "/cache");
    }
    // As a member it lives until the fixture is destroyed, which comes after TearDown, so the
    // variables still hold while the test cleans up.
    EnvironmentScope m_environment;
};

TEST_F(SpecialFolders, UserFoldersFromTheUserDirsFile)
{
    ASSERT_TRUE(shell("mkdir -p config Bureau Documents Musique"));
    // The file mixes both ways of writing a path, one starting with $HOME and one absolute. It has
    // no entry for documents, and the pictures entry names a folder that was never made.
    put("config/user-dirs.dirs", "# written by hand\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
                                 "XDG_MUSIC_DIR=\"" + m_root + "/Musique\"\nXDG_PICTURES_DIR=\"$HOME/Images\"\n");
    HeldObject desktop(getDesktopFolder());
    ASSERT_NE(desktop.get(), nullptr);
    EXPECT_EQ(absolute_path(desktop.get()), windows("Bureau") + "\\");
    HeldObject documents(GetDocumentsFolder());
    ASSERT_NE(documents.get(), nullptr) << "a key the file lacks falls back to $HOME/Documents";
    EXPECT_EQ(absolute_path(documents.get()), windows("Documents") + "\\");
    HeldObject special(systemGetSpecialFoldersClass());
    HeldObject music(GetSpecialFolder(special.get(), 1021));
    EXPECT_EQ(absolute_path(music.get()), windows("Musique") + "\\");
    // The pictures entry points to Images, which does not exist, so having a line in the file is
    // not enough to get an answer.
    EXPECT_EQ(GetSpecialFolder(special.get(), 1022), nullptr) << "a folder that does not exist is not answered";
    HeldObject preferences(getPreferencesFolder());
    EXPECT_EQ(absolute_path(preferences.get()), windows("config") + "\\");
    EXPECT_EQ(GetSpecialFolder(special.get(), 1020), nullptr) << "no cache folder yet";
    ASSERT_TRUE(shell("mkdir cache"));
    // The same code gave null a moment ago. An answer now shows that the lookup checks the disk on
    // each call and does not remember the earlier failure.
    HeldObject cache(GetSpecialFolder(special.get(), 1020));
    EXPECT_EQ(absolute_path(cache.get()), windows("cache") + "\\");
}

TEST_F(SpecialFolders, CodesWithoutAFolderAndKernelFolders)
{
    HeldObject special(systemGetSpecialFoldersClass());
    // 999 and 1048 lie just outside 1000 and 1047, the lowest and highest codes this file gets a
    // folder for. The others lie between them and still answer null.
    for (int32_t code : { 1004, 1008, 1034, 1040, 1045, 999, 1048 })
        EXPECT_EQ(GetSpecialFolder(special.get(), code), nullptr) << code;
    EXPECT_EQ(getShutdownItemsFolder(), nullptr);
    EXPECT_EQ(getControlPanelsFolder(), nullptr);
    EXPECT_EQ(GetSpecialFolderFromCode(special.get(), nullptr), nullptr);
    // A four-character code finds no folder here, even where the number 1000 gives the recycle
    // bin.
    EXPECT_EQ(GetSpecialFolderFromCode(special.get(), utf8_text("trsh").record()), nullptr);

    HeldObject temporary(GetSpecialFolder(special.get(), 1001));
    HeldObject temporary_global(getTemporaryItemsFolder());
    ASSERT_NE(temporary.get(), nullptr);
    EXPECT_EQ(utf8_of(AsFolderItem(temporary.get())->mImp->GetAbsolutePath()), absolute_path(temporary_global.get()));
    // The stored path must not end in a backslash, unlike the absolute paths these tests expect
    // for folders.
    EXPECT_NE(utf8_of(static_cast<FolderItemImpWin32*>(AsFolderItem(temporary.get())->mImp)->mPath).back(), '\\');

    HeldObject system(getSystemFolder());
    HeldObject extensions(getExtensionsFolder());
    EXPECT_EQ(absolute_path(system.get()), absolute_path(extensions.get()));
    HeldObject system_code(GetSpecialFolder(special.get(), 1012));
    EXPECT_EQ(absolute_path(system_code.get()), absolute_path(system.get())) << "the kernel's fallback";

    // The working directory is shared by the whole process, so it is put back at the end. Between
    // the two chdir calls only EXPECT is used: a failing ASSERT would return early and leave later
    // tests inside this test's scratch folder.
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(m_root.c_str()), 0);
    HeldObject current(GetSpecialFolder(special.get(), 1047));
    EXPECT_EQ(absolute_path(current.get()), root_windows() + "\\");
    ASSERT_EQ(chdir(saved), 0);
}

// Every special-folder entry, called as compiled code binds it: the
// global functions through their global-method records, the SpecialFolder
// properties through their class's property table (getter and parameter),
// the four FolderItem properties likewise. Each answer is the folder the
// entry's name says, found here from the fixture's folders.
class SpecialFolderEntries : public SpecialFolders {
protected:
    // "nil", "bin" for the recycle bin, else the item's absolute path.
    static std::string folder_of(RuntimeObject* item)
    {
        // The item is held before any return, so every way out lets it go. Null comes through here
        // as well.
        HeldObject held(item);
        if (!item)
            return "nil";
        // The bin has to be recognised before the path is asked for, because it also has an
        // absolute path, inside the desktop folder.
        if (AsFolderItem(item)->mImp && AsFolderItem(item)->mImp->IsRecycleBin())
            return "bin";
        return absolute_path(item);
    }
    // Looks the function up by name, as a linear search over the global method records, and calls
    // it through the pointer in the record. Failures are reported with ADD_FAILURE and EXPECT
    // because gtest's fatal assertions only work in functions that return void.
    static RuntimeObject* call_global(char const* name)
    {
        for (int32_t i = 0; i < IntrinsicFunctionCount(); ++i) {
            MethodDefinition const* record = IntrinsicFunctionAt(i);
            // The pointer is cast to a function without parameters, so a record of the same name
            // that takes some must not be picked.
            if (record->name && std::string(record->name) == name && record->parameterCount == 0) {
                EXPECT_NE(record->function.toc, nullptr) << name;
                auto const function = reinterpret_cast<RuntimeObject* (*)()>(record->function.toc);
                // The check above does not stop the test, so a null pointer still has to be kept
                // from being called.
                return function ? function() : nullptr;
            }
        }
        ADD_FAILURE() << "no global method " << name;
        return nullptr;
    }
    // Searches the table of the object's own class only, without going up to a superclass. The
    // getter is handed the property's fieldOffset as its second argument, which lets one getter
    // serve several properties and tell them apart by that number.
    static RuntimeObject* get_property(RuntimeObject* object, std::string const& name)
    {
        RuntimeClass const* theClass = object->classPtr;
        // The whole signature is compared, for example "Trash%o<FolderItem>%", so a name that
        // merely contains another, such as SharedDesktop and Desktop, cannot match by mistake.
        std::string const signature = name + "%o<FolderItem>%";
        for (int32_t i = 0; i < theClass->propertyCount; ++i) {
            RuntimeProperty const& property = theClass->propertyTable[i];
            if (TALVstring::share(property.signature).CString() == signature) {
                auto const getter = reinterpret_cast<RuntimeObject* (*)(RuntimeObject*, int32_t)>(property.getter);
                return getter(object, property.fieldOffset);
            }
        }
        ADD_FAILURE() << "no property " << signature;
        return nullptr;
    }
    void SetUp() override
    {
        SpecialFolders::SetUp();
        // No user-dirs file is written here, so the user folders have to be found under their
        // default names in HOME.
        ASSERT_TRUE(shell("mkdir -p Desktop Documents Music Pictures Templates config cache data/Trash"));
        ASSERT_NE(getcwd(m_saved_directory, sizeof m_saved_directory), nullptr);
        // Moving into the scratch folder gives the CurrentWorkingDirectory property a known
        // answer.
        ASSERT_EQ(chdir(m_root.c_str()), 0);
    }
    void TearDown() override
    {
        // The process steps out of the scratch folder before the base class cleans up.
        ASSERT_EQ(chdir(m_saved_directory), 0);
        SpecialFolders::TearDown();
    }
    std::string temporary() const { return folder_of(getTemporaryItemsFolder()); }

private:
    char m_saved_directory[4096] {};
};

TEST_F(SpecialFolderEntries, TheGlobalFunctions)
{
    std::string const system = "C:\\usr\\lib\\";
    struct Case { char const* name; std::string folder; };
    // Most expected paths are built from the fixture, but the temporary folder's comes from
    // calling its function directly, so that row checks the table entry and not the location. Two
    // names may share a folder, as the preferences and application support entries do with config.
    Case const cases[] = {
        { "DesktopFolder", windows("Desktop") + "\\" }, { "DocumentsFolder", windows("Documents") + "\\" },
        { "TrashFolder", "bin" },                       { "TemporaryFolder", temporary() },
        { "PreferencesFolder", windows("config") + "\\" },
        { "ApplicationSupportFolder", windows("config") + "\\" },
        { "SystemFolder", system },                     { "ExtensionsFolder", system },
        { "FontsFolder", "nil" },                       { "StartupItemsFolder", "nil" },
        { "ShutdownItemsFolder", "nil" },               { "AppleMenuFolder", "nil" },
        { "ControlPanelsFolder", "nil" },
    };
    for (Case const& c : cases)
        EXPECT_EQ(folder_of(call_global(c.name)), c.folder) << c.name;
}

TEST_F(SpecialFolderEntries, TheSpecialFolderProperties)
{
    std::string const none = "nil";
    struct Case { char const* name; std::string folder; };
    Case const cases[] = {
        { "Trash", "bin" },
        { "Temporary", temporary() },
        { "Desktop", windows("Desktop") + "\\" },
        { "Documents", windows("Documents") + "\\" },
        { "Music", windows("Music") + "\\" },
        { "Pictures", windows("Pictures") + "\\" },
        { "Templates", windows("Templates") + "\\" },
        { "ApplicationData", windows("config") + "\\" },
        { "Preferences", windows("config") + "\\" },
        { "InternetCache", windows("cache") + "\\" },
        { "System", "C:\\usr\\lib\\" },
        { "Extensions", "C:\\usr\\lib\\" },
        { "Windows", "C:\\usr\\" },
        { "CurrentWorkingDirectory", root_windows() + "\\" },
        { "Fonts", none }, { "ShutdownItems", none }, { "StartupItems", none }, { "ControlPanels", none },
        { "AppleMenu", none }, { "SharedApplicationData", none }, { "SharedDesktop", none },
        { "Favorites", none }, { "SharedFavorites", none }, { "SharedDocuments", none }, { "Cookies", none },
        { "History", none }, { "Applications", none }, { "SharedApplications", none },
        { "RecentItems", none }, { "SendTo", none }, { "SharedStartupItems", none },
        { "SharedTemplates", none }, { "NetworkPlaces", none }, { "Printers", none },
        { "SharedPreferences", none }, { "Etc", none }, { "Bin", none }, { "UserBin", none }, { "SBin", none },
        { "UserSBin", none }, { "Var", none }, { "VarLog", none }, { "UserHome", none }, { "Home", none },
        { "Mount", none }, { "Library", none }, { "UserLibrary", none },
    };
    HeldObject special(systemGetSpecialFoldersClass());
    ASSERT_NE(special.get(), nullptr);
    // Comparing the counts makes a newly added property fail here until it gets a row. A row whose
    // name is not in the table fails in get_property.
    EXPECT_EQ(special.get()->classPtr->propertyCount, int32_t(std::size(cases))) << "every property has a case";
    for (Case const& c : cases)
        EXPECT_EQ(folder_of(get_property(special.get(), c.name)), c.folder) << c.name;
}

// The four-character codes of the FolderItem properties name no folder
// that a Windows item answers, so each gives nil.
TEST_F(SpecialFolderEntries, TheFolderItemProperties)
{
    HeldObject folder(item());
    ASSERT_NE(folder.get(), nullptr);
    // The global TrashFolder function gives the bin, while the property of the same name on an
    // item gives nil, so the two must not be taken for one another.
    for (char const* name : { "DesktopFolder", "TrashFolder", "SharedTrashFolder", "TemporaryFolder" })
        EXPECT_EQ(folder_of(get_property(folder.get(), name)), "nil") << name;
}

TEST_F(SpecialFolders, Volumes)
{
    // The drive C: is the only volume. Index 0 is the one valid index, and the values on either
    // side of it, 1 and -1, answer null.
    EXPECT_EQ(getVolumeCount(), 1);
    HeldObject c(getVolume(0));
    ASSERT_NE(c.get(), nullptr);
    EXPECT_EQ(absolute_path(c.get()), "C:\\");
    EXPECT_TRUE(exists(c.get()));
    EXPECT_EQ(folderParentGetter(c.get(), 0), nullptr);
    EXPECT_EQ(getVolume(1), nullptr);
    EXPECT_EQ(getVolume(-1), nullptr);
}

class RecycleBin : public SpecialFolders {
protected:
    void SetUp() override
    {
        SpecialFolders::SetUp();
        // A trash folder keeps the deleted files in "files" and a description of each in "info".
        // Desktop is needed as well, because the bin presents itself as a child of the desktop
        // folder.
        ASSERT_TRUE(shell("mkdir -p Desktop data/Trash/files data/Trash/info"));
    }
    // Writes the two halves of one entry, which belong together by name: the file itself and the
    // same name with ".trashinfo" added. The original path goes in as given, so a caller has to
    // percent-encode it.
    void trash(std::string const& name, std::string const& original)
    {
        put("data/Trash/files/" + name, "old " + name);
        put("data/Trash/info/" + name + ".trashinfo",
            "[Trash Info]\nPath=" + original + "\nDeletionDate=2024-01-02T03:04:05\n");
    }
};

TEST_F(RecycleBin, TheBinItself)
{
    HeldObject bin(getTrashFolder());
    ASSERT_NE(bin.get(), nullptr);
    EXPECT_TRUE(exists(bin.get()));
    EXPECT_TRUE(is_folder(bin.get()));
    EXPECT_EQ(name_of(bin.get()), "Recycle Bin");
    // This path is only for show: the bin appears inside the desktop folder, while its contents
    // lie in data/Trash.
    EXPECT_EQ(absolute_path(bin.get()), windows("Desktop") + "\\Recycle Bin\\");
    HeldObject parent(folderParentGetter(bin.get(), 0));
    EXPECT_EQ(absolute_path(parent.get()), windows("Desktop") + "\\");
    EXPECT_FALSE(FolderItemIsCurrentlyReadable(bin.get(), 0));
    EXPECT_FALSE(FolderItemIsCurrentlyWriteable(bin.get(), 0));
    EXPECT_EQ(fileSizeGetter(bin.get(), 0), 0u);
    EXPECT_EQ(FolderItemOpenTextFile(bin.get()), nullptr);
    EXPECT_EQ(FolderItemCreateTextFile(bin.get()), nullptr);
    FolderItemImp* imp = AsFolderItem(bin.get())->mImp;
    // The implementation is asked directly too, since the bin must refuse to be renamed, deleted
    // or cloned at that level and not just through the item's own methods.
    EXPECT_FALSE(imp->SetName(utf8_text("x")));
    EXPECT_FALSE(imp->Delete());
    EXPECT_EQ(imp->Clone(), nullptr);
    HeldObject special(systemGetSpecialFoldersClass());
    HeldObject by_code(GetSpecialFolder(special.get(), 1000));
    EXPECT_TRUE(AsFolderItem(by_code.get())->mImp->IsRecycleBin());
}

TEST_F(RecycleBin, CountAndListing)
{
    trash("Report One.txt", "/home/u/Report%20One.txt");
    // The stored name and the original one differ on purpose. The listing has to show "b", taken
    // from the Path line, and not "b.2"; in the other entry %20 has to turn back into a space.
    trash("b.2", "/elsewhere/b");
    HeldObject bin(getTrashFolder());
    EXPECT_EQ(fileCountGetter(bin.get(), 0), 2);
    std::vector<std::string> names;
    for (int i = 1; i <= 2; ++i) {
        HeldObject entry(FolderItemItem(bin.get(), i));
        ASSERT_NE(entry.get(), nullptr);
        names.push_back(name_of(entry.get()));
        EXPECT_EQ(fileCountGetter(entry.get(), 0), 0) << "an entry has no children";
        EXPECT_EQ(FolderChild(entry.get(), utf8_text("x").record()), nullptr);
        EXPECT_EQ(FolderItemCreateTextFile(entry.get()), nullptr);
    }
    // The names are sorted because the order of the listing is not part of what is checked.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "Report One.txt", "b" })) << "the names before deletion";
    // Items are numbered from 1, so with two entries 3 is the first number past the end.
    EXPECT_EQ(FolderItemItem(bin.get(), 3), nullptr);
    // Looking up a child ignores case, but the item found carries the name as it was written, not
    // as it was asked for.
    HeldObject found(FolderChild(bin.get(), utf8_text("REPORT ONE.TXT").record()));
    ASSERT_NE(found.get(), nullptr);
    EXPECT_EQ(absolute_path(found.get()), windows("Desktop") + "\\Recycle Bin\\Report One.txt");
}

TEST_F(RecycleBin, MovingItemsThere)
{
    put("doomed.txt", "bye");
    put("also.txt", "bye too");
    HeldObject doomed(item("doomed.txt"));
    EXPECT_TRUE(AsFolderItem(doomed.get())->mImp->MoveToRecycleBin());
    EXPECT_EQ(content("doomed.txt"), "(none)");
    EXPECT_EQ(content("data/Trash/files/doomed.txt"), "bye");
    std::string info = content("data/Trash/info/doomed.txt.trashinfo");
    // The newline is part of the search, so the line has to end right after the path.
    EXPECT_NE(info.find("Path=" + m_root + "/doomed.txt\n"), std::string::npos) << info;
    EXPECT_NE(info.find("DeletionDate="), std::string::npos);

    put("doomed.txt", "again");
    HeldObject bin(getTrashFolder());
    // The file was made again under the same path, so the item from before can be moved a second
    // time. This time the move goes through the item's method with the bin as destination, where
    // the first called the implementation.
    FolderItemMoveFileTo(doomed.get(), bin.get());
    EXPECT_EQ(content("data/Trash/files/doomed.txt.2"), "again") << "a taken name gets a number";
    HeldObject also(item("also.txt"));
    FolderItemMoveFileTo(also.get(), bin.get());
    // The three are the first doomed.txt, its numbered second copy and also.txt.
    EXPECT_EQ(fileCountGetter(bin.get(), 0), 3);
}

// A name of 251 bytes: its info file's name would pass the host's 255, so
// the entry is named shorter (cut before the "é" the cut would split, its
// extension kept) and the info file keeps the whole name, which the
// listing shows.
TEST_F(RecycleBin, ALongNameGoesThereUnderAShorterName)
{
    // The sizes add up as 240 for the x's, 2 for the accented letter, 5 for the y's and 4 for
    // ".txt", 251 bytes in all.
    std::string const name = std::string(240, 'x') + "\xC3\xA9" + "yyyyy.txt";
    ASSERT_EQ(name.size(), 251u);
    put(name, "long");
    HeldObject doomed(item(name));
    HeldObject bin(getTrashFolder());
    FolderItemMoveFileTo(doomed.get(), bin.get());
    EXPECT_EQ(last_error(doomed.get()), 0);
    EXPECT_EQ(content(name), "(none)");
    // ".trashinfo" takes 10 of the host's 255 bytes, which leaves 245 for the entry, or 241 before
    // ".txt". Byte 241 is the first half of the accented letter, so the cut moves back to 240.
    std::string const short_name = std::string(240, 'x') + ".txt";
    EXPECT_EQ(content("data/Trash/files/" + short_name), "long");
    std::string const info = content("data/Trash/info/" + short_name + ".trashinfo");
    // The original path is stored percent-encoded byte by byte, so the accented letter appears as
    // %C3%A9.
    EXPECT_NE(info.find("Path=" + m_root + "/" + std::string(240, 'x') + "%C3%A9yyyyy.txt\n"), std::string::npos)
        << info;
    HeldObject entry(FolderItemItem(bin.get(), 1));
    ASSERT_NE(entry.get(), nullptr);
    EXPECT_EQ(name_of(entry.get()), name);

    put(name, "again");
    FolderItemMoveFileTo(doomed.get(), bin.get());
    // The number has to fit within the 245 bytes as well: ".txt" and ".2" take 6, which leaves 239
    // for the x's.
    EXPECT_EQ(content("data/Trash/files/" + std::string(239, 'x') + ".txt.2"), "again") << "numbered within the bound";
}

// The longest name that goes to the trash whole is 245 bytes (its info
// file's name, with ".trashinfo", then fills the host's 255): a name of 245
// bytes keeps every byte there, one of 246 is cut to 245 with its extension
// kept. Either way the bin lists the entry under the name it had, and finds
// it under another case of that name.
TEST_F(RecycleBin, TheLongestNameThatFitsGoesThereWhole)
{
    struct Case {
        size_t length;
        std::string in_trash;
    };
    // Both lengths end up under the same name in the trash: 245 bytes are 241 n's and ".txt", and
    // from 246 one n is dropped.
    Case const cases[] = {
        { 245, std::string(241, 'n') + ".txt" },
        { 246, std::string(241, 'n') + ".txt" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " bytes");
        // Emptying the trash each round matters because both cases use the same entry name, and
        // the second would otherwise be given a number.
        ASSERT_TRUE(shell("rm -rf data/Trash/files/* data/Trash/info/*"));
        std::string const name = std::string(c.length - 4, 'n') + ".txt";
        put(name, "long");
        HeldObject doomed(item(name));
        HeldObject bin(getTrashFolder());
        FolderItemMoveFileTo(doomed.get(), bin.get());
        EXPECT_EQ(last_error(doomed.get()), 0);
        EXPECT_EQ(content(name), "(none)");
        EXPECT_EQ(run("ls data/Trash/files"), c.in_trash);
        EXPECT_EQ(content("data/Trash/files/" + c.in_trash), "long");
        std::string const info = content("data/Trash/info/" + c.in_trash + ".trashinfo");
        EXPECT_NE(info.find("Path=" + m_root + "/" + name + "\n"), std::string::npos) << info;
        EXPECT_EQ(fileCountGetter(bin.get(), 0), 1);
        HeldObject entry(FolderItemItem(bin.get(), 1));
        ASSERT_NE(entry.get(), nullptr);
        EXPECT_EQ(name_of(entry.get()), name) << "listed under the name it had";
        std::string upper = name;
        for (char& ch : upper)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        HeldObject found(FolderChild(bin.get(), utf8_text(upper).record()));
        ASSERT_NE(found.get(), nullptr);
        EXPECT_EQ(name_of(found.get()), name);
    }
}

// Without the data folder the trash is made with every folder above it;
// where a file stands in the way, the move fails with an error and the
// file stays where it was.
TEST_F(RecycleBin, MissingFoldersAreMadeAndAFolderThatCannotBeMadeFailsTheMove)
{
    // data_home starts with a slash so that it can be appended to m_root. Where a name relative to
    // the scratch folder is needed, adding 1 to the pointer skips that slash.
    struct Case {
        char const* what;
        char const* data_home;   // under the scratch folder
        bool moves;
    };
    static constexpr Case cases[] = {
        { "a data folder and its parents missing", "/home/.local/share", true },
        { "a file where the data folder would be made", "/blocker/share", false },
        { "a file where the trash folder would be made", "/blocked", false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts from the same state: blocker is a plain file, so no folder can be made
        // beneath it, and blocked is a folder whose Trash is a plain file.
        ASSERT_TRUE(shell("rm -rf home blocker blocked && printf x > blocker && mkdir blocked && printf x > blocked/Trash"));
        // Replaces the value from SetUp. The fixture's environment object records each change and
        // undoes them all at the end.
        m_environment.set("XDG_DATA_HOME", m_root + c.data_home);
        put("doomed.txt", "bye");
        HeldObject doomed(item("doomed.txt"));
        HeldObject bin(getTrashFolder());
        FolderItemMoveFileTo(doomed.get(), bin.get());
        if (c.moves) {
            EXPECT_EQ(last_error(doomed.get()), 0);
            EXPECT_EQ(content(std::string(c.data_home + 1) + "/Trash/files/doomed.txt"), "bye");
            EXPECT_TRUE(shell(std::string("test -f ") + (c.data_home + 1) + "/Trash/info/doomed.txt.trashinfo"));
            EXPECT_EQ(content("doomed.txt"), "(none)");
        } else {
            EXPECT_NE(last_error(doomed.get()), 0);
            // The implementation reports the failure through its return value, where the item's
            // method leaves it in the last error. Trying again must not lose the file either.
            EXPECT_FALSE(AsFolderItem(doomed.get())->mImp->MoveToRecycleBin());
            EXPECT_EQ(content("doomed.txt"), "bye") << "the file stays where it was";
        }
    }
}

} // namespace

// The application's ExecutableFile is the running program's own file.
TEST(ApplicationFolderItem, ExecutableFileIsTheRunningProgram)
{
    char host[4096];
    ssize_t const length = readlink("/proc/self/exe", host, sizeof host - 1);
    ASSERT_GT(length, 0);
    // readlink writes no terminating zero, so one byte of the buffer was held back for it. A
    // failed call gives -1 and has already stopped the test.
    host[length] = 0;
    RuntimeObject* item = AppFolderItemGetter(nullptr);
    ASSERT_NE(item, nullptr);
    std::u16string const windows = PlatformWindowsPathFromHost(host);
    // FromBytes counts bytes, while size() counts UTF-16 units of two bytes each.
    EXPECT_EQ(absolute_path(item), utf8_of(TALVstring::FromBytes(windows.data(), uint32_t(windows.size() * 2),
                                                                 kEncodingUTF16)));
    EXPECT_TRUE(fileExistsGetter(item, 0));
    // No HeldObject is used here, so the reference the getter returned is given up by hand.
    RuntimeUnlockObject(item);
}
