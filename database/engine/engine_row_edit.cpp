// database/engine/engine_row_edit.cpp
//
// Deleting and updating the row under a table cursor, and the identifier and
// condition by which a front end names one column of that row.
#include "database/engine/engine_cursors.h"

#include "database/sql_literals.h"
#include "database/storage/blob_store.h"
#include "runtime/utility.h"
#include "text/numbers/number_to_text.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

EngineCursor* cursor_of(DBCursor cursor)
{
    return static_cast<EngineCursor*>(cursor);
}

TALVstring literal(char const* text)
{
    return TALVstring::FromCString(text);
}

// "a-b-c" or "a:b:c" from three big-endian 16-bit numbers.
TALVstring joined_triple(uint8_t const* bytes, char const* separator)
{
    TALVstring result;
    for (int i = 0; i < 3; ++i) {
        if (i)
            result.Append(literal(separator));
        result.Append(Int32ToString(int16_t(GetBigEndian16(bytes + 2 * i))));
    }
    return result;
}

}   // namespace

void TableCursorDeleteRow(DBCursor handle)
{
    EngineCursor* cursor = cursor_of(handle);
    // The table list has no table behind it: deleting its sys$tables row
    // alone would leave the table's columns and rows behind.
    if (!cursor || !cursor->rows || !cursor->table)
        return;
    cursor->database->lastErrorCode = 0;
    if (!cursor->rows->Delete() && !NoteTableGone(cursor))
        NoteEngineFileError(cursor->database);
}

bool TableCursorGetColumnUpdateInfo(DBCursor handle, int32_t i, char const** identifier,
                                    int32_t* identifierLength, char const** condition,
                                    int32_t* conditionLength)
{
    EngineCursor* cursor = cursor_of(handle);
    if (!cursor || i < 0 || i >= int32_t(cursor->columns.size()) || !cursor->rows || !cursor->table)
        return false;
    EngineTable const* table = cursor->table;
    cursor->updateIdentifier = table->name;
    cursor->updateIdentifier.Append(literal("!"));
    cursor->updateIdentifier.Append(cursor->columns[i].name);
    TALVstring text = literal("");
    for (uint32_t p = 1; p <= table->primaryKeyCount; ++p) {
        void const* value;
        uint8_t type;
        uint32_t length;
        GetCurrentField(cursor->rows, table->primaryKey[p], value, type, length);
        EngineColumn const* column = table->FindColumnId(table->primaryKey[p]);
        if (!column)
            return false;
        if (p > 1)
            text.Append(literal(" and "));
        text.Append(column->name);
        text.Append(literal("="));
        bool known = true;
        switch (type) {
        case 0: break;
        case kFieldSmallInt: text.Append(Int32ToString(*static_cast<int16_t const*>(value))); break;
        case kFieldInteger: text.Append(Int32ToString(*static_cast<int32_t const*>(value))); break;
        case kFieldText:
            text.Append(QuotedSQLLiteral(TALVstring::FromBytes(value, length, kEncodingUnknown)));
            break;
        case kFieldSingle:
        case kFieldDouble: {
            double number = type == kFieldSingle ? double(*static_cast<float const*>(value))
                                                 : *static_cast<double const*>(value);
            text.Append(StringFromDouble(number, -1, 7));
            break;
        }
        case kFieldDate: text.Append(QuotedSQLLiteral(joined_triple(static_cast<uint8_t const*>(value), "-"))); break;
        case kFieldTime: text.Append(QuotedSQLLiteral(joined_triple(static_cast<uint8_t const*>(value), ":"))); break;
        default: known = false; break;
        }
        if (!known)
            return false;
    }
    cursor->rowCondition = text;
    if (identifier)
        *identifier = cursor->updateIdentifier.CString();
    if (identifierLength)
        *identifierLength = int32_t(cursor->updateIdentifier.Length());
    if (condition)
        *condition = cursor->rowCondition.CString();
    if (conditionLength)
        *conditionLength = int32_t(cursor->rowCondition.Length());
    return true;
}

