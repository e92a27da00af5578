// database/engine/engine_cursors.cpp
#include "database/engine/engine_cursors.h"

#include "database/storage/blob_store.h"
#include "runtime/memory/memory.h"

#include <cstring>
#include <utility>

namespace {

EngineCursor* cursor_of(DBCursor cursor)
{
    return static_cast<EngineCursor*>(cursor);
}

void free_blob(EngineCursor* cursor)
{
    if (cursor->blob) {
        HandleDispose(cursor->blob);
        cursor->blob = nullptr;
    }
}

// Hands the cursor's rows to its table for the next cursor to rewind, or
// frees them (inserting what updates deferred). One is kept a table.
void retire_rows(EngineCursor* cursor)
{
    BTreeCursor* rows = std::exchange(cursor->rows, nullptr);
    EngineTable* table = cursor->table;
    if (table && !table->deferringCursors.empty())
        std::erase(table->deferringCursors, cursor);
    if (rows && table && !table->removed && !table->reader && !cursor->keyFilter && rows->Reusable()) {
        rows->ReleasePages();
        table->reader = rows;
        return;
    }
    delete rows;
}

// The table's kept rows cursor rewound, or a new one.
BTreeCursor* open_rows(EngineDatabase* database, EngineTable* table)
{
    BTreeCursor* kept = std::exchange(table->reader, nullptr);
    if (kept && kept->HasKeyColumns(table->primaryKey + 1, table->primaryKeyCount)) {
        kept->Rewind();
        return kept;
    }
    delete kept;
    return OpenEngineTable(database->file, table->storageName, nullptr, table->primaryKey + 1,
                           table->primaryKeyCount);
}

void free_cursor(EngineCursor* cursor)
{
    delete cursor->keyFilter;
    FreeEngineFilterTree(cursor->filter);
    free_blob(cursor);
    delete cursor;
}

// A table cursor goes to its table as the spare (keeping its column list
// and filter nodes for the next one), unless the table has one already.
void close_cursor(EngineCursor* cursor)
{
    retire_rows(cursor);
    free_blob(cursor);
    EngineTable* table = cursor->table;
    ReleaseEngineTable(table);
    if (table && !table->removed && !table->spareCursor && !cursor->keyFilter) {
        table->spareCursor = cursor;
        return;
    }
    free_cursor(cursor);
}

void slot_close(DBCursor cursor)
{
    if (cursor)
        close_cursor(cursor_of(cursor));
}

int32_t slot_column_count(DBCursor cursor)
{
    return cursor ? int32_t(cursor_of(cursor)->columns.size()) : 0;
}

StringRecord* slot_column_name(DBCursor handle, int32_t i)
{
    EngineCursor* cursor = cursor_of(handle);
    if (!cursor || i < 0 || i >= int32_t(cursor->columns.size()))
        return nullptr;
    // The caller's reference, added in place as a handle's copy adds one:
    // the SQL layer asks every inner cursor of a join for its names.
    return TALVstring(cursor->columns[i].name).leak();
}

// Reports damage that reads of the file met since the cursor last looked;
// true when there was any.
bool damage_met(EngineCursor* cursor)
{
    EngineFile* file = cursor->database ? cursor->database->file : nullptr;
    if (!file || file->DamageCount() == cursor->damageSeen)
        return false;
    cursor->damageSeen = file->DamageCount();
    ReportEngineDamage(cursor->database);
    return true;
}

// The field of a column in the current row, as GetCurrentField gives it.
// An integer in the record's first field, where a table's first key column
// usually lies, is read in place into the cursor's number; any other field
// is looked up.
void current_field(EngineCursor* cursor, uint8_t columnId, void const*& value, uint8_t& type, uint32_t& length)
{
    uint8_t const* entry = cursor->rows->CurrentEntry();
    if (!entry) {
        value = nullptr;
        type = 0;
        length = 0;
        return;
    }
    if (FirstFieldIsIntegerKey(entry, columnId, kFieldInteger)) {
        cursor->number = int32_t(Load32(IntegerKeyFieldValue(entry)));
        value = &cursor->number;
        type = kFieldInteger;
        length = 4;
        return;
    }
    RecordFindField(entry, columnId, type, value, length);
}

[[gnu::always_inline]] inline void table_value(EngineCursor* cursor, int32_t i, void** data, uint8_t* type, int32_t* length)
{
    void const* value = nullptr;
    uint8_t t = 0;
    uint32_t size = 0;
    if (cursor->rows && i >= 0 && i < int32_t(cursor->columns.size())) {
        current_field(cursor, uint8_t(cursor->columns[i].columnId), value, t, size);
        damage_met(cursor);
        switch (t) {
        case kFieldSmallInt:
        case kFieldInteger:
        case kFieldText:
        case kFieldSingle:
        case kFieldDouble:
        case kFieldDate:
        case kFieldTime:
        case kFieldBoolean:
        case kFieldBlobData:   // kept in the record itself
            break;
        case kFieldLongText:
        case kFieldLongBinary: {
            uint32_t id = *static_cast<uint32_t const*>(value);
            free_blob(cursor);
            cursor->blob = ReadBlob(cursor->rows->File(), id);
            if (!cursor->blob) {   // the row's value is gone from sys$blob
                cursor->rows->File()->NoteDamage(kNoPage);
                damage_met(cursor);
            }
            value = cursor->blob ? cursor->blob->block : nullptr;
            size = cursor->blob ? cursor->blob->size : 0;
            break;
        }
        default:   // no field (NULL), or a type no value is given of
            value = nullptr;
            t = 0;
            size = 0;
            break;
        }
    }
    if (data)
        *data = const_cast<void*>(value);
    if (type)
        *type = t;
    if (length)
        *length = int32_t(size);
}

void slot_table_value(DBCursor cursor, int32_t i, void** data, uint8_t* type, int32_t* length)
{
    if (cursor)
        table_value(cursor_of(cursor), i, data, type, length);
}

void slot_schema_value(DBCursor handle, int32_t i, void** data, uint8_t* type, int32_t* length)
{
    static int16_t s_fieldType;
    static uint8_t s_flag;
    static int32_t s_zero;
    if (!handle)
        return;
    void* value = nullptr;
    uint8_t t = 0;
    int32_t size = 0;
    table_value(cursor_of(handle), i, &value, &t, &size);
    int16_t number = 0;
    if (value && t == kFieldSmallInt)
        std::memcpy(&number, value, 2);
    switch (i) {
    case 1:
        s_fieldType = t == kFieldSmallInt ? number : 255;
        value = &s_fieldType;
        t = kFieldSmallInt;
        size = 2;
        break;
    case 2:
    case 3:
        // IsPrimary: a key position that is there and not 0; NotNull: an
        // allows-NULL flag that is absent or 0.
        s_flag = i == 2 ? (t && number != 0) : (!t || number == 0);
        value = &s_flag;
        t = kFieldBoolean;
        size = 1;
        break;
    case 4:
        s_zero = 0;
        value = &s_zero;
        t = kFieldInteger;
        break;
    default: break;
    }
    if (data)
        *data = value;
    if (type)
        *type = t;
    if (length)
        *length = size;
}

void slot_release_value(DBCursor handle)
{
    EngineCursor* cursor = cursor_of(handle);
    if (!cursor)
        return;
    free_blob(cursor);
}

bool s_keySeeksPlain = false;

// Where an entry lies against the cursor's keys: below them (-1), among
// them (0) or past them (1).
[[gnu::always_inline]] inline int key_order(EngineCursor* cursor, BTreeCursor const* rows, uint8_t const* entry)
{
    uint8_t const* columns = rows->KeyColumns();
    uint32_t count = rows->KeyColumnCount();
    uint32_t kind = rows->PageKindOfLeaf();
    EngineKey const& from = cursor->keyPrefix;
    if (!cursor->keyRange)
        return ComparePrefixWithEntryQuickly(columns, count, kind, entry, from.data(), uint32_t(from.size()));
    if (!cursor->pastLower) {
        if (CompareKeyWithEntryQuickly(from.data(), uint32_t(from.size()), columns, count, kind, entry) > 0)
            return -1;
        cursor->pastLower = true;
    }
    EngineKey const& to = cursor->keyUpper;
    if (cursor->keyEnd == KeyRangeEnd::UpTo
        && ComparePrefixWithEntryQuickly(columns, count, kind, entry, to.data(), uint32_t(to.size())) > 0)
        return 1;
    return 0;
}

bool next_entry(EngineCursor* cursor)
{
    BTreeCursor* rows = cursor->rows;
    if (!cursor->seekPrefix)
        return rows->NextMatch();
    if (!cursor->started) {
        cursor->started = true;
        cursor->pastLower = false;
        if (cursor->keyRange && cursor->keyEnd == KeyRangeEnd::Empty)
            return false;   // crossed bounds: no key is in the range
        bool exact;
        if (!rows->Seek(cursor->keyPrefix, exact))
            return false;
    } else if (cursor->keyRowGiven) {
        return false;
    }
    while (rows->Next()) {
        uint8_t* entry = rows->CurrentEntry();
        if (!entry)
            return false;
        int order = key_order(cursor, rows, entry);
        // Rows opened without a KeyFilter match every live entry.
        bool live = order == 0 && (cursor->keyFilter ? rows->CurrentMatches() : !EntryIsDeleted(entry));
        if (order > 0)
            return false;   // past the range: no later key starts with the prefix
        if (live) {
            cursor->keyRowGiven = cursor->keyDecides;
            return true;
        }
    }
    return false;
}

bool slot_next_row(DBCursor handle)
{
    EngineCursor* cursor = cursor_of(handle);
    if (!cursor || !cursor->rows)
        return false;
    free_blob(cursor);
    // Damage met on the way stops the cursor with an error: the rows after
    // it would be an answer with rows missing or repeated.
    bool found = false;
    while (!found && next_entry(cursor) && !damage_met(cursor))
        found = (cursor->untested || EvaluateFilter(cursor->rows, cursor->filter)) && !damage_met(cursor);
    if (found)
        return true;
    if (!damage_met(cursor) && cursor->rows->Failed() && !NoteTableGone(cursor))
        NoteEngineFileError(cursor->database);
    retire_rows(cursor);
    return false;
}

int32_t slot_column_type(DBCursor handle, int32_t i)
{
    EngineCursor* cursor = cursor_of(handle);
    if (!cursor || !cursor->rows || i < 0 || i >= int32_t(cursor->columns.size()))
        return 0;
    void const* value;
    uint8_t type;
    uint32_t length;
    GetCurrentField(cursor->rows, uint8_t(cursor->columns[i].columnId), value, type, length);
    damage_met(cursor);
    return type;
}

EngineCursor* new_cursor(EngineDatabase* database)
{
    auto* cursor = new EngineCursor;
    EngineCursorRecordInit(*cursor);
    cursor->database = database;
    cursor->damageSeen = database->file ? database->file->DamageCount() : 0;
    return cursor;
}

// What every cursor slot over a named table does first: the error code is
// cleared, and the table's id found (-1 for none).
int32_t start_on_table(EngineDatabase* database, TALVstring const& name)
{
    if (!database)
        return -1;
    database->lastErrorCode = 0;
    return FindTableId(database, name);
}

}   // namespace

