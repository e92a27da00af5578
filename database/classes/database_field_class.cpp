// database/classes/database_field_class.cpp
//
// DatabaseCursorField, which carries the members of one column of a
// RecordSet's current row, and DatabaseField, its subclass without members
// of its own. A getter reads the column's pending edit when there is one,
// else the engine's value (copied at once, then released), and converts it
// by its type code; a setter turns its value into text and records it as a
// pending edit, only while the set is editing.
//
// Integer, Int64 and Currency values keep every digit on the way to text
// and back: Int64 as signed decimal text, Currency as its decimal value.
#include "database/classes/database_classes.h"
#include "database/classes/database_value_texts.h"

#include "runtime/memory/memory.h"
#include "runtime/objects/builtin_interfaces.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/objects/objects.h"
#include "runtime/utility.h"
#include "text/dates/date_class.h"
#include "text/numbers/number_to_text.h"
#include "text/numbers/text_to_number.h"
#include "text/variant/variant_conversions.h"
#include "text/variant/variant_values.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

// One reading of the column: nothing (EOF, BOF, no set, no columnValue), a
// pending edit's text, or a copy of what the engine delivered.
struct Reading {
    // Tells which of the other members count: pending only for Pending; type, bytes and
    // stringObject only for Engine. A Pending reading leaves type at kDBTypeNull, so the
    // converters must test the source before they switch on the type.
    enum class Source { Nothing, Pending, Engine } source { Source::Nothing };
    // Holds its own reference, so the text outlives a replacement of the edit it came from.
    TALVstring pending;
    uint8_t type { kDBTypeNull };
    std::string bytes;       // exactly as delivered
    TALVstring stringObject; // type 18, with a reference of our own

    // The value's leading bytes in a zero-padded buffer, so a short value
    // reads as zeros, never past its end.
    template <typename T>
    T scalar() const
    {
        // The bytes are taken in the machine's own order, unlike bigEndian16. Padding is with
        // zeros, not with the sign: on a little-endian machine the two bytes FF FF read as an
        // int32_t give 65535, not -1.
        unsigned char buffer[sizeof(T)] = {};
        std::memcpy(buffer, bytes.data(), bytes.size() < sizeof(T) ? bytes.size() : sizeof(T));
        T value;
        std::memcpy(&value, buffer, sizeof(T));
        return value;
    }
    uint16_t bigEndian16(uint32_t index) const
    {
        // The index counts 16-bit groups, not bytes: group 2 lies at bytes 4 and 5. A group that
        // is not wholly there gives 0, so a timestamp delivered with only six bytes keeps its date
        // and reads its time as 0, 0, 0.
        size_t const at = size_t(index) * 2;
        if (at + 2 > bytes.size())
            return 0;
        // The casts to uint8_t matter where char is signed: for the bytes 07 E8 the result is
        // 0x07E8, 2024, while an uncast E8 would extend its sign over the high byte.
        return uint16_t(uint8_t(bytes[at]) << 8 | uint8_t(bytes[at + 1]));
    }
    TALVstring byteText() const
    {
        // Passes the length explicitly and claims no encoding, since the engine reports none with
        // its value.
        return TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), kEncodingUnknown);
    }
};

bool is_byte_text(uint8_t type)
{
    // kDBTypeString is left out on purpose: it delivers a pointer to a StringRecord, not
    // characters, and is read through stringObject instead.
    return type == kDBTypeText || type == kDBTypeChar || type == kDBTypeBinary || type == kDBTypeLongText ||
           type == kDBTypeLongBinary;
}

// Ignore is for NativeValue, which reports the engine's bytes even while an edit of the column is
// pending.
enum class Edits { Read, Ignore };

