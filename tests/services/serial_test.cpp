// tests/services/serial_test.cpp: the Serial class and its driver over a
// pseudo-terminal pair; the test holds the master side, and a second
// descriptor of the port's side that tells when sent bytes wait there.
#include "arrays/array_object.h"
#include "platform/system/comm_ports.h"
#include "platform/system/registry.h"
#include "runtime/application/pollables.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "services/serial/serial_control.h"
#include "tests/services/scratch_registry.h"
#include "tests/support/raise_capture.h"
#include "tests/support/string_bytes.h"
#include "tests/support/work_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {


// What the event handlers saw.
struct Events {
    int dataAvailable = 0;
    std::vector<int32_t> errors;
    // One inner vector per event, holding the line numbers in the order the event's array had
    // them.
    std::vector<std::vector<int32_t>> lineChanges;
};
// Global because the handlers are plain functions that get no context. SetUp clears it, and a test
// that checks several cases in one body clears it again where old events would blur the next
// check.
Events g_events;

void on_data(RuntimeObject*) { ++g_events.dataAvailable; }
// The event passes only the object, so the code is read from its mLastError; the control has to
// store the error before it fires the event.
void on_serial_error(RuntimeObject* serial) { g_events.errors.push_back(reinterpret_cast<SerialControl*>(serial)->mLastError); }
void on_lines(RuntimeObject*, ArrayObject* lines)
{
    auto const* values = static_cast<int32_t const*>(lines->buffer);
    // An upper bound is the last index, not the count: a bound of 1 gives the two values at 0 and
    // 1. The values are copied, so the record does not depend on the array's lifetime.
    g_events.lineChanges.emplace_back(values, values + lines->upperBounds[0] + 1);
}

