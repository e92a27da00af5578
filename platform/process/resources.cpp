// platform/process/resources.cpp: the running module's resources, read from the
// directory that platform/process/embedded_resources.S puts into the executable.
//
// The directory is read where the program is mapped, on every call: a copy of
// the executable whose bytes were patched answers with the patched bytes. It
// is checked before use (a patching tool wrote it): an entry whose data lies
// outside the section is never served.
#include "platform/process/resources.h"
#include "platform/process/embedded_resources.h"
#include "platform/process/last_error.h"

#include <cstring>
#include <string>

extern "C" unsigned char const TalvexEmbeddedResources[];
extern "C" unsigned char const TalvexEmbeddedResourcesEnd[];

namespace {

uintptr_t section_start() { return reinterpret_cast<uintptr_t>(TalvexEmbeddedResources); }
uintptr_t section_size()
{
    return reinterpret_cast<uintptr_t>(TalvexEmbeddedResourcesEnd) - section_start();
}

// The number of entries the section really holds; 0 when the directory is
// damaged.
uint32_t entry_count()
{
    EmbeddedResourceDirectory header;
    if (section_size() < sizeof header)
        return 0;
    memcpy(&header, TalvexEmbeddedResources, sizeof header);
    if (memcmp(header.magic, TALVEX_RESOURCE_MAGIC, sizeof header.magic) != 0)
        return 0;
    uintptr_t room = (section_size() - sizeof header) / sizeof(EmbeddedResourceEntry);
    return header.count <= room ? header.count : 0;
}

unsigned char const* entry_address(uint32_t index)
{
    return TalvexEmbeddedResources + sizeof(EmbeddedResourceDirectory)
           + index * sizeof(EmbeddedResourceEntry);
}

EmbeddedResourceEntry read_entry(uint32_t index)
{
    EmbeddedResourceEntry entry;
    memcpy(&entry, entry_address(index), sizeof entry);
    return entry;
}

bool data_inside(EmbeddedResourceEntry const& entry)
{
    return entry.offset <= section_size() && entry.size <= section_size() - entry.offset;
}

// The entry index of a resource handle, or -1.
int64_t index_of(HRSRC resource)
{
    uintptr_t first = reinterpret_cast<uintptr_t>(entry_address(0));
    uintptr_t address = reinterpret_cast<uintptr_t>(resource);
    if (address < first || (address - first) % sizeof(EmbeddedResourceEntry) != 0)
        return -1;
    uintptr_t index = (address - first) / sizeof(EmbeddedResourceEntry);
    if (index >= entry_count() || !data_inside(read_entry(uint32_t(index))))
        return -1;
    return int64_t(index);
}

char fold(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// A name or type in one comparable form: "#" and the decimal id for an id
// (or a string of "#" and digits), the upper-case text for a string.
std::string key_of(char const* text, size_t length)
{
    bool numeric = length > 1 && text[0] == '#';
    uint64_t id = 0;
    for (size_t i = 1; numeric && i < length; ++i) {
        id = id * 10 + uint64_t(text[i] - '0');
        numeric = text[i] >= '0' && text[i] <= '9' && id <= 0xFFFFFFFFu;
    }
    if (numeric)
        return "#" + std::to_string(id);
    std::string key(text, length);
    for (char& c : key)
        c = fold(c);
    return key;
}

std::string key_of(LPCSTR nameOrId)
{
    uintptr_t value = reinterpret_cast<uintptr_t>(nameOrId);
    if (value < 0x10000)
        return "#" + std::to_string(value);
    return key_of(nameOrId, strlen(nameOrId));
}

// Whether a module's resources are the executable's; sets the error if not.
bool serves(HMODULE module)
{
    if (PlatformIsRunningModule(module))
        return true;
    SetLastError(PlatformIsModule(module) ? ERROR_RESOURCE_DATA_NOT_FOUND : ERROR_INVALID_HANDLE);
    return false;
}

} // namespace

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type)
{
    if (!serves(module))
        return nullptr;
    uint32_t count = entry_count();
    if (count == 0) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    std::string wanted_type = key_of(type);
    std::string wanted_name = key_of(name);
    bool type_seen = false;
    for (uint32_t i = 0; i < count; ++i) {
        EmbeddedResourceEntry entry = read_entry(i);
        if (!data_inside(entry))
            continue;
        if (key_of(entry.type, strnlen(entry.type, sizeof entry.type)) != wanted_type)
            continue;
        type_seen = true;
        if ("#" + std::to_string(entry.id) == wanted_name)
            return const_cast<unsigned char*>(entry_address(i));
    }
    SetLastError(type_seen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource)
{
    if (!serves(module))
        return nullptr;
    int64_t index = index_of(resource);
    if (index < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return const_cast<unsigned char*>(TalvexEmbeddedResources + read_entry(uint32_t(index)).offset);
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource)
{
    if (!serves(module))
        return 0;
    int64_t index = index_of(resource);
    if (index < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return read_entry(uint32_t(index)).size;
}

PLATFORM_EXPORT("kernel32", FindResourceA);
PLATFORM_EXPORT("kernel32", LoadResource);
PLATFORM_EXPORT("kernel32", LockResource);
PLATFORM_EXPORT("kernel32", SizeofResource);
