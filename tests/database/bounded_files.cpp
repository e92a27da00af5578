// tests/database/bounded_files.cpp: a bound on the size of every file that
// the database tests (and the processes they start) write, the temporary
// ones among them. A fault that makes a walk repeat while it writes would
// otherwise fill the disk before the test ended; past the bound a write
// fails (the signal the host would send instead is ignored), the engine
// reports it and the test fails.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

// Far above what any test writes, far below what the disk holds.
constexpr rlim_t kFileSizeBound = rlim_t(256) << 20;

class BoundedFiles : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
        if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kFileSizeBound) {
            limit.rlim_cur = kFileSizeBound;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
    }
};

::testing::Environment* const g_boundedFiles = ::testing::AddGlobalTestEnvironment(new BoundedFiles);

}   // namespace
