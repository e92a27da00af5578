// database/sql/sql_execute.cpp
//
// SQLExecute: the statement dispatcher and the data statements INSERT,
// UPDATE and DELETE. Every value goes to the engine as text; the engine
// converts it to the column's type. UPDATE and DELETE change rows through
// a table cursor opened with the statement's filter, so they touch exactly
// the rows the engine finds for the condition; text after the table (DELETE)
// or the SET list (UPDATE) must be a WHERE clause, so that a typo cannot
// widen the statement to every row.
#include "database/classes/database_classes.h"
#include "database/sql/sql_conditions.h"
#include "database/sql/sql_statements.h"
#include "database/statement_hooks.h"
#include "runtime/objects/objects.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {


struct Assignment {
    TALVstring column;
    int32_t position { -1 };
    TALVstring value;
};

class RecordColumnList {
public:
    ~RecordColumnList()
    {
        while (m_first) {
            RecordColumn* next = m_first->next;
            StringRecordRelease(m_first->name);
            StringRecordRelease(m_first->value);
            delete m_first;
            m_first = next;
        }
    }
    RecordColumn* Append(TALVstring const& name)
    {
        RecordColumn* column = new RecordColumn {};
        column->name = name.Retain();
        column->type = kDBTypeChar;
        *m_tail = column;
        m_tail = &column->next;
        return column;
    }
    RecordColumn* first() const { return m_first; }

private:
    RecordColumn* m_first { nullptr };
    RecordColumn** m_tail { &m_first };
};

struct ConditionOwner {
    ConditionNode* tree { nullptr };
    ~ConditionOwner() { FreeConditionTree(tree); }
};

// The optional WHERE clause of UPDATE and DELETE, starting at `current`.
bool parse_optional_where(RuntimeObject* database, SqlText& text, TALVstring const& current,
                          ConditionNode*& where)
{
    where = nullptr;
    if (IsEndToken(current))
        return true;
    if (!IsKeyword(current, "where")) {
        SqlReportError(database, 200, "Expecting 'WHERE' or the end of the statement, found ",
                       current);
        return false;
    }
    if (!ParseCondition(database, text, where))
        return false;
    return CheckStatementCondition(database, where);
}

bool at_end(RuntimeObject* set) { return !set || AsCursor(set)->eof; }

// The 0-based column of a cursor with the name, -1 when it has none.
int32_t cursor_column(RuntimeObject* set, TALVstring const& name)
{
    DatabaseCursorObject* cursor = AsCursor(set);
    DBCursorDefinition* table = cursor->cursorTable;
    if (!table || !table->columnCount || !cursor->engineCursor)
        return -1;
    int32_t count = table->columnCount(cursor->engineCursor);
    for (int32_t i = 0; i < count; ++i) {
        if (TALVstring::CompareText(CursorColumnName(cursor, i), name) == 0)
            return i;
    }
    return -1;
}

}

