// Database files damaged in one place each, read through SQL: every one is
// refused when opened, or its reads report the damage, or they give the
// rows the file held; none gives other rows without an error. The damage is
// made in place by a small image helper that finds the pages of a table.
#include "database/classes/database_classes.h"
#include "database/engine/database_check.h"
#include "database/engine/engine_database.h"
#include "database/engine/talvdb_database_class.h"
#include "runtime/objects/class_registry.h"
#include "tests/files/folder_item_support.h"

#include <cstring>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Texts = std::vector<std::string>;

uint32_t be32(uint8_t const* bytes) { return GetBigEndian32(bytes); }

// A database file's bytes and the trees in them, found as the engine finds
// them: the catalog from the header, a table's root from its catalog entry.
class FileImage {
public:
    explicit FileImage(std::string bytes) : m_bytes(std::move(bytes)) { }
    std::string const& bytes() const { return m_bytes; }
    uint32_t page_count() const { return uint32_t((m_bytes.size() - 64) / kPageSize); }
    uint8_t* page(uint32_t n) { return reinterpret_cast<uint8_t*>(m_bytes.data()) + 64 + size_t(n) * kPageSize; }
    uint8_t* entry(uint32_t n, uint32_t index)
    {
        uint8_t* at = page(n) + kPageHeaderSize;
        for (uint32_t i = 0; i < index; ++i)
            at += GetBigEndian16(at);
        return at;
    }
    uint32_t entry_count(uint32_t n)
    {
        uint32_t count = 0;
        for (uint32_t at = 0; at < GetBigEndian16(page(n) + 16); at += GetBigEndian16(page(n) + kPageHeaderSize + at))
            ++count;
        return count;
    }
    // The pages of a tree in the order of a walk, interior pages first at
    // each level.
    void tree(uint32_t root, std::vector<uint32_t>& interiors, std::vector<uint32_t>& leaves)
    {
        if (be32(page(root)) != kInteriorPageKind) {
            leaves.push_back(root);
            return;
        }
        interiors.push_back(root);
        for (uint32_t i = 0; i < entry_count(root); ++i)
            tree(be32(entry(root, i) + 8), interiors, leaves);
    }
    // The catalog entry of a storage name.
    uint8_t* catalog_entry(std::string const& name)
    {
        std::vector<uint32_t> interiors, leaves;
        tree(HeaderCatalogRoot(reinterpret_cast<uint8_t const*>(m_bytes.data())), interiors, leaves);
        for (uint32_t leaf : leaves)
            for (uint32_t i = 0; i < entry_count(leaf); ++i) {
                uint8_t* e = entry(leaf, i);
                if (std::string(reinterpret_cast<char*>(e) + 18, be32(e + 14)) == name)
                    return e;
            }
        return nullptr;
    }
    uint32_t root(std::string const& name) { return be32(catalog_entry(name) + 10); }
    void cut(size_t length) { m_bytes.resize(length); }
    uint8_t* header() { return reinterpret_cast<uint8_t*>(m_bytes.data()); }
    std::vector<uint32_t> leaves(std::string const& name)
    {
        std::vector<uint32_t> interiors, leaves;
        tree(root(name), interiors, leaves);
        return leaves;
    }
    std::vector<uint32_t> interiors(std::string const& name)
    {
        std::vector<uint32_t> interiors, leaves;
        tree(root(name), interiors, leaves);
        return interiors;
    }

private:
    std::string m_bytes;
};

