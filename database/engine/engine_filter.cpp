// database/engine/engine_filter.cpp
#include "database/engine/engine_filter.h"

#include "database/storage/blob_store.h"
#include "runtime/memory/memory.h"
#include "runtime/utility.h"
#include "text/strings/string_case.h"
#include "text/numbers/text_to_number.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The value text read in the forms that do not depend on the column.
void read_value(EngineFilterNode* copy)
{
    copy->doubleParsed = false;
    if (copy->op <= kFilterNotLike) {
        copy->integerValue = CStringToInteger(copy->value.CString());
        if (copy->function == kFilterFunctionNoCase)
            copy->upperValue = TALVstring::adopt(StringUCase(copy->value.record()));
    }
}

// The value read as a date or a time where the bound column holds one.
void read_bound_value(EngineFilterNode* node)
{
    if (node->op <= kFilterNotLike && node->columnType == kFieldDate)
        node->dateParsed = ParseDateText(node->value, node->date[0], node->date[1], node->date[2]);
    if (node->op <= kFilterNotLike && node->columnType == kFieldTime)
        node->timeParsed = ParseTimeText(node->value, node->time[0], node->time[1], node->time[2]);
}

// The same bytes, whatever their encodings, without taking a reference to
// the record.
[[gnu::always_inline]] inline bool same_bytes(TALVstring const& text, StringRecord const* record)
{
    StringRecord const* own = text.record();
    if (own == record)
        return true;
    uint32_t length = own ? own->length : 0;
    if (length != (record ? record->length : 0))
        return false;
    return !length || SameBytes(own->data + 1, record->data + 1, length);
}

bool same_shape(EngineFilterNode const* copy, FilterNode const* node)
{
    if (!copy || !node)
        return !copy && !node;
    if (copy->op != node->op || copy->function != node->function || !same_bytes(copy->column, node->column))
        return false;
    return same_shape(copy->left, node->left) && same_shape(copy->right, node->right);
}

void take_values(EngineFilterNode* copy, FilterNode const* node)
{
    if (!copy)
        return;
    if (copy->valueDropped || copy->value.record() != node->value) {
        copy->valueDropped = false;
        copy->value = TALVstring::share(node->value);
        read_value(copy);
        if (copy->columnType != 0xFFFF)
            read_bound_value(copy);
    }
    take_values(copy->left, node->left);
    take_values(copy->right, node->right);
}

}   // namespace

EngineFilterNode* CopyFilterTree(FilterNode const* node)
{
    if (!node)
        return nullptr;
    auto* copy = new EngineFilterNode;
    copy->left = CopyFilterTree(node->left);
    copy->right = CopyFilterTree(node->right);
    copy->op = node->op;
    copy->function = node->function;
    copy->column = TALVstring::share(node->column);
    copy->value = TALVstring::share(node->value);
    read_value(copy);
    return copy;
}

bool RefreshFilterTree(EngineFilterNode* copy, FilterNode const* node)
{
    if (!same_shape(copy, node))
        return false;
    take_values(copy, node);
    return true;
}

bool RefreshKeyEquality(EngineFilterNode* copy, FilterNode const* node, EngineTable const* table,
                        EngineKey& prefix)
{
    if (!copy || !node || node->left || node->right || node->op != copy->op || node->function != copy->function
        || !FilterDecidedByKeyPrefix(copy, table) || !same_bytes(copy->column, node->column))
        return false;
    // Nothing reads the text of a node that the key decides: the rows of
    // its key are given untested.
    if (copy->value.record())
        copy->value = TALVstring();
    copy->valueDropped = true;
    copy->doubleParsed = false;
    copy->integerValue = CStringToInteger(StringRecordCString(node->value));
    MakeIntegerKey(copy->integerValue, prefix);
    return true;
}

bool BindFilterColumns(EngineFilterNode* node, EngineTable const* table)
{
    if (!node)
        return true;
    if (node->op <= kFilterIsNotNull) {
        EngineColumn const* column = table->FindColumn(node->column);
        if (!column)
            return false;
        node->columnId = column->columnId;
        node->columnType = uint16_t(column->type);
        read_bound_value(node);
    }
    return BindFilterColumns(node->left, table) && BindFilterColumns(node->right, table);
}

