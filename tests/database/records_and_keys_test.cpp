// tests/database/records_and_keys_test.cpp: record building, field lookup,
// and key order against a reference sort of the values.
#include "database/storage/records_and_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace {

// A row of one column of the given type, its key through MakeRowKey and,
// built into a record, through MakeEntryKey: both must agree.
template <typename Value>
EngineKey key_of(uint32_t type, Value const& value)
{
    // Zero-filled and larger than the values passed here, of which the widest take 8 bytes; a text
    // goes in as its StringRecord pointer, not as its characters.
    uint8_t row[16] = {};
    std::memcpy(row, &value, sizeof value);
    RowColumn column { 1, type, 0 };
    uint8_t ids[] = { 1 };
    EngineKey fromRow, fromRecord;
    MakeRowKey(fromRow, row, &column, 1, 1, ids);
    uint8_t* record;
    uint32_t length;
    // BuildRecord hands over an array that the caller frees with delete[], and MakeEntryKey reads
    // from it, so the key must be made before the record goes.
    BuildRecord(record, length, row, &column, 1);
    MakeEntryKey(ids, 1, kTableLeafKind, record, fromRecord);
    delete[] record;
    EXPECT_EQ(fromRow, fromRecord);
    return fromRow;
}

EngineKey text_key(std::string const& text)
{
    // The row built in key_of holds just a pointer to the string's record, so this local has to
    // stay in scope until key_of has returned.
    TALVstring string = TALVstring::FromBytes(text.data(), uint32_t(text.size()), kEncodingASCII);
    StringRecord* record = string.record();
    return key_of(kFieldText, record);
}

// Sorts the plain values with their own operator< and the pairs by key alone, then compares the
// two lists position by position. Duplicates do no harm: equal values may swap places among the
// pairs, but the values still match. Value therefore needs both operator< and operator==.
template <typename Value>
void expect_same_order(uint32_t type, std::vector<Value> values)
{
    std::vector<std::pair<EngineKey, Value>> keyed;
    for (Value const& value : values)
        keyed.emplace_back(key_of(type, value), value);
    std::sort(values.begin(), values.end());
    std::sort(keyed.begin(), keyed.end(), [](auto const& a, auto const& b) { return CompareKeys(a.first, b.first) < 0; });
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(keyed[i].second, values[i]) << "type " << type << " at " << i;
}

TEST(RecordsAndKeys, NumbersSortInNumericOrder)
{
    // A present value's key starts with 1, then come the bytes high to low with the sign bit
    // flipped. So -1, 0xFFFFFFFF, becomes 7F FF FF FF and 0 becomes 80 00 00 00: a byte-by-byte
    // comparison then puts negative numbers below the others.
    EXPECT_EQ(key_of(kFieldInteger, int32_t(-1)), (EngineKey { 1, 0x7F, 0xFF, 0xFF, 0xFF }));
    EXPECT_EQ(key_of(kFieldInteger, int32_t(0)), (EngineKey { 1, 0x80, 0, 0, 0 }));
    EXPECT_EQ(key_of(kFieldInteger, int32_t(1)), (EngineKey { 1, 0x80, 0, 0, 1 }));
    std::mt19937 random(7);
    std::vector<int32_t> integers { INT32_MIN, INT32_MAX, 0, -1, 1 };
    std::vector<int16_t> shorts { INT16_MIN, INT16_MAX, 0, -1, 1 };
    // Both signs matter here: the bits of a negative floating-point number grow with its
    // magnitude, so flipping the sign bit alone would put -1.0 before -2.0.
    std::vector<double> doubles { -2.0, -1.0, 0.0, 1.0, -1e300, 1e300, 0.5, -0.5, 1e-300 };
    std::vector<float> singles { -2.0f, -1.0f, 0.0f, 1.0f, 3.5f, -1e30f };
    for (int i = 0; i < 200; ++i) {
        integers.push_back(int32_t(random()));
        shorts.push_back(int16_t(random()));
        // The exponent shift runs from -40 to 39, which mixes fractions with numbers far outside
        // the 32-bit range.
        doubles.push_back(std::ldexp(double(int32_t(random())), int(random() % 80) - 40));
        singles.push_back(float(int32_t(random())) / 1000.0f);
    }
    expect_same_order(kFieldInteger, integers);
    expect_same_order(kFieldSmallInt, shorts);
    expect_same_order(kFieldDouble, doubles);
    expect_same_order(kFieldSingle, singles);
}

