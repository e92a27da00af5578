// tests/files/folder_item_attributes_test.cpp: hidden and read-only
// attributes, dates against touch and stat, lengths, readability, the
// writeability probe, the type name and the four-character codes.
#include "files/file_types/file_type_registry.h"
#include "files/folder_item/file_dates.h"
#include "files/folder_item/folder_item.h"
#include "files/folder_item/folder_item_win32.h"
#include "services/registry/registry_key.h"
#include "tests/files/folder_item_support.h"
#include "tests/support/settings_scopes.h"
#include "text/dates/date_class.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Seconds from 1904-01-01 to 1970-01-01.
constexpr double kSeconds1904To1970 = 24107.0 * 86400.0;

// Gives the tests two ways to the same item: the getters and setters that take the runtime object,
// and the implementation object behind it, whose methods also return success or failure.
class FolderItemAttributes : public FolderItemFolder {
protected:
    // The pointer is borrowed, so callers keep the item in a HeldObject for as long as they use
    // it.
    FolderItemImp* imp(RuntimeObject* item) const { return AsFolderItem(item)->mImp; }
};

TEST_F(FolderItemAttributes, MissingItemsAnswerTheDefaults)
{
    HeldObject missing(item("missing"));
    FolderItemImp* m = imp(missing.get());
    EXPECT_TRUE(m->GetVisible());
    EXPECT_FALSE(m->GetLocked());
    EXPECT_EQ(m->GetLength(), 0u);
    EXPECT_EQ(m->GetModificationDate(), 0.0);
    EXPECT_EQ(m->GetCreationDate(), 0.0);
    // The two setters differ on a missing item: hiding reports failure, while locking reports
    // success. Neither may create the file, which the "(none)" below confirms.
    EXPECT_FALSE(m->SetVisible(false));
    EXPECT_TRUE(m->SetLocked(true));
    EXPECT_EQ(content("missing"), "(none)");
    EXPECT_TRUE(m->GetExtensionVisible()) << "no HideFileExt value: extensions are visible";
    EXPECT_EQ(utf8_of(fileMacTypeGetter(missing.get(), 0)), "????");
    EXPECT_EQ(m->GetPermissions(), 0);
}

TEST_F(FolderItemAttributes, HiddenAndReadOnly)
{
    put(".dot", "x");
    put("plain", "x");
    HeldObject dot(item(".dot"));
    HeldObject plain(item("plain"));
    EXPECT_FALSE(fileVisibleGetter(dot.get(), 0)) << "a leading dot hides an entry on this host";
    EXPECT_TRUE(fileVisibleGetter(plain.get(), 0));
    fileLockedSetter(plain.get(), 0, true);
    // Locking takes the write bit from owner, group and others alike.
    EXPECT_EQ(run("stat -c %A plain"), "-r--r--r--");
    EXPECT_TRUE(fileLockedGetter(plain.get(), 0));
    // The file is already visible and is read-only at this point; writing the attributes back must
    // not drop the read-only one.
    EXPECT_TRUE(imp(plain.get())->SetVisible(true)) << "hiding keeps the other attributes";
    EXPECT_TRUE(fileLockedGetter(plain.get(), 0));
    fileLockedSetter(plain.get(), 0, false);
    // Only the owner gets the write bit back, which gives mode 0644 again.
    EXPECT_EQ(run("stat -c %A plain"), "-rw-r--r--");
}

