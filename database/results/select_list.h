// database/results/select_list.h
//
// The select list of a SELECT and its sort keys, as the result cursors
// read them: each column's kind (a plain column, or the aggregate it
// folds), the table and column that supply a plain column's value, and
// which columns order the rows. The SQL layer fills them in while it
// parses and binds a statement; the cursors here only read them, and
// compare the table a column names only by identity.
#pragma once

#include "runtime/strings/string_record.h"

#include <cstdint>

enum SelectKind : int32_t {
    kSelectPlain = 0,
    kSelectCount = 1,
    kSelectAvg = 2,
    kSelectSum = 3,
    kSelectMin = 4,
    kSelectMax = 5,
};

struct SelectTable;

struct SelectColumn {
    SelectColumn* next { nullptr };     // result order; hidden columns last
    TALVstring name;                    // as written, "*", or the schema's spelling
    TALVstring qualifier;
    TALVstring boundTable;              // alias an unqualified column was bound to
    SelectTable* table { nullptr };     // supplies the value once its cursor is open
    int32_t tableColumnIndex { 0 };     // 0-based in that table's cursor
    int32_t kind { kSelectPlain };      // SelectKind
    uint8_t found { 0 };
    uint8_t expanded { 0 };             // made from a "*": never matched again
};

// The number of columns of a select list, hidden ones included.
inline int32_t SelectListLength(SelectColumn const* columns)
{
    int32_t count = 0;
    for (; columns; columns = columns->next)
        ++count;
    return count;
}

struct SortKey {
    int32_t column;          // 0-based, hidden columns counted
    uint8_t descending;
};
static_assert(sizeof(SortKey) == 8);
