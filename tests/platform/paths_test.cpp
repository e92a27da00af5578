// tests/platform/paths_test.cpp
#include "platform/process/last_error.h"
#include "platform/files/host_names.h"
#include "platform/files/paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Folds both outcomes of the conversion into one string, so a table row can expect either a host
// path or "error N" in the same column.
std::string host_of(std::u16string const& windows)
{
    // This placeholder shows up in a failure if the call reports success without writing a result.
    std::string host = "(unchanged)";
    DWORD error = PlatformHostPathFromWindows(windows, host);
    // The number is the Windows error code: 3 is ERROR_PATH_NOT_FOUND, 53 is ERROR_BAD_NETPATH and
    // 123 is ERROR_INVALID_NAME.
    return error ? "error " + std::to_string(error) : host;
}

} // namespace

TEST(WindowsPathToHost, MapsEveryFormOfPath)
{
    // None of these names exist, so letter case is not looked up.
    struct Case { std::u16string windows; std::string host; char const* why; };
    // The last two rows need care when edited. The lone surrogate is appended as a char16_t
    // because a literal cannot spell one, and the embedded zero needs the explicit length 6, since
    // a string built from the bare pointer would end after "C:\a".
    Case const cases[] = {
        { u"C:\\no_such_tlvx\\a.txt", "/no_such_tlvx/a.txt", "drive C: is the host's root" },
        { u"c:/no_such_tlvx/a", "/no_such_tlvx/a", "lower-case drive and forward slashes" },
        { u"C:\\", "/", "the root itself" },
        { u"\\no_such_tlvx", "/no_such_tlvx", "rooted without a drive means C:" },
        { u"no_such_tlvx\\x", "no_such_tlvx/x", "a relative path stays relative" },
        { u"C:no_such_tlvx", "no_such_tlvx", "drive-relative is relative to the current folder" },
        { u"C:", ".", "the current folder of C:" },
        { u"..\\no_such_tlvx", "../no_such_tlvx", ".. above the current folder is kept" },
        { u"C:\\no_such_tlvx\\b\\..\\.\\c", "/no_such_tlvx/c", "dots resolve by the text alone" },
        { u"C:\\..\\no_such_tlvx", "/no_such_tlvx", "above the root stays at the root" },
        { u"C:\\\\no_such_tlvx\\\\a\\", "/no_such_tlvx/a/", "repeated separators are one; a trailing one stays" },
        { u"\\\\?\\C:\\no_such_tlvx", "/no_such_tlvx", "the long-path prefix is dropped" },
        { u"C:\\no_such_tlvx\\caf\u00E9\U0001F600", "/no_such_tlvx/caf\xC3\xA9\xF0\x9F\x98\x80", "UTF-16 becomes UTF-8" },
        { u"", "error 3", "an empty path" },
        { u"D:\\x", "error 3", "the host has no other drive" },
        { u"\\\\server\\share\\x", "error 53", "no network paths" },
        { u"\\\\?\\UNC\\server\\share", "error 53", "no network paths behind the prefix either" },
        { u"\\\\.\\COM1", "error 3", "no devices" },
        { std::u16string(u"C:\\a") + char16_t(0xD800) + u"b", "error 123", "a lone surrogate has no UTF-8 form" },
        { std::u16string(u"C:\\a\0b", 6), "error 123", "an embedded zero" },
    };
    for (auto const& c : cases) {
        // The reason is attached to a failure below it, which tells the rows apart when several
        // fail.
        SCOPED_TRACE(c.why);
        EXPECT_EQ(host_of(c.windows), c.host);
    }
}

