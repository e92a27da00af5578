// database/engine/engine_row_edit.cpp
//
// Deleting and updating the row under a table cursor, and the identifier and
// condition by which a front end names one column of that row.
#include "database/engine/engine_cursors.h"

#include "database/sql_literals.h"
#include "database/storage/blob_store.h"
#include "runtime/error_reporter.h"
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

// The fields of the row under the cursor, by column: each column's first
// field, as looking the column up gives it. Found in one walk of the record
// (indexed); a record whose walk meets a field it cannot step over is looked
// up column by column instead, as is every record while the plain way is
// asked for, so that such a record is reported where it always was.
class StoredFields {
public:
    void Take(uint8_t const* entry)
    {
        m_entry = entry;
        m_indexed = entry && !s_plainForTesting && index(entry);
    }
    // The whole field of a column the update leaves alone, as stored: false
    // when the row has none of a type the update keeps.
    bool Kept(uint8_t columnId, uint8_t const*& field, uint32_t& size) const
    {
        if (!m_indexed)
            return m_entry && RecordFindRawField(m_entry, columnId, field, size) && kept_type(field[1]);
        if (m_stamp[columnId] != m_walk)
            return false;
        field = m_entry + m_at[columnId];
        size = m_size[columnId];
        return true;   // every field a walk steps over is of a kept type
    }
    uint8_t const* Entry() const { return m_entry; }

    static bool s_plainForTesting;

private:
    bool index(uint8_t const* entry)
    {
        // A new walk's stamp marks the columns it found; the others keep an
        // older one, so nothing is cleared between rows.
        if (++m_walk == 0) {
            std::fill(std::begin(m_stamp), std::end(m_stamp), 0);
            m_walk = 1;
        }
        uint32_t length = EntryLength(entry);
        for (uint32_t offset = kRecordHeaderSize; offset + 2 <= length;) {
            uint8_t const* field = entry + offset;
            uint32_t size = FieldSize(field[1], field + 2, length - offset);
            if (!size || !kept_type(field[1]))
                return false;
            if (m_stamp[field[0]] != m_walk) {
                m_stamp[field[0]] = m_walk;
                m_at[field[0]] = uint16_t(offset);
                m_size[field[0]] = uint16_t(size);
            }
            offset += size;
        }
        return true;
    }

    uint8_t const* m_entry { nullptr };
    bool m_indexed { false };
    uint32_t m_walk { 0 };
    uint32_t m_stamp[256] {};
    uint16_t m_at[256] {};
    uint16_t m_size[256] {};
};

bool StoredFields::s_plainForTesting = false;

// Writes the stored double of a column the update leaves alone at `out`:
// the bytes that reading the value and building the field again give, so
// that its bits stay what reading gives. The bytes written.
uint32_t put_kept_double(uint8_t* out, StoredFields const& stored, uint8_t columnId)
{
    void const* value;
    uint8_t type;
    uint32_t length;
    RecordFindField(stored.Entry(), columnId, type, value, length);
    out[0] = columnId;
    out[1] = kFieldDouble;
    CopyReversed(out + 2, static_cast<uint8_t const*>(value), 8);
    return 10;
}

// The kept fields of a new record, copied as they are stored: fields that
// follow one another in the old record and in the new one go in one copy.
class KeptRun {
public:
    explicit KeptRun(uint8_t*& out) : m_out(out) { }
    void Add(uint8_t const* field, uint32_t size)
    {
        if (m_from + m_size != field || StoredFields::s_plainForTesting) {
            Flush();
            m_from = field;
        }
        m_size += size;
    }
    void Flush()
    {
        if (m_size)
            std::memcpy(m_out, m_from, m_size);
        m_out += m_size;
        m_from = nullptr;
        m_size = 0;
    }

private:
    uint8_t*& m_out;
    uint8_t const* m_from { nullptr };
    uint32_t m_size { 0 };
};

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

// The key of a new record: a table keyed by one integer that the record
// holds as its first field has the key of that integer.
void new_record_key(BTreeCursor* rows, EngineTable const* table, uint8_t const* record, EngineKey& key)
{
    if (table->primaryKeyCount == 1 && FirstFieldIsIntegerKey(record, table->primaryKey[1], kFieldInteger))
        MakeIntegerKey(int32_t(Load32(IntegerKeyFieldValue(record))), key);
    else
        rows->EntryKey(record, key);
}