class DamagedDatabaseTest : public FolderItemFolder {
protected:
    void SetUp() override
    {
        FolderItemFolder::SetUp();
        HeldObject file(item("db"));
        HeldObject db(newTALVDatabase(file.get()));
        ASSERT_TRUE(db.get());
        exec(db.get(), "CREATE TABLE r (id integer, name varchar, PRIMARY KEY (id))");
        exec(db.get(), "CREATE TABLE q (id integer, pad varchar, PRIMARY KEY (id))");
        exec(db.get(), "CREATE TABLE b (id integer, note long varchar, PRIMARY KEY (id))");
        // Rows too long for two to share a leaf.
        exec(db.get(), "CREATE TABLE w (id integer, pad varchar, PRIMARY KEY (id))");
        for (int i = 0; i < 6; ++i)
            exec(db.get(), ("INSERT INTO w (id, pad) VALUES (" + std::to_string(i) + ", '" + std::string(5000, 'w')
                            + "')").c_str());
        std::string pad(200, 'p');
        for (int i = 0; i < 300; ++i) {
            std::string id = std::to_string(i);
            if (i < 40)
                exec(db.get(), ("INSERT INTO r (id, name) VALUES (" + id + ", 'n" + id + "')").c_str());
            exec(db.get(), ("INSERT INTO q (id, pad) VALUES (" + id + ", '" + pad + "')").c_str());
        }
        for (int i = 0; i < 3; ++i)
            exec(db.get(), ("INSERT INTO b (id, note) VALUES (" + std::to_string(i) + ", '" + std::string(9000, char('a' + i))
                            + "')").c_str());
        auto* engine = static_cast<EngineDatabase*>(AsDatabase(db.get())->engineDatabase);
        for (char const* table : { "r", "q", "b", "w" })
            m_storage[table] = std::to_string(FindTableId(engine, TALVstring::FromCString(table)));
        databaseClose(db.get());
        m_pristine = content("db");
        for (char const* sql : { kSelectR, kCountQ, kSelectQ, kSelectB, kJoin, kSelectW })
            m_expected[sql] = read("db", sql);
    }

    void exec(RuntimeObject* db, char const* sql)
    {
        databaseSQLExecute(db, TALVstring::FromCString(sql).record());
        ASSERT_EQ(databaseErrorCodeGetter(db, 0), 0) << sql;
    }
    // The rows of a SELECT, fields joined by "|", or what stopped them.
    Texts read(std::string const& name, char const* sql)
    {
        HeldObject file(item(name));
        HeldObject db(openTALVDatabase(file.get()));
        if (!db.get())
            return { "(refused)" };
        Texts found;
        {
            HeldObject set(databaseSQLSelect(db.get(), TALVstring::FromCString(sql).record()));
            int32_t count = set.get() ? cursorFieldCount(set.get(), 0) : 0;
            while (set.get() && !cursorEOFGetter(set.get(), 0) && !databaseErrorGetter(db.get(), 0)) {
                std::string row;
                for (int32_t i = 1; i <= count; ++i) {
                    HeldObject field(cursorGetFieldByIndex(set.get(), i));
                    row += (i > 1 ? "|" : "") + utf8_of(cursorFieldStringValueGetter(field.get(), 0));
                }
                found.push_back(row);
                cursorMoveNext(set.get());
            }
            if (set.get())
                cursorClose(set.get());
        }
        if (databaseErrorGetter(db.get(), 0))
            found = { "(reported " + std::to_string(databaseErrorCodeGetter(db.get(), 0)) + ": "
                      + utf8_of(databaseErrorStringGetter(db.get(), 0)) + ")" };
        databaseClose(db.get());
        return found;
    }
    // What Connect of a TALVDatabaseOldFormat over the file says: "connected"
    // or its error code and message.
    std::string connect(std::string const& name)
    {
        HeldObject object(CreateInstance(TALVDatabaseOldFormatDefinition()));
        HeldObject file(item(name));
        TALVDatabaseFolderItemSetter(object.get(), 0, file.get());
        if (TALVDatabaseConnect(object.get())) {
            std::string answer = databaseErrorGetter(object.get(), 0) ? "connected with an error" : "connected";
            databaseClose(object.get());
            return answer;
        }
        return std::to_string(databaseErrorCodeGetter(object.get(), 0)) + " "
               + utf8_of(databaseErrorStringGetter(object.get(), 0));
    }
    // The integrity check of a damaged copy ("refused" when it does not open).
    std::string check(std::function<void(FileImage&)> const& damage)
    {
        FileImage image(m_pristine);
        damage(image);
        put("damaged", image.bytes());
        EngineDatabase* db = OpenEngineDatabase(path("damaged"));
        if (!db)
            return "refused";
        std::string fault = CheckEngineDatabase(db);
        TalvdbCloseDatabase(db);
        ReleaseClosedEngineDatabase(db);
        return fault;
    }
    // What a damaged copy gives for the statement: "refused", "reported",
    // "correct", or the wrong rows themselves.
    std::string outcome(std::function<void(FileImage&)> const& damage, char const* sql)
    {
        FileImage image(m_pristine);
        damage(image);
        put("damaged", image.bytes());
        Texts rows = read("damaged", sql);
        if (rows == Texts { "(refused)" })
            return "refused";
        if (rows.size() == 1 && rows[0].rfind("(reported 2009: The database file is damaged", 0) == 0)
            return "reported";
        if (rows == m_expected[sql])
            return "correct";
        std::string wrong = "wrong:";
        for (size_t i = 0; i < rows.size() && i < 3; ++i)
            wrong += " " + rows[i].substr(0, 60);
        return wrong + " (" + std::to_string(rows.size()) + " rows)";
    }

