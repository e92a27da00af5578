// database/classes/engine_wrapping.cpp
//
// The entry points through which an engine, built in or plugged in, hands
// its handles to the database classes: registering its operation tables
// and wrapping an open database into a Database and a result set into a
// RecordSet, each registered as open. A RecordSet that its only holder has
// closed may be kept and offered to the next wrap, which then fills it
// instead of making a new object: a join reopens its inner tables once per
// outer row.
#include "database/classes/database_classes.h"
#include "database/classes/database_shutdown_context.h"

#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"

#include <utility>

namespace {

// The class of the RecordSets made here, known from the first one made.
RuntimeClass* g_record_set_class = nullptr;
// A closed RecordSet that its owner lends to the next wrap; nil when none
// is offered.
RuntimeObject* g_offered_set = nullptr;

// Zeroes the fields after the object header, as a new object has them.
void clear_fields(DatabaseCursorObject* set)
{
    *set = DatabaseCursorObject { set->header, nullptr, 0, nullptr, nullptr, 0, 0, 0, nullptr, nullptr };
}

} // namespace

bool KeepClosedRecordSet(RuntimeObject* object)
{
    RuntimeClass const* own = g_record_set_class;
    // A subclass, a set with events of its own or one that something else
    // still holds is released as usual.
    if (!object || !own || object->refCount != 1 || object->classPtr != own
        || object->methodTable != own->methodTable || object->eventTable != own->eventTable)
        return false;
    // What its finalizer would do, but for its node on the list of open
    // sets, which the next wrap takes over.
    CloseRecordSet(object, Registration::Keep);
    if (object->refCount != 1) {
        UnregisterOpenCursor(object);   // the engine's close took a reference:
        return false;                   // released as usual
    }
    clear_fields(AsCursor(object));
    return true;
}

void ReleaseKeptRecordSet(RuntimeObject* set)
{
    if (!set)
        return;
    UnregisterOpenCursor(set);
    RuntimeUnlockObject(set);
}

bool OfferRecordSet(RuntimeObject* set)
{
    if (!set || g_offered_set)
        return false;
    g_offered_set = set;
    return true;
}

RuntimeObject* WithdrawRecordSet(RuntimeObject* set)
{
    if (!set || g_offered_set != set)
        return nullptr;
    g_offered_set = nullptr;
    return set;
}

extern "C" {

void PluginRegisterDBEngine(DBEngineDefinition* table)
{
    if (table)
        *reinterpret_cast<uint8_t*>(&table->registrationWord) = 0;
}

void PluginRegisterDBCursor(DBCursorDefinition* table)
{
    if (table)
        *reinterpret_cast<uint8_t*>(&table->registrationWord) = 0;
}

RuntimeObject* TALVdbDatabaseFromDBDatabase(DBDatabase handle, DBEngineDefinition* table)
{
    if (!handle)
        return nullptr;
    RuntimeObject* object = CreateInstance(DatabaseDefinition());
    if (!object)
        return nullptr;
    DatabaseObject* db = AsDatabase(object);
    db->engineDatabase = handle;
    db->engineTable = table;
    db->connected = 1;
    RegisterOpenDatabase(GetDatabaseShutdownContext(), object);
    return object;
}

RuntimeObject* TALVdbCursorFromDBCursor(DBCursor handle, DBCursorDefinition* table)
{
    if (!handle)
        return nullptr;
    RuntimeObject* object = std::exchange(g_offered_set, nullptr);
    // A lent set keeps its node on the list, untied from the database of
    // its last use.
    bool const registered = object && TieCursorToDatabase(object, nullptr);
    if (!object) {
        object = CreateInstance(RecordSetDefinition());
        if (!object)
            return nullptr;
        g_record_set_class = object->classPtr;
    }
    DatabaseCursorObject* set = AsCursor(object);
    set->engineCursor = handle;
    set->cursorTable = table;
    cursorMoveNext(object);
    set->bof = set->eof;
    if (!registered)
        RegisterOpenCursor(GetDatabaseShutdownContext(), object);
    return object;
}

} // extern "C"
