// database/results/group_moves_cursor.cpp
//
// The cursor of every SELECT that folds its rows (GROUP BY, or aggregates
// alone): it serves the rows of the set that folded them, the grouped
// cursor or the projection cursor, and moves by those rows, whichever of
// the two made them. MoveNext goes on over the groups as they were folded
// when the set was made or last moved back. MoveFirst, MovePrevious and
// MoveLast run the statement again, as a plain set's MoveFirst does, and
// stand on the first group of the table as it is now, on the group before
// the current one, or on the last; where the statement is folded the
// second time (as rows come, or through the sort) does not change what
// they show.
#include "database/results/result_cursors.h"
#include "database/results/stand_on_row.h"
#include "database/classes/database_classes.h"
#include "runtime/objects/objects.h"

#include <utility>

namespace {

struct GroupMoves {
    RuntimeObject* groups { nullptr };    // the folded set, one reference; nil once a run failed
    RuntimeObject* database { nullptr };  // one reference, to run the statement again
    TALVstring sql;
    // The group stood on, 0 the first, -1 before it. A move past the last
    // group leaves it at the last one: it is read only while a group is
    // stood on.
    int32_t groupIndex { -1 };
    // Before the first move since `groups` was made: the group `groups`
    // stands on has not been served yet, and the first move serves it
    // instead of moving on.
    bool beforeFirst { true };
};

extern DBCursorDefinition g_group_moves_definition;

GroupMoves* as_moves(DBCursor cursor) { return static_cast<GroupMoves*>(cursor); }

// The folded set's cursor table while it is open, else nil.
DBCursorDefinition* groups_table(GroupMoves const* moves)
{
    if (!moves->groups)
        return nullptr;
    DatabaseCursorObject* set = AsCursor(moves->groups);
    return set->engineCursor ? set->cursorTable : nullptr;
}

DBCursor groups_cursor(GroupMoves const* moves) { return AsCursor(moves->groups)->engineCursor; }

void release_groups(GroupMoves* moves)
{
    if (RuntimeObject* groups = std::exchange(moves->groups, nullptr)) {
        cursorClose(groups);   // the tables under it are let go before the statement runs again
        RuntimeUnlockObject(groups);
    }
}

// One group on: the first move after the folded set was made takes the
// group it already stands on.
bool next_group(GroupMoves* moves)
{
    if (!moves->groups || cursorEOFGetter(moves->groups, 0))
        return false;
    if (!moves->beforeFirst)
        cursorMoveNext(moves->groups);
    moves->beforeFirst = false;
    bool const onGroup = !cursorEOFGetter(moves->groups, 0);
    if (onGroup)
        ++moves->groupIndex;
    return onGroup;
}

// Runs the statement again and stands before its first group. A run that
// gives no set (its error is the database's) leaves no group.
void run_again(GroupMoves* moves)
{
    release_groups(moves);
    moves->groupIndex = -1;
    moves->beforeFirst = true;
    if (!moves->database || moves->sql.Length() == 0)
        return;
    RuntimeObject* fresh = databaseSQLSelect(moves->database, moves->sql.record());
    if (fresh && AsCursor(fresh)->cursorTable == &g_group_moves_definition && AsCursor(fresh)->engineCursor) {
        moves->groups = std::exchange(as_moves(AsCursor(fresh)->engineCursor)->groups, nullptr);
        RuntimeUnlockObject(fresh);
    } else {
        moves->groups = fresh;
    }
}

// Runs the statement again and stands on group `target` (0 the first,
// kLastRow the last), or on the last group of a run that has fewer, or at
// the end of a run without groups.
void stand_on(GroupMoves* moves, int32_t target)
{
    StandOnRow(
        target,
        [&] {
            run_again(moves);
            return next_group(moves);
        },
        [&] { return next_group(moves); });
}

// ---- the cursor operations

void moves_close(DBCursor cursor)
{
    GroupMoves* moves = as_moves(cursor);
    release_groups(moves);
    RuntimeUnlockObject(moves->database);
    delete moves;
}

int32_t moves_column_count(DBCursor cursor)
{
    GroupMoves* moves = as_moves(cursor);
    DBCursorDefinition* table = groups_table(moves);
    return table && table->columnCount ? table->columnCount(groups_cursor(moves)) : 0;
}

StringRecord* moves_column_name(DBCursor cursor, int32_t index)
{
    GroupMoves* moves = as_moves(cursor);
    DBCursorDefinition* table = groups_table(moves);
    return table && table->columnName ? table->columnName(groups_cursor(moves), index) : nullptr;
}

void moves_column_value(DBCursor cursor, int32_t index, void** data, uint8_t* type, int32_t* length)
{
    GroupMoves* moves = as_moves(cursor);
    *type = 0;
    DBCursorDefinition* table = groups_table(moves);
    if (table && table->columnValue && !cursorEOFGetter(moves->groups, 0))
        table->columnValue(groups_cursor(moves), index, data, type, length);
}

void moves_release_value(DBCursor cursor)
{
    GroupMoves* moves = as_moves(cursor);
    DBCursorDefinition* table = groups_table(moves);
    if (table && table->releaseValue)
        table->releaseValue(groups_cursor(moves));
}

bool moves_next_row(DBCursor cursor) { return next_group(as_moves(cursor)); }

bool moves_stand_on_row(DBCursor cursor)
{
    GroupMoves* moves = as_moves(cursor);
    return moves->groups && !moves->beforeFirst && !cursorEOFGetter(moves->groups, 0);
}

void moves_first(DBCursor cursor) { stand_on(as_moves(cursor), 0); }

// The group before the current one; from past the end, the last group.
void moves_previous(DBCursor cursor)
{
    GroupMoves* moves = as_moves(cursor);
    if (!moves_stand_on_row(cursor))
        stand_on(moves, kLastRow);
    else
        stand_on(moves, moves->groupIndex > 0 ? moves->groupIndex - 1 : 0);
}

void moves_last(DBCursor cursor) { stand_on(as_moves(cursor), kLastRow); }

DBCursorDefinition g_group_moves_definition = {
    4, 0, moves_close, moves_column_count, moves_column_name, nullptr, moves_column_value,
    moves_release_value, moves_next_row, nullptr, 0, nullptr, nullptr, nullptr,
    moves_previous, moves_first, moves_last, nullptr,
};

}

RuntimeObject* GroupMovesCursor(RuntimeObject* groups, RuntimeObject* database, StringRecord* sql)
{
    if (!groups)
        return nullptr;
    static bool const s_rowTest = RegisterCursorRowTest(&g_group_moves_definition, moves_stand_on_row);
    (void)s_rowTest;
    GroupMoves* moves = new GroupMoves;
    moves->groups = groups;
    RuntimeLockObject(database);
    moves->database = database;
    moves->sql = TALVstring::share(sql);
    RuntimeObject* set = TALVdbCursorFromDBCursor(moves, &g_group_moves_definition);
    if (!set)
        moves_close(moves);
    return set;
}
