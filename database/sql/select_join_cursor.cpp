// database/sql/select_join_cursor.cpp
//
// The join cursor of a SELECT: a nested loop over the FROM tables, the
// first outermost. Each inner table is reopened through getTableCursor for
// every row of the table before it, with a filter built from the outer
// tables' current rows. While the join stands on a row, exactly the tables
// from the first to the innermost one reached have open cursors; past its
// last row the first table's cursor stays open at its end.
#include "database/classes/database_classes.h"
#include "database/sql/sql_select.h"
#include "database/results/stand_on_row.h"
#include "runtime/objects/objects.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

SelectStatement* as_statement(DBCursor cursor) { return static_cast<SelectStatement*>(cursor); }

bool same_name(TALVstring const& a, TALVstring const& b) { return TALVstring::CompareText(a, b) == 0; }

// A table cursor that can still be asked for its rows.
DatabaseCursorObject* open_cursor(SelectTable const* table)
{
    if (!table || !table->cursor)
        return nullptr;
    DatabaseCursorObject* cursor = AsCursor(table->cursor);
    return cursor->engineCursor && cursor->cursorTable ? cursor : nullptr;
}

SelectColumn* column_at(SelectStatement const* statement, int32_t index)
{
    if (index < 0)
        return nullptr;
    SelectColumn* column = statement->columns;
    for (; column && index > 0; --index)
        column = column->next;
    return column;
}

// Opens a table for the outer tables' current rows and points the select
// columns it supplies at it.
bool open_table(SelectStatement& statement, SelectTable& table)
{
    bool const lent = OfferRecordSet(statement.spareSet);
    FilterNode* filter = BuildTableFilter(statement, table, statement.where);
    RuntimeObject* cursor = OpenTableCursorThroughFilter(table.database, table.name, filter);
    ReturnTableFilter(table, filter);
    if (lent)
        statement.spareSet = WithdrawRecordSet(statement.spareSet);
    if (!cursor)
        return false;
    table.cursor = cursor;
    DatabaseCursorObject* open = open_cursor(&table);
    if (!open || !open->cursorTable->columnCount) {
        table.readColumns.clear();
        return true;
    }
    DBCursorDefinition const* slots = open->cursorTable;
    int32_t count = slots->columnCount(open->engineCursor);
    bool same = slots->columnName && int32_t(table.columnNames.size()) == count;
    // The names' records are compared, each reference given back at once:
    // the same records name the same columns.
    for (int32_t i = 0; same && i < count; ++i) {
        StringRecord* name = slots->columnName(open->engineCursor, i);
        same = name && name == table.columnNames[size_t(i)].record();
        StringRecordRelease(name);
    }
    if (!same) {
        table.columnNames.clear();
        table.supplied.clear();
        table.readColumns.clear();
        for (int32_t i = 0; i < count; ++i) {
            TALVstring name = CursorColumnName(open, i);
            for (SelectColumn* col = statement.columns; col; col = col->next) {
                TALVstring const& alias = col->qualifier.Length() ? col->qualifier : col->boundTable;
                if (same_name(col->name, name) && same_name(alias, table.alias))
                    table.supplied.push_back({ col, i });
            }
            table.columnNames.push_back(std::move(name));
        }
    }
    for (auto const& [col, index] : table.supplied) {
        col->table = &table;
        col->tableColumnIndex = index;
    }
    return true;
}

void close_table(SelectTable& table)
{
    RuntimeUnlockObject(std::exchange(table.cursor, nullptr));
}

// An inner table's set at the end of its rows: closed, and kept for the
// next open when the statement keeps none yet.
void retire_table(SelectStatement& statement, SelectTable& table)
{
    RuntimeObject* cursor = std::exchange(table.cursor, nullptr);
    if (!statement.spareSet && KeepClosedRecordSet(cursor))
        statement.spareSet = cursor;
    else
        RuntimeUnlockObject(cursor);
}

void free_spare_set(SelectStatement& statement)
{
    ReleaseKeptRecordSet(std::exchange(statement.spareSet, nullptr));
}

bool at_end(SelectTable const& table) { return !table.cursor || AsCursor(table.cursor)->eof; }

void close_statement(SelectStatement* statement)
{
    free_spare_set(*statement);
    FreeSelectTables(statement->tables);
    FreeConditionTree(statement->where);
    FreeSelectColumns(statement->columns);
    delete statement;
}

// ---- the cursor operations

void select_close(DBCursor cursor) { close_statement(as_statement(cursor)); }

int32_t select_column_count(DBCursor cursor)
{
    SelectStatement* statement = as_statement(cursor);
    return SelectListLength(statement->columns) - statement->hiddenCount;
}

