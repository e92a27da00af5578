// tests/platform/files_test.cpp
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/process/last_error.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Gives each test a new folder under /tmp. Files are prepared and checked through host streams
// with put() and content(), and opened through the layer with open(), so a mistake in the layer
// cannot hide itself. host() and windows() give the two spellings of the same name.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tlvx-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override { std::system(("rm -rf " + m_root).c_str()); }

    std::string host(std::string const& name) const { return m_root + "/" + name; }
    std::u16string windows(std::string const& name) const
    {
        return PlatformWindowsPathFromHost(host(name));
    }
    void put(std::string const& name, std::string const& content) const
    {
        // The temporary stream is closed at the end of this statement, so the bytes are written
        // before the test goes on. An empty content still creates the file.
        std::ofstream(host(name), std::ios::binary) << content;
    }
    // The file's content, or "(none)" when it does not exist.
    std::string content(std::string const& name) const
    {
        std::ifstream in(host(name), std::ios::binary);
        if (!in)
            return "(none)";
        // For an empty file the insertion below marks this stream as failed, yet str() still gives
        // "", which stays distinct from "(none)".
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // The path goes through windows(), so tests that use this also cover the mapping back to the
    // host.
    HANDLE open(std::string const& name, DWORD access, DWORD share, DWORD disposition,
                DWORD flags = FILE_ATTRIBUTE_NORMAL) const
    {
        return CreateFileW(windows(name).c_str(), access, share, nullptr, disposition, flags, nullptr);
    }

    std::string m_root;
};

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

} // namespace

TEST_F(FileTest, CreationDispositionsFollowWin32)
{
    // error is the last error expected after the call even when it opens: a success may still
    // report ERROR_ALREADY_EXISTS. after is the content once the handle is closed, "(none)"
    // meaning no file.
    struct Case { DWORD disposition; bool exists; bool opens; DWORD error; char const* after; char const* why; };
    static constexpr Case cases[] = {
        { CREATE_NEW, false, true, ERROR_SUCCESS, "", "creates" },
        { CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old", "never replaces" },
        { CREATE_ALWAYS, false, true, ERROR_SUCCESS, "", "creates" },
        { CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "", "empties and says so" },
        { OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "(none)", "creates nothing" },
        { OPEN_EXISTING, true, true, ERROR_SUCCESS, "old", "keeps the content" },
        { OPEN_ALWAYS, false, true, ERROR_SUCCESS, "", "creates" },
        { OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old", "keeps the content and says so" },
        { TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "(none)", "creates nothing" },
        { TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, "", "empties" },
    };
    int n = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // A new name for each row, so no row meets a file left by an earlier one.
        std::string name = "file" + std::to_string(n++);
        if (c.exists)
            put(name, "old");
        // A value no row expects. It shows that a successful open sets the last error to
        // ERROR_SUCCESS and does not just leave it alone.
        SetLastError(12345);
        HANDLE file = open(name, kReadWrite, 0, c.disposition);
        // Read before CloseHandle and the host streams, which could change it.
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
        if (file != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(file));
        }
        EXPECT_EQ(content(name), c.after);
    }
}

