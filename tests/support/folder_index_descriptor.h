// tests/support/folder_index_descriptor.h
//
// The folder index keeps one notification descriptor for the process, made
// by the first search of a folder of many names, wherever that folder is
// (the temporary folder while other test programs fill it, say), and kept
// until the process ends. A test that counts open descriptors around work
// that may make that first search makes the descriptor beforehand, and
// stops when the folder to search cannot be made (its count would then
// fail later, naming a leak that is none).
#pragma once

#include "platform/files/folder_index.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Whether the folder of kFolderIndexFrom names was made and searched.
[[nodiscard]] inline bool make_folder_index_descriptor()
{
    char folder[] = "/tmp/talvex-index-XXXXXX";
    if (!mkdtemp(folder))
        return false;
    bool made = true;
    for (size_t i = 0; i < kFolderIndexFrom && made; ++i) {
        int const fd = open((std::string(folder) + "/name" + std::to_string(i)).c_str(),
                            O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        made = fd >= 0;
        if (made)
            close(fd);
    }
    if (made)
        PlatformFindNameIgnoringCase(folder, "absent");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return made;
}
