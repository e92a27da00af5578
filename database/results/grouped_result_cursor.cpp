// database/results/grouped_result_cursor.cpp
//
// GROUP BY folded as the rows come: one pass over the source, each row
// added to its group in a hash table of the group values, and only the
// groups sorted at the end. It serves exactly the rows that sorting the
// source by the group column and folding its runs would serve, and so it
// takes a statement only where that outcome cannot depend on the order in
// which a group's rows are folded:
//  - every group value is of one type whose equal values are equal bytes
//    (a 32- or 16-bit integer, or a text), never NULL;
//  - there is one sort key, ascending or descending, and every plain
//    column of the list, hidden ones too, is the group column itself (so
//    no column shows a value of one of the group's rows);
//  - no AVG, which rounds in the order of the rows;
//  - the aggregates are COUNT, SUM, MIN and MAX over integers (SUM kept
//    exactly while its terms cannot round in any order), or over values
//    they skip (texts, NULLs).
// A statement that meets something else on the way is declined, and its
// caller runs it again through the sort. The cursor moves forward only: the
// cursor above it moves back by running the statement again.
#include "database/classes/database_classes.h"
#include "database/results/cell_number.h"
#include "database/results/exact_sum.h"
#include "database/results/result_cursors.h"
#include "database/storage/records_and_keys.h"
#include "runtime/application/background_step.h"
#include "runtime/objects/objects.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool g_plain_grouping = false;   // for tests: every GROUP BY through the sort

struct GroupAggregate {
    ExactIntegerSum sum;
    int64_t extreme { 0 };      // MIN or MAX so far
    bool seen { false };        // a number was folded
};

struct Group {
    uint32_t keyAt;             // in the key bytes
    uint32_t keyLength;
    uint32_t hash;
    int32_t count { 0 };
    uint32_t firstAggregate;    // in the aggregate states
};

struct AggregateSlot {
    int32_t index;              // the column, in the source and in the result
    int32_t kind;
};

struct GroupedCursor {
    int32_t columnCount { 0 };
    int32_t sourceColumns { 0 };
    int32_t groupColumn { -1 };
    int32_t groupType { -1 };               // the one type of the group values
    std::vector<int32_t> plainIndexes;
    std::vector<TALVstring> plainNames;     // beside plainIndexes
    std::vector<AggregateSlot> aggregates;
    std::vector<uint8_t> keyBytes;
    std::vector<Group> groups;              // sorted by group value once read
    std::vector<GroupAggregate> states;     // aggregates.size() per group
    std::vector<int32_t> slots;             // the hash table: group number + 1, 0 empty
    int32_t current { -1 };
    int32_t countValue { 0 };               // what columnValue hands out
    double doubleValue { 0.0 };
};

GroupedCursor* as_grouped(DBCursor cursor) { return static_cast<GroupedCursor*>(cursor); }

uint32_t hash_bytes(uint8_t const* bytes, uint32_t length)
{
    uint32_t hash = 2166136261u;
    for (uint32_t i = 0; i < length; ++i)
        hash = (hash ^ bytes[i]) * 16777619u;
    return hash ^ (hash >> 15);
}

bool exact_group_type(int32_t type)
{
    return type == kDBTypeInteger || type == kDBTypeSmallInt || type == kDBTypeChar ||
           type == kDBTypeLongText;
}

// A value as SUM, MIN and MAX fold it: skipped, an integer (in `x`), or a
// number whose fold depends on the order of the rows.
enum class Term { kSkipped, kInteger, kInexact };
Term integer_term(int32_t type, uint8_t const* data, int32_t length, int64_t& x)
{
    if (type == kDBTypeInteger || type == kDBTypeSmallInt) {
        double value;
        if (!CellNumber(type, data, length, value))
            return Term::kSkipped;
        x = int32_t(value);   // exact: a 16- or 32-bit integer
        return Term::kInteger;
    }
    // A single, a double or a 64-bit integer is read as a number through a
    // double: its sum, and the sign of a zero kept by MIN or MAX, depend on
    // the order of the rows.
    return type == kDBTypeFloat || type == kDBTypeDouble || type == kDBTypeInt64 ? Term::kInexact
                                                                                : Term::kSkipped;
}

// The group order of the sort: integers by value, texts by collation
// weight and then by length.
bool group_before(GroupedCursor const& grouped, Group const& a, Group const& b)
{
    uint8_t const* x = grouped.keyBytes.data() + a.keyAt;
    uint8_t const* y = grouped.keyBytes.data() + b.keyAt;
    if (grouped.groupType == kDBTypeInteger) {
        int32_t p, q;
        std::memcpy(&p, x, 4);
        std::memcpy(&q, y, 4);
        return p < q;
    }
    if (grouped.groupType == kDBTypeSmallInt) {
        int16_t p, q;
        std::memcpy(&p, x, 2);
        std::memcpy(&q, y, 2);
        return p < q;
    }
    uint32_t shorter = std::min(a.keyLength, b.keyLength);
    for (uint32_t i = 0; i < shorter; ++i)
        if (kCollationWeights[x[i]] != kCollationWeights[y[i]])
            return kCollationWeights[x[i]] < kCollationWeights[y[i]];
    return a.keyLength < b.keyLength;
}

