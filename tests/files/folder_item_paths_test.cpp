// tests/files/folder_item_paths_test.cpp: path forms of the Windows item,
// the path helpers, construction and the creation of FolderItems from
// texts.
#include "files/folder_item/folder_item.h"
#include "files/folder_item/folder_item_win32.h"
#include "runtime/application/application.h"
#include "runtime/objects/class_registry.h"
#include "tests/files/folder_item_support.h"
#include "tests/support/raise_capture.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Owns one bare Windows implementation object, so that path tests can read mPath and mIsRoot
// without a FolderItem round it. Most checks make such an object from a text and compare its
// stored path, its name or its parent; others go through whole FolderItems to see which texts give
// null, raise or report. The destructor passes the pointer to FolderItemImpDestroy, so each
// pointer belongs in exactly one Imp. A copied Imp would destroy the same object twice, which is
// why from_path() returns it as a temporary built in place.
struct Imp {
    explicit Imp(FolderItemImpWin32* imp) : imp(imp) { }
    ~Imp() { FolderItemImpDestroy(imp); }
    FolderItemImpWin32* operator->() const { return imp; }
    FolderItemImpWin32* imp;
};

// With relative set, the text is taken from the application's folder. badPath may be null; when
// given, it is written for a path that does not exist and left alone for one that does.
Imp from_path(std::string const& path, bool relative = false, bool* badPath = nullptr)
{
    return Imp(FolderItemImpWin32FromPath(utf8_text(path), relative, false, badPath));
}

// The slot of a virtual operation in the method table that plug-ins see.
template <typename M>
size_t slot_of(M member)
{
    // Mirrors how the Itanium C++ ABI stores a pointer to a member function. For a virtual
    // function the first word is 1 plus the byte offset in the method table; a non-virtual one
    // holds a code address there, so slot_of() must be given virtual functions.
    struct Representation {
        uintptr_t pointer;   // 1 + the slot's byte offset for a virtual function
        ptrdiff_t adjustment;
    } value;
    static_assert(sizeof(M) == sizeof(Representation));
    // The bytes are copied because a member pointer cannot be cast to an integer or a struct.
    std::memcpy(&value, &member, sizeof value);
    // With 8-byte pointers, slot 3 lies at offset 24 and is stored as 25, so (25 - 1) / 8 gives 3
    // again.
    return (value.pointer - 1) / sizeof(void*);
}

TEST(FolderItemPaths, TheOperationsKeepTheirSlots)
{
    // Plug-ins find an operation by its position, so adding, removing or moving a virtual function
    // shifts those behind it. The checks are spread over the table to show between which two a
    // shift began.
    EXPECT_EQ(slot_of(&FolderItemImp::Destroy), 0u);
    EXPECT_EQ(slot_of(&FolderItemImp::Exists), 3u);
    EXPECT_EQ(slot_of(&FolderItemImp::GetName), 8u);
    EXPECT_EQ(slot_of(&FolderItemImp::GetURLPath), 28u);
    EXPECT_EQ(slot_of(&FolderItemImp::IsWriteable), 42u);
    EXPECT_EQ(slot_of(&FolderItemImp::OpenDataFile), 46u);
    EXPECT_EQ(slot_of(&FolderItemImp::GetChild), 52u);
    EXPECT_EQ(slot_of(&FolderItemImp::MoveToRecycleBin), 63u);
    EXPECT_EQ(slot_of(&FolderItemImp::Reserved73), 73u);
    // The derived class's own slot follows directly on the base's slot 73, so a virtual function
    // added at the end of the base would move it.
    EXPECT_EQ(slot_of(&RecycleBinFolderItemImp::Reserved74), 74u);
}