// A reading of the set's 0-based column as it stands.
Reading read_column(DatabaseCursorObject* set, int32_t column, Edits edits)
{
    // The tests for an open cursor, a current row and a columnValue slot come before the search
    // for an edit, so a pending edit is not seen either while EOF or BOF is up.
    Reading reading;
    DBCursorDefinition const* table = set->engineCursor ? set->cursorTable : nullptr;
    if (!table || set->eof || set->bof || !table->columnValue)
        return reading;
    if (edits == Edits::Read) {
        if (PendingEdit* edit = FindPendingEdit(set, column)) {
            reading.source = Reading::Source::Pending;
            reading.pending = TALVstring::share(edit->value);
            return reading;
        }
    }
    // Preset so that a slot which leaves an output untouched yields an empty value of type
    // kDBTypeNull.
    void* data = nullptr;
    uint8_t type = kDBTypeNull;
    int32_t length = 0;
    table->columnValue(set->engineCursor, column, &data, &type, &length);
    // A value without data is still an Engine reading, with no bytes. What it converts to depends
    // on the type: kDBTypeInteger without data gives the text "0", kDBTypeNull gives the nil text.
    reading.source = Reading::Source::Engine;
    reading.type = type;
    // A zero or negative length leaves the bytes empty; the test also keeps a negative length from
    // turning into a huge unsigned one.
    if (data && length > 0)
        reading.bytes.assign(static_cast<char const*>(data), uint32_t(length));
    // Here data points to a StringRecord pointer. The reference has to be taken before
    // releaseValue below, after which the engine's pointers may no longer be used.
    if (type == kDBTypeString && data)
        reading.stringObject = TALVstring::share(*static_cast<StringRecord**>(data));
    if (table->releaseValue)
        table->releaseValue(set->engineCursor);
    return reading;
}

Reading read(RuntimeObject* object, Edits edits = Edits::Read)
{
    // A nil field, or one without a set, becomes a Nothing reading, so the getters need no tests
    // of their own: each converter turns Nothing into its nil, 0 or False.
    if (!object)
        return Reading();
    DatabaseFieldObject* field = AsField(object);
    if (!field->recordSet)
        return Reading();
    return read_column(AsCursor(field->recordSet), field->column, edits);
}

std::string_view view(TALVstring const& text)
{
    // Borrows the bytes, so the text must live as long as the view. The exact parsers below are
    // called in the same expression that makes the text, which keeps the temporary alive until
    // they return.
    return std::string_view(reinterpret_cast<char const*>(text.Bytes()), text.Length());
}

// The text of a value that is text, for the exact Int64 and Currency
// readings; nil for every other kind.
TALVstring text_of(Reading const& r)
{
    if (r.source == Reading::Source::Pending)
        return r.pending;
    if (r.source == Reading::Source::Engine && is_byte_text(r.type))
        return r.byteText();
    if (r.source == Reading::Source::Engine && r.type == kDBTypeString)
        return r.stringObject;
    return TALVstring();
}

bool is_text(Reading const& r)
{
    // Accepts the same readings for which text_of returns a text. It is a separate test because a
    // nil result of text_of cannot tell a nil text value from a value that is not text.
    return r.source == Reading::Source::Pending ||
           (r.source == Reading::Source::Engine && (is_byte_text(r.type) || r.type == kDBTypeString));
}

TALVstring string_value(Reading const& r)
{
    // The text behind StringValue, getString and the conversion to String. A pending edit is
    // returned as it was recorded, without regard to the column's type; only an engine value is
    // converted by its type code.
    if (r.source == Reading::Source::Nothing)
        return TALVstring();
    if (r.source == Reading::Source::Pending)
        return r.pending;
    switch (r.type) {
    case kDBTypeSmallInt: return Int32ToString(r.scalar<int16_t>());
    case kDBTypeInteger: return Int32ToString(r.scalar<int32_t>());
    case kDBTypeFloat: return StringFromDouble(r.scalar<float>(), kDoubleFormAutomatic, 7);
    case kDBTypeDouble: return StringFromDouble(r.scalar<double>(), kDoubleFormAutomatic, 10);
    // Dates and times arrive as big-endian 16-bit groups: the bytes 07 E8 00 03 00 05 pass 2024, 3
    // and 5 to the date text.
    case kDBTypeDate: return DatabaseDateText(r.bigEndian16(0), r.bigEndian16(1), r.bigEndian16(2));
    case kDBTypeTime: return DatabaseTimeText(r.bigEndian16(0), r.bigEndian16(1), r.bigEndian16(2));
    case kDBTypeTimestamp: {
        // Six groups in twelve bytes: groups 0 to 2 are the date and 3 to 5 the time, joined by
        // one space.
        TALVstring text = DatabaseDateText(r.bigEndian16(0), r.bigEndian16(1), r.bigEndian16(2));
        text.Append(TALVstring::FromCString(" "));
        text.Append(DatabaseTimeText(r.bigEndian16(3), r.bigEndian16(4), r.bigEndian16(5)));
        return text;
    }
    // The stored integer counts ten-thousandths, so 123400 stands for 12.34.
    case kDBTypeCurrency: return CurrencyDecimalText(r.scalar<int64_t>());
    case kDBTypeBoolean: return TALVstring::FromCString(r.scalar<uint8_t>() ? "true" : "false");
    case kDBTypeString: return r.stringObject;
    case kDBTypeInt64: return Int64ToString(r.scalar<int64_t>());
    // A type that no case names and that is not byte text, kDBTypeNull among them, gives the nil
    // text.
    default: return is_byte_text(r.type) ? r.byteText() : TALVstring();
    }
}