TEST(WindowsPathToHost, AnsiPathsAreCodePage1252)
{
    std::string host;
    // Byte 0x80 separates code page 1252 from Latin-1: it is the euro sign U+20AC, hence E2 82 AC
    // in UTF-8, where Latin-1 would have a control character. 0xE9 is U+00E9 in both.
    ASSERT_EQ(PlatformHostPathFromAnsi("C:\\no_such_tlvx\\caf\xE9 \x80", host), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(host, "/no_such_tlvx/caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(PlatformHostPathFromAnsi("", host), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST(HostPathToWindows, GivesEveryHostPathAWindowsForm)
{
    // round_trip is false where the way back cannot give the same text: "/a//b" has lost a slash
    // by then, and an empty Windows path is error 3.
    struct Case { std::string host; std::u16string windows; bool round_trip; char const* why; };
    Case const cases[] = {
        { "/home/x", u"C:\\home\\x", true, "absolute paths are on C:" },
        { "/", u"C:\\", true, "the root" },
        { "rel/a", u"rel\\a", true, "relative stays relative" },
        { "/no_such_tlvx/caf\xC3\xA9", u"C:\\no_such_tlvx\\caf\u00E9", true, "UTF-8 becomes UTF-16" },
        { "/a//b", u"C:\\a\\b", false, "repeated slashes are one separator" },
        { "/a\xFF", u"C:\\a\uF0FF", true, "a byte that is not UTF-8 has its own code point" },
        { "/a\\b/c", u"C:\\a\uF05Cb\\c", true, "a backslash in a host name is no separator" },
        { "", u"", false, "nothing" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(PlatformWindowsPathFromHost(c.host), c.windows);
        if (c.round_trip) {
            // The way back starts from the table's text, not from the result above, so a fault in
            // one direction is not hidden by the same fault in the other.
            EXPECT_EQ(host_of(c.windows), c.host);
        }
    }
}

TEST(HostNames, EachByteAWindowsNameCannotHoldHasACodePointOfItsOwn)
{
    struct Case { std::string host; std::u16string windows; char const* why; };
    // An escape is U+F000 plus the byte, so a backslash, 0x5C, becomes U+F05C. A host name that
    // already spells U+F05C as EF 81 9C must have its three bytes escaped, or it would come back
    // as a backslash. U+F000 and U+F041 need no such care: a zero byte cannot occur in a name, and
    // "A" is never escaped.
    Case const cases[] = {
        { "plain.txt", u"plain.txt", "a name Windows can hold stays" },
        { "caf\xC3\xA9 \xF0\x9F\x98\x80\x7F", u"caf\u00E9 \U0001F600\x7F", "UTF-8 becomes UTF-16, DEL too" },
        { "a\\b.txt", u"a\uF05Cb.txt", "a backslash" },
        { ":*?\"<>|", u"\uF03A\uF02A\uF03F\uF022\uF03C\uF03E\uF07C", "each character Windows forbids" },
        { "\x01\x09\x1F", u"\uF001\uF009\uF01F", "control characters" },
        { "caf\xE9.txt", u"caf\uF0E9.txt", "a byte that starts no UTF-8" },
        { "\xC3", u"\uF0C3", "a sequence cut short" },
        { "\xC3(", u"\uF0C3(", "a lead byte without its continuation" },
        { "\xE0\x80\xAF", u"\uF0E0\uF080\uF0AF", "an overlong form" },
        { "\xED\xA0\x80", u"\uF0ED\uF0A0\uF080", "a surrogate spelt in UTF-8" },
        { "\xF4\x90\x80\x80", u"\uF0F4\uF090\uF080\uF080", "beyond U+10FFFF" },
        { "\xEF\x81\x9C", u"\uF0EF\uF081\uF09C", "an escape spelt out on the host is escaped byte by byte" },
        { "\xEF\x80\x80\xEF\x81\x81", u"\uF000\uF041", "private-use code points that are no escapes stay" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(PlatformWindowsNameFromHost(c.host), c.windows);
        std::string back;
        // A failed conversion ends the test here, as back would then hold nothing worth comparing.
        ASSERT_TRUE(PlatformHostNameFromWindows(c.windows, back));
        EXPECT_EQ(back, c.host);
    }
    // Every name of one or two bytes comes back as it was, so no two host
    // names share a Windows form.
    for (unsigned first = 1; first < 256; ++first) {
        // A second byte of 0 stands for the one-byte name. With the slash left out, this makes 254
        // times 255 names, 64770 in all.
        for (unsigned second = 0; second < 256; ++second) {
            // A slash separates components on the host, so no single name can hold one.
            if (first == '/' || second == '/')
                continue;
            std::string name(1, char(first));
            if (second)
                name += char(second);
            std::string back;
            ASSERT_TRUE(PlatformHostNameFromWindows(PlatformWindowsNameFromHost(name), back));
            // Stops at the first mismatch and prints the two byte values, where an EXPECT could
            // report thousands of them.
            ASSERT_EQ(back, name) << first << " " << second;
        }
    }
    std::string host;
    // 0xDC00 is the low half of a pair. The high half, 0xD800, is covered by the path table above.
    EXPECT_FALSE(PlatformHostNameFromWindows(std::u16string(1, char16_t(0xDC00)), host)) << "a lone surrogate";
}

TEST(HostNames, CodePointsAtEveryLengthBoundaryTakeTheirStandardUtf8Bytes)
{
    // The last and first code point of each UTF-8 length, with the bytes
    // standard UTF-8 gives them, both ways.
    struct Case { char32_t code_point; std::string bytes; };
    Case const cases[] = {
        { 0x7F, "\x7F" },
        { 0x80, "\xC2\x80" },
        { 0x7FF, "\xDF\xBF" },
        { 0x800, "\xE0\xA0\x80" },
        { 0xFFFF, "\xEF\xBF\xBF" },
        { 0x10000, "\xF0\x90\x80\x80" },
        { 0x10FFFF, "\xF4\x8F\xBF\xBF" },
    };
    for (auto const& c : cases) {
        // Prints the code point in hex, because most of these characters are unreadable in a
        // failure message.
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << uint32_t(c.code_point));
        std::u16string wide;
        if (c.code_point < 0x10000) {
            wide = std::u16string(1, char16_t(c.code_point));
        } else {
            // Above U+FFFF the 20 bits left after subtracting 0x10000 are split into two halves of
            // ten. For U+10FFFF they are 0xFFFFF, giving 0xDBFF and 0xDFFF; U+10000 gives 0xD800
            // and 0xDC00.
            wide += char16_t(0xD800 + ((c.code_point - 0x10000) >> 10));
            wide += char16_t(0xDC00 + ((c.code_point - 0x10000) & 0x3FF));
        }
        std::string host;
        // The letters on both sides show that the conversion takes exactly the units of this
        // character: one too many would swallow the y, one too few would leave a stray unit before
        // it.
        ASSERT_TRUE(PlatformHostNameFromWindows(u"x" + wide + u"y", host));
        EXPECT_EQ(host, "x" + c.bytes + "y");
        EXPECT_EQ(PlatformWindowsNameFromHost("x" + c.bytes + "y"), u"x" + wide + u"y");
        std::string path;
        // The path calls must agree with the name calls on the same characters. The missing folder
        // keeps the case lookup out of it.
        ASSERT_EQ(PlatformHostPathFromWindows(u"C:\\no_such_tlvx\\" + wide, path), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(path, "/no_such_tlvx/" + c.bytes);
        EXPECT_EQ(PlatformWindowsPathFromHost("/no_such_tlvx/" + c.bytes), u"C:\\no_such_tlvx\\" + wide);
    }
}

// Builds a real folder tree, because matching letter case depends on what exists on disk.
// "/both/ab" and "/both/AB" must be two files, so the temporary folder has to be on a
// case-sensitive file system.
class CaseInsensitiveLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tlvx-paths-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        // The last folder begins with a capital U+00C9, the partner of the small U+00E9 that the
        // lookup test asks for.
        for (char const* folder : { "/Data", "/both", "/\xC3\x89mile" })
            ASSERT_EQ(mkdir((m_root + folder).c_str(), 0755), 0);
        // The last two names hold a backslash and a lone byte 0xE9, which reach the Windows side
        // as U+F05C and U+F0E9.
        for (char const* file : { "/Data/Notes.TXT", "/both/ab", "/both/AB", "/Data/A\\B.txt", "/Data/caf\xE9" })
            close(open((m_root + file).c_str(), O_CREAT | O_WRONLY, 0644));
    }
    // Also runs when SetUp stopped early; if mkdtemp failed, m_root is still empty and the command
    // names no folder.
    void TearDown() override { std::system(("rm -rf " + m_root).c_str()); }

    std::string m_root;
};

TEST_F(CaseInsensitiveLookup, FindsEachComponentAsWindowsWould)
{
    struct Case { std::u16string below_root; std::string host; char const* why; };
    // "Ab" matches neither file in "/both" exactly, so "AB" wins, as byte 0x41 sorts before 0x61.
    // The U+00E9 row expects its own spelling back, not the existing folder's, because that letter
    // is outside ASCII.
    Case const cases[] = {
        { u"\\Data\\Notes.TXT", "/Data/Notes.TXT", "the exact spelling" },
        { u"\\DATA\\notes.txt", "/Data/Notes.TXT", "each component found ignoring case" },
        { u"\\data\\missing\\X.txt", "/Data/missing/X.txt", "from the first missing component on, the spelling stays" },
        { u"\\data\\New.txt", "/Data/New.txt", "a file about to be created keeps its spelling" },
        { u"\\both\\Ab", "/both/AB", "of two variants, the first in byte order" },
        { u"\\both\\ab", "/both/ab", "an exact spelling wins over a variant" },
        { u"\\Data\\..\\DATA\\NOTES.TXT", "/Data/Notes.TXT", ".. is resolved before the lookup" },
        { u"\\\u00E9mile", "/\xC3\xA9mile", "only ASCII letters are folded" },
        { u"\\data\\a\uF05Cb.TXT", "/Data/A\\B.txt", "a backslash of a host name, found ignoring case" },
        { u"\\data\\CAF\uF0E9", "/Data/caf\xE9", "a byte that is not UTF-8, found ignoring case" },
    };
    // The scratch folder goes through the conversion too, so the rows also cover the components
    // above it, whose exact spelling must win.
    std::u16string root = PlatformWindowsPathFromHost(m_root);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(host_of(root + c.below_root), m_root + c.host);
    }
}

TEST_F(CaseInsensitiveLookup, RelativePathsAreLookedUpInTheCurrentFolder)
{
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(m_root.c_str()), 0);
    // The lookup must happen while the scratch folder is current. The result is compared after
    // changing back, since the current folder belongs to the whole process and TearDown is about
    // to delete this one.
    std::string host = host_of(u"data\\NOTES.txt");
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(host, "Data/Notes.TXT");
}
