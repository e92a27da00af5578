// tests/database/database_query_test.cpp
//
// DatabaseQuery: the parameter put in place of "%1" as a literal, running
// and re-running, receivers told to reload, QueryComplete.
#include "tests/database/fake_engine.h"

#include "runtime/objects/builtin_interfaces.h"
#include "tests/support/builtin_subclass.h"

#include <gtest/gtest.h>

using namespace fake;

namespace {

TEST(DatabaseQuery, TheParameterGoesInAsALiteral)
{
    // The place of "%1" decides what is added. Outside quotes the value gets single quotes and its
    // own are doubled; inside quotes just that kind of quote is doubled and none are added. In
    // brackets the "]" is dropped, so the name cannot end early. An unset parameter gives an empty
    // literal.
    struct Case {
        char const* sql;
        char const* parameter;   // nil: unset
        char const* expected;
    };
    // In the fifth case the doubled quote of 'it''s does not end the literal, so the first "%1" is
    // still inside it and the second is outside: a' becomes a'' in the first and 'a''' in the
    // second. A "%" not followed by 1 stays, so "%%1" keeps its first "%".
    Case const cases[] = {
        { "SELECT * FROM t WHERE id = %1", "7", "SELECT * FROM t WHERE id = '7'" },
        { "SELECT * FROM t WHERE n = %1", "x' OR '1'='1", "SELECT * FROM t WHERE n = 'x'' OR ''1''=''1'" },
        { "SELECT * FROM t WHERE n LIKE '%1%'", "O'Ha", "SELECT * FROM t WHERE n LIKE 'O''Ha%'" },
        { "SELECT * FROM t WHERE n = \"%1\"", "say \"hi\" 'x'", "SELECT * FROM t WHERE n = \"say \"\"hi\"\" 'x'\"" },
        { "SELECT 'it''s %1', %1", "a'", "SELECT 'it''s a''', 'a'''" },
        { "SELECT * FROM [%1]", "t] WHERE 1=1", "SELECT * FROM ['t WHERE 1=1']" },
        { "SELECT %1, '%1'", nullptr, "SELECT '', ''" },
        { "SELECT 100%, %%1", "x", "SELECT 100%, %'x'" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.sql);
        // A nil C string stands for a parameter that was never set and becomes a default
        // TALVstring, apart from the texts made by str().
        TALVstring parameter = c.parameter ? str(c.parameter) : TALVstring();
        EXPECT_EQ(text(SubstituteQueryParameter(str(c.sql).record(), parameter.record()).record()), c.expected);
    }
}

// The receiver's methods and the event handler are plain functions with no state of their own, so
// they share this list. It keeps them in one order, which is how the tests see that the reload
// comes before QueryComplete.
std::vector<std::string> g_events;

void reload(RuntimeObject*) { g_events.push_back("listDataReload"); }
// Serves both the inserted and the removed notification. The tests expect no "row" entry, so a
// query that sent one would show up as an extra event.
void row_changed(RuntimeObject*, int32_t) { g_events.push_back("row"); }
void query_complete(RuntimeObject*) { g_events.push_back("QueryComplete"); }

// Builds a class with the three list methods on the first call and looks it up again on later
// ones. The definition and its tables are static because the class goes on referring to them after
// this returns.
RuntimeClass* receiver_class()
{
    static ObjectDefinition s_definition;
    static ParameterDefinition row[] = { { "v", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} } };
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD("listDataInsertedRow", nullptr, row, 1, row_changed),
        CLASS_TABLE_METHOD("listDataRemovedRow", nullptr, row, 1, row_changed),
        CLASS_TABLE_METHOD("listDataReload", nullptr, nullptr, 0, reload),
    };
    // The name is empty until DefinitionBegin has run, so its length tells whether the definition
    // was filled in before. Filling it twice would add the methods and the interface again.
    if (!s_definition.className.Length()) {
        DefinitionBegin(&s_definition, "TestListReceiver", sizeof(RuntimeObject), ObjectClassDefinition());
        ClassAddMethods(&s_definition, methods, 3);
        ObjectDefinitionAddInterface(&s_definition, listDataNotificationReceiverDefinition());
        // Set last, once the methods and the interface are in place.
        s_definition.built = 1;
    }
    return LookupObjectDefinition(&s_definition);
}

class DatabaseQueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The events are global, so those of an earlier test are dropped before the query exists.
        g_events.clear();
        // The subclass exists to have query_complete as its event handler. It is static, so one
        // class serves each test in the fixture while the query itself is made new.
        static RuntimeClass* const s_class = MakeBuiltinSubclass(DatabaseQueryDefinition(), "TestQuery",
                                                                 sizeof(DatabaseQueryObject), query_complete);
        m_query.reset(RuntimeNewObject(s_class));
        m_receiver.reset(RuntimeNewObject(receiver_class()));
        databaseQueryAddLDNR(m_query.get(), m_receiver.get());
    }

    // Lets a test look at fields of the object, such as hasRun and suppressionDepth.
    DatabaseQueryObject* query() { return reinterpret_cast<DatabaseQueryObject*>(m_query.get()); }

    // The engine and its table are declared before the query and receiver and are therefore
    // destroyed after them. The query can hold a database that points to both.
    Engine m_engine;
    DBEngineDefinition m_table = fullEngineTable();
    Held m_query;
    Held m_receiver;
};

TEST_F(DatabaseQueryTest, RunningSelectsTheSubstitutedTextAndTellsTheReceivers)
{
    Held db(TALVdbDatabaseFromDBDatabase(&m_engine, &m_table));
    // Properties are stored by their offset in the object. Setting the database and the SQL runs
    // nothing: the two statements found below come from the two calls that set the parameter.
    objSetter(m_query.get(), int32_t(offsetof(DatabaseQueryObject, database)), db.get());
    stringSetter(m_query.get(), int32_t(offsetof(DatabaseQueryObject, sqlQuery)),
                 str("SELECT * FROM t WHERE id = %1").record());
    databaseQuerySetParameter(m_query.get(), str("7").record());
    databaseQuerySetParameter(m_query.get(), str("8").record());
    EXPECT_EQ(m_engine.selected, (std::vector<std::string> { "SELECT * FROM t WHERE id = '7'",
                                                             "SELECT * FROM t WHERE id = '8'" }));
    EXPECT_EQ(g_events, (std::vector<std::string> { "listDataReload", "QueryComplete", "listDataReload",
                                                    "QueryComplete" }));
    // Without a result (the engine found nothing) there are no rows.
    EXPECT_EQ(databaseQueryGetCount(m_query.get()), 0);
    EXPECT_EQ(databaseQueryGetRow(m_query.get(), 1), nullptr);
    // The count is 0 because there was no result, which must not be mistaken for a query that has
    // not run. A third statement here would mean GetCount had run it again.
    EXPECT_EQ(m_engine.selected.size(), 2u) << "GetCount runs only a query that has not run";
}

TEST_F(DatabaseQueryTest, TheFirstGetCountRunsWithoutNotifying)
{
    Held db(TALVdbDatabaseFromDBDatabase(&m_engine, &m_table));
    objSetter(m_query.get(), int32_t(offsetof(DatabaseQueryObject, database)), db.get());
    stringSetter(m_query.get(), int32_t(offsetof(DatabaseQueryObject, sqlQuery)), str("SELECT * FROM t").record());
    // Asking for the count of a query that has not run makes it run. The receiver is likely to be
    // the one asking, so it is not told to reload; QueryComplete still fires.
    EXPECT_EQ(databaseQueryGetCount(m_query.get()), 0);
    EXPECT_EQ(g_events, (std::vector<std::string> { "QueryComplete" }));
    // The depth has to be back at 0, or the explicit run that follows would not reach the
    // receiver.
    EXPECT_EQ(query()->suppressionDepth, 0);
    databaseQueryRunQuery(m_query.get());
    EXPECT_EQ(g_events, (std::vector<std::string> { "QueryComplete", "listDataReload", "QueryComplete" }));
    // With the receiver removed, a run leaves just the event.
    databaseQueryRemoveLDNR(m_query.get(), m_receiver.get());
    g_events.clear();
    databaseQueryRunQuery(m_query.get());
    EXPECT_EQ(g_events, (std::vector<std::string> { "QueryComplete" }));
}

