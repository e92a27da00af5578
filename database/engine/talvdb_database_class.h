// database/engine/talvdb_database_class.h
//
// TALVDatabaseOldFormat (a Database and its DatabaseFile, a FolderItem or
// nil, held with one reference), the global functions that create and open
// built-in database files, and the opener of "talvdb" references: byte 0
// 'Z', then UTF-8 fields separated by chr(1): a path whose last component
// names the file, a path relative to the executable's folder (':' or '\'
// between components), and a third field that is not used.
#pragma once

#include "database/engine_interface.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/strings/string_record.h"

struct TALVDatabaseObject {
    DatabaseObject database;
    RuntimeObject* databaseFile;
};
static_assert(offsetof(TALVDatabaseObject, databaseFile) == 72);
static_assert(sizeof(TALVDatabaseObject) == 76);

// The error of a Connect whose file left a transaction open that its
// rollback journal cannot undo (the journal is missing or damaged); the
// file is refused and the journal kept as it is. A file found damaged as it
// opens is refused with 2009, as damage met later is reported.
inline constexpr int32_t kEngineErrorJournal = 2010;

ObjectDefinition* TALVDatabaseOldFormatDefinition();

// A Database over the file at the path, or nil.
RuntimeObject* OpenTALVDatabaseAtPath(TALVstring const& path);
RuntimeObject* OpenTALVDatabaseReference(void const* data, uint32_t length);

extern "C" {
RuntimeObject* newTALVDatabase(RuntimeObject* file);
RuntimeObject* openTALVDatabase(RuntimeObject* file);
void TALVDatabaseConstructor(RuntimeObject* self);
void TALVDatabaseDestructor(RuntimeObject* self);
RuntimeObject* TALVDatabaseFolderItemGetter(RuntimeObject* self, int32_t parameter);
void TALVDatabaseFolderItemSetter(RuntimeObject* self, int32_t parameter, RuntimeObject* value);
bool TALVDatabaseConnect(RuntimeObject* self);
bool TALVDatabaseCreateDatabaseFile(RuntimeObject* self);
}
