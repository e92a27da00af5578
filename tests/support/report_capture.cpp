// tests/support/report_capture.cpp
#include "tests/support/report_capture.h"

#include "runtime/error_reporter.h"

#include <gtest/gtest.h>

namespace {

// The innermost live recorder, or null when none is alive. Recorders chain through m_outer, so
// nested ones must be destroyed in the reverse order of their construction.
ReportRecorder* g_current = nullptr;

void capture(RuntimeErrorReport const& report)
{
    // Texts are copied into owned strings, so a kept report does not depend on the reporter's
    // pointers. A null module or condition becomes an empty string, while a null message stays
    // distinct as nullopt.
    CapturedReport captured {
        report.kind,
        report.code,
        report.module ? report.module : "",
        report.line,
        report.condition ? report.condition : "",
        report.message ? std::optional<std::string>(report.message) : std::nullopt,
    };
    if (g_current) {
        g_current->add(std::move(captured));
        return;
    }
    ADD_FAILURE() << "unexpected runtime error report: code " << captured.code << ", "
                  << captured.module << ":" << captured.line << ", condition \""
                  << captured.condition << "\", message \"" << captured.message.value_or("(none)")
                  << "\"";
}

} // namespace

ReportRecorder::ReportRecorder() : m_outer(g_current) { g_current = this; }

ReportRecorder::~ReportRecorder() { g_current = m_outer; }

std::vector<CapturedReport> ReportRecorder::take() { return std::exchange(m_reports, {}); }

bool ReportRecorder::takeAssertion(char const* module, int32_t line)
{
    // The reports are taken before they are checked, so they are forgotten even when the answer is
    // false.
    auto reports = take();
    return reports.size() == 1 && reports[0].code == kRuntimeErrorFailedAssertion
        && reports[0].module == module && reports[0].line == line;
}

void InstallReportCapture() { SetRuntimeErrorHookForTesting(capture); }