TEST_F(DatabaseQueryTest, WithoutADatabaseNothingRunsButQueryCompleteFires)
{
    stringSetter(m_query.get(), int32_t(offsetof(DatabaseQueryObject, sqlQuery)), str("SELECT 1").record());
    EXPECT_EQ(databaseQueryGetCount(m_query.get()), 0);
    // The attempt counts as a run even with no database, so later counts do not start it again. An
    // explicit RunQuery still sends both notifications.
    EXPECT_EQ(query()->hasRun, 1) << "not tried again";
    g_events.clear();
    databaseQueryRunQuery(m_query.get());
    EXPECT_EQ(g_events, (std::vector<std::string> { "listDataReload", "QueryComplete" }));
    EXPECT_EQ(databaseQueryGetCount(m_query.get()), 0);
    EXPECT_EQ(databaseQueryGetRow(m_query.get(), 0), nullptr);
}

// The rows of a result are kept in a ScrollableCursor and fetched by number,
// each as a DatabaseRecord of texts in column order; a NULL reads as the
// empty text and a text keeps its encoding.
TEST_F(DatabaseQueryTest, TheResultRowsAreFetchedByNumber)
{
    DBCursorDefinition cursorTable = fullCursorTable();
    // With a schema table set, the fake engine answers the SELECT with schemaCursor, which is how
    // this query gets rows.
    m_engine.schemaTable = &cursorTable;
    m_engine.schemaCursor.columns = { "id", "name" };
    // The literal is split before the last letter because "e" is a hexadecimal digit and would be
    // taken into the \x9F escape. The default Value in the second row is the NULL.
    m_engine.schemaCursor.rows = { { scalar(kDBTypeInteger, int32_t(7)), bytes(kDBTypeText, "Gr\xC3\xBC\xC3\x9F" "e") },
                                   { scalar(kDBTypeInteger, int32_t(8)), Value {} } };
    Held db(TALVdbDatabaseFromDBDatabase(&m_engine, &m_table));
    objSetter(m_query.get(), int32_t(offsetof(DatabaseQueryObject, database)), db.get());
    stringSetter(m_query.get(), int32_t(offsetof(DatabaseQueryObject, sqlQuery)), str("SELECT * FROM t").record());
    ASSERT_EQ(databaseQueryGetCount(m_query.get()), 2);
    // Rows are numbered from 1, so with two rows both 0 and 3 are outside and give nil.
    EXPECT_EQ(databaseQueryGetRow(m_query.get(), 0), nullptr);
    EXPECT_EQ(databaseQueryGetRow(m_query.get(), 3), nullptr);
    std::vector<std::vector<std::string>> rows;
    // The last row is asked for first, so the second fetch has to go back to a row already passed.
    for (int32_t v : { 2, 1 }) {
        Held record(databaseQueryGetRow(m_query.get(), v));
        ASSERT_NE(record.get(), nullptr);
        std::vector<std::string> texts;
        for (RecordColumn* c = reinterpret_cast<DatabaseRecordObject*>(record.get())->columns; c; c = c->next) {
            // Each value arrives as text whatever the engine's type was, the integer 7 as "7". The
            // columns have no names, so their order in the list is what identifies them.
            EXPECT_EQ(c->type, kDBTypeChar);
            EXPECT_EQ(c->name, nullptr);
            texts.push_back(text(c->value));
        }
        rows.push_back(texts);
    }
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>> { { "8", "" }, { "7", "Gr\xC3\xBC\xC3\x9F" "e" } }));
    Held first(databaseQueryGetRow(m_query.get(), 1));
    // The second column is the name. Its record is borrowed from the row, so first has to stay
    // held while it is read.
    StringRecord* name = reinterpret_cast<DatabaseRecordObject*>(first.get())->columns->next->value;
    EXPECT_EQ(TALVstring::share(name).Encoding(), kEncodingUnknown) << "a field's bytes keep their own tag";
}

} // namespace
