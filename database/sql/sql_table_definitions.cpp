// database/sql/sql_table_definitions.cpp
//
// CREATE TABLE and ALTER TABLE ADD: the table definition is parsed into
// ColumnDefinitions with DBValueType codes and handed to the engine's
// createTable or addTableColumn slot. Whether the table exists, or a name
// is taken, is the engine's business.
#include "database/classes/database_classes.h"
#include "database/sql/sql_conditions.h"
#include "database/sql/sql_statements.h"

namespace {


// An optional "(digits)" after a text type; the length is checked and not
// passed on.
bool parse_optional_length(RuntimeObject* database, SqlText& text)
{
    // The length is optional, so a token other than `(` goes back for parse_column_type. In `name
    // varchar NOT NULL` that token is `NOT`; in `name varchar(20) NOT NULL` the three tokens of
    // the length are consumed first.
    TALVstring token = SQLTokenizer(text);
    if (!IsKeyword(token, "(")) {
        PutBackToken(text, token);
        return true;
    }
    if (!IsAllDigits(SQLTokenizer(text))) {
        SqlReportError(database, 201, "Invalid field constraint");
        return false;
    }
    if (!IsKeyword(SQLTokenizer(text), ")")) {
        SqlReportError(database, 200, "Expecting ')'");
        return false;
    }
    return true;
}

// The type and NOT NULL after a column name; `current` is left on the
// token after the definition.
bool parse_column_type(RuntimeObject* database, SqlText& text, ColumnDefinition& column,
                       TALVstring& current)
{
    struct Simple {
        char const* name;
        int32_t type;
    };
    static constexpr Simple kSimpleTypes[] = {
        { "smallint", kDBTypeSmallInt }, { "integer", kDBTypeInteger },
        { "float", kDBTypeFloat },       { "double", kDBTypeDouble },
        { "date", kDBTypeDate },         { "time", kDBTypeTime },
        { "timestamp", kDBTypeTimestamp }, { "boolean", kDBTypeBoolean },
    };
    TALVstring type = SQLTokenizer(text);
    // -1 means no type recognised yet. The test below relies on it, so the type codes must not be
    // negative.
    column.type = -1;
    if (IsKeyword(type, "char") || IsKeyword(type, "character") || IsKeyword(type, "varchar")) {
        if (!parse_optional_length(database, text))
            return false;
        column.type = kDBTypeChar;
    } else if (IsKeyword(type, "long")) {
        // LONG is only half a type name. With a second word other than VARCHAR or VARBINARY the
        // type stays at -1 and is reported below.
        TALVstring second = SQLTokenizer(text);
        if (IsKeyword(second, "varchar"))
            column.type = kDBTypeLongText;
        else if (IsKeyword(second, "varbinary"))
            column.type = kDBTypeLongBinary;
    } else {
        for (Simple const& simple : kSimpleTypes)
            if (IsKeyword(type, simple.name))
                column.type = simple.type;
    }
    if (column.type < 0) {
        SqlReportError(database, 200, "Expecting field type");
        return false;
    }
    // This token is either the start of NOT NULL or already the one after the definition. In the
    // first case another is read, so the caller finds the separator in `current` both ways.
    current = SQLTokenizer(text);
    column.allowsNull = 1;
    if (IsKeyword(current, "not")) {
        if (!IsKeyword(SQLTokenizer(text), "null")) {
            SqlReportError(database, 200, "Expecting 'NULL'");
            return false;
        }
        column.allowsNull = 0;
        current = SQLTokenizer(text);
    }
    return true;
}

// The definition holds its own reference on the name, which FreeColumnDefinitions releases. The
// empty braces clear the other fields, so `next` is null and a single column is already a complete
// list.
ColumnDefinition* new_column(TALVstring const& name)
{
    ColumnDefinition* column = new ColumnDefinition {};
    column->name = name.Retain();
    column->allowsNull = 1;
    return column;
}

// The PRIMARY KEY clause after the word PRIMARY: positions among the
// columns defined so far.
bool parse_primary_key(RuntimeObject* database, SqlText& text, ColumnDefinition const* columns,
                       uint8_t* positions, int32_t& count)
{
    if (!IsKeyword(SQLTokenizer(text), "key")) {
        SqlReportError(database, 200, "Expecting 'KEY'");
        return false;
    }
    TALVstring current = SQLTokenizer(text);
    if (!IsKeyword(current, "(")) {
        SqlReportError(database, 200, "Expecting '('");
        return false;
    }
    // `current` is the opening parenthesis on the first pass and a comma on later ones, so each
    // pass starts by reading a column name.
    while (!IsKeyword(current, ")")) {
        TALVstring name = SQLTokenizer(text);
        if (!IsValidSQLIdentifier(name)) {
            SqlReportError(database, 201, "Invalid column name");
            return false;
        }
        // Positions count from 0 in order of definition. After `id integer, name varchar(20)`, the
        // clause `PRIMARY KEY (name, id)` stores 1 and then 0, keeping the order of the key and
        // not that of the table.
        int32_t position = 0;
        ColumnDefinition const* column = columns;
        for (; column; column = column->next, ++position)
            if (TALVstring::CompareText(TALVstring::share(column->name), name) == 0)
                break;
        // Only columns defined before the clause are in the list, so a key column has to be
        // defined ahead of it.
        if (!column) {
            SqlReportError(database, 201, "Invalid column");
            return false;
        }
        // Positions are stored in one byte each, so 255 is the last column a key can name.
        if (position > 255) {
            SqlReportError(database, 201, "Too many columns");
            return false;
        }
        // Tested before the write, because the caller's array has room for exactly this many
        // entries.
        if (count == kMaxPrimaryKeyEntries) {
            SqlReportError(database, 201, "Too many primary key columns");
            return false;
        }
        positions[count++] = uint8_t(position);
        current = SQLTokenizer(text);
        if (!IsKeyword(current, ",") && !IsKeyword(current, ")")) {
            SqlReportError(database, 201, "Expecting ',' or ')'");
            return false;
        }
    }
    SQLTokenizer(text);   // normally the ")" closing the statement; not examined
    return true;
}

}