void grow_slots(GroupedCursor& grouped)
{
    size_t size = grouped.slots.empty() ? 64 : grouped.slots.size() * 2;
    grouped.slots.assign(size, 0);
    size_t mask = size - 1;
    for (size_t g = 0; g < grouped.groups.size(); ++g) {
        size_t at = grouped.groups[g].hash & mask;
        while (grouped.slots[at])
            at = (at + 1) & mask;
        grouped.slots[at] = int32_t(g + 1);
    }
}

// The group of a value, made when it is new.
Group& group_of(GroupedCursor& grouped, uint8_t const* bytes, uint32_t length)
{
    uint32_t hash = hash_bytes(bytes, length);
    size_t mask = grouped.slots.size() - 1;
    size_t at = hash & mask;
    for (; grouped.slots[at]; at = (at + 1) & mask) {
        Group& group = grouped.groups[size_t(grouped.slots[at] - 1)];
        if (group.hash == hash && group.keyLength == length &&
            (length == 0 || std::memcmp(grouped.keyBytes.data() + group.keyAt, bytes, length) == 0))
            return group;
    }
    Group group { uint32_t(grouped.keyBytes.size()), length, hash, 0,
                  uint32_t(grouped.states.size()) };
    grouped.keyBytes.insert(grouped.keyBytes.end(), bytes, bytes + length);
    grouped.states.resize(grouped.states.size() + grouped.aggregates.size());
    grouped.groups.push_back(group);
    grouped.slots[at] = int32_t(grouped.groups.size());
    if (grouped.groups.size() * 2 > grouped.slots.size())
        grow_slots(grouped);
    return grouped.groups.back();
}

// An aggregate's value of the current row: its type, and where its bytes
// were copied to.
struct Value {
    uint32_t at { 0 };
    int32_t type { 0 };
    int32_t length { 0 };
};

// Folds one source row; false when the row takes the statement outside
// what this cursor serves.
bool fold_row(GroupedCursor& grouped, DatabaseCursorObject* set, std::vector<uint8_t>& group,
              std::vector<Value>& aggregateValues, std::vector<uint8_t>& aggregateBytes)
{
    DBCursorDefinition* table = set->cursorTable;
    int32_t groupType = 0;
    group.clear();
    aggregateBytes.clear();
    size_t next = 0;
    for (int32_t c = 0; c < grouped.sourceColumns; ++c) {
        void* data = nullptr;
        uint8_t type = 0;
        int32_t length = 0;
        table->columnValue(set->engineCursor, c, &data, &type, &length);
        if (c == grouped.groupColumn) {
            groupType = type;
            if (length > 0 && data)
                group.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length);
        }
        if (next < grouped.aggregates.size() && grouped.aggregates[next].index == c) {
            Value& value = aggregateValues[next++];
            value.type = type;
            value.length = length > 0 && data ? length : 0;
            value.at = uint32_t(aggregateBytes.size());
            if (value.length)
                aggregateBytes.insert(aggregateBytes.end(), static_cast<uint8_t*>(data),
                                      static_cast<uint8_t*>(data) + length);
        }
        if (table->releaseValue)
            table->releaseValue(set->engineCursor);
    }
    if (!exact_group_type(groupType))
        return false;
    if (grouped.groupType < 0)
        grouped.groupType = groupType;
    else if (grouped.groupType != groupType)
        return false;
    if (groupType == kDBTypeInteger && group.size() != 4)
        return false;
    if (groupType == kDBTypeSmallInt && group.size() != 2)
        return false;
    Group& target = group_of(grouped, group.data(), uint32_t(group.size()));
    ++target.count;
    GroupAggregate* states = grouped.states.data() + target.firstAggregate;
    for (size_t a = 0; a < grouped.aggregates.size(); ++a) {
        int32_t kind = grouped.aggregates[a].kind;
        if (kind == kSelectCount)
            continue;
        Value const& value = aggregateValues[a];
        int64_t x = 0;
        Term term = integer_term(value.type, value.length ? aggregateBytes.data() + value.at : nullptr,
                                 value.length, x);
        if (term == Term::kSkipped)
            continue;
        if (term == Term::kInexact)
            return false;
        GroupAggregate& state = states[a];
        if (kind == kSelectSum) {
            if (!state.sum.Add(x))
                return false;
        } else if (!state.seen || (kind == kSelectMin ? x < state.extreme : x > state.extreme)) {
            state.extreme = x;
        }
        state.seen = true;
    }
    return true;
}

// ---- the cursor operations

void grouped_close(DBCursor cursor) { delete as_grouped(cursor); }

int32_t grouped_column_count(DBCursor cursor) { return as_grouped(cursor)->columnCount; }

StringRecord* grouped_column_name(DBCursor cursor, int32_t index)
{
    GroupedCursor* grouped = as_grouped(cursor);
    for (size_t p = 0; p < grouped->plainIndexes.size(); ++p)
        if (grouped->plainIndexes[p] == index)
            return grouped->plainNames[p].Retain();
    return nullptr;   // aggregate columns have no name
}

