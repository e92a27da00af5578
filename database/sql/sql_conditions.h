// database/sql/sql_conditions.h
//
// WHERE conditions: the ConditionNode tree a statement parses, the binding
// of its columns to the tables of a SELECT, and the FilterNode trees handed
// to an engine's getTableCursor (one per FROM table of a SELECT, rebuilt
// from the outer tables' current rows at every join step; one for UPDATE
// and DELETE).
//
// AND and OR have one precedence and group to the right: a AND b OR c is
// AND(a, OR(b, c)). A condition holds at most kMaxConditionComparisons
// comparisons, so that the trees, which are as deep as they have
// comparisons, stay far from the stack's limit in every walk of them
// (ours and an engine's).
#pragma once

#include "database/engine_interface.h"
#include "database/sql/sql_tokenizer.h"

inline constexpr int32_t kMaxConditionComparisons = 256;

struct ConditionNode {
    ConditionNode* left { nullptr };    // AND/OR only
    ConditionNode* right { nullptr };   // AND/OR only
    uint32_t op { 0 };                  // FilterOperator
    uint32_t function { 0 };            // FilterFunction of the left column
    TALVstring column;                  // left column as written
    uint32_t valueIsColumn { 0 };       // the right-hand side names a column
    TALVstring value;                   // literal without quotes, or the right column's name
    TALVstring leftQualifier;
    TALVstring leftTable;               // alias the left column was bound to
    TALVstring rightQualifier;
    TALVstring rightTable;              // alias the right column was bound to
    uint8_t found { 0 };                // the left column was bound
    uint8_t rightFound { 0 };           // the right column was bound

    bool IsJunction() const { return op == kFilterAnd || op == kFilterOr; }
};

struct SelectStatement;
struct SelectTable;

// Parses a condition from the front of the text; on failure the error is
// in the database and the tree is nil.
bool ParseCondition(RuntimeObject* database, SqlText& text, ConditionNode*& tree);
bool ParseComparison(RuntimeObject* database, SqlText& text, ConditionNode*& node);
void FreeConditionTree(ConditionNode* tree);

// The binding pass of a SELECT: once per column of every FROM table.
bool BindConditionColumn(RuntimeObject* database, ConditionNode* tree, TALVstring const& tableAlias,
                         TALVstring const& columnName);
// After binding: every column named in the condition exists, a right-hand
// column is written with its table and lies in another table than the left
// one, and the comparisons under an OR all restrict one table.
bool CheckConditionColumns(RuntimeObject* database, ConditionNode* tree);
bool CheckJoinConditions(RuntimeObject* database, ConditionNode* tree, SelectTable const* tables);
// UPDATE and DELETE: a right-hand side must be a value, not a column.
bool CheckStatementCondition(RuntimeObject* database, ConditionNode* tree);

FilterNode* BuildTableFilter(SelectStatement const& statement, SelectTable const& table,
                             ConditionNode const* tree);
FilterNode* BuildStatementFilter(ConditionNode const* tree);
uint32_t MirrorComparison(uint32_t op);
void FreeFilterTree(FilterNode* tree);
// Frees a filter of BuildTableFilter as FreeFilterTree does, its strings
// released, but gives its nodes back to the table, whose next filter is
// built of them (the SelectTable deletes them when it goes).
void ReturnTableFilter(SelectTable const& table, FilterNode* tree);
// The engine's cursor over every column of the table's rows that pass the
// filter, which it frees; nil when the engine gives none or lacks the slot.
RuntimeObject* OpenFilteredTableCursor(RuntimeObject* database, TALVstring const& table,
                                       FilterNode* filter);
// The same, the filter left to the caller to free.
RuntimeObject* OpenTableCursorThroughFilter(RuntimeObject* database, TALVstring const& table,
                                            FilterNode const* filter);

// Reports an SQL layer error into the database.
void SqlReportError(RuntimeObject* database, int32_t code, char const* message);
void SqlReportError(RuntimeObject* database, int32_t code, char const* message,
                    TALVstring const& detail);
