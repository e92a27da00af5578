// database/classes/database_class.cpp
//
// The Database class: one engine connection (handle and operation table),
// how to open it again (a type name and reference bytes, owned by the
// object), the front end's own error state and four stored connection
// properties. Members that need the engine connect on demand first; an
// empty slot falls back as the engine interface says, never an error.
//
// Invariant: the object is registered as an open database while its
// connected flag is set; closeDatabase runs once for each connection.
#include "database/classes/database_classes.h"
#include "database/classes/database_shutdown_context.h"

#include "plugins/callbacks/database_callbacks.h"
#include "plugins/callbacks/environment_callbacks.h"
#include "runtime/image/resource_manager.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/objects/objects.h"
#include "runtime/utility.h"

#include <cstring>
#include <iterator>

namespace {

// Keeps a database object usable across closing and reopening by storing, beside the live engine
// handle, the type name and bytes that opened it. OpenDatabaseByType picks the opener, marks the
// result connected and stores that reference. DatabaseEnsureConnected later replays it through the
// same function and moves the new handle into the old object. The schema and property readers here
// go through that step, while commit, rollback and the error getters use only what is already
// there. databaseClose ends the cursors, the registration and the engine connection in that order,
// and leaves the reference in place for the next opening.
constexpr int32_t kParameterNone = 0;

DBEngineDefinition const* engine_of(DatabaseObject const* db)
{
    return db->engineTable;
}

bool is_database(RuntimeObject* object)
{
    return object && RuntimeObjectIsa(object, LookupObjectDefinition(DatabaseDefinition()));
}

// What the schema members share: connect, call the slot, tie the set to
// this database so that closing it closes the set too.
template <typename Call>
RuntimeObject* schema_set(RuntimeObject* object, Call call)
{
    if (!DatabaseEnsureConnected(object))
        return nullptr;
    RuntimeObject* set = call(AsDatabase(object));
    TieCursorToDatabase(set, object);
    return set;
}

// Commit and Rollback: the engine's slot, else the statement through its own
// SQL, else nothing; never while not connected, and never connecting.
template <typename Slot>
void end_transaction(RuntimeObject* object, Slot DBEngineDefinition::*slot, char const* statement)
{
    // The pointer to member lets one body serve both calls. With a null commitTransaction but a
    // directExecute slot, Commit runs the text "commit" as SQL; with neither slot it does nothing.
    if (!object)
        return;
    DatabaseObject* db = AsDatabase(object);
    DBEngineDefinition const* engine = engine_of(db);
    // databaseClose clears the flag but leaves the table pointer set, so the table alone does not
    // prove a live connection.
    if (!engine || !db->connected)
        return;
    if (engine->*slot)
        (engine->*slot)(db->engineDatabase);
    else if (engine->directExecute)
        engine->directExecute(db->engineDatabase, TALVstring::FromCString(statement).record());
}

// Takes the field by reference so that it can be set to nil, which keeps a later release from
// dropping a reference the object no longer holds.
void release_text(StringRecord*& text)
{
    StringRecordRelease(text);
    text = nullptr;
}

void register_open(RuntimeObject* object)
{
    UnregisterOpenDatabase(object);   // never listed twice
    RegisterOpenDatabase(GetDatabaseShutdownContext(), object);
}

void register_open_for_plugins(RuntimeObject* object) { register_open(object); }

void install_plugin_layout()
{
    // The offsets come from offsetof, so moving a field inside DatabaseObject needs no change
    // here. The initialiser is positional, though: its entries must stay in the order of
    // PluginDatabaseLayout's members. Being static, the layout outlives the call that hands out
    // its address.
    static PluginDatabaseLayout const s_layout {
        int32_t(offsetof(DatabaseObject, engineDatabase)),
        int32_t(offsetof(DatabaseObject, engineTable)),
        int32_t(offsetof(DatabaseObject, databaseName)),
        int32_t(offsetof(DatabaseObject, host)),
        int32_t(offsetof(DatabaseObject, password)),
        int32_t(offsetof(DatabaseObject, userName)),
        int32_t(offsetof(DatabaseObject, connected)),
        int32_t(offsetof(DatabaseCursorObject, engineCursor)),
        register_open_for_plugins,
    };
    PluginSetDatabaseLayout(&s_layout);
}

// The type slots stay null in these tables because the types come from calls, which
// DatabaseDefinition makes when it builds the class. g_sql serves both SQLExecute and SQLSelect.
ParameterDefinition g_sql[] = { { "sqlString", nullptr, 0, 0, 0, {} } };
ParameterDefinition g_insert[] = {
    { "tableName", nullptr, 0, 0, 0, {} },
    { "dbRecord", nullptr, 0, 0, 0, {} },   // DatabaseRecord, filled when built
};
// Shared by FieldSchema and IndexSchema.
ParameterDefinition g_table[] = { { "tableName", nullptr, 0, 0, 0, {} } };
ParameterDefinition g_property[] = { { "v", nullptr, 0, 0, 0, {} } };

// Positions in g_methods, counted from 0: SQLSelect is the second row, hence 1. Adding, removing
// or moving a row before IndexSchema means changing these too, or the record set type lands on the
// wrong method.
enum : int32_t { kSelectMethod = 1, kTableSchemaMethod = 3, kFieldSchemaMethod = 4, kIndexSchemaMethod = 5 };

#define DB_STRING_PROPERTY(name, field) CLASS_TABLE_STRING_FIELD(name, DatabaseObject, field)
#define DB_READ_ONLY(name, type, getter) CLASS_TABLE_READ_ONLY(0x4, name, TypeOf(IntrinsicType::type), getter)

// The null return type of SQLSelect and the three schema methods is only a placeholder that
// DatabaseDefinition replaces; for the other null rows it stays.
MethodDefinition g_methods[] = {
    CLASS_TABLE_METHOD("SQLExecute", nullptr, g_sql, 1, databaseSQLExecute),
    CLASS_TABLE_METHOD("SQLSelect", nullptr, g_sql, 1, databaseSQLSelect),
    CLASS_TABLE_METHOD("InsertRecord", nullptr, g_insert, 2, databaseInsertRecord),
    CLASS_TABLE_METHOD("TableSchema", nullptr, nullptr, 0, databaseTableSchema),
    CLASS_TABLE_METHOD("FieldSchema", nullptr, g_table, 1, databaseFieldSchema),
    CLASS_TABLE_METHOD("IndexSchema", nullptr, g_table, 1, databaseIndexSchema),
    CLASS_TABLE_METHOD("Commit", nullptr, nullptr, 0, databaseCommit),
    CLASS_TABLE_METHOD("Rollback", nullptr, nullptr, 0, databaseRollback),
    CLASS_TABLE_METHOD("GetProperty", TypeOf(IntrinsicType::String), g_property, 1, getDatabaseProperty),
    CLASS_TABLE_METHOD("Close", nullptr, nullptr, 0, databaseClose),
    CLASS_TABLE_METHOD("Connect", TypeOf(IntrinsicType::Boolean), nullptr, 0, DatabaseConnect),
};

// The four text properties are plain storage on the object. Reconnecting passes only the type name
// and the reference bytes, so changing Host or Password does not alter what is opened.
PropertyDefinition g_properties[] = {
    DB_READ_ONLY("Error", Boolean, databaseErrorGetter),
    DB_READ_ONLY("ErrorCode", Integer, databaseErrorCodeGetter),
    DB_READ_ONLY("ErrorMessage", String, databaseErrorStringGetter),
    DB_STRING_PROPERTY("DatabaseName", databaseName),
    DB_STRING_PROPERTY("Host", host),
    DB_STRING_PROPERTY("Password", password),
    DB_STRING_PROPERTY("UserName", userName),
};

} // namespace

