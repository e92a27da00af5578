// runtime/image/resource_manager.h
//
// The process-wide resource manager: the typed, numbered blobs of the
// application image's resources part (embedded databases, text files,
// plug-in libraries), kept in the order of that part and found by type and
// id. The loader fills it before the image's code runs; nothing changes it
// afterwards. Entries point into the loaded resources block, which lives to
// the end of the process.
#pragma once

#include "runtime/memory/simple_vector.h"
#include "runtime/strings/string_record.h"

#include <cstdint>

struct RuntimeObject;

// Resource types: four-character codes, the first character most significant.
constexpr uint32_t kResourceTypeDatabase = 0x44424153;   // 'DBAS'
constexpr uint32_t kResourceTypeText = 0x54455854;       // 'TEXT'
constexpr uint32_t kResourceTypePlugin = 0x544C506C;     // 'TLPl'

struct ResourceManagerEntry {
    uint32_t type;
    uint16_t id;
    uint8_t const* data;     // null in an empty entry
    uint32_t size;           // bytes
    uint32_t filePosition;   // of the first data byte in the executable; 0 in development mode
};

class ResourceManager {
public:
    // The virtual operations keep this slot order.
    // The database of a 'DBAS' resource, with one reference; nil when there
    // is none, when its data is malformed, or when no database engine exists.
    virtual RuntimeObject* GetDatabase(uint16_t id);
    // A 'TEXT' resource as a new String tagged with the system encoding
    // (one reference); nil when there is none or it is empty.
    virtual StringRecord* GetText(uint16_t id);

    void AddEntry(ResourceManagerEntry const& entry) { m_entries.Append(entry); }
    uint32_t Count() const { return m_entries.Count(); }
    ResourceManagerEntry Entry(uint32_t index) const;
    ResourceManagerEntry Find(uint32_t type, uint16_t id) const;
    void Clear() { m_entries.Clear(); }

private:
    SimpleVector<ResourceManagerEntry> m_entries;
};

void ResourceManagerAddEntry(uint32_t type, uint16_t id, void const* data, uint32_t size,
                             uint32_t filePosition);
uint32_t ResourceManagerGetCount();
// A copy of the entry at the 0-based index; an index at or beyond the count
// is reported and gives an all-zero entry.
ResourceManagerEntry ResourceManagerGetEntry(uint32_t index);
// A copy of the first entry, in order, of that type and id; all zero when
// there is none.
ResourceManagerEntry ResourceManagerFind(uint32_t type, uint16_t id);
// The manager's database operation.
RuntimeObject* ResourceManagerGetDatabase(uint16_t id);

extern "C" {
// Opens a database from an engine type name (borrowed) and the engine's
// content bytes; the database with one reference, or nil. Defined by the
// database classes (database/classes/database_class.cpp).
RuntimeObject* OpenDatabaseByType(StringRecord* typeName, void const* content, uint32_t length);

// Entry points of compiled code; an id outside 0 to 65535 names no resource.
StringRecord* RuntimeGetTextFileFromResourceManager(int32_t id);
RuntimeObject* RuntimeGetBitmapFromResourceManager(int32_t id);
RuntimeObject* RuntimeGetCursorFromResourceManager(int32_t id);
RuntimeObject* RuntimeGetSoundFromResourceManager(int32_t id);
}

// Tests: forget every entry; put an opener in the place of OpenDatabaseByType
// (null restores it).
using ResourceDatabaseOpener = RuntimeObject* (*)(StringRecord* typeName, void const* content,
                                                  uint32_t length);
void ResourceManagerClearForTesting();
void ResourceManagerSetDatabaseOpenerForTesting(ResourceDatabaseOpener opener);