    static constexpr char const* kSelectR = "SELECT * FROM r";
    static constexpr char const* kCountQ = "SELECT COUNT(*) FROM q";
    static constexpr char const* kSelectQ = "SELECT id FROM q";
    static constexpr char const* kJoin = "SELECT r.id, q.id FROM r, q WHERE r.id = q.id";
    static constexpr char const* kSelectB = "SELECT id, note FROM b";
    static constexpr char const* kSelectW = "SELECT id FROM w";
    std::string m_pristine;
    std::map<std::string, std::string> m_storage;   // table name to storage name
    std::map<std::string, Texts> m_expected;
};

TEST_F(DamagedDatabaseTest, TheFixtureReadsBack)
{
    EXPECT_EQ(m_expected[kSelectR].size(), 40u);
    EXPECT_EQ(m_expected[kCountQ], (Texts { "300" }));
    EXPECT_EQ(m_expected[kSelectB].size(), 3u);
    EXPECT_EQ(m_expected[kJoin].size(), 40u);
    FileImage image(m_pristine);
    EXPECT_FALSE(image.interiors(m_storage["q"]).empty()) << "q has more than one level";
    EXPECT_EQ(image.leaves(m_storage["w"]).size(), 6u) << "a leaf for each row of w";
    EXPECT_EQ(check([](FileImage&) {}), "");
}

