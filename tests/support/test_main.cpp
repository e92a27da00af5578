// tests/support/test_main.cpp: the main of every unit-test program.
#include "tests/support/report_capture.h"

#include "runtime/memory/memory.h"
#include "runtime/strings/string_record.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Death tests fork; re-executing the program would go through the
    // emulator again for nothing.
    GTEST_FLAG_SET(death_test_style, "fast");
    SmallBlockLockInit();
    StringLockInit();
    InstallReportCapture();
    return RUN_ALL_TESTS();
}