TEST(FolderItemPaths, SplitPathCutsVolumeFolderAndName)
{
    // A bare drive is the special case: "C:" and "C:\\" both give "C:" as volume and as name, and
    // the backslash is dropped. For network paths the volume is just the two leading backslashes,
    // and the server counts as part of the folder.
    struct Case {
        char const* path;
        char const* volume;
        char const* folder;
        char const* name;
    } const cases[] = {
        { "C:\\dir\\file.txt", "C:\\", "dir\\", "file.txt" },
        { "C:\\file.txt", "C:\\", "", "file.txt" },
        { "C:\\a\\b\\c", "C:\\", "a\\b\\", "c" },
        { "C:", "C:", "", "C:" },
        { "C:\\", "C:", "", "C:" },
        { "\\\\server\\share", "\\\\", "server\\", "share" },
        { "\\\\server\\share\\dir\\x", "\\\\", "server\\share\\dir\\", "x" },
        { "sub\\file.txt", "", "", "sub\\file.txt" },   // relative: all name
        { "file.txt", "", "", "file.txt" },
        { "C:\\dir\\", "C:\\", "dir\\", "" },
    };
    for (Case const& c : cases) {
        SplitPathParts parts = SplitPath(utf8_text(c.path));
        EXPECT_EQ(utf8_of(parts.volume), c.volume) << c.path;
        EXPECT_EQ(utf8_of(parts.folder), c.folder) << c.path;
        EXPECT_EQ(utf8_of(parts.name), c.name) << c.path;
    }
}

TEST(FolderItemPaths, JoinAndFolderPart)
{
    // The last argument says whether the first path is a folder. With false its last name is cut,
    // so b.txt gives way to c.txt; with true "C:\\a" is kept whole. A second path with its own
    // drive or server replaces the first entirely.
    EXPECT_EQ(utf8_of(JoinPaths(utf8_text("C:\\a\\b.txt"), utf8_text("c.txt"), false)), "C:\\a\\c.txt");
    EXPECT_EQ(utf8_of(JoinPaths(utf8_text("C:\\a"), utf8_text("c.txt"), true)), "C:\\a\\c.txt");
    EXPECT_EQ(utf8_of(JoinPaths(utf8_text("C:\\a"), utf8_text("D:\\x"), true)), "D:\\x");
    EXPECT_EQ(utf8_of(JoinPaths(utf8_text("C:\\a"), utf8_text("\\\\s\\h"), false)), "\\\\s\\h");
    EXPECT_EQ(utf8_of(FolderPartOfPath(utf8_text("C:\\app\\prog.exe"))), "C:\\app");
    // The folder part loses its closing backslash except at the root, where "C:" alone would no
    // longer be the same text as the root folder's path.
    EXPECT_EQ(utf8_of(FolderPartOfPath(utf8_text("C:\\prog.exe"))), "C:\\");
    EXPECT_EQ(utf8_of(StripTrailingBackslash(utf8_text("C:\\dir\\\\"))), "C:\\dir\\");
}

TEST(FolderItemPaths, RootsAndTrailingBackslashes)
{
    // Both spellings of the root are stored as "C:" without a backslash, and GetAbsolutePath()
    // adds it again. Code that compares mPath must use the short form.
    for (char const* root : { "C:", "C:\\" }) {
        Imp item = from_path(root);
        EXPECT_TRUE(item->mIsRoot) << root;
        EXPECT_EQ(utf8_of(item->mPath), "C:") << root;
        EXPECT_TRUE(item->IsDirectory());
        EXPECT_TRUE(item->Exists());
        EXPECT_EQ(utf8_of(item->GetName()), "C:");
        EXPECT_EQ(utf8_of(item->GetAbsolutePath()), "C:\\");
        EXPECT_EQ(item->GetParent(), nullptr);
    }
    for (char const* share : { "\\\\server\\share", "\\\\server\\share\\" }) {
        Imp item = from_path(share);
        EXPECT_TRUE(item->mIsRoot) << share;
        EXPECT_EQ(utf8_of(item->mPath), "\\\\server\\share");
        EXPECT_EQ(utf8_of(item->GetName()), "share");
    }
    EXPECT_FALSE(from_path("\\\\server\\share\\dir")->mIsRoot);
    Imp dir = from_path("\\\\server\\share\\dir");
    // GetParent() returns a new object that the caller has to destroy, so it goes into an Imp of
    // its own. The parent is recognized as a root again, which ends the way upward with null.
    Imp share(static_cast<FolderItemImpWin32*>(dir->GetParent()));
    EXPECT_EQ(utf8_of(share->mPath), "\\\\server\\share");
    EXPECT_TRUE(share->mIsRoot);
    EXPECT_EQ(share->GetParent(), nullptr);
    EXPECT_EQ(utf8_of(from_path("C:\\nowhere-tlvx\\dir\\")->mPath), "C:\\nowhere-tlvx\\dir");
    // Just one closing backslash is removed, so a path that ends in two keeps one.
    EXPECT_EQ(utf8_of(from_path("C:\\nowhere-tlvx\\dir\\\\")->mPath), "C:\\nowhere-tlvx\\dir\\");
}

