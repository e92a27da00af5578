// tests/database/sql_test_engine.h
//
// An engine for the SQL layer's tests: tables of text cells in memory, a
// log of every engine call, and table cursors that apply the filter tree
// they are given (so joins and UPDATE and DELETE act on the right rows).
// Each filter tree is also kept in a readable form, e.g.
// "AND(a = 1, OR(b = 'x', -))" with "-" for a nil subtree.
#pragma once

#include "tests/support/string_bytes.h"

#include "database/engine_interface.h"
#include "database/classes/database_classes.h"
#include "database/results/result_cursors.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sqltest {

using Cell = std::optional<std::string>;   // nullopt is NULL

// A table of the test engine. Rows are marked as deleted and never erased, so the row numbers held
// by open cursors stay right.
struct Table {
    std::vector<std::string> columns;
    // Columns whose cells are handed out as 32-bit integers (type 3), as
    // doubles where the cell starts with "d" ("d-0" is minus zero), or as
    // the text after it where it starts with "'".
    std::vector<std::string> integerColumns;
    // A row needs one cell per column: passes and the cursor index a row by column position
    // without checking its length.
    std::vector<std::vector<Cell>> rows;
    // Runs parallel to rows, which is why rows go in through Add; a row pushed without its mark
    // would be read past the end of this vector.
    std::vector<bool> deleted;
    // One name record per column name, handed out again by every cursor,
    // as an engine that keeps its column list does.
    std::map<std::string, TALVstring> nameRecords;
    void Add(std::vector<Cell> row)
    {
        rows.push_back(std::move(row));
        deleted.push_back(false);
    }
    // Returns copies, in the order of insertion, so a test can compare the outcome without
    // stepping over deleted rows itself.
    std::vector<std::vector<Cell>> Live() const
    {
        std::vector<std::vector<Cell>> live;
        for (size_t i = 0; i < rows.size(); ++i)
            if (!deleted[i])
                live.push_back(rows[i]);
        return live;
    }
};

inline bool same_text(std::string a, std::string b)
{
    if (a.size() != b.size())
        return false;
    // The cast to uint8_t matters: a char may be negative, and std::tolower is undefined for
    // negative values other than EOF.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i])))
            return false;
    return true;
}

struct Engine;

// An open cursor. Which rows it visits is settled when it opens: a later edit that makes a row
// fail the filter doesn't drop it. The pointers given out for values lead into value, number and
// real, so they hold until the next value is read or the cursor closes.
struct Cursor {
    Engine* engine;
    Table* table;
    std::vector<size_t> rows;   // row numbers that pass the filter
    // An index into the cursor's own rows, not a row number of the table. It is -1 before the
    // first row and at least rows.size() past the last one.
    int32_t current { -1 };
    std::string value;          // the value last handed out
    int32_t number { 0 };
    double real { 0 };
};

struct Engine {
    // References to tables are held by tests and cursors, which a std::map allows, since adding a
    // table doesn't move the others.
    std::map<std::string, Table> tables;
    std::vector<std::string> calls;       // "getTableCursor t", "commit", ...
    std::vector<std::string> filters;     // one per getTableCursor
    struct Created {
        std::string table;
        std::vector<std::string> columns;   // "name type allowsNull"
        std::vector<int> key;
    };
    std::vector<Created> created;
    std::vector<std::string> inserted;    // "t: a=1, b=x"
    // Schema cursors point at these tables, and emplace_back on a deque leaves the addresses of
    // existing elements alone, where a vector could move them.
    std::deque<Table> schemas;            // tables behind the field schema cursors
    // Goes up in open_cursor and down in cursor_close, so 0 after a statement shows that it closed
    // what it opened.
    int32_t openCursors { 0 };
    bool offerDirect { false };
    std::string direct;                   // text given to directExecute
    // Runs before the rows are filtered, so changes it makes to the table are seen by the cursor
    // being opened. Schema cursors don't call it.
    std::function<void(Table&)> beforeOpen;   // called as a table cursor opens

    // Ignores case, though the map's keys don't: "T" and "t" can both be stored, and the first in
    // key order is then found.
    Table* Find(std::string const& name)
    {
        for (auto& [key, table] : tables)
            if (same_text(key, name))
                return &table;
        return nullptr;
    }
};