namespace {

bool is_blob(uint32_t type)
{
    return type == kFieldLongText || type == kFieldLongBinary;
}

// A column whose value text is stored as it is, with its length.
bool is_text(int32_t type)
{
    return type == kDBTypeChar || type == kDBTypeBinary;
}

// Whether an update keeps a stored field of that type in a column it leaves
// alone; a field of any other type leaves the column without a value.
bool kept_type(uint8_t type)
{
    switch (type) {
    case kFieldText:
    case kFieldBlobData:
    case kFieldDate:
    case kFieldTime:
    case kFieldSmallInt:
    case kFieldInteger:
    case kFieldSingle:
    case kFieldLongText:
    case kFieldLongBinary:
    case kFieldDouble:
    case kFieldBoolean: return true;
    default: return false;
    }
}

// Whether the row under the cursor has a value the update keeps in a column
// it leaves alone.
bool has_kept_value(BTreeCursor* rows, uint8_t columnId)
{
    uint8_t const* entry = rows->CurrentEntry();
    uint8_t const* field;
    uint32_t size;
    bool kept = entry && RecordFindRawField(entry, columnId, field, size) && kept_type(field[1]);
    return kept;
}

// Appends the stored field of a column the update leaves alone, as it is:
// the bytes that reading the value and building the field again would give.
// A double still takes that way, so that its bits stay what it gives.
void append_kept_field(std::vector<uint8_t>& record, uint8_t const* entry, uint8_t columnId)
{
    uint8_t const* field;
    uint32_t size;
    if (!RecordFindRawField(entry, columnId, field, size) || !kept_type(field[1]))
        return;
    if (field[1] != kFieldDouble) {
        record.insert(record.end(), field, field + size);
        return;
    }
    void const* value;
    uint8_t type;
    uint32_t length;
    RecordFindField(entry, columnId, type, value, length);
    size_t at = record.size();
    record.resize(at + 10);
    record[at] = columnId;
    record[at + 1] = kFieldDouble;
    CopyReversed(record.data() + at + 2, static_cast<uint8_t const*>(value), 8);
}

// The BLOB id stored for a column of the current row, 0 when none.
uint32_t stored_blob_id(BTreeCursor* rows, uint32_t columnId)
{
    void const* value;
    uint8_t type;
    uint32_t length;
    GetCurrentField(rows, uint8_t(columnId), value, type, length);
    uint32_t id = is_blob(type) ? *static_cast<uint32_t const*>(value) : 0;
    return id;
}

}   // namespace

