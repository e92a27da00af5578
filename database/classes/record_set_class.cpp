// database/classes/record_set_class.cpp
//
// DatabaseCursor, which carries every member of a result set, and
// RecordSet, its subclass without members of its own: moves, the EOF and
// BOF flags, fields by name and by number, counts, deleting and closing.
// Editing and writing edits back live in record_set_updates.cpp.
//
// A set is open while it holds an engine cursor and a cursor table; a
// closed set (and one the application made itself) answers as at EOF and
// never calls a slot.
#include "database/classes/database_classes.h"
#include "database/classes/database_shutdown_context.h"

#include "runtime/memory/memory.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/objects/objects.h"
#include "runtime/utility.h"

#include <iterator>

namespace {

// The cursor table of an open set, else nil.
DBCursorDefinition const* open_table(RuntimeObject* object)
{
    if (!object)
        return nullptr;
    DatabaseCursorObject* set = AsCursor(object);
    return set->engineCursor ? set->cursorTable : nullptr;
}

ParameterDefinition g_name[] = { { "Name", nullptr, 0, 0, 0, {} } };
ParameterDefinition g_index[] = { { "Index", nullptr, 0, 0, 0, {} } };

enum : int32_t { kFieldMethod = 1, kIdxFieldMethod = 2 };

#define CURSOR_READ_ONLY(name, type, getter) CLASS_TABLE_READ_ONLY(0x4, name, TypeOf(IntrinsicType::type), getter)

MethodDefinition g_methods[] = {
    CLASS_TABLE_METHOD("MoveNext", nullptr, nullptr, 0, cursorMoveNext),
    CLASS_TABLE_METHOD("Field", nullptr, g_name, 1, cursorGetFieldByName),
    CLASS_TABLE_METHOD("IdxField", nullptr, g_index, 1, cursorGetFieldByIndex),
    CLASS_TABLE_METHOD("DeleteRecord", nullptr, nullptr, 0, cursorDeleteRecord),
    CLASS_TABLE_METHOD("Edit", nullptr, nullptr, 0, cursorEdit),
    CLASS_TABLE_METHOD("Update", nullptr, nullptr, 0, cursorUpdate),
    CLASS_TABLE_METHOD("Close", nullptr, nullptr, 0, cursorClose),
    CLASS_TABLE_METHOD("MovePrevious", nullptr, nullptr, 0, CursorMovePrev),
    CLASS_TABLE_METHOD("MoveFirst", nullptr, nullptr, 0, CursorMoveFirst),
    CLASS_TABLE_METHOD("MoveLast", nullptr, nullptr, 0, CursorMoveLast),
    CLASS_TABLE_METHOD("RecordCount", TypeOf(IntrinsicType::Integer), nullptr, 0, RecordSetRecordCount),
    CLASS_TABLE_METHOD("ColumnType", TypeOf(IntrinsicType::Integer), g_index, 1, RecordSetColumnType),
};

PropertyDefinition g_properties[] = {
    CURSOR_READ_ONLY("BOF", Boolean, cursorBOFGetter),
    CURSOR_READ_ONLY("EOF", Boolean, cursorEOFGetter),
    CURSOR_READ_ONLY("FieldCount", Integer, cursorFieldCount),
};

// The runtime's cursor tables that tell whether their cursor stands on a
// row; constant-initialised, so that tables may register while statics
// are made.
struct RowTest {
    DBCursorDefinition const* table;
    DBCursorStandsOnRow standsOnRow;
};
constexpr size_t kMaxRowTests = 8;
RowTest g_row_tests[kMaxRowTests] {};
size_t g_row_test_count = 0;

DBCursorStandsOnRow row_test_of(DBCursorDefinition const* table)
{
    for (size_t i = 0; i < g_row_test_count; ++i)
        if (g_row_tests[i].table == table)
            return g_row_tests[i].standsOnRow;
    return nullptr;
}

template <typename Slot>
void move(RuntimeObject* object, Slot DBCursorDefinition::*slot)
{
    DBCursorDefinition const* table = open_table(object);
    if (!table)
        return;
    DatabaseCursorObject* set = AsCursor(object);
    DropPendingEdits(set);
    if (!(table->*slot))
        return;
    (table->*slot)(set->engineCursor);
    // Where the set stands now is known: a set that stands on no row has
    // none left at all (these moves stand on a row whenever there is one),
    // and BOF says so as it does for a set made empty; on a row, neither
    // flag is up and the fields read its values.
    if (DBCursorStandsOnRow standsOnRow = row_test_of(table))
        set->bof = set->eof = !standsOnRow(set->engineCursor);
}

} // namespace

ObjectDefinition* DatabaseCursorDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "DatabaseCursor", sizeof(DatabaseCursorObject), nullptr);
    g_name[0].type = TypeOf(IntrinsicType::String);
    g_index[0].type = TypeOf(IntrinsicType::Integer);
    ObjectDefinition* field = DatabaseFieldDefinition();
    g_methods[kFieldMethod].returnType = field;
    g_methods[kIdxFieldMethod].returnType = field;
    s_definition.finalizer = CLASS_TABLE_MEMBER(databaseCursorDestructor);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(g_properties, int32_t(std::size(g_properties))));
    ClassAddMethods(&s_definition, g_methods, int32_t(std::size(g_methods)));
    s_definition.built = 1;
    return &s_definition;
}

ObjectDefinition* RecordSetDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "RecordSet", sizeof(DatabaseCursorObject), DatabaseCursorDefinition());
    s_definition.built = 1;
    return &s_definition;
}

bool RegisterCursorRowTest(DBCursorDefinition const* table, DBCursorStandsOnRow standsOnRow)
{
    if (!table || !standsOnRow || row_test_of(table))
        return false;
    if (g_row_test_count == kMaxRowTests)
        return false;
    g_row_tests[g_row_test_count++] = { table, standsOnRow };
    return true;
}