bool SQLInsert(RuntimeObject* database, SqlText& text)
{
    if (!IsKeyword(SQLTokenizer(text), "into")) {
        SqlReportError(database, 200, "Expecting 'INTO'");
        return false;
    }
    TALVstring table = SQLTokenizer(text);
    if (!IsValidSQLIdentifier(table)) {
        SqlReportError(database, 201, "Invalid table name");
        return false;
    }
    if (!IsKeyword(SQLTokenizer(text), "(")) {
        SqlReportError(database, 200, "Expecting '('");
        return false;
    }
    RecordColumnList columns;
    TALVstring current;
    do {
        TALVstring name = SQLTokenizer(text);
        if (!IsValidSQLIdentifier(name)) {
            SqlReportError(database, 201, "Invalid column name");
            return false;
        }
        columns.Append(name);
        current = SQLTokenizer(text);
    } while (IsKeyword(current, ","));
    if (!IsKeyword(current, ")")) {
        SqlReportError(database, 200, "Expecting ')'");
        return false;
    }
    if (!IsKeyword(SQLTokenizer(text), "values")) {
        SqlReportError(database, 200, "Expecting 'VALUES'");
        return false;
    }
    if (!IsKeyword(SQLTokenizer(text), "(")) {
        SqlReportError(database, 200, "Expecting '('");
        return false;
    }
    RecordColumn* column = columns.first();
    do {
        TALVstring value = SQLTokenizer(text);
        if (!column) {
            SqlReportError(database, 208, "Mismatched INSERT columns");
            return false;
        }
        column->value = SqlValueText(value).Retain();
        column = column->next;
        current = SQLTokenizer(text);
    } while (IsKeyword(current, ","));
    if (column) {
        SqlReportError(database, 208, "Mismatched INSERT columns");
        return false;
    }
    if (!IsKeyword(current, ")")) {
        SqlReportError(database, 200, "Expecting ')'");
        return false;
    }
    DatabaseObject* object = AsDatabase(database);
    if (object->engineTable && object->engineTable->addTableRecord)
        object->engineTable->addTableRecord(object->engineDatabase, table.record(), columns.first());
    return true;
}

bool SQLUpdate(RuntimeObject* database, SqlText& text)
{
    TALVstring table = SQLTokenizer(text);
    if (!IsKeyword(SQLTokenizer(text), "set")) {
        SqlReportError(database, 200, "Expecting 'SET'");
        return false;
    }
    // The last assignment written comes first, as the rows are written.
    std::vector<Assignment> assignments;
    TALVstring current;
    do {
        Assignment assignment;
        assignment.column = SQLTokenizer(text);
        if (!IsValidSQLIdentifier(assignment.column)) {
            SqlReportError(database, 201, "Invalid column name");
            return false;
        }
        if (!IsKeyword(SQLTokenizer(text), "=")) {
            SqlReportError(database, 200, "Expecting '='");
            return false;
        }
        assignment.value = SqlValueText(SQLTokenizer(text));
        assignments.insert(assignments.begin(), std::move(assignment));
        current = SQLTokenizer(text);
    } while (IsKeyword(current, ","));
    ConditionOwner where;
    if (!parse_optional_where(database, text, current, where.tree))
        return false;

    RuntimeObject* cursor = OpenFilteredTableCursor(database, table, BuildStatementFilter(where.tree));
    if (!cursor)
        return true;
    for (Assignment& assignment : assignments) {
        assignment.position = cursor_column(cursor, assignment.column);
        if (assignment.position < 0) {
            RuntimeUnlockObject(cursor);
            SqlReportError(database, 208, "Mismatched update fields");
            return false;
        }
    }
    // Where the engine offers it, the statement is all or nothing: at the
    // first row the engine refuses, or damage met on the way, it stops and
    // its changes go again.
    DatabaseObject* object = AsDatabase(database);
    StatementHooks const* hooks = FindStatementHooks(object->engineTable);
    if (hooks)
        hooks->begin(object->engineDatabase);
    // The edits every row gets, as the assignments leave them in the set:
    // each new one in front, a column's later assignment replacing the
    // value of its earlier one. A cursor with its own update takes them as
    // they are, row after row.
    std::vector<PendingEdit> edits;
    edits.reserve(assignments.size());
    int32_t columnsNeeded = 0;
    for (Assignment const& assignment : assignments) {
        columnsNeeded = std::max(columnsNeeded, assignment.position + 1);
        auto same = std::find_if(edits.begin(), edits.end(),
                                 [&](PendingEdit const& edit) { return edit.column == assignment.position; });
        if (same != edits.end())
            same->value = assignment.value.record();
        else
            edits.push_back(PendingEdit { nullptr, assignment.position, assignment.value.record() });
    }
    for (size_t i = 1; i < edits.size(); ++i)
        edits[i].next = &edits[i - 1];
    PendingEdit* firstEdit = edits.empty() ? nullptr : &edits.back();
    bool ok = true;
    bool refused = false;
    while (ok && !refused && !at_end(cursor)) {
        cursorEdit(cursor);
        DatabaseCursorObject* set = AsCursor(cursor);
        DBCursorDefinition const* slots = set->engineCursor ? set->cursorTable : nullptr;
        if (slots && slots->updateRow && slots->columnCount && firstEdit && set->editing && !set->pendingEdits
            && columnsNeeded <= slots->columnCount(set->engineCursor)) {
            slots->updateRow(set->engineCursor, firstEdit);
            set->editing = 0;   // as Update leaves it
        } else {
            for (Assignment const& assignment : assignments) {
                // The field's setString, without a field object a row.
                if (!CursorSetColumnText(cursor, assignment.position + 1, assignment.value.record())) {
                    std::string message = "The column ";
                    message.append(assignment.column.CString(), assignment.column.Length());
                    message += " does not exist in table ";
                    SqlReportError(database, 208, message.c_str(), table);
                    ok = false;
                    break;
                }
            }
            if (!ok)
                break;
            cursorUpdate(cursor);
        }
        if (hooks && databaseErrorCodeGetter(database, 0) != 0) {
            refused = true;
            break;
        }
        cursorMoveNext(cursor);
        refused = hooks && databaseErrorCodeGetter(database, 0) != 0;   // damage met on the way
    }
    RuntimeUnlockObject(cursor);   // closing it stores the rows whose key changed
    if (hooks)
        hooks->end(object->engineDatabase, !refused);
    return ok;
}