// The values of an update's edits of columns other than texts, converted
// in the order of the columns (those before `limit`) and built as a record
// of their fields. The BLOBs written, and those of the old row they
// replace, are noted; false, with the error recorded, when a value cannot
// be stored.
class ConvertedFields {
public:
    ~ConvertedFields()
    {
        if (m_bytes)
            delete[] m_bytes;
    }
    bool Convert(EngineCursor* cursor, std::vector<PendingEdit const*> const& editOf, uint32_t count,
                 uint32_t limit)
    {
        EngineTable const* table = cursor->table;
        RowBuffer row(count);
        for (uint32_t i = 0, k = 0; i < limit; ++i) {
            EngineColumn const& column = table->columns[i];
            if (!editOf[i] || is_text(column.type))
                continue;
            row.SetColumn(k, column.columnId, 0);
            ValueError error = ConvertValueText(cursor->database->file, row, k, column.type,
                                                TALVstring::share(editOf[i]->value));
            if (error != ValueError::None) {
                ReportValueError(cursor->database, error);
                return false;
            }
            if (is_blob(uint32_t(column.type))) {
                uint32_t id;
                std::memcpy(&id, row.Slot(k), 4);
                written.push_back(id);
                if (uint32_t old = stored_blob_id(cursor->rows, column.columnId))
                    replaced.push_back(old);
            }
            ++k;
        }
        // Values left unconverted before a NOT NULL column the row lacks go
        // into no record.
        if (limit == editOf.size())
            BuildRecord(m_bytes, m_length, row.Bytes(), row.Columns(), count);
        return true;
    }
    // Writes the field of the column at `out` when it is the next one built;
    // the bytes written.
    uint32_t PutNext(uint8_t* out, uint8_t columnId)
    {
        if (m_next + 2 > m_length || m_bytes[m_next] != columnId)
            return 0;
        uint32_t size = FieldSize(m_bytes[m_next + 1], m_bytes + m_next + 2, m_length - m_next);
        std::memcpy(out, m_bytes + m_next, size);
        m_next += size;
        return size;
    }
    uint32_t Length() const { return m_length; }

    std::vector<uint32_t> written;    // BLOBs of this update
    std::vector<uint32_t> replaced;   // BLOBs the old row referred to

private:
    uint8_t* m_bytes { nullptr };
    uint32_t m_length { 0 };
    uint32_t m_next { kRecordHeaderSize };
};

}   // namespace

void SetRowUpdatePlainForTesting(bool plain)
{
    StoredFields::s_plainForTesting = plain;
    BTreeCursor::SetPlainReplaceForTesting(plain);
}

