// database/engine/engine_row_edit.cpp
//
// Deleting and updating the row under a table cursor, and the identifier and
// condition by which a front end names one column of that row.
#include "database/engine/engine_cursors.h"

#include "database/sql_literals.h"
#include "database/storage/blob_store.h"
#include "runtime/utility.h"
#include "text/number_to_text.h"

#include <cstring>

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
    if (!cursor->rows->Delete())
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
        if (!column) {
            ReleaseCurrentField(cursor->rows);
            return false;
        }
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
        ReleaseCurrentField(cursor->rows);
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

// Copies the stored field of a column into slot i, so that the new record
// holds the same value; false when the row has no field for it.
bool copy_stored_value(BTreeCursor* rows, RowBuffer& row, uint32_t i, uint32_t columnId)
{
    void const* value;
    uint8_t type;
    uint32_t length;
    GetCurrentField(rows, uint8_t(columnId), value, type, length);
    RowColumn& column = row.Columns()[i];
    uint8_t* slot = row.Slot(i);
    bool present = true;
    switch (type) {
    case kFieldText:
    case kFieldBlobData:
        row.SetText(i, TALVstring::FromBytes(value, length, kEncodingUnknown));
        break;
    case kFieldDate:
    case kFieldTime:
        for (int k = 0; k < 3; ++k) {
            uint16_t part = GetBigEndian16(static_cast<uint8_t const*>(value) + 2 * k);
            std::memcpy(slot + 2 * k, &part, 2);
        }
        break;
    case kFieldSmallInt: std::memcpy(slot, value, 2); break;
    case kFieldInteger:
    case kFieldSingle:
    case kFieldLongText:
    case kFieldLongBinary: std::memcpy(slot, value, 4); break;
    case kFieldDouble: std::memcpy(slot, value, 8); break;
    case kFieldBoolean: slot[0] = *static_cast<uint8_t const*>(value); break;
    default: present = false; break;
    }
    ReleaseCurrentField(rows);
    column.type = present ? type : 0;
    return present;
}

// The BLOB id stored for a column of the current row, 0 when none.
uint32_t stored_blob_id(BTreeCursor* rows, uint32_t columnId)
{
    void const* value;
    uint8_t type;
    uint32_t length;
    GetCurrentField(rows, uint8_t(columnId), value, type, length);
    uint32_t id = is_blob(type) ? *static_cast<uint32_t const*>(value) : 0;
    ReleaseCurrentField(rows);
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
    uint32_t n = uint32_t(table->columns.size());
    RowBuffer row(n);
    std::vector<uint32_t> written;    // BLOBs of this update
    std::vector<uint32_t> replaced;   // BLOBs the old row referred to
    bool failed = false;
    for (uint32_t i = 0; i < n && !failed; ++i) {
        EngineColumn const& column = table->columns[i];
        row.SetColumn(i, column.columnId, uint32_t(column.type));
        PendingEdit const* edit = edits;
        for (; edit; edit = edit->next)
            if (edit->column >= 0 && edit->column < int32_t(cursor->columns.size())
                && cursor->columns[edit->column].columnId == column.columnId)
                break;
        if (!edit) {
            bool present = copy_stored_value(cursor->rows, row, i, column.columnId);
            if (!present && !column.allowsNull) {
                database->lastErrorCode = 2003;
                database->lastErrorText = literal("NotNull column violation");
                failed = true;
            }
            continue;
        }
        row.Columns()[i].type = 0;
        ValueError error = ConvertValueText(file, row, i, column.type, TALVstring::share(edit->value));
        if (error != ValueError::None) {
            ReportValueError(database, error);
            failed = true;
            break;
        }
        if (is_blob(uint32_t(column.type))) {
            uint32_t id;
            std::memcpy(&id, row.Slot(i), 4);
            written.push_back(id);
            if (uint32_t old = stored_blob_id(cursor->rows, column.columnId))
                replaced.push_back(old);
        }
    }
    if (!failed) {
        uint8_t* record;
        uint32_t length;
        BuildRecord(record, length, row.Bytes(), row.Columns(), n);
        static EngineKey s_key;   // one update at a time; kept to spare an allocation a row
        EngineKey& key = s_key;
        cursor->rows->EntryKey(record, key);
        failed = !UpdateCurrentRecord(database, cursor->rows, record, length, key, table->primaryKeyCount > 0);
        delete[] record;
    }
    // A refused update changes nothing: the BLOBs it wrote go again. A
    // stored one frees those the old row held.
    for (uint32_t id : failed ? written : replaced)
        DeleteBlob(file, id);
}