TEST_F(FolderItemAttributes, DatesReadAndRestored)
{
    // Item dates are local time, so the zone is fixed. Berlin is two hours ahead of UTC in May and
    // one in January, so the two dates below need different offsets.
    ZoneScope zone("Europe/Berlin");
    put("dated", "x");
    ASSERT_TRUE(shell("touch -d '2020-05-06 07:08:09.1234567' dated"));
    HeldObject dated(item("dated"));
    // 2020-05-06 is day 18388 after 1970-01-01; the date is local time.
    double const expected = kSeconds1904To1970 + 18388.0 * 86400.0 + 7 * 3600 + 8 * 60 + 9.1234567;
    // Near 3.7e9 seconds neighbouring doubles lie 2^-21 s apart, about 0.48 microseconds, so the
    // fraction cannot be compared exactly.
    EXPECT_NEAR(FolderItemModificationSeconds(dated.get()), expected, 1e-6);

    // The half second is exact in a double, so all nine decimals that stat prints can be compared.
    double const winter = kSeconds1904To1970 + 18262.0 * 86400.0 + 12 * 3600 + 0.5;   // 2020-01-01 12:00:00.5
    FolderItemSetModificationSeconds(dated.get(), winter);
    EXPECT_EQ(run("stat -c %y dated"), "2020-01-01 12:00:00.500000000 +0100");
    FolderItemSetModificationSeconds(dated.get(), expected);
    std::string restored = run("stat -c %y dated");
    // The first 26 characters end after six decimals. Rounding to a double moves .1234567 by at
    // most 0.24 microseconds, which leaves those six digits unchanged; the seventh may differ.
    EXPECT_EQ(restored.substr(0, 26), "2020-05-06 07:08:09.123456") << restored;

    ASSERT_TRUE(shell("mkdir folder && touch -d '2019-02-03 04:05:06' folder"));
    HeldObject folder(item("folder"));
    // Whole seconds are exact in a double, so no tolerance is needed here.
    EXPECT_DOUBLE_EQ(FolderItemModificationSeconds(folder.get()),
                     kSeconds1904To1970 + 17930.0 * 86400.0 + 4 * 3600 + 5 * 60 + 6);
    FolderItemSetModificationSeconds(folder.get(), winter);
    EXPECT_EQ(run("stat -c %y folder"), "2020-01-01 12:00:00.500000000 +0100") << "a folder's own date is set";
}

TEST_F(FolderItemAttributes, DateObjects)
{
    ZoneScope zone("UTC");
    put("dated", "x");
    ASSERT_TRUE(shell("touch -d '2001-02-03 04:05:06' dated"));
    HeldObject dated(item("dated"));
    HeldObject date(folderGetModified(dated.get(), 0));
    ASSERT_NE(date.get(), nullptr);
    // 11356 days and 14706 seconds after 1970 make 981173106, the number stat prints below while
    // the zone is UTC.
    double const expected = kSeconds1904To1970 + 11356.0 * 86400.0 + 4 * 3600 + 5 * 60 + 6;
    EXPECT_DOUBLE_EQ(dateTotalSecondsGetter(date.get(), 0), expected);
    folderSetModified(dated.get(), 0, nullptr);
    EXPECT_EQ(run("stat -c %Y dated"), "981173106") << "a nil Date changes nothing";
    dateTotalSecondsSetter(date.get(), 0, expected + 60);
    folderSetModified(dated.get(), 0, date.get());
    // 981173106 plus the 60 seconds added to the Date object.
    EXPECT_EQ(run("stat -c %Y dated"), "981173166");
    HeldObject creation(folderGetCreation(dated.get(), 0));
    // touch cannot set a creation date, so there is no known value to compare with; the test only
    // asks for an object.
    EXPECT_NE(creation.get(), nullptr);
    HeldObject missing(item("missing"));
    HeldObject none(folderGetModified(missing.get(), 0));
    EXPECT_EQ(dateTotalSecondsGetter(none.get(), 0), 0.0);
}

