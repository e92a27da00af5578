// database/engine/engine_filter.h
//
// The WHERE semantics of the built-in engine: a cursor's own copy of the
// filter tree it was given, bound to the table's columns, evaluated against
// the row under a B-tree cursor. A comparison converts the value text to the
// stored field's type; NULL and Boolean fields fail every comparison, and
// only IS NULL and IS NOT NULL see NULL.
#pragma once

#include "database/engine/engine_tables.h"
#include "database/engine/like_matching.h"

struct EngineFilterNode {
    EngineFilterNode* left { nullptr };
    EngineFilterNode* right { nullptr };
    uint32_t op { 0 };
    uint32_t function { 0 };
    TALVstring column;
    uint16_t columnId { 0xFFFF };
    uint16_t columnType { 0xFFFF };
    TALVstring value;
    // The value text read once in every form a stored field may need (as a
    // date or a time when the column is one, as a double when a field is).
    int32_t integerValue { 0 };
    mutable double doubleValue { 0 };
    mutable bool doubleParsed { false };
    bool dateParsed { false };
    bool timeParsed { false };
    int16_t date[3] {};
    int16_t time[3] {};
    TALVstring upperValue;   // the LIKE pattern of the case-insensitive function
    // Set while the node holds no value text: an equality that the key
    // decides reads only its value's integer (RefreshKeyEquality), so the
    // caller's text is not kept. The next refresh takes a value whole.
    bool valueDropped { false };
};

inline constexpr uint32_t kFilterFunctionNoCase = 1;

EngineFilterNode* CopyFilterTree(FilterNode const* node);
// Gives a copy the values of a tree of the same shape (the same operators,
// functions and column names), reading them as CopyFilterTree and, for a
// bound date or time column, BindFilterColumns would; false, and the copy
// left to be freed, when the shapes differ.
bool RefreshFilterTree(EngineFilterNode* copy, FilterNode const* node);
// For a kept copy that is one equality deciding the table's one integer key
// (FilterDecidedByKeyPrefix): takes the integer of a tree of the same shape,
// holding no reference to its text, and makes the key prefix of it. False,
// with nothing changed, for any other copy or tree.
bool RefreshKeyEquality(EngineFilterNode* copy, FilterNode const* node, EngineTable const* table,
                        EngineKey& prefix);
// Binds every comparison node to its column; false when a column is missing.
bool BindFilterColumns(EngineFilterNode* node, EngineTable const* table);
void FreeEngineFilterTree(EngineFilterNode* node);

bool EvaluateFilter(BTreeCursor* cursor, EngineFilterNode const* node);

// The key prefix that the filter's AND chain fixes by equality on the
// table's leading primary-key columns; false (and no prefix) when it fixes
// none. Every row that passes the filter has a key starting with it.
bool FilterKeyPrefix(EngineFilterNode const* node, EngineTable const* table, EngineKey& prefix);
// Where a filter without such a prefix bounds the table's leading key column
// (an integer, small integer or text column, compared without a function)
// by <, <=, > or >= in its AND chain: every row that passes it has a key
// not below `lower` and, for UpTo, not past `upper` (a key past it neither
// is below it nor starts with it). Text keys order by the collation, which
// the texts' byte order does not follow: the range is the one their common
// leading bytes and the first byte after them allow, and its rows are
// still tested. Crossed bounds give Empty. None: no bound at all.
enum class KeyRangeEnd : uint8_t { None, Open, UpTo, Empty };
KeyRangeEnd FilterKeyRange(EngineFilterNode const* node, EngineTable const* table, EngineKey& lower,
                           EngineKey& upper);
// Whether every row whose key lies in that range passes the filter: the
// filter is an AND of bounds on the leading key column, an integer.
bool FilterDecidedByKeyRange(EngineFilterNode const* node, EngineTable const* table);
// Whether every row whose key starts with that prefix passes the filter:
// the filter is one equality of the table's one integer key column.
inline bool FilterDecidedByKeyPrefix(EngineFilterNode const* node, EngineTable const* table)
{
    // The prefix is the key of the value's integer, which the stored key
    // field, an integer of the same value, then equals.
    return node && !node->left && !node->right && node->op == kFilterEqual
           && node->function == kFilterFunctionNone && table->primaryKeyCount == 1
           && node->columnId == table->primaryKey[1] && node->columnType == kDBTypeInteger;
}
