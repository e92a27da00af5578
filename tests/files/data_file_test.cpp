// tests/files/data_file_test.cpp
#include "files/data_file/data_file.h"

#include "platform/files/files.h"
#include "platform/process/last_error.h"
#include "platform/system/system_info.h"
#include "runtime/application/shutdown_list.h"
#include "runtime/windows_helpers.h"
#include "tests/files/scratch_folder.h"
#include "tests/support/report_capture.h"
#include "text/encodings/text_encoding.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Exercises DataFile on real files: opening, sharing, reading, writing, seeking, temporary files
// and the conversion between kinds of handle. The tests hold their objects in a unique_ptr whose
// deleter hands them to StreamMechanism::Destroy, so leaving a test early does not leak them.
// Checks that need a second process, or that would limit or end the test program, run in a forked
// child that answers through its exit code. Failures are judged by the false result and, in most
// cases, by the Windows error number in lastError.
struct FileDeleter {
    void operator()(DataFile* file) const { StreamMechanism::Destroy(file); }
};
using File = std::unique_ptr<DataFile, FileDeleter>;

File new_file() { return File(NewDataFile()); }

// Makes a single Read of at most count bytes from the current position and shrinks the string to
// what arrived. Content longer than count is not read to its end, so larger files need a larger
// count.
std::string read_all(DataFile& file, uint32_t count = 256)
{
    std::string bytes(count, '\0');
    uint32_t got = 0;
    EXPECT_TRUE(file.Read(reinterpret_cast<uint8_t*>(bytes.data()), count, &got));
    bytes.resize(got);
    return bytes;
}

bool write(DataFile& file, std::string const& bytes)
{
    return file.Write(reinterpret_cast<uint8_t const*>(bytes.data()), uint32_t(bytes.size()));
}

// Runs `body` in a child process and returns its exit code.
template <typename Body>
int in_child(Body body)
{
    // The child gets a copy of all unflushed stdio buffers, and a body that calls std::exit would
    // print them a second time.
    fflush(nullptr);
    pid_t child = fork();
    // _exit skips the exit handlers and static destructors that belong to the test program. The
    // locals of the body are already destroyed by then, because it has returned. An exit code
    // carries 8 bits, so only results from 0 to 255 come back unchanged.
    if (child == 0)
        _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal gives -1, which no exit code can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DataFileTest : public ScratchFolder {
protected:
    // The names in the folder that start with "tlt".
    std::vector<std::string> temporary_files() const
    {
        std::vector<std::string> names;
        // A folder that does not exist yet counts as one without temporary files.
        DIR* folder = opendir(m_temp.c_str());
        if (!folder)
            return names;
        while (dirent* entry = readdir(folder))
            if (std::string(entry->d_name).rfind("tlt", 0) == 0)
                names.push_back(entry->d_name);
        closedir(folder);
        return names;
    }
    // Points TMPDIR at the scratch folder and sets m_temp to the per-user folder below it where
    // the temporary files are expected. It has to run before CreateTemporary, or the files land in
    // the real temporary folder and temporary_files() finds nothing to look at.
    void use_private_temp_folder()
    {
        char const* old = std::getenv("TMPDIR");
        m_old_tmpdir = old ? old : "";
        m_had_tmpdir = old != nullptr;
        setenv("TMPDIR", m_root.c_str(), 1);
        m_temp = m_root + "/talvex-" + std::to_string(getuid());
    }
    void TearDown() override
    {
        // A set m_temp tells that this test changed TMPDIR. The flag separates a variable that was
        // unset from one that was empty, so the environment returns to exactly what it was.
        if (!m_temp.empty()) {
            if (m_had_tmpdir)
                setenv("TMPDIR", m_old_tmpdir.c_str(), 1);
            else
                unsetenv("TMPDIR");
        }
        ScratchFolder::TearDown();
    }

    std::string m_temp;
    std::string m_old_tmpdir;
    bool m_had_tmpdir = false;
};

} // namespace