double double_value(Reading const& r)
{
    // Also serves the Integer getter and is the last resort of the Int64 and Currency ones. Dates,
    // times and timestamps have no case here and give 0.
    if (r.source == Reading::Source::Nothing)
        return 0;
    if (r.source == Reading::Source::Pending)
        return StringVal(r.pending.record());
    switch (r.type) {
    case kDBTypeSmallInt: return r.scalar<int16_t>();
    case kDBTypeInteger: return r.scalar<int32_t>();
    case kDBTypeFloat: return r.scalar<float>();
    case kDBTypeDouble: return r.scalar<double>();
    // Scales the count of ten-thousandths back: 123400 gives 12.34. Large counts can lose digits
    // in a double, which is why currency_value reads them directly.
    case kDBTypeCurrency: return double(r.scalar<int64_t>()) / 10000.0;
    case kDBTypeBoolean: return r.scalar<uint8_t>() ? 1 : 0;
    case kDBTypeString: return StringVal(r.stringObject.record());
    case kDBTypeInt64: return double(r.scalar<int64_t>());
    default: return is_byte_text(r.type) ? StringVal(r.byteText().record()) : 0;
    }
}

bool boolean_value(Reading const& r)
{
    if (r.source == Reading::Source::Nothing)
        return false;
    if (r.source == Reading::Source::Pending)
        return FPToInt(StringVal(r.pending.record())) != 0;
    switch (r.type) {
    case kDBTypeSmallInt: return r.scalar<int16_t>() != 0;
    case kDBTypeInteger: return r.scalar<int32_t>() != 0;
    // Compared without a conversion to an integer first, so 0.5 counts as true.
    case kDBTypeFloat: return r.scalar<float>() != 0;
    case kDBTypeDouble: return r.scalar<double>() != 0;
    case kDBTypeCurrency:
    case kDBTypeInt64: return r.scalar<int64_t>() != 0;
    case kDBTypeBoolean: return r.scalar<uint8_t>() != 0;
    default:
        // Only the first byte decides: "t", "True" and "table" give true; "1", "yes" and the empty
        // text give false.
        return is_byte_text(r.type) && !r.bytes.empty() && (r.bytes[0] == 't' || r.bytes[0] == 'T');
    }
}

RuntimeObject* date_value(Reading const& r)
{
    // An edit is parsed as SQL date text whatever the column's type, whereas an engine value gives
    // a date only for the three date and time types. Engine text gives nil even if it spells a
    // date.
    if (r.source == Reading::Source::Pending)
        return DateFromSQLDateTime(r.pending.record());
    if (r.source != Reading::Source::Engine)
        return nullptr;
    switch (r.type) {
    case kDBTypeDate: return DateFromFields(r.bigEndian16(0), r.bigEndian16(1), r.bigEndian16(2), 0, 0, 0);
    case kDBTypeTime: return DateFromFields(1, 1, 1, r.bigEndian16(0), r.bigEndian16(1), r.bigEndian16(2));
    case kDBTypeTimestamp:
        // The same six groups as in string_value, here passed on as numbers rather than text.
        return DateFromFields(r.bigEndian16(0), r.bigEndian16(1), r.bigEndian16(2), r.bigEndian16(3),
                              r.bigEndian16(4), r.bigEndian16(5));
    default: return nullptr;
    }
}

