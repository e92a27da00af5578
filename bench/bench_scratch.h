// bench/bench_scratch.h: the scratch folder of one benchmark run (made by
// mkdtemp on first use, removed with everything in it when the program
// exits), and the Windows path of a host path as the runtime's strings
// take it. No path is ever handed to a shell.
#pragma once

#include "platform/files/paths.h"
#include "runtime/strings/string_record.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

// The folder that mkdtemp made, removed by the destructor: a function's
// static destroyed at exit, so the path lives as long as the removal needs
// it. Only a folder that mkdtemp made is ever removed; when mkdtemp fails
// the run stops with a message instead of working in another folder.
class BenchScratch {
public:
    explicit BenchScratch(char const* pattern) : m_path(pattern ? pattern : "")
    {
        if (!pattern || !mkdtemp(&m_path[0])) {
            std::fprintf(stderr, "bench_scratch: cannot make a scratch folder from \"%s\": %s\n",
                         pattern ? pattern : "(no pattern)", std::strerror(errno));
            std::fflush(stdout);
            std::_Exit(EXIT_FAILURE);   // nothing of this run may go to another folder
        }
    }
    BenchScratch(BenchScratch const&) = delete;
    BenchScratch& operator=(BenchScratch const&) = delete;
    ~BenchScratch()
    {
        std::error_code ignored;   // a folder that cannot be removed is left; exit goes on
        std::filesystem::remove_all(m_path, ignored);   // links inside are removed, not followed
    }

    std::string const& path() const { return m_path; }

private:
    std::string m_path;
};

// `pattern` is a mkdtemp pattern, such as "/tmp/tlvx-bench-XXXXXX"; the
// first call decides the folder.
inline std::string const& BenchScratchFolder(char const* pattern)
{
    static BenchScratch const s_folder(pattern);
    return s_folder.path();
}

inline TALVstring BenchWindowsPath(std::string const& host_path)
{
    std::u16string windows = PlatformWindowsPathFromHost(host_path);
    TALVstring text;
    text.SetUTF16(windows.data(), uint32_t(windows.size()));
    return text;
}
