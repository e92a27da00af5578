// The application's ways to the built-in engine: the global functions over
// a FolderItem, the TALVDatabaseOldFormat class, and "talvdb" references
// resolved against the executable's folder.
#include "database/classes/database_classes.h"
#include "database/classes/database_shutdown_context.h"
#include "database/engine/engine_cursors.h"
#include "database/engine/engine_database.h"
#include "database/engine/talvdb_database_class.h"
#include "platform/files/paths.h"
#include "platform/process/modules.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "tests/files/folder_item_support.h"

#include <unistd.h>

namespace {

// These tests create, fill, close and reopen built-in engine databases in real files, then check
// what each route to the engine lets through. A runtime object wraps every connection; the helpers
// reach through it to the engine table and the engine's own database, so rows are written and read
// without SQL text. make_table does not commit, so a test must commit or close before it expects
// the row in the file. A file has one writer at a time, which is why the order of closing and
// opening matters throughout.
class TalvdbDatabaseTest : public FolderItemFolder {
protected:
    static DatabaseObject* db(HeldObject const& object) { return AsDatabase(object.get()); }
    static EngineDatabase* engine(HeldObject const& object)
    {
        return static_cast<EngineDatabase*>(db(object)->engineDatabase);
    }
    static void make_table(HeldObject const& object, char const* table, char const* value)
    {
        TALVstring name = TALVstring::FromCString("v");
        ColumnDefinition column { nullptr, name.record(), kDBTypeChar, 1 };
        TALVstring tableName = TALVstring::FromCString(table);
        db(object)->engineTable->createTable(engine(object), tableName.record(), &column, nullptr, 0);
        TALVstring text = TALVstring::FromCString(value);
        RecordColumn row { nullptr, name.record(), text.record(), 0 };
        db(object)->engineTable->addTableRecord(engine(object), tableName.record(), &row);
    }
    // The values of column v of a table, read through a RecordSet.
    static std::vector<std::string> values(HeldObject const& object, char const* table)
    {
        // The null last argument asks for no condition, and the star selects every column, so the
        // cursor covers the whole table.
        TALVstring star = TALVstring::FromCString("*");
        SelectionNode all { nullptr, star.record() };
        HeldObject set(db(object)->engineTable->getTableCursor(engine(object), TALVstring::FromCString(table).record(),
                                                               &all, nullptr));
        std::vector<std::string> found;
        // The marker keeps a table that cannot be read apart from an empty one, which gives an
        // empty vector.
        if (!set.get())
            return { "(no set)" };
        // The end is tested before the first move, because the cursor already stands on its first
        // row when it is handed out.
        while (!cursorEOFGetter(set.get(), 0)) {
            HeldObject field(cursorGetFieldByName(set.get(), TALVstring::FromCString("v").record()));
            found.push_back(utf8_of(cursorFieldStringValueGetter(field.get(), 0)));
            cursorMoveNext(set.get());
        }
        cursorClose(set.get());
        return found;
    }
};

TEST_F(TalvdbDatabaseTest, CreateCloseAndOpenThroughFolderItems)
{
    HeldObject file(item("app.db"));
    {
        // The inner block releases the first object before the file is opened again, so the row
        // can only come from the file.
        HeldObject created(newTALVDatabase(file.get()));
        ASSERT_TRUE(created.get());
        make_table(created, "notes", "kept");
        databaseCommit(created.get());
        databaseClose(created.get());
        EXPECT_EQ(databaseErrorCodeGetter(created.get(), 0), 0) << "the closed record still answers";
    }
    HeldObject opened(openTALVDatabase(file.get()));
    ASSERT_TRUE(opened.get());
    EXPECT_EQ(values(opened, "notes"), (std::vector<std::string> { "kept" }));
    // A file still held open for writing is refused.
    HeldObject second(openTALVDatabase(file.get()));
    EXPECT_FALSE(second.get());
    databaseClose(opened.get());

    // Creating over an existing file leaves an empty database.
    HeldObject fresh(newTALVDatabase(file.get()));
    ASSERT_TRUE(fresh.get());
    std::vector<std::string> catalog;
    // Null keys leave the walk unbounded, so it visits every entry of the file's catalog in key
    // order.
    std::unique_ptr<BTreeCursor> walk(new BTreeCursor(engine(fresh)->file, nullptr, nullptr, nullptr, 0));
    while (walk->NextMatch()) {
        uint8_t* entry = walk->CurrentEntry();
        // An entry holds its name's length as four big-endian bytes at offset 14 and the name from
        // 18: for "sys$blob" the length is 8 and the name fills bytes 18 to 25. The name is not
        // terminated by this reading, so the length must be passed.
        catalog.emplace_back(reinterpret_cast<char const*>(entry + 18), GetBigEndian32(entry + 14));
    }
    walk.reset();
    EXPECT_EQ(catalog, (std::vector<std::string> { "sys$blob", "sys$fields", "sys$tables" }));
    // The table written earlier is gone, so no cursor is made and the marker comes back.
    EXPECT_EQ(values(fresh, "notes"), (std::vector<std::string> { "(no set)" }));
    HeldObject tables(db(fresh)->engineTable->getTableSchemaCursor(engine(fresh)));
    ASSERT_TRUE(tables.get());
    EXPECT_TRUE(cursorEOFGetter(tables.get(), 0)) << "sys$tables is empty";
    cursorClose(tables.get());
    // Both failures give a null object: a null folder item cannot name a file, and opening does
    // not create one that is missing.
    EXPECT_FALSE(newTALVDatabase(nullptr));
    EXPECT_FALSE(openTALVDatabase(item("missing.db")));
}

TEST_F(TalvdbDatabaseTest, TheClassConnectsAndCreatesItsFile)
{
    // The object lives behind a pointer so that the test can destroy it halfway and then look at
    // the file.
    auto object = std::make_unique<HeldObject>(CreateInstance(TALVDatabaseOldFormatDefinition()));
    ASSERT_TRUE(object->get());
    EXPECT_TRUE(RuntimeObjectIsa(object->get(), LookupObjectDefinition(DatabaseDefinition())));
    // The engine table is in place from construction, before there is a file or a connection.
    EXPECT_EQ(db(*object)->engineTable, &TalvdbEngineDefinition);
    EXPECT_FALSE(TALVDatabaseConnect(object->get()));
    EXPECT_EQ(db(*object)->errorCode, 1);
    EXPECT_EQ(utf8_of(TALVstring::share(db(*object)->errorMessage)), "A Database file was not specified");
    EXPECT_FALSE(TALVDatabaseCreateDatabaseFile(object->get()));

    HeldObject first(item("first.db"));
    TALVDatabaseFolderItemSetter(object->get(), 0, first.get());
    HeldObject got(TALVDatabaseFolderItemGetter(object->get(), 0));
    // The getter hands back the very object that was set, so identity is compared and not just the
    // path.
    EXPECT_EQ(got.get(), first.get());
    EXPECT_FALSE(TALVDatabaseConnect(object->get())) << "no file yet";
    ASSERT_TRUE(TALVDatabaseCreateDatabaseFile(object->get()));
    // Creating the file also connects the object: it is registered as open, and the next line
    // writes through it without a call to Connect.
    EXPECT_TRUE(IsRegisteredOpenDatabase(object->get()));
    make_table(*object, "t", "one");
    // Kept to show that a refused Connect leaves the existing connection in place, not closed or
    // replaced.
    EngineDatabase* connection = engine(*object);
    EXPECT_FALSE(TALVDatabaseConnect(object->get())) << "its own file is held open";
    EXPECT_EQ(engine(*object), connection);

    // Connecting to another file closes the first connection.
    HeldObject second(item("second.db"));
    {
        HeldObject other(newTALVDatabase(second.get()));
        make_table(other, "u", "two");
        // The other object has to let go of second.db here, or the Connect below would be refused.
        databaseClose(other.get());
    }
    TALVDatabaseFolderItemSetter(object->get(), 0, second.get());
    ASSERT_TRUE(TALVDatabaseConnect(object->get()));
    EXPECT_EQ(values(*object, "u"), (std::vector<std::string> { "two" }));
    TALVDatabaseFolderItemSetter(object->get(), 0, first.get());
    // Coming back to first.db works only if the switch to second.db released it. Row "one" was
    // never committed by the test, so finding it shows that the close did so.
    ASSERT_TRUE(TALVDatabaseConnect(object->get()));
    EXPECT_EQ(values(*object, "t"), (std::vector<std::string> { "one" })) << "closing committed";
    object.reset();
    HeldObject again(openTALVDatabase(first.get()));
    EXPECT_TRUE(again.get()) << "destroying the object closed its file";
}

// The executable placed in a folder whose name goes beyond ASCII, once with
// a character the ANSI code page holds and once with characters it has not:
// a reference opens the file beside it all the same.
TEST_F(TalvdbDatabaseTest, ReferencesOpenFilesBesideAnExecutableInAFolderOfAnyName)
{
    // Puts the path in force for one scope. The platform is given a pointer to m_path, so the
    // string lives as long as the setting, and the destructor withdraws it before the string goes.
    struct ExecutableAt {
        explicit ExecutableAt(std::string const& path) : m_path(path) { PlatformSetExecutablePathForTesting(&m_path); }
        ~ExecutableAt() { PlatformSetExecutablePathForTesting(nullptr); }
        std::string m_path;
    };
    for (std::string const folder : { "jos\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC" }) {
        SCOPED_TRACE(folder);
        ASSERT_TRUE(shell("mkdir '" + folder + "'"));
        EngineDatabase* made = CreateEngineDatabase(utf8_text(windows(folder + "\\beside.db")));
        ASSERT_TRUE(made);
        // The file must be closed before the reference is tried, since a file held open for
        // writing is refused.
        TalvdbCloseDatabase(made);
        ReleaseClosedEngineDatabase(made);
        // Only the path matters: no executable named "app" is ever put in the folder.
        ExecutableAt executable(host(folder + "/app"));
        std::string const reference = "Zbeside.db";
        HeldObject opened(OpenTALVDatabaseReference(reference.data(), uint32_t(reference.size())));
        EXPECT_TRUE(opened.get());
        if (opened.get())
            databaseClose(opened.get());
    }
}

TEST_F(TalvdbDatabaseTest, ReferencesOpenFilesBesideTheExecutable)
{
    // The zeroed buffer and the size less one leave a terminator at the end even if the path is
    // cut.
    char module[1024] = {};
    GetModuleFileNameA(nullptr, module, sizeof module - 1);
    std::string folder(module);
    // Cuts after the last backslash and keeps it, so "C:\bin\test.exe" becomes "C:\bin\" and a
    // name can be appended directly.
    folder.erase(folder.rfind('\\') + 1);
    // The process id keeps test runs that share this folder from meeting each other's files.
    std::string name = "talvdb-reference-" + std::to_string(getpid()) + ".db";
    std::string host;
    ASSERT_EQ(PlatformHostPathFromAnsi(folder + name, host), 0u);
    std::string subHost;
    ASSERT_EQ(PlatformHostPathFromAnsi(folder + "sub-" + name, subHost), 0u);
    ASSERT_TRUE(shell("mkdir -p '" + subHost + "'"));
    for (std::string const& where : { folder + name, folder + "sub-" + name + "\\" + name }) {
        EngineDatabase* made = CreateEngineDatabase(TALVstring::FromCString(where.c_str()));
        ASSERT_TRUE(made) << where;
        TalvdbCloseDatabase(made);
        ReleaseClosedEngineDatabase(made);
    }
    // The rows show the form of a reference. A leading Z is required. In the first row the part
    // after the first \x01 is empty, and the last name of the colon path is found beside the
    // executable; in the third that part is itself a path, with colons between folders, below the
    // executable's folder.
    struct Case {
        std::string reference;
        bool opens;
    } const cases[] = {
        { "ZHD:Projects:Old:" + name + "\x01\x01x", true },
        { "Z" + name, true },
        { "Zignored\x01sub-" + name + ":" + name + "\x01", true },
        { "Zignored\x01nothing-here.db", false },
        { "Y" + name, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.reference);
        HeldObject opened(OpenTALVDatabaseReference(c.reference.data(), uint32_t(c.reference.size())));
        EXPECT_EQ(opened.get() != nullptr, c.opens);
        if (opened.get())
            databaseClose(opened.get());
    }
    std::string reference = "Z" + name;
    // The same reference goes through the lookup by type name, which must lead to the same opener.
    HeldObject byType(OpenDatabaseByType(TALVstring::FromCString("talvdb").record(), reference.data(),
                                         uint32_t(reference.size())));
    EXPECT_TRUE(byType.get());
    if (byType.get())
        databaseClose(byType.get());
    // These files lie in the executable's folder, outside the test's own, so they are removed by
    // hand, along with the journal.
    EXPECT_TRUE(shell("rm -rf '" + host + "' '" + host + "-journal' '" + subHost + "'"));
}

}   // namespace
