// tests/files/save_info_test.cpp: SaveInfo texts of the Windows item: the
// byte-exact writer, relative paths both ways (checked against Python's
// ntpath.relpath where Python is installed), the reader's choice between
// the relative and the absolute path, and texts that are damaged.
#include "files/folder_item/folder_item.h"
#include "files/folder_item/folder_item_win32.h"
#include "runtime/objects/class_registry.h"
#include "tests/files/folder_item_support.h"
#include "tests/support/raise_capture.h"
#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

namespace {

// Checks saved item texts by building them byte by byte and by writing them from items in a small
// folder tree, then reading them back with and without a base folder. A text is this tag, a 01
// byte, a mode byte and a run of records, closed by an empty record of type 0. In these tests type
// 1 carries the absolute path, type 2 the relative one and type 3 the root flag. The length 4 is
// given because the tag starts with a zero byte, where a plain C string would end.
std::string const kTag("\x00\xF1\xD1\x73", 4);

// Builds a type in two bytes, low byte first, then a length in four bytes, high byte first, then
// the payload. For example, type 1 with "abc" gives 01 00, 00 00 00 03 and the three letters, so
// each header takes six bytes.
std::string info_record(uint16_t type, std::string const& payload)
{
    uint32_t const n = uint32_t(payload.size());
    std::string out;
    out += char(type & 0xFF);
    out += char(type >> 8);
    out += char(n >> 24);
    out += char(n >> 16);
    out += char(n >> 8);
    out += char(n);
    return out + payload;
}

TALVstring raw(std::string const& bytes) { return TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), kEncodingUnknown); }

class SaveInfo : public FolderItemFolder {
protected:
    // Python's own answer, or "" when there is no Python to ask.
    std::string ntpath_relpath(std::string const& target, std::string const& start) const
    {
        // Single quotes keep the shell from touching the backslashes. A path with a single quote
        // in it would end the quoting early.
        return run("python3 -c 'import ntpath, sys; print(ntpath.relpath(sys.argv[1], sys.argv[2]))' '" + target
                   + "' '" + start + "' 2>/dev/null");
    }
    void SetUp() override
    {
        FolderItemFolder::SetUp();
        // The commands run inside the scratch folder, so the base class has to create it first.
        // The files share one name, so only the folders tell the paths apart.
        ASSERT_TRUE(shell("mkdir -p a/b/d a/c/d && touch a/b/f.txt a/c/f.txt a/c/d/f.txt f.txt"));
    }
    // An empty name means the scratch folder itself. The caller owns the result and hands it to
    // FolderItemImpDestroy.
    FolderItemImpWin32* imp(std::string const& name) const
    {
        return FolderItemImpWin32FromPath(name.empty() ? path_of_root() : path(name), false, false, nullptr);
    }
    std::string relative(std::string const& name, std::string const& from) const
    {
        FolderItemImpWin32* item = imp(name);
        FolderItemImpWin32* base = imp(from);
        std::string result = utf8_of(RelativePathFrom(item, base));
        FolderItemImpDestroy(item);
        FolderItemImpDestroy(base);
        return result;
    }
    // The path that a text read against `from` names, or "(nil)".
    std::string read_back(TALVstring const& text, std::string const& from) const
    {
        // "(none)" asks for no base at all, which differs from "", the scratch folder as base.
        FolderItemImpWin32* base = from == "(none)" ? nullptr : imp(from);
        FolderItemImpWin32* item = FolderItemImpWin32FromSaveInfo(text, base);
        std::string result = item ? utf8_of(item->mPath) : "(nil)";
        // Either pointer can be null here, the item when the text was refused and the base for
        // "(none)", so FolderItemImpDestroy has to accept null. The path was copied out
        // beforehand.
        FolderItemImpDestroy(item);
        FolderItemImpDestroy(base);
        return result;
    }
    // As the tests below show, mode 0 with a base stores both paths, while mode 1 stores the
    // relative path alone.
    TALVstring save_info(std::string const& name, std::string const& from, int32_t mode) const
    {
        FolderItemImpWin32* item = imp(name);
        FolderItemImpWin32* base = from == "(none)" ? nullptr : imp(from);
        TALVstring text = item->GetSaveInfo(base, mode);
        FolderItemImpDestroy(item);
        FolderItemImpDestroy(base);
        return text;
    }
};

