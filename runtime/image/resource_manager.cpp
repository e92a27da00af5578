// runtime/image/resource_manager.cpp
//
// The resource manager and the entry points built on it. Resource data comes
// from the image, which is outside input: a database resource whose lengths
// do not fit its size is refused (nil), never read past its end.
#include "runtime/image/resource_manager.h"

#include "runtime/error_reporter.h"
#include "runtime/image/import_record_format.h"
#include "runtime/strings/string_encodings.h"

namespace {

// Made by a static initialiser; its vector's storage is freed at exit.
ResourceManager g_resource_manager;

ResourceDatabaseOpener g_test_opener = nullptr;

constexpr char kModule[] = "ResourceManagerCommon";

bool is_resource_id(int32_t id) { return id >= 0 && id <= 0xFFFF; }

} // namespace

ResourceManagerEntry ResourceManager::Entry(uint32_t index) const
{
    if (index >= Count()) {
        ReportFailedAssertion(kModule, 106, "index < GetCount()");
        return ResourceManagerEntry {};
    }
    return m_entries.At(index);
}

ResourceManagerEntry ResourceManager::Find(uint32_t type, uint16_t id) const
{
    for (uint32_t i = 0; i < Count(); ++i) {
        ResourceManagerEntry const& entry = m_entries.At(i);
        if (entry.type == type && entry.id == id)
            return entry;
    }
    return ResourceManagerEntry {};
}

// Data: u32 n, n bytes of the engine type name, u32 m, m bytes of content.
RuntimeObject* ResourceManager::GetDatabase(uint16_t id)
{
    ResourceManagerEntry entry = Find(kResourceTypeDatabase, id);
    if (!entry.data)
        return nullptr;
    uint32_t size = entry.size;
    if (size < 4)
        return nullptr;
    uint32_t nameLength = ReadLE32(entry.data);
    if (nameLength > size - 4 || size - 4 - nameLength < 4)
        return nullptr;
    uint8_t const* content = entry.data + 4 + nameLength + 4;
    uint32_t contentLength = ReadLE32(entry.data + 4 + nameLength);
    if (contentLength > size - 8 - nameLength)
        return nullptr;
    ResourceDatabaseOpener open = g_test_opener ? g_test_opener : OpenDatabaseByType;
    TALVstring typeName = TALVstring::FromBytes(entry.data + 4, nameLength, kEncodingASCII);
    return open(typeName.record(), content, contentLength);
}

StringRecord* ResourceManager::GetText(uint16_t id)
{
    ResourceManagerEntry entry = Find(kResourceTypeText, id);
    if (!entry.data)
        return nullptr;
    return TALVstring::FromBytes(entry.data, entry.size, RuntimeSystemEncoding()).leak();
}

void ResourceManagerAddEntry(uint32_t type, uint16_t id, void const* data, uint32_t size,
                             uint32_t filePosition)
{
    g_resource_manager.AddEntry(
        { type, id, static_cast<uint8_t const*>(data), size, filePosition });
}

uint32_t ResourceManagerGetCount() { return g_resource_manager.Count(); }

ResourceManagerEntry ResourceManagerGetEntry(uint32_t index)
{
    return g_resource_manager.Entry(index);
}

ResourceManagerEntry ResourceManagerFind(uint32_t type, uint16_t id)
{
    return g_resource_manager.Find(type, id);
}

RuntimeObject* ResourceManagerGetDatabase(uint16_t id)
{
    return g_resource_manager.GetDatabase(id);
}

StringRecord* RuntimeGetTextFileFromResourceManager(int32_t id)
{
    if (!is_resource_id(id))
        return nullptr;
    return g_resource_manager.GetText(uint16_t(id));
}

RuntimeObject* RuntimeGetBitmapFromResourceManager(int32_t) { return nullptr; }
RuntimeObject* RuntimeGetCursorFromResourceManager(int32_t) { return nullptr; }
RuntimeObject* RuntimeGetSoundFromResourceManager(int32_t) { return nullptr; }

void ResourceManagerClearForTesting() { g_resource_manager.Clear(); }

void ResourceManagerSetDatabaseOpenerForTesting(ResourceDatabaseOpener opener)
{
    g_test_opener = opener;
}