RuntimeObject* variant_value(Reading const& r)
{
    if (r.source == Reading::Source::Nothing)
        return nullptr;
    // An edit is kept as text only, so until it is replaced by an engine value the Variant holds a
    // string: an Integer column with the edit "5" pending gives the text "5", not the number 5.
    if (r.source == Reading::Source::Pending)
        return StringToVariant(r.pending.record());
    switch (r.type) {
    case kDBTypeSmallInt: return Int32ToVariant(r.scalar<int16_t>());
    case kDBTypeInteger: return Int32ToVariant(r.scalar<int32_t>());
    case kDBTypeFloat: return DoubleToVariant(r.scalar<float>());
    case kDBTypeDouble: return DoubleToVariant(r.scalar<double>());
    case kDBTypeDate: return DateFromFields(r.bigEndian16(0), r.bigEndian16(1), r.bigEndian16(2), 0, 0, 0);
    case kDBTypeTime: return DateFromFields(0, 0, 0, r.bigEndian16(0), r.bigEndian16(1), r.bigEndian16(2));
    case kDBTypeTimestamp:
        return DateFromFields(r.bigEndian16(0), r.bigEndian16(1), r.bigEndian16(2), r.bigEndian16(3),
                              r.bigEndian16(4), r.bigEndian16(5));
    case kDBTypeCurrency: return CurrencyToVariant(r.scalar<int64_t>());
    case kDBTypeBoolean: return BooleanToVariant(r.scalar<uint8_t>() != 0);
    case kDBTypeString: return StringToVariant(r.stringObject.record());
    case kDBTypeInt64: return Int64ToVariant(r.scalar<int64_t>());
    default: return is_byte_text(r.type) ? StringToVariant(r.byteText().record()) : nullptr;
    }
}

int64_t int64_value(Reading const& r)
{
    // Integer types are returned directly, because a double has 53 bits of precision:
    // 9007199254740993 would come back as 9007199254740992.
    if (r.source == Reading::Source::Engine) {
        if (r.type == kDBTypeInt64)
            return r.scalar<int64_t>();
        if (r.type == kDBTypeInteger)
            return r.scalar<int32_t>();
        if (r.type == kDBTypeSmallInt)
            return r.scalar<int16_t>();
    }
    if (is_text(r)) {
        // Text is first tried as an exact integer for the same reason. Text the parser refuses
        // falls through to the double conversion below, which drops a fraction.
        if (std::optional<int64_t> exact = ParseInt64Text(view(text_of(r))))
            return *exact;
    }
    return TruncateToInt64(double_value(r));
}

int64_t currency_value(Reading const& r)
{
    // Already a count of ten-thousandths, so it needs no scaling.
    if (r.source == Reading::Source::Engine && r.type == kDBTypeCurrency)
        return r.scalar<int64_t>();
    if (is_text(r)) {
        // Parsed as a decimal amount without passing through a double; text that is refused goes
        // on to the rounding at the end.
        if (std::optional<int64_t> exact = ParseCurrencyText(view(text_of(r))))
            return *exact;
    }
    if (r.source == Reading::Source::Engine && (r.type == kDBTypeInt64 || r.type == kDBTypeInteger ||
                                                r.type == kDBTypeSmallInt)) {
        // int64_value returns these three types exactly, and the product stays in integers: 5
        // becomes 50000. A whole value beyond 922337203685477 in either direction does not fit
        // once scaled.
        int64_t const value = int64_value(r);
        int64_t count = 0;
        if (!__builtin_mul_overflow(value, int64_t(10000), &count))
            return count;
        // One result for overflow in both directions: a positive value that is too large also
        // gives the smallest int64_t.
        return std::numeric_limits<int64_t>::min();
    }
    // A binary double is rarely an exact amount: the nearest count, so that
    // 0.29 stored as a double reads back as 0.29.
    return TruncateToInt64(std::round(double_value(r) * 10000.0));
}

// Owns the text for the length of the call. record_edit takes a reference of its own, so the one
// held here can be dropped on return.
void store(RuntimeObject* field, TALVstring text) { databaseCursorFieldSetString(field, text.record()); }

// The nil type is filled in by DatabaseCursorFieldDefinition before the method table is handed
// over.
ParameterDefinition g_text[] = { { "v", nullptr, 0, 0, 0, {} } };