TEST_F(SaveInfo, WithoutAFolderTheTextIsExactlyTheAbsolutePath)
{
    std::string const file = windows("a\\b\\f.txt");
    // Mode 0 was asked for, but without a base there is nothing to be relative to, so the mode
    // byte comes out as 2 and no type 2 record appears. Two one-byte records holding zero follow
    // the path.
    std::string const expected = kTag + "\x01\x02" + info_record(1, file) + info_record(3, std::string(1, '\0'))
                                 + info_record(4, std::string(1, '\0')) + info_record(0, "");
    EXPECT_EQ(bytes_of(save_info("a\\b\\f.txt", "(none)", 0)), expected);
    HeldObject item(folder_item(windows("a\\b\\f.txt")));
    TALVstring through_class = TALVstring::adopt(FolderItemGetSaveInfo(item.get(), nullptr, 0));
    EXPECT_EQ(bytes_of(through_class), expected);
    EXPECT_EQ(through_class.Encoding(), kEncodingUnknown) << "bytes, not text";

    // GetFolderItem reads such a text back.
    HeldObject back(folder_item(through_class));
    EXPECT_EQ(absolute_path(back.get()), file);
    EXPECT_EQ(uint32_t(RuntimeClassOf(back.get()) == RuntimeClassOf(item.get())), 1u);
}

TEST_F(SaveInfo, RelativePathsBothWays)
{
    struct Case {
        char const* item;
        char const* from;
        char const* expected;
    } const cases[] = {
        { "a\\b\\f.txt", "a", "b\\f.txt" },
        { "a\\b\\d", "a", "b\\d" },
        { "a\\c\\f.txt", "a\\b", "..\\c\\f.txt" },
        { "a\\c\\d\\f.txt", "a\\b", "..\\c\\d\\f.txt" },
        { "f.txt", "a\\b", "..\\..\\f.txt" },
        { "a\\c\\d", "a\\b\\d", "..\\..\\c\\d" },
        { "a\\c\\f.txt", "a\\b\\f.txt", "..\\c\\f.txt" },   // a file's folder is the base
        { "a\\b\\f.txt", "a\\b", "f.txt" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " from " + c.from);
        EXPECT_EQ(relative(c.item, c.from), c.expected);
        // Python takes the start path as a folder even when it names a file, and would answer
        // "..\..\c\f.txt" for the base a\b\f.txt. Bases that are files are therefore left out of
        // the comparison.
        if (std::string(c.from).find(".txt") == std::string::npos) {
            std::string const python = ntpath_relpath(windows(c.item), windows(c.from));
            if (!python.empty()) {
                EXPECT_EQ(python, c.expected) << "as ntpath.relpath has it";
            }
        }
        // And back again.
        FolderItemImpWin32* base = imp(c.from);
        // The relative path must lead back to the item it came from: "..\c\f.txt" against a\b
        // drops b and then appends c\f.txt.
        EXPECT_EQ(utf8_of(ResolveRelativePath(utf8_text(c.expected), base)), windows(c.item));
        FolderItemImpDestroy(base);
    }
    FolderItemImpWin32* other_volume = FolderItemImpWin32FromPath(utf8_text("D:\\x\\y.txt"), false, false, nullptr);
    FolderItemImpWin32* base = imp("a");
    EXPECT_EQ(utf8_of(RelativePathFrom(other_volume, base)), "") << "no relative path across volumes";
    std::string climb;
    // The base "a" lies only a few folders below the volume, so forty steps up are sure to run out
    // of folders.
    for (size_t i = 0; i < 40; ++i)
        climb += "..\\";
    EXPECT_EQ(utf8_of(ResolveRelativePath(utf8_text(climb + "x"), base)), "") << "above the volume";
    FolderItemImpDestroy(other_volume);
    FolderItemImpDestroy(base);
}

