// tests/database/engine_database_fixture.h: a built-in engine database in a
// scratch folder, driven through its slots: tables made from column lists,
// rows from name and value texts, filter trees built in place, and the rows
// of a cursor rendered as texts ("NULL" for no value).
#pragma once

#include "database/engine/engine_cursors.h"
#include "database/engine/engine_database.h"
#include "tests/files/scratch_folder.h"
#include "tests/database/walk_bound.h"

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

using Rows = std::vector<std::vector<std::string>>;

// The defaulted flag lets a table be listed as name and type pairs, with a third entry only for
// columns that refuse null.
struct ColumnSpec {
    char const* name;
    int32_t type;
    bool allowsNull = true;
};

// Filter trees whose nodes and strings live as long as the builder.
class FilterBuilder {
public:
    // Gives back the string references that compare() leaked into the nodes. It walks the flat
    // list rather than the tree, so a node used under two joins is still released once; joins and
    // absent values pass nullptr here.
    ~FilterBuilder()
    {
        for (FilterNode& node : m_nodes) {
            StringRecordRelease(node.column);
            StringRecordRelease(node.value);
        }
    }
    FilterNode* compare(uint32_t op, char const* column, char const* value, uint32_t function = 0)
    {
        m_nodes.push_back({ nullptr, nullptr, op, function, TALVstring::FromCString(column).leak(),
                            value ? TALVstring::FromCString(value).leak() : nullptr });
        return &m_nodes.back();
    }
    // Trees grow from the leaves up: the operands are linked by address, so they have to stay
    // alive as long as the joined node is used.
    FilterNode* join(uint32_t op, FilterNode* left, FilterNode* right)
    {
        m_nodes.push_back({ left, right, op, 0, nullptr, nullptr });
        return &m_nodes.back();
    }

private:
    // A deque keeps its elements in place when more are pushed at the end. In a vector, growth
    // would move the nodes and leave earlier returned pointers and left/right links dangling.
    std::deque<FilterNode> m_nodes;
};

class EngineDatabaseFixture : public ScratchFolder {
public:
    // A cursor standing on its first row (as the wrapper leaves it).
    struct CursorCloser {
        void operator()(EngineCursor* cursor) const { TableCursorDefinition.closeCursor(cursor); }
    };
    using Cursor = std::unique_ptr<EngineCursor, CursorCloser>;

protected:
    void TearDown() override
    {
        // The database files lie under the scratch folder, so the database is closed before the
        // base class tears down.
        close();
        ScratchFolder::TearDown();
    }

    // Returns false when the engine hands back no database. The handle is overwritten, so an open
    // database has to be closed first; the same holds for open().
    bool create(std::string const& name = "db")
    {
        m_name = name;
        m_db = CreateEngineDatabase(path(name));
        return m_db;
    }
    bool open(std::string const& name = "db")
    {
        m_name = name;
        m_db = OpenEngineDatabase(path(name));
        return m_db;
    }
    void close()
    {
        // The null check lets a test close the database itself and TearDown() call this again
        // without effect.
        if (m_db) {
            TalvdbCloseDatabase(m_db);
            // The handle is still needed after closing, so releasing it comes second.
            ReleaseClosedEngineDatabase(m_db);
            m_db = nullptr;
        }
    }
    void reopen()
    {
        close();
        // A failed assertion returns from reopen() only; the calling test runs on with a null
        // m_db. Here open() assigns m_name to itself, which std::string permits.
        ASSERT_TRUE(open(m_name));
    }

    int32_t error() const { return TalvdbGetLastErrorCode(m_db); }
    std::string error_text() const
    {
        // adopt() takes over the returned reference, so the text is released on leaving. A nil
        // text reads "(nil)" to keep it distinct from an empty one.
        TALVstring text = TALVstring::adopt(TalvdbGetLastErrorText(m_db));
        return text.IsNil() ? "(nil)" : std::string(text.CString(), text.Length());
    }

    int32_t create_table(char const* table, std::vector<ColumnSpec> const& columns,
                         std::vector<uint8_t> primaryKey = {})
    {
        // Sized in full before any link is taken, since growth would invalidate the &list[i + 1]
        // pointers. Three columns give list[0] -> list[1] -> list[2] -> nullptr.
        std::vector<ColumnDefinition> list(columns.size());
        // Holds the name strings until the create call has returned, as the definitions carry bare
        // record pointers.
        std::vector<TALVstring> names;
        for (size_t i = 0; i < columns.size(); ++i) {
            names.push_back(TALVstring::FromCString(columns[i].name));
            list[i] = { i + 1 < columns.size() ? &list[i + 1] : nullptr, names.back().record(),
                        columns[i].type, columns[i].allowsNull };
        }
        TALVstring name = TALVstring::FromCString(table);
        TalvdbCreateTable(m_db, name.record(), list.empty() ? nullptr : list.data(), primaryKey.data(),
                          int32_t(primaryKey.size()));
        return error();
    }
    int32_t add_column(char const* table, ColumnSpec const& column)
    {
        TALVstring name = TALVstring::FromCString(column.name);
        ColumnDefinition definition { nullptr, name.record(), column.type, column.allowsNull };
        TalvdbAddTableColumn(m_db, TALVstring::FromCString(table).record(), &definition);
        return error();
    }
    // Values in list order; the pairs are (column name, value text).
    int32_t insert(char const* table, std::vector<std::pair<char const*, char const*>> const& values)
    {
        std::vector<RecordColumn> list(values.size());
        std::vector<TALVstring> texts;
        texts.reserve(values.size() * 2);
        for (size_t i = 0; i < values.size(); ++i) {
            texts.push_back(TALVstring::FromCString(values[i].first));
            // Fetched before the value is pushed, because texts.back() then means the value.
            StringRecord* name = texts.back().record();
            // A null value text becomes a default-constructed string, whereas "" goes through
            // FromCString.
            texts.push_back(values[i].second ? TALVstring::FromCString(values[i].second) : TALVstring());
            list[i] = { i + 1 < values.size() ? &list[i + 1] : nullptr, name, texts.back().record(), 0 };
        }
        TalvdbAddTableRecord(m_db, TALVstring::FromCString(table).record(), list.empty() ? nullptr : list.data());
        return error();
    }