void TableCursorUpdateRow(DBCursor handle, PendingEdit* edits)
{
    EngineCursor* cursor = cursor_of(handle);
    // The table list cursor has no columns to rebuild a row from.
    if (!cursor || !cursor->rows || !cursor->table)
        return;
    EngineDatabase* database = cursor->database;
    EngineFile* file = database->file;
    database->lastErrorCode = 0;
    EngineTable const* table = cursor->table;
    BTreeCursor* rows = cursor->rows;
    uint32_t n = uint32_t(table->columns.size());
    // The edit of each column (nil: the stored field stays as it is). Texts
    // go into the record as they are; other edited values are converted, in
    // the order of the columns.
    static std::vector<PendingEdit const*> s_editOf;   // one update at a time; kept to spare an allocation a row
    std::vector<PendingEdit const*>& editOf = s_editOf;
    editOf.assign(n, nullptr);
    uint32_t convertedCount = 0;
    for (uint32_t i = 0; i < n; ++i) {
        PendingEdit const* edit = edits;
        for (; edit; edit = edit->next)
            if (edit->column >= 0 && edit->column < int32_t(cursor->columns.size())
                && cursor->columns[edit->column].columnId == table->columns[i].columnId)
                break;
        editOf[i] = edit;
        convertedCount += edit && !is_text(table->columns[i].type) ? 1 : 0;
    }
    std::optional<RowBuffer> converted;   // made only when there is a value to convert
    if (convertedCount)
        converted.emplace(convertedCount);
    std::vector<uint32_t> written;    // BLOBs of this update
    std::vector<uint32_t> replaced;   // BLOBs the old row referred to
    bool failed = false;
    for (uint32_t i = 0, k = 0; i < n && !failed; ++i) {
        EngineColumn const& column = table->columns[i];
        PendingEdit const* edit = editOf[i];
        if (!edit) {
            if (!column.allowsNull && !has_kept_value(rows, uint8_t(column.columnId))) {
                database->lastErrorCode = 2003;
                database->lastErrorText = literal("NotNull column violation");
                failed = true;
            }
            continue;
        }
        if (is_text(column.type))
            continue;
        RowBuffer& row = *converted;
        row.SetColumn(k, column.columnId, 0);
        ValueError error = ConvertValueText(file, row, k, column.type, TALVstring::share(edit->value));
        if (error != ValueError::None) {
            ReportValueError(database, error);
            failed = true;
            break;
        }
        if (is_blob(uint32_t(column.type))) {
            uint32_t id;
            std::memcpy(&id, row.Slot(k), 4);
            written.push_back(id);
            if (uint32_t old = stored_blob_id(rows, column.columnId))
                replaced.push_back(old);
        }
        ++k;
    }
    uint8_t const* entry = failed ? nullptr : rows->CurrentEntry();
    if (entry) {
        // The converted fields built as a record, then the new record: the
        // fields column by column, edited or kept.
        uint8_t* edited = nullptr;
        uint32_t editedLength = 0;
        if (converted)
            BuildRecord(edited, editedLength, converted->Bytes(), converted->Columns(), convertedCount);
        static std::vector<uint8_t> s_record;   // one update at a time; kept to spare an allocation a row
        std::vector<uint8_t>& record = s_record;
        record.assign(kRecordHeaderSize, 0);
        uint32_t next = kRecordHeaderSize;   // the next edited field
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t columnId = uint8_t(table->columns[i].columnId);
            if (!editOf[i]) {
                append_kept_field(record, entry, columnId);
            } else if (is_text(table->columns[i].type)) {
                StringRecord* text = editOf[i]->value;
                uint32_t size = text ? StringRecordLength(text) : 0;
                size_t at = record.size();
                record.resize(at + 6 + size);
                record[at] = columnId;
                record[at + 1] = uint8_t(table->columns[i].type);
                PutBigEndian32(record.data() + at + 2, size);
                if (size)
                    std::memcpy(record.data() + at + 6, StringRecordCString(text), size);
            } else if (next + 2 <= editedLength && edited[next] == columnId) {
                uint32_t size = FieldSize(edited[next + 1], edited + next + 2, editedLength - next);
                record.insert(record.end(), edited + next, edited + next + size);
                next += size;
            }
        }
        delete[] edited;
        uint32_t length = uint32_t(record.size());
        PutBigEndian16(record.data(), uint16_t(length));
        static EngineKey s_key;   // as the record
        EngineKey& key = s_key;
        rows->EntryKey(record.data(), key);
        failed = !UpdateCurrentRecord(database, rows, record.data(), length, key, table->primaryKeyCount > 0);
        std::vector<EngineCursor*>& deferring = cursor->table->deferringCursors;
        if (rows->HasDeferredInserts() && std::find(deferring.begin(), deferring.end(), cursor) == deferring.end())
            deferring.push_back(cursor);
    } else if (!failed) {
        if (!NoteTableGone(cursor))
            NoteEngineFileError(database);
        failed = true;
    }
    // A refused update changes nothing: the BLOBs it wrote go again. A
    // stored one frees those the old row held.
    for (uint32_t id : failed ? written : replaced)
        DeleteBlob(file, id);
}

void DropRolledBackDeferredInserts(EngineDatabase* database)
{
    uint32_t const stamp = database->file->TransactionStamp();
    for (EngineTable* table = SchemaCache(database); table; table = table->next)
        for (EngineCursor* cursor : table->deferringCursors)
            if (cursor->rows)
                cursor->rows->DropDeferredInsertsOf(stamp);
}
