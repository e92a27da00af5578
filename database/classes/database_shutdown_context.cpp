// database/classes/database_shutdown_context.cpp
//
// The chain of shutdown contexts and their lists of open databases and
// sets. Closing an object unregisters it, so the loops below always take a
// list's head (or remember the following node) before they close anything.
#include "database/classes/database_shutdown_context.h"

#include "database/classes/database_classes.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/objects.h"

namespace {

// Head of the chain of all live contexts, linked through m_next_context; lookups and unregistering
// start here, so they reach objects registered in a context that is not the current one.
DatabaseShutdownContext* g_first_context = nullptr;
// The context GetDatabaseShutdownContext hands out; nil until it is first asked for and again once
// that context is destroyed.
DatabaseShutdownContext* g_current_context = nullptr;

// Deletes the first node whose member equals the object and says whether there was one. Going by
// the address of the link treats the head like any other node. The object itself is neither
// touched nor unlocked, since nodes hold no reference to it.
template <typename Node>
bool remove_node(Node** head, RuntimeObject* Node::*member, RuntimeObject* object)
{
    for (Node** link = head; *link; link = &(*link)->next) {
        if ((*link)->*member == object) {
            Node* node = *link;
            *link = node->next;
            RuntimeDelete(node);
            return true;
        }
    }
    return false;
}

// Compares pointers alone, so it can be asked about a set that is not registered.
DatabaseShutdownContext::CursorNode* find_cursor(RuntimeObject* recordSet)
{
    for (DatabaseShutdownContext* c = g_first_context; c; c = c->m_next_context) {
        for (auto* node = c->m_cursors; node; node = node->next) {
            if (node->recordSet == recordSet)
                return node;
        }
    }
    return nullptr;
}

// The first registered set of the database, in any context, or nil.
RuntimeObject* first_set_of(RuntimeObject* database)
{
    for (DatabaseShutdownContext* c = g_first_context; c; c = c->m_next_context) {
        for (auto* node = c->m_cursors; node; node = node->next) {
            // A set belongs to the database either through the tie made by TieCursorToDatabase or
            // through its own database field.
            if (node->sourceDatabase == database || AsCursor(node->recordSet)->database == database)
                return node->recordSet;
        }
    }
    return nullptr;
}

} // namespace

DatabaseShutdownContext::DatabaseShutdownContext()
{
    m_next_context = g_first_context;
    g_first_context = this;
}

DatabaseShutdownContext::~DatabaseShutdownContext()
{
    // Has to run while this context is still in the chain: objects unregister by searching from
    // g_first_context and would not find their nodes otherwise.
    DatabaseShutdownContextCloseAll(this);
    if (g_current_context == this)
        g_current_context = nullptr;
    for (DatabaseShutdownContext** link = &g_first_context; *link; link = &(*link)->m_next_context) {
        if (*link == this) {
            *link = m_next_context;
            break;
        }
    }
    // Objects that registered while their sets closed leave no node behind.
    while (m_cursors)
        remove_node(&m_cursors, &CursorNode::recordSet, m_cursors->recordSet);
    while (m_databases)
        remove_node(&m_databases, &DatabaseNode::database, m_databases->database);
}

DatabaseShutdownContext* GetDatabaseShutdownContext()
{
    if (!g_current_context)
        g_current_context = new DatabaseShutdownContext();
    return g_current_context;
}

// Adds the set at the head, not yet tied to a database. No reference is taken, so a set must be
// unregistered before it is freed. Duplicates aren't checked: registering twice makes two nodes,
// and one unregister removes one of them.
void RegisterOpenCursor(DatabaseShutdownContext* context, RuntimeObject* recordSet)
{
    if (!context || !recordSet)
        return;
    context->m_cursors = RuntimeNew<DatabaseShutdownContext::CursorNode>(
        DatabaseShutdownContext::CursorNode { context->m_cursors, recordSet, nullptr });
}

void RegisterOpenDatabase(DatabaseShutdownContext* context, RuntimeObject* database)
{
    if (!context || !database)
        return;
    context->m_databases = RuntimeNew<DatabaseShutdownContext::DatabaseNode>(
        DatabaseShutdownContext::DatabaseNode { context->m_databases, database });
}

// Stops at the first context that held the set; a set that isn't registered is ignored.
void UnregisterOpenCursor(RuntimeObject* recordSet)
{
    for (DatabaseShutdownContext* c = g_first_context; c; c = c->m_next_context) {
        if (remove_node(&c->m_cursors, &DatabaseShutdownContext::CursorNode::recordSet, recordSet))
            return;
    }
}

void UnregisterOpenDatabase(RuntimeObject* database)
{
    for (DatabaseShutdownContext* c = g_first_context; c; c = c->m_next_context) {
        if (remove_node(&c->m_databases, &DatabaseShutdownContext::DatabaseNode::database, database))
            return;
    }
}

// Works on registered sets only and returns false for others. The database is kept as a plain
// pointer, without a reference.
bool TieCursorToDatabase(RuntimeObject* recordSet, RuntimeObject* database)
{
    auto* node = find_cursor(recordSet);
    if (node)
        node->sourceDatabase = database;
    return node != nullptr;
}

void CloseCursorsOfDatabase(RuntimeObject* database)
{
    if (!database)
        return;
    // Closing a set unregisters it; a set whose cursor table has no
    // closeCursor still leaves the lists, so this ends.
    while (RuntimeObject* set = first_set_of(database)) {
        // The lists hold no reference, so this lock keeps the set alive through the close and the
        // unregistering after it. The search then starts afresh, since a close may have changed
        // any list.
        RuntimeLockObject(set);
        cursorClose(set);
        UnregisterOpenCursor(set);   // a set already closed has no node left; harmless
        RuntimeUnlockObject(set);
    }
}

// Sets go before databases, so that a set is closed while its database is still open.
void DatabaseShutdownContextCloseAll(DatabaseShutdownContext* context)
{
    if (!context)
        return;
    while (DatabaseShutdownContext::CursorNode* node = context->m_cursors) {
        // Copied out because closing may delete the node.
        RuntimeObject* set = node->recordSet;
        RuntimeLockObject(set);
        cursorClose(set);
        // Finds nothing if the close already unregistered the set; otherwise it takes the node
        // out, so the loop moves on.
        remove_node(&context->m_cursors, &DatabaseShutdownContext::CursorNode::recordSet, set);
        RuntimeUnlockObject(set);
    }
    while (DatabaseShutdownContext::DatabaseNode* node = context->m_databases) {
        RuntimeObject* db = node->database;
        RuntimeLockObject(db);
        databaseClose(db);
        // As for the sets, this makes sure the list shrinks even if the close left the node in
        // place.
        remove_node(&context->m_databases, &DatabaseShutdownContext::DatabaseNode::database, db);
        RuntimeUnlockObject(db);
    }
}

bool IsRegisteredOpenCursor(RuntimeObject* recordSet) { return find_cursor(recordSet) != nullptr; }

// Searches the contexts by pointer without reading the object.
bool IsRegisteredOpenDatabase(RuntimeObject* database)
{
    for (DatabaseShutdownContext* c = g_first_context; c; c = c->m_next_context) {
        for (auto* node = c->m_databases; node; node = node->next) {
            if (node->database == database)
                return true;
        }
    }
    return false;
}