void TableCursorUpdateRow(DBCursor handle, PendingEdit* edits)
{
    EngineCursor* cursor = cursor_of(handle);
    // The table list cursor has no columns to rebuild a row from.
    if (!cursor || !cursor->rows || !cursor->table)
        return;
    EngineDatabase* database = cursor->database;
    database->lastErrorCode = 0;
    EngineTable const* table = cursor->table;
    BTreeCursor* rows = cursor->rows;
    uint32_t n = uint32_t(table->columns.size());
    // One update at a time: what it keeps from row to row spares an
    // allocation a row. These scratch buffers hold one update's state from
    // start to end (the old row's fields indexed by column, each column's
    // edit, the new record and its key); a second update running inside
    // the first would take them over, and the first would store a record
    // built from the other row's fields. None can: the engine runs on the
    // program's one thread (language threads are fibers that switch only
    // where one yields), and nothing an update calls (converting the
    // edited values, writing and deleting BLOBs, replacing the record in
    // its tree) yields or updates a row.
    static StoredFields s_stored;
    StoredFields& stored = s_stored;
    stored.Take(rows->CurrentEntry());
    // The edit of each column (nil: the stored field stays as it is). Texts
    // go into the record as they are; other edited values are converted.
    static std::vector<PendingEdit const*> s_editOf;
    std::vector<PendingEdit const*>& editOf = s_editOf;
    if (editOf.size() != n)
        editOf.resize(n);   // each column's entry is written below
    uint32_t convertedCount = 0;
    uint32_t textBytes = 0;   // what the edited texts add to the record
    uint32_t notNullAt = n;   // the first NOT NULL column the row leaves without a value
    for (uint32_t i = 0; i < n; ++i) {
        EngineColumn const& column = table->columns[i];
        PendingEdit const* edit = edits;
        for (; edit; edit = edit->next)
            if (edit->column >= 0 && edit->column < int32_t(cursor->columns.size())
                && cursor->columns[edit->column].columnId == column.columnId)
                break;
        editOf[i] = edit;
        uint8_t const* field;
        uint32_t size;
        if (!edit) {
            if (!column.allowsNull && notNullAt == n && !stored.Kept(uint8_t(column.columnId), field, size))
                notNullAt = i;
        } else if (is_text(column.type)) {
            textBytes += 6 + (edit->value ? StringRecordLength(edit->value) : 0);
        } else {
            ++convertedCount;
        }
    }
    // The columns are taken in order: values before the first NOT NULL
    // column left empty are converted, and the first failure is the one
    // reported.
    ConvertedFields converted;
    bool failed = convertedCount && !converted.Convert(cursor, editOf, convertedCount, notNullAt);
    if (!failed && notNullAt < n) {
        database->lastErrorCode = 2003;
        database->lastErrorText = literal("NotNull column violation");
        failed = true;
    }
    // The row as it stands after the conversions, which may have written
    // BLOBs.
    uint8_t const* entry = failed ? nullptr : convertedCount || !stored.Entry() ? rows->CurrentEntry() : stored.Entry();
    if (entry != stored.Entry())
        stored.Take(entry);
    if (entry) {
        // The new record: the fields column by column, edited or kept. The
        // kept fields are distinct fields of the old record, so its length,
        // the texts' and the converted fields' bound the new one.
        static std::vector<uint8_t> s_record;   // grows to the longest record built, never shrinks
        std::vector<uint8_t>& record = s_record;
        size_t bound = size_t(EntryLength(entry)) + textBytes + converted.Length();
        if (record.size() < bound)
            record.resize(bound);
        std::memset(record.data(), 0, kRecordHeaderSize);
        uint8_t* out = record.data() + kRecordHeaderSize;
        KeptRun kept(out);
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t columnId = uint8_t(table->columns[i].columnId);
            if (!editOf[i]) {
                // The stored field as it is, but a double as reading gives it.
                uint8_t const* field;
                uint32_t size;
                if (!stored.Kept(columnId, field, size))
                    continue;
                if (field[1] != kFieldDouble) {
                    kept.Add(field, size);
                    continue;
                }
                kept.Flush();
                out += put_kept_double(out, stored, columnId);
                continue;
            }
            kept.Flush();
            if (is_text(table->columns[i].type)) {
                StringRecord* text = editOf[i]->value;
                uint32_t size = text ? StringRecordLength(text) : 0;
                out[0] = columnId;
                out[1] = uint8_t(table->columns[i].type);
                Store32(out + 2, size);
                if (size)
                    std::memcpy(out + 6, StringRecordCString(text), size);
                out += 6 + size;
            } else {
                out += converted.PutNext(out, columnId);
            }
        }
        kept.Flush();
        uint32_t length = uint32_t(out - record.data());
        if (length > bound) {
            // The bound is this function's own promise: past it the buffer
            // was overrun, and the record is not stored.
            ReportFailedAssertion("engine_row_edit", 0, "length <= bound");
            database->lastErrorCode = 2003;
            database->lastErrorText = literal("The updated record was built past its bound");
            failed = true;
        }
        SetEntryLength(record.data(), length);
        static EngineKey s_key;   // as the record
        EngineKey& key = s_key;
        new_record_key(rows, table, record.data(), key);
        failed = failed
                 || !UpdateCurrentRecord(database, rows, record.data(), length, key, table->primaryKeyCount > 0);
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
    for (uint32_t id : failed ? converted.written : converted.replaced)
        DeleteBlob(database->file, id);
}

void DropRolledBackDeferredInserts(EngineDatabase* database)
{
    uint32_t const stamp = database->file->TransactionStamp();
    for (EngineTable* table = SchemaCache(database); table; table = table->next)
        for (EngineCursor* cursor : table->deferringCursors)
            if (cursor->rows)
                cursor->rows->DropDeferredInsertsOf(stamp);
}
