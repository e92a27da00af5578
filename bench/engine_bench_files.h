// bench/engine_bench_files.h: the scratch files of the database benchmarks:
// a host path a name in /tmp, removed with its journal; its Windows form is
// BenchWindowsPath.
#pragma once

#include "bench/bench_scratch.h"

#include <cstdio>
#include <string>
#include <unistd.h>

inline std::string scratch(char const* name)
{
    return std::string("/tmp/tlvx-bench-") + std::to_string(getpid()) + "-" + name;
}

inline void remove_files(std::string const& host)
{
    std::remove(host.c_str());
    std::remove((host + "-journal").c_str());
}
