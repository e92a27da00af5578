// database/results/projection_result_cursor.cpp
//
// The projection cursor of COUNT(*), AVG, SUM, MIN, MAX and GROUP BY: folds
// each run of source rows with equal group values (the source is sorted by
// the group column) into one result row, whose plain columns come from the
// run's first row and whose aggregates cover the whole run. Without a group
// column the whole source is one group; an empty source gives no row.
// It moves forward only: the cursor above it moves back by running the
// statement again.
#include "database/results/result_cursors.h"
#include "database/results/cell_number.h"
#include "database/classes/database_classes.h"
#include "runtime/objects/objects.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct PlainColumn {
    int32_t index;
    TALVstring name;
    int32_t type { 0 };
    std::vector<uint8_t> value;
};

struct AggregateColumn {
    int32_t index;
    int32_t kind;
    int32_t count { 0 };
    double value { 0.0 };
    bool first { true };
};

struct ProjectedCursor {
    int32_t columnCount { 0 };
    RuntimeObject* source { nullptr };   // one reference; nil once exhausted
    std::vector<AggregateColumn> aggregates;
    std::vector<PlainColumn> plains;
    int32_t groupColumn { -1 };
    int32_t countValue { 0 };            // what columnValue hands out
    double doubleValue { 0.0 };
};

ProjectedCursor* as_projected(DBCursor cursor) { return static_cast<ProjectedCursor*>(cursor); }

// One value of the source's current row, copied.
bool source_value(RuntimeObject* source, int32_t column, int32_t& type, std::vector<uint8_t>& bytes)
{
    DatabaseCursorObject* set = AsCursor(source);
    type = 0;
    bytes.clear();
    if (!set->cursorTable || !set->cursorTable->columnValue || !set->engineCursor)
        return false;
    void* data = nullptr;
    uint8_t valueType = 0;
    int32_t length = 0;
    set->cursorTable->columnValue(set->engineCursor, column, &data, &valueType, &length);
    type = valueType;
    if (valueType != 0 && length > 0 && data)
        bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length);
    if (set->cursorTable->releaseValue)
        set->cursorTable->releaseValue(set->engineCursor);
    return true;
}

// Whether a row with group value (type, bytes) belongs to the group of
// the first: the sort lays equal values side by side, and they are one
// group. NULLs are one group of their own; values of the same bytes are
// one group whatever their types; numbers are one group when they are
// equal (0.0 and -0.0, 1 and 1.0).
bool same_group(int32_t groupType, std::vector<uint8_t> const& group, int32_t type,
                std::vector<uint8_t> const& bytes)
{
    if (groupType == kDBTypeNull || type == kDBTypeNull)
        return groupType == type;
    if (bytes == group)
        return true;
    double x, y;
    return CellNumber(groupType, group.data(), int32_t(group.size()), x) &&
           CellNumber(type, bytes.data(), int32_t(bytes.size()), y) && x == y;
}

// The order of MIN and MAX: numbers by value, and of two zeros -0.0 the
// smaller, so that which zero a group gives does not depend on the order in
// which its rows come (as they are stored, or as the sort lays them).
bool before(double x, double y)
{
    return x < y || (x == 0.0 && y == 0.0 && std::signbit(x) && !std::signbit(y));
}

void release_source(ProjectedCursor* projected)
{
    RuntimeUnlockObject(std::exchange(projected->source, nullptr));
}

