// The built-in engine under the SQL layer and the Database class: a file
// made, changed by every kind of statement, read with WHERE, LIKE, IS NULL
// and a join, closed and opened again.
#include "database/classes/database_classes.h"
#include "database/engine/talvdb_database_class.h"
#include "tests/files/folder_item_support.h"

namespace {

class EngineSqlTest : public FolderItemFolder {
protected:
    void exec(RuntimeObject* db, char const* sql)
    {
        databaseSQLExecute(db, TALVstring::FromCString(sql).record());
        EXPECT_EQ(databaseErrorCodeGetter(db, 0), 0) << sql << ": " << utf8_of(databaseErrorStringGetter(db, 0));
    }
    // Every row of a SELECT, its fields joined by "|".
    std::vector<std::string> rows(RuntimeObject* db, char const* sql)
    {
        HeldObject set(databaseSQLSelect(db, TALVstring::FromCString(sql).record()));
        if (!set.get())
            return { "(no set: " + utf8_of(databaseErrorStringGetter(db, 0)) + ")" };
        std::vector<std::string> found;
        int32_t count = cursorFieldCount(set.get(), 0);
        while (!cursorEOFGetter(set.get(), 0)) {
            std::string row;
            for (int32_t i = 1; i <= count; ++i) {
                HeldObject field(cursorGetFieldByIndex(set.get(), i));
                row += (i > 1 ? "|" : "") + utf8_of(cursorFieldStringValueGetter(field.get(), 0));
            }
            found.push_back(row);
            cursorMoveNext(set.get());
        }
        cursorClose(set.get());
        return found;
    }
};

using Texts = std::vector<std::string>;

TEST_F(EngineSqlTest, StatementsSelectsAndReopening)
{
    HeldObject file(item("shop.db"));
    {
        HeldObject db(newTALVDatabase(file.get()));
        ASSERT_TRUE(db.get());
        exec(db.get(), "CREATE TABLE customers (id integer NOT NULL, name varchar, city varchar, PRIMARY KEY (id))");
        exec(db.get(), "CREATE TABLE orders (id integer, customer integer, item varchar, PRIMARY KEY (id))");
        exec(db.get(), "INSERT INTO customers (id, name, city) VALUES (1, 'Ada', 'London')");
        exec(db.get(), "INSERT INTO customers (id, name, city) VALUES (2, 'Alan', 'Manchester')");
        exec(db.get(), "INSERT INTO customers (id, name) VALUES (3, 'Grace')");
        exec(db.get(), "INSERT INTO orders (id, customer, item) VALUES (10, 1, 'engine')");
        exec(db.get(), "INSERT INTO orders (id, customer, item) VALUES (11, 3, 'compiler')");
        exec(db.get(), "COMMIT");
        exec(db.get(), "ALTER TABLE customers ADD born integer");
        exec(db.get(), "UPDATE customers SET born = '1815' WHERE id = 1");
        exec(db.get(), "DELETE FROM orders WHERE id = 11");
        exec(db.get(), "COMMIT");
        exec(db.get(), "INSERT INTO customers (id, name) VALUES (4, 'Lost')");
        exec(db.get(), "DELETE FROM customers WHERE id = 2");
        exec(db.get(), "ROLLBACK");

        EXPECT_EQ(rows(db.get(), "SELECT name FROM customers WHERE name LIKE 'A%'"), (Texts { "Ada", "Alan" }));
        EXPECT_EQ(rows(db.get(), "SELECT name FROM customers WHERE city IS NULL"), (Texts { "Grace" }));
        EXPECT_EQ(rows(db.get(), "SELECT id, born FROM customers WHERE born IS NOT NULL"), (Texts { "1|1815" }));
        EXPECT_EQ(rows(db.get(), "SELECT c.name, o.item FROM customers c, orders o WHERE c.id = o.customer"),
                  (Texts { "Ada|engine" }));
        databaseSQLExecute(db.get(), TALVstring::FromCString("INSERT INTO customers (id, name) VALUES (1, 'Again')").record());
        EXPECT_EQ(databaseErrorCodeGetter(db.get(), 0), 2005);
        databaseClose(db.get());
    }
    HeldObject db(openTALVDatabase(file.get()));
    ASSERT_TRUE(db.get());
    EXPECT_EQ(rows(db.get(), "SELECT id, name FROM customers WHERE id > 1"), (Texts { "2|Alan", "3|Grace" }));
    EXPECT_EQ(rows(db.get(), "SELECT item FROM orders"), (Texts { "engine" }));
    databaseClose(db.get());
}

}   // namespace
