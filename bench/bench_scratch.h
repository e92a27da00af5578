// bench/bench_scratch.h: the scratch folder of one benchmark run under /tmp
// (made on first use, removed at exit), and the Windows path of a host
// path as the runtime's strings take it.
#pragma once

#include "platform/files/paths.h"
#include "runtime/strings/string_record.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

// `pattern` is a mkdtemp pattern, such as "/tmp/tlvx-bench-XXXXXX"; the
// first call decides the folder, /tmp when none can be made. Its name is
// never destroyed: the removal at exit runs after the destructors of
// statics made after it was set up.
inline std::string const& BenchScratchFolder(char const* pattern)
{
    static std::string const* s_folder = [pattern] {
        std::string name = pattern;
        bool made = mkdtemp(&name[0]) != nullptr;
        auto* folder = new std::string(made ? name : "/tmp");
        if (made)   // never /tmp itself
            std::atexit([] { std::system(("rm -rf " + BenchScratchFolder(nullptr)).c_str()); });
        return folder;
    }();
    return *s_folder;
}

inline TALVstring BenchWindowsPath(std::string const& host_path)
{
    std::u16string windows = PlatformWindowsPathFromHost(host_path);
    TALVstring text;
    text.SetUTF16(windows.data(), uint32_t(windows.size()));
    return text;
}