bool projected_next_row(DBCursor cursor)
{
    ProjectedCursor* projected = as_projected(cursor);
    for (PlainColumn& plain : projected->plains) {
        plain.value.clear();
        plain.type = 0;
    }
    if (!projected->source)
        return false;
    for (AggregateColumn& aggregate : projected->aggregates) {
        aggregate.count = 0;
        aggregate.value = 0.0;
        aggregate.first = true;
    }
    RuntimeObject* source = projected->source;
    if (AsCursor(source)->eof) {
        release_source(projected);
        return false;
    }
    for (PlainColumn& plain : projected->plains)
        source_value(source, plain.index, plain.type, plain.value);
    std::vector<uint8_t> group;
    int32_t groupType = 0;
    std::vector<uint8_t> value;   // reused from row to row
    bool first_row = true;
    while (!AsCursor(source)->eof) {
        if (projected->groupColumn >= 0) {
            int32_t type;
            source_value(source, projected->groupColumn, type, value);
            if (first_row) {
                group = value;
                groupType = type;
            } else if (!same_group(groupType, group, type, value)) {
                break;
            }
        }
        first_row = false;
        for (AggregateColumn& aggregate : projected->aggregates) {
            ++aggregate.count;
            if (aggregate.kind == kSelectCount)
                continue;
            int32_t type;
            double x;
            source_value(source, aggregate.index, type, value);
            if (!CellNumber(type, value.data(), int32_t(value.size()), x))
                continue;
            switch (aggregate.kind) {
            case kSelectAvg:
                aggregate.value = ((aggregate.count - 1) * aggregate.value + x) / aggregate.count;
                break;
            case kSelectSum:
                aggregate.value += x;
                break;
            case kSelectMin:
            case kSelectMax:
                if (aggregate.first || (aggregate.kind == kSelectMin ? before(x, aggregate.value)
                                                                     : before(aggregate.value, x)))
                    aggregate.value = x;
                aggregate.first = false;
                break;
            default:
                break;
            }
        }
        cursorMoveNext(source);
    }
    return true;
}

void projected_column_value(DBCursor cursor, int32_t index, void** data, uint8_t* type, int32_t* length)
{
    ProjectedCursor* projected = as_projected(cursor);
    *type = 0;
    for (PlainColumn& plain : projected->plains)
        if (plain.index == index) {
            *type = uint8_t(plain.type);
            *data = plain.value.data();
            *length = int32_t(plain.value.size());
            return;
        }
    for (AggregateColumn& aggregate : projected->aggregates)
        if (aggregate.index == index) {
            if (aggregate.kind == kSelectCount) {
                projected->countValue = aggregate.count;
                *type = kDBTypeInteger;
                *data = &projected->countValue;
                *length = 4;
            } else {
                projected->doubleValue = aggregate.value;
                *type = kDBTypeDouble;
                *data = &projected->doubleValue;
                *length = 8;
            }
            return;
        }
}

int32_t projected_column_count(DBCursor cursor) { return as_projected(cursor)->columnCount; }

StringRecord* projected_column_name(DBCursor cursor, int32_t index)
{
    for (PlainColumn const& plain : as_projected(cursor)->plains)
        if (plain.index == index)
            return plain.name.Retain();
    return nullptr;   // aggregate columns have no name
}

void projected_close(DBCursor cursor)
{
    release_source(as_projected(cursor));
    delete as_projected(cursor);
}

DBCursorDefinition g_projected_cursor_definition = {
    4, 0, projected_close, projected_column_count, projected_column_name, nullptr,
    projected_column_value, nullptr, projected_next_row, nullptr, 0, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
};

}

RuntimeObject* ProjectionResultCursor(RuntimeObject* source, SelectColumn const* columns,
                                      int32_t keyCount, SortKey const* keys, int32_t hiddenCount)
{
    if (!source)
        return nullptr;
    ProjectedCursor* projected = new ProjectedCursor;
    projected->columnCount = SelectListLength(columns) - hiddenCount;
    projected->groupColumn = keyCount ? keys[0].column : -1;
    DatabaseCursorObject* set = AsCursor(source);
    int32_t index = 0;
    for (SelectColumn const* column = columns; column && index < projected->columnCount;
         column = column->next, ++index) {
        if (column->kind == kSelectPlain) {
            PlainColumn plain { index, {}, 0, {} };
            if (set->cursorTable && set->cursorTable->columnName && set->engineCursor)
                plain.name = TALVstring::adopt(set->cursorTable->columnName(set->engineCursor, index));
            projected->plains.push_back(std::move(plain));
        } else {
            projected->aggregates.push_back(AggregateColumn { index, column->kind });
        }
    }
    RuntimeLockObject(source);
    projected->source = source;
    return TALVdbCursorFromDBCursor(projected, &g_projected_cursor_definition);
}