TEST_F(FileTest, RefusedOpensGiveTheirWin32Error)
{
    put("plain", "x");
    put("locked", "x");
    // Mode 0444 makes the file read-only in Win32 terms. The superuser passes the host's own
    // permission check, so the layer must look at the mode bits itself.
    chmod(host("locked").c_str(), 0444);
    mkdir(host("folder").c_str(), 0755);
    struct Case { std::u16string path; DWORD access; DWORD disposition; DWORD flags; DWORD error; char const* why; };
    // Each row has one reason to be refused. Dispositions 0 and 6 lie just outside the valid range
    // 1 to 5, and plain/x uses a file as if it were a folder.
    Case const cases[] = {
        { windows("missing/x"), GENERIC_READ, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND, "a missing folder" },
        { windows("missing/x"), GENERIC_WRITE, CREATE_ALWAYS, 0, ERROR_PATH_NOT_FOUND, "nothing is created in a missing folder" },
        { windows("plain/x"), GENERIC_READ, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND, "a file is no folder" },
        { windows("folder"), GENERIC_READ, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED, "a folder without backup semantics" },
        { windows("folder"), GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, ERROR_ACCESS_DENIED, "a folder is never written" },
        { windows("locked"), GENERIC_WRITE, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED, "read-only even for the superuser" },
        { windows("locked"), GENERIC_READ, CREATE_ALWAYS, 0, ERROR_ACCESS_DENIED, "a read-only file is not emptied either" },
        { windows("plain"), GENERIC_READ, 0, 0, ERROR_INVALID_PARAMETER, "disposition 0" },
        { windows("plain"), GENERIC_READ, 6, 0, ERROR_INVALID_PARAMETER, "disposition 6" },
        { windows("plain"), GENERIC_READ, TRUNCATE_EXISTING, 0, ERROR_INVALID_PARAMETER, "truncating needs write access" },
        { u"D:\\plain", GENERIC_READ, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND, "no drive D:" },
        { u"", GENERIC_READ, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND, "an empty path" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        HANDLE file = CreateFileW(c.path.c_str(), c.access, FILE_SHARE_READ, nullptr, c.disposition, c.flags, nullptr);
        EXPECT_EQ(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // CREATE_ALWAYS on the read-only file must be refused before anything is emptied.
    EXPECT_EQ(content("locked"), "x");
    EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    HANDLE folder = open("folder", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE) << "a folder opens for reading with backup semantics";
    CloseHandle(folder);
}

TEST_F(FileTest, ReadsWritesAndEndsTheFile)
{
    HANDLE file = open("data", kReadWrite, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A value no call here reports, so a count that was not written would show.
    DWORD done = 99;
    ASSERT_TRUE(WriteFile(file, "hello world", 11, &done, nullptr));
    EXPECT_EQ(done, 11u);
    // The write left the position at 11, so it must go back before reading.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), 0u);
    char buffer[32] = {};
    ASSERT_TRUE(ReadFile(file, buffer, 5, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "hello");
    // Asks for 32 bytes with 6 left: the call succeeds and done tells how many came.
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), " world") << "a read across the end stops there";
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(done, 0u) << "at the end a read succeeds with nothing";
    // Writing zero bytes is a success, not an error.
    ASSERT_TRUE(WriteFile(file, buffer, 0, &done, nullptr));

    EXPECT_EQ(SetFilePointer(file, 4, nullptr, FILE_BEGIN), 4u);
    // The file ends where the pointer stands: moved to 4, "hello world" becomes "hell".
    ASSERT_TRUE(SetEndOfFile(file));
    // Starts at 7 to show that the high word is written even when it is 0.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(file, &high), 4u);
    EXPECT_EQ(high, 0u);
    // Moving past the end does not change the size; SetEndOfFile does that, and bytes 4 to 9 then
    // read as zeros.
    EXPECT_EQ(SetFilePointer(file, 10, nullptr, FILE_BEGIN), 10u);
    ASSERT_TRUE(SetEndOfFile(file)) << "the end may also move out";
    EXPECT_EQ(GetFileSize(file, nullptr), 10u);
    EXPECT_TRUE(FlushFileBuffers(file));
    ASSERT_TRUE(CloseHandle(file));
    // The length is given because the text holds zeros, at which a plain C string would end.
    EXPECT_EQ(content("data"), std::string("hell\0\0\0\0\0\0", 10));
}

TEST_F(FileTest, SetFilePointerMovesWithinSixtyFourBits)
{
    put("eleven", "hello world");
    HANDLE file = open("eleven", GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // expected is the new position, or -1 when the move must fail. With with_high set, high and
    // distance together form one signed 64-bit distance.
    struct Case {
        int64_t start; LONG distance; bool with_high; LONG high; DWORD method;
        int64_t expected; DWORD error; char const* why;
    };
    // The file has 11 bytes, so 100 from the end is 111. With a high word, low -1 and high 0 make
    // 0xFFFFFFFF, while low -2 and high -1 make plain -2, so 5 becomes 3. Without one, 0xFFFFFFF0
    // + 0x20 = 0x100000010 does not fit 32 bits and is refused.
    static constexpr Case cases[] = {
        { 5, 3, false, 0, FILE_BEGIN, 3, ERROR_SUCCESS, "from the start" },
        { 5, -2, false, 0, FILE_CURRENT, 3, ERROR_SUCCESS, "back from the current position" },
        { 5, -1, false, 0, FILE_END, 10, ERROR_SUCCESS, "back from the end" },
        { 5, 100, false, 0, FILE_END, 111, ERROR_SUCCESS, "beyond the end is allowed" },
        { 5, -6, false, 0, FILE_CURRENT, -1, ERROR_NEGATIVE_SEEK, "before the start fails" },
        { 5, 0, true, 1, FILE_BEGIN, 0x100000000LL, ERROR_SUCCESS, "the high word counts" },
        { 5, -1, true, 0, FILE_BEGIN, 0xFFFFFFFFLL, ERROR_SUCCESS, "all ones in the low word is no failure" },
        { 5, -2, true, -1, FILE_CURRENT, 3, ERROR_SUCCESS, "a negative 64-bit distance" },
        { 0xFFFFFFF0LL, 0x20, false, 0, FILE_CURRENT, -1, ERROR_INVALID_PARAMETER, "without the high word the position must fit 32 bits" },
        { 5, 0, false, 0, 3, -1, ERROR_INVALID_PARAMETER, "an unknown method" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // Passing the high word keeps a start such as 0xFFFFFFF0 positive; its low half alone
        // would be taken as the signed distance -16.
        LONG start_high = LONG(c.start >> 32);
        ASSERT_EQ(SetFilePointer(file, LONG(c.start), &start_high, FILE_BEGIN), DWORD(c.start));
        // A copy, because the call reads the high word of the distance from it and writes the high
        // word of the new position back.
        LONG high = c.high;
        SetLastError(12345);
        DWORD low = SetFilePointer(file, c.distance, c.with_high ? &high : nullptr, c.method);
        // A low word of 0xFFFFFFFF is both a valid position and the failure value, so the last
        // error decides. It is read before the position query below, which may change it.
        EXPECT_EQ(GetLastError(), c.error);
        LONG now_high = 0;
        int64_t now = SetFilePointer(file, 0, &now_high, FILE_CURRENT) | (int64_t(now_high) << 32);
        if (c.expected >= 0) {
            EXPECT_EQ(low, DWORD(c.expected));
            if (c.with_high) {
                EXPECT_EQ(high, LONG(c.expected >> 32));
            }
            EXPECT_EQ(now, c.expected);
        } else {
            EXPECT_EQ(low, INVALID_SET_FILE_POINTER);
            EXPECT_EQ(now, c.start) << "a failed move leaves the position";
        }
    }
    CloseHandle(file);
}

TEST_F(FileTest, OnlyLiveHandlesAreAccepted)
{
    HANDLE closed = open("a", kReadWrite, 0, CREATE_NEW);
    ASSERT_TRUE(CloseHandle(closed));
    // A closed handle must stay dead even when its slot is in use again, so the two values have to
    // differ.
    HANDLE reused = open("b", kReadWrite, 0, CREATE_NEW);   // takes the same slot
    ASSERT_NE(reused, INVALID_HANDLE_VALUE);
    int local = 0;
    struct Case { HANDLE handle; char const* why; };
    Case const cases[] = {
        { nullptr, "null" },
        { INVALID_HANDLE_VALUE, "the failure value" },
        { closed, "closed, its slot now taken by another file" },
        { reinterpret_cast<HANDLE>(uintptr_t(reused) + 1), "not a handle value at all" },
        { reinterpret_cast<HANDLE>(uintptr_t(0xDEAD0000)), "a slot that was never used" },
        { reinterpret_cast<HANDLE>(&local), "an address" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        char byte = 0;
        // Starts at 5 to show that a refused read sets the count to 0.
        DWORD done = 5;
        SetLastError(0);
        EXPECT_FALSE(ReadFile(c.handle, &byte, 1, &done, nullptr));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        EXPECT_EQ(done, 0u);
        EXPECT_FALSE(WriteFile(c.handle, &byte, 1, &done, nullptr));
        EXPECT_EQ(SetFilePointer(c.handle, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(GetFileSize(c.handle, nullptr), INVALID_FILE_SIZE);
        EXPECT_FALSE(SetEndOfFile(c.handle));
        // Cleared because the refused calls above have already set the same error, which would
        // hide a CloseHandle that sets none.
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(c.handle));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    }
    DWORD done = 0;
    // None of the refused calls, the closing of the stale handle above all, may have touched the
    // file that now has the slot.
    EXPECT_TRUE(WriteFile(reused, "b", 1, &done, nullptr)) << "the live handle still works";
    EXPECT_TRUE(CloseHandle(reused));
    EXPECT_FALSE(CloseHandle(reused)) << "a second close";
}

TEST_F(FileTest, AccessLimitsWhatAHandleDoes)
{
    put("f", "abc");
    // Both handles share reading and writing, so they can be open together and each refusal below
    // comes from the handle's own access.
    HANDLE reader = open("f", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    HANDLE writer = open("f", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    char buffer[4];
    DWORD done;
    EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(SetEndOfFile(reader));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(ReadFile(writer, buffer, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // The reader may read, so the non-null last argument alone is the reason for the refusal. The
    // buffer's address serves just as some non-null value.
    EXPECT_FALSE(ReadFile(reader, buffer, 1, &done, reinterpret_cast<void*>(buffer)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << "no overlapped reads";
    CloseHandle(reader);
    CloseHandle(writer);

    // Shares nothing, so the reader and writer had to be closed first.
    HANDLE appender = open("f", FILE_APPEND_DATA, 0, OPEN_EXISTING);
    ASSERT_NE(appender, INVALID_HANDLE_VALUE);
    // The pointer is put at the start on purpose: the "d" must still land after "abc".
    SetFilePointer(appender, 0, nullptr, FILE_BEGIN);
    EXPECT_TRUE(WriteFile(appender, "d", 1, &done, nullptr));
    CloseHandle(appender);
    EXPECT_EQ(content("f"), "abcd") << "append-only access writes at the end";
}

TEST_F(FileTest, ShareModesHoldBetweenHandles)
{
    constexpr DWORD R = FILE_SHARE_READ, W = FILE_SHARE_WRITE, D = FILE_SHARE_DELETE;
    struct Case { DWORD access1, share1, access2, share2, flags2; bool second_opens; char const* why; };
    // The check runs both ways: what the second asks for must be shared by the first, and what the
    // first already has must be shared by the second. In the third row the second asks just to
    // read, which the first shares, but it does not share writing, which the first holds.
    // FILE_FLAG_DELETE_ON_CLOSE counts as asking to delete.
    static constexpr Case cases[] = {
        { GENERIC_READ, R, GENERIC_READ, R, 0, true, "readers that share reading" },
        { GENERIC_READ, R, kReadWrite, R, 0, false, "the first does not share writing" },
        { kReadWrite, R, GENERIC_READ, R, 0, false, "the second does not share the first's writing" },
        { kReadWrite, R | W, GENERIC_READ, R | W, 0, true, "both share both" },
        { GENERIC_READ, 0, GENERIC_READ, R, 0, false, "the first shares nothing" },
        { GENERIC_READ, R | W, GENERIC_READ, R | W, FILE_FLAG_DELETE_ON_CLOSE, false, "deleting was not shared" },
        { GENERIC_READ, R | D, GENERIC_READ, R | D, FILE_FLAG_DELETE_ON_CLOSE, true, "deleting was shared" },
        { 0, 0, kReadWrite, 0, 0, true, "a handle without data access does not conflict" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // Written anew for each row, since the row whose second handle deletes on close removes
        // the file.
        put("shared", "x");
        HANDLE first = open("shared", c.access1, c.share1, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = open("shared", c.access2, c.share2, OPEN_EXISTING, c.flags2);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.second_opens);
        if (second == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        } else {
            CloseHandle(second);
        }
        CloseHandle(first);
    }
    // A leftover record of this handle, which shares nothing, would make the next open fail.
    HANDLE first = open("shared", GENERIC_READ, 0, OPEN_EXISTING);
    CloseHandle(first);
    HANDLE again = open("shared", GENERIC_READ, 0, OPEN_EXISTING);
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << "a closed handle no longer holds its share mode";
    CloseHandle(again);
}

TEST_F(FileTest, DeleteOnCloseWaitsForTheLastHandle)
{
    // Each handle shares everything, deleting included; otherwise the second open would be a
    // sharing violation.
    constexpr DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE temporary = open("temp", kReadWrite, all, CREATE_NEW,
                            FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_TEMPORARY);
    ASSERT_NE(temporary, INVALID_HANDLE_VALUE);
    HANDLE other = open("temp", GENERIC_READ, all, OPEN_EXISTING);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    CloseHandle(temporary);
    // The file is empty, so "" means that it still exists; "(none)" would mean that it is gone.
    EXPECT_EQ(content("temp"), "") << "still open elsewhere";
    // The handle that asked for the delete is already closed, so the removal happens on closing
    // one that did not ask for it.
    CloseHandle(other);
    EXPECT_EQ(content("temp"), "(none)");
}

TEST_F(FileTest, PathsMapFromBothForms)
{
    // The path mixes forward slashes from the host folder with a backslash, and both must separate
    // folders. Byte E9 is one character in the code page and becomes the two bytes C3 A9 in the
    // host name.
    HANDLE ansi = CreateFileA((std::string("C:") + m_root + "\\caf\xE9.txt").c_str(), GENERIC_WRITE, 0,
                              nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(ansi, INVALID_HANDLE_VALUE);
    CloseHandle(ansi);
    EXPECT_EQ(content("caf\xC3\xA9.txt"), "") << "code page 1252 in, UTF-8 on the host";

    put("Mixed.TXT", "found");
    // The host may tell case apart, so the layer has to look for Mixed.TXT under another spelling.
    HANDLE wide = open("mIXED.txt", GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_NE(wide, INVALID_HANDLE_VALUE) << "names are found ignoring case";
    char buffer[8];
    DWORD done = 0;
    ReadFile(wide, buffer, sizeof buffer, &done, nullptr);
    EXPECT_EQ(std::string(buffer, done), "found");
    CloseHandle(wide);
}

TEST_F(FileTest, AttributesDescribeTheEntry)
{
    mkdir(host("folder").c_str(), 0755);
    put("plain", "");
    put("locked", "");
    chmod(host("locked").c_str(), 0444);
    put(".dotted", "");
    // error is 0 for rows that succeed, and the last error is then not checked.
    struct Case { std::string name; DWORD attributes; DWORD error; char const* why; };
    // The whole value is compared, so FILE_ATTRIBUTE_NORMAL appears only when no other attribute
    // does: locked is READONLY alone and .dotted is HIDDEN alone.
    Case const cases[] = {
        { "folder", FILE_ATTRIBUTE_DIRECTORY, 0, "a folder" },
        { "PLAIN", FILE_ATTRIBUTE_NORMAL, 0, "a plain file, found ignoring case" },
        { "locked", FILE_ATTRIBUTE_READONLY, 0, "no write permission" },
        { ".dotted", FILE_ATTRIBUTE_HIDDEN, 0, "a dot name is hidden" },
        { "missing", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND, "a missing file" },
        { "missing/x", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND, "a missing folder" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(GetFileAttributesW(windows(c.name).c_str()), c.attributes);
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    EXPECT_EQ(GetFileAttributesA((std::string("C:") + m_root).c_str()), DWORD(FILE_ATTRIBUTE_DIRECTORY));
}

TEST(HandleTable, OtherObjectsShareItWithFiles)
{
    // Static, because the close function is a lambda without captures and could not reach a local
    // variable.
    static int closes = 0;
    // The type's address is what the handle is made with and looked up by, and the function in it
    // runs when the handle is closed.
    static PlatformHandleType const type = { "test object", [](void*) -> BOOL { ++closes; return TRUE; } };
    int object = 0;
    HANDLE handle = PlatformCreateHandle(&type, &object);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(PlatformHandleObject(handle, &type), &object);
    // The handle is live but of another type, so a file call must refuse it with the same error as
    // a dead one and not treat the object as a file.
    EXPECT_EQ(GetFileSize(handle, nullptr), INVALID_FILE_SIZE) << "not a file";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(CloseHandle(handle));
    // One close of the handle runs the type's close function exactly once.
    EXPECT_EQ(closes, 1);
    // After closing, even the right type finds nothing, so the object cannot be reached through an
    // old handle.
    EXPECT_EQ(PlatformHandleObject(handle, &type), nullptr);
}
