/* examples/database_example.c
 *
 * The database example: a console application (the entry protocol of
 * hello_world.c) whose Run event creates a database file of the built-in
 * engine at the path of its first argument, changes it with CREATE, ALTER,
 * INSERT, UPDATE, DELETE, COMMIT and ROLLBACK through SQLExecute, reads it
 * with SQLSelect (WHERE, LIKE, IS NULL and a join), closes it, opens it
 * again and shows what was committed. It returns the number of errors. */
#include "tools/app/talvex_app.h"

struct RuntimeObject* hello_world_protected_call(void (*body)(void*), void* argument);

/* These prototypes are written by hand, and C does not compare them with the definitions when
   linking. A changed signature must be changed here as well, or the calls pass wrong arguments
   without a diagnostic. */
struct RuntimeObject* RuntimeGetFolderItem(StringRecord* path, int32_t pathMode);
struct RuntimeObject* newTALVDatabase(struct RuntimeObject* file);
struct RuntimeObject* openTALVDatabase(struct RuntimeObject* file);
void databaseSQLExecute(struct RuntimeObject* db, StringRecord* sql);
struct RuntimeObject* databaseSQLSelect(struct RuntimeObject* db, StringRecord* sql);
int32_t databaseErrorCodeGetter(struct RuntimeObject* db, int32_t parameter);
StringRecord* databaseErrorStringGetter(struct RuntimeObject* db, int32_t parameter);
void databaseClose(struct RuntimeObject* db);
int32_t cursorFieldCount(struct RuntimeObject* set, int32_t parameter);
struct RuntimeObject* cursorGetFieldByIndex(struct RuntimeObject* set, int32_t index);
StringRecord* cursorFieldStringValueGetter(struct RuntimeObject* field, int32_t parameter);
bool cursorEOFGetter(struct RuntimeObject* set, int32_t parameter);
void cursorMoveNext(struct RuntimeObject* set);
void cursorClose(struct RuntimeObject* set);

static void set_up_and_run(void* unused);
static int32_t database_run(struct RuntimeObject* self, ArrayObject* args);

/* Raised by execute and show, which carry on after a failure, and returned by database_run at the
   end. */
static int32_t g_errors;

/* The entry: the first function of the file. */
int32_t database_example_main(void)
{
    RuntimeInit();
    /* Both the class setup and the event loop run inside the protected call, so an exception that
       escapes from either comes back here as an object. Null means that nothing escaped. The
       object is reported first and unlocked afterwards, because this function holds the reference. */
    struct RuntimeObject* escaped = hello_world_protected_call(set_up_and_run, 0);
    if (escaped) {
        RuntimeUnhandledException(escaped);
        RuntimeUnlockObject(escaped);
    }
    return RuntimeExit();
}

static void set_up_and_run(void* unused)
{
    (void)unused;
    RuntimeInitExternalClasses();
    RuntimeClass* base = RuntimeLookupClass(TALVEX_LITERAL("ConsoleApplication"));
    /* The subclass adds no members, so it takes its counts and its object size from the base
       class. Only the Run slot of its event table is then pointed at this file's handler. */
    RuntimeClass* appClass = RuntimeNewClass(base, base->methodCount, 0, base->eventCount,
                                             base->accessorCount, base->propertyCount);
    appClass->name = TALVEX_LITERAL("DatabaseExampleApp");
    appClass->objectSize = base->objectSize;
    appClass->eventTable[TALVEX_EVENT_RUN].vector = (void*)database_run;
    struct RuntimeObject* app = RuntimeNewObject(appClass);
    RuntimeRegisterConsoleAppObject(app, false);
    /* Nothing below uses app, so this function gives up its own reference before the run starts. */
    RuntimeUnlockObject(app);
    RuntimeRun();
}

static void print2(StringRecord* a, StringRecord* b)
{
    /* The joined string is a new one that is released here; a and b stay the caller's to release. */
    StringRecord* line = RuntimeAddString(a, b);
    RuntimeConsolePrint(line);
    RuntimeUnlockString(line);
}