DBCursorDefinition TableCursorDefinition = {
    4, 0, slot_close, slot_column_count, slot_column_name, nullptr, slot_table_value, slot_release_value,
    slot_next_row, TableCursorDeleteRow, 0, TableCursorGetColumnUpdateInfo, TableCursorUpdateRow,
    nullptr, nullptr, nullptr, nullptr, slot_column_type,
};

DBCursorDefinition SchemaCursorDefinition = {
    4, 0, slot_close, slot_column_count, slot_column_name, nullptr, slot_schema_value, slot_release_value,
    slot_next_row, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

void EngineCursorRecordInit(EngineCursor& cursor)
{
    cursor = EngineCursor {};
}

void FreeSpareCursor(EngineCursor* cursor)
{
    if (cursor)
        free_cursor(cursor);
}

bool NoteTableGone(EngineCursor* cursor)
{
    if (!cursor->rows || !cursor->rows->TreeGone() || !cursor->database)
        return false;
    cursor->database->lastErrorCode = 2003;
    cursor->database->lastErrorText = TALVstring::FromCString("Unknown table ");
    cursor->database->lastErrorText.Append(cursor->tableName);
    return true;
}

namespace {

// A selection of the one name "*" in ASCII (or no stated encoding), read
// without taking a reference; other spellings of it are not recognised
// here and get their column list made afresh.
bool selects_every_column(SelectionNode const* selection)
{
    StringRecord const* name = selection && !selection->next ? selection->name : nullptr;
    return name && name->length == 1 && name->data[1] == '*'
           && (name->encoding == kEncodingASCII || name->encoding == kEncodingUnknown);
}

// The column list of a selection; false when it names a column the table
// lacks. "*" stands for every column, in the table's order.
bool select_columns(EngineCursor* cursor, EngineTable const* table, SelectionNode const* selection)
{
    // Made once and kept for the life of the process.
    static StringRecord* const s_star = TALVstring::FromCString("*").leak();
    TALVstring const star = TALVstring::share(s_star);
    cursor->columns.clear();
    cursor->columns.reserve(table->columns.size());
    for (SelectionNode const* node = selection; node; node = node->next) {
        TALVstring wanted = TALVstring::share(node->name);
        if (TALVstring::CompareBinary(wanted, star) == 0) {
            for (EngineColumn const& column : table->columns)
                cursor->columns.push_back({ column.name, column.columnId, uint16_t(column.type) });
            continue;
        }
        EngineColumn const* column = table->FindColumn(wanted);
        if (!column)
            return false;
        cursor->columns.push_back({ column->name, column->columnId, uint16_t(column->type) });
    }
    return true;
}

// The table's spare cursor made ready for another walk, or a new cursor.
EngineCursor* reuse_cursor(EngineDatabase* database, EngineTable* table)
{
    EngineCursor* cursor = std::exchange(table->spareCursor, nullptr);
    if (!cursor)
        return new_cursor(database);
    // Its key prefix and whether the key decided its filter stay for the
    // open to refresh or make again.
    cursor->database = database;
    cursor->damageSeen = database->file ? database->file->DamageCount() : 0;
    cursor->started = false;
    cursor->keyRowGiven = false;
    return cursor;
}

}   // namespace

EngineCursor* OpenTableCursor(EngineDatabase* database, TALVstring const& name,
                              SelectionNode const* selection, FilterNode const* filter)
{
    if (!database)
        return nullptr;
    database->lastErrorCode = 0;
    EngineTable* table = AcquireEngineTableNamed(database, name);
    if (!table)
        return nullptr;
    EngineCursor* cursor = reuse_cursor(database, table);
    cursor->table = table;
    QuickMatch sameName = MatchTextQuickly(cursor->tableName.record(), name.record());
    if (!cursor->tableName.record() || sameName == QuickMatch::Different
        || (sameName == QuickMatch::Unsure && TALVstring::CompareBinary(cursor->tableName, name) != 0))
        cursor->tableName = name;
    // What the spare was made from is kept where it still holds: the column
    // list of "*" and the filter nodes bound to the same columns. An
    // equality that decided the key before takes the new key alone.
    bool current = cursor->columnsVersion == table->columnsVersion;
    bool every = selects_every_column(selection);
    bool keyKept = !s_keySeeksPlain && current && cursor->keyDecides && !cursor->keyRange
                   && RefreshKeyEquality(cursor->filter, filter, table, cursor->keyPrefix);
    bool filterKept = keyKept || (current && cursor->filter && RefreshFilterTree(cursor->filter, filter));
    if (!filterKept) {
        FreeEngineFilterTree(cursor->filter);
        cursor->filter = CopyFilterTree(filter);
    }
    bool listKept = current && every && cursor->allColumns;
    cursor->allColumns = false;
    cursor->columnsVersion = table->columnsVersion;
    if ((!listKept && !select_columns(cursor, table, selection))
        || (!filterKept && !BindFilterColumns(cursor->filter, table))) {
        ReleaseEngineTable(table);
        free_cursor(cursor);
        return nullptr;
    }
    cursor->allColumns = every;
    bool rangeDecides = false;
    cursor->keyRange = false;
    if (keyKept) {
        cursor->seekPrefix = true;
        cursor->keyDecides = true;
    } else if (s_keySeeksPlain) {
        cursor->seekPrefix = false;
        cursor->keyDecides = false;
    } else {
        cursor->seekPrefix = FilterKeyPrefix(cursor->filter, table, cursor->keyPrefix);
        cursor->keyDecides = cursor->seekPrefix && FilterDecidedByKeyPrefix(cursor->filter, table);
        if (!cursor->seekPrefix) {
            cursor->keyEnd = FilterKeyRange(cursor->filter, table, cursor->keyPrefix, cursor->keyUpper);
            cursor->keyRange = cursor->seekPrefix = cursor->keyEnd != KeyRangeEnd::None;
            rangeDecides = cursor->keyRange && FilterDecidedByKeyRange(cursor->filter, table);
        }
    }
    cursor->untested = cursor->keyDecides || rangeDecides || !cursor->filter;
    cursor->rows = open_rows(database, table);
    if (!cursor->rows) {
        damage_met(cursor);   // a catalog it could not read
        close_cursor(cursor);
        return nullptr;
    }
    return cursor;
}

void SetKeySeeksPlainForTesting(bool plain)
{
    s_keySeeksPlain = plain;
}

EngineCursor* OpenTableListCursor(EngineDatabase* database)
{
    if (!database)
        return nullptr;
    database->lastErrorCode = 0;
    EngineCursor* cursor = new_cursor(database);
    cursor->rows = OpenEngineTable(database->file, TALVstring::FromCString(kSysTablesName), nullptr, kSysTablesKey, 1);
    if (!cursor->rows) {
        damage_met(cursor);
        close_cursor(cursor);
        return nullptr;
    }
    cursor->columns.push_back({ TALVstring::FromCString("TableName"), 1, kFieldText });
    return cursor;
}

EngineCursor* OpenFieldSchemaCursor(EngineDatabase* database, TALVstring const& name)
{
    int32_t tableId = start_on_table(database, name);
    if (tableId == -1)
        return nullptr;
    EngineCursor* cursor = new_cursor(database);
    auto* node = new EngineFilterNode;
    node->op = kFilterEqual;
    node->columnId = 0;
    node->columnType = kFieldInteger;
    node->value = TableStorageName(tableId);
    node->integerValue = tableId;
    node->doubleValue = tableId;
    node->doubleParsed = true;
    cursor->filter = node;
    EngineKey key = TableIdKey(tableId);
    cursor->keyFilter = new KeyFilter(0, key.data(), uint32_t(key.size()));
    cursor->rows = OpenEngineTable(database->file, TALVstring::FromCString(kSysFieldsName), cursor->keyFilter, kSysFieldsKey, 2);
    if (!cursor->rows) {
        damage_met(cursor);
        close_cursor(cursor);
        return nullptr;
    }
    struct Named {
        char const* name;
        uint16_t id;
        uint16_t type;
    } const columns[] = {
        { "ColumnName", 2, kFieldText }, { "FieldType", 4, kFieldSmallInt }, { "IsPrimary", 5, kFieldSmallInt },
        { "NotNull", 3, kFieldSmallInt }, { "Length", 6, kFieldInteger },
    };
    for (Named const& c : columns)
        cursor->columns.push_back({ TALVstring::FromCString(c.name), c.id, c.type });
    return cursor;
}

extern "C" RuntimeObject* TalvdbGetTableCursor(DBDatabase db, StringRecord* table, void* selection,
                                               FilterNode* filter)
{
    // The caller holds the name for the call: borrowed, it costs no
    // reference released under the string lock.
    BorrowedString name(table);
    EngineCursor* cursor = OpenTableCursor(static_cast<EngineDatabase*>(db), name.text(),
                                           static_cast<SelectionNode const*>(selection), filter);
    return cursor ? TALVdbCursorFromDBCursor(cursor, &TableCursorDefinition) : nullptr;
}

extern "C" RuntimeObject* TalvdbGetTableSchemaCursor(DBDatabase db)
{
    EngineCursor* cursor = OpenTableListCursor(static_cast<EngineDatabase*>(db));
    return cursor ? TALVdbCursorFromDBCursor(cursor, &TableCursorDefinition) : nullptr;
}

extern "C" RuntimeObject* TalvdbGetFieldSchemaCursor(DBDatabase db, StringRecord* table)
{
    BorrowedString name(table);
    EngineCursor* cursor = OpenFieldSchemaCursor(static_cast<EngineDatabase*>(db), name.text());
    return cursor ? TALVdbCursorFromDBCursor(cursor, &SchemaCursorDefinition) : nullptr;
}