TEST_F(DataFileTest, OpenNeverCreatesAndCreateEmpties)
{
    File file = new_file();
    EXPECT_FALSE(file->Open(path("missing").record(), kDataFileReadOnly));
    EXPECT_EQ(file->lastError, 2) << "missing file in an existing folder";
    EXPECT_EQ(content("missing"), "(none)");
    EXPECT_FALSE(file->Open(path("nowhere/missing").record(), kDataFileReadWrite));
    EXPECT_EQ(file->lastError, 3) << "missing folder";
    // The four bytes are two UTF-16 units, a zero and a "b". Code that took the path as
    // zero-terminated would create the file "a", which the last check of this group looks for.
    TALVstring cut = TALVstring::Concat(path("a"), TALVstring::FromBytes("\0\0b\0", 4, kEncodingUTF16));
    EXPECT_FALSE(file->Create(cut.record()));
    EXPECT_EQ(file->lastError, 123) << "a zero unit would cut the path short";
    EXPECT_EQ(content("a"), "(none)");

    put("old", "previous content");
    ASSERT_TRUE(file->Create(path("old").record()));
    // The old content has to be gone before the first write. Writing "new" over it without
    // emptying would leave "newvious content".
    EXPECT_EQ(file->GetLength(), 0u);
    ASSERT_TRUE(write(*file, "new"));
    EXPECT_TRUE(file->Close());
    EXPECT_EQ(content("old"), "new");
    ASSERT_TRUE(file->Create(path("fresh").record())) << "the object may be opened again";
    file->Close();
    EXPECT_EQ(content("fresh"), "");
}

TEST_F(DataFileTest, ReadersShareAndWritersAreRefused)
{
    put("shared", "abc");
    File first = new_file();
    File second = new_file();
    File writer = new_file();
    ASSERT_TRUE(first->Open(path("shared").record(), kDataFileReadOnly));
    EXPECT_TRUE(second->Open(path("shared").record(), kDataFileReadOnly));
    EXPECT_FALSE(writer->Open(path("shared").record(), kDataFileReadWrite));
    // 32 is ERROR_SHARING_VIOLATION, and the children below return the same number.
    EXPECT_EQ(writer->lastError, 32);
    // Create has to settle the sharing question before it empties the file; in the other order a
    // refused call would already have destroyed the content.
    EXPECT_FALSE(writer->Create(path("shared").record()));
    EXPECT_EQ(content("shared"), "abc") << "a refused create empties nothing";

    // Another process sees the same: readers pass, a writer is refused.
    TALVstring shared = path("shared");
    // The child returns 0 for a successful open and lastError otherwise, so a wrong result names
    // its cause in the failure output.
    EXPECT_EQ(in_child([&] {
                  File reader = new_file();
                  return reader->Open(shared.record(), kDataFileReadOnly) ? 0 : reader->lastError;
              }),
              0);
    EXPECT_EQ(in_child([&] {
                  File other = new_file();
                  return other->Open(shared.record(), kDataFileReadWrite) ? 0 : other->lastError;
              }),
              32);
    first->Close();
    second->Close();
    EXPECT_EQ(in_child([&] {
                  File other = new_file();
                  return other->Open(shared.record(), kDataFileReadWrite) ? 0 : other->lastError;
              }),
              0)
        << "free again once the readers closed";

    // A writer here keeps readers of other processes out as well.
    ASSERT_TRUE(writer->Open(shared.record(), kDataFileReadWrite));
    EXPECT_EQ(in_child([&] {
                  File reader = new_file();
                  return reader->Open(shared.record(), kDataFileReadOnly) ? 0 : reader->lastError;
              }),
              32);
}

