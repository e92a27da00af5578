// tests/support/bench_scratch_probe.cpp
//
// A benchmark run's scratch set-up and nothing else, for
// tools/testing/check_bench_scratch.sh: makes the scratch folder of
// bench/bench_scratch.h from the pattern it is given, fills it as a
// benchmark does (a file, a folder of files, a link to a file outside that
// must outlive the removal), prints the folder and exits normally, which
// must remove the folder and nothing else.
//
//   bench_scratch_probe PATTERN [OUTSIDE_FILE]
#include "bench/bench_scratch.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_scratch_probe PATTERN [OUTSIDE_FILE]\n");
        return 2;
    }
    std::string const& folder = BenchScratchFolder(argv[1]);
    std::printf("%s\n", folder.c_str());
    std::fflush(stdout);
    std::ofstream(folder + "/data.bin") << "scratch";
    std::filesystem::create_directories(folder + "/files10");
    for (int i = 0; i < 10; ++i)
        std::ofstream(folder + "/files10/file" + std::to_string(i) + ".txt") << i;
    if (argc > 2 && symlink(argv[2], (folder + "/files10/outside").c_str()) != 0) {
        std::perror("symlink");
        return 1;
    }
    // A later call keeps the folder of the first.
    return BenchScratchFolder("/unused-XXXXXX") == folder ? 0 : 3;
}