void grouped_column_value(DBCursor cursor, int32_t index, void** data, uint8_t* type, int32_t* length)
{
    GroupedCursor* grouped = as_grouped(cursor);
    *type = 0;
    if (grouped->current < 0 || size_t(grouped->current) >= grouped->groups.size())
        return;
    Group const& group = grouped->groups[size_t(grouped->current)];
    for (int32_t plain : grouped->plainIndexes)
        if (plain == index) {
            *type = uint8_t(grouped->groupType);
            *data = grouped->keyBytes.data() + group.keyAt;
            *length = int32_t(group.keyLength);
            return;
        }
    for (size_t a = 0; a < grouped->aggregates.size(); ++a) {
        if (grouped->aggregates[a].index != index)
            continue;
        GroupAggregate const& state = grouped->states[group.firstAggregate + a];
        switch (grouped->aggregates[a].kind) {
        case kSelectCount:
            grouped->countValue = group.count;
            *type = kDBTypeInteger;
            *data = &grouped->countValue;
            *length = 4;
            return;
        case kSelectSum: grouped->doubleValue = state.sum.Value(); break;
        default: grouped->doubleValue = state.seen ? double(state.extreme) : 0.0; break;
        }
        *type = kDBTypeDouble;
        *data = &grouped->doubleValue;
        *length = 8;
        return;
    }
}

bool grouped_next_row(DBCursor cursor)
{
    GroupedCursor* grouped = as_grouped(cursor);
    int32_t count = int32_t(grouped->groups.size());
    if (grouped->current < count)
        ++grouped->current;
    return grouped->current < count;
}

DBCursorDefinition g_grouped_cursor_definition = {
    4, 0, grouped_close, grouped_column_count, grouped_column_name, nullptr, grouped_column_value,
    nullptr, grouped_next_row, nullptr, 0, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
};

// The select column at `index`, or nil.
SelectColumn const* column_at(SelectColumn const* columns, int32_t index)
{
    for (; columns && index > 0; --index)
        columns = columns->next;
    return columns;
}

}

bool GroupedResultTakes(SelectColumn const* columns, int32_t keyCount, SortKey const* keys)
{
    if (g_plain_grouping || keyCount != 1)
        return false;
    SelectColumn const* group = column_at(columns, keys[0].column);
    if (!group || !group->table || group->kind != kSelectPlain)
        return false;
    // Every column of the list, hidden ones too: a plain column shows the
    // group's first row in the sort's order, which the folding does not
    // keep, and AVG rounds in the order of the rows.
    for (SelectColumn const* column = columns; column; column = column->next) {
        if (column->kind == kSelectAvg)
            return false;
        if (column->kind == kSelectPlain &&
            (column->table != group->table || column->tableColumnIndex != group->tableColumnIndex))
            return false;
    }
    return true;
}

void GroupByTakesPlainPathForTesting(bool plain) { g_plain_grouping = plain; }

RuntimeObject* GroupedResultCursor(RuntimeObject* source, SelectColumn const* columns,
                                   SortKey const* keys, int32_t hiddenCount, bool& declined)
{
    declined = false;
    if (!source)
        return nullptr;
    DatabaseCursorObject* set = AsCursor(source);
    DBCursorDefinition* table = set->cursorTable;
    if (!table || !table->columnValue || !table->columnCount || !set->engineCursor) {
        declined = true;
        return nullptr;
    }
    GroupedCursor* grouped = new GroupedCursor;
    grouped->columnCount = SelectListLength(columns) - hiddenCount;
    grouped->sourceColumns = table->columnCount(set->engineCursor);
    grouped->groupColumn = keys[0].column;
    int32_t index = 0;
    for (SelectColumn const* column = columns; column && index < grouped->columnCount;
         column = column->next, ++index) {
        if (column->kind == kSelectPlain) {
            grouped->plainIndexes.push_back(index);
            grouped->plainNames.push_back(table->columnName
                                              ? TALVstring::adopt(table->columnName(set->engineCursor, index))
                                              : TALVstring());
        } else {
            grouped->aggregates.push_back(AggregateSlot { index, column->kind });
        }
    }
    grow_slots(*grouped);
    std::vector<uint8_t> group;
    std::vector<Value> aggregateValues(grouped->aggregates.size());
    std::vector<uint8_t> aggregateBytes;
    while (!set->eof) {
        if (!fold_row(*grouped, set, group, aggregateValues, aggregateBytes)) {
            delete grouped;
            declined = true;
            return nullptr;
        }
        cursorMoveNext(source);
        RuntimeTakeBackgroundStep();
    }
    std::vector<int32_t>().swap(grouped->slots);
    // Equal group values are equal bytes: one group each, which a
    // descending key serves in the reverse order.
    bool const descending = keys[0].descending;
    std::sort(grouped->groups.begin(), grouped->groups.end(), [&](Group const& a, Group const& b) {
        return descending ? group_before(*grouped, b, a) : group_before(*grouped, a, b);
    });
    return TALVdbCursorFromDBCursor(grouped, &g_grouped_cursor_definition);
}
