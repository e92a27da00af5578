// The line trace and the object dump: files the runtime writes for the
// programmer, a line each with CR LF.
#include "files/streams/stream_classes.h"
#include "program/application/windowed_application.h"
#include "runtime/application/common_globals.h"
#include "runtime/application/shutdown_list.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "tests/files/scratch_folder.h"
#include "tests/support/start_up_classes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

extern "C" void lineTrace(StringRecord* text);
extern "C" void debugDumpObjects(StringRecord* path);

namespace {

using TraceAndDump = ScratchFolder;

std::string contents(std::string const& host)
{
    std::ifstream in(host, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The trace file is made in the current directory by the first traced line
// of the process and written line by line.
TEST_F(TraceAndDump, LineTraceWritesEachLineToTraceLogAsItComes)
{
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(m_root.c_str()), 0);
    lineTrace(TALVstring::FromCString("first line").record());
    lineTrace(nullptr);
    lineTrace(TALVstring::FromCString("third").record());
    // The holder goes with the shutdown list; a line traced after that
    // goes on in the same file, which stays open.
    DestroyShutdownObjects();
    lineTrace(TALVstring::FromCString("after the shutdown list").record());
    std::string const written = contents(host("trace.log"));
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(written, "first line\r\n\r\nthird\r\nafter the shutdown list\r\n");
}

TEST_F(TraceAndDump, ObjectDumpListsTheLiveObjectsByClass)
{
    StartUpClassesOnce();
    RuntimeObject* fork = appResourceForkGetter(nullptr);
    ASSERT_NE(fork, nullptr);
    EXPECT_TRUE(RuntimeObjectIsaDefinition(fork, ResourceForkDefinition()));
    debugDumpObjects(path("dump.txt").record());
    RuntimeUnlockObject(fork);
    std::string const dump = contents(host("dump.txt"));
    std::istringstream lines(dump);
    std::string heap, count;
    std::getline(lines, heap);
    std::getline(lines, count);
    EXPECT_NE(heap.find(" used in heap1\r"), std::string::npos) << heap;
    int const objects = std::stoi(count);
    EXPECT_EQ(count, std::to_string(objects) + " objects\r");
    int names = 0;
    bool sawFork = false;
    for (std::string line; std::getline(lines, line); ++names)
        sawFork = sawFork || line == "ResourceFork\r";
    EXPECT_EQ(names, objects);
    EXPECT_TRUE(sawFork);
}

} // namespace