void DropPendingEdits(DatabaseCursorObject* set)
{
    while (PendingEdit* edit = set->pendingEdits) {
        set->pendingEdits = edit->next;
        StringRecordRelease(edit->value);
        RuntimeDelete(edit);
    }
}

PendingEdit* FindPendingEdit(DatabaseCursorObject const* set, int32_t column)
{
    for (PendingEdit* edit = set->pendingEdits; edit; edit = edit->next) {
        if (edit->column == column)
            return edit;
    }
    return nullptr;
}

int32_t CursorColumnIndex(RuntimeObject* object, StringRecord* name)
{
    DBCursorDefinition const* table = open_table(object);
    if (!table || !table->columnCount)
        return -1;
    DatabaseCursorObject* set = AsCursor(object);
    TALVstring const wanted = TALVstring::share(name);
    int32_t const count = table->columnCount(set->engineCursor);
    for (int32_t column = 0; column < count; ++column) {
        if (TALVstring::CompareText(CursorColumnName(set, column), wanted) == 0)
            return column;
    }
    return -1;
}

TALVstring CursorColumnName(DatabaseCursorObject const* set, int32_t column)
{
    DBCursorDefinition const* table = set->engineCursor ? set->cursorTable : nullptr;
    if (table && table->columnName)
        return TALVstring::adopt(table->columnName(set->engineCursor, column));
    return UnnamedColumnName(column);
}

TALVstring UnnamedColumnName(int32_t column)
{
    return TALVstring::Concat(TALVstring::FromCString("field"), Int32ToString(column + 1));
}

extern "C" {

void databaseCursorDestructor(RuntimeObject* object) { cursorClose(object); }

void cursorMoveNext(RuntimeObject* object)
{
    DBCursorDefinition const* table = open_table(object);
    if (!table)
        return;
    DatabaseCursorObject* set = AsCursor(object);
    if (set->pendingEdits)
        DropPendingEdits(set);
    set->eof = table->nextRow ? !table->nextRow(set->engineCursor) : 1;
    // A set that was made empty and now stands on a row has one: its
    // fields read it.
    if (!set->eof)
        set->bof = 0;
    ++set->moveCount;
}

void CursorMovePrev(RuntimeObject* object) { move(object, &DBCursorDefinition::movePrevious); }
void CursorMoveFirst(RuntimeObject* object) { move(object, &DBCursorDefinition::moveFirst); }
void CursorMoveLast(RuntimeObject* object) { move(object, &DBCursorDefinition::moveLast); }

void cursorDeleteRecord(RuntimeObject* object)
{
    DBCursorDefinition const* table = open_table(object);
    if (table && !AsCursor(object)->eof && table->deleteRow)
        table->deleteRow(AsCursor(object)->engineCursor);
}

RuntimeObject* cursorGetFieldByName(RuntimeObject* object, StringRecord* name)
{
    int32_t column = CursorColumnIndex(object, name);
    return column < 0 ? nullptr : NewDatabaseField(object, column);
}

RuntimeObject* cursorGetFieldByIndex(RuntimeObject* object, int32_t index)
{
    DBCursorDefinition const* table = open_table(object);
    if (!table || !table->columnCount)
        return nullptr;
    if (index < 1 || index > table->columnCount(AsCursor(object)->engineCursor))
        return nullptr;
    return NewDatabaseField(object, index - 1);
}

int32_t cursorFieldCount(RuntimeObject* object, int32_t)
{
    DBCursorDefinition const* table = open_table(object);
    return table && table->columnCount ? table->columnCount(AsCursor(object)->engineCursor) : 0;
}

int32_t RecordSetRecordCount(RuntimeObject* object)
{
    DBCursorDefinition const* table = open_table(object);
    if (!table)
        return -1;
    // A set of the runtime's own cursors that stands on no row with BOF up
    // has no row: 0, whatever its slot would count (a table cursor kept at
    // its end has no count of its own).
    DatabaseCursorObject const* set = AsCursor(object);
    if (set->bof && set->eof && row_test_of(table))
        return 0;
    return table->rowCount ? table->rowCount(set->engineCursor) : -1;
}

int32_t RecordSetColumnType(RuntimeObject* object, int32_t index)
{
    DBCursorDefinition const* table = open_table(object);
    if (index < 0 || !table || !table->columnType)
        return -1;
    return table->columnType(AsCursor(object)->engineCursor, index);
}

bool cursorEOFGetter(RuntimeObject* object, int32_t)
{
    return !open_table(object) || AsCursor(object)->eof;
}

bool cursorBOFGetter(RuntimeObject* object, int32_t) { return object && AsCursor(object)->bof; }

void cursorClose(RuntimeObject* object) { CloseRecordSet(object, Registration::Drop); }

} // extern "C"

void CloseRecordSet(RuntimeObject* object, Registration registration)
{
    if (!object)
        return;
    DatabaseCursorObject* set = AsCursor(object);
    if (set->pendingEdits)
        DropPendingEdits(set);
    set->editing = 0;
    if (set->engineCursor) {
        if (registration == Registration::Drop)
            UnregisterOpenCursor(object);
        DBCursor const cursor = set->engineCursor;
        set->engineCursor = nullptr;   // no slot sees the handle again
        if (set->cursorTable && set->cursorTable->closeCursor)
            set->cursorTable->closeCursor(cursor);
        StringRecordRelease(set->sqlText);
        set->sqlText = nullptr;
    }
    set->eof = 1;
    if (RuntimeObject* db = set->database) {
        set->database = nullptr;
        RuntimeUnlockObject(db);
    }
}