// Positions in g_properties, counted from 0: "DateValue" is row 7 and "Value" row 9. Adding,
// removing or moving a row before them requires these numbers to change too, or the types are set
// on the wrong properties.
enum : int32_t { kDateValueProperty = 7, kValueProperty = 9 };
// The position in g_methods of the Operator_Convert that returns a Date, after getString at 0 and
// setString at 1; it must follow changes in the order of that table.
enum : int32_t { kConvertToDateMethod = 2 };

// The two rows with a nil type, "DateValue" and "Value", receive theirs from
// DatabaseCursorFieldDefinition, since their types are classes whose definitions are requested
// only then.
PropertyDefinition g_properties[] = {
    CLASS_TABLE_READ_ONLY(0x4, "Name", TypeOf(IntrinsicType::String), cursorFieldNameGetter),
    CLASS_TABLE_PROPERTY(0x4, "StringValue", TypeOf(IntrinsicType::String), cursorFieldStringValueGetter,
                         cursorFieldStringValueSetter, 0),
    CLASS_TABLE_PROPERTY(0x4, "DoubleValue", TypeOf(IntrinsicType::Double), cursorFieldDoubleValueGetter,
                         cursorFieldDoubleValueSetter, 0),
    CLASS_TABLE_PROPERTY(0x4, "IntegerValue", TypeOf(IntrinsicType::Integer), cursorFieldIntegerValueGetter,
                         cursorFieldIntegerValueSetter, 0),
    CLASS_TABLE_PROPERTY(0x4, "Int64Value", TypeOf(IntrinsicType::Int64), CursorFieldInt64ValueGetter,
                         CursorFieldInt64ValueSetter, 0),
    CLASS_TABLE_PROPERTY(0x4, "CurrencyValue", TypeOf(IntrinsicType::Currency), CursorFieldCurrencyValueGetter,
                         CursorFieldCurrencyValueSetter, 0),
    CLASS_TABLE_READ_ONLY(0x4, "NativeValue", TypeOf(IntrinsicType::String), cursorFieldNativeValueGetter),
    CLASS_TABLE_PROPERTY(0x4, "DateValue", nullptr, cursorFieldDateValueGetter, cursorFieldDateValueSetter, 0),
    CLASS_TABLE_PROPERTY(0x4, "BooleanValue", TypeOf(IntrinsicType::Boolean), CursorFieldBooleanValueGetter,
                         CursorFieldBooleanValueSetter, 0),
    CLASS_TABLE_PROPERTY(0x4, "Value", nullptr, CursorFieldValueGetter, CursorFieldValueSetter, 0),
};

// The Operator_Convert rows take no parameters and differ only in their return type, so that type
// is what tells them apart. The first has a nil type until the definition is built.
MethodDefinition g_methods[] = {
    CLASS_TABLE_METHOD("getString", TypeOf(IntrinsicType::String), nullptr, 0, databaseCursorFieldGetString),
    CLASS_TABLE_METHOD("setString", nullptr, g_text, 1, databaseCursorFieldSetString),
    CLASS_TABLE_METHOD("Operator_Convert", nullptr, nullptr, 0, CursorFieldConvertToDate),
    CLASS_TABLE_METHOD("Operator_Convert", TypeOf(IntrinsicType::String), nullptr, 0, CursorFieldConvertToString),
    CLASS_TABLE_METHOD("Operator_Convert", TypeOf(IntrinsicType::Integer), nullptr, 0, CursorFieldConvertToInteger),
    CLASS_TABLE_METHOD("Operator_Convert", TypeOf(IntrinsicType::Int64), nullptr, 0, CursorFieldConvertToInt64),
    CLASS_TABLE_METHOD("Operator_Convert", TypeOf(IntrinsicType::Double), nullptr, 0, CursorFieldConvertToDouble),
    CLASS_TABLE_METHOD("Operator_Convert", TypeOf(IntrinsicType::Boolean), nullptr, 0, CursorFieldConvertToBoolean),
};

} // namespace