StringRecord* select_column_name(DBCursor cursor, int32_t index)
{
    SelectColumn* column = column_at(as_statement(cursor), index);
    if (!column)
        return nullptr;
    if (column->qualifier.Length() == 0)
        return column->name.Retain();
    TALVstring name = TALVstring::Concat(column->qualifier, TALVstring::FromCString("."));
    name.Append(column->name);
    return name.leak();
}

int32_t select_row_count(DBCursor cursor)
{
    DatabaseCursorObject* first = open_cursor(as_statement(cursor)->tables);
    if (!first)
        return 0;
    if (!first->cursorTable->rowCount)
        return -1;
    return first->cursorTable->rowCount(first->engineCursor);
}

void select_column_value(DBCursor cursor, int32_t index, void** data, uint8_t* type, int32_t* length)
{
    SelectStatement* statement = as_statement(cursor);
    statement->valueTable = nullptr;
    SelectColumn* column = column_at(statement, index);
    DatabaseCursorObject* source = column ? open_cursor(column->table) : nullptr;
    if (!source || !source->cursorTable->columnValue || source->eof)
        return;
    statement->valueTable = column->table;
    source->cursorTable->columnValue(source->engineCursor, column->tableColumnIndex, data, type,
                                     length);
}

void select_release_value(DBCursor cursor)
{
    SelectStatement* statement = as_statement(cursor);
    DatabaseCursorObject* source = open_cursor(statement->valueTable);
    if (source && source->cursorTable->releaseValue)
        source->cursorTable->releaseValue(source->engineCursor);
}

bool select_next_row(DBCursor cursor)
{
    SelectStatement* statement = as_statement(cursor);
    if (!JoinStep(*statement, statement->tables)) {
        free_spare_set(*statement);   // nothing left to open
        return false;
    }
    ++statement->rowsGiven;
    return true;
}

SelectTable* only_table(SelectStatement* statement)
{
    SelectTable* first = statement->tables;
    return first && !first->next ? first : nullptr;
}

void select_delete_row(DBCursor cursor)
{
    SelectTable* table = only_table(as_statement(cursor));
    if (table && table->cursor)
        cursorDeleteRecord(table->cursor);
}

bool select_column_update_info(DBCursor cursor, int32_t index, char const** identifier,
                               int32_t* identifierLength, char const** condition,
                               int32_t* conditionLength)
{
    SelectColumn* column = column_at(as_statement(cursor), index);
    DatabaseCursorObject* source = column ? open_cursor(column->table) : nullptr;
    if (!source || !source->cursorTable->getColumnUpdateInfo)
        return false;
    return source->cursorTable->getColumnUpdateInfo(source->engineCursor, column->tableColumnIndex,
                                                    identifier, identifierLength, condition,
                                                    conditionLength);
}

void select_update_row(DBCursor cursor, PendingEdit* edits)
{
    SelectStatement* statement = as_statement(cursor);
    SelectTable* table = only_table(statement);
    if (!table)
        return;
    PendingEdit* list = nullptr;
    PendingEdit** tail = &list;
    for (PendingEdit* edit = edits; edit; edit = edit->next) {
        SelectColumn* column = column_at(statement, edit->column);
        if (!column || column->table != table)
            continue;
        *tail = new PendingEdit { nullptr, column->tableColumnIndex, edit->value };
        tail = &(*tail)->next;
    }
    DatabaseCursorObject* source = open_cursor(table);
    if (list && source && source->cursorTable->updateRow)
        source->cursorTable->updateRow(source->engineCursor, list);
    while (list)
        delete std::exchange(list, list->next);
}

void select_edit_row(DBCursor cursor)
{
    DatabaseCursorObject* first = open_cursor(as_statement(cursor)->tables);
    if (first && first->cursorTable->editRow)
        first->cursorTable->editRow(first->engineCursor);
}

void select_move_first(DBCursor cursor)
{
    SelectStatement* statement = as_statement(cursor);
    DatabaseCursorObject* first = open_cursor(statement->tables);
    if (!first || !first->database || !first->sqlText)
        return;
    RuntimeObject* database = first->database;
    RuntimeLockObject(database);
    TALVstring sql = TALVstring::share(first->sqlText);
    // The tables' cursors close before the statement runs again: what they
    // still hold (rows an update moved to a new key) reaches the table
    // first, so that the new run reads it.
    for (SelectTable* table = statement->tables; table; table = table->next)
        close_table(*table);
    RuntimeObject* fresh = databaseSQLSelect(database, sql.record());
    RuntimeUnlockObject(database);
    DatabaseCursorObject* again = fresh ? AsCursor(fresh) : nullptr;
    if (again && again->cursorTable == &kSelectCursorDefinition && again->engineCursor) {
        // Take over the fresh run's statement, standing on its first row;
        // closing the fresh set frees what this cursor held.
        std::swap(*statement, *as_statement(again->engineCursor));
        statement->valueTable = nullptr;
    }
    if (fresh) {
        cursorClose(fresh);
        RuntimeUnlockObject(fresh);
    }
}

