// plugins/loading/plugin_file_name.h
//
// Whether the library name that a plug-in resource carries names a file in
// the application's folder: 1 to 255 bytes, none of them a path separator
// ('\\' or '/'), a drive colon or a zero byte. The runtime takes no file for
// a library of any other name (it maps the library from memory, or skips
// it); the image builder refuses such a name. Header-only, so that the
// builder shares the rule without linking the runtime.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kPluginFileNameMaxLength = 255;   // one length byte

inline bool PluginFileNameIsUsable(uint8_t const* name, size_t length)
{
    if (length == 0 || length > kPluginFileNameMaxLength)
        return false;
    for (size_t k = 0; k < length; ++k) {
        if (name[k] == '\\' || name[k] == '/' || name[k] == ':' || name[k] == 0)
            return false;
    }
    return true;
}