ObjectDefinition* DatabaseCursorFieldDefinition()
{
    // The class name serves as the mark that building has begun: once it is set, a call returns
    // this same object, and the tables are handed over only once.
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "DatabaseCursorField", sizeof(DatabaseFieldObject), nullptr);
    // These four assignments complete the static tables and must come before ClassBuildProperties
    // and ClassAddMethods are given them.
    g_text[0].type = TypeOf(IntrinsicType::String);
    g_properties[kDateValueProperty].type = DateDefinition();
    g_properties[kValueProperty].type = VariantDefinition();
    g_methods[kConvertToDateMethod].returnType = DateDefinition();
    s_definition.finalizer = CLASS_TABLE_MEMBER(databaseCursorFieldDestructor);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(g_properties, int32_t(std::size(g_properties))));
    ClassAddMethods(&s_definition, g_methods, int32_t(std::size(g_methods)));
    ObjectDefinitionAddInterface(&s_definition, StringProviderDefinition());
    // Set last, when the finalizer, properties, methods and interface are all in place.
    s_definition.built = 1;
    return &s_definition;
}

ObjectDefinition* DatabaseFieldDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    // The instance size is the same as that of the superclass, so AsField fits objects of both
    // classes. Asking for the superclass here builds it first if need be.
    DefinitionBegin(&s_definition, "DatabaseField", sizeof(DatabaseFieldObject), DatabaseCursorFieldDefinition());
    s_definition.built = 1;
    return &s_definition;
}

TALVstring CursorColumnText(RuntimeObject* object, int32_t column)
{
    // There is no upper check here: a column past the last one is passed to the engine's slot as
    // it is.
    if (!object || column < 0)
        return TALVstring();
    DatabaseCursorObject* set = AsCursor(object);
    DBCursorDefinition const* table = set->engineCursor ? set->cursorTable : nullptr;
    // An integer or a text of the engine's, with no edit pending, is made
    // into text straight from the engine's bytes.
    if (table && !set->eof && !set->bof && table->columnValue && !FindPendingEdit(set, column)) {
        // This path avoids building a Reading and its copy of the bytes. It must give the same
        // text as string_value for the types it takes.
        void* data = nullptr;
        uint8_t type = kDBTypeNull;
        int32_t length = 0;
        table->columnValue(set->engineCursor, column, &data, &type, &length);
        TALVstring text;
        // Stays true only if the text was made here; otherwise the value is released and
        // read_column fetches it again.
        bool made = true;
        // An integer shorter than four bytes is left to the slower path, which pads it with zeros.
        if (type == kDBTypeInteger && data && length >= 4) {
            int32_t value;
            std::memcpy(&value, data, 4);
            text = Int32ToString(value);
        } else if ((type == kDBTypeChar || type == kDBTypeText) && (data || length <= 0)) {
            // A length of zero or less gives an empty text. Nil data with a positive length never
            // gets here, so no bytes are read through a nil pointer.
            text = TALVstring::FromBytes(data, length > 0 ? uint32_t(length) : 0, kEncodingUnknown);
        } else {
            made = false;
        }
        // Done on both outcomes and before the fallback, so that this fetch is closed before
        // read_column starts another.
        if (table->releaseValue)
            table->releaseValue(set->engineCursor);
        if (made)
            return text;
    }
    // Reached for the remaining types, for a pending edit, and for a set that stands on no row,
    // which yields the nil text.
    return string_value(read_column(set, column, Edits::Read));
}

namespace {

// The assignment of a text to a column of the set's current row: a pending
// edit, the column's earlier one replaced.
void record_edit(DatabaseCursorObject* set, int32_t column, StringRecord* text)
{
    if (!set->editing)
        return;   // assignments count only between Edit and Update
    // The new text is locked before the old one is released, because both may be the same record:
    // assigning a column its own pending text could otherwise free it in between.
    RuntimeLockString(text);
    if (PendingEdit* edit = FindPendingEdit(set, column)) {
        StringRecordRelease(edit->value);
        // The reference taken above now belongs to the node. Reusing the node keeps one edit per
        // column.
        edit->value = text;
        return;
    }
    // The new node goes to the front of the list, with the earlier edits behind it, and takes over
    // the reference to the text.
    set->pendingEdits = RuntimeNew<PendingEdit>(PendingEdit { set->pendingEdits, column, text });
}

} // namespace