TEST_F(SaveInfo, TheReaderPrefersTheRelativePathThatExists)
{
    // With mode 0 and a base the text names the item twice, as "..\c\d\f.txt" and by its absolute
    // path. The steps below remove one target after the other to show which of the two is taken.
    TALVstring const text = save_info("a\\c\\d\\f.txt", "a\\b", 0);
    EXPECT_EQ(read_back(text, "a\\b"), windows("a\\c\\d\\f.txt"));
    // The tree moved as a whole: the copy's item is found.
    ASSERT_TRUE(shell("cp -r a moved"));
    // The original still exists at this point, so the answer shows that the relative path wins
    // when both paths lead to something.
    EXPECT_EQ(read_back(text, "moved\\b"), windows("moved\\c\\d\\f.txt"));
    // Nothing at the relative place: the absolute path, which exists.
    ASSERT_TRUE(shell("mkdir -p elsewhere/b"));
    // Only elsewhere\b was made, so "..\c\d\f.txt" leads to nothing from there.
    EXPECT_EQ(read_back(text, "elsewhere\\b"), windows("a\\c\\d\\f.txt"));
    // Neither exists: the relative one.
    ASSERT_TRUE(shell("rm -r a"));
    EXPECT_EQ(read_back(text, "elsewhere\\b"), windows("elsewhere\\c\\d\\f.txt"));
    // Without a folder only the absolute path counts.
    EXPECT_EQ(read_back(text, "(none)"), windows("a\\c\\d\\f.txt"));

    // From moved\b\d the item is two steps up, so the text holds "..\..\c\f.txt". Read without a
    // base, that string becomes the item's path unchanged.
    TALVstring const relative_only = save_info("moved\\c\\f.txt", "moved\\b\\d", 1);
    EXPECT_EQ(read_back(relative_only, "moved\\b\\d"), windows("moved\\c\\f.txt"));
    EXPECT_EQ(read_back(relative_only, "(none)"), "..\\..\\c\\f.txt") << "the relative text itself";
    // Fewer folders than ".." steps: nothing.
    std::string climbing = kTag + "\x01\x01" + info_record(2, "..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\x") + info_record(0, "");
    // Ten steps up are more than the folders above "moved", and the reader answers null instead of
    // an item with an empty path.
    EXPECT_EQ(read_back(raw(climbing), "moved"), "(nil)");
}

TEST_F(SaveInfo, FlagsAndUnknownRecords)
{
    HeldObject root_item(folder_item("C:"));
    TALVstring const drive = TALVstring::adopt(FolderItemGetSaveInfo(root_item.get(), nullptr, 2));
    HeldObject drive_back(folder_item(drive));
    ASSERT_NE(drive_back.get(), nullptr);
    EXPECT_TRUE(AsFolderItem(drive_back.get())->mImp != nullptr);
    EXPECT_EQ(folderParentGetter(drive_back.get(), 0), nullptr) << "a drive root still has no parent";
    // Being a root has to survive the trip through the text, not just the path.
    EXPECT_TRUE(static_cast<FolderItemImpWin32*>(FolderItemGetImp(drive_back.get()))->mIsRoot);

    std::string const file = windows("f.txt");
    // The reader has to step over types it does not know by their length. The empty record of type
    // 7 still has its six header bytes to skip, and leaving out the type 4 record must do no harm.
    std::string with_unknown = kTag + "\x01\x02" + info_record(9, "whatever") + info_record(1, file) + info_record(7, "")
                               + info_record(3, std::string(1, '\0')) + info_record(0, "");
    EXPECT_EQ(read_back(raw(with_unknown), "(none)"), file);
}

// Texts come back from wherever the application kept them.
TEST_F(SaveInfo, DamagedTextsAreReadOnlyWithinTheirBytes)
{
    std::string const file = windows("f.txt");
    // In the case with an empty flag record, the next byte is the 01 that starts the path record's
    // type. A reader that took one byte regardless of the length would set the root flag, which is
    // why root is expected false there.
    struct Case {
        std::string text;
        char const* expected;   // "" for the file, else "(nil)"
        bool root;
        char const* why;
    } const cases[] = {
        { kTag, "(nil)", false, "tag alone" },
        { kTag + "\x01", "(nil)", false, "no mode byte" },
        { kTag + "\x01\x02" + info_record(1, file).substr(0, 6) + "C:", "(nil)", false, "a path cut short" },
        { kTag + "\x01\x02" + info_record(1, file) + info_record(3, "\x01").substr(0, 6), "", false,
          "a flag record cut short after the path" },
        { kTag + "\x01\x02" + info_record(3, "") + info_record(1, file) + info_record(0, ""), "", false,
          "an empty flag record reads no byte of the next record" },
        { kTag + "\x01\x02" + info_record(1, file) + "\x01", "", false, "a stray byte after the last record" },
        { kTag + "\x01\x02" + info_record(3, "\x01") + info_record(1, file), "", true, "the root flag read" },
        { kTag + "\x01\x02" + info_record(0, ""), "(nil)", false, "no path at all" },
    };
    // Cutting a record to six bytes keeps its whole header and drops the payload. The length then
    // promises bytes that are not there: for a path this refuses the text, for a flag after the
    // path it leaves the item standing.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        // An exact heap copy, so that a read past its end is caught.
        FolderItemImpWin32* item = FolderItemImpWin32FromSaveInfo(raw(c.text), nullptr);
        EXPECT_EQ(item ? utf8_of(item->mPath) : "(nil)", *c.expected ? std::string(c.expected) : file);
        if (item) {
            EXPECT_EQ(item->mIsRoot, c.root);
        }
        FolderItemImpDestroy(item);
    }
    std::string huge = kTag + "\x01\x02" + info_record(1, file);
    // Offset 8 is the high byte of the first record's length: four tag bytes, two more, then two
    // of type. The length becomes at least 0x7F000000, still positive as a signed 32-bit number,
    // so only a comparison with the bytes left can catch it.
    huge[8] = '\x7F';   // a length far past the end
    EXPECT_EQ(read_back(raw(huge), "(none)"), "(nil)");
}

