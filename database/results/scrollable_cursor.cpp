// database/results/scrollable_cursor.cpp
//
// ScrollableCursor: every row of a RecordSet copied into a row store, so
// that rows can be fetched by number in any order, each as a DatabaseRecord
// of texts. A row is, column after column, the value's byte length and its
// text encoding as compact integers, then its bytes; a NULL is stored as
// the empty text. A cursor keeps every row of its set or, when its store
// cannot take them all, none, with the error on the set's database (raised,
// for a set without one).
#include "database/classes/database_classes.h"
#include "database/results/row_store.h"
#include "files/streams/stream_mechanism.h"
#include "runtime/application/background_step.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/builtin_interfaces.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/objects/objects.h"

#include <iterator>
#include <vector>

namespace {

struct ScrollableCursorObject {
    RuntimeObject header;
    RowStore* rows;
    int32_t columnCount;
};
static_assert(offsetof(ScrollableCursorObject, rows) == 24);
static_assert(sizeof(ScrollableCursorObject) == 32);

ScrollableCursorObject* scrollable(RuntimeObject* object) { return reinterpret_cast<ScrollableCursorObject*>(object); }

ParameterDefinition g_cursor[] = { { "cursor", nullptr, 0, 0, 0, {} } };
ParameterDefinition g_row[] = { { "v", nullptr, 0, 0, 0, {} } };

MethodDefinition g_methods[] = {
    CLASS_TABLE_METHOD("ScrollableCursor", nullptr, g_cursor, 1, scrollableCursorConstructor),
    CLASS_TABLE_METHOD("GetCount", nullptr, nullptr, 0, scrollableCursorGetCount),
    CLASS_TABLE_METHOD("GetRow", nullptr, g_row, 1, scrollableCursorGetRow),
};

// Writes one column's value: length, encoding, bytes.
bool write_value(DataFile* file, TALVstring const& value)
{
    uint32_t const length = value.Length();
    uint32_t const encoding = length ? value.Encoding() : kEncodingASCII;
    return StreamWriteCompactInteger(file, int32_t(length)) && StreamWriteCompactInteger(file, int32_t(encoding))
        && (length == 0 || file->Write(value.Bytes(), length));
}

// The error of a cursor whose rows could not all be written.
constexpr int32_t kRowsNotKeptError = 210;
constexpr char kRowsNotKeptMessage[] = "Could not keep the result rows in a temporary file";

// Appends the set's current row; false when the store could not take it.
bool write_row(RowStore* store, RuntimeObject* recordSet, int32_t columns)
{
    DataFile* file = RowStoreAppendRow(store);
    if (!file)
        return false;
    for (int32_t column = 1; column <= columns; ++column) {
        RuntimeObject* field = cursorGetFieldByIndex(recordSet, column);
        TALVstring const value = TALVstring::adopt(field ? cursorFieldStringValueGetter(field, 0) : nullptr);
        RuntimeUnlockObject(field);
        if (!write_value(file, value))
            return false;
    }
    return true;
}

// The row's values in column order; false when the stored row is damaged.
bool read_row(RowStore* store, int32_t row, int32_t columns, std::vector<TALVstring>& values)
{
    DataFile* file = RowStoreSeekRow(store, row);
    if (!file)
        return false;
    std::vector<uint8_t> bytes;
    for (int32_t column = 0; column < columns; ++column) {
        int32_t length = 0, encoding = 0;
        if (!StreamReadCompactInteger(file, &length) || !StreamReadCompactInteger(file, &encoding) || length < 0)
            return false;
        bytes.resize(size_t(length));
        uint32_t actual = 0;
        if (length && (!file->Read(bytes.data(), uint32_t(length), &actual) || actual != uint32_t(length)))
            return false;
        values.push_back(TALVstring::FromBytes(bytes.data(), uint32_t(length), uint32_t(encoding)));
    }
    return true;
}

} // namespace

ObjectDefinition* ScrollableCursorDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "ScrollableCursor", sizeof(ScrollableCursorObject), nullptr);
    g_cursor[0].type = RecordSetDefinition();
    g_row[0].type = TypeOf(IntrinsicType::Integer);
    g_methods[1].returnType = TypeOf(IntrinsicType::Integer);
    g_methods[2].returnType = tupleInterfaceDefinition();
    s_definition.finalizer = CLASS_TABLE_MEMBER(scrollableCursorDestructor);
    ClassAddMethods(&s_definition, g_methods, int32_t(std::size(g_methods)));
    ObjectDefinitionAddInterface(&s_definition, listDataProviderDefinition());
    s_definition.built = 1;
    return &s_definition;
}

extern "C" {

void scrollableCursorConstructor(RuntimeObject* object, RuntimeObject* recordSet)
{
    ScrollableCursorObject* cursor = scrollable(object);
    if (!cursor || cursor->rows)
        return;
    cursor->columnCount = recordSet ? cursorFieldCount(recordSet, 0) : 0;
    RowStore* rows = RowStoreCreate();
    bool kept = rows;
    while (kept && recordSet && !cursorEOFGetter(recordSet, 0)) {
        kept = write_row(rows, recordSet, cursor->columnCount);
        if (!kept)
            break;
        cursorMoveNext(recordSet);
        RuntimeTakeBackgroundStep();
    }
    if (!kept) {
        // Rows with some missing are no result: none is kept, and the
        // set's database tells why. A set that no database made (a schema
        // set, or one an engine handed over) has nobody to hold the error:
        // it is raised to the caller instead.
        RowStoreDelete(rows);
        RuntimeObject* database = recordSet ? AsCursor(recordSet)->database : nullptr;
        if (database)
            TALVDatabaseSetError(database, kRowsNotKeptError, kRowsNotKeptMessage);
        else if (recordSet)
            RuntimeRaiseExceptionWithMessage(RuntimeExceptionDefinition(),
                                             TALVstring::FromCString(kRowsNotKeptMessage).record(),
                                             kRowsNotKeptError);
        return;
    }
    cursor->rows = rows;
}

void scrollableCursorDestructor(RuntimeObject* object)
{
    ScrollableCursorObject* cursor = scrollable(object);
    RowStoreDelete(cursor->rows);
    cursor->rows = nullptr;
}

int32_t scrollableCursorGetCount(RuntimeObject* object)
{
    ScrollableCursorObject* cursor = scrollable(object);
    return cursor && cursor->rows ? RowStoreRowCount(cursor->rows) : 0;
}

RuntimeObject* scrollableCursorGetRow(RuntimeObject* object, int32_t v)
{
    ScrollableCursorObject* cursor = scrollable(object);
    if (!cursor || !cursor->rows || v < 1 || v > RowStoreRowCount(cursor->rows))
        return nullptr;
    std::vector<TALVstring> values;
    if (!read_row(cursor->rows, v - 1, cursor->columnCount, values))
        return nullptr;
    RuntimeObject* record = CreateInstance(DatabaseRecordDefinition());
    if (!record)
        return nullptr;
    auto* fields = reinterpret_cast<DatabaseRecordObject*>(record);
    // Newest first: the last column goes in first, so the list starts with column 1.
    for (size_t column = values.size(); column-- > 0;)
        fields->columns = RuntimeNew<RecordColumn>(RecordColumn { fields->columns, nullptr, values[column].leak(),
                                                                  kDBTypeChar });
    return record;
}
}