// Whether the join stands on a row: every table has a cursor, none of them
// at its end.
bool select_stands_on_row(DBCursor cursor)
{
    SelectTable const* table = as_statement(cursor)->tables;
    if (!table)
        return false;
    for (; table; table = table->next)
        if (at_end(*table))
            return false;
    return true;
}

// Runs the statement again and stands on its join row `target` (0 the
// first, kLastRow the last), or on the last row of a run that has fewer.
// The join is stepped whole, so that every table stands on the row that
// goes with the outer ones.
void stand_on(DBCursor cursor, int32_t target)
{
    StandOnRow(
        target,
        [&] {
            select_move_first(cursor);
            return select_stands_on_row(cursor);
        },
        [&] { return select_next_row(cursor); });
}

// The row before the current one; from past the end, the last row.
void select_move_previous(DBCursor cursor)
{
    SelectStatement* statement = as_statement(cursor);
    if (!open_cursor(statement->tables))
        return;
    if (!select_stands_on_row(cursor))
        stand_on(cursor, kLastRow);
    else
        stand_on(cursor, std::max(statement->rowsGiven - 2, 0));
}

void select_move_last(DBCursor cursor) { stand_on(cursor, kLastRow); }

int32_t select_column_type(DBCursor cursor, int32_t index)
{
    SelectColumn* column = column_at(as_statement(cursor), index);
    DatabaseCursorObject* source = column ? open_cursor(column->table) : nullptr;
    if (!source || !source->cursorTable->columnType)
        return -1;
    return source->cursorTable->columnType(source->engineCursor, column->tableColumnIndex);
}

}

DBCursorDefinition kSelectCursorDefinition = {
    4, 0, select_close, select_column_count, select_column_name, select_row_count,
    select_column_value, select_release_value, select_next_row, select_delete_row, 0,
    select_column_update_info, select_update_row, select_edit_row, select_move_previous,
    select_move_first, select_move_last, select_column_type,
};

bool JoinStep(SelectStatement& statement, SelectTable* table)
{
    if (!table)
        return false;
    if (table->cursor) {
        if (at_end(*table))
            return false;   // the first table, kept at its end
        if (table->next && JoinStep(statement, table->next))
            return true;
        cursorMoveNext(table->cursor);
    } else if (!open_table(statement, *table)) {
        return false;
    }
    for (;;) {
        if (at_end(*table)) {
            // An inner table opens again for the next row of the one before
            // it. The first stays open at its end: the join is over, a
            // further step finds nothing, and MoveFirst still has the
            // statement's text that the first table's set carries.
            if (table != statement.tables)
                retire_table(statement, *table);
            return false;
        }
        if (!table->next || JoinStep(statement, table->next))
            return true;
        // The inner tables have no row for this one: on to the next.
        cursorMoveNext(table->cursor);
    }
}

bool SelectTableCurrentText(SelectTable const& table, TALVstring const& column, TALVstring& text)
{
    if (!table.cursor || at_end(table))
        return false;
    int32_t index = -1;
    auto known = std::find_if(table.readColumns.begin(), table.readColumns.end(),
                              [&](auto const& read) { return read.first.record() == column.record(); });
    if (known != table.readColumns.end()) {
        index = known->second;
    } else {
        index = CursorColumnIndex(table.cursor, column.record());
        table.readColumns.push_back({ column, index });
    }
    if (index < 0)
        return false;
    text = CursorColumnText(table.cursor, index);
    return true;
}

RuntimeObject* MakeSelectCursor(SelectColumn* columns, SelectTable* tables, ConditionNode* where,
                                int32_t hiddenCount)
{
    SelectStatement* statement = new SelectStatement;
    statement->columns = columns;
    statement->tables = tables;
    statement->where = where;
    statement->hiddenCount = hiddenCount;
    static bool const s_rowTest = RegisterCursorRowTest(&kSelectCursorDefinition, select_stands_on_row);
    (void)s_rowTest;
    RuntimeObject* set = TALVdbCursorFromDBCursor(statement, &kSelectCursorDefinition);
    if (!set)
        close_statement(statement);
    return set;
}