TEST(FolderItemPaths, RelativePathsGoBelowTheApplicationFolder)
{
    TALVstring app = utf8_text("C:\\tlvx-app");
    // The application path is shared by the whole process. It is set back to null at the end so
    // that later tests do not resolve relative paths below this folder.
    RuntimeSetApplicationPath(app.record());
    EXPECT_EQ(utf8_of(from_path("report.txt", true)->mPath), "C:\\tlvx-app\\report.txt");
    EXPECT_EQ(utf8_of(from_path("D:\\x", true)->mPath), "D:\\x");
    {
        // An empty text stands for the application's folder itself. The inner block ends the item
        // before the path is reset.
        HeldObject empty(folder_item(std::string()));
        ASSERT_NE(empty.get(), nullptr);
        EXPECT_EQ(utf8_of(AsFolderItem(empty.get())->mImp->GetName()), "tlvx-app");
    }
    RuntimeSetApplicationPath(nullptr);
}

TEST_F(FolderItemFolder, BadPathAndLongForm)
{
    put("Real.txt", "x");
    // The flag starts with the opposite of the expected value, so the check proves that the call
    // wrote it. The third case turns this round: the flag stays true because nothing is written
    // for an existing path.
    bool bad = true;
    from_path(windows("missing.txt"), false, &bad);
    EXPECT_FALSE(bad) << "a missing file in an existing folder is a good path";
    bad = false;
    from_path(windows("no-folder\\x.txt"), false, &bad);
    EXPECT_TRUE(bad) << "a path through a missing folder is a bad one";
    bad = true;
    from_path(windows("Real.txt"), false, &bad);
    EXPECT_TRUE(bad) << "untouched for an existing path";
    // The long form spells the name as the file system does.
    EXPECT_EQ(utf8_of(from_path(windows("REAL.TXT"))->GetName()), "Real.txt");
    // With no file to take the spelling from, the name stays as it was given.
    EXPECT_EQ(utf8_of(from_path(windows("MISSING.TXT"))->GetName()), "MISSING.TXT");
    HeldObject through_missing(folder_item(windows("no-folder\\x.txt")));
    EXPECT_EQ(through_missing.get(), nullptr);
}

TEST_F(FolderItemFolder, URLPaths)
{
    ASSERT_TRUE(shell("mkdir 'a b' && touch 'a b/c%d.txt'"));
    HeldObject folder(item("a b"));
    HeldObject file(item("a b\\c%d.txt"));
    // The drive is not encoded; the names are.
    std::string root = "file:///C:" + m_root;
    EXPECT_EQ(utf8_of(FileURLGetter(folder.get(), 0)), root + "/a%20b/");
    // The percent sign in the name must be encoded as well: "c%d.txt" becomes "c%25d.txt". Left as
    // it is, "%d." would be read as the start of an escape on the way back.
    EXPECT_EQ(utf8_of(FileURLGetter(file.get(), 0)), root + "/a%20b/c%25d.txt");
    HeldObject back(folder_item(utf8_of(FileURLGetter(file.get(), 0)), kPathTypeURL));
    EXPECT_EQ(absolute_path(back.get()), windows("a b\\c%d.txt"));
    EXPECT_EQ(utf8_of(FileShellPathGetter(file.get(), 0)), windows("a b\\c%d.txt"));
}