TEST_F(DataFileTest, ReadWriteSeekAndLength)
{
    File file = new_file();
    ASSERT_TRUE(file->Create(path("data").record()));
    ASSERT_TRUE(write(*file, std::string(100, 'x')));
    ASSERT_TRUE(file->SetPosition(50));
    // Position 50 lies beyond the new length of 10. The length must change without the position
    // ending up at 10.
    ASSERT_TRUE(file->SetLength(10));
    EXPECT_EQ(file->GetLength(), 10u);
    EXPECT_EQ(file->GetPosition(), 50u) << "the position comes back, beyond the end";
    EXPECT_TRUE(file->IsEOF());
    uint8_t byte = 0;
    // Starts at 7 so that the 0 checked below must have been written by the call.
    uint32_t got = 7;
    EXPECT_TRUE(file->Read(&byte, 1, &got)) << "reading at the end succeeds with nothing";
    EXPECT_EQ(got, 0u);
    ASSERT_TRUE(file->SetPosition(4));
    // From position 4 to the length of 10 there are six bytes.
    EXPECT_EQ(read_all(*file), "xxxxxx");
    EXPECT_EQ(file->lastError, 0);
    file->Flush();
    EXPECT_EQ(file->lastError, 0);
    file->Close();

    File reader = new_file();
    ASSERT_TRUE(reader->Open(path("data").record(), kDataFileReadOnly));
    EXPECT_FALSE(write(*reader, "y")) << "a read-only stream refuses writes";
    // 5 is ERROR_ACCESS_DENIED. The mode of the open decides, as the scratch file itself is
    // writable.
    EXPECT_EQ(reader->lastError, 5);
    EXPECT_FALSE(reader->SetLength(0));
    EXPECT_EQ(content("data"), std::string(10, 'x'));
}

