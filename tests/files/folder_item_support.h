// tests/files/folder_item_support.h: FolderItems over a scratch folder, and
// the texts they answer as UTF-8 bytes.
#pragma once

#include "files/folder_item/folder_item.h"
#include "files/folder_item/folder_item_win32.h"
#include "tests/files/scratch_folder.h"
#include "tests/support/held_object.h"
#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// The UTF-8 bytes of a string result taken over from a runtime function.
inline std::string utf8_of(StringRecord* record) { return bytes_of(TALVstring::adopt(record).ToUTF8()); }

inline std::string utf8_of(TALVstring const& text) { return bytes_of(text.ToUTF8()); }

inline TALVstring utf8_text(std::string const& bytes)
{
    return TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), kEncodingUTF8);
}

inline RuntimeObject* folder_item(TALVstring const& path, int32_t mode = kPathTypeAbsolute)
{
    return RuntimeGetFolderItem(path.record(), mode);
}

inline RuntimeObject* folder_item(std::string const& path, int32_t mode = kPathTypeAbsolute)
{
    return folder_item(utf8_text(path), mode);
}

inline std::string absolute_path(RuntimeObject* item) { return utf8_of(fileAbsolutePathGetter(item, 0)); }
inline std::string name_of(RuntimeObject* item) { return utf8_of(fileNameGetter(item, 0)); }
inline int32_t last_error(RuntimeObject* item) { return FolderItemGetLastError(item, 0); }
inline bool exists(RuntimeObject* item) { return fileExistsGetter(item, 0); }
inline bool is_folder(RuntimeObject* item) { return fileDirectoryGetter(item, 0); }

class FolderItemFolder : public ScratchFolder {
protected:
    // The item for a name in the scratch folder ("" for the folder itself).
    RuntimeObject* item(std::string const& name = "") const
    {
        return folder_item(name.empty() ? path_of_root() : path(name));
    }
    TALVstring path_of_root() const
    {
        std::u16string windows = PlatformWindowsPathFromHost(m_root);
        TALVstring text;
        text.SetUTF16(windows.data(), uint32_t(windows.size()));
        return text;
    }
    // The Windows path of a name, as UTF-8.
    std::string windows(std::string const& name) const { return utf8_of(path(name)); }
    std::string root_windows() const { return utf8_of(path_of_root()); }
    // A shell command's output in the folder, without its last line end.
    std::string run(std::string const& command) const
    {
        std::string result;
        FILE* pipe = popen(("cd " + m_root + " && " + command).c_str(), "r");
        char buffer[256];
        while (pipe && fgets(buffer, sizeof buffer, pipe))
            result += buffer;
        if (pipe)
            pclose(pipe);
        while (!result.empty() && result.back() == '\n')
            result.pop_back();
        return result;
    }
};