TEST(FolderItemPaths, CloneAndAssign)
{
    Imp item = from_path("C:\\tmp\\tlvx-b.txt");
    item->mInRecycleBin = true;
    item->SetExtraValue(7);
    // The clone takes over the path but starts with a clear recycle-bin mark and an extra value of
    // 0. It is a separate object and needs its own owner.
    Imp copy(static_cast<FolderItemImpWin32*>(item->Clone()));
    EXPECT_FALSE(copy->mInRecycleBin);
    EXPECT_EQ(copy->GetExtraValue(), 0);
    EXPECT_EQ(utf8_of(copy->GetName()), "tlvx-b.txt");
    Imp root = from_path("C:");
    Imp target = from_path("C:\\x");
    // The path and the root mark have to change together: with "C:" but the old mark, the target
    // would no longer pass for a root.
    target->Assign(root.imp);
    EXPECT_TRUE(target->mIsRoot);
    EXPECT_EQ(utf8_of(target->mPath), "C:");
}

TEST(FolderItemPaths, GetFolderItemForms)
{
    // The length 6 keeps the zero byte and the "b" behind it in the text; without it the string
    // would end after "C:\\a".
    std::string with_zero("C:\\a\0b", 6);
    EXPECT_EQ(folder_item(with_zero), nullptr);
    EXPECT_EQ(folder_item("C:\\x.txt", 3), nullptr);
    HeldObject url(folder_item("file:///C:/a%20b.txt", kPathTypeURL));
    ASSERT_NE(url.get(), nullptr);
    EXPECT_EQ(absolute_path(url.get()), "C:\\a b.txt");
    EXPECT_EQ(folder_item("http:///C:/x", kPathTypeURL), nullptr);
    EXPECT_EQ(folder_item("file://C:/x", kPathTypeURL), nullptr);
    HeldObject shell(folder_item("C:\\x.txt", kPathTypeShell));
    ASSERT_NE(shell.get(), nullptr);
    EXPECT_EQ(absolute_path(shell.get()), "C:\\x.txt");

    RaiseRecorder raises;
    // A relative shell path both raises and returns null, whereas the refused forms above are
    // expected just to return null.
    EXPECT_EQ(folder_item("data\\x.txt", kPathTypeShell), nullptr);
    EXPECT_TRUE(raises.takeOnly(
        RaisedException { "UnsupportedFormatException", "Passing non-absolute shell paths is not currently supported", 0 }));
}

TEST(FolderItemPaths, ErrorMapping)
{
    // Several Windows codes share one item code, for example 2 and 3, which both become 101. Codes
    // without a mapping pass through unchanged, as 80 does, so callers can meet both kinds of
    // number.
    struct Case {
        uint32_t win32;
        int32_t mapped;
    } const cases[] = {
        { 2, 101 }, { 3, 101 }, { 15, 101 }, { 5, 102 }, { 16, 102 }, { 19, 102 }, { 266, 102 },
        { 8, 103 }, { 39, 103 }, { 32, 104 }, { 33, 104 }, { 123, 105 }, { 267, 105 }, { 1006, 105 },
        { 80, 80 }, { 145, 145 }, { 100, 100 },
    };
    for (Case const& c : cases)
        EXPECT_EQ(FolderItemErrorFromWin32(c.win32), c.mapped) << c.win32;
}

TEST(FolderItemPaths, PathToCStringIsBounded)
{
    HeldObject item(folder_item("C:\\tmp\\tlvx-file.txt"));
    // The path has 20 characters and needs 21 bytes with its closing zero. That fits into 32 but
    // not into the 8 of the small buffer below, which must stay untouched.
    char buffer[32];
    EXPECT_TRUE(FolderItemPathToCStringBounded(buffer, sizeof buffer, item.get()));
    EXPECT_STREQ(buffer, "C:\\tmp\\tlvx-file.txt");
    char small[8] = "keep";
    EXPECT_FALSE(FolderItemPathToCStringBounded(small, sizeof small, item.get()));
    EXPECT_STREQ(small, "keep") << "nothing written past a buffer that is too small";
    std::string long_path = "C:\\tmp\\" + std::string(1100, 'a');
    HeldObject long_item(NewFolderItemWithImp(FolderItemImpWin32FromPath(utf8_text(long_path), false, false, nullptr)));
    std::string large(2048, 'z');
    // This form is given no buffer size. The path of 1107 characters is refused although the
    // buffer has 2048 bytes, so the limit is the function's own.
    EXPECT_FALSE(FolderItemPathToCString(large.data(), long_item.get()));
    EXPECT_EQ(large[1023], 'z');
}