ObjectDefinition* DatabaseDefinition()
{
    static ObjectDefinition s_definition;
    // The test is on the class name and not on the built mark, which is set last.
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "Database", sizeof(DatabaseObject), nullptr);
    // Reaches only the first parameter of each table; the second one of g_insert is a record and
    // gets its type separately.
    for (ParameterDefinition* p : { &g_sql[0], &g_insert[0], &g_table[0], &g_property[0] })
        p->type = TypeOf(IntrinsicType::String);
    g_insert[1].type = DatabaseRecordDefinition();
    ObjectDefinition* recordSet = RecordSetDefinition();
    for (int32_t index : { kSelectMethod, kTableSchemaMethod, kFieldSchemaMethod, kIndexSchemaMethod })
        g_methods[index].returnType = recordSet;
    s_definition.initializer = CLASS_TABLE_MEMBER(DatabaseConstructor);
    s_definition.finalizer = CLASS_TABLE_MEMBER(databaseDestructor);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(g_properties, int32_t(std::size(g_properties))));
    ClassAddMethods(&s_definition, g_methods, int32_t(std::size(g_methods)));
    install_plugin_layout();
    s_definition.built = 1;
    return &s_definition;
}

// Takes over the message: leak hands its reference to the field, so no extra lock is needed.
// Storing code 0 lets the getters fall through to the engine's own error again, whatever text is
// stored with it.
void DatabaseStoreError(DatabaseObject* db, int32_t code, TALVstring message)
{
    db->errorCode = code;
    StringRecordRelease(db->errorMessage);
    db->errorMessage = message.leak();
}