// ReadAt reads what SetPosition and Read read, from the start, inside, up
// to the end and past it, and leaves the position where they leave it;
// at a position the file cannot take, and without a handle, it fails as
// they do.
TEST_F(DataFileTest, ReadAtReadsWhatSetPositionAndReadRead)
{
    File file = new_file();
    ASSERT_TRUE(file->Create(path("data").record()));
    ASSERT_TRUE(write(*file, "0123456789abcdef"));
    struct Case { uint64_t at; uint32_t count; char const* why; };
    // The file holds 16 bytes, so 8 bytes from position 12 yield just "cdef". The last row catches
    // an offset cut to 32 bits: 1 << 33 would become 0, and the read would return the first byte
    // instead of nothing.
    static constexpr Case cases[] = {
        { 0, 4, "from the start" },   { 5, 3, "inside" },       { 12, 8, "across the end" },
        { 16, 2, "at the end" },      { 40, 2, "past the end" }, { 7, 0, "nothing, inside" },
        { uint64_t(1) << 33, 1, "beyond four gigabytes" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        uint8_t plain[16] = {}, at[16] = {};
        uint32_t plainGot = 99, atGot = 99;
        ASSERT_TRUE(file->SetPosition(c.at));
        bool plainRead = file->Read(plain, c.count, &plainGot);
        uint64_t plainAfter = file->GetPosition();
        ASSERT_TRUE(file->SetPosition(3));   // elsewhere, as a reader of scattered pages is
        EXPECT_EQ(file->ReadAt(c.at, at, c.count, &atGot), plainRead);
        EXPECT_EQ(atGot, plainGot);
        EXPECT_EQ(std::string(at, at + atGot), std::string(plain, plain + plainGot));
        EXPECT_EQ(file->GetPosition(), plainAfter);
    }
    // A position the file cannot take (past the largest signed offset) fails
    // the move, as SetPosition fails it: nothing is read, least of all the
    // bytes where the position stood.
    uint64_t const refused = uint64_t(1) << 63;
    EXPECT_FALSE(file->SetPosition(refused));
    // Puts the position where there is data: a ReadAt that ignored the failed move would fill the
    // buffer with "3456".
    ASSERT_TRUE(file->SetPosition(3));
    uint8_t untouched[4] = { 'u', 'u', 'u', 'u' };
    uint32_t refusedGot = 99;
    // Cleared because the refused SetPosition may have left its own error, which would satisfy the
    // check below without ReadAt setting one.
    file->lastError = 0;
    EXPECT_FALSE(file->ReadAt(refused, untouched, 4, &refusedGot));
    EXPECT_EQ(refusedGot, 0u);
    EXPECT_EQ(std::string(untouched, untouched + 4), "uuuu");
    EXPECT_NE(file->lastError, 0);
    File closed = new_file();
    uint8_t byte = 0;
    uint32_t got = 5;
    EXPECT_FALSE(closed->ReadAt(0, &byte, 1, &got));
    EXPECT_EQ(got, 0u);
    // 6 is ERROR_INVALID_HANDLE, the same answer that Read gives on an object without a handle.
    EXPECT_EQ(closed->lastError, 6);
}

TEST_F(DataFileTest, WithoutAHandleEverythingFailsButAnEmptyRead)
{
    File file = new_file();
    uint8_t byte = 0;
    uint32_t got = 3;
    // A read of zero bytes needs no handle: it succeeds and still sets the count to 0.
    EXPECT_TRUE(file->Read(&byte, 0, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(file->Read(&byte, 1, &got));
    EXPECT_EQ(file->lastError, 6);
    EXPECT_FALSE(write(*file, "x")) << "a write to a closed file is a failure, never lost silently";
    EXPECT_EQ(file->GetLength(), 0u);
    // Closing an object that was never opened succeeds, so callers need not track whether an open
    // worked.
    EXPECT_TRUE(file->Close());
}

TEST_F(DataFileTest, AFullDiskIsAWriteError)
{
    File file = new_file();
    TALVstring full;
    // On Linux /dev/full opens like a normal file and fails writes with "no space left". Open
    // takes Windows paths, so the host path is converted first. The expected 112 is
    // ERROR_DISK_FULL.
    std::u16string windows = PlatformWindowsPathFromHost("/dev/full");
    full.SetUTF16(windows.data(), uint32_t(windows.size()));
    ASSERT_TRUE(file->Open(full.record(), kDataFileReadWrite));
    EXPECT_FALSE(write(*file, "data"));
    EXPECT_EQ(file->lastError, 112);
}

TEST_F(DataFileTest, AShortWriteIsAFailure)
{
    // The file may grow to 10 bytes only: the system takes half of a 20-byte
    // write and refuses the rest.
    TALVstring name = path("limited");
    int code = in_child([&] {
        // Going over the file size limit raises SIGXFSZ, which by default kills the process.
        // Ignored, it lets the write fail with an error instead.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit { 10, 10 };
        // The hard limit is lowered as well, and an ordinary process cannot raise it again. That
        // is why this runs in a child and not in the test program.
        setrlimit(RLIMIT_FSIZE, &limit);
        File file = new_file();
        if (!file->Create(name.record()))
            return 1;
        if (write(*file, std::string(20, 'w')))
            return 2;   // success claimed for a write that was cut short
        return file->lastError;
    });
    EXPECT_EQ(code, 223) << "ERROR_FILE_TOO_LARGE";
    // The 10 bytes that fitted stay in the file; the failed write is not rolled back.
    EXPECT_EQ(content("limited"), std::string(10, 'w'));
}

TEST_F(DataFileTest, PositionsAndLengthsBeyondFourGigabytes)
{
    File file = new_file();
    ASSERT_TRUE(file->Create(path("sparse").record()));
    // 4294967301 bytes, whose low 32 bits are 5. A length or position cut to 32 bits would come
    // out as a tiny number and fail the comparisons.
    uint64_t const size = (uint64_t(1) << 32) + 5;
    ASSERT_TRUE(file->SetLength(size));
    EXPECT_EQ(file->GetLength(), size);
    ASSERT_TRUE(file->SetPosition(size - 3));
    EXPECT_EQ(file->GetPosition(), size - 3);
    ASSERT_TRUE(write(*file, "end"));
    EXPECT_EQ(file->GetPosition(), size);
    EXPECT_TRUE(file->IsEOF());
    ASSERT_TRUE(file->SetPosition(size - 4));
    // The read starts one byte before "end". That byte was never written, so it comes from the gap
    // that SetLength made and is zero. The explicit length 4 keeps the constructor from stopping
    // at it.
    EXPECT_EQ(read_all(*file), std::string("\0end", 4));
    struct stat info;
    // Asks the system for the size, so the result does not rest on DataFile's own GetLength.
    ASSERT_EQ(stat(host("sparse").c_str(), &info), 0);
    EXPECT_EQ(uint64_t(info.st_size), size);
}

TEST_F(DataFileTest, TemporaryFilesGoWhenClosedOrAtShutdown)
{
    // With a folder of its own the test can count files exactly, undisturbed by other programs or
    // runs.
    use_private_temp_folder();
    File first = new_file();
    File second = new_file();
    ASSERT_TRUE(first->CreateTemporary(nullptr));
    ASSERT_TRUE(second->CreateTemporary(nullptr));
    auto names = temporary_files();
    ASSERT_EQ(names.size(), 2u) << "two different files";
    for (auto const& name : names)
        EXPECT_EQ(name.size(), 11u) << name << ": tlt, four digits, .tmp";
    struct stat info;
    ASSERT_EQ(stat(m_temp.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the folder is private";
    ASSERT_TRUE(write(*first, "scratch"));
    EXPECT_TRUE(first->Close());
    EXPECT_EQ(temporary_files().size(), 1u);

    // Runs the shutdown work early, while the object still exists. It has to delete the file and
    // also clear the object's pointers, because the unique_ptr destroys the object later and must
    // not find a handle or cleaner that is already gone.
    DestroyShutdownObjects();   // the second was never closed
    EXPECT_TRUE(temporary_files().empty());
    EXPECT_EQ(second->cleaner, nullptr);
    EXPECT_EQ(second->handle, nullptr);
}

TEST_F(DataFileTest, DeleteOnCloseFilesGoWithAProcessThatEndsNormally)
{
    std::u16string windows = PlatformWindowsPathFromHost(host("doomed"));
    int code = in_child([&] {
        HANDLE handle = CreateFileW(windows.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return 1;
        // std::exit runs the exit handlers, which the _exit in in_child would skip, and does not
        // destroy the locals of this body. So the file can go only through work done at the end of
        // the process.
        std::exit(0);   // normal end, the handle still open
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(content("doomed"), "(none)");
}

TEST_F(DataFileTest, HandleTypes)
{
    put("bridged", "0123456789");
    File file = new_file();
    ASSERT_TRUE(file->Open(path("bridged").record(), kDataFileReadWrite));
    EXPECT_EQ(file->GetHandle(7), -1);
    EXPECT_EQ(file->GetHandle(kHandleTypeMacFileRefNum), -1);
    EXPECT_EQ(file->GetHandle(kHandleTypeWin32Handle), int32_t(reinterpret_cast<intptr_t>(file->handle)));

    // A descriptor and a C stream on the same file, sharing its position.
    ASSERT_TRUE(file->SetPosition(2));
    // The descriptor shares its offset with the file. Reading three bytes from position 2 gives
    // "234" and moves both to 5, which is why the C stream below starts with "567".
    int descriptor = file->GetHandle(kHandleTypeFileNumber);
    ASSERT_GE(descriptor, 0);
    File over_descriptor = new_file();
    ASSERT_TRUE(over_descriptor->OpenFromHandle(descriptor, kHandleTypeFileNumber));
    EXPECT_EQ(read_all(*over_descriptor, 3), "234");
    over_descriptor->Close();   // closes the descriptor it adopted

    auto* stream = reinterpret_cast<FILE*>(intptr_t(file->GetHandle(kHandleTypeFilePointer)));
    ASSERT_NE(stream, nullptr);
    // The object remembers the C stream it handed out.
    EXPECT_EQ(file->cStream, stream);
    char buffer[4] = {};
    ASSERT_EQ(fread(buffer, 1, 3, stream), 3u);
    EXPECT_EQ(std::string(buffer, 3), "567");
    File over_stream = new_file();
    ASSERT_TRUE(over_stream->OpenFromHandle(int32_t(reinterpret_cast<intptr_t>(stream)), kHandleTypeFilePointer));
    EXPECT_NE(over_stream->handle, nullptr);
    over_stream->Close();
    fclose(stream);   // its descriptor went with the adopted handle; fclose only frees the stream

    File refused = new_file();
    EXPECT_FALSE(refused->OpenFromHandle(0, kHandleTypeMacFileRefNum));
    EXPECT_FALSE(refused->OpenFromHandle(0, kHandleTypeMacFileSpecPointer));
    EXPECT_FALSE(refused->OpenFromHandle(-1, kHandleTypeFileNumber)) << "a descriptor that is not open";
    EXPECT_FALSE(refused->OpenFromHandle(0, kHandleTypeFilePointer)) << "a nil stream";

    File adopted = new_file();
    ASSERT_TRUE(adopted->OpenFromHandle(file->GetHandle(kHandleTypeWin32Handle), kHandleTypeWin32Handle));
    EXPECT_EQ(adopted->handle, file->handle);
    // Without this line both objects would close the same handle.
    adopted->handle = nullptr;   // one owner closes it
    file->Close();

    // A read-only file gives a stream that reads, whatever the mode asked.
    File reader = new_file();
    ASSERT_TRUE(reader->Open(path("bridged").record(), kDataFileReadOnly));
    auto* read_only = reinterpret_cast<FILE*>(intptr_t(reader->GetHandle(kHandleTypeFilePointer)));
    ASSERT_NE(read_only, nullptr);
    ASSERT_EQ(fread(buffer, 1, 3, read_only), 3u);
    EXPECT_EQ(std::string(buffer, 3), "012");
    fclose(read_only);
}

TEST_F(DataFileTest, AFailedTemporaryFolderIsReported)
{
    // A temporary folder that someone else could enter is never used.
    use_private_temp_folder();
    ASSERT_EQ(mkdir(m_temp.c_str(), 0777), 0);
    // mkdir applies the umask, so its 0777 may come out narrower. chmod makes sure that the folder
    // really is open to others, which is the condition under test.
    ASSERT_EQ(chmod(m_temp.c_str(), 0777), 0);
    File file = new_file();
    ReportRecorder reports;
    EXPECT_FALSE(file->CreateTemporary(nullptr));
    auto taken = reports.take();
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken[0].module, "DataFile");
    EXPECT_EQ(taken[0].condition, "GetTempPathW");
    EXPECT_NE(file->lastError, 0);
    // No file was made, so nothing may be left registered for deletion at shutdown.
    EXPECT_EQ(file->cleaner, nullptr);
}

TEST_F(DataFileTest, OutsideTheWindowsNtFamilyPathsGoInTheSystemEncoding)
{
    // The destructor switches the mode off again, so a failed assertion that leaves the test early
    // does not carry it into later tests. The cached answer is reset with each change, or
    // SystemIsWindowsNT would go on giving the old one.
    struct Windows9x {
        Windows9x() { set(true); }
        ~Windows9x() { set(false); }
        static void set(bool on)
        {
            PlatformReportWindows9xForTesting(on);
            SystemResetWindowsNTCacheForTesting();
        }
    };
    // Held by pointer so that the mode can be ended before the final checks, ahead of the end of
    // the scope.
    auto system = std::make_unique<Windows9x>();
    ASSERT_FALSE(SystemIsWindowsNT());
    use_private_temp_folder();
    {
        File file = new_file();
        TALVstring name = path("caf\u00e9");   // UTF-16, converted to code page 1252 for the call
        ASSERT_TRUE(file->Create(name.record()));
        ASSERT_TRUE(write(*file, "ansi"));
        // Both files close at the end of this block, with the mode still on, so the deletion of
        // the temporary file is covered too.
        File temporary = new_file();
        EXPECT_TRUE(temporary->CreateTemporary(nullptr));
        EXPECT_EQ(temporary_files().size(), 1u);
    }
    system.reset();
    // The é is the single byte E9 in code page 1252 and the two bytes C3 A9 in the host name, so
    // the name has to be converted back on its way to the disk.
    EXPECT_EQ(content("caf\xC3\xA9"), "ansi") << "the name on disk is UTF-8";
    EXPECT_TRUE(temporary_files().empty());
}