inline Engine* g_engine = nullptr;

// ---- filters

inline char const* op_text(uint32_t op)
{
    switch (op) {
    case kFilterEqual: return "=";
    case kFilterLess: return "<";
    case kFilterGreater: return ">";
    case kFilterLessOrEqual: return "<=";
    case kFilterGreaterOrEqual: return ">=";
    case kFilterNotEqual: return "<>";
    case kFilterLike: return "LIKE";
    case kFilterNotLike: return "NOT LIKE";
    case kFilterIsNull: return "IS NULL";
    case kFilterIsNotNull: return "IS NOT NULL";
    case kFilterAnd: return "AND";
    case kFilterOr: return "OR";
    default: return "?";
    }
}

// Turns a filter tree into text by recursion, so tests can compare whole trees as strings. Values
// are put in quotes without escaping, so it's appears as 'it's'.
inline std::string describe(FilterNode const* node)
{
    if (!node)
        return "-";
    if (node->op == kFilterAnd || node->op == kFilterOr)
        return std::string(op_text(node->op)) + "(" + describe(node->left) + ", " +
               describe(node->right) + ")";
    std::string column = borrowed_bytes(node->column);
    if (node->function == kFilterFunctionUpper)
        column = "upper(" + column + ")";
    else if (node->function == kFilterFunctionLower)
        column = "lower(" + column + ")";
    std::string text = column + " " + op_text(node->op);
    // A value is shown whatever the operator, so one attached by mistake to IS NULL would be seen.
    // A comparison that lacks its value ends in "nil".
    if (node->value)
        text += " '" + borrowed_bytes(node->value) + "'";
    else if (node->op != kFilterIsNull && node->op != kFilterIsNotNull)
        text += " nil";
    return text;
}

// Matches a whole text against a pattern, with case. For "n42" and "n4%" the last line steps over
// n and 4, then the loop tries the empty rest of the pattern at "2", fails, moves on one character
// and succeeds at the end.
inline bool like(char const* text, char const* pattern)
{
    if (!*pattern)
        return !*text;
    if (*pattern == '%') {
        for (;; ++text) {
            // The rest is tried before the end of the text is tested, so % can stand for no
            // characters at all and "a%" matches "a".
            if (like(text, pattern + 1))
                return true;
            if (!*text)
                return false;
        }
    }
    return *text && (*pattern == '_' || *pattern == *text) && like(text + 1, pattern + 1);
}