TEST_F(SaveInfo, GetRelativeNeedsAnImplementation)
{
    RaiseRecorder raises;
    HeldObject bare(CreateInstance(FolderItemDefinition()));
    TALVstring const text = save_info("a\\b\\f.txt", "a", 0);
    // An item made by CreateInstance alone has no implementation to resolve against, so the call
    // raises and returns null.
    EXPECT_EQ(FolderItemGetRelative(bare.get(), text.record()), nullptr);
    EXPECT_TRUE(raises.takeOnly("NilObjectException"));
    HeldObject folder(item("a"));
    // The same text works once the folder is a real item: "b\f.txt" is resolved against a.
    HeldObject found(FolderItemGetRelative(folder.get(), text.record()));
    EXPECT_EQ(absolute_path(found.get()), windows("a\\b\\f.txt"));
}

TEST_F(SaveInfo, ResolvingClimbsToTheVolumeAndNoFurther)
{
    // The scratch folder is C:\tmp\<name>: two steps up reach the volume.
    FolderItemImpWin32* base = imp("");
    std::string const root = root_windows();
    // The expected paths below count on a depth of exactly two. Were the scratch folder deeper,
    // they would fail for a reason that has nothing to do with the resolver.
    ASSERT_EQ(std::count(root.begin(), root.end(), '\\'), 2) << root;
    struct Case { char const* relative; char const* expected; char const* why; };
    // Each step drops one folder from C:\tmp\<name>. Two steps leave "C:", to which "x" is added
    // as "C:\x", and a third has nothing left to drop. The empty answer therefore means failure,
    // while the volume itself comes back as "C:" without a backslash.
    Case const cases[] = {
        { "..\\x", "C:\\tmp\\x", "one step up" },
        { "..\\..\\x", "C:\\x", "up to the volume" },
        { "..\\..", "C:", "the volume itself" },
        { "..\\..\\..\\x", "", "exactly one step too many" },
        { "..\\..\\..", "", "one step too many, and nothing after it" },
    };
    for (Case const& c : cases)
        EXPECT_EQ(utf8_of(ResolveRelativePath(utf8_text(c.relative), base)), c.expected) << c.why;
    FolderItemImpDestroy(base);
}

TEST_F(SaveInfo, APathWithAZeroByteInsideNamesNothing)
{
    // The file must exist: a reader that stopped at the zero byte would turn "victim\0.bak" into
    // the name of a real file and find it.
    put("victim", "keep");
    std::string const victim = windows("victim");
    struct Case { std::string path; int32_t mode; char const* from; std::string expected; char const* why; };
    // The lengths are spelled out because a string built from a plain literal would end at the
    // zero byte and lose ".bak".
    Case const cases[] = {
        { victim + std::string("\0.bak", 5), 2, "(none)", "(nil)", "an absolute path" },
        { std::string("victim\0.bak", 11), 1, "", "(nil)", "a relative path" },
        { victim + std::string(1, '\0'), 2, "(none)", victim, "a zero at the very end only ends the path" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        // The record type has to match the mode byte: mode 1 goes with the relative path in type
        // 2, mode 2 with the absolute path in type 1.
        uint16_t const type = c.mode == 1 ? 2 : 1;
        std::string const text = kTag + "\x01" + char(c.mode) + info_record(type, c.path) + info_record(0, "");
        EXPECT_EQ(read_back(raw(text), c.from), c.expected);
    }
    // The same refusal has to reach callers who open the text through the public function, where
    // it shows as a null item.
    HeldObject item(folder_item(raw(kTag + "\x01\x02" + info_record(1, victim + std::string("\0.bak", 5)) + info_record(0, ""))));
    EXPECT_EQ(item.get(), nullptr) << "GetFolderItem of such a text";
}

} // namespace