bool SQLDelete(RuntimeObject* database, SqlText& text)
{
    if (!IsKeyword(SQLTokenizer(text), "from")) {
        SqlReportError(database, 200, "Expecting 'FROM'");
        return false;
    }
    TALVstring table = SQLTokenizer(text);
    ConditionOwner where;
    if (!parse_optional_where(database, text, SQLTokenizer(text), where.tree))
        return false;
    RuntimeObject* cursor = OpenFilteredTableCursor(database, table, BuildStatementFilter(where.tree));
    if (!cursor)
        return true;
    while (!at_end(cursor)) {
        cursorDeleteRecord(cursor);
        cursorMoveNext(cursor);
    }
    RuntimeUnlockObject(cursor);
    return true;
}

namespace {

// The work of databaseSQLExecute, kept out of the entry point so that its
// frame never needs a realigned stack.
__attribute__((noinline)) void run_statement(RuntimeObject* database, StringRecord* sql)
{
    TALVDatabaseSetError(database, 0, nullptr);
    if (!DatabaseEnsureConnected(database))
        return;
    DatabaseObject* object = AsDatabase(database);
    DBEngineDefinition* engine = object->engineTable;
    if (!engine)
        return;
    if (engine->directExecute) {
        engine->directExecute(object->engineDatabase, sql);
        return;
    }
    SqlText text(StripTrailingSemicolons(TALVstring::share(sql)));
    TALVstring word = SQLTokenizer(text);
    if (IsKeyword(word, "commit")) {
        if (engine->commitTransaction)
            engine->commitTransaction(object->engineDatabase);
    } else if (IsKeyword(word, "rollback")) {
        if (engine->rollbackTransaction)
            engine->rollbackTransaction(object->engineDatabase);
    } else if (IsKeyword(word, "create")) {
        SQLCreateTable(database, text);
    } else if (IsKeyword(word, "alter")) {
        SQLAlterTable(database, text);
    } else if (IsKeyword(word, "update")) {
        SQLUpdate(database, text);
    } else if (IsKeyword(word, "delete")) {
        SQLDelete(database, text);
    } else if (IsKeyword(word, "insert")) {
        SQLInsert(database, text);
    } else if (IsKeyword(word, "drop")) {
        SqlReportError(database, 2007, "Dropping tables from this database is not currently supported.");
    }
}

}

void databaseSQLExecute(RuntimeObject* database, StringRecord* sql)
{
    if (database)
        run_statement(database, sql);
}
