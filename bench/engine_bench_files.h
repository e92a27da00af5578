// bench/engine_bench_files.h: the scratch files of the database benchmarks:
// a host path a name in /tmp, removed with its journal, and its Windows form.
#pragma once

#include "platform/paths.h"
#include "runtime/strings/string_record.h"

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

inline TALVstring windows_path(std::string const& host)
{
    std::u16string windows = PlatformWindowsPathFromHost(host);
    TALVstring text;
    text.SetUTF16(windows.data(), uint32_t(windows.size()));
    return text;
}
