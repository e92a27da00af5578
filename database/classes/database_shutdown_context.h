// database/classes/database_shutdown_context.h
//
// The registry of open databases and result sets. Every Database with an
// open engine connection and every RecordSet with an open engine cursor is
// listed here, in the current DatabaseShutdownContext, a shutdown object:
// when the runtime deletes its shutdown objects, the context closes every
// set still open and then every database, so no engine cursor outlives its
// engine database. The same lists let closing a Database find its sets.
//
// Nodes hold no references: an object removes itself when it is closed or
// finalised. Besides its owning Database (the one whose SQLSelect made it,
// held by the set itself), a set may be tied to the Database whose engine
// made it (a schema set): closing that Database closes it too.
//
// All registration happens on the thread that runs application code; the
// lists take no lock (threads are cooperative).
#pragma once

#include "runtime/application/shutdown_list.h"
#include "runtime/talvex_abi.h"

class DatabaseShutdownContext final : public ShutdownObject {
public:
    DatabaseShutdownContext();
    ~DatabaseShutdownContext() override;

    struct DatabaseNode {
        DatabaseNode* next;
        RuntimeObject* database;
    };
    struct CursorNode {
        CursorNode* next;
        RuntimeObject* recordSet;
        RuntimeObject* sourceDatabase;   // not held; nil when untied
    };

    DatabaseShutdownContext* m_next_context { nullptr };
    DatabaseNode* m_databases { nullptr };
    CursorNode* m_cursors { nullptr };
};

// The shutdown object's name.
inline constexpr char kDatabaseShutdownContextName[] = "dbShutdownContext";

// The current context; the first call (and the first after the context was
// destroyed) creates one, on the shutdown list and at the head of the chain.
DatabaseShutdownContext* GetDatabaseShutdownContext();
void RegisterOpenCursor(DatabaseShutdownContext* context, RuntimeObject* recordSet);
void RegisterOpenDatabase(DatabaseShutdownContext* context, RuntimeObject* database);
// Remove the first node naming the object, in any context of the chain.
void UnregisterOpenCursor(RuntimeObject* recordSet);
void UnregisterOpenDatabase(RuntimeObject* database);
// Ties a registered set to the Database whose engine made it (nil unties
// it); nothing, and false, when the set is not registered.
bool TieCursorToDatabase(RuntimeObject* recordSet, RuntimeObject* database);
// Closes, as RecordSet.Close does, every registered set owned by or tied to
// the database, in every context.
void CloseCursorsOfDatabase(RuntimeObject* database);
// Closes every set of the context, then every database.
void DatabaseShutdownContextCloseAll(DatabaseShutdownContext* context);

// Tests: whether the object is registered in some context.
bool IsRegisteredOpenCursor(RuntimeObject* recordSet);
bool IsRegisteredOpenDatabase(RuntimeObject* database);
