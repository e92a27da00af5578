// database/classes/database_record_class.cpp
//
// DatabaseRecord, the named column values of one new row, each kept as a
// text with the DBValueType that says how to read it, and InsertRecord,
// which hands the record to the engine's addTableRecord or writes an INSERT
// statement for SQLExecute. The list is newest column first; it owns one
// reference to each name and value.
#include "database/classes/database_classes.h"
#include "database/classes/database_value_texts.h"
#include "database/classes/record_set_updates.h"

#include "runtime/exceptions/exception_raise.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/builtin_interfaces.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/utility.h"
#include "text/dates/date_class.h"
#include "text/numbers/number_to_text.h"
#include "text/numbers/text_to_number.h"

#include <iterator>
#include <string_view>

namespace {

// The search runs from the newest column, and the node returned still belongs to the record. A nil
// object counts as a record without columns, so the getters below can pass theirs on unchecked.
RecordColumn* find_column(RuntimeObject* object, StringRecord* name)
{
    if (!object)
        return nullptr;
    TALVstring const wanted = TALVstring::share(name);
    for (RecordColumn* column = AsRecord(object)->columns; column; column = column->next) {
        if (TALVstring::CompareText(TALVstring::share(column->name), wanted) == 0)
            return column;
    }
    return nullptr;
}

// Replaces the value and type when the name is already there, else puts a new node at the head, so
// a name set through here occurs once. The node takes over the reference held by value, which
// leak() gives up without releasing it.
void store(RuntimeObject* object, StringRecord* name, TALVstring value, DBValueType type)
{
    if (!object)
        return;
    if (RecordColumn* column = find_column(object, name)) {
        // value holds its own reference, so the old text can go first even when both are the same
        // string record.
        StringRecordRelease(column->value);
        column->value = value.leak();
        column->type = type;
        return;
    }
    // A new node needs its own reference to the name, which the destructor releases. The replacing
    // path above keeps the name already stored and so takes none.
    RuntimeLockString(name);
    DatabaseRecordObject* record = AsRecord(object);
    record->columns = RuntimeNew<RecordColumn>(RecordColumn { record->columns, name, value.leak(), type });
}

// The column's text, shared; nil when there is no such column.
TALVstring text_of(RuntimeObject* object, StringRecord* name)
{
    RecordColumn* column = find_column(object, name);
    // share() adds a reference, so the text outlives a later replacement of the column's value.
    return column ? TALVstring::share(column->value) : TALVstring();
}

// Looks at the bytes without copying them; the string passed in must stay alive for as long as the
// view is used.
std::string_view view(TALVstring const& text)
{
    return std::string_view(reinterpret_cast<char const*>(text.Bytes()), text.Length());
}

// The type is still empty here and is filled in by DatabaseRecordDefinition. One entry serves all
// the column accessors, since each takes just the column name.
ParameterDefinition g_name[] = { { "Name", nullptr, 0, 0, 0, {} } };
ParameterDefinition g_index[] = { { "v", nullptr, 0, 0, 0, {} } };

// Position of "DateColumn" in g_methods, counted from 0. It must change with the table, or the
// Date type set at run time lands on another accessor.
enum : int32_t { kDateColumnMethod = 5 };

// One table row for a getter and setter pair whose single parameter is the column name.
#define RECORD_COLUMN(name, type, getter, setter) CLASS_TABLE_ACCESS(name, type, g_name, 1, getter, setter)

MethodDefinition g_methods[] = {
    RECORD_COLUMN("Column", TypeOf(IntrinsicType::String), getDatabaseRecordColumn, setDatabaseRecordColumn),
    RECORD_COLUMN("DoubleColumn", TypeOf(IntrinsicType::Double), getDatabaseRecordDoubleColumn,
                  setDatabaseRecordDoubleColumn),
    RECORD_COLUMN("IntegerColumn", TypeOf(IntrinsicType::Integer), getDatabaseRecordIntegerColumn,
                  setDatabaseRecordIntegerColumn),
    RECORD_COLUMN("Int64Column", TypeOf(IntrinsicType::Int64), GetDatabaseRecordInt64Column,
                  SetDatabaseRecordInt64Column),
    RECORD_COLUMN("CurrencyColumn", TypeOf(IntrinsicType::Currency), GetDatabaseRecordCurrencyColumn,
                  SetDatabaseRecordCurrencyColumn),
    RECORD_COLUMN("DateColumn", nullptr, getDatabaseRecordDateColumn, setDatabaseRecordDateColumn),
    RECORD_COLUMN("BlobColumn", TypeOf(IntrinsicType::String), GetDatabaseRecordBlobColumn,
                  SetDatabaseRecordBlobColumn),
    RECORD_COLUMN("BooleanColumn", TypeOf(IntrinsicType::Boolean), GetDatabaseRecordBooleanColumn,
                  SetDatabaseRecordBooleanColumn),
    CLASS_TABLE_METHOD("FieldCount", TypeOf(IntrinsicType::Integer), nullptr, 0, getDatabaseRecordFieldCount),
    CLASS_TABLE_METHOD("getIndString", TypeOf(IntrinsicType::String), g_index, 1, getDatabaseRecordIndString),
};

} // namespace