TEST(FolderItemPaths, ConstructorsAndMissingImplementation)
{
    RaiseRecorder raises;
    // The instance is created without running a constructor, so it has no implementation. The
    // failed path constructor below does not give it one either, and the item serves as the bare
    // case for the rest of the test.
    HeldObject bare(CreateInstance(FolderItemDefinition()));
    FolderItemCopyCtor(bare.get(), nullptr);
    EXPECT_TRUE(raises.takeOnly("NilObjectException"));
    TALVstring bad_path = utf8_text("C:\\no-folder-tlvx\\x\\y");
    FolderItemPathCtor(bare.get(), bad_path.record(), kPathTypeAbsolute);
    EXPECT_TRUE(raises.takeOnly(
        RaisedException { "UnsupportedFormatException", "The path passed into new FolderItem was invalid", 0 }));
    // Calls on an item without implementation answer in different ways: the count is 0 and the
    // parent null, FolderChild reports a failed condition, and setting the last error raises
    // NilObjectException.
    EXPECT_EQ(fileCountGetter(bare.get(), 0), 0);
    EXPECT_EQ(folderParentGetter(bare.get(), 0), nullptr);
    {
        ReportRecorder reports;
        EXPECT_EQ(FolderChild(bare.get(), nullptr), nullptr);
        ASSERT_EQ(reports.count(), 1u);
        EXPECT_EQ(reports.take()[0].condition, "entry->mImp");
    }
    FolderItemSetLastError(bare.get(), 0, 5);
    EXPECT_TRUE(raises.takeOnly("NilObjectException"));
    {
        // A copy and a move from or to an item without implementation: one
        // report each, whose line tells a copy from a move, and nothing done.
        HeldObject real(folder_item("C:\\tmp\\tlvx-transfer.txt"));
        ReportRecorder reports;
        FolderItemCopyFileTo(bare.get(), real.get());
        FolderItemMoveFileTo(bare.get(), real.get());
        FolderItemCopyFileTo(real.get(), bare.get());
        FolderItemMoveFileTo(real.get(), bare.get());
        auto const taken = reports.take();
        // The reports are in call order. In the first two calls the source is the bare item, in
        // the last two the destination, so the conditions differ while the lines pair up by
        // operation: 0 with 2 for the copy, 1 with 3 for the move.
        ASSERT_EQ(taken.size(), 4u);
        EXPECT_EQ(taken[0].condition, "entry->mImp");
        EXPECT_EQ(taken[1].condition, "entry->mImp");
        EXPECT_EQ(taken[2].condition, "destination->mImp");
        EXPECT_EQ(taken[3].condition, "destination->mImp");
        EXPECT_NE(taken[0].line, taken[1].line) << "a copy and a move report different lines";
        EXPECT_EQ(taken[0].line, taken[2].line);
        EXPECT_EQ(taken[1].line, taken[3].line);
        // A destination without implementation is reported and does not raise, unlike a null
        // destination.
        EXPECT_EQ(raises.count(), 0u);
    }

    HeldObject source(folder_item("C:\\tmp\\tlvx-b.txt"));
    HeldObject copy(CreateInstance(FolderItemDefinition()));
    // The copy gets an implementation of its own. Renaming through it changes its path, even
    // though the rename on disk fails, and leaves the source's path alone.
    FolderItemCopyCtor(copy.get(), source.get());
    TALVstring other = utf8_text("c.txt");
    fileNameSetter(copy.get(), 0, other.record());   // the rename fails: nothing there
    EXPECT_EQ(absolute_path(copy.get()), "C:\\tmp\\c.txt");
    EXPECT_EQ(absolute_path(source.get()), "C:\\tmp\\tlvx-b.txt");
    // The code is stored as given, with no mapping applied.
    FolderItemSetLastError(copy.get(), 0, 12345);
    EXPECT_EQ(last_error(copy.get()), 12345);
}

} // namespace