TEST(RecordsAndKeys, DatesSortByYearMonthDay)
{
    // Three 2-byte members in this order make up the 6 bytes that key_of copies into the row as
    // the date field, so their order and width must stay as they are.
    struct Date {
        int16_t year, month, day;
        bool operator<(Date const& o) const
        {
            return std::tie(year, month, day) < std::tie(o.year, o.month, o.day);
        }
        bool operator==(Date const& o) const = default;
    };
    std::vector<Date> dates { { 2024, 1, 31 }, { 2023, 12, 1 }, { 2024, 2, 1 }, { 1999, 7, 4 }, { 2024, 1, 1 } };
    expect_same_order(kFieldDate, dates);
    // 2024 is 0x07E8. Each part takes two bytes, high byte first and without the sign flip of the
    // integers, so byte order is year, then month, then day.
    EXPECT_EQ(key_of(kFieldDate, Date { 2024, 1, 31 }), (EngineKey { 1, 0x07, 0xE8, 0, 1, 0, 31 }));
}

TEST(RecordsAndKeys, TextsSortThroughTheCollationTable)
{
    // Capitals first, then the small letter, before the next letter.
    std::vector<std::string> ordered { "", "A", "Ab", "a", "ab", "abc", "B", "b", "ba", "z" };
    // Strict order between neighbours is enough, as it carries over to the whole list.
    for (size_t i = 1; i < ordered.size(); ++i)
        EXPECT_LT(CompareKeys(text_key(ordered[i - 1]), text_key(ordered[i])), 0) << ordered[i];
    // One weight for each character, then a closing 0. That 0 is what puts "a" before "ab": it
    // meets the weight of 'b', which is above 0 since "B" sorts lower still.
    EXPECT_EQ(text_key("ab"), (EngineKey { 1, kCollationWeights['a'], kCollationWeights['b'], 0 }));
    // Two characters sharing a weight would give different texts the same key. In a table of 256
    // weights, a repeat leaves some value unseen and the count below 256.
    std::vector<bool> seen(256);
    for (uint8_t weight : kCollationWeights)
        seen[weight] = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 256) << "a permutation";
}

TEST(RecordsAndKeys, AbsentValuesSortFirstAndRecordIdsLittleEndian)
{
    uint8_t row[8] = {};
    // The row has column 2 only while the key asks for column 1. The key is then a single 0, below
    // the leading 1 of any present value, even INT32_MIN with its key 1, 0, 0, 0, 0.
    RowColumn column { 2, kFieldInteger, 0 };
    uint8_t ids[] = { 1 };
    EngineKey absent;
    MakeRowKey(absent, row, &column, 1, 1, ids);
    EXPECT_EQ(absent, EngineKey { 0 });
    EXPECT_LT(CompareKeys(absent, key_of(kFieldInteger, INT32_MIN)), 0);
    uint8_t record[10] = { 0, 10, 'A', 0, 0, 0, 0, 0, 1, 0 };   // record id 256
    EngineKey key;
    // Without key columns the record id is the key. The record holds 256 high byte first, as 0, 0,
    // 1, 0 at its end, and the key holds it low byte first, as 0, 1, 0, 0.
    MakeEntryKey(nullptr, 0, kTableLeafKind, record, key);
    EXPECT_EQ(key, (EngineKey { 0, 1, 0, 0 }));
    uint8_t a[] = { 1, 2, 3 };
    // The second argument pair is the prefix: a longer key that starts with it counts as equal, a
    // shorter one as less. CompareKeys instead lets the length decide between keys that agree so
    // far.
    EXPECT_EQ(ComparePrefix(a, 3, a, 3), 0);
    EXPECT_EQ(ComparePrefix(a, 2, a, 3), -1);
    EXPECT_EQ(ComparePrefix(a, 3, a, 2), 0);
    EXPECT_EQ(CompareKeys(a, 2, a, 3), -1);
}

