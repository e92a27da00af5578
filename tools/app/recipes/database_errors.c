/* tools/app/recipes/database_errors.c: writes text into SQL with its quotes
 * doubled, and tells why a database file does not open. */
#include "tools/app/talvex_app.h"

static StringRecord* sql_literal(StringRecord* text);
static void try_to_open(char const* name);
static void print_joined(StringRecord* label, StringRecord* text);
static StringRecord* then_owned(StringRecord* line, StringRecord* tail);
static StringRecord* then(StringRecord* line, char const* tail);

void talvex_main(void)
{
    RuntimeInit();
    RuntimeInitExternalClasses();

    /* Mode 0: a name without a drive lies in the application's folder. */
    RuntimeObject* file = RuntimeGetFolderItem(TALVEX_LITERAL("shop.db"), 0);
    RuntimeObject* db = newTALVDatabase(file);
    RuntimeUnlockObject(file);
    databaseSQLExecute(db, TALVEX_LITERAL("CREATE TABLE people (name varchar, PRIMARY KEY (name))"));

    /* A text goes into SQL as a literal: in single quotes, each ' doubled. */
    StringRecord* name = sql_literal(TALVEX_LITERAL("O'Brien"));
    StringRecord* insert = RuntimeAddString(TALVEX_LITERAL("INSERT INTO people (name) VALUES ("), name);
    StringRecord* statement = RuntimeAddString(insert, TALVEX_LITERAL(")"));
    RuntimeLockString(statement);
    print_joined(TALVEX_LITERAL("SQL: "), statement);
    databaseSQLExecute(db, statement);
    databaseSQLExecute(db, TALVEX_LITERAL("COMMIT"));
    RuntimeUnlockString(statement);
    RuntimeUnlockString(insert);
    StringRecord* where = RuntimeAddString(TALVEX_LITERAL("SELECT name FROM people WHERE name = "), name);
    RuntimeObject* rows = databaseSQLSelect(db, where);
    RuntimeObject* field = cursorGetFieldByIndex(rows, 1);
    print_joined(TALVEX_LITERAL("found: "), cursorFieldStringValueGetter(field, 0));
    RuntimeUnlockObject(field);
    cursorClose(rows);
    RuntimeUnlockObject(rows);
    RuntimeUnlockString(where);
    RuntimeUnlockString(name);

    /* shop.db is open here, so a second opener is refused. */
    try_to_open("shop.db");
    try_to_open("missing.db");
    databaseClose(db);
    RuntimeUnlockObject(db);
    try_to_open("shop.db");
}

/* Another entry for the same object (--entry open_damaged): the files that
 * the shell made beside shop.db. */
void open_damaged(void)
{
    RuntimeInit();
    RuntimeInitExternalClasses();
    try_to_open("damaged.db");
    try_to_open("not_a_database.db");
}

/* "'" + ReplaceAll(text, "'", "''") + "'", with a reference for the caller. */
static StringRecord* sql_literal(StringRecord* text)
{
    StringRecord* doubled = StringReplaceAll(text, TALVEX_LITERAL("'"), TALVEX_LITERAL("''"));
    StringRecord* opened = RuntimeAddString(TALVEX_LITERAL("'"), doubled);
    StringRecord* literal = RuntimeAddString(opened, TALVEX_LITERAL("'"));
    RuntimeUnlockString(opened);
    RuntimeUnlockString(doubled);
    return literal;
}

/* openTALVDatabase gives nil whatever the reason. A TALVDatabaseOldFormat
 * object tells more: Connect gives false, and ErrorCode and ErrorMessage
 * say why when the engine found the file damaged (2009) or its journal
 * unusable (2010); a missing file, and one that another opener holds, leave
 * ErrorCode 0, and the FolderItem's Exists tells those two apart. */
static void try_to_open(char const* name)
{
    StringRecord* text = StringFromCString(name);
    RuntimeObject* file = RuntimeGetFolderItem(text, 0);
    RuntimeObject* other = openTALVDatabase(file);
    RuntimeLockString(text);   /* the line takes over this reference */
    StringRecord* line = then(text, other ? ": openTALVDatabase gave a database" : ": openTALVDatabase gave nil");
    RuntimeUnlockObject(other);

    RuntimeObject* db = RuntimeNewObject(RuntimeLookupClass(TALVEX_LITERAL("TALVDatabaseOldFormat")));
    TALVDatabaseFolderItemSetter(db, 0, file);   /* DatabaseFile takes a reference of its own */
    if (TALVDatabaseConnect(db)) {
        line = then(line, "; Connect gave True");
    } else if (databaseErrorCodeGetter(db, 0) != 0) {
        line = then(line, "; Connect gave False, ErrorCode ");
        line = then_owned(line, StringStrInt32(databaseErrorCodeGetter(db, 0)));
        line = then(line, ": ");
        line = then_owned(line, databaseErrorStringGetter(db, 0));
    } else {
        line = then(line, "; Connect gave False, ErrorCode 0, Exists ");
        line = then(line, fileExistsGetter(file, 0) ? "True" : "False");
    }
    RuntimeConsolePrint(line);
    RuntimeUnlockString(line);
    RuntimeUnlockObject(db);
    RuntimeUnlockObject(file);
    RuntimeUnlockString(text);
}

/* line + tail, releasing both. */
static StringRecord* then_owned(StringRecord* line, StringRecord* tail)
{
    StringRecord* joined = RuntimeAddString(line, tail);
    RuntimeUnlockString(line);
    RuntimeUnlockString(tail);
    return joined;
}

/* line + tail, releasing line. */
static StringRecord* then(StringRecord* line, char const* tail)
{
    return then_owned(line, StringFromCString(tail));
}

/* Prints label + text and releases the text. */
static void print_joined(StringRecord* label, StringRecord* text)
{
    StringRecord* line = RuntimeAddString(label, text);
    RuntimeConsolePrint(line);
    RuntimeUnlockString(line);
    RuntimeUnlockString(text);
}