void FreeEngineFilterTree(EngineFilterNode* node)
{
    if (!node)
        return;
    FreeEngineFilterTree(node->left);
    FreeEngineFilterTree(node->right);
    delete node;
}

namespace {

bool test_sign(uint32_t op, int order)
{
    switch (op) {
    case kFilterEqual: return order == 0;
    case kFilterLess: return order < 0;
    case kFilterGreater: return order > 0;
    case kFilterLessOrEqual: return order <= 0;
    case kFilterGreaterOrEqual: return order >= 0;
    case kFilterNotEqual: return order != 0;
    default: return false;
    }
}

// IEEE comparisons: with a NaN only <> holds.
bool test_double(uint32_t op, double stored, double wanted)
{
    switch (op) {
    case kFilterEqual: return stored == wanted;
    case kFilterLess: return stored < wanted;
    case kFilterGreater: return stored > wanted;
    case kFilterLessOrEqual: return stored <= wanted;
    case kFilterGreaterOrEqual: return stored >= wanted;
    case kFilterNotEqual: return !(stored == wanted);
    default: return false;
    }
}

int compare_c_texts(char const* a, char const* b)
{
    int order = std::strcmp(a, b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// The stored bytes as a zero-terminated text against the value text, byte
// by byte (a zero byte inside the stored bytes ends them).
int compare_stored_text(uint8_t const* bytes, uint32_t length, char const* wanted)
{
    for (uint32_t i = 0;; ++i) {
        uint8_t a = i < length ? bytes[i] : 0;
        uint8_t b = uint8_t(wanted[i]);
        if (a != b)
            return a < b ? -1 : 1;
        if (!a)
            return 0;
    }
}

bool test_text(EngineFilterNode const* node, uint8_t const* bytes, uint32_t length)
{
    if (node->function == kFilterFunctionNone) {
        if (node->op == kFilterLike || node->op == kFilterNotLike)
            return LikeMatch(bytes, length, node->value.CString()) == (node->op == kFilterLike);
        return test_sign(node->op, compare_stored_text(bytes, length, node->value.CString()));
    }
    TALVstring v = TALVstring::FromBytes(bytes, length, kEncodingUnknown);
    if (!v.record())
        v = TALVstring::FromCString("", kEncodingUnknown);
    TALVstring subject;
    switch (node->function) {
    case kFilterFunctionNone: subject = v; break;
    case kFilterFunctionNoCase:
    case kFilterFunctionUpper: subject = TALVstring::adopt(StringUCase(v.record())); break;
    case kFilterFunctionLower: subject = TALVstring::adopt(StringLCase(v.record())); break;
    default: return false;
    }
    if (node->op == kFilterLike || node->op == kFilterNotLike) {
        TALVstring const& pattern = node->function == kFilterFunctionNoCase ? node->upperValue : node->value;
        bool matched = LikeMatch(subject.Bytes(), subject.Length(), pattern.CString());
        return node->op == kFilterLike ? matched : !matched;
    }
    int order = node->function == kFilterFunctionNoCase ? TALVstring::CompareText(v, node->value)
                                                        : compare_c_texts(subject.CString(), node->value.CString());
    return test_sign(node->op, order < 0 ? -1 : order > 0 ? 1 : 0);
}

int compare_triples(uint8_t const* stored, int16_t const* wanted)
{
    for (int i = 0; i < 3; ++i) {
        int16_t v = int16_t(GetBigEndian16(stored + 2 * i));
        if (v != wanted[i])
            return v < wanted[i] ? -1 : 1;
    }
    return 0;
}

bool evaluate_comparison(BTreeCursor* cursor, EngineFilterNode const* node)
{
    void const* value;
    uint8_t type;
    uint32_t length;
    GetCurrentField(cursor, uint8_t(node->columnId), value, type, length);
    if (node->op == kFilterIsNull || node->op == kFilterIsNotNull)
        return (type == 0) == (node->op == kFilterIsNull);
    bool numeric = node->op <= kFilterNotEqual;
    bool result = false;
    switch (type) {
    case kFieldSmallInt:
    case kFieldInteger: {
        int32_t stored = type == kFieldSmallInt ? *static_cast<int16_t const*>(value)
                                                : *static_cast<int32_t const*>(value);
        int32_t wanted = node->integerValue;
        result = numeric && test_sign(node->op, stored < wanted ? -1 : stored > wanted ? 1 : 0);
        break;
    }
    case kFieldSingle:
    case kFieldDouble: {
        double stored = type == kFieldSingle ? double(*static_cast<float const*>(value))
                                             : *static_cast<double const*>(value);
        if (!node->doubleParsed) {   // read once, at the first floating-point field
            node->doubleValue = StringVal(node->value.record());
            node->doubleParsed = true;
        }
        result = numeric && test_double(node->op, stored, node->doubleValue);
        break;
    }
    case kFieldDate:
    case kFieldTime: {
        int16_t const* wanted = type == kFieldDate ? node->date : node->time;
        bool parsed = type == kFieldDate ? node->dateParsed : node->timeParsed;
        int16_t here[3];
        if (type != node->columnType) {
            // A field whose type is not its column's: the value read now.
            parsed = type == kFieldDate ? ParseDateText(node->value, here[0], here[1], here[2])
                                        : ParseTimeText(node->value, here[0], here[1], here[2]);
            wanted = here;
        }
        // A value text that is no date or time matches nothing.
        result = numeric && parsed
                 && test_sign(node->op, compare_triples(static_cast<uint8_t const*>(value), wanted));
        break;
    }
    case kFieldText:
    case kFieldBlobData: result = test_text(node, static_cast<uint8_t const*>(value), length); break;
    case kFieldLongText:
    case kFieldLongBinary: {
        uint32_t id = *static_cast<uint32_t const*>(value);
        Handle* blob = ReadBlob(cursor->File(), id);
        if (!blob)   // a row's value that sys$blob cannot give back
            cursor->File()->NoteDamage(kNoPage);
        result = test_text(node, blob ? static_cast<uint8_t const*>(blob->block) : nullptr,
                           blob ? blob->size : 0);
        if (blob)
            HandleDispose(blob);
        return result;
    }
    default: break;
    }
    return result;
}

}   // namespace

bool EvaluateFilter(BTreeCursor* cursor, EngineFilterNode const* node)
{
    if (!node)
        return true;
    switch (node->op) {
    case kFilterAnd: return EvaluateFilter(cursor, node->left) && EvaluateFilter(cursor, node->right);
    case kFilterOr: return EvaluateFilter(cursor, node->left) || EvaluateFilter(cursor, node->right);
    default:
        if (node->op > kFilterIsNotNull)
            return false;
        return evaluate_comparison(cursor, node);
    }
}

namespace {

// The first equality without a function on the column in the AND chain.
EngineFilterNode const* find_equality(EngineFilterNode const* node, uint32_t columnId)
{
    if (!node)
        return nullptr;
    if (node->op == kFilterAnd) {
        EngineFilterNode const* found = find_equality(node->left, columnId);
        return found ? found : find_equality(node->right, columnId);
    }
    bool equality = node->op == kFilterEqual && node->function == kFilterFunctionNone;
    return equality && node->columnId == columnId ? node : nullptr;
}

}   // namespace

bool FilterKeyPrefix(EngineFilterNode const* node, EngineTable const* table, EngineKey& prefix)
{
    prefix.clear();
    if (!node || !table->primaryKeyCount)
        return false;
    // One integer key column: the key of its value, without a row to make
    // it from.
    if (table->primaryKeyCount == 1) {
        EngineFilterNode const* match = find_equality(node, table->primaryKey[1]);
        if (match && match->columnType == kDBTypeInteger) {
            MakeIntegerKey(match->integerValue, prefix);
            return true;
        }
    }
    // The row of the fixed values in 8-byte slots, as MakeRowKey reads one;
    // a text slot holds a borrowed record, or `cut`'s. Short keys (all but
    // a few) stay on the stack.
    constexpr uint32_t kOnStack = 16;
    uint8_t stackBytes[8 * kOnStack];
    RowColumn stackColumns[kOnStack];
    std::vector<uint8_t> heapBytes;
    std::vector<RowColumn> heapColumns;
    uint8_t* bytes = stackBytes;
    RowColumn* columns = stackColumns;
    if (table->primaryKeyCount > kOnStack) {
        heapBytes.resize(8 * table->primaryKeyCount);
        heapColumns.resize(table->primaryKeyCount);
        bytes = heapBytes.data();
        columns = heapColumns.data();
    }
    TALVstring cut;
    uint32_t fixed = 0;
    for (uint32_t p = 1; p <= table->primaryKeyCount; ++p) {
        uint32_t columnId = table->primaryKey[p];
        EngineFilterNode const* match = find_equality(node, columnId);
        if (!match)
            break;
        uint8_t* slot = bytes + 8 * fixed;
        RowColumn& column = columns[fixed];
        column = { columnId, 0, int16_t(8 * fixed) };
        if (match->columnType == kDBTypeInteger || match->columnType == kDBTypeSmallInt) {
            int32_t wanted = match->integerValue;
            if (match->columnType == kDBTypeSmallInt) {
                if (wanted != int16_t(wanted))
                    break;
                int16_t narrow = int16_t(wanted);
                std::memcpy(slot, &narrow, 2);
                column.type = kFieldSmallInt;
            } else {
                std::memcpy(slot, &wanted, 4);
                column.type = kFieldInteger;
            }
            ++fixed;
        } else if (match->columnType == kDBTypeChar) {
            // Texts compare as zero-terminated ones; a stored text with a
            // zero byte still starts with this key, but only as the last
            // column of the prefix.
            StringRecord* text = match->value.record();
            uint32_t length = match->value.Length();
            if (length && std::memchr(match->value.Bytes(), 0, length)) {
                cut = TALVstring::FromCString(match->value.CString());
                text = cut.record();
            }
            std::memcpy(slot, &text, sizeof text);
            column.type = kFieldText;
            ++fixed;
            break;
        } else {
            break;
        }
    }
    if (!fixed)
        return false;
    prefix.reserve(32);
    MakeRowKey(prefix, bytes, columns, fixed, fixed, table->primaryKey + 1);
    return true;
}

namespace {

bool is_bound(uint32_t op)
{
    return op >= kFilterLess && op <= kFilterGreaterOrEqual;
}

// Calls `visit` for each bound (<, <=, >, >= without a function) on the
// column in the AND chain.
template <typename Visit>
void for_each_bound(EngineFilterNode const* node, uint32_t columnId, Visit const& visit)
{
    if (!node)
        return;
    if (node->op == kFilterAnd) {
        for_each_bound(node->left, columnId, visit);
        for_each_bound(node->right, columnId, visit);
        return;
    }
    if (is_bound(node->op) && node->function == kFilterFunctionNone && node->columnId == columnId)
        visit(*node);
}

bool lower_bound_op(uint32_t op)
{
    return op == kFilterGreater || op == kFilterGreaterOrEqual;
}

// The range of stored integers (sign-extended small integers) that every
// bound admits, as the comparisons read the value text: its integer.
KeyRangeEnd integer_range(EngineFilterNode const* node, uint32_t columnId, int64_t least, int64_t most,
                          int64_t& from, int64_t& to)
{
    bool any = false, upper = false;
    from = least;
    to = most;
    for_each_bound(node, columnId, [&](EngineFilterNode const& bound) {
        int64_t wanted = bound.integerValue;
        any = true;
        switch (bound.op) {
        case kFilterGreater: from = std::max(from, wanted + 1); break;
        case kFilterGreaterOrEqual: from = std::max(from, wanted); break;
        case kFilterLess: to = std::min(to, wanted - 1); upper = true; break;
        default: to = std::min(to, wanted); upper = true; break;
        }
    });
    if (!any)
        return KeyRangeEnd::None;
    if (from > to)
        return KeyRangeEnd::Empty;
    return upper ? KeyRangeEnd::UpTo : KeyRangeEnd::Open;
}

void make_small_key(int32_t value, EngineKey& key)
{
    // 0x01, then the 16-bit value big-endian with its sign bit flipped.
    uint16_t flipped = uint16_t(uint16_t(value) ^ 0x8000u);
    key.assign({ 0x01, uint8_t(flipped >> 8), uint8_t(flipped) });
}

// Texts compare byte by byte as zero-terminated ones. Every text t with
// from <= t <= to starts with the bytes the two share, and its next byte
// lies between theirs (a text that ends there has the end's 0); so its key
// starts with 0x01 and the weights of those shared bytes, followed by the
// least to the most weight of that span of bytes. Without `from` the span
// starts at 0, without `to` it ends at 255 and the keys go on to the end.
KeyRangeEnd text_range(EngineFilterNode const* node, uint32_t columnId, EngineKey& lower, EngineKey& upper)
{
    char const* from = nullptr;
    char const* to = nullptr;
    bool fromStrict = false, toStrict = false, any = false;
    for_each_bound(node, columnId, [&](EngineFilterNode const& bound) {
        char const* text = bound.value.CString();
        bool strict = bound.op == kFilterGreater || bound.op == kFilterLess;
        any = true;
        if (lower_bound_op(bound.op)) {
            int order = from ? std::strcmp(text, from) : 1;
            if (order > 0 || (order == 0 && strict)) {
                from = text;
                fromStrict = strict;
            }
        } else {
            int order = to ? std::strcmp(text, to) : -1;
            if (order < 0 || (order == 0 && strict)) {
                to = text;
                toStrict = strict;
            }
        }
    });
    if (!any)
        return KeyRangeEnd::None;
    size_t shared = 0;
    if (from && to) {
        int order = std::strcmp(from, to);
        if (order > 0 || (order == 0 && (fromStrict || toStrict)))
            return KeyRangeEnd::Empty;
        while (from[shared] && from[shared] == to[shared])
            ++shared;
    }
    unsigned first = from ? uint8_t(from[shared]) : 0;
    unsigned last = to ? uint8_t(to[shared]) : 255;
    uint8_t least = 0xFF, most = 0;
    for (unsigned byte = first; byte <= last; ++byte) {
        least = std::min(least, kCollationWeights[byte]);
        most = std::max(most, kCollationWeights[byte]);
    }
    lower.assign(1, 0x01);
    for (size_t i = 0; i < shared; ++i)
        lower.push_back(kCollationWeights[uint8_t(from[i])]);
    upper = lower;
    lower.push_back(least);
    upper.push_back(most);
    return to ? KeyRangeEnd::UpTo : KeyRangeEnd::Open;
}

bool only_integer_bounds(EngineFilterNode const* node, uint32_t columnId)
{
    if (!node)
        return true;
    if (node->op == kFilterAnd)
        return only_integer_bounds(node->left, columnId) && only_integer_bounds(node->right, columnId);
    return is_bound(node->op) && node->function == kFilterFunctionNone && node->columnId == columnId
           && node->columnType == kDBTypeInteger;
}

}   // namespace

KeyRangeEnd FilterKeyRange(EngineFilterNode const* node, EngineTable const* table, EngineKey& lower,
                           EngineKey& upper)
{
    if (!node || !table->primaryKeyCount)
        return KeyRangeEnd::None;
    uint32_t columnId = table->primaryKey[1];
    EngineColumn const* column = table->FindColumnId(columnId);
    if (!column)
        return KeyRangeEnd::None;
    int64_t from, to;
    KeyRangeEnd end;
    switch (column->type) {
    case kDBTypeInteger:
        end = integer_range(node, columnId, INT32_MIN, INT32_MAX, from, to);
        if (end == KeyRangeEnd::Open || end == KeyRangeEnd::UpTo) {
            // From the least integer at least: an absent key (0x00) is
            // below every bound.
            MakeIntegerKey(int32_t(from), lower);
            MakeIntegerKey(int32_t(to), upper);
        }
        return end;
    case kDBTypeSmallInt:
        // A bound beyond 16 bits admits every stored value or none.
        end = integer_range(node, columnId, INT16_MIN, INT16_MAX, from, to);
        if (end == KeyRangeEnd::Open || end == KeyRangeEnd::UpTo) {
            make_small_key(int32_t(from), lower);
            make_small_key(int32_t(to), upper);
        }
        return end;
    case kDBTypeChar: return text_range(node, columnId, lower, upper);
    default: return KeyRangeEnd::None;
    }
}

bool FilterDecidedByKeyRange(EngineFilterNode const* node, EngineTable const* table)
{
    return node && table->primaryKeyCount && only_integer_bounds(node, table->primaryKey[1]);
}