/* Runs a statement; a failure prints the engine's error. */
static void execute(struct RuntimeObject* db, StringRecord* sql)
{
    /* The call returns no status, so the error code is read straight after it, before another
       statement can run on the same database. A failed statement does not stop the example. */
    databaseSQLExecute(db, sql);
    if (databaseErrorCodeGetter(db, 0) != 0) {
        StringRecord* message = databaseErrorStringGetter(db, 0);
        print2(TALVEX_LITERAL("Error: "), message);
        RuntimeUnlockString(message);
        ++g_errors;
    }
}

/* Prints every row of a SELECT after the label, its fields joined by "|". */
static void show(struct RuntimeObject* db, StringRecord* label, StringRecord* sql)
{
    struct RuntimeObject* set = databaseSQLSelect(db, sql);
    if (!set) {
        print2(label, TALVEX_LITERAL("(no rows: the select failed)"));
        ++g_errors;
        return;
    }
    int32_t count = cursorFieldCount(set, 0);
    /* The end is tested before the first move, so the cursor is taken to start on the first row. A
       select that matches nothing prints no line and is no error, unlike a null set. */
    while (!cursorEOFGetter(set, 0)) {
        StringRecord* row = label;
        /* The label belongs to the caller, yet row is unlocked when it is replaced or after it is
           printed. The extra lock pays for that unlock, also when there are no fields. */
        RuntimeLockString(row);
        for (int32_t i = 1; i <= count; ++i) {
            struct RuntimeObject* field = cursorGetFieldByIndex(set, i);
            StringRecord* value = cursorFieldStringValueGetter(field, 0);
            /* The value has a reference of its own, released below, so the field can go as soon as
               it has been read. */
            RuntimeUnlockObject(field);
            /* The first field gets a null string, which adds nothing, in place of a separator.
               Each step builds a new string and unlocks the one before: "Order: " grows to "Order:
               Ada", then "Order: Ada|", then "Order: Ada|analytical engine". */
            StringRecord* joined = RuntimeAddString(row, i > 1 ? TALVEX_LITERAL("|") : 0);
            RuntimeUnlockString(row);
            row = RuntimeAddString(joined, value);
            RuntimeUnlockString(joined);
            RuntimeUnlockString(value);
        }
        RuntimeConsolePrint(row);
        RuntimeUnlockString(row);
        cursorMoveNext(set);
    }
    cursorClose(set);
    RuntimeUnlockObject(set);
}

