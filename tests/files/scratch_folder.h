// tests/files/scratch_folder.h: a temporary folder for one test, its files
// by host name, and their Windows paths as the runtime's strings.
#pragma once

#include "platform/files/paths.h"
#include "runtime/strings/string_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// Sets an environment variable for the life of the object and puts back
// what was there (or its absence).
class EnvironmentSetting {
public:
    EnvironmentSetting(char const* name, std::string const& value) : m_name(name)
    {
        char const* old = std::getenv(name);
        m_had = old != nullptr;
        m_old = old ? old : "";
        setenv(name, value.c_str(), 1);
    }
    ~EnvironmentSetting()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }
    EnvironmentSetting(EnvironmentSetting const&) = delete;
    EnvironmentSetting& operator=(EnvironmentSetting const&) = delete;

private:
    char const* m_name;
    std::string m_old;
    bool m_had = false;
};

class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tlvx-streams-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override { std::system(("chmod -R u+w " + m_root + " && rm -rf " + m_root).c_str()); }

    std::string host(std::string const& name) const { return m_root + "/" + name; }
    // The file's Windows path, tagged UTF-16; "\\" in the name separates
    // components as "/" does.
    TALVstring path(std::string const& name) const
    {
        std::string separated = name;
        std::replace(separated.begin(), separated.end(), '\\', '/');
        std::u16string windows = PlatformWindowsPathFromHost(host(separated));
        TALVstring text;
        text.SetUTF16(windows.data(), uint32_t(windows.size()));
        return text;
    }
    void put(std::string const& name, std::string const& bytes) const
    {
        std::ofstream(host(name), std::ios::binary) << bytes;
    }
    // The file's bytes, or "(none)" when it does not exist.
    std::string content(std::string const& name) const
    {
        std::ifstream in(host(name), std::ios::binary);
        if (!in)
            return "(none)";
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Runs a shell command in the folder; true when it succeeded.
    bool shell(std::string const& command) const
    {
        return std::system(("cd " + m_root + " && " + command).c_str()) == 0;
    }

    std::string m_root;
};