TEST_F(DamagedDatabaseTest, DamageMetWhileReadingIsReported)
{
    std::string const r = m_storage["r"], q = m_storage["q"];
    struct Case {
        char const* why;
        std::function<void(FileImage&)> damage;
        char const* sql;
    } const cases[] = {
        { "a leaf's used count 2 too long",
          [&](FileImage& f) {
              uint8_t* p = f.page(f.leaves(r)[0]);
              PutBigEndian16(p + 16, uint16_t(GetBigEndian16(p + 16) + 2));
          },
          kSelectR },
        { "an interior page that names itself as a child",
          [&](FileImage& f) {
              uint32_t top = f.interiors(q)[0];
              PutBigEndian32(f.entry(top, 1) + 8, top);
          },
          kCountQ },
        { "an interior page whose child is a page of its own tree's path",
          [&](FileImage& f) {
              uint32_t top = f.interiors(q)[0];
              uint32_t last = f.entry_count(top) - 1;
              PutBigEndian32(f.entry(top, last) + 8, top);
          },
          kCountQ },
        { "an inner table of a join damaged where only its first rows lie",
          [&](FileImage& f) {
              uint8_t* p = f.page(f.leaves(q)[0]);
              PutBigEndian16(p + 16, uint16_t(GetBigEndian16(p + 16) + 2));
          },
          kJoin },
        { "an interior page's used past its entry area, its last separator stretched to it",
          [&](FileImage& f) {
              uint32_t top = f.interiors(q)[0];
              uint8_t* p = f.page(top);
              uint32_t used = GetBigEndian16(p + 16);
              uint8_t* last = f.entry(top, f.entry_count(top) - 1);
              uint32_t stretch = kMaxRecordBlockLength + 2 - used;
              PutBigEndian16(last, uint16_t(GetBigEndian16(last) + stretch));
              PutBigEndian16(p + 16, uint16_t(used + stretch));
          },
          kCountQ },
        { "an interior page whose child is the page count",
          [&](FileImage& f) { PutBigEndian32(f.entry(f.interiors(q)[0], 1) + 8, f.page_count()); }, kCountQ },
        { "a leaf of another tree as a child",
          [&](FileImage& f) {
              uint32_t top = f.interiors(q)[0];
              PutBigEndian32(f.entry(top, 1) + 8, f.leaves(r)[0]);
          },
          kCountQ },
        { "a table's root inside another tree",
          [&](FileImage& f) { PutBigEndian32(f.catalog_entry(r) + 10, f.leaves(q)[1]); },
          kSelectR },
        { "a BLOB page of another kind",
          [&](FileImage& f) {
              for (uint32_t leaf : f.leaves("sys$blob"))
                  PutBigEndian32(f.page(leaf), kCatalogLeafKind);
          },
          kSelectB },
        { "a BLOB piece gone",
          [&](FileImage& f) {
              uint32_t leaf = f.leaves("sys$blob")[0];
              f.entry(leaf, 0)[2] = kEntryDeleted;
          },
          kSelectB },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(outcome(c.damage, c.sql), "reported");
        EXPECT_NE(check(c.damage), "");
    }
}

// A record's fields are checked before the first of them is read, also
// when other records of its page were read before it: a damaged field at
// either end of a leaf, or in a BLOB's piece, is reported by the read that
// would use it and by a walk, and its row is never given.
TEST_F(DamagedDatabaseTest, ADamagedFieldIsReportedBeforeItsRecordIsRead)
{
    std::string const r = m_storage["r"];
    // The name field of a record of r: the second field, after the id.
    auto name_field = [](FileImage& f, uint32_t leaf, uint32_t index) {
        uint8_t* record = f.entry(leaf, index);
        return record + kRecordHeaderSize + FieldSize(record[kRecordHeaderSize + 1], record + kRecordHeaderSize + 2, 1000);
    };
    auto last_of = [](FileImage& f, uint32_t leaf) { return f.entry_count(leaf) - 1; };
    struct Case {
        char const* why;
        std::function<void(FileImage&)> damage;
        char const* before;   // read first, on the same open file: its row is sound
        char const* after;    // reads the damaged record
    } const cases[] = {
        { "the first record's text past its record",
          [&](FileImage& f) { PutBigEndian32(name_field(f, f.leaves(r)[0], 0) + 2, 0x7FFFFFFF); },
          "SELECT * FROM r WHERE id = 39", "SELECT * FROM r WHERE id = 0" },
        { "the last record's text one byte short of its field",
          [&](FileImage& f) {
              uint8_t* field = name_field(f, f.leaves(r)[0], last_of(f, f.leaves(r)[0]));
              PutBigEndian32(field + 2, GetBigEndian32(field + 2) - 1);
          },
          "SELECT * FROM r WHERE id = 0", "SELECT * FROM r WHERE id = 39" },
        { "the last record's field of an unknown type",
          [&](FileImage& f) { name_field(f, f.leaves(r)[0], last_of(f, f.leaves(r)[0]))[1] = 0x7F; },
          "SELECT * FROM r WHERE id = 1", "SELECT * FROM r" },
        { "a BLOB piece's field of an unknown type",
          [&](FileImage& f) {
              uint32_t leaf = f.leaves("sys$blob")[0];
              f.entry(leaf, last_of(f, leaf))[kRecordHeaderSize + 1] = 0x7F;
          },
          "SELECT id FROM b", kSelectB },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        FileImage image(m_pristine);
        c.damage(image);
        put("damaged", image.bytes());
        HeldObject file(item("damaged"));
        HeldObject db(openTALVDatabase(file.get()));
        ASSERT_TRUE(db.get());
        // The rows a statement gives, and the error code after it.
        auto select = [&](char const* sql) {
            Texts rows;
            HeldObject set(databaseSQLSelect(db.get(), TALVstring::FromCString(sql).record()));
            while (set.get() && !cursorEOFGetter(set.get(), 0) && !databaseErrorGetter(db.get(), 0)) {
                HeldObject field(cursorGetFieldByIndex(set.get(), cursorFieldCount(set.get(), 0)));
                rows.push_back(utf8_of(cursorFieldStringValueGetter(field.get(), 0)));
                cursorMoveNext(set.get());
            }
            if (set.get())
                cursorClose(set.get());
            int32_t code = databaseErrorGetter(db.get(), 0) ? databaseErrorCodeGetter(db.get(), 0) : 0;
            return std::make_pair(rows, code);
        };
        auto [soundRows, soundCode] = select(c.before);
        EXPECT_TRUE(soundCode == 0 || soundCode == 2009) << soundCode;
        if (soundCode == 0) {
            EXPECT_FALSE(soundRows.empty());
        }
        auto [rows, code] = select(c.after);
        EXPECT_EQ(code, 2009);
        databaseClose(db.get());
        EXPECT_EQ(outcome(c.damage, c.after), "reported");
        EXPECT_NE(check(c.damage), "");
    }
}

