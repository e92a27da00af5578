// tests/runtime/error_reporter_test.cpp
#include "runtime/error_reporter.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

namespace {

// Runs the reporter with the hook removed and returns what it printed.
std::string printed_report(int16_t code, char const* module, int32_t line,
                           char const* condition, char const* message)
{
    // With no hook set, the reporter prints. The capture is installed again before returning, so
    // that later tests go on recording reports.
    SetRuntimeErrorHookForTesting(nullptr);
    testing::internal::CaptureStdout();
    ReportRuntimeError(kReportFromRuntime, code, module, line, condition, message);
    // The text is fetched before the hook goes back, and this also ends the capture.
    std::string out = testing::internal::GetCapturedStdout();
    InstallReportCapture();
    return out;
}

} // namespace

TEST(ErrorReporter, PrintsTheFixedReport)
{
    struct Case { int16_t code; char const* message; char const* expected; };
    // The code picks the title after the colon, and 9 has none, so its first line stops there. A
    // null message still takes up its line: code 1 ends in three line ends, where the others have
    // the message and then two.
    static constexpr Case cases[] = {
        { 4, "overwrote start of block",
          "Runtime Error 4:Failed Assertion\n\nPlease report what caused this error\n"
          "along with the information below.\n\ndump: 111\nFailure Condition: 0\n"
          "overwrote start of block\n\n" },
        { 1, nullptr,
          "Runtime Error 1:Plugin TOC Load Failure\n\nPlease report what caused this error\n"
          "along with the information below.\n\ndump: 111\nFailure Condition: 0\n\n\n" },
        { 8, "m",
          "Runtime Error 8:Unhandled Exception\n\nPlease report what caused this error\n"
          "along with the information below.\n\ndump: 111\nFailure Condition: 0\nm\n\n" },
        { 9, "m",
          "Runtime Error 9:\n\nPlease report what caused this error\n"
          "along with the information below.\n\ndump: 111\nFailure Condition: 0\nm\n\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(printed_report(c.code, "dump", 111, "0", c.message), c.expected);
    }
}

TEST(ErrorReporter, TextsOfTheCodes)
{
    EXPECT_STREQ(RuntimeErrorText(2), "Invalid Class Definition");
    EXPECT_STREQ(RuntimeErrorText(7), "Cannot Connect to Debugger");
    // Codes without a text give a null pointer and not an empty string, so a caller has to check
    // before printing.
    EXPECT_EQ(RuntimeErrorText(0), nullptr);
    EXPECT_EQ(RuntimeErrorText(9), nullptr);
    EXPECT_EQ(RuntimeErrorText(-1), nullptr);
}

TEST(ErrorReporter, RecorderCapturesAndGoesOn)
{
    ReportRecorder recorder;
    // With the recorder in place, the failed assertion comes back to the caller and the test
    // continues.
    ReportFailedAssertion("array", 70, "0");
    // An ASSERT, because the next lines read the first report and need it to exist.
    ASSERT_EQ(recorder.count(), 1u);
    EXPECT_EQ(recorder.reports()[0].condition, "0");
    // A report without a message is kept apart from one whose message is empty.
    EXPECT_FALSE(recorder.reports()[0].message.has_value());
    // Taking the matching report also removes it, which brings the count back to 0.
    EXPECT_TRUE(recorder.takeAssertion("array", 70));
    EXPECT_EQ(recorder.count(), 0u);
}