/* args(1) is the database file's absolute path, in host or Windows form. */
static int32_t database_run(struct RuntimeObject* self, ArrayObject* args)
{
    (void)self;
    /* The path is element 1, so an upper bound of 0 means that none was given. */
    if (RuntimeUBound(args) < 1) {
        RuntimeConsolePrint(TALVEX_LITERAL("Usage: database_example <absolute path of a database file>"));
        return 1;
    }
    /* A host path ("/tmp/shop.db") is on drive C: ("C:/tmp/shop.db"). */
    StringRecord** elements = (StringRecord**)args->buffer;
    StringRecord* path = elements[1];
    /* The array owns the element. Locking it gives this function a reference in both cases, the
       path as passed or the prefixed copy that replaces it, so that a single unlock after the
       folder item is made fits either. */
    RuntimeLockString(path);
    if (StringToCString(path)[0] == '/') {
        StringRecord* onDrive = RuntimeAddString(TALVEX_LITERAL("C:"), path);
        RuntimeUnlockString(path);
        path = onDrive;
    }
    struct RuntimeObject* file = RuntimeGetFolderItem(path, 1);
    RuntimeUnlockString(path);
    /* The folder item is kept after this call because the same file is opened again further down.
       Each return from here on therefore has to unlock it. */
    struct RuntimeObject* db = newTALVDatabase(file);
    if (!db) {
        RuntimeConsolePrint(TALVEX_LITERAL("The database file could not be created"));
        RuntimeUnlockObject(file);
        return 1;
    }
    RuntimeConsolePrint(TALVEX_LITERAL("Created the database file"));
    execute(db, TALVEX_LITERAL("CREATE TABLE customers (id integer NOT NULL, name varchar, city varchar, "
                               "PRIMARY KEY (id))"));
    execute(db, TALVEX_LITERAL("CREATE TABLE orders (id integer, customer integer, item varchar, PRIMARY KEY (id))"));
    execute(db, TALVEX_LITERAL("INSERT INTO customers (id, name, city) VALUES (1, 'Ada', 'London')"));
    execute(db, TALVEX_LITERAL("INSERT INTO customers (id, name, city) VALUES (2, 'Alan', 'Manchester')"));
    /* Grace is stored without a city, which makes her the one row that the IS NULL select below
       should find. */
    execute(db, TALVEX_LITERAL("INSERT INTO customers (id, name) VALUES (3, 'Grace')"));
    execute(db, TALVEX_LITERAL("INSERT INTO orders (id, customer, item) VALUES (10, 1, 'analytical engine')"));
    execute(db, TALVEX_LITERAL("INSERT INTO orders (id, customer, item) VALUES (11, 3, 'compiler')"));
    execute(db, TALVEX_LITERAL("INSERT INTO orders (id, customer, item) VALUES (12, 3, 'manual')"));
    execute(db, TALVEX_LITERAL("COMMIT"));
    execute(db, TALVEX_LITERAL("ALTER TABLE customers ADD born integer"));
    /* Only Ada gets a year in the new column, so the IS NOT NULL select should show her alone. */
    execute(db, TALVEX_LITERAL("UPDATE customers SET born = '1815' WHERE id = 1"));
    /* Orders 10 and 11 remain, so the join should give two rows, one for Ada and one for Grace. */
    execute(db, TALVEX_LITERAL("DELETE FROM orders WHERE id = 12"));
    execute(db, TALVEX_LITERAL("COMMIT"));
    RuntimeConsolePrint(TALVEX_LITERAL("Committed; now a change that is rolled back"));
    /* Everything up to here is committed, so the rollback should undo just this insert and the
       delete after it. The LIKE select shows whether it did: Ada and Alan both match 'A%', and
       Alan would be absent if his deletion had stayed. */
    execute(db, TALVEX_LITERAL("INSERT INTO customers (id, name) VALUES (4, 'Nobody')"));
    execute(db, TALVEX_LITERAL("DELETE FROM customers WHERE id = 2"));
    execute(db, TALVEX_LITERAL("ROLLBACK"));

    show(db, TALVEX_LITERAL("Name LIKE 'A%': "), TALVEX_LITERAL("SELECT name FROM customers WHERE name LIKE 'A%'"));
    show(db, TALVEX_LITERAL("No city: "), TALVEX_LITERAL("SELECT name FROM customers WHERE city IS NULL"));
    show(db, TALVEX_LITERAL("Born: "),
         TALVEX_LITERAL("SELECT name, born FROM customers WHERE born IS NOT NULL"));
    show(db, TALVEX_LITERAL("Order: "),
         TALVEX_LITERAL("SELECT c.name, o.item FROM customers c, orders o WHERE c.id = o.customer"));
    /* Id 1 is already taken and id is the primary key, so this insert is meant to be refused. It
       bypasses execute, which would add the expected refusal to the error count, and the message
       is read before the database is closed. */
    databaseSQLExecute(db, TALVEX_LITERAL("INSERT INTO customers (id, name) VALUES (1, 'Twice')"));
    StringRecord* refusal = databaseErrorStringGetter(db, 0);
    print2(TALVEX_LITERAL("A second customer 1: "), refusal);
    RuntimeUnlockString(refusal);
    /* The database is closed and its object released before the file is opened again, so the rows
       shown next come through a new database object. */
    databaseClose(db);
    RuntimeUnlockObject(db);

    db = openTALVDatabase(file);
    if (!db) {
        RuntimeConsolePrint(TALVEX_LITERAL("The database file could not be opened again"));
        RuntimeUnlockObject(file);
        return 1;
    }
    RuntimeConsolePrint(TALVEX_LITERAL("Opened the file again"));
    /* Expected are customers 1, 2 and 3, with the year added by the update, and then orders 10 and
       11. */
    show(db, TALVEX_LITERAL("Customer: "), TALVEX_LITERAL("SELECT id, name, city, born FROM customers"));
    show(db, TALVEX_LITERAL("Order: "), TALVEX_LITERAL("SELECT id, customer, item FROM orders"));
    databaseClose(db);
    RuntimeUnlockObject(db);
    RuntimeUnlockObject(file);
    /* Zero when every statement run through execute and every select in show succeeded; the
       refused insert is not counted. */
    return g_errors;
}