// A file cut to any length is refused, or opens with every table it had and
// reports what it lost where a read meets it: a table is never answered as
// one that does not exist.
TEST_F(DamagedDatabaseTest, AFileCutShortIsRefusedOrKeepsItsTables)
{
    size_t const pages = (m_pristine.size() - 64) / kPageSize;
    std::vector<size_t> lengths = { 0, 3, 40, 64, 64 + kPageSize / 2 };
    for (size_t n = 1; n < pages; ++n)
        for (size_t extra : { size_t(0), size_t(1), kPageSize / 2 })
            lengths.push_back(64 + n * kPageSize + extra);
    int refused = 0, opened = 0;
    for (size_t length : lengths) {
        SCOPED_TRACE(length);
        auto cut = [length](FileImage& f) { f.cut(length); };
        bool wholePages = length >= 64 && (length - 64) % kPageSize == 0;
        std::string first = outcome(cut, kSelectR);
        if (first == "refused") {
            ++refused;
            // Below four bytes nothing says it was a database file.
            if (length >= 4) {
                std::string answer = connect("damaged");
                EXPECT_EQ(answer.rfind("2009 The database file is damaged", 0), 0u) << answer;
            }
            continue;
        }
        ++opened;
        EXPECT_TRUE(wholePages) << "a file cut inside a page is refused";
        EXPECT_TRUE(first == "reported" || first == "correct") << first;
        for (char const* sql : { kCountQ, kSelectQ, kSelectB, kJoin }) {
            std::string found = outcome(cut, sql);
            EXPECT_TRUE(found == "reported" || found == "correct") << sql << ": " << found;
        }
        EXPECT_NE(check(cut), "");
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(opened, 0) << "cuts that leave the catalog and system tables whole open";
}

// Connect says why a file was refused; once the file is sound again it
// connects, and the error is gone.
TEST_F(DamagedDatabaseTest, ConnectTellsWhyAFileIsRefused)
{
    auto in_transaction = [](FileImage& f) { SetHeaderInTransaction(f.header(), true); };
    struct Case {
        char const* why;
        std::function<void(FileImage&)> damage;
        char const* journal;   // nil: none
        char const* answer;
    } const cases[] = {
        { "cut inside a page", [](FileImage& f) { f.cut(f.bytes().size() - 100); }, nullptr,
          "2009 The database file is damaged: page " },
        { "a catalog entry whose root lies past the file",
          [&](FileImage& f) { PutBigEndian32(f.catalog_entry(m_storage["q"]) + 10, 100000); }, nullptr,
          "2009 The database file is damaged: page 0" },
        { "a catalog entry whose root is the page count",
          [&](FileImage& f) { PutBigEndian32(f.catalog_entry(m_storage["q"]) + 10, f.page_count()); }, nullptr,
          "2009 The database file is damaged: page 0" },
        { "a catalog entry whose name's length word is one too long",
          [&](FileImage& f) {
              uint8_t* entry = f.catalog_entry(m_storage["q"]);
              PutBigEndian32(entry + 14, GetBigEndian32(entry + 14) + 1);
          },
          nullptr, "2009 The database file is damaged: page 0" },
        { "a leaf of sys$fields that fails its checks",
          [](FileImage& f) {
              uint8_t* p = f.page(f.leaves("sys$fields")[0]);
              PutBigEndian16(p + 16, uint16_t(GetBigEndian16(p + 16) + 2));
          },
          nullptr, "2009 The database file is damaged: page " },
        { "left in a transaction, its journal damaged", in_transaction, "TJR3 not a journal at all",
          "2010 The database's rollback journal is damaged" },
        { "left in a transaction, its journal of an older kind", in_transaction, "TJR2",
          "2010 The database's rollback journal was written by an older version and cannot be proven whole" },
        { "left in a transaction without its journal", in_transaction, nullptr,
          "2010 The database's rollback journal is missing" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        FileImage image(m_pristine);
        c.damage(image);
        put("damaged", image.bytes());
        shell("rm -f damaged-journal");
        if (c.journal)
            put("damaged-journal", c.journal);
        std::string answer = connect("damaged");
        EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << answer;
        EXPECT_TRUE(content("damaged") == image.bytes()) << "nothing written";
        if (c.journal) {
            EXPECT_EQ(content("damaged-journal"), c.journal);
        }
    }
    // An older backup put back beside a newer journal (a process died in
    // the transaction after the one the backup lacks): the journal is sound
    // but of another state of the file, and the message says what opens it.
    put("newer", m_pristine);
    shell("rm -f newer-journal");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HeldObject file(item("newer"));
        HeldObject db(openTALVDatabase(file.get()));
        databaseSQLExecute(db.get(), TALVstring::FromCString("INSERT INTO r (id, name) VALUES (1000, 'a')").record());
        databaseCommit(db.get());
        databaseSQLExecute(db.get(), TALVstring::FromCString("INSERT INTO r (id, name) VALUES (1001, 'b')").record());
        _exit(databaseErrorGetter(db.get(), 0) ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string const journal = content("newer-journal");
    ASSERT_EQ(journal.substr(0, 4), "TJR7");
    put("damaged", m_pristine);
    put("damaged-journal", journal);
    EXPECT_EQ(connect("damaged"), "2010 The database's rollback journal belongs to another database file or to "
                                  "another state of this one; moving the journal aside opens the file as it stands");
    EXPECT_TRUE(content("damaged") == m_pristine) << "nothing written";
    EXPECT_TRUE(content("damaged-journal") == journal);
    shell("mv damaged-journal aside");
    EXPECT_EQ(connect("damaged"), "connected");
    EXPECT_EQ(read("damaged", kSelectR), m_expected[kSelectR]) << "the file as it stands";
    shell("rm -f damaged-journal");
    put("damaged", m_pristine);
    EXPECT_EQ(connect("damaged"), "connected");
}

// A page that no tree reaches, or that is reached twice, is named by the
// check; a walk that comes to a leaf twice, or to leaves out of key order,
// reports the damage. A lost subtree reads as fewer rows: only the check
// can tell.
TEST_F(DamagedDatabaseTest, PagesLostOrReachedTwiceAreNamed)
{
    FileImage pristine(m_pristine);
    std::string const q = m_storage["q"], w = m_storage["w"];
    uint32_t const top = pristine.interiors(q)[0], wideTop = pristine.interiors(w)[0];
    std::vector<uint32_t> const leaves = pristine.leaves(q), wide = pristine.leaves(w);
    ASSERT_GE(pristine.entry_count(top), 5u);
    ASSERT_EQ(pristine.interiors(q).size(), 1u);
    auto page = [](uint32_t n) { return "page " + std::to_string(n); };
    auto point = [](uint32_t parent, uint32_t entry, uint32_t child) {
        return [=](FileImage& f) { PutBigEndian32(f.entry(parent, entry) + 8, child); };
    };
    auto remove_entries = [top](FileImage& f, uint32_t index, uint32_t count) {
        uint8_t* gone = f.entry(top, index);
        uint32_t length = uint32_t(f.entry(top, index + count) - gone);
        uint32_t used = GetBigEndian16(f.page(top) + 16);
        uint8_t* end = f.page(top) + kPageHeaderSize + used;
        std::memmove(gone, gone + length, size_t(end - gone - length));
        std::memset(end - length, 0, length);
        PutBigEndian16(f.page(top) + 16, uint16_t(used - length));
    };
    // Two leaves lost: a run when their pages are neighbours.
    Texts twoLost = { page(leaves[2]) + " reached by no tree", page(leaves[3]) + " reached by no tree" };
    if (leaves[3] == leaves[2] + 1)
        twoLost = { "pages " + std::to_string(leaves[2]) + " to " + std::to_string(leaves[3]) + " reached by no tree" };
    struct Case {
        char const* why;
        std::function<void(FileImage&)> damage;
        char const* sql;
        char const* read;   // nil where a read cannot tell
        Texts faults;       // each found in what the check says
    } const cases[] = {
        { "an interior entry removed", [&](FileImage& f) { remove_entries(f, 1, 1); }, kSelectQ, nullptr,
          { page(leaves[1]) + " reached by no tree" } },
        { "two interior entries removed", [&](FileImage& f) { remove_entries(f, 2, 2); }, kSelectQ, nullptr,
          twoLost },
        { "a child pointed at the leaf before it", point(top, 2, leaves[1]), kSelectQ, "reported",
          { page(leaves[1]) + " reached twice", page(leaves[2]) + " reached by no tree" } },
        { "a child pointed at an earlier leaf", point(top, 4, leaves[0]), kSelectQ, "reported",
          { page(leaves[0]) + " reached twice", page(leaves[4]) + " reached by no tree" } },
        { "two children swapped",
          [&](FileImage& f) {
              point(top, 1, leaves[2])(f);
              point(top, 2, leaves[1])(f);
          },
          kSelectQ, "reported", { "outside its separators' bounds" } },
        { "leaves of one entry each: a child pointed at the leaf before it", point(wideTop, 3, wide[2]), kSelectW,
          "reported", { page(wide[2]) + " reached twice", page(wide[3]) + " reached by no tree" } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.read) {
            EXPECT_EQ(outcome(c.damage, c.sql), c.read);
        }
        std::string fault = check(c.damage);
        for (std::string const& text : c.faults)
            EXPECT_NE(fault.find(text), std::string::npos) << text << " in: " << fault;
    }
}

// An UPDATE that meets damage half way stops with the error, and the rows
// it changed before go back.
TEST_F(DamagedDatabaseTest, AnUpdateThatMeetsDamageChangesNothing)
{
    FileImage image(m_pristine);
    uint32_t top = image.interiors(m_storage["q"])[0];
    PutBigEndian32(image.entry(top, 1) + 8, top);
    put("damaged", image.bytes());
    HeldObject file(item("damaged"));
    HeldObject db(openTALVDatabase(file.get()));
    ASSERT_TRUE(db.get());
    databaseSQLExecute(db.get(), TALVstring::FromCString("UPDATE q SET pad = 'x'").record());
    EXPECT_EQ(databaseErrorCodeGetter(db.get(), 0), 2009);
    HeldObject set(databaseSQLSelect(db.get(), TALVstring::FromCString("SELECT pad FROM q WHERE id = 0").record()));
    ASSERT_TRUE(set.get());
    ASSERT_FALSE(cursorEOFGetter(set.get(), 0));
    HeldObject field(cursorGetFieldByIndex(set.get(), 1));
    EXPECT_EQ(utf8_of(cursorFieldStringValueGetter(field.get(), 0)), std::string(200, 'p'));
    cursorClose(set.get());
    databaseClose(db.get());
}

// Inserts in key order go straight to the end of a table once their cursor
// has found it: a damaged last leaf is reported on the first insert and on
// the next one alike.
TEST_F(DamagedDatabaseTest, InsertsThatMeetADamagedLeafAreReported)
{
    FileImage image(m_pristine);
    uint8_t* last = image.page(image.leaves(m_storage["q"]).back());
    PutBigEndian16(last + 16, uint16_t(GetBigEndian16(last + 16) + 2));
    put("damaged", image.bytes());
    HeldObject file(item("damaged"));
    HeldObject db(openTALVDatabase(file.get()));
    ASSERT_TRUE(db.get());
    for (char const* sql : { "INSERT INTO q (id, pad) VALUES (300, 'x')", "INSERT INTO q (id, pad) VALUES (301, 'y')" }) {
        SCOPED_TRACE(sql);
        databaseSQLExecute(db.get(), TALVstring::FromCString(sql).record());
        EXPECT_EQ(databaseErrorCodeGetter(db.get(), 0), 2009);
    }
    databaseClose(db.get());
}

// Damage that reads cannot see without checking the whole tree: the
// integrity check finds it, and a read gives no worse than wrong rows.
TEST_F(DamagedDatabaseTest, TheIntegrityCheckSeesEveryClassOfDamage)
{
    std::string const r = m_storage["r"], q = m_storage["q"];
    // The record's field of a column: column id at +10, type at +11 for
    // the first field, then the next one.
    auto field = [](uint8_t* record, uint32_t index) {
        uint8_t* at = record + 10;
        for (uint32_t i = 0; i < index; ++i)
            at += FieldSize(at[1], at + 2, 1000);
        return at;
    };
    struct Case {
        char const* why;
        std::function<void(FileImage&)> damage;
        char const* fault;   // the start of what the check says
    } const cases[] = {
        { "a leaf entry copied over its neighbour",
          [&](FileImage& f) {
              uint32_t leaf = f.leaves(q)[0];
              std::memcpy(f.entry(leaf, 1), f.entry(leaf, 0), GetBigEndian16(f.entry(leaf, 0)));
          },
          "equal keys" },
        { "a field's column id outside the table",
          [&](FileImage& f) { field(f.entry(f.leaves(r)[0], 3), 1)[0] = 7; },
          "column 7 outside the table" },
        { "a column id repeated in a record",
          [&](FileImage& f) {
              uint8_t* record = f.entry(f.leaves(r)[0], 3);
              field(record, 1)[0] = field(record, 0)[0];
          },
          "column 0 twice in a record" },
        { "a catalog root inside another tree",
          [&](FileImage& f) { PutBigEndian32(f.catalog_entry(r) + 10, f.leaves(q)[1]); },
          "was not made as a root" },
        { "a leaf copied over the next one",
          [&](FileImage& f) {
              std::vector<uint32_t> leaves = f.leaves(q);
              std::memcpy(f.page(leaves[2]), f.page(leaves[1]), kPageSize);
          },
          "" },
        { "a leaf copied over the one before",
          [&](FileImage& f) {
              std::vector<uint32_t> leaves = f.leaves(q);
              std::memcpy(f.page(leaves[1]), f.page(leaves[2]), kPageSize);
          },
          "" },
        { "a page reached from two trees",
          [&](FileImage& f) {
              uint32_t top = f.interiors(q)[0];
              PutBigEndian32(f.entry(top, 1) + 8, f.leaves(r)[0]);
          },
          "" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        std::string fault = check(c.damage);
        EXPECT_NE(fault, "");
        EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
        for (char const* sql : { kSelectR, kCountQ, kSelectQ, kSelectB })
            outcome(c.damage, sql);   // reading it neither crashes nor hangs
    }
}

}   // namespace
