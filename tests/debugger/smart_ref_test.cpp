// tests/debugger/smart_ref_test.cpp: handle counting, and a destruction
// that releases the last handle to another object: queued, never nested.
#include "debugger/smart_ref.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks SmartRef through a shared log: a Tracked object writes one line when its destructor body
// begins and one when it ends, so the order of the lines shows whether destructions nest or follow
// one another. The tests that read the log clear it first, because it outlives them.
std::vector<std::string> g_log;

struct Tracked {
    explicit Tracked(std::string name) : name(std::move(name)) { }
    virtual ~Tracked()
    {
        g_log.push_back(name + " begins");
        other.Reset();   // may release the last handle to another object
        g_log.push_back(name + " ends");
    }
    std::string name;
    SmartRef<Tracked> other;
};

TEST(SmartRef, CopiesCountAndTheLastReleaseDestroys)
{
    g_log.clear();
    SmartRef<Tracked> first(RuntimeNew<Tracked>("a"));
    {
        SmartRef<Tracked> second = first;
        EXPECT_EQ(first.Count(), 2);
        SmartRef<Tracked> third;
        third = second;
        EXPECT_EQ(first.Count(), 3);
    }
    // Leaving the block destroyed second and third, so the count falls from 3 to 1 while the
    // object lives on.
    EXPECT_EQ(first.Count(), 1);
    EXPECT_TRUE(g_log.empty());
    first.Reset();
    EXPECT_EQ(g_log, (std::vector<std::string> { "a begins", "a ends" }));
    EXPECT_FALSE(first);
}

TEST(SmartRef, ASecondDestructionWaitsForTheFirstToEnd)
{
    g_log.clear();
    SmartRef<Tracked> outer(RuntimeNew<Tracked>("outer"));
    outer->other = SmartRef<Tracked>(RuntimeNew<Tracked>("inner"));
    // Only the chain holds inner and innermost, so resetting outer sets off all three
    // destructions. A nested one would log "inner begins" before "outer ends".
    outer->other->other = SmartRef<Tracked>(RuntimeNew<Tracked>("innermost"));
    outer.Reset();
    EXPECT_EQ(g_log, (std::vector<std::string> { "outer begins", "outer ends", "inner begins", "inner ends",
                                                 "innermost begins", "innermost ends" }));
}

TEST(SmartRef, AReleaseBelowZeroIsReported)
{
    SmartRefRep rep { nullptr, nullptr, 0, nullptr };
    ReportRecorder reports;
    EXPECT_FALSE(SmartRefRelease(&rep));
    EXPECT_TRUE(reports.takeAssertion(kSmartRefModule, 290));
}

} // namespace