    Cursor cursor(char const* table, FilterNode* filter = nullptr, std::vector<char const*> columns = { "*" })
    {
        std::vector<TALVstring> names;
        std::vector<SelectionNode> selection(columns.size());
        for (size_t i = 0; i < columns.size(); ++i) {
            names.push_back(TALVstring::FromCString(columns[i]));
            selection[i] = { i + 1 < columns.size() ? &selection[i + 1] : nullptr, names.back().record() };
        }
        Cursor result(OpenTableCursor(m_db, TALVstring::FromCString(table), selection.data(), filter));
        // Steps onto the first row. The result is ignored because all_rows() detects an empty
        // cursor through its rows member.
        if (result)
            TableCursorDefinition.nextRow(result.get());
        return result;
    }

public:
    // The current row's values as texts.
    static std::vector<std::string> row_texts(EngineCursor* cursor, DBCursorDefinition const& table)
    {
        std::vector<std::string> row;
        for (int32_t i = 0; i < table.columnCount(cursor); ++i) {
            void* data;
            uint8_t type;
            int32_t length;
            table.columnValue(cursor, i, &data, &type, &length);
            // The text is copied out before releaseValue() gives the value back.
            row.push_back(value_text(data, type, length));
            table.releaseValue(cursor);
        }
        return row;
    }
    static std::string value_text(void const* data, uint8_t type, int32_t length)
    {
        auto const* bytes = static_cast<uint8_t const*>(data);
        switch (type) {
        case 0: return "NULL";
        // Numbers are copied with memcpy, so the data needs no alignment; they are read in host
        // byte order, unlike the date and time parts below.
        case kDBTypeSmallInt: { int16_t v; std::memcpy(&v, data, 2); return std::to_string(v); }
        case kDBTypeInteger: { int32_t v; std::memcpy(&v, data, 4); return std::to_string(v); }
        // The prefix shows which floating type came back: 1.5 gives "f1.500000" here and
        // "d1.500000" as a double.
        case kDBTypeFloat: { float v; std::memcpy(&v, data, 4); return "f" + std::to_string(v); }
        case kDBTypeDouble: { double v; std::memcpy(&v, data, 8); return "d" + std::to_string(v); }
        case kDBTypeDate:
        case kDBTypeTime: {
            std::string text;
            // Three signed 16-bit parts, high byte first and printed without padding: 07 E8 00 02
            // 00 1D gives "2024-2-29" as a date and "2024:2:29" as a time.
            for (int i = 0; i < 3; ++i)
                text += (i ? (type == kDBTypeDate ? "-" : ":") : "")
                        + std::to_string(int16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]));
            return text;
        }
        case kDBTypeBoolean: return bytes[0] ? "true" : "false";
        // Built from the length, so the data needs no terminator and embedded zero bytes survive.
        default: return std::string(static_cast<char const*>(data), length);
        }
    }
    // Uses up the cursor from its current row on. A null cursor yields one marker row, so a failed
    // open can't pass for an empty result.
    static Rows all_rows(EngineCursor* cursor, DBCursorDefinition const& table)
    {
        Rows rows;
        if (!cursor)
            return { { "(no cursor)" } };
        // The cursor stands on its first row already, or is exhausted.
        WalkBound bound(kRowsBound);
        while (bound.step() && cursor->rows) {
            rows.push_back(row_texts(cursor, table));
            if (!table.nextRow(cursor))
                break;
        }
        return rows;
    }
protected:
    Rows select(char const* table, FilterNode* filter = nullptr, std::vector<char const*> columns = { "*" })
    {
        // The cursor is closed on return; the rows are independent copies.
        Cursor c = cursor(table, filter, columns);
        return all_rows(c.get(), TableCursorDefinition);
    }
    std::vector<std::string> column_names(EngineCursor* c)
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < TableCursorDefinition.columnCount(c); ++i) {
            TALVstring name = TALVstring::adopt(TableCursorDefinition.columnName(c, i));
            names.emplace_back(name.CString(), name.Length());
        }
        return names;
    }

    // Null whenever no database is open.
    EngineDatabase* m_db { nullptr };
    // Set by create() and open() even when they fail, and used by reopen().
    std::string m_name;
};
