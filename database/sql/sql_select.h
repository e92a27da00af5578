// database/sql/sql_select.h
//
// The SELECT statement of the built-in SQL layer: its parsed form (the
// select list and the sort keys, laid out in results/select_list.h for the
// cursors above the join to read; the FROM tables; the WHERE tree) and the
// join cursor that walks the FROM tables in nested loops, each inner table
// reopened through getTableCursor with a filter built from the outer
// tables' current rows. The ORDER BY and projection cursors sit above it.
#pragma once

#include "database/engine_interface.h"
#include "database/results/select_list.h"
#include "database/sql/sql_conditions.h"

#include <utility>
#include <vector>

struct SelectTable {
    SelectTable* next { nullptr };
    TALVstring alias;                   // the alias, else the table name
    TALVstring name;
    RuntimeObject* cursor { nullptr };  // the table's RecordSet of this join step
    RuntimeObject* database { nullptr };   // one reference
    // The column names the table's cursor gave when it was last opened, and
    // the select columns each supplied (the column and its index, in the
    // order they were found): a cursor opened again with the same name
    // records points the select columns at itself without comparing names.
    std::vector<TALVstring> columnNames;
    std::vector<std::pair<SelectColumn*, int32_t>> supplied;
    // The columns of those names that the filters of later tables read,
    // found by name once (-1 for none): the name as the condition holds it.
    mutable std::vector<std::pair<TALVstring, int32_t>> readColumns;
    // For each comparison of the WHERE tree met while building this table's
    // filter: the side that names a column of this table, and the earlier
    // table the other side's column belongs to (nil for none).
    struct ComparisonPlan {
        enum Side : uint8_t { kNeither, kLeft, kRight };
        ConditionNode const* node;
        Side side;
        SelectTable const* other;
    };
    mutable std::vector<ComparisonPlan> comparisonPlans;
    // The nodes of the table's last filter, given back once its open was
    // made (owned): the next filter is built of them.
    mutable std::vector<FilterNode*> spareNodes;

    SelectTable() = default;
    SelectTable(SelectTable const&) = delete;
    SelectTable& operator=(SelectTable const&) = delete;
    ~SelectTable()
    {
        for (FilterNode* node : spareNodes)
            delete node;
    }
};

// A FROM list names at most this many tables (the join walks them
// recursively, one level a table).
inline constexpr int32_t kMaxSelectTables = 32;

// At most this many sort keys; the ORDER BY cursor takes them as an array.
inline constexpr int32_t kMaxSortKeys = 32;

// The DBCursor of the join cursor.
struct SelectStatement {
    int32_t hiddenCount { 0 };
    SelectColumn* columns { nullptr };
    SelectTable* tables { nullptr };
    ConditionNode* where { nullptr };
    SelectTable* valueTable { nullptr };   // served the latest columnValue
    int32_t rowsGiven { 0 };               // rows the join stood on in this run
    // An inner table's RecordSet closed at the end of its rows, kept (one
    // reference) for the table opened next to fill; let go when the join
    // ends and with the statement.
    RuntimeObject* spareSet { nullptr };
};

bool ParseColumnReference(RuntimeObject* database, SqlText& text, TALVstring& qualifier,
                          TALVstring& name);
bool ResolveSelectColumns(RuntimeObject* database, SelectTable* tables, SelectColumn*& columns,
                          ConditionNode* where);
// Wraps the join in a RecordSet standing on its first row (at its end when
// the join has no rows); the statement takes over the lists and the tree.
RuntimeObject* MakeSelectCursor(SelectColumn* columns, SelectTable* tables, ConditionNode* where,
                                int32_t hiddenCount);
bool JoinStep(SelectStatement& statement, SelectTable* table);

// The text of a column of a table's current row; false when the table has
// no open cursor or no column of that name.
bool SelectTableCurrentText(SelectTable const& table, TALVstring const& column, TALVstring& text);

void FreeSelectColumns(SelectColumn* columns);
void FreeSelectTables(SelectTable* tables);

extern DBCursorDefinition kSelectCursorDefinition;
