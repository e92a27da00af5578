// tests/platform/scratch_lookup_folder.h: a scratch folder for the tests
// of the case-insensitive lookup: its folders and files made on the host,
// Windows paths below it looked up through the platform, and what a fresh
// read of the host's folders answers for the same path, to compare with.
#pragma once

#include "platform/files/paths.h"
#include "platform/win_types.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

class ScratchLookupFolder : public ::testing::Test {
protected:
    // Makes the folder from a mkdtemp pattern ("/tmp/NAME-XXXXXX").
    void make_root(char const* pattern)
    {
        std::string name = pattern;
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        m_root = name;
        m_windows = PlatformWindowsPathFromHost(m_root);
    }
    void remove_root() const { std::system(("rm -rf " + m_root).c_str()); }

    void folder(std::string const& below_root) const { ASSERT_EQ(mkdir((m_root + below_root).c_str(), 0755), 0); }
    void touch(std::string const& below_root) const
    {
        int const fd = open((m_root + below_root).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << below_root;
        close(fd);
    }
    void fill(std::string const& below_root, int names) const
    {
        for (int i = 0; i < names; ++i)
            touch(below_root + "/filler-with-a-longer-name-" + std::to_string(i));
    }
    // The host path of a Windows path below the root, or "error N".
    std::string lookup(std::u16string const& below_root) const
    {
        std::string host;
        DWORD const error = PlatformHostPathFromWindows(m_windows + below_root, host);
        return error ? "error " + std::to_string(error) : host;
    }
    std::string lookup(std::string const& below_root) const { return lookup(windows(below_root)); }
    // What a fresh read gives for an ASCII path below the root: each
    // component found exactly, else the first in byte order that equals it
    // ignoring case, else the rest as written.
    std::string fresh(std::string const& below_root) const
    {
        std::string result = m_root;
        bool resolving = true;
        size_t start = 1;
        while (start <= below_root.size()) {
            size_t end = below_root.find('/', start);
            if (end == std::string::npos)
                end = below_root.size();
            std::string name = below_root.substr(start, end - start);
            struct stat info;
            if (resolving && lstat((result + "/" + name).c_str(), &info) != 0) {
                std::string best;
                if (DIR* dir = opendir(result.c_str())) {
                    while (dirent* entry = readdir(dir))
                        if (strcasecmp(entry->d_name, name.c_str()) == 0 && (best.empty() || best > entry->d_name))
                            best = entry->d_name;
                    closedir(dir);
                }
                if (best.empty())
                    resolving = false;
                else
                    name = best;
            }
            result += "/" + name;
            start = end + 1;
        }
        return result;
    }
    static std::u16string windows(std::string const& below_root)
    {
        std::u16string out;
        for (char c : below_root)
            out += c == '/' ? u'\\' : char16_t(uint8_t(c));
        return out;
    }

    std::string m_root;
    std::u16string m_windows;
};