ObjectDefinition* DatabaseRecordDefinition()
{
    static ObjectDefinition s_definition;
    // A class name that is already set means the definition has been started, so a later call gets
    // the same object back and the tables are not added twice.
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "DatabaseRecord", sizeof(DatabaseRecordObject), nullptr);
    // These types have to be in place before ClassAddMethods is given the table that refers to
    // them.
    g_name[0].type = TypeOf(IntrinsicType::String);
    g_index[0].type = TypeOf(IntrinsicType::Integer);
    g_methods[kDateColumnMethod].returnType = DateDefinition();
    s_definition.finalizer = CLASS_TABLE_MEMBER(databaseRecordDestructor);
    ClassAddMethods(&s_definition, g_methods, int32_t(std::size(g_methods)));
    ObjectDefinitionAddInterface(&s_definition, tupleInterfaceDefinition());
    s_definition.built = 1;
    return &s_definition;
}

// Walks the list twice in the same order, so the names and values line up. With "a" set to the
// integer 5 and then "b" to the text x, table t gives: insert into t(b,a) values ('x',5). The
// newest column comes first, which does no harm because the names are listed too.
TALVstring BuildInsertStatement(StringRecord* tableName, RecordColumn const* columns)
{
    TALVstring text = TALVstring::FromCString("insert into ");
    text.Append(TALVstring::share(tableName));
    text.Append(TALVstring::FromCString("("));
    for (RecordColumn const* column = columns; column; column = column->next) {
        // The comma goes before each column but the first, so none is left over at the end.
        if (column != columns)
            text.Append(TALVstring::FromCString(","));
        text.Append(TALVstring::share(column->name));
    }
    text.Append(TALVstring::FromCString(") values ("));
    for (RecordColumn const* column = columns; column; column = column->next) {
        if (column != columns)
            text.Append(TALVstring::FromCString(","));
        // The setters for these three types write the text from a number, so it can stand as it
        // is. The rest, currency, dates, booleans and binary included, go in as quoted literals.
        bool const bare = column->type == kDBTypeInteger || column->type == kDBTypeDouble ||
                          column->type == kDBTypeInt64;
        text.Append(bare ? TALVstring::share(column->value) : QuotedSQLLiteral(column->value));
    }
    text.Append(TALVstring::FromCString(")"));
    return text;
}