// Frees the whole list and the name reference of each node; a null list is fine. The link is read
// before its node is deleted.
void FreeColumnDefinitions(ColumnDefinition* columns)
{
    while (columns) {
        ColumnDefinition* next = columns->next;
        StringRecordRelease(columns->name);
        delete columns;
        columns = next;
    }
}

// Builds the complete column list and the key positions first and calls the engine once at the
// end, so a syntax error leaves the database untouched. The list belongs to this function
// throughout, and each way out after the loop begins has to free whatever it holds.
bool SQLCreateTable(RuntimeObject* database, SqlText& text)
{
    if (!IsKeyword(SQLTokenizer(text), "table"))
        return true;   // CREATE INDEX, CREATE VIEW: accepted, nothing to do
    TALVstring table = SQLTokenizer(text);
    TALVstring current = SQLTokenizer(text);
    if (!IsKeyword(current, "(")) {
        SqlReportError(database, 200, "Expecting '('");
        return false;
    }
    ColumnDefinition* columns = nullptr;
    ColumnDefinition** tail = &columns;
    uint8_t primaryKey[kMaxPrimaryKeyEntries] = {};
    int32_t keyCount = 0;
    // Captures by reference, so it frees the columns gathered up to the moment it is called and
    // not those present here.
    auto fail = [&] {
        FreeColumnDefinitions(columns);
        return false;
    };
    while (!IsKeyword(current, ")")) {
        TALVstring name = SQLTokenizer(text);
        if (IsKeyword(name, "primary")) {
            if (!parse_primary_key(database, text, columns, primaryKey, keyCount))
                return fail();
            // The key clause ends the table definition, as parse_primary_key has already read past
            // its closing parenthesis.
            break;
        }
        // The column joins the list before its type is parsed, so a failure in the type frees it
        // along with the others.
        ColumnDefinition* column = new_column(name);
        *tail = column;
        tail = &column->next;
        if (!parse_column_type(database, text, *column, current))
            return fail();
        if (!IsKeyword(current, ",") && !IsKeyword(current, ")")) {
            SqlReportError(database, 200, "Expecting ',' or ')'");
            return fail();
        }
    }
    DatabaseObject* object = AsDatabase(database);
    // An engine that offers no createTable still has the statement accepted, though only after its
    // syntax has been checked.
    if (!object->engineTable || !object->engineTable->createTable) {
        FreeColumnDefinitions(columns);
        return true;
    }
    if (!columns) {
        SqlReportError(database, 206, "CREATE TABLE requires at least one column defined");
        return false;
    }
    // The definitions and key positions are only lent for the call: the list is freed right after
    // it and the array lies on the stack, so an engine has to copy what it wants to keep.
    object->engineTable->createTable(object->engineDatabase, table.record(), columns, primaryKey,
                                     keyCount);
    FreeColumnDefinitions(columns);
    return true;
}

// Handles one added column, parsed with the same type rules as CREATE TABLE. DROP is told apart
// from other words to give it an error of its own.
bool SQLAlterTable(RuntimeObject* database, SqlText& text)
{
    if (!IsKeyword(SQLTokenizer(text), "table"))
        return true;   // ALTER INDEX and the like: accepted, nothing to do
    TALVstring table = SQLTokenizer(text);
    TALVstring action = SQLTokenizer(text);
    if (IsKeyword(action, "drop")) {
        SqlReportError(database, 2008, "Dropping columns is not supported for this database");
        return false;
    }
    if (!IsKeyword(action, "add")) {
        SqlReportError(database, 200, "Expected 'ADD'");
        return false;
    }
    TALVstring name = SQLTokenizer(text);
    // The word COLUMN is optional: `ADD COLUMN price double` and `ADD price double` define the
    // same column.
    if (IsKeyword(name, "column"))
        name = SQLTokenizer(text);
    ColumnDefinition* column = new_column(name);
    TALVstring current;
    // The column is not in any larger list here, so each way out from this point frees it
    // directly.
    if (!parse_column_type(database, text, *column, current)) {
        FreeColumnDefinitions(column);
        return false;
    }
    DatabaseObject* object = AsDatabase(database);
    // Without an addTableColumn slot the statement is accepted and nothing is changed.
    if (object->engineTable && object->engineTable->addTableColumn)
        object->engineTable->addTableColumn(object->engineDatabase, table.record(), column);
    FreeColumnDefinitions(column);
    return true;
}
