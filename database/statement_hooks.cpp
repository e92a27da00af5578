// database/statement_hooks.cpp
#include "database/statement_hooks.h"

#include <map>

namespace {

// Filled while the program starts; never destroyed, so that it outlives
// every static that registers.
std::map<DBEngineDefinition const*, StatementHooks>& hooks_by_engine()
{
    static auto* s_hooks = new std::map<DBEngineDefinition const*, StatementHooks>;
    return *s_hooks;
}

}   // namespace

void RegisterStatementHooks(DBEngineDefinition const* engine, StatementHooks hooks)
{
    hooks_by_engine()[engine] = hooks;
}

StatementHooks const* FindStatementHooks(DBEngineDefinition const* engine)
{
    auto found = hooks_by_engine().find(engine);
    return found == hooks_by_engine().end() ? nullptr : &found->second;
}
