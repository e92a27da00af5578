// tests/runtime/resource_manager_test.cpp
#include "runtime/image/resource_manager.h"

#include "tests/support/report_capture.h"
#include "tests/support/string_bytes.h"
#include "text/encodings/text_encoding.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

namespace {

using namespace std::string_literals;

TALVstring text_resource(int32_t id)
{
    // Adopting takes over the returned record, so the string releases it; a null result becomes a
    // nil string.
    return TALVstring::adopt(RuntimeGetTextFileFromResourceManager(id));
}

// What the database opener received.
struct OpenedDatabase {
    int calls = 0;
    std::string typeName;
    std::string content;
};
// The opener is a plain function without state of its own, so it records here. Tests reset this
// before the lookup they check.
OpenedDatabase g_opened;
// A made-up address that is only compared, never dereferenced.
RuntimeObject* const kDatabase = reinterpret_cast<RuntimeObject*>(0x1000);

RuntimeObject* record_open(StringRecord* typeName, void const* content, uint32_t length)
{
    ++g_opened.calls;
    g_opened.typeName = bytes_of(TALVstring::share(typeName));
    // The bytes are copied by length, so zeros survive and the record outlives the buffer passed
    // in.
    g_opened.content.assign(static_cast<char const*>(content), length);
    return kDatabase;
}

// Every test starts with an empty manager and the real opener.
class ResourceManagerTest : public testing::Test {
protected:
    void SetUp() override { ResourceManagerClearForTesting(); }
    void TearDown() override
    {
        // Entries point into m_data, so the manager is emptied here, before the fixture's members
        // are destroyed.
        ResourceManagerClearForTesting();
        ResourceManagerSetDatabaseOpenerForTesting(nullptr);
    }
    void add(uint32_t type, uint16_t id, std::string const& data)
    {
        m_data.push_back(data);
        // The entry must point at the stored copy, because callers often pass a temporary that
        // dies after the call.
        std::string const& kept = m_data.back();
        ResourceManagerAddEntry(type, id, kept.data(), uint32_t(kept.size()), 100);
    }

    // The list keeps every resource's bytes where the entries point.
    std::list<std::string> m_data;
};

} // namespace

TEST_F(ResourceManagerTest, WithoutResourcesEveryLookupIsNil)
{
    EXPECT_EQ(ResourceManagerGetCount(), 0u);
    EXPECT_TRUE(text_resource(128).IsNil());
    EXPECT_EQ(ResourceManagerGetDatabase(128), nullptr);
    // A failed find returns an entry by value with its fields zeroed, so callers test data or
    // type.
    ResourceManagerEntry none = ResourceManagerFind(kResourceTypeText, 128);
    EXPECT_EQ(none.type, 0u);
    EXPECT_EQ(none.data, nullptr);
}

TEST_F(ResourceManagerTest, TextLookups)
{
    add(kResourceTypeText, 128, "first\0one"s);
    add(kResourceTypeText, 128, "second");
    add(kResourceTypeDatabase, 129, "not text");
    add(kResourceTypeText, 130, "");
    struct Case { int32_t id; bool found; std::string text; char const* why; };
    // Cut to 16 bits, 65536 + 128 would be 128 and wrongly find the first text. Id 130 does exist,
    // but an empty resource still gives nil.
    Case const cases[] = {
        { 128, true, "first\0one"s, "first of two equal ids, exactly its size" },
        { 129, false, "", "an id of another type" },
        { 130, false, "", "an empty resource" },
        { 131, false, "", "an absent id" },
        { 65536 + 128, false, "", "an id beyond 16 bits names no resource" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        TALVstring s = text_resource(c.id);
        EXPECT_EQ(s.IsNil(), !c.found);
        EXPECT_EQ(bytes_of(s), c.text);
        if (c.found) {
            EXPECT_EQ(s.Encoding(), GetSystemEncoding());
        }
    }
    // Id 128 exists only as text, so lookups of other kinds must not return it.
    EXPECT_EQ(RuntimeGetBitmapFromResourceManager(128), nullptr);
    EXPECT_EQ(RuntimeGetCursorFromResourceManager(128), nullptr);
    EXPECT_EQ(RuntimeGetSoundFromResourceManager(128), nullptr);
}

TEST_F(ResourceManagerTest, EntriesKeepTheirOrderAsTheVectorGrows)
{
    for (uint16_t id = 0; id < 40; ++id)
        add(kResourceTypePlugin, id, std::string(1, char('a' + id % 26)));
    ASSERT_EQ(ResourceManagerGetCount(), 40u);
    for (uint32_t i = 0; i < 40; ++i) {
        ResourceManagerEntry entry = ResourceManagerGetEntry(i);
        EXPECT_EQ(entry.id, i);
        EXPECT_EQ(entry.type, kResourceTypePlugin);
        EXPECT_EQ(entry.size, 1u);
        EXPECT_EQ(entry.filePosition, 100u);
        // Letters repeat after 26 entries, so id 27 holds 'b' again.
        EXPECT_EQ(entry.data[0], 'a' + i % 26);
    }

    ReportRecorder recorder;
    // Index 40 is one past the last entry: it is reported and yields a zeroed entry.
    ResourceManagerEntry beyond = ResourceManagerGetEntry(40);
    EXPECT_TRUE(recorder.takeAssertion("ResourceManagerCommon", 106));
    EXPECT_EQ(beyond.data, nullptr);
    EXPECT_EQ(beyond.type, 0u);
}

TEST_F(ResourceManagerTest, DatabaseResourceGoesToTheOpenerSplit)
{
    ResourceManagerSetDatabaseOpenerForTesting(record_open);
    // The layout is a four-byte length, low byte first, the type name, a second such length and
    // the content: 6, talvdb, 4, Zabc.
    add(kResourceTypeDatabase, 5, "\x06\0\0\0talvdb\x04\0\0\0Zabc"s);
    // A second resource with the same id shows that only the first one is opened.
    add(kResourceTypeDatabase, 5, "\x01\0\0\0x\0\0\0\0"s);
    g_opened = {};
    EXPECT_EQ(ResourceManagerGetDatabase(5), kDatabase);
    EXPECT_EQ(g_opened.calls, 1);
    EXPECT_EQ(g_opened.typeName, "talvdb");
    EXPECT_EQ(g_opened.content, "Zabc");
}

TEST_F(ResourceManagerTest, MalformedDatabaseResourceIsRefused)
{
    ResourceManagerSetDatabaseOpenerForTesting(record_open);
    struct Case { std::string data; char const* why; };
    // In the third case 10 of 12 bytes are used, leaving two for a four-byte length. In the last,
    // adding 4 to 0xFFFFFFFF in 32 bits would give 3 and seem to fit.
    Case const cases[] = {
        { "\x06\0\0"s, "too short for the first length" },
        { "\x07\0\0\0talvdb\x00\0\0\0"s, "type name runs past the end" },
        { "\x06\0\0\0talvdb\0\0"s, "no room for the second length" },
        { "\x06\0\0\0talvdb\x05\0\0\0Zabc"s, "content runs past the end" },
        { "\xFF\xFF\xFF\xFF"s, "a huge first length does not wrap" },
    };
    // Each case needs its own id: entries pile up within the test and a lookup takes the first
    // match, so a reused id would test the first case again.
    uint16_t id = 1;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        add(kResourceTypeDatabase, id, c.data);
        g_opened = {};
        EXPECT_EQ(ResourceManagerGetDatabase(id), nullptr);
        // The opener must not be called at all, so the sizes have to be checked before it is
        // reached.
        EXPECT_EQ(g_opened.calls, 0);
        ++id;
    }
}
