/* tools/app/recipes/database_values.c: reads a UTF-8 text and the sums of an
 * integer column back from the database, and shows what the fields give. */
#include "tools/app/talvex_app.h"

static StringRecord* first_text(RuntimeObject* db, StringRecord* select, int32_t index);
static int32_t first_integer(RuntimeObject* db, StringRecord* select, int32_t index);
static void print_joined(StringRecord* label, StringRecord* text);

void talvex_main(void)
{
    RuntimeInit();
    RuntimeInitExternalClasses();
    RuntimeObject* file = RuntimeGetFolderItem(TALVEX_LITERAL("sales.db"), 0);
    RuntimeObject* db = newTALVDatabase(file);
    RuntimeUnlockObject(file);
    databaseSQLExecute(db, TALVEX_LITERAL("CREATE TABLE sales (name varchar, shop varchar, amount integer, "
                                          "PRIMARY KEY (name))"));
    databaseSQLExecute(db, TALVEX_LITERAL("INSERT INTO sales (name, shop, amount) "
                                          "VALUES ('naïve', 'north', 1000000)"));
    databaseSQLExecute(db, TALVEX_LITERAL("INSERT INTO sales (name, shop, amount) "
                                          "VALUES ('plain', 'north', 439082)"));
    databaseSQLExecute(db, TALVEX_LITERAL("COMMIT"));

    /* A field's text is the engine's bytes with no encoding (&hFFFF): each
     * byte prints as a character of its own until the text is tagged with the
     * encoding it was stored in (StringSetEncoding, the language's
     * DefineEncoding). */
    StringRecord* name = first_text(db, TALVEX_LITERAL("SELECT name FROM sales WHERE amount = 1000000"), 1);
    print_joined(TALVEX_LITERAL("StringValue's encoding: &h"), RuntimeHexUInt32(name->encoding));
    RuntimeLockString(name);   /* print_joined releases one reference */
    print_joined(TALVEX_LITERAL("as read: "), name);
    RuntimeObject* utf8 = getTextEncoding(0x100, 0, 2);
    print_joined(TALVEX_LITERAL("tagged UTF-8: "), StringSetEncoding(name, utf8));
    RuntimeUnlockObject(utf8);
    RuntimeUnlockString(name);

    /* SUM, AVG, MIN and MAX are doubles, of integer columns too; COUNT(*) is
     * an integer. A double's StringValue takes the exponent form past
     * 1,000,000: read a sum with IntegerValue or Int64Value. */
    StringRecord* sum = TALVEX_LITERAL("SELECT SUM(amount) FROM sales");
    print_joined(TALVEX_LITERAL("SUM's StringValue: "), first_text(db, sum, 1));
    print_joined(TALVEX_LITERAL("SUM's IntegerValue: "), StringStrInt32(first_integer(db, sum, 1)));
    print_joined(TALVEX_LITERAL("SUM by shop, StringValue: "),
                 first_text(db, TALVEX_LITERAL("SELECT shop, SUM(amount) FROM sales GROUP BY shop"), 2));
    print_joined(TALVEX_LITERAL("COUNT's StringValue: "),
                 first_text(db, TALVEX_LITERAL("SELECT COUNT(*) FROM sales"), 1));

    databaseClose(db);
    RuntimeUnlockObject(db);
}

/* StringValue and IntegerValue of the field of that index (from 1) in the
 * first row of the select. */
static StringRecord* first_text(RuntimeObject* db, StringRecord* select, int32_t index)
{
    RuntimeObject* rows = databaseSQLSelect(db, select);
    RuntimeObject* field = cursorGetFieldByIndex(rows, index);
    StringRecord* text = cursorFieldStringValueGetter(field, 0);
    RuntimeUnlockObject(field);
    cursorClose(rows);
    RuntimeUnlockObject(rows);
    return text;
}

static int32_t first_integer(RuntimeObject* db, StringRecord* select, int32_t index)
{
    RuntimeObject* rows = databaseSQLSelect(db, select);
    RuntimeObject* field = cursorGetFieldByIndex(rows, index);
    int32_t value = cursorFieldIntegerValueGetter(field, 0);
    RuntimeUnlockObject(field);
    cursorClose(rows);
    RuntimeUnlockObject(rows);
    return value;
}

/* Prints label + text and releases the text. */
static void print_joined(StringRecord* label, StringRecord* text)
{
    StringRecord* line = RuntimeAddString(label, text);
    RuntimeConsolePrint(line);
    RuntimeUnlockString(line);
    RuntimeUnlockString(text);
}
