// database/classes/database_class_registration.cpp
//
// The registration of every database class, in the order start-up needs.
#include "database/classes/database_classes.h"

#include "runtime/objects/class_registry.h"

// Hands each class definition, built by its own function on first request, to the class registry.
// DatabaseCursorField goes in ahead of DatabaseField, which is its subclass, and DatabaseQuery is
// not among the classes registered here.
extern "C" void RegisterDatabaseClasses()
{
    RegisterIntrinsicClass(DatabaseDefinition());
    RegisterIntrinsicClass(DatabaseCursorDefinition());
    RegisterIntrinsicClass(DatabaseCursorFieldDefinition());
    RegisterIntrinsicClass(RecordSetDefinition());
    RegisterIntrinsicClass(DatabaseFieldDefinition());
    RegisterIntrinsicClass(DatabaseRecordDefinition());
    RegisterIntrinsicClass(ScrollableCursorDefinition());
    RegisterIntrinsicClass(TALVDatabaseOldFormatDefinition());
}
