// Placeholder wrappers until the database classes are merged.
#include "database/engine_interface.h"

extern "C" __attribute__((weak)) RuntimeObject* TALVdbCursorFromDBCursor(DBCursor, DBCursorDefinition*)
{
    return nullptr;
}