bool DatabaseEnsureConnected(RuntimeObject* object)
{
    if (!object)
        return false;
    DatabaseObject* db = AsDatabase(object);
    if (db->engineDatabase && db->connected)
        return db->engineTable != nullptr;   // a plug-in may hand no table
    // An object that was never opened from a reference has nothing to replay, so it stays
    // unconnected.
    if (db->referenceLength <= 0)
        return false;
    // The opener yields a whole second database object, which serves only to carry the new handle
    // and table across.
    RuntimeObject* fresh = OpenDatabaseByType(db->typeName, db->referenceData, uint32_t(db->referenceLength));
    if (!fresh)
        return false;
    // Nothing of an earlier connection may stay open into the new one.
    CloseCursorsOfDatabase(object);
    DatabaseObject* other = AsDatabase(fresh);
    db->engineDatabase = other->engineDatabase;
    db->engineTable = other->engineTable;
    db->connected = 1;
    // The handle now has a new owner. Unless these fields are cleared first, the finaliser of the
    // temporary object would run databaseClose and close the connection just moved.
    other->engineDatabase = nullptr;
    other->engineTable = nullptr;
    other->connected = 0;
    RuntimeUnlockObject(fresh);
    register_open(object);
    return true;
}

extern "C" {

void TALVDatabaseSetError(RuntimeObject* database, int32_t code, char const* message)
{
    if (!database)
        return;
    DatabaseStoreError(AsDatabase(database), code,
                       message ? TALVstring::FromCString(message, kEncodingASCII) : TALVstring());
}

void DatabaseConstructor(RuntimeObject*)
{
    // The four connection properties start as the empty text (nil); every
    // other field starts at zero.
}

void databaseDestructor(RuntimeObject* object)
{
    databaseClose(object);
    DatabaseObject* db = AsDatabase(object);
    release_text(db->databaseName);
    release_text(db->host);
    release_text(db->password);
    release_text(db->userName);
    release_text(db->typeName);
    release_text(db->errorMessage);
    RuntimeFreeBlock(db->referenceData);
    db->referenceData = nullptr;
    db->referenceLength = 0;
}

bool DatabaseConnect(RuntimeObject*) { return false; }

void databaseCommit(RuntimeObject* object)
{
    end_transaction(object, &DBEngineDefinition::commitTransaction, "commit");
}

void databaseRollback(RuntimeObject* object)
{
    end_transaction(object, &DBEngineDefinition::rollbackTransaction, "rollback");
}

// Reading a property may open a connection. Nil stands for no connection as well as for an engine
// without the slot.
StringRecord* getDatabaseProperty(RuntimeObject* object, StringRecord* name)
{
    if (!DatabaseEnsureConnected(object))
        return nullptr;
    DatabaseObject* db = AsDatabase(object);
    if (!db->engineTable->getProperty)
        return nullptr;
    return db->engineTable->getProperty(db->engineDatabase, name);
}

RuntimeObject* databaseTableSchema(RuntimeObject* object)
{
    return schema_set(object, [](DatabaseObject* db) -> RuntimeObject* {
        auto slot = db->engineTable->getTableSchemaCursor;
        return slot ? slot(db->engineDatabase) : nullptr;
    });
}

RuntimeObject* databaseFieldSchema(RuntimeObject* object, StringRecord* tableName)
{
    // The lambda holds the caller's table name without a lock, which is enough because schema_set
    // runs it before returning.
    return schema_set(object, [tableName](DatabaseObject* db) -> RuntimeObject* {
        auto slot = db->engineTable->getFieldSchemaCursor;
        return slot ? slot(db->engineDatabase, tableName) : nullptr;
    });
}

RuntimeObject* databaseIndexSchema(RuntimeObject* object, StringRecord* tableName)
{
    return schema_set(object, [tableName](DatabaseObject* db) -> RuntimeObject* {
        auto slot = db->engineTable->getIndexSchemaCursor;
        return slot ? slot(db->engineDatabase, tableName) : nullptr;
    });
}

// A code stored on the object hides the engine's: with 5 stored and 19 in the engine the answer is
// 5, and with 0 stored it is 19.
int32_t databaseErrorCodeGetter(RuntimeObject* object, int32_t)
{
    if (!object)
        return 0;
    DatabaseObject* db = AsDatabase(object);
    if (db->errorCode != 0)
        return db->errorCode;
    DBEngineDefinition const* engine = engine_of(db);
    if (engine && engine->getLastErrorCode && db->engineDatabase)
        return engine->getLastErrorCode(db->engineDatabase);
    return 0;
}

StringRecord* databaseErrorStringGetter(RuntimeObject* object, int32_t)
{
    if (!object)
        return nullptr;
    DatabaseObject* db = AsDatabase(object);
    if (db->errorCode != 0) {
        // The caller receives a reference of its own, so the text is locked before it is returned
        // and the field keeps its share.
        RuntimeLockString(db->errorMessage);
        return db->errorMessage;
    }
    DBEngineDefinition const* engine = engine_of(db);
    if (engine && engine->getLastErrorText && db->engineDatabase)
        return engine->getLastErrorText(db->engineDatabase);
    return nullptr;
}

bool databaseErrorGetter(RuntimeObject* object, int32_t)
{
    if (!object)
        return false;
    return AsDatabase(object)->errorCode != 0 || databaseErrorCodeGetter(object, kParameterNone) != 0;
}

// Cursors are closed first, while the engine's database is still open beneath them. Both they and
// the registration are dealt with even when no engine table was ever set.
void databaseClose(RuntimeObject* object)
{
    if (!object)
        return;
    DatabaseObject* db = AsDatabase(object);
    CloseCursorsOfDatabase(object);
    UnregisterOpenDatabase(object);
    DBEngineDefinition const* engine = engine_of(db);
    if (!engine)
        return;
    // The engine hears of each connection's end once: a second Close, or
    // the finaliser after Close, must not hand it a database it freed.
    if (db->connected && db->engineDatabase && engine->closeDatabase)
        engine->closeDatabase(db->engineDatabase);
    // Cleared even if the engine has no close slot. The handle stays in its field, so this flag is
    // what makes DatabaseEnsureConnected open afresh.
    db->connected = 0;
}

RuntimeObject* OpenDatabaseByType(StringRecord* typeName, void const* content, uint32_t length)
{
    RuntimeObject* opened = nullptr;
    if (CStringCompare(StringRecordCString(typeName), "talvdb") == 0) {
        opened = OpenTALVDatabaseReference(content, length);
    } else if (length <= uint32_t(INT32_MAX)) {
        // The data source takes a signed length, hence the bound above: 0x80000000 would turn
        // negative in the cast.
        opened = OpenRegisteredDataSource(typeName, content, int32_t(length));
    }
    if (!opened)
        return nullptr;
    if (!is_database(opened)) {   // a data source answered with something else
        RuntimeUnlockObject(opened);
        return nullptr;
    }
    DatabaseObject* db = AsDatabase(opened);
    db->connected = 1;
    // Keep what opened it, so that it can connect again after Close.
    if (db->referenceLength == 0 && length > 0 && length <= uint32_t(INT32_MAX) && content) {
        // The object needs its own copy, as the caller's bytes may not outlive this call;
        // databaseDestructor frees it. An opener that already stored a reference keeps its own.
        db->referenceData = RuntimeAllocateBlock(length);
        std::memcpy(db->referenceData, content, length);
        db->referenceLength = int32_t(length);
        StringRecordRelease(db->typeName);
        // The name is borrowed from the caller, so the field takes its own lock. On a reconnect it
        // belongs to the reconnecting object, and the temporary one releases only this extra
        // reference.
        RuntimeLockString(typeName);
        db->typeName = typeName;
    }
    return opened;
}

RuntimeObject* RuntimeGetDatabaseFromResource(int32_t id)
{
    // Without the range check the cast would wrap: 65536 would fetch resource 0, and -1 would
    // fetch 65535.
    if (id < 0 || id > 0xFFFF)
        return nullptr;
    return ResourceManagerGetDatabase(uint16_t(id));
}

} // extern "C"
