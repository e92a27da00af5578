// tests/services/scratch_registry.h: a fixture whose registry lives in a
// fresh scratch folder, removed afterwards.
#pragma once

#include "platform/system/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Gives each test its own registry folder by pointing an environment variable at a new temporary
// directory and making the machine part writable; teardown resets the test hooks and the variable
// before it deletes the folder.
class ScratchRegistryTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the real name over the six X characters, so the pattern must be a
        // writable array.
        char pattern[] = "/tmp/talvex-registry-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        setenv("TALVEX_REGISTRY", m_folder.c_str(), 1);
        unsetenv("TALVEX_REGISTRY_MACHINE");
        PlatformRegistrySetMachineWritableForTesting(1);
    }
    void TearDown() override
    {
        PlatformRegistrySetMachineWritableForTesting(-1);
        PlatformRegistryFailNextSaveForTesting(RegistrySaveFailure::None);
        unsetenv("TALVEX_REGISTRY");
        std::string command = "rm -rf '" + m_folder + "'";
        [[maybe_unused]] int ignored = std::system(command.c_str());
    }
    std::string const& folder() const { return m_folder; }

private:
    std::string m_folder;
};
