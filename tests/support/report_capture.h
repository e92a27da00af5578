// tests/support/report_capture.h
//
// Captures the error reporter's reports in tests. While a ReportRecorder is
// alive, every report is collected in it; a report that arrives while no
// recorder is alive fails the running test, so unexpected reports never go
// unnoticed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CapturedReport {
    int32_t kind;
    int16_t code;
    std::string module;
    int32_t line;
    std::string condition;
    std::optional<std::string> message;
};

class ReportRecorder {
public:
    ReportRecorder();
    ~ReportRecorder();
    ReportRecorder(ReportRecorder const&) = delete;
    ReportRecorder& operator=(ReportRecorder const&) = delete;

    std::vector<CapturedReport> const& reports() const { return m_reports; }
    // Returns the reports collected so far and forgets them.
    std::vector<CapturedReport> take();
    size_t count() const { return m_reports.size(); }
    // True when exactly one report has come, a failed assertion from the
    // module at the line; the report is forgotten.
    bool takeAssertion(char const* module, int32_t line);

    void add(CapturedReport report) { m_reports.push_back(std::move(report)); }

private:
    std::vector<CapturedReport> m_reports;
    ReportRecorder* m_outer;
};

// Installs the capturing hook into the error reporter (done by the test main).
void InstallReportCapture();