bool CursorSetColumnText(RuntimeObject* object, int32_t index, StringRecord* text)
{
    DatabaseCursorObject* set = object ? AsCursor(object) : nullptr;
    DBCursorDefinition const* table = set && set->engineCursor ? set->cursorTable : nullptr;
    // The index is 1-based here, while edits and fields use 0-based columns: with three columns, 1
    // to 3 are accepted and 3 records column 2.
    if (!table || !table->columnCount || index < 1 || index > table->columnCount(set->engineCursor))
        return false;
    record_edit(set, index - 1, text);
    // True means that the column exists, not that an edit was recorded: record_edit ignores the
    // text when the set is not editing.
    return true;
}

RuntimeObject* NewDatabaseField(RuntimeObject* set, int32_t column)
{
    RuntimeObject* object = CreateInstance(DatabaseFieldDefinition());
    // Leaves before the set is locked, so a failed creation does not leave a reference behind.
    if (!object)
        return nullptr;
    // The field keeps its set alive until databaseCursorFieldDestructor gives this reference back.
    RuntimeLockObject(set);
    AsField(object)->recordSet = set;
    AsField(object)->column = column;
    return object;
}

extern "C" {

void databaseCursorFieldDestructor(RuntimeObject* object)
{
    DatabaseFieldObject* field = AsField(object);
    RuntimeObject* set = field->recordSet;
    // Cleared before the unlock, which may be the last one and destroy the set; the field then no
    // longer points to it.
    field->recordSet = nullptr;
    RuntimeUnlockObject(set);
}

StringRecord* cursorFieldNameGetter(RuntimeObject* object, int32_t)
{
    if (!object)
        return nullptr;
    DatabaseFieldObject* field = AsField(object);
    // A field without a set still has a name, made from its column number alone: column 0 is named
    // as field number 1.
    if (!field->recordSet)
        return UnnamedColumnName(field->column).leak();
    return CursorColumnName(AsCursor(field->recordSet), field->column).leak();
}

StringRecord* cursorFieldStringValueGetter(RuntimeObject* object, int32_t)
{
    // leak passes the text's reference to the caller, who has to release it.
    return string_value(read(object)).leak();
}

double cursorFieldDoubleValueGetter(RuntimeObject* object, int32_t) { return double_value(read(object)); }

int32_t cursorFieldIntegerValueGetter(RuntimeObject* object, int32_t)
{
    // Goes through a double for each type. That loses nothing for 32-bit integers, since a double
    // holds all of them exactly.
    return FPToInt(double_value(read(object)));
}

int64_t CursorFieldInt64ValueGetter(RuntimeObject* object, int32_t) { return int64_value(read(object)); }

int64_t CursorFieldCurrencyValueGetter(RuntimeObject* object, int32_t) { return currency_value(read(object)); }

StringRecord* cursorFieldNativeValueGetter(RuntimeObject* object, int32_t)
{
    // The bytes are given unconverted: an Integer column yields its raw bytes, not its digits.
    // With edits ignored, the reading is either Engine or Nothing, and Nothing gives nil.
    Reading const r = read(object, Edits::Ignore);
    return r.source == Reading::Source::Engine ? r.byteText().leak() : nullptr;
}

RuntimeObject* cursorFieldDateValueGetter(RuntimeObject* object, int32_t) { return date_value(read(object)); }

bool CursorFieldBooleanValueGetter(RuntimeObject* object, int32_t) { return boolean_value(read(object)); }

RuntimeObject* CursorFieldValueGetter(RuntimeObject* object, int32_t) { return variant_value(read(object)); }

void databaseCursorFieldSetString(RuntimeObject* object, StringRecord* text)
{
    // The typed setters all end here, directly or through store, so the rule that only an editing
    // set records anything is kept in record_edit alone. A field without a set drops the text.
    if (!object)
        return;
    DatabaseFieldObject* field = AsField(object);
    if (field->recordSet)
        record_edit(AsCursor(field->recordSet), field->column, text);
}

void cursorFieldStringValueSetter(RuntimeObject* object, int32_t, StringRecord* value)
{
    databaseCursorFieldSetString(object, value);
}

void cursorFieldDoubleValueSetter(RuntimeObject* object, int32_t, double value)
{
    store(object, StringFromDouble(value, kDoubleFormAutomatic, 20));
}

void cursorFieldIntegerValueSetter(RuntimeObject* object, int32_t, int32_t value)
{
    store(object, Int32ToString(value));
}

void CursorFieldInt64ValueSetter(RuntimeObject* object, int32_t, int64_t value)
{
    store(object, Int64ToString(value));
}

void CursorFieldCurrencyValueSetter(RuntimeObject* object, int32_t, int64_t value)
{
    // Recorded as an amount, not as the raw count: 123400 is written as the decimal value 12.34,
    // which currency_value scales back when it reads the edit.
    store(object, CurrencyDecimalText(value));
}

void cursorFieldDateValueSetter(RuntimeObject* object, int32_t, RuntimeObject* date)
{
    // A nil date is ignored and leaves any earlier edit in place, unlike a nil Value, which
    // records an edit. adopt takes over the reference that DateToSQLDateTime returns.
    if (date)
        store(object, TALVstring::adopt(DateToSQLDateTime(date)));
}

void CursorFieldBooleanValueSetter(RuntimeObject* object, int32_t, bool value)
{
    store(object, TALVstring::FromCString(value ? "true" : "false"));
}

void CursorFieldValueSetter(RuntimeObject* object, int32_t, RuntimeObject* value)
{
    // Records an edit whose text is nil. The node still counts as an edit, so StringValue then
    // reads as nil instead of falling back to the engine's value.
    if (!value) {
        store(object, TALVstring());
        return;
    }
    // Each listed type code has its own conversion, so that an Int64 keeps all its digits and a
    // date takes its SQL form. Code 9 is recorded as a nil text, as a nil value is. Codes without
    // a case go on to the general conversion to a string.
    switch (VarType(value)) {
    case 2: store(object, Int32ToString(VariantToInt32(value))); return;
    case 3: store(object, Int64ToString(VariantToInt64(value))); return;
    case 5: store(object, StringFromDouble(VariantToDouble(value), kDoubleFormAutomatic, 20)); return;
    case 7: store(object, TALVstring::adopt(DateToSQLDateTime(value))); return;
    case 9: store(object, TALVstring()); return;
    case 11: store(object, TALVstring::FromCString(VariantToBoolean(value) ? "true" : "false")); return;
    default: break;
    }
    StringRecord* converted = nullptr;
    // On failure the error is raised and nothing is recorded, so an earlier edit of the column
    // stays as it was.
    if (!ConvertObjectToString(value, &converted)) {
        RaiseTypeMismatch();
        return;
    }
    TALVstring text = TALVstring::adopt(converted);
    // Keeps an empty string distinct from the nil text that stands for a nil value above. This
    // applies to Value only: StringValue and setString record an empty text as it is.
    if (text.Length() == 0)
        text = TALVstring::FromBytes("", 1, kEncodingASCII);   // one zero byte, not NULL
    store(object, text);
}

// These seven adapt the property getters to the method table, whose calls carry no property
// parameter; the getters ignore that parameter, so 0 is as good as any number. Results and
// ownership are those of the getter called.
StringRecord* databaseCursorFieldGetString(RuntimeObject* object) { return cursorFieldStringValueGetter(object, 0); }
RuntimeObject* CursorFieldConvertToDate(RuntimeObject* object) { return cursorFieldDateValueGetter(object, 0); }
StringRecord* CursorFieldConvertToString(RuntimeObject* object) { return cursorFieldStringValueGetter(object, 0); }
int32_t CursorFieldConvertToInteger(RuntimeObject* object) { return cursorFieldIntegerValueGetter(object, 0); }
int64_t CursorFieldConvertToInt64(RuntimeObject* object) { return CursorFieldInt64ValueGetter(object, 0); }
double CursorFieldConvertToDouble(RuntimeObject* object) { return cursorFieldDoubleValueGetter(object, 0); }
bool CursorFieldConvertToBoolean(RuntimeObject* object) { return CursorFieldBooleanValueGetter(object, 0); }

RuntimeObject* cursorFieldMactPictGetter(RuntimeObject*, int32_t) { return nullptr; }
void cursorFieldMactPictSetter(RuntimeObject*, int32_t, RuntimeObject*) { }
RuntimeObject* cursorFieldJPEGGetter(RuntimeObject*, int32_t) { return nullptr; }
void cursorFieldJPEGSetter(RuntimeObject*, int32_t, RuntimeObject*) { }

} // extern "C"
