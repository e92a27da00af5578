// database/statement_hooks.h
//
// What an engine may offer the SQL layer besides its operation table: a
// statement that changes several rows, one after another, is all or
// nothing. The SQL layer says where such a statement begins and, at its
// end, whether its changes stay; an engine without hooks keeps the rows a
// failed statement changed before it stopped.
#pragma once

#include "database/engine_interface.h"

struct StatementHooks {
    void (*begin)(DBDatabase db);
    // `keep` false: every change since `begin` goes again.
    void (*end)(DBDatabase db, bool keep);
};

void RegisterStatementHooks(DBEngineDefinition const* engine, StatementHooks hooks);
// Nil for an engine that registered none.
StatementHooks const* FindStatementHooks(DBEngineDefinition const* engine);
