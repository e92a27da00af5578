// tests/database/engine_fixture.h: a scratch folder with an engine file in
// it, rows of (integer key, text) and a walk that lists a table's live keys.
#pragma once

#include "database/storage/catalog_and_rows.h"
#include "database/storage/integrity_check.h"
#include "tests/files/scratch_folder.h"
#include "tests/database/walk_bound.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Builds rows, writes them to an engine file and reads their keys back, so tests can compare the
// stored order with plain integers. create() or open() must succeed first, because insert(),
// table(), keys() and check() work on the shared m_file. Insertion and cursors use the same
// one-column key on column 1, and keys() decodes that column from each entry the cursor visits.
inline constexpr uint8_t kKeyOnColumn1[] = { 1 };

// A record of column 1 (integer) = key and column 2 (text) = `padding` bytes.
inline std::vector<uint8_t> int_record(int32_t key, uint32_t padding = 20)
{
    struct Row {
        int32_t key;
        StringRecord* text;
    } row { key, nullptr };
    // This local keeps the text alive until BuildRecord has read the row that points to it.
    TALVstring text = TALVstring::FromBytes(std::string(padding, 'x').data(), padding, kEncodingASCII);
    row.text = text.record();
    RowColumn columns[] = { { 1, kFieldInteger, 0 }, { 2, kFieldText, 4 } };
    uint8_t* record;
    uint32_t length;
    // With padding 0 the column count is 1, so the record holds the key and no text column at all.
    BuildRecord(record, length, reinterpret_cast<uint8_t const*>(&row), columns, padding ? 2 : 1);
    std::vector<uint8_t> bytes(record, record + length);
    delete[] record;
    return bytes;
}

inline int32_t record_key(uint8_t const* record)
{
    uint8_t type;
    void const* value;
    uint32_t length;
    RecordFindField(record, 1, type, value, length);
    // A key that isn't an integer reads as 0, the same as a real key 0.
    int32_t key = 0;
    if (type == kFieldInteger)
        std::memcpy(&key, value, 4);
    return key;
}

class EngineFixture : public ScratchFolder {
protected:
    void TearDown() override
    {
        // The engine file is closed before the base class tears down the folder that holds it.
        close();
        ScratchFolder::TearDown();
    }

    bool create(std::string const& name = "db")
    {
        // The old pointer is overwritten, so close() must come before a second create() or open().
        m_file = CreateEngineFile(path(name));
        m_database.file = m_file;
        return m_file;
    }
    bool open(std::string const& name = "db")
    {
        m_file = OpenEngineFile(path(name));
        m_database.file = m_file;
        return m_file;
    }
    bool close()
    {
        // With no file open this returns true, so TearDown can follow a test that has already
        // closed.
        bool closed = true;
        if (m_file) {
            closed = m_file->Close();
            delete m_file;
            m_file = nullptr;
        }
        return closed;
    }
    bool insert(int32_t key, uint32_t padding = 20, bool unique = false, char const* table = "t")
    {
        std::vector<uint8_t> record = int_record(key, padding);
        return InsertRecord(&m_database, m_file, TALVstring::FromCString(table), record.data(),
                            uint32_t(record.size()), kKeyOnColumn1, 1, unique);
    }
    std::unique_ptr<BTreeCursor> table(char const* name = "t")
    {
        return std::unique_ptr<BTreeCursor>(
            OpenEngineTable(m_file, TALVstring::FromCString(name), nullptr, kKeyOnColumn1, 1));
    }
    // The live keys of the table in the order of the walk.
    std::vector<int32_t> keys(char const* name = "t")
    {
        // A table that can't be opened gives the single value -999, which differs from an empty
        // table's empty list.
        std::vector<int32_t> result;
        auto cursor = table(name);
        if (!cursor)
            return { -999 };
        // The bound is checked before each move, so it can end a walk whose cursor keeps finding
        // entries.
        WalkBound bound(kRowsBound);
        while (bound.step() && cursor->NextMatch())
            result.push_back(record_key(cursor->CurrentEntry()));
        return result;
    }
    std::string check()
    {
        return CheckEngineFile(m_file, { { "t", { 1 } }, { "u", { 1 } } });
    }

    EngineFile* m_file { nullptr };
    EngineDatabase m_database {};
};

// A new file holding the three system tables and the table "t", committed.
class EngineTreeFixture : public EngineFixture {
protected:
    void SetUp() override
    {
        // The base runs first because create() places its file in the scratch folder.
        EngineFixture::SetUp();
        ASSERT_TRUE(create());
        for (char const* name : { "sys$tables", "sys$fields", "sys$blob", "t" })
            ASSERT_TRUE(CreateEngineTable(m_file, TALVstring::FromCString(name)));
        ASSERT_TRUE(m_file->Commit());
    }
};
