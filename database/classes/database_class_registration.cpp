// database/classes/database_class_registration.cpp
//
// The registration of every database class, in the order start-up needs.
// ScrollableCursor and the built-in engine's TALVDatabaseOldFormat come
// from other parts of the database subsystem; a build without them
// registers the others.
#include "database/classes/database_classes.h"

#include "runtime/objects/class_registry.h"

ObjectDefinition* ScrollableCursorDefinition() __attribute__((weak));
ObjectDefinition* TALVDatabaseOldFormatDefinition() __attribute__((weak));

extern "C" void RegisterDatabaseClasses()
{
    RegisterIntrinsicClass(DatabaseDefinition());
    RegisterIntrinsicClass(DatabaseCursorDefinition());
    RegisterIntrinsicClass(DatabaseCursorFieldDefinition());
    RegisterIntrinsicClass(RecordSetDefinition());
    RegisterIntrinsicClass(DatabaseFieldDefinition());
    RegisterIntrinsicClass(DatabaseRecordDefinition());
    if (ScrollableCursorDefinition)
        RegisterIntrinsicClass(ScrollableCursorDefinition());
    if (TALVDatabaseOldFormatDefinition)
        RegisterIntrinsicClass(TALVDatabaseOldFormatDefinition());
}
