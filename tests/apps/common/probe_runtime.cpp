// tests/apps/common/probe_runtime.cpp
//
// The runtime executable of the test applications that look at what the
// loader kept of their own image: the whole runtime, plus four entry points
// registered by name before any image is linked, which answer from the
// loader's state. An application calls them as it calls any runtime
// function (declared in tests/apps/common/probe_runtime.h).
#include "platform/process/modules.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/image/image_loader.h"
#include "runtime/image/resource_manager.h"
#include "runtime/image/symbol_table.h"

#include <fstream>
#include <string>
#include <vector>

extern "C" {

// "name+offset" of the application method that `code` lies in, from the
// image's symbols part, or "(no method)".
StringRecord* ProbeMethodAt(void const* code)
{
    TALVstring name;
    uint32_t offset = 0;
    if (!LoaderLookupSymbol(code, &name, &offset) || name.Length() == 0)
        return TALVstring::FromCString("(no method)").leak();
    std::string text = std::string(name.CString()) + "+" + std::to_string(offset);
    return TALVstring::FromCString(text.c_str()).leak();
}

// The name of the application method that called this function, found as
// a raise finds the methods of an exception's Stack.
StringRecord* ProbeCallerMethod()
{
    TALVstring name;
    uint32_t offset = 0;
    if (!RuntimeLookupFrameMethod(__builtin_frame_address(0), &name, &offset))
        return TALVstring::FromCString("(no frame)").leak();
    return name.Length() ? name.Retain() : TALVstring::FromCString("(no method)").leak();
}

// Whether the executable holds the data of the 'TEXT' resource `id` at the
// file position its entry records: 1 when it does, -1 when the bytes there
// differ or cannot be read, 0 when the entry records no position (the image
// came from .dat files), -2 when there is no such resource.
int32_t ProbeTextResourceInFile(int32_t id)
{
    ResourceManagerEntry entry = ResourceManagerFind(kResourceTypeText, uint16_t(id));
    if (!entry.data)
        return -2;
    if (entry.filePosition == 0)
        return 0;
    std::ifstream file(PlatformExecutablePath(), std::ios::binary);
    std::vector<char> bytes(entry.size);
    if (!file.seekg(entry.filePosition) || !file.read(bytes.data(), std::streamsize(bytes.size())))
        return -1;
    return std::equal(bytes.begin(), bytes.end(), reinterpret_cast<char const*>(entry.data)) ? 1
                                                                                             : -1;
}

// The option text of the image's options part (one reference), or nil.
StringRecord* ProbeOptionText()
{
    return LoaderOptionGiven() ? LoaderOptionText().Retain() : nullptr;
}

} // extern "C"

namespace {

// Registered before main, so the loader links the image against them.
[[maybe_unused]] bool const g_registered = [] {
    RuntimeAddRelocEntry("ProbeMethodAt", reinterpret_cast<void*>(&ProbeMethodAt));
    RuntimeAddRelocEntry("ProbeCallerMethod", reinterpret_cast<void*>(&ProbeCallerMethod));
    RuntimeAddRelocEntry("ProbeTextResourceInFile",
                         reinterpret_cast<void*>(&ProbeTextResourceInFile));
    RuntimeAddRelocEntry("ProbeOptionText", reinterpret_cast<void*>(&ProbeOptionText));
    return true;
}();

} // namespace