// Puts a pseudo-terminal behind COM1 on top of the scratch registry. The base is set up first and
// torn down last, because the port map is written into its folder.
class SerialTest : public ScratchRegistryTest {
protected:
    void SetUp() override
    {
        ScratchRegistryTest::SetUp();
        g_events = Events {};
        // An empty port map: only the ports the environment names exist.
        HKEY map;
        // The key lies under HKEY_LOCAL_MACHINE, so the base fixture must already have made the
        // machine part writable.
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &map, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(map);
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(grantpt(m_master), 0);
        ASSERT_EQ(unlockpt(m_master), 0);
        // ptsname returns a buffer that its next call may overwrite, so the name is copied into a
        // string.
        m_slave = ptsname(m_master);
        // Opened before the port is, which opens it exclusively; it reads
        // nothing, it only counts the bytes that wait for the port's reads.
        m_watch = open(m_slave.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(m_watch, 0);
        m_arrivals = epoll_create1(EPOLL_CLOEXEC);
        ASSERT_GE(m_arrivals, 0);
        epoll_event watch {};
        // Edge-triggered, so that a new arrival wakes the wait while older bytes are still unread.
        // A level-triggered watch would return at once for those older bytes, and the loop in
        // to_device would spin.
        watch.events = EPOLLIN | EPOLLET;
        ASSERT_EQ(epoll_ctl(m_arrivals, EPOLL_CTL_ADD, m_watch, &watch), 0);
        setenv("TALVEX_COM1", m_slave.c_str(), 1);
        // Variables inherited from the caller's environment would add ports, and the port list
        // test expects an exact count.
        for (int n = 2; n <= 256; ++n)
            unsetenv(("TALVEX_COM" + std::to_string(n)).c_str());
    }
    void TearDown() override
    {
        // This status is held outside the fixture, so raised lines would carry over into the next
        // test.
        PlatformCommSetPseudoModemStatusForTesting(0);
        unsetenv("TALVEX_COM1");
        unsetenv("TALVEX_COM3");
        // TearDown also runs after a failed assertion in SetUp, so a descriptor can still be -1
        // here. A test that closes the master itself sets it to -1 for the same reason: its number
        // may belong to something else by now.
        if (m_arrivals >= 0)
            close(m_arrivals);
        if (m_watch >= 0)
            close(m_watch);
        if (m_master >= 0)
            close(m_master);
        ScratchRegistryTest::TearDown();
    }

    // A new Serial object whose events reach the handlers above.
    RuntimeObject* new_serial()
    {
        RuntimeObject* object = CreateInstance(SerialDefinition());
        // The handlers go into a copy of the event table, so the table that CreateInstance
        // supplied stays as it was. The position decides the event: 0 is arriving data, 1 an
        // error, 2 a line change.
        auto* table = static_cast<EventTableEntry*>(RuntimeAllocateBlock(3 * sizeof(EventTableEntry)));
        std::memcpy(table, object->eventTable, 3 * sizeof(EventTableEntry));
        table[0].vector = reinterpret_cast<void*>(on_data);
        table[1].vector = reinterpret_cast<void*>(on_serial_error);
        table[2].vector = reinterpret_cast<void*>(on_lines);
        object->eventTable = table;
        return object;
    }

    // What the port wrote, read until `count` bytes have come, with
    // whatever else has already come after them.
    std::string from_device(size_t count)
    {
        std::string bytes;
        pollfd ready { m_master, POLLIN, 0 };
        // Until enough bytes have come, a poll may wait as long as the hang guard; after that the
        // wait is 0 and the loop takes only what is already there. A count of 0 therefore drains
        // without waiting. If the guard runs out, the short result is returned and the caller's
        // comparison fails.
        int wait = count > 0 ? kHangGuardMs : 0;
        while (poll(&ready, 1, wait) > 0) {
            char buffer[256];
            ssize_t got = read(m_master, buffer, sizeof buffer);
            // poll also returns for a hang-up, where read gives no bytes; without this exit the
            // loop would spin.
            if (got <= 0)
                break;
            bytes.append(buffer, size_t(got));
            if (bytes.size() >= count)
                wait = 0;
        }
        return bytes;
    }
    std::string from_device(std::string const& expected) { return from_device(expected.size()); }

    // Sends bytes to the port and returns once they wait in its input, where
    // its next read finds them: the device's write only hands them to the
    // kernel, which moves them on later. Each arrival wakes the watch, edge
    // by edge, also while earlier bytes wait unread.
    void to_device(std::string const& bytes)
    {
        // Bytes still unread count towards the target: sending "one", "two" and "three" without a
        // poll between them expects 3, 6 and then 11. Nothing else may read the port meanwhile, or
        // the target is not reached. The port must have been opened before, because a new terminal
        // is line-buffered and does not count bytes that lack a line end.
        int const expected = input_waiting() + int(bytes.size());
        ASSERT_EQ(write(m_master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        epoll_event arrival {};
        // One arrival may bring just part of the bytes, so the count is checked again after each
        // wake. When the guard runs out, the loop ends and the assertion below reports it.
        while (input_waiting() < expected && epoll_wait(m_arrivals, &arrival, 1, kHangGuardMs) > 0) { }
        ASSERT_EQ(input_waiting(), expected) << "the bytes did not reach the port";
    }
    int input_waiting() const
    {
        // FIONREAD tells how many bytes wait without taking them, so the port still gets them all.
        // A failed call gives -1 and not a false 0.
        int count = 0;
        return ioctl(m_watch, FIONREAD, &count) == 0 ? count : -1;
    }
    std::string stty()
    {
        // The redirection puts stty's own error text into the result, where a failing expectation
        // prints it.
        std::string command = "stty -a -F " + m_slave + " 2>&1";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[512];
            while (fgets(buffer, sizeof buffer, pipe))
                out += buffer;
            pclose(pipe);
        }
        // Line ends become spaces and the text gets one at either end, so a setting can be
        // searched as a whole word. Without the surrounding spaces, "cstopb" would also be found
        // inside "-cstopb".
        for (char& c : out)
            if (c == '\n')
                c = ' ';
        return " " + out + " ";
    }

    // In milliseconds, so 30 seconds. It only bounds a hang; the waits end as soon as the bytes
    // are there.
    static constexpr int kHangGuardMs = 30000;
    int m_master { -1 };
    int m_watch { -1 };
    int m_arrivals { -1 };   // an edge each time bytes reach the port's input
    std::string m_slave;
};

// Views the object through the control's layout, so it is valid only for objects made from
// SerialDefinition.
SerialControl* ctl(RuntimeObject* o) { return reinterpret_cast<SerialControl*>(o); }

// Gives the reference back at the end of the scope, also when a failed ASSERT returns early from
// the test. A copy would release the same reference twice.
struct HeldSerial {
    RuntimeObject* object;
    ~HeldSerial() { RuntimeUnlockObject(object); }
};

} // namespace

TEST_F(SerialTest, ANewSerialHasTheDefaultSettings)
{
    HeldSerial s { new_serial() };
    SerialControl* c = ctl(s.object);
    // Before the first open this is an index into the rates, not a rate; a successful open
    // replaces it with the rate in bits per second.
    EXPECT_EQ(c->mBaud, 13);
    EXPECT_EQ(c->mBits, 3);
    EXPECT_EQ(c->mStop, 0);
    EXPECT_EQ(c->mParity, 0);
    EXPECT_EQ(c->mPort, 0);
    EXPECT_FALSE(LineStateGetter(s.object, 1)) << "closed: every line reads false";
    // The wanted state is already on, so the false read above comes from the port being closed and
    // not from this field.
    EXPECT_EQ(c->mRTSState, 1);
    EXPECT_EQ(c->mDTRState, 0);
    EXPECT_EQ(c->mXONFlow | c->mDTRFlow | c->mCTSFlow, 0);
    EXPECT_EQ(c->mLastError, 0);
    // The two getters mark a closed port differently: -1 for the Win32 handle, 0 for the
    // descriptor.
    EXPECT_EQ(GetWin32DriverHandle(s.object, 0), -1);
    EXPECT_EQ(GetPosixDescriptor(s.object, 0), 0);
    EXPECT_TRUE(HasSerialControls());
}

TEST_F(SerialTest, BytesTravelBothWaysAndDataAvailableFiresOncePerPoll)
{
    HeldSerial s { new_serial() };
    ASSERT_TRUE(serialOpen(s.object));
    EXPECT_TRUE(serialOpen(s.object)) << "open again changes nothing";
    EXPECT_TRUE(LineStateGetter(s.object, 1)) << "RequestToSend once open";
    // The last two bytes show that a control character and a byte above 0x7F pass through
    // unchanged.
    serialWrite(s.object, str("hello \x01\xFF").record());
    EXPECT_EQ(from_device("hello \x01\xFF"), "hello \x01\xFF");
    EXPECT_TRUE(SerialEof(s.object)) << "all written bytes have gone";

    to_device("one");
    to_device("two");
    to_device("three");
    // One poll takes in all three sends, 3 + 3 + 5 = 11 bytes, and fires a single event for them.
    RunFireSerial();
    EXPECT_EQ(g_events.dataAvailable, 1);
    RunFireSerial();
    EXPECT_EQ(g_events.dataAvailable, 1) << "unread bytes do not fire again";
    EXPECT_EQ(SerialBytesAvailable(s.object, 0), 11);
    // A count of zero or less gives an empty string and takes nothing: the read of 3 further down
    // still begins with "one".
    EXPECT_EQ(bytes_of(serialRead(s.object, 0, nullptr)), "");
    EXPECT_EQ(bytes_of(serialRead(s.object, -5, nullptr)), "");
    EXPECT_EQ(bytes_of(serialRead(s.object, 3, nullptr)), "one");
    // Looking ahead leaves the bytes in place, so the next read returns the same eight. Asking for
    // 100 gives what there is and does not wait for more.
    EXPECT_EQ(bytes_of(serialLookahead(s.object, nullptr)), "twothree");
    EXPECT_EQ(bytes_of(serialRead(s.object, 100, nullptr)), "twothree");
    to_device("last");
    PollAllPollables();   // the idle pass
    EXPECT_EQ(g_events.dataAvailable, 2);
    EXPECT_EQ(bytes_of(serialReadAll(s.object, nullptr)), "last");
    EXPECT_TRUE(g_events.errors.empty());
}

TEST_F(SerialTest, ClosingKeepsUnsentBytesAndDropsUnreadOnes)
{
    HeldSerial s { new_serial() };
    ASSERT_TRUE(serialOpen(s.object));
    to_device("unread");
    RunFireSerial();
    serialClose(s.object);
    EXPECT_EQ(SerialBytesAvailable(s.object, 0), 0);
    // Set by hand because serialWrite on a closed port would open it first.
    ctl(s.object)->mOutput = str("queued").leak();   // as a write the device had not taken
    to_device("more");
    RunFireSerial();
    // The one event is from the poll before the close; the bytes sent since then add none.
    EXPECT_EQ(g_events.dataAvailable, 1) << "a closed port fires nothing";
    ASSERT_TRUE(serialOpen(s.object));
    from_device(0);   // what came before is of no interest
    // No poll runs after the reopening, so the wait cannot count on one to send the queued bytes.
    serialXmitWait(s.object);
    EXPECT_EQ(from_device("queued"), "queued");
    EXPECT_EQ(SerialBytesLeftToSend(s.object, 0), 0);
}

TEST_F(SerialTest, ShutdownClosesEveryOpenPortAndLeavesTheObjects)
{
    HeldSerial open { new_serial() };
    // Never opened, so the shutdown also meets an object that has no port to close.
    HeldSerial closed { new_serial() };
    ASSERT_TRUE(serialOpen(open.object));
    SerialShutdown();
    EXPECT_EQ(ctl(open.object)->mOpen, 0);
    EXPECT_EQ(ctl(open.object)->hCom, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ctl(closed.object)->mOpen, 0);
    EXPECT_TRUE(HasSerialControls()) << "the objects stay polled";
    // A port opens once at a time, so this also shows that the shutdown let go of the device.
    ASSERT_TRUE(serialOpen(open.object)) << "a shut port opens again";
}

TEST_F(SerialTest, SettingsReachTheDevice)
{
    struct Case { int32_t baud; int16_t bits, stop, parity; bool xon, cts; std::vector<char const*> stty; };
    // Baud takes an index (8 for 9600, 14 for 115200, 16 for 57600) or the rate itself. Bits 0 to
    // 3 stand for 5 to 8 data bits, and stop 0, 1 and 2 for 1, 1.5 and 2 stop bits. Termios has
    // one flag for more than one stop bit, so 1.5 shows as cstopb too.
    Case const cases[] = {
        { 8, 3, 0, 0, false, false, { "speed 9600 baud", " -cstopb ", " -crtscts ", " -ixon " } },
        { 9600, 2, 2, 1, false, true, { "speed 9600 baud", " cstopb ", " crtscts " } },
        { 14, 1, 0, 2, true, true, { "speed 115200 baud", " ixon ", " ixoff ", " -crtscts " } },
        { 16, 0, 1, 0, false, false, { "speed 57600 baud", " cstopb " } },
        { -1, 3, 0, 0, false, false, { "speed 57600 baud" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.baud);
        // Released at the end of each round, which frees the port; otherwise the next round's open
        // would fail.
        HeldSerial s { new_serial() };
        SerialControl* control = ctl(s.object);
        control->mBaud = c.baud;
        control->mBits = c.bits;
        control->mStop = c.stop;
        control->mParity = c.parity;
        control->mXONFlow = c.xon;
        control->mCTSFlow = c.cts;
        ASSERT_TRUE(serialOpen(s.object));
        EXPECT_TRUE(g_events.errors.empty());
        // The index is gone after the open: 8 reads back as 9600.
        EXPECT_EQ(control->mBaud, SerialRateOf(c.baud)) << "Baud reads the programmed rate";
        std::string settings = stty();
        for (char const* expected : c.stty)
            EXPECT_NE(settings.find(expected), std::string::npos) << expected << " in" << settings;
    }
}

// Whether the kernel's free-rate termios call is reachable (an emulator of
// the i386 system calls may lack it).
bool free_rates_available(std::string const& device)
{
    struct { uint32_t flags[4]; uint8_t line, cc[19]; uint32_t ispeed, ospeed; } settings;
    // 16 bytes of flags, 20 of line and control characters and 8 of speeds make 44. _IOR builds
    // the size into the request number, so padding would ask the kernel for a call it does not
    // know.
    static_assert(sizeof settings == 44);
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // Reads the settings and changes nothing. The test on fd comes first, so a failed open counts
    // as not reachable without an ioctl on -1.
    bool reachable = fd >= 0 && ioctl(fd, _IOR('T', 0x2A, decltype(settings)), &settings) == 0;
    if (fd >= 0)
        close(fd);
    return reachable;
}

TEST_F(SerialTest, RatesWithoutATermiosConstantStillProgram)
{
    if (!free_rates_available(m_slave))
        GTEST_SKIP() << "the free-rate termios call is not reachable here";
    HeldSerial s { new_serial() };
    ctl(s.object)->mBaud = 9;   // 14400
    ASSERT_TRUE(serialOpen(s.object));
    DCB state {};
    // Asks the device for its rate, so the check does not rest on the object's own field, which is
    // compared after it.
    ASSERT_TRUE(GetCommState(ctl(s.object)->hCom, &state));
    EXPECT_EQ(state.BaudRate, 14400u);
    EXPECT_EQ(ctl(s.object)->mBaud, 14400);
}

TEST_F(SerialTest, IllegalCombinationsRaiseAndLeaveThePortOpen)
{
    struct Case { int16_t bits, stop; char const* message; };
    // 1.5 stop bits go with 5 data bits but not with 7 or 8, and 2 stop bits go with 8 but not
    // with 5. A null message marks a pair that is accepted.
    Case const cases[] = {
        { 0, 2, "Illegal combination of properties.  You cannot have 5 bits with 2 stop bits." },
        { 3, 1, "Illegal combination of properties.  You cannot have 8 bits with 1.5 stop bits." },
        { 2, 1, "Illegal combination of properties.  You cannot have 7 bits with 1.5 stop bits." },
        { 0, 1, nullptr },
        { 3, 2, nullptr },
    };
    for (auto const& c : cases) {
        RaiseRecorder raises;
        HeldSerial s { new_serial() };
        ctl(s.object)->mBits = c.bits;
        ctl(s.object)->mStop = c.stop;
        // The open returns true even when the settings are refused, so a caller learns of the
        // refusal from the exception and not from the result.
        EXPECT_TRUE(serialOpen(s.object));
        EXPECT_TRUE(ctl(s.object)->mOpen) << "open, with the device's previous settings";
        if (c.message) {
            EXPECT_TRUE(raises.takeOnly({ "UnsupportedFormatException", c.message, 0 }));
            EXPECT_EQ(ctl(s.object)->mBaud, 13) << "nothing was programmed";
        } else {
            EXPECT_EQ(raises.count(), 0u);
        }
    }
}

// Each block has its own scope, so its object gives the port back before the next block opens it,
// and the events are cleared in between.
TEST_F(SerialTest, FailuresSetLastErrorAndFireError)
{
    {
        HeldSerial s { new_serial() };
        // DTR as flow control and DTR held on by hand exclude each other, which gives exactly one
        // error.
        ctl(s.object)->mDTRFlow = 1;
        ctl(s.object)->mDTRState = 1;
        EXPECT_TRUE(serialOpen(s.object));
        EXPECT_EQ(g_events.errors, std::vector<int32_t>({ kSerialInvalidOptions }));
        EXPECT_EQ(ctl(s.object)->mBaud, 13) << "the rate is stored only when the reset went through";
    }
    g_events = Events {};
    {
        HeldSerial s { new_serial() };
        ctl(s.object)->mDTRFlow = 1;   // handshaking has no termios form
        serialOpen(s.object);
        EXPECT_EQ(g_events.errors, std::vector<int32_t>({ kSerialInvalidOptions }));
        EXPECT_TRUE(SerialError(s.object));
    }
    g_events = Events {};
    {
        HeldSerial s { new_serial() };
        // Ports count from 0, so 5 means COM6, whose variable SetUp removed.
        ctl(s.object)->mPort = 5;   // COM6 is not there
        // Writing to a closed port opens it first. That open fails with 2, file not found, and the
        // bytes are dropped instead of queued, as the next check shows.
        serialWrite(s.object, str("lost").record());
        EXPECT_EQ(g_events.errors, std::vector<int32_t>({ 2 }));
        EXPECT_EQ(SerialBytesLeftToSend(s.object, 0), 0);
        serialWrite(s.object, str("").record());
        EXPECT_EQ(g_events.errors.size(), 1u) << "an empty write does not open";
    }
    g_events = Events {};
    {
        HeldSerial first { new_serial() };
        HeldSerial second { new_serial() };
        ASSERT_TRUE(serialOpen(first.object));
        EXPECT_FALSE(serialOpen(second.object)) << "a port opens once";
        EXPECT_EQ(g_events.errors, std::vector<int32_t>({ 5 })) << "code 5 is not translated";
    }
    // Invalid handle (6) and invalid parameter (87) get codes of Serial's own. Access denied (5)
    // comes back as it is, like the 2 further up.
    EXPECT_EQ(SerialMapWin32Error(6), 100);
    EXPECT_EQ(SerialMapWin32Error(87), 102);
    EXPECT_EQ(SerialMapWin32Error(5), 5);
}

TEST_F(SerialTest, LineErrorsOfTheDeviceFireBreakThenFraming)
{
    HeldSerial s { new_serial() };
    ASSERT_TRUE(serialOpen(s.object));
    struct Case { DWORD errors; std::vector<int32_t> codes; char const* why; };
    Case const cases[] = {
        { CE_BREAK, { kSerialBreak }, "a break condition" },
        { CE_FRAME, { kSerialFraming }, "a framing error" },
        { CE_BREAK | CE_FRAME, { kSerialBreak, kSerialFraming }, "both in one poll, the break first" },
        { 0x1, {}, "another error bit is cleared without a report" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        g_events = Events {};
        // The hook adds the errors to what the port reports, and the next poll takes them. The
        // second poll below runs without adding more, so an event there would mean that the errors
        // had not been cleared.
        PlatformCommAddLineErrorsForTesting(c.errors);
        RunFireSerial();
        EXPECT_EQ(g_events.errors, c.codes);
        EXPECT_EQ(ctl(s.object)->mOpen, 1) << "the port stays open";
        g_events = Events {};
        RunFireSerial();
        EXPECT_TRUE(g_events.errors.empty()) << "reported once";
    }
}

TEST_F(SerialTest, AWriteThatFailsAtOnceIsToldAndKeptForTheNextPoll)
{
    HeldSerial s { new_serial() };
    ASSERT_TRUE(serialOpen(s.object));
    close(m_master);   // the device goes away: writes fail with an I/O error
    // Keeps TearDown from closing the same number again.
    m_master = -1;
    serialWrite(s.object, str("kept").record());
    ASSERT_EQ(g_events.errors.size(), 1u);
    EXPECT_NE(g_events.errors[0], 0);
    EXPECT_EQ(SerialBytesLeftToSend(s.object, 0), 4) << "nothing was taken";
    // A write that failed at once is not in flight. If the flag stayed set, the wait below would
    // look for a completion that does not come.
    EXPECT_FALSE(ctl(s.object)->mWritePending);
    RunFireSerial();
    EXPECT_EQ(g_events.errors.size(), 2u) << "the next poll tries again, and tells again";
    // The write, the poll and this wait each make one attempt, so the errors count 1, 2, 3.
    serialXmitWait(s.object);   // returns: no write is in flight and a new one fails
    EXPECT_EQ(g_events.errors.size(), 3u);
}

TEST_F(SerialTest, WatchedLinesReportTheirChanges)
{
    HeldSerial s { new_serial() };
    ASSERT_TRUE(serialOpen(s.object));
    // One dimension with an upper bound of 1, which makes two elements.
    ArrayObject* lines = CreateArray(1, kArrayInt32, 1);
    static_cast<int32_t*>(lines->buffer)[0] = 4;    // LineCTS
    static_cast<int32_t*>(lines->buffer)[1] = 32;   // LineDSR
    SerialWatchLines(s.object, lines);
    // The lines are still as they were when the watch began, so this poll has no change to report.
    RunFireSerial();
    EXPECT_TRUE(g_events.lineChanges.empty());
    PlatformCommSetPseudoModemStatusForTesting(MS_CTS_ON | MS_DSR_ON);
    RunFireSerial();
    // The status is the same as in the poll before, so there is no second event; both lines that
    // rose came together in the first.
    RunFireSerial();
    ASSERT_EQ(g_events.lineChanges.size(), 1u);
    EXPECT_EQ(g_events.lineChanges[0], std::vector<int32_t>({ 4, 32 }));
    // The watch names a line by its bit and the getter by the bit's position: 4 is 1 << 2 and 32
    // is 1 << 5, hence 2 and 5.
    EXPECT_TRUE(LineStateGetter(s.object, 2));
    EXPECT_TRUE(LineStateGetter(s.object, 5));

    static_cast<int32_t*>(lines->buffer)[0] = -1;
    SerialWatchLines(s.object, lines);
    // Both lines drop, a change that would fire if they were still watched.
    PlatformCommSetPseudoModemStatusForTesting(0);
    RunFireSerial();
    EXPECT_EQ(g_events.lineChanges.size(), 1u) << "-1 stops the events";
    RuntimeUnlockArray(lines);

    // DataTerminalReady changes the line at the next reset only.
    LineStateSetter(s.object, 0, true);
    // The getter already gives the new value, before the reset passes it on to the device.
    EXPECT_TRUE(LineStateGetter(s.object, 0));
    serialReset(s.object);
    EXPECT_TRUE(g_events.errors.empty());
}

TEST_F(SerialTest, HeldEventsMoveNothingUntilResumed)
{
    HeldSerial s { new_serial() };
    ASSERT_TRUE(serialOpen(s.object));
    to_device("held");
    // Suspensions are counted: two need two resumes, so the poll after the first resume still
    // moves nothing.
    SerialSuspendEvents();
    SerialSuspendEvents();
    RunFireSerial();
    SerialResumeEvents();
    RunFireSerial();
    // The bytes still wait in the terminal's input and not in the control's buffer, so none are
    // lost; the poll after the second resume takes all four.
    EXPECT_EQ(SerialBytesAvailable(s.object, 0), 0);
    SerialResumeEvents();
    RunFireSerial();
    EXPECT_EQ(SerialBytesAvailable(s.object, 0), 4);
    EXPECT_EQ(g_events.dataAvailable, 1);
}

// Mended: each poll copied the whole unread input to add what arrived, and
// each Read copied everything it left behind, so a burst of lines read one
// Read a line cost work quadratic in the burst. Counted, not timed: the
// bytes moved for arrival and reading stay within a small multiple of the
// bytes, and every line comes out whole and in order, with a look ahead at
// the points where the buffer is compacted.
TEST_F(SerialTest, LinesArriveAndAreReadInWorkLinearInTheBytes)
{
    constexpr uint32_t kLines = 100000;
    constexpr uint32_t kLineLength = 16;
    std::string burst;
    burst.reserve(kLines * kLineLength);
    // Fifteen digits and the carriage return fill the 16 bytes of a line; the extra one is for the
    // terminating zero.
    char line[kLineLength + 1];
    for (uint32_t i = 0; i < kLines; ++i) {
        std::snprintf(line, sizeof line, "%015u\r", i);
        burst += line;
    }
    HeldSerial s { new_serial() };
    ASSERT_TRUE(serialOpen(s.object));
    // This thread both fills the terminal and empties it, so a write that blocked on a full buffer
    // would wait for ever.
    ASSERT_EQ(fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK), 0);
    uint64_t const before = CountedWork();
    // The burst is 1,600,000 bytes, so the limit is 8,000,000 bytes moved. Copying the rest on
    // every read would move about 800,000 bytes a line on average, some 80 billion in all.
    uint64_t const mostWork = 5 * uint64_t(burst.size());
    size_t sent = 0;
    // The limit on the rounds ends the loop if bytes stop arriving; the assertion after it then
    // fails.
    for (int polls = 0; uint32_t(SerialBytesAvailable(s.object, 0)) < burst.size() && polls < 1000000; ++polls) {
        if (sent < burst.size()) {
            ssize_t const n = write(m_master, burst.data() + sent, std::min<size_t>(4096, burst.size() - sent));
            // A full terminal gives -1 and a nearly full one takes part of the block; sent grows
            // by what was really taken, so the next round goes on from there.
            sent += n > 0 ? size_t(n) : 0;
        }
        serialTick(s.object);
    }
    ASSERT_EQ(uint32_t(SerialBytesAvailable(s.object, 0)), burst.size());
    EXPECT_LE(CountedWork() - before, mostWork) << "bytes moved by arrival";

    SerialSuspendEvents();   // the reads below poll nothing
    uint32_t wrong = 0;
    uint32_t framed = 0;
    // The loop also stops once the work passes the limit, so a quadratic cost fails soon, with
    // framed short of kLines, instead of running for a very long time.
    for (; framed < kLines && CountedWork() - before <= mostWork; ++framed) {
        std::snprintf(line, sizeof line, "%015u\r", framed);
        // Mismatches are counted, so a fault gives one failure and not up to 100,000 messages.
        wrong += bytes_of(serialRead(s.object, int32_t(kLineLength), nullptr)) != line;
        uint32_t const left = uint32_t(SerialBytesAvailable(s.object, 0));
        // Holds twice: after 50,000 lines, with 800,000 bytes left, and after 99,999 lines, with
        // 16 left.
        if (left == burst.size() / 2 || left == kLineLength) {
            // As many read as are left, and the last line.
            EXPECT_EQ(bytes_of(serialLookahead(s.object, nullptr)), burst.substr(burst.size() - left));
        }
    }
    SerialResumeEvents();
    EXPECT_EQ(framed, kLines);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(SerialBytesAvailable(s.object, 0), 0);
    EXPECT_EQ(bytes_of(serialRead(s.object, 1, nullptr)), "") << "an empty buffer gives nothing";
    EXPECT_LE(CountedWork() - before, mostWork) << "bytes moved for " << burst.size();
}

TEST_F(SerialTest, ThePortListCountsThePortsThatExist)
{
    setenv("TALVEX_COM3", m_slave.c_str(), 1);
    // COM1 and COM3 exist and COM2 does not. Indexes run over the existing ports without gaps, so
    // index 1 is COM3.
    EXPECT_EQ(getSerialPortCount(nullptr, 0), 2);
    RuntimeObject* port = getSerialPort(nullptr, 1);
    ASSERT_NE(port, nullptr);
    auto* p = reinterpret_cast<SerialPortObject*>(port);
    EXPECT_EQ(borrowed_bytes(p->name), "COM3");
    EXPECT_EQ(borrowed_bytes(p->inputDriverName), "\\\\.\\COM3");
    EXPECT_EQ(p->maximumSpeed, 230400);
    EXPECT_EQ(p->ratedSpeed, 230400);

    // A Serial opens the device its SerialPort names.
    HeldSerial s { new_serial() };
    ctl(s.object)->mSerialPort = port;   // the object's reference
    ASSERT_TRUE(serialOpen(s.object));
    serialWrite(s.object, str("via COM3").record());
    EXPECT_EQ(from_device("via COM3"), "via COM3");

    serialClose(s.object);   // a port in use cannot be probed by its path
    RaiseRecorder raises;
    // With two ports, 2 is the first index past the end. Each round takes its exception out of the
    // recorder, so the next one starts with none.
    for (int32_t index : { 2, -1, 256 }) {
        EXPECT_EQ(getSerialPort(nullptr, index), nullptr);
        EXPECT_TRUE(raises.takeOnly("OutOfBoundsException")) << index;
    }
    RuntimeObject* by_path = getSerialPortByPath(nullptr, str(m_slave.c_str()).record());
    ASSERT_NE(by_path, nullptr);
    // A port found by its path has that path as its name, not a COM name.
    EXPECT_EQ(borrowed_bytes(reinterpret_cast<SerialPortObject*>(by_path)->name), m_slave);
    RuntimeUnlockObject(by_path);
    EXPECT_EQ(getSerialPortByPath(nullptr, str("/dev/no-such-port").record()), nullptr);
    EXPECT_EQ(getSerialPortByPath(nullptr, str("").record()), nullptr);
}

TEST(SerialTermios, ControlBlocksMapToTermiosFlags)
{
    struct Case { BYTE size, parity, stop; bool cts, xon; tcflag_t cflag; tcflag_t iflag; };
    // Either parity turns on input checking, and odd parity adds PARODD. 1.5 and 2 stop bits both
    // become CSTOPB.
    Case const cases[] = {
        { 8, NOPARITY, ONESTOPBIT, false, false, CS8, 0 },
        { 7, ODDPARITY, TWOSTOPBITS, false, false, CS7 | PARENB | PARODD | CSTOPB, INPCK },
        { 6, EVENPARITY, ONESTOPBIT, true, false, CS6 | PARENB | CRTSCTS, INPCK },
        { 5, NOPARITY, ONE5STOPBITS, false, true, CS5 | CSTOPB, IXON | IXOFF },
    };
    for (auto const& c : cases) {
        DCB dcb {};
        dcb.ByteSize = c.size;
        dcb.Parity = c.parity;
        dcb.StopBits = c.stop;
        dcb.fOutxCtsFlow = c.cts;
        // The two directions are separate flags in a DCB; set together they give both IXON and
        // IXOFF.
        dcb.fOutX = dcb.fInX = c.xon;
        termios settings {};
        PlatformCommTermiosFromDcb(dcb, settings);
        // Limits the comparison to the flags a case decides; CLOCAL, set in every case, is checked
        // on its own below.
        tcflag_t mask = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;
        EXPECT_EQ(settings.c_cflag & mask, c.cflag) << int(c.size);
        EXPECT_EQ(settings.c_iflag & (INPCK | IXON | IXOFF), c.iflag) << int(c.size);
        // With CLOCAL the terminal ignores the carrier line, so a device without a modem's signals
        // can be used.
        EXPECT_TRUE(settings.c_cflag & CLOCAL);
        EXPECT_FALSE(settings.c_lflag & ICANON) << "raw";
    }
}