// Comparing a key with an entry in place gives the order of comparing it
// with the entry's made key, for every form of key and field: integers at
// the edges of their range, a small integer, a BLOB id, texts (one whose key
// is as long as an integer's), an absent key column, and keys that are no
// value's key at all.
TEST(RecordsAndKeys, ComparingInPlaceAgreesWithComparingMadeKeys)
{
    // The comparisons need only agree on which side is greater, not on the number they return.
    auto sign = [](int order) { return order < 0 ? -1 : order > 0 ? 1 : 0; };
    // The fields below keep raw pointers to these records, so both strings must outlive the loop
    // that builds from them. The key of "abc" is 1, three weights and 0, five bytes like an
    // integer's.
    TALVstring abc = TALVstring::FromCString("abc"), longer = TALVstring::FromCString("abcd");
    struct Field {
        uint32_t columnId;
        uint32_t type;
        int32_t value;
        StringRecord* text;
    } const fields[] = {
        { 1, kFieldInteger, INT32_MIN, nullptr }, { 1, kFieldInteger, -1, nullptr },
        { 1, kFieldInteger, 0, nullptr }, { 1, kFieldInteger, 1, nullptr },
        { 1, kFieldInteger, 0x7F, nullptr }, { 1, kFieldInteger, INT32_MAX, nullptr },
        { 1, kFieldSmallInt, -2, nullptr }, { 1, kFieldLongText, 77, nullptr },
        { 1, kFieldText, 0, abc.record() }, { 1, kFieldText, 0, longer.record() },
        { 2, kFieldInteger, 5, nullptr },   // the key column absent
    };
    // Besides the empty key and the absent value's 0, these sit just off the 5-byte integer form:
    // the lead byte alone, one byte short, one byte long, and the right length with a lead of 2.
    std::vector<EngineKey> keys = { {}, { 0 }, { 1 }, { 1, 0x80, 0, 0 }, { 1, 0x80, 0, 0, 0, 0 }, { 2, 0, 0, 0, 0 } };
    uint8_t const ids[] = { 1 };
    std::vector<std::vector<uint8_t>> records;
    for (Field const& field : fields) {
        uint8_t row[8] = {};
        if (field.type == kFieldText)
            std::memcpy(row, &field.text, sizeof field.text);
        else if (field.type == kFieldSmallInt)
            std::memcpy(row, &field.value, 2);
        else
            std::memcpy(row, &field.value, 4);
        RowColumn column { field.columnId, field.type, 0 };
        EngineKey key;
        MakeRowKey(key, row, &column, 1, 1, ids);
        keys.push_back(key);
        // MakeIntegerKey is a shortcut for a present integer column and must give the same bytes
        // as MakeRowKey; for the field under column 2 the row key is just 0, so it is left out.
        if (field.type == kFieldInteger && field.columnId == 1) {
            EngineKey direct;
            MakeIntegerKey(field.value, direct);
            EXPECT_EQ(direct, key) << field.value;
        }
        uint8_t* record;
        uint32_t length;
        BuildRecord(record, length, row, &column, 1);
        records.emplace_back(record, record + length);
        delete[] record;
    }
    // Counts the pairs the in-place comparison accepts. It may decline by returning false, so
    // without a count a version that declined everything would pass.
    int inPlace = 0;
    for (std::vector<uint8_t> const& record : records) {
        EngineKey entryKey;
        ASSERT_TRUE(MakeEntryKey(ids, 1, kTableLeafKind, record.data(), entryKey));
        for (EngineKey const& key : keys) {
            uint32_t n = uint32_t(key.size());
            int expected = sign(CompareKeys(key.data(), n, entryKey.data(), uint32_t(entryKey.size())));
            EXPECT_EQ(sign(CompareKeyWithEntry(key.data(), n, ids, 1, kTableLeafKind, record.data())), expected);
            EXPECT_EQ(sign(CompareKeyWithEntryQuickly(key.data(), n, ids, 1, kTableLeafKind, record.data())),
                      expected);
            int order;
            // The order is read only after a true result, and it is compared without sign(), so it
            // has to be exactly -1, 0 or 1.
            if (CompareIntegerKeyInPlace(key.data(), n, ids, 1, kTableLeafKind, record.data(), order)) {
                EXPECT_EQ(order, expected);
                ++inPlace;
            }
            // The roles turn round here: the entry's key comes first and the search key is the
            // prefix, so the expected order has to be worked out anew.
            int prefixOrder = sign(ComparePrefix(entryKey.data(), uint32_t(entryKey.size()), key.data(), n));
            EXPECT_EQ(sign(ComparePrefixWithEntry(ids, 1, kTableLeafKind, record.data(), key.data(), n)), prefixOrder);
            EXPECT_EQ(sign(ComparePrefixWithEntryQuickly(ids, 1, kTableLeafKind, record.data(), key.data(), n)),
                      prefixOrder);
        }
    }
    // Eight keys of that form (the text "abc" makes one too) against the
    // seven entries holding a 4-byte integer-like field.
    EXPECT_EQ(inPlace, 8 * 7);
    // Separators of interior pages: the key bytes after a 12-byte head.
    keys.push_back(EngineKey(20, 0x01));
    // Against the separator of 20 equal bytes this one differs in length alone.
    keys.push_back(EngineKey(17, 0x01));
    for (EngineKey const& separator : keys) {
        // The first two bytes hold the whole entry's length, high byte first, so the separator's
        // length is that minus 12: 20 key bytes give 32, and the empty key gives 12.
        std::vector<uint8_t> entry(12 + separator.size());
        entry[0] = uint8_t(entry.size() >> 8);
        entry[1] = uint8_t(entry.size());
        std::copy(separator.begin(), separator.end(), entry.begin() + 12);
        for (EngineKey const& key : keys) {
            uint32_t n = uint32_t(key.size());
            int expected = sign(CompareKeys(key.data(), n, separator.data(), uint32_t(separator.size())));
            EXPECT_EQ(sign(CompareKeyWithEntryQuickly(key.data(), n, ids, 1, kInteriorPageKind, entry.data())),
                      expected);
        }
    }
}