TEST(FileDates, FileTimeRoundTrip)
{
    ZoneScope zone("America/New_York");
    // 2021-07-04 10:00:00.1234567 UTC, a daylight-saving moment there.
    long long const unix_seconds = 1625392800;
    // The second argument is in nanoseconds. A FILETIME counts units of 100 ns, so 123456700 ns is
    // exactly 1234567 units and nothing is lost before the conversion to a double.
    FILETIME time = PlatformFileTimeFromHost(unix_seconds, 123456700);
    double seconds = FileTimeToTotalSeconds(time);
    EXPECT_NEAR(seconds, kSeconds1904To1970 + 18812.0 * 86400.0 + 6 * 3600 + 0.1234567, 1e-6) << "10:00 UTC is 06:00 EDT";
    FILETIME back;
    ASSERT_TRUE(TotalSecondsToFileTime(seconds, &back));
    // The two 32-bit halves are joined into one count of 100 ns units; the larger is then reduced
    // by the smaller, since an unsigned difference would wrap.
    uint64_t a = (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    uint64_t b = (uint64_t(back.dwHighDateTime) << 32) | back.dwLowDateTime;
    EXPECT_LE(a > b ? a - b : b - a, 5u) << "a double of seconds since 1904 holds about half a microsecond";
    // About 317,000 years before 1904, long before 1601, where FILETIME starts, so the conversion
    // must refuse it.
    EXPECT_FALSE(TotalSecondsToFileTime(-1e13, &back));
}

TEST_F(FolderItemAttributes, LengthOfALargeSparseFile)
{
    // truncate sets the size without writing data, so the test stays fast. 5 GiB is 0x140000000: a
    // length taken from the low 32 bits alone would come out as 1 GiB.
    ASSERT_TRUE(shell("truncate -s 5G big"));
    HeldObject big(item("big"));
    EXPECT_EQ(fileSizeGetter(big.get(), 0), 5ull << 30);
    EXPECT_EQ(std::to_string(fileSizeGetter(big.get(), 0)), run("stat -c %s big"));
}

TEST_F(FolderItemAttributes, ReadableAndWriteable)
{
    put("empty", "");
    put("full", "abc");
    HeldObject empty(item("empty"));
    HeldObject full(item("full"));
    // Getting no bytes from an empty file must not count as a failed read.
    EXPECT_TRUE(FolderItemIsCurrentlyReadable(empty.get(), 0));
    EXPECT_TRUE(FolderItemIsCurrentlyWriteable(empty.get(), 0));
    // Dates are doubles of seconds since 1904: today they hold about half a
    // microsecond, so the restored date may differ from the old one by that.
    double before = std::stod(run("stat -c %.6Y full"));
    EXPECT_TRUE(FolderItemIsCurrentlyWriteable(full.get(), 0));
    // The probe must leave the bytes alone as well as the date.
    EXPECT_EQ(content("full"), "abc");
    EXPECT_NEAR(std::stod(run("stat -c %.6Y full")), before, 2e-6) << "the probe restores the date";
    ASSERT_TRUE(shell("chmod a-w full"));
    EXPECT_FALSE(FolderItemIsCurrentlyWriteable(full.get(), 0));

    // Single quotes keep the shell from replacing $$ with its process id. The date is set last,
    // because creating the two files would change it. Both files must survive the probe, so the
    // count below is 2 and neither 1 nor 3.
    ASSERT_TRUE(shell("mkdir box && touch 'box/$$TestFile$$' 'box/$$TestFile$$0' && touch -d '2020-01-01' box"));
    HeldObject box(item("box"));
    std::string box_date = run("stat -c %y box");
    EXPECT_TRUE(FolderItemIsCurrentlyWriteable(box.get(), 0));
    EXPECT_EQ(run("ls -A box | wc -l"), "2") << "the probe file is gone again";
    // Creating and removing a file in a folder changes the folder's date, so the probe has to put
    // it back. A whole second survives the double, hence the exact comparison.
    EXPECT_EQ(run("stat -c %y box"), box_date);
    // later.txt is never created; the answer comes from box, which can be written.
    HeldObject unborn(item("box\\later.txt"));
    EXPECT_TRUE(FolderItemIsCurrentlyWriteable(unborn.get(), 0)) << "a missing item probes its folder";
}

TEST_F(FolderItemAttributes, TypeNamesComeFromTheRegistry)
{
    TALVstring text = utf8_text("TextFile"), ext = utf8_text(".txt"), none = utf8_text("");
    RuntimeRegisterFileType(text.record(), none.record(), none.record(), ext.record());
    put("a.TXT", "");
    put("b.doc", "");
    HeldObject a(item("a.TXT"));
    HeldObject b(item("b.doc"));
    EXPECT_EQ(utf8_of(fileTypeGetter(a.get(), 0)), "TextFile");
    EXPECT_EQ(utf8_of(fileTypeGetter(b.get(), 0)), "");
    // The same item gives an empty type afterwards, so the type has to be looked up on each call
    // and not kept in the item. Removing it also leaves the shared list as it was for later tests.
    RuntimeDeregisterFileType(text.record());
    EXPECT_EQ(utf8_of(fileTypeGetter(a.get(), 0)), "");
}

// Keeps the codes the setters hand it.
class CodeRecorder final : public FolderItemImp {
public:
    // Ends the object in two steps, as the flag asks: the destructor runs in any case, the memory
    // is freed only with kDestroyAndFree. The plain operator delete fits the plain new in the test
    // below.
    void Destroy(uint32_t flags) override
    {
        this->~CodeRecorder();
        if (flags & kDestroyAndFree)
            ::operator delete(this);
    }
    bool SetMacType(uint32_t code) override { type = code; return true; }
    bool SetMacCreator(uint32_t code) override { creator = code; return true; }
    uint32_t type { 0 }, creator { 0 };
};

TEST(FolderItemCodes, SettersPadWithSpacesAndKeepFourBytes)
{
    // Not deleted here: the item takes the object over and ends it through Destroy, so the pointer
    // is good only while item is held.
    auto* recorder = new CodeRecorder;
    HeldObject item(NewFolderItemWithImp(recorder));
    struct Case { std::string text; uint32_t code; char const* why; };
    // In the last case the accented letter is two bytes in UTF-8 but the single byte 8E in
    // MacRoman, so six bytes become 8E 74 8E 73. Cutting to four bytes before converting would
    // give a different code.
    Case const cases[] = {
        { "TEXT", 0x54455854, "four bytes as they are" },
        { "ab", 0x61622020, "a short text is padded with spaces" },
        { "A", 0x41202020, "one byte" },
        { "TEXTFILE", 0x54455854, "a long text is cut to four bytes" },
        { "\xC3\xA9t\xC3\xA9s", 0x8E748E73, "UTF-8 text becomes MacRoman first" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        // Two cases expect the same code, so a value left from an earlier round could hide a
        // setter that did nothing.
        recorder->type = recorder->creator = 0;
        fileMacTypeSetter(item.get(), 0, utf8_text(c.text).record());
        fileMacCreatorSetter(item.get(), 0, utf8_text(c.text).record());
        EXPECT_EQ(recorder->type, c.code);
        EXPECT_EQ(recorder->creator, c.code);
    }
    // 7 is a code that no case yields, so any write by the setter would show.
    recorder->type = 7;
    fileMacTypeSetter(item.get(), 0, nullptr);
    EXPECT_EQ(recorder->type, 7u) << "an empty text changes nothing";
}

} // namespace

// The shell's HideFileExt setting, read from a scratch registry: only the
// DWORD 1 hides extensions.
TEST_F(FolderItemAttributes, HideFileExtFromTheRegistry)
{
    // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
    char pattern[] = "/tmp/talvex-registry-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    setenv("TALVEX_REGISTRY", pattern, 1);
    put("report.txt", "x");
    HeldObject file(item("report.txt"));
    FolderItemImp* m = imp(file.get());
    EXPECT_TRUE(m->GetExtensionVisible()) << "no key";

    RegistryKey key;
    RegistryKeyConstructor(&key);
    // The scratch registry is empty, so the key does not exist yet and the last argument has to
    // let the call create it.
    ASSERT_TRUE(RegistryKeyOpen(&key,
        TALVstring::FromCString("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced"), true));
    TALVstring const name = TALVstring::FromCString("HideFileExt");
    EXPECT_TRUE(m->GetExtensionVisible()) << "no value";
    struct Case { uint32_t value; bool visible; };
    // The 2 tells a test for exactly 1 from a test for any non-zero value. Each round overwrites
    // the value, so the getter must read the registry anew and not remember its first answer.
    for (Case c : { Case { 1, false }, Case { 0, true }, Case { 2, true } }) {
        ASSERT_TRUE(RegistryKeySetDWordValue(&key, name, c.value));
        EXPECT_EQ(m->GetExtensionVisible(), c.visible) << c.value;
    }
    // Replaces the number under the same name with the text "1": the value's kind counts, not just
    // what it spells.
    ASSERT_TRUE(RegistryKeySetStringValue(&key, name, TALVstring::FromCString("1"), false));
    EXPECT_TRUE(m->GetExtensionVisible()) << "a string value";
    // Pairs with the explicit RegistryKeyConstructor call, and comes before the folder behind the
    // key is removed.
    RegistryKeyDestructor(&key);

    // The variable belongs to the whole process; left set, it would point later tests at a deleted
    // folder.
    unsetenv("TALVEX_REGISTRY");
    std::string command = std::string("rm -rf '") + pattern + "'";
    [[maybe_unused]] int ignored = std::system(command.c_str());
}