extern "C" {

// Frees the list with its names and values. The head moves on before the node is deleted, because
// next can't be read afterwards.
void databaseRecordDestructor(RuntimeObject* object)
{
    DatabaseRecordObject* record = AsRecord(object);
    while (RecordColumn* column = record->columns) {
        record->columns = column->next;
        StringRecordRelease(column->name);
        StringRecordRelease(column->value);
        RuntimeDelete(column);
    }
}

// The caller receives a reference of its own and has to release it; a missing column gives nil.
StringRecord* getDatabaseRecordColumn(RuntimeObject* object, StringRecord* name)
{
    return text_of(object, name).leak();
}

void setDatabaseRecordColumn(RuntimeObject* object, StringRecord* name, StringRecord* value)
{
    store(object, name, TALVstring::share(value), kDBTypeChar);
}

// Reads the number from the stored text whatever type the column was set with; a missing column
// gives 0, the same as a stored zero. The integer and Int64 getters work the same way.
double getDatabaseRecordDoubleColumn(RuntimeObject* object, StringRecord* name)
{
    RecordColumn* column = find_column(object, name);
    return column ? StringVal(column->value) : 0;
}

void setDatabaseRecordDoubleColumn(RuntimeObject* object, StringRecord* name, double value)
{
    store(object, name, StringFromDouble(value, kDoubleFormAutomatic, 20), kDBTypeDouble);
}

int32_t getDatabaseRecordIntegerColumn(RuntimeObject* object, StringRecord* name)
{
    RecordColumn* column = find_column(object, name);
    return column ? CStringToInteger(StringRecordCString(column->value)) : 0;
}

void setDatabaseRecordIntegerColumn(RuntimeObject* object, StringRecord* name, int32_t value)
{
    store(object, name, Int32ToString(value), kDBTypeInteger);
}

int64_t GetDatabaseRecordInt64Column(RuntimeObject* object, StringRecord* name)
{
    RecordColumn* column = find_column(object, name);
    return column ? runCLong(column->value) : 0;
}

void SetDatabaseRecordInt64Column(RuntimeObject* object, StringRecord* name, int64_t value)
{
    store(object, name, Int64ToString(value), kDBTypeInt64);
}

// The result counts ten-thousandths, so 12 is returned as 120000. Text that ParseCurrencyText
// can't read exactly falls back to its whole number.
int64_t GetDatabaseRecordCurrencyColumn(RuntimeObject* object, StringRecord* name)
{
    RecordColumn* column = find_column(object, name);
    if (!column)
        return 0;
    // Held in a local because the view passed to the parser points into its bytes.
    TALVstring const text = TALVstring::share(column->value);
    if (std::optional<int64_t> exact = ParseCurrencyText(view(text)))
        return *exact;
    // Multiplied as unsigned, so a number too large for the scale wraps around instead of being a
    // signed overflow, which is undefined.
    return int64_t(uint64_t(runCLong(column->value)) * 10000u);
}

void SetDatabaseRecordCurrencyColumn(RuntimeObject* object, StringRecord* name, int64_t value)
{
    store(object, name, CurrencyDecimalText(value), kDBTypeCurrency);
}

// With no such column a nil text goes to the date parser, which decides the result.
RuntimeObject* getDatabaseRecordDateColumn(RuntimeObject* object, StringRecord* name)
{
    return DateFromSQLDateTime(text_of(object, name).record());
}

// A nil date leaves the column as it was and adds none. The text made for the date already comes
// with a reference, hence adopt() and not share(), which would leak one.
void setDatabaseRecordDateColumn(RuntimeObject* object, StringRecord* name, RuntimeObject* date)
{
    if (date)
        store(object, name, TALVstring::adopt(DateToSQLDateTime(date)), kDBTypeDate);
}

StringRecord* GetDatabaseRecordBlobColumn(RuntimeObject* object, StringRecord* name)
{
    return text_of(object, name).leak();
}

// Stored just like a text column; the binary type is what tells the two apart later.
void SetDatabaseRecordBlobColumn(RuntimeObject* object, StringRecord* name, StringRecord* value)
{
    store(object, name, TALVstring::share(value), kDBTypeBinary);
}

// Just the text "true" counts: a column holding "1" reads as false, and so does a missing one.
bool GetDatabaseRecordBooleanColumn(RuntimeObject* object, StringRecord* name)
{
    RecordColumn* column = find_column(object, name);
    return column && TALVstring::CompareText(TALVstring::share(column->value), TALVstring::FromCString("true")) == 0;
}

void SetDatabaseRecordBooleanColumn(RuntimeObject* object, StringRecord* name, bool value)
{
    store(object, name, TALVstring::FromCString(value ? "true" : "false"), kDBTypeBoolean);
}

RuntimeObject* getDatabaseRecordMacPictColumn(RuntimeObject*, StringRecord*) { return nullptr; }

// No picture class of this runtime reads JPEG data, so no picture is made.
RuntimeObject* getDatabaseRecordJPEGColumn(RuntimeObject*, StringRecord*) { return nullptr; }

// A nil picture changes nothing; any other leaves the column with a nil text, whatever it held
// before. The JPEG setter does the same.
void setDatabaseRecordMacPictColumn(RuntimeObject* object, StringRecord* name, RuntimeObject* picture)
{
    if (picture)
        store(object, name, TALVstring(), kDBTypeChar);
}

void setDatabaseRecordJPEGColumn(RuntimeObject* object, StringRecord* name, RuntimeObject* picture)
{
    if (picture)
        store(object, name, TALVstring(), kDBTypeChar);
}

// Counted by walking the list on each call, as the record keeps no total; a nil object gives 0.
int32_t getDatabaseRecordFieldCount(RuntimeObject* object)
{
    int32_t count = 0;
    for (RecordColumn* column = object ? AsRecord(object)->columns : nullptr; column; column = column->next)
        ++count;
    return count;
}

// The index starts at 1 and follows the list, newest first: after setting "a" and then "b", 1
// gives the value of "b" and 2 that of "a". Zero, a negative index or one past the end gives nil.
StringRecord* getDatabaseRecordIndString(RuntimeObject* object, int32_t v)
{
    int32_t index = 1;
    for (RecordColumn* column = object ? AsRecord(object)->columns : nullptr; column; column = column->next) {
        if (index++ == v) {
            // Locked for the caller, who gets a reference separate from the column's.
            RuntimeLockString(column->value);
            return column->value;
        }
    }
    return nullptr;
}

// The connection is checked before the record, so a nil record raises its exception just when the
// database is connected.
void databaseInsertRecord(RuntimeObject* object, StringRecord* tableName, RuntimeObject* record)
{
    if (!DatabaseEnsureConnected(object))
        return;
    if (!record) {
        RaiseNilObjectException();
        return;
    }
    DatabaseObject* db = AsDatabase(object);
    RecordColumn* columns = AsRecord(record)->columns;
    // An engine with its own insert routine gets the record's live list, which the record goes on
    // owning. Other engines get an INSERT statement.
    if (db->engineTable->addTableRecord) {
        db->engineTable->addTableRecord(db->engineDatabase, tableName, columns);
        return;
    }
    // The statement is a temporary that lives until the call returns, so its record can be passed
    // without another reference.
    databaseSQLExecute(object, BuildInsertStatement(tableName, columns).record());
}

} // extern "C"