// The first field read in place as a 4-byte key: only where the record's
// length covers the whole field, the field is the column's, and its type
// holds a 4-byte integer-like value. The bytes of the field are always
// there, so that a check that reads past the record's length shows.
TEST(RecordsAndKeys, IntegerKeyFieldIsReadOnlyWhereTheRecordHoldsIt)
{
    // The expected member is the type whose check must succeed, or 0 where none may.
    struct Case { uint16_t length; uint8_t column; uint8_t type; uint8_t expected; char const* why; };
    static constexpr Case cases[] = {
        { 16, 1, kFieldInteger, kFieldInteger, "a record of just the key field" },
        { 15, 1, kFieldInteger, 0, "a length one byte short of the value" },
        { 0x0105, 1, kFieldInteger, kFieldInteger, "a long record whose length's low byte is small" },
        { 40, 1, kFieldLongText, kFieldLongText, "a long text's id" },
        { 40, 1, kFieldLongBinary, kFieldLongBinary, "a long binary's id" },
        { 40, 2, kFieldInteger, 0, "another column's field first" },
        { 40, 1, kFieldSmallInt, 0, "a 2-byte number" },
        { 40, 1, kFieldSingle, 0, "four bytes that are no integer" },
        { 40, 1, kFieldText, 0, "a text" },
        { 40, 1, kFieldBlobData, 0, "bytes kept in the record" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        // Never less than 16 bytes, the header plus column, type and a 4-byte value, so the case
        // of length 15 still has its last value byte in memory.
        std::vector<uint8_t> record(std::max<size_t>(c.length, kRecordHeaderSize + 6), 0);
        PutBigEndian16(record.data(), c.length);
        record[kRecordHeaderSize] = c.column;
        record[kRecordHeaderSize + 1] = c.type;
        // The bytes differ from end to end, so a read in the wrong byte order or from the wrong
        // place gives another number.
        PutBigEndian32(record.data() + kRecordHeaderSize + 2, 0x80000007u);
        for (uint8_t type : { kFieldInteger, kFieldLongText, kFieldLongBinary })
            EXPECT_EQ(FirstFieldIsIntegerKey(record.data(), 1, type), c.expected == type) << int(type);
        EXPECT_EQ(FirstFieldIsIntegerLikeKey(record.data(), 1), c.expected != 0);
        if (c.expected) {
            EXPECT_EQ(Load32(IntegerKeyFieldValue(record.data())), 0x80000007u);
        }
    }
}

TEST(RecordsAndKeys, FieldsRoundTripAndMalformedRecordsAreCaught)
{
    struct Row {
        int16_t small;
        int32_t integer;
        double real;
        StringRecord* text;
        uint8_t flag;
    } row { -5, 123456, 2.5, nullptr, 1 };
    TALVstring text = TALVstring::FromCString("hello");
    row.text = text.record();
    RowColumn columns[] = { { 1, kFieldSmallInt, offsetof(Row, small) },
                            { 2, kFieldInteger, offsetof(Row, integer) },
                            { 3, kFieldDouble, offsetof(Row, real) },
                            { 4, kFieldText, offsetof(Row, text) },
                            { 5, kFieldBoolean, offsetof(Row, flag) } };
    uint8_t* record;
    uint32_t length;
    ASSERT_TRUE(BuildRecord(record, length, reinterpret_cast<uint8_t*>(&row), columns, 5));
    // The header takes 10 bytes, and each field adds a column byte and a type byte to its value:
    // 2+2, 2+4 and 2+8 for the numbers, 2+4+5 for the text with its 4-byte length, 2+1 for the
    // flag, 44 in all.
    EXPECT_EQ(length, 10u + 4 + 6 + 10 + 11 + 3);
    EXPECT_TRUE(RecordFieldsValid(record, length));
    uint8_t type;
    void const* value;
    uint32_t size;
    RecordFindField(record, 1, type, value, size);
    EXPECT_EQ(*static_cast<int16_t const*>(value), -5);
    RecordFindField(record, 3, type, value, size);
    EXPECT_EQ(*static_cast<double const*>(value), 2.5);
    // The value found starts at the characters, past the stored length, and size is 5.
    RecordFindField(record, 4, type, value, size);
    EXPECT_EQ(std::string(static_cast<char const*>(value), size), "hello");
    // A column the record lacks is reported through type 0, so callers must look at the type
    // before they use the value.
    RecordFindField(record, 9, type, value, size);
    EXPECT_EQ(type, 0);
    // A text whose length runs past the record.
    PutBigEndian32(record + 10 + 4 + 6 + 10 + 2, 1000);
    // The text field starts at 10+4+6+10 = 30 and its length at 32; 1000 bytes from there cannot
    // fit in a record of 44.
    EXPECT_FALSE(RecordFieldsValid(record, length));
    record[10 + 1] = 77;   // an unknown type code
    EXPECT_FALSE(RecordFieldsValid(record, length));
    delete[] record;
}

}   // namespace