// Compares as numbers when both texts are numbers from start to end, and byte by byte otherwise.
// So "10" is above "9", though as text it would come first, and "1.0" equals "1".
inline int compare_cells(std::string const& a, std::string const& b)
{
    char* endA;
    char* endB;
    double x = std::strtod(a.c_str(), &endA);
    double y = std::strtod(b.c_str(), &endB);
    // For an empty text strtod consumes nothing and leaves the end pointer on the terminator,
    // which looks like a complete number. Without the empty checks "" would equal "0".
    if (!a.empty() && !b.empty() && !*endA && !*endB)
        return x < y ? -1 : x > y ? 1 : 0;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

// Evaluates a filter tree for one row. A nil node accepts the row, and the other cases follow from
// that.
inline bool passes(Table const& table, std::vector<Cell> const& row, FilterNode const* node)
{
    if (!node)
        return true;
    if (node->op == kFilterAnd)
        return passes(table, row, node->left) && passes(table, row, node->right);
    // A nil side accepts each row, so the whole OR does too: OR(a = '1', -) passes a row where a
    // is 2. Under AND a nil side merely drops out.
    if (node->op == kFilterOr)
        return !node->left || !node->right || passes(table, row, node->left) ||
               passes(table, row, node->right);
    std::string column = borrowed_bytes(node->column);
    size_t index = 0;
    while (index < table.columns.size() && !same_text(table.columns[index], column))
        ++index;
    // A column the table doesn't have fails the test whatever the operator is, IS NULL and NOT
    // LIKE included.
    if (index == table.columns.size())
        return false;
    Cell const& cell = row[index];
    // The two null tests have to come before the check for an empty cell. Past that check a NULL
    // fails each remaining operator, even <> and NOT LIKE, as in SQL.
    if (node->op == kFilterIsNull)
        return !cell;
    if (node->op == kFilterIsNotNull)
        return bool(cell);
    if (!cell)
        return false;
    std::string value = *cell;
    // The function changes the cell and not the value it is compared with, so UPPER(name) = 'abc'
    // matches no name with those letters.
    if (node->function == kFilterFunctionUpper)
        std::transform(value.begin(), value.end(), value.begin(), ::toupper);
    if (node->function == kFilterFunctionLower)
        std::transform(value.begin(), value.end(), value.begin(), ::tolower);
    std::string other = borrowed_bytes(node->value);
    int c = compare_cells(value, other);
    switch (node->op) {
    case kFilterEqual: return c == 0;
    case kFilterLess: return c < 0;
    case kFilterGreater: return c > 0;
    case kFilterLessOrEqual: return c <= 0;
    case kFilterGreaterOrEqual: return c >= 0;
    case kFilterNotEqual: return c != 0;
    case kFilterLike: return like(value.c_str(), other.c_str());
    case kFilterNotLike: return !like(value.c_str(), other.c_str());
    default: return false;
    }
}

// ---- the cursor table

inline Cursor* as(DBCursor cursor) { return static_cast<Cursor*>(cursor); }

// The count is reached through the cursor, so it has to change before the delete; the engine must
// still exist at that point.
inline void cursor_close(DBCursor cursor)
{
    --as(cursor)->engine->openCursors;
    delete as(cursor);
}
inline int32_t cursor_column_count(DBCursor cursor) { return int32_t(as(cursor)->table->columns.size()); }
inline StringRecord* cursor_column_name(DBCursor cursor, int32_t column)
{
    Table* table = as(cursor)->table;
    if (column < 0 || size_t(column) >= table->columns.size())
        return nullptr;
    std::string const& name = table->columns[size_t(column)];
    // The first request for a name creates a nil entry, which is filled below. Later requests,
    // from other cursors too, get the same record.
    TALVstring& record = table->nameRecords[name];
    if (record.IsNil())
        record = TALVstring::FromCString(name.c_str());
    // The caller receives a reference of its own and has to release it, as column_names does.
    return record.Retain();
}
// Counts the rows that passed when the cursor opened, including those deleted since.
inline int32_t cursor_row_count(DBCursor cursor) { return int32_t(as(cursor)->rows.size()); }
inline void cursor_column_value(DBCursor cursor, int32_t column, void** data, uint8_t* type,
                                int32_t* length)
{
    Cursor* c = as(cursor);
    *type = 0;
    *length = 0;
    *data = nullptr;
    // The outputs were cleared above, so leaving here gives type 0 and no data. That is how NULL
    // looks as well, and the same answer serves a cursor that is not on a row.
    if (c->current < 0 || size_t(c->current) >= c->rows.size() || column < 0 ||
        size_t(column) >= c->table->columns.size())
        return;
    Cell const& cell = c->table->rows[c->rows[size_t(c->current)]][size_t(column)];
    if (!cell)
        return;
    // The text is copied into the cursor so that the pointer given out doesn't depend on the
    // table's cell, which an update may replace.
    c->value = *cell;
    for (auto const& name : c->table->integerColumns)
        if (name == c->table->columns[size_t(column)]) {
            // An integer column can hold a text value this way: "'12" gives the text 12. The break
            // leads to the character case after the loop.
            if ((*cell)[0] == '\'') {
                c->value = cell->substr(1);
                break;
            }
            // "d2.5" gives the double 2.5. strtod keeps the sign of "-0", which a test of minus
            // zero relies on.
            if ((*cell)[0] == 'd') {
                c->real = std::strtod(cell->c_str() + 1, nullptr);
                *type = kDBTypeDouble;
                *length = 8;
                *data = &c->real;
                return;
            }
            c->number = int32_t(std::strtol(cell->c_str(), nullptr, 10));
            *type = kDBTypeInteger;
            *length = 4;
            *data = &c->number;
            return;
        }
    *type = kDBTypeChar;
    *length = int32_t(c->value.size());
    *data = c->value.data();
}
// Nothing to free: the value lives in the cursor and is overwritten by the next one.
inline void cursor_release_value(DBCursor) { }
// The first call moves from -1 to the first row. Further calls past the end keep returning false.
inline bool cursor_next_row(DBCursor cursor)
{
    Cursor* c = as(cursor);
    ++c->current;
    // Rows deleted before the cursor opened were never listed; this skips those deleted since, by
    // this cursor or another.
    while (size_t(c->current) < c->rows.size() && c->table->deleted[c->rows[size_t(c->current)]])
        ++c->current;
    return size_t(c->current) < c->rows.size();
}
// Marks the row and leaves the cursor on it. The call is logged even when the cursor is on no row.
inline void cursor_delete_row(DBCursor cursor)
{
    Cursor* c = as(cursor);
    if (c->current >= 0 && size_t(c->current) < c->rows.size())
        c->table->deleted[c->rows[size_t(c->current)]] = true;
    c->engine->calls.push_back("deleteRow");
}
// Writes the edits in list order, which is also the order in the log. The filter isn't applied
// again afterwards.
inline void cursor_update_row(DBCursor cursor, PendingEdit* edits)
{
    Cursor* c = as(cursor);
    std::string call = "updateRow";
    for (PendingEdit* edit = edits; edit; edit = edit->next) {
        // A nil value makes the cell NULL, which is different from an empty text.
        if (c->current >= 0 && size_t(c->current) < c->rows.size() && edit->column >= 0 &&
            size_t(edit->column) < c->table->columns.size())
            c->table->rows[c->rows[size_t(c->current)]][size_t(edit->column)] =
                edit->value ? Cell(borrowed_bytes(edit->value)) : Cell();
        call += " " + c->table->columns[size_t(edit->column)] + "=" + borrowed_bytes(edit->value);
    }
    c->engine->calls.push_back(call);
}
// Says character for each column, even those listed in integerColumns; their real type comes only
// with the value.
inline int32_t cursor_column_type(DBCursor, int32_t) { return kDBTypeChar; }

// The entries are matched to DBCursorDefinition by position, so a field added in the middle there
// shifts those after it. The null entries are operations this cursor doesn't have.
inline DBCursorDefinition g_cursor_table = {
    4, 0, cursor_close, cursor_column_count, cursor_column_name, cursor_row_count,
    cursor_column_value, cursor_release_value, cursor_next_row, cursor_delete_row, 0, nullptr,
    cursor_update_row, nullptr, nullptr, nullptr, nullptr, cursor_column_type,
};

inline RuntimeObject* open_cursor(Engine* engine, Table* table, FilterNode const* filter)
{
    Cursor* cursor = new Cursor { engine, table, {}, -1, {} };
    // The filter is used up here and not kept, so the caller may free its tree once the cursor is
    // open.
    for (size_t i = 0; i < table->rows.size(); ++i)
        if (!table->deleted[i] && passes(*table, table->rows[i], filter))
            cursor->rows.push_back(i);
    ++engine->openCursors;
    return TALVdbCursorFromDBCursor(cursor, &g_cursor_table);
}

// ---- the engine table

inline Engine* engine_of(DBDatabase db) { return static_cast<Engine*>(db); }

inline RuntimeObject* engine_field_schema(DBDatabase db, StringRecord* name)
{
    Engine* engine = engine_of(db);
    Table* table = engine->Find(borrowed_bytes(name));
    // Logged before the result is tested, so a request for an unknown table leaves a trace too.
    engine->calls.push_back("getFieldSchemaCursor " + borrowed_bytes(name));
    if (!table)
        return nullptr;
    // A table of one column, "name", with a row per column.
    Table& schema = engine->schemas.emplace_back();
    // For a table with columns a and b this gives two rows, "a" and "b", which the nil filter
    // below all lets through.
    schema.columns = { "name" };
    for (auto const& column : table->columns)
        schema.Add({ column });
    return open_cursor(engine, &schema, nullptr);
}

inline RuntimeObject* engine_table_cursor(DBDatabase db, StringRecord* name, void* selection,
                                          FilterNode* filter)
{
    Engine* engine = engine_of(db);
    // The selection is read as an array of string records, and entry 1 goes into the log; UPDATE
    // shows "*" there. It must have at least two entries.
    auto** words = static_cast<StringRecord**>(selection);
    engine->calls.push_back("getTableCursor " + borrowed_bytes(name) + " " + borrowed_bytes(words[1]));
    // Kept as text, so the record stays readable after the caller has freed the tree. It is added
    // even when the table isn't found.
    engine->filters.push_back(describe(filter));
    Table* table = engine->Find(borrowed_bytes(name));
    if (table && engine->beforeOpen)
        engine->beforeOpen(*table);
    return table ? open_cursor(engine, table, filter) : nullptr;
}

// Records the definition and no more: no Table is added, so a later statement on that name finds
// nothing.
inline void engine_create_table(DBDatabase db, StringRecord* name, ColumnDefinition* columns,
                                uint8_t* key, int32_t keyCount)
{
    Engine::Created created { borrowed_bytes(name), {}, {} };
    for (ColumnDefinition* column = columns; column; column = column->next)
        created.columns.push_back(borrowed_bytes(column->name) + " " + std::to_string(column->type) + " " +
                                  std::to_string(column->allowsNull));
    // The positions arrive as bytes and are widened to int, so a test can compare them with plain
    // numbers.
    for (int32_t i = 0; i < keyCount; ++i)
        created.key.push_back(key[i]);
    engine_of(db)->created.push_back(created);
    engine_of(db)->calls.push_back("createTable " + borrowed_bytes(name));
}

// The call is logged but the stored table doesn't gain the column.
inline void engine_add_column(DBDatabase db, StringRecord* name, ColumnDefinition* column)
{
    engine_of(db)->calls.push_back("addTableColumn " + borrowed_bytes(name) + " " + borrowed_bytes(column->name) +
                                   " " + std::to_string(column->type) + " " +
                                   std::to_string(column->allowsNull));
}

// Builds one line per record, each value followed by a slash and its type, as in "t: a=1/5 b=x/5".
// No row is added to the table.
inline void engine_add_record(DBDatabase db, StringRecord* name, RecordColumn* columns)
{
    std::string text = borrowed_bytes(name) + ":";
    for (RecordColumn* column = columns; column; column = column->next)
        text += " " + borrowed_bytes(column->name) + "=" + borrowed_bytes(column->value) + "/" +
                std::to_string(column->type);
    engine_of(db)->inserted.push_back(text);
    engine_of(db)->calls.push_back("addTableRecord " + borrowed_bytes(name));
}

inline void engine_commit(DBDatabase db) { engine_of(db)->calls.push_back("commit"); }
// Like commit, this only leaves a log entry; changes made to the cells stay.
inline void engine_rollback(DBDatabase db) { engine_of(db)->calls.push_back("rollback"); }
inline void engine_direct_execute(DBDatabase db, StringRecord* sql) { engine_of(db)->direct = borrowed_bytes(sql); }
// The Engine is a member of Connection, so there is nothing to free here.
inline void engine_close(DBDatabase) { }

inline DBEngineDefinition make_engine_table(bool direct)
{
    // The braces zero the table, so an operation that isn't assigned below stays null.
    DBEngineDefinition table {};
    table.version = 4;
    table.closeDatabase = engine_close;
    table.getFieldSchemaCursor = engine_field_schema;
    // Whether this entry is null decides if SQLExecute passes its text straight through or parses
    // it.
    table.directExecute = direct ? engine_direct_execute : nullptr;
    table.createTable = engine_create_table;
    table.addTableRecord = engine_add_record;
    table.getTableCursor = engine_table_cursor;
    table.addTableColumn = engine_add_column;
    table.commitTransaction = engine_commit;
    table.rollbackTransaction = engine_rollback;
    return table;
}

inline DBEngineDefinition g_engine_table = make_engine_table(false);
inline DBEngineDefinition g_direct_engine_table = make_engine_table(true);

// A Database over an Engine, and the error it holds.
struct Connection {
    Engine engine;
    RuntimeObject* database { nullptr };

    explicit Connection(bool direct = false)
    {
        // The database object gets the address of the engine member, so it must be unlocked while
        // that member is alive.
        database = TALVdbDatabaseFromDBDatabase(&engine, direct ? &g_direct_engine_table : &g_engine_table);
    }
    // The body of a destructor runs before the members are destroyed, so the engine is still there
    // if this closes the database.
    ~Connection() { RuntimeUnlockObject(database); }
    // A copy would unlock the same object a second time, and its database would still point at the
    // first connection's engine.
    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;

    DatabaseObject* object() const { return reinterpret_cast<DatabaseObject*>(database); }
    int32_t ErrorCode() const { return object()->errorCode; }
    std::string ErrorMessage() const { return borrowed_bytes(object()->errorMessage); }

    void Execute(std::string const& sql)
    {
        // The local string keeps the record alive during the call. FromCString takes a C string,
        // so text after a zero byte would be lost.
        TALVstring text = TALVstring::FromCString(sql.c_str());
        databaseSQLExecute(database, text.record());
    }
    RuntimeObject* Select(std::string const& sql)
    {
        TALVstring text = TALVstring::FromCString(sql.c_str());
        return databaseSQLSelect(database, text.record());
    }
    Table& Add(std::string const& name, std::vector<std::string> columns)
    {
        // Adding a name again keeps its rows and replaces its column list, so the rows must still
        // fit the new columns.
        Table& table = engine.tables[name];
        table.columns = std::move(columns);
        return table;
    }
};

// Every row of a result set, read through its cursor table: text as it
// is, integers and doubles in decimal, "NULL" for no value. Leaves the set
// at its end.
inline std::vector<std::vector<std::string>> read_rows(RuntimeObject* set, size_t limit = 100000)
{
    std::vector<std::vector<std::string>> rows;
    auto* cursor = reinterpret_cast<DatabaseCursorObject*>(set);
    // A null result set or one without a cursor table counts as having no rows.
    if (!set || !cursor->cursorTable)
        return rows;
    DBCursorDefinition* table = cursor->cursorTable;
    int32_t count = table->columnCount(cursor->engineCursor);
    // Reading starts at the set's current row and doesn't rewind. The guard ends the loop for a
    // set that never reports its end; the set is then not at its end.
    for (size_t guard = 0; !cursor->eof && guard < limit; ++guard) {
        std::vector<std::string> row;
        for (int32_t i = 0; i < count; ++i) {
            // Reset for each cell, so an output left untouched reads as NULL and not as the cell
            // before it.
            void* data = nullptr;
            uint8_t type = 0;
            int32_t length = 0;
            table->columnValue(cursor->engineCursor, i, &data, &type, &length);
            std::string cell = "NULL";
            if (type == kDBTypeChar || type == kDBTypeText || type == kDBTypeLongText)
                cell.assign(static_cast<char const*>(data), size_t(length));
            else if (type == kDBTypeInteger)
                cell = std::to_string(*static_cast<int32_t*>(data));
            else if (type == kDBTypeDouble) {
                char text[64];
                // %g gives six significant digits and drops trailing zeros: 2.0 reads "2" and
                // minus zero reads "-0".
                std::snprintf(text, sizeof text, "%g", *static_cast<double*>(data));
                cell = text;
            }
            // Comes after the bytes were copied into cell, because data may not be valid once it
            // is released.
            if (table->releaseValue)
                table->releaseValue(cursor->engineCursor);
            row.push_back(cell);
        }
        rows.push_back(row);
        cursorMoveNext(set);
    }
    return rows;
}

// Unlike read_rows this has no null check: the set must exist and have its cursor table.
inline std::vector<std::string> column_names(RuntimeObject* set)
{
    std::vector<std::string> names;
    auto* cursor = reinterpret_cast<DatabaseCursorObject*>(set);
    int32_t count = cursor->cursorTable->columnCount(cursor->engineCursor);
    for (int32_t i = 0; i < count; ++i) {
        StringRecord* name = cursor->cursorTable->columnName(cursor->engineCursor, i);
        names.push_back(borrowed_bytes(name));
        // Gives back the reference that columnName handed over, once the text has been copied.
        StringRecordRelease(name);
    }
    return names;
}

using Rows = std::vector<std::vector<std::string>>;

// Lowers the value bytes of a sort's run for the test's life: many runs
// and merges from small rows.
struct SmallSortRuns {
    explicit SmallSortRuns(int32_t bytes) { SortRunBudgetForTesting(bytes); }
    // Passes 0 and not the earlier budget, so two of these must not overlap: the first to go would
    // end the other's setting.
    ~SmallSortRuns() { SortRunBudgetForTesting(0); }
    // The destructor of a copy would end the setting while the first object is still in use.
    SmallSortRuns(SmallSortRuns const&) = delete;
    SmallSortRuns& operator=(SmallSortRuns const&) = delete;
};

}   // namespace sqltest
