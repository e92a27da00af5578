// tests/debugger/debugger_commands_test.cpp: the control commands and the
// dispatcher, run as the IDE would send them, with the replies kept.
#include "tests/debugger/sent_messages.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "tests/support/builtin_subclass.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

namespace {

// Each test feeds command text to the dispatcher and checks three things: whether the command
// resumes the application, what it leaves in the stub's global state, and which replies were sent.
// That state outlives a test, so the fixture resets it on both sides. The tests without the
// fixture call the stub's entry points directly with no connection, and put back by hand the
// globals they set.
class DebuggerCommands : public ::testing::Test {
protected:
    void SetUp() override { reset_state(); }
    void TearDown() override { reset_state(); }

    static void reset_state()
    {
        // A length of zero leaves no line inside the breakpoint table, which the first test relies
        // on.
        run_command("BRLA 00000000");
        sStepMode = kStepNone;
        sStepFrame = nullptr;
        sHookFrame = nullptr;
        sBreakRequested = 0;
        sTrapExceptions = 0;
    }

    SentMessages m_sent;
};

TEST_F(DebuggerCommands, BreakpointLinesOutsideTheTableAreReported)
{
    ReportRecorder reports;
    EXPECT_FALSE(run_command("BR 00000000"));
    EXPECT_TRUE(reports.takeAssertion(kDebuggerSupportModule, 393)) << "before BRLA every line is outside";
    run_command("BRLA 00000004");
    ASSERT_EQ(sBreakpointsLen, 4u);
    struct Case {
        char const* command;
        int32_t reportLine;   // 0: none
        uint8_t byteTwo;
    };
    static constexpr Case cases[] = {
        { "BR 00000002", 0, 1 },
        { "BR 00000004", 393, 1 },    // one past the end
        { "BRC FFFFFFFF", 408, 1 },   // a negative line
        { "BRC 00000002", 0, 0 },
        { "BR 2", 0, 1 },             // short numbers are padded
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_FALSE(run_command(c.command)) << "breakpoint commands do not resume";
        if (c.reportLine) {
            EXPECT_TRUE(reports.takeAssertion(kDebuggerSupportModule, c.reportLine));
        }
        // Taking a report removes it, so zero here means that no other was made.
        EXPECT_EQ(reports.count(), 0u);
        EXPECT_EQ(sBreakpoints[2], c.byteTwo);
    }
    run_command("BRLA 00000008");
    EXPECT_EQ(sBreakpointsLen, 8u);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(sBreakpoints[i], 0) << "a new table clears every breakpoint";
    EXPECT_TRUE(m_sent.take().empty());
}

TEST_F(DebuggerCommands, ResumingCommandsSetTheStepState)
{
    // A made-up address that is only compared. The hook frame points at the variable holding it,
    // so the stepping commands must read through one level to find the method's frame.
    void* methodFrame = reinterpret_cast<void*>(0x0012FF40);
    sHookFrame = &methodFrame;   // the frame saved in the stub entry's frame
    struct Case {
        char const* command;
        bool resumes;
        uint32_t stepMode;
        void* stepFrame;
        uint8_t breakRequested;
    };
    Case const cases[] = {
        { "STEP", true, kStepInto, nullptr, 0 },
        { "STEPOVER", true, kStepOver, methodFrame, 0 },
        { "STEPOUT", true, kStepOut, methodFrame, 0 },
        { "BREAK", true, kStepInto, nullptr, 1 },
        { "RUN", true, kStepNone, nullptr, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        // A stale value, so that a null step frame afterwards proves that the command wrote it.
        sStepFrame = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(run_command(c.command), c.resumes);
        EXPECT_EQ(sStepMode, c.stepMode);
        // RUN leaves no step mode, and the step frame is then not checked.
        if (c.stepMode != kStepNone) {
            EXPECT_EQ(sStepFrame, c.stepFrame);
        }
        // RUN comes after BREAK in the table, so its 0 shows that it withdraws the pending
        // request.
        EXPECT_EQ(sBreakRequested, c.breakRequested);
    }
    EXPECT_TRUE(m_sent.take().empty()) << "no command is acknowledged";
}

TEST_F(DebuggerCommands, TrapTakesAnyNonZeroByte)
{
    // The byte is stored as it is, so FF gives 255. The empty argument follows it to show that a
    // missing number turns trapping off and does not keep the old value.
    for (auto const& [argument, flag] : { std::pair { "01", 1 }, { "00", 0 }, { "FF", 255 }, { "", 0 } }) {
        SCOPED_TRACE(argument);
        EXPECT_FALSE(run_command(std::string("TRAP ") + argument));
        EXPECT_EQ(sTrapExceptions, flag);
    }
}

TEST_F(DebuggerCommands, IdentificationRepliesCarryNoEcho)
{
    uint8_t* const savedBase = sDataBlockBase;
    // Another address that is only printed, as eight hex digits; the real base is put back before
    // the replies are checked.
    sDataBlockBase = reinterpret_cast<uint8_t*>(0x00402000);
    EXPECT_FALSE(run_command("PID"));
    EXPECT_FALSE(run_command("GetHWND anything"));
    EXPECT_FALSE(run_command("TOC"));
    EXPECT_FALSE(run_command("SwitchToDebugger   -42"));
    sDataBlockBase = savedBase;
    // Four commands give three replies, as SwitchToDebugger sends nothing.
    EXPECT_EQ(m_sent.take(), (std::vector<std::string> { "PID ", "HWND 0", "TOC 00402000" }));
}

TEST_F(DebuggerCommands, UnknownWordsAreIgnored)
{
    // Words match whole and in their exact case, and a leading blank makes the word empty. For the
    // variants of RUN it is the false result that tells, since RUN itself would also leave
    // kStepNone.
    for (char const* message : { "", "run", "Run", "NOSUCH 1", "STEP2", " RUN" }) {
        SCOPED_TRACE(message);
        EXPECT_FALSE(run_command(message));
        EXPECT_EQ(sStepMode, kStepNone);
    }
    EXPECT_TRUE(m_sent.take().empty());
}

TEST(DebuggerStub, BreakBeforeTheFirstStatementDoesNothing)
{
    SentMessages sent;
    ASSERT_FALSE(sDebugClientSocket);
    RuntimeDebuggerBreak();
    EXPECT_TRUE(sent.take().empty());
    EXPECT_EQ(sInDebugger, 0) << "the guard is free again";
    // This only leaves a request, the same mode and flag that the BREAK command sets, and does not
    // stop here.
    DebugBreakASAP();
    EXPECT_EQ(sStepMode, kStepInto);
    EXPECT_EQ(sBreakRequested, 1);
    sStepMode = kStepNone;
    sBreakRequested = 0;
}

// Mended: a stop without a connection (a trapped exception after the
// shutdown) is reported and returns, as nothing could ever resume it.
TEST(DebuggerStub, AStopWithoutAConnectionReturns)
{
    SentMessages sent;
    ReportRecorder reports;
    // Reaching the next line is part of the test, as the loop otherwise waits for a command to
    // resume it.
    DebuggerStoppedLoop();
    EXPECT_TRUE(reports.takeAssertion(kDebuggerSupportModule, 1558));
}

// With trapping on, ending the application or a thread goes on without a
// stop; any other exception stops with TRAP (here the stop finds no
// connection, which is reported, and returns).
TEST(DebuggerStub, TheTrapLetsEndingExceptionsPass)
{
    // The class lookups in the table below need the built-in classes to be registered first.
    StartUpClassesOnce();
    struct Case {
        RuntimeClass* theClass;
        char const* trapped;   // nil: no stop
    };
    Case const cases[] = {
        { LookupObjectDefinition(EndExceptionDefinition()), nullptr },
        { LookupObjectDefinition(ThreadEndExceptionDefinition()), nullptr },
        { LookupObjectDefinition(NilObjectExceptionDefinition()), "TRAP NilObjectException" },
        { MakeBuiltinSubclass(EndExceptionDefinition(), "QuitLater", sizeof(RuntimeExceptionObject), nullptr),
          "TRAP QuitLater" },
    };
    SentMessages sent;
    ReportRecorder reports;
    sTrapExceptions = 1;
    for (Case const& c : cases) {
        SCOPED_TRACE(TALVstring::share(c.theClass->name).CString());
        RuntimeObject* const exception = RuntimeNewObject(c.theClass);
        DebuggerTrapException(exception);
        // Gives up the test's own reference, as the trap does not take over the exception.
        RuntimeUnlockObject(exception);
        if (c.trapped) {
            // Taking the messages empties the record, so each row sees only its own.
            EXPECT_EQ(sent.take(), (std::vector<std::string> { c.trapped }));
            EXPECT_TRUE(reports.takeAssertion(kDebuggerSupportModule, 1558));
        } else {
            EXPECT_TRUE(sent.take().empty()) << "the debuggee goes on";
        }
        EXPECT_EQ(reports.count(), 0u);
        // The guard must be free after every row, or the next exception would pass without a stop.
        EXPECT_EQ(sInDebugger, 0);
    }
    sTrapExceptions = 0;
}

} // namespace
