// database/storage/records_and_keys.cpp
#include "database/storage/records_and_keys.h"

#include "runtime/error_reporter.h"

#include <cstring>

namespace {

// Turns row buffers into big-endian records, finds fields inside stored records, and encodes and
// compares the byte-string keys that order B-tree entries. Writing goes through record_size and
// then write_record, which must agree on which columns are stored. Reading goes through
// find_raw_field, the one walk over a record's fields. Key bytes come from put_key_value,
// put_name_key and put_entry_key, which feed either an EngineKey or a running KeyComparison, so
// making a key and comparing without making it give the same order. The integer shortcut must keep
// to that order too.
char const kModule[] = "tldbPlimsy";

}   // namespace

// Indexed by a text's unsigned byte. Text and name keys hold these weights instead of the bytes,
// and interior separators hold finished keys, so changing a weight puts existing separators out of
// step with keys made afterwards.
uint8_t const kCollationWeights[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x22, 0x23, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46,
    0x47, 0x48, 0x58, 0x5A, 0x5E, 0x60, 0x6A, 0x6E, 0x70, 0x72, 0x7D, 0x7F, 0x81, 0x83, 0x85, 0x89,
    0x99, 0x9B, 0x9D, 0x9F, 0xA2, 0xA4, 0xAE, 0xB0, 0xB2, 0xB4, 0xB8, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE,
    0xBF, 0x4F, 0x59, 0x5C, 0x5F, 0x65, 0x6B, 0x6F, 0x71, 0x77, 0x7E, 0x80, 0x82, 0x84, 0x87, 0x90,
    0x9A, 0x9C, 0x9E, 0xA0, 0xA3, 0xA9, 0xAF, 0xB1, 0xB3, 0xB5, 0xB9, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4,
    0x4C, 0x4E, 0x5B, 0x61, 0x86, 0x8D, 0xA8, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x5D, 0x66, 0x67,
    0x68, 0x69, 0x79, 0x7A, 0x7B, 0x7C, 0x88, 0x91, 0x92, 0x93, 0x94, 0x95, 0xAA, 0xAB, 0xAC, 0xAD,
    0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xA1, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0x56, 0x8F,
    0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0x57, 0x96,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0x24, 0x25, 0xE7, 0x21, 0x4A, 0x4D, 0x8E, 0x97, 0x98,
    0xE8, 0xE9, 0x26, 0x27, 0x2D, 0x2E, 0xEA, 0xEB, 0xB6, 0xB7, 0xEC, 0xED, 0xEE, 0xEF, 0x6C, 0x6D,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0x4B, 0x63, 0x49, 0x64, 0x62, 0x73, 0x75, 0x76, 0x74, 0x8A, 0x8C,
    0xF5, 0x8B, 0xA5, 0xA7, 0xA6, 0x78, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

extern "C" {

void PutBigEndian16(uint8_t* bytes, uint16_t value)
{
    bytes[0] = uint8_t(value >> 8);
    bytes[1] = uint8_t(value);
}

void PutBigEndian32(uint8_t* bytes, uint32_t value)
{
    bytes[0] = uint8_t(value >> 24);
    bytes[1] = uint8_t(value >> 16);
    bytes[2] = uint8_t(value >> 8);
    bytes[3] = uint8_t(value);
}

uint16_t GetBigEndian16(uint8_t const* bytes)
{
    return uint16_t(bytes[0] << 8 | bytes[1]);
}

uint32_t GetBigEndian32(uint8_t const* bytes)
{
    // Each high byte is widened to unsigned before its shift; shifted as an int, a first byte of
    // 0x80 or more would reach the sign bit.
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

void CopyReversed(uint8_t* destination, uint8_t const* source, uint32_t count)
{
    // The two ranges must not overlap: reversing in place would overwrite source bytes before they
    // are read.
    for (uint32_t i = 0; i < count; ++i)
        destination[i] = source[count - 1 - i];
}

double GetBigEndianDouble(uint8_t const* bytes)
{
    uint8_t native[8];
    // Reversing gives the native order on a little-endian processor, which is what the row and
    // record conversions here rely on. The memcpy then moves the bits without an aliasing or
    // alignment problem.
    CopyReversed(native, bytes, 8);
    double value;
    std::memcpy(&value, native, 8);
    return value;
}

int CompareKeys(uint8_t const* a, uint32_t aLength, uint8_t const* b, uint32_t bLength)
{
    // The shorter length bounds the memcmp, and a common length of 0 skips it, since an empty key
    // may come with a null pointer. The result is brought to -1, 0 or 1.
    uint32_t common = aLength < bLength ? aLength : bLength;
    int order = common ? std::memcmp(a, b, common) : 0;
    if (order)
        return order < 0 ? -1 : 1;
    // With equal common bytes the shorter key sorts first: {1, 5} comes before {1, 5, 9}.
    return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

int ComparePrefix(uint8_t const* a, uint32_t aLength, uint8_t const* b, uint32_t bLength)
{
    uint32_t common = aLength < bLength ? aLength : bLength;
    int order = common ? std::memcmp(a, b, common) : 0;
    if (order)
        return order < 0 ? -1 : 1;
    // Unlike CompareKeys, a longer `a` still counts as equal: {1, 5, 9} against the prefix {1, 5}
    // gives 0, while {1} against it gives -1 because the prefix is not complete.
    return aLength < bLength ? -1 : 0;
}

}   // extern "C"

namespace {

// The field of a column as stored: its type and the big-endian value bytes
// (for a text, the bytes after the length). False when absent; a field the
// walk cannot step over ends it, reported.
[[gnu::always_inline]] inline bool find_raw_field(uint8_t const* record, uint8_t columnId, uint8_t& type,
                                                  uint8_t const*& value, uint32_t& length)
{
    // The stored length includes the ten header bytes, so a record of length 10 has no fields and
    // the loop does not run.
    uint32_t recordLength = uint32_t(record[0]) << 8 | record[1];
    uint32_t offset = kRecordHeaderSize;
    while (offset + 2 <= recordLength) {
        uint8_t const* field = record + offset;
        // The fixed sizes looked up here, the others measured by FieldSize.
        uint32_t size = kFixedFieldSizes[field[1]];
        // A size of 0 (a text, BLOB data or an unknown code) and a fixed size running past the
        // record both go to FieldSize, which gives 0 for whatever does not fit. One test below
        // then catches every field that cannot be stepped over.
        if (!size || size > recordLength - offset)
            size = FieldSize(field[1], field + 2, recordLength - offset);
        if (!size) {
            ReportFailedAssertion(kModule, 629, "0");
            return false;
        }
        // The first field with this id wins; a later duplicate is never reached.
        if (field[0] == columnId) {
            type = field[1];
            // Texts and BLOB data have a four-byte length between the two-byte head and the value.
            // For a three-byte text `size` is 9, the value starts at +6 and `length` is 3.
            if (type == kFieldText || type == kFieldBlobData) {
                value = field + 6;
                length = size - 6;
            } else {
                value = field + 2;
                length = size - 2;
            }
            return true;
        }
        offset += size;
    }
    return false;
}

// The bytes of keys are written through a sink: one that appends them to a
// key (making it), or one that compares them with a key as they come
// (KeyComparison below), so that both read the entry the same way.
struct KeyAppender {
    // Holds a reference, so the bytes go straight to the caller's key, after whatever it already
    // contains.
    EngineKey& key;
    bool decided = false;   // an appender never stops early
    void put(uint8_t byte) { key.push_back(byte); }
};

// Writes the key bytes of one value given in big-endian form.
template <typename Sink>
void put_key_value(Sink& sink, uint8_t type, uint8_t const* value, uint32_t length)
{
    switch (type) {
    case kFieldSmallInt:
    case kFieldInteger:
    case kFieldLongText:
    case kFieldLongBinary:
        // The 0x01 marks a present value, which places it after an absent one, written as the
        // single byte 0x00.
        sink.put(0x01);
        // Flipping the sign bit makes unsigned byte order follow signed order: the 32-bit value -1
        // becomes 7F FF FF FF and 1 becomes 80 00 00 01.
        sink.put(value[0] ^ 0x80);
        for (uint32_t i = 1; i < length; ++i)
            sink.put(value[i]);
        break;
    case kFieldText:
    case kFieldBlobData:
        sink.put(0x01);
        // A comparing sink may settle on an early byte, so the rest of a long text is not encoded
        // for nothing.
        for (uint32_t i = 0; i < length && !sink.decided; ++i)
            sink.put(kCollationWeights[value[i]]);
        // The terminator ends the text inside a key of several columns, so a following column's
        // bytes are not taken for more of the text.
        sink.put(0x00);
        break;
    case kFieldSingle:
    case kFieldDouble: {
        sink.put(0x01);
        // A negative number has all its bits inverted, since a larger magnitude must sort lower; a
        // positive one gets only its sign bit set. The leading bytes of -2.0, -1.0 and 1.0 (C0 00,
        // BF F0, 3F F0) become 3F FF, 40 0F and BF F0, in rising order.
        uint8_t flip = value[0] & 0x80 ? 0xFF : 0x00;
        sink.put(value[0] ^ (flip | 0x80));
        for (uint32_t i = 1; i < length; ++i)
            sink.put(value[i] ^ flip);
        break;
    }
    case kFieldDate:
    case kFieldTime:
    case kFieldBoolean:
        // These bytes are compared unsigned as they stand. For a date or time the first of the
        // three 16-bit words weighs most.
        sink.put(0x01);
        for (uint32_t i = 0; i < length; ++i)
            sink.put(value[i]);
        break;
    default: ReportFailedAssertion(kModule, 770, "0"); break;
    }
}

// Writes the key bytes of a name.
template <typename Sink>
void put_name_key(Sink& sink, uint8_t const* name, uint32_t length)
{
    // A name key starts with two 0x01 bytes where a text column's has one. With the terminator
    // that makes three bytes more than the name, the amount MakeNameKey reserves.
    sink.put(0x01);
    sink.put(0x01);
    for (uint32_t i = 0; i < length && !sink.decided; ++i)
        sink.put(kCollationWeights[name[i]]);
    sink.put(0x00);
}

// Writes the key bytes of a leaf entry; false for a kind without such keys.
template <typename Sink>
bool put_entry_key(Sink& sink, uint8_t const* keyColumns, uint32_t keyColumnCount, uint32_t pageKind,
                   uint8_t const* entry)
{
    switch (pageKind) {
    case kCatalogLeafKind:
        put_name_key(sink, CatalogName(entry), CatalogNameLength(entry));
        return true;
    case kTableLeafKind:
        // Without key columns the record id is the key, lowest byte first and with no 0x01 before
        // it. Entries are therefore not in numeric order: id 256 gives 00 01 00 00 and sorts
        // before id 1, which gives 01 00 00 00.
        if (!keyColumnCount) {
            for (int i = 3; i >= 0; --i)
                sink.put(entry[6 + i]);
            return true;
        }
        for (uint32_t i = 0; i < keyColumnCount; ++i) {
            uint8_t type;
            uint8_t const* value;
            uint32_t size;
            // Columns are joined in key order, so a later one matters only when the earlier ones
            // are equal. A column the record lacks still adds its 0x00, which keeps the following
            // columns in place.
            if (find_raw_field(entry, keyColumns[i], type, value, size))
                put_key_value(sink, type, value, size);
            else
                sink.put(0x00);
        }
        return true;
    default: ReportFailedAssertion(kModule, 792, "0"); return false;
    }
}

// Value bytes only, without the two-byte field head. Texts and BLOB data give 0 just as unknown
// types do, so callers must test for those two before taking 0 to mean that nothing is stored.
uint32_t value_size(uint32_t type)
{
    switch (type) {
    case kFieldSmallInt: return 2;
    case kFieldInteger:
    case kFieldSingle:
    case kFieldLongText:
    case kFieldLongBinary: return 4;
    case kFieldDouble: return 8;
    case kFieldDate:
    case kFieldTime: return 6;
    case kFieldBoolean: return 1;
    default: return 0;
    }
}

// A row buffer's value in big-endian form; texts give their bytes.
uint32_t row_value(uint8_t const* row, RowColumn const& column, uint8_t* out, uint8_t const*& bytes)
{
    uint8_t const* at = row + column.offset;
    // `out` must have room for 8 bytes, the largest fixed value. Only a text that is not nil
    // points `bytes` elsewhere.
    bytes = out;
    switch (column.type) {
    case kFieldSmallInt: {
        // Copied with memcpy because a column's offset need not be aligned for its type.
        uint16_t v;
        std::memcpy(&v, at, 2);
        PutBigEndian16(out, v);
        return 2;
    }
    case kFieldInteger:
    case kFieldLongText:
    case kFieldLongBinary: {
        uint32_t v;
        std::memcpy(&v, at, 4);
        PutBigEndian32(out, v);
        return 4;
    }
    case kFieldSingle: CopyReversed(out, at, 4); return 4;
    case kFieldDouble: CopyReversed(out, at, 8); return 8;
    case kFieldDate:
    case kFieldTime:
        // Three separate 16-bit words, each swapped on its own; reversing all six bytes at once
        // would also reverse the order of the words.
        for (int i = 0; i < 3; ++i) {
            uint16_t v;
            std::memcpy(&v, at + 2 * i, 2);
            PutBigEndian16(out + 2 * i, v);
        }
        return 6;
    case kFieldBoolean: out[0] = at[0]; return 1;
    case kFieldText:
    case kFieldBlobData: {
        // The row holds a pointer to the string record. `bytes` is left pointing into that string,
        // not at a copy, so it is usable only while the string lives. A nil pointer gives length
        // 0.
        StringRecord* text;
        std::memcpy(&text, at, sizeof text);
        bytes = text ? reinterpret_cast<uint8_t const*>(StringRecordCString(text)) : out;
        return text ? StringRecordLength(text) : 0;
    }
    default: return 0;
    }
}

}   // namespace

namespace {

// Must count exactly the columns write_record stores, since the buffer is allocated from this
// result. An integer and the text "abc" give 10 + 6 + 9 = 25 bytes.
uint32_t record_size(uint8_t const* row, RowColumn const* columns, uint32_t columnCount)
{
    uint8_t scratch[8];
    uint8_t const* bytes;
    uint32_t size = kRecordHeaderSize;
    for (uint32_t i = 0; i < columnCount; ++i) {
        uint32_t type = columns[i].type;
        if (type == kFieldText || type == kFieldBlobData)
            size += 6 + row_value(row, columns[i], scratch, bytes);
        else if (value_size(type))
            size += 2 + value_size(type);
    }
    return size;
}

// Fills `record`, zeroed and `size` bytes long.
void write_record(uint8_t* record, uint32_t size, uint8_t const* row, RowColumn const* columns,
                  uint32_t columnCount)
{
    uint8_t scratch[8];
    uint8_t const* bytes;
    // Only the length word of the header is set here; the status, stamp and record id stay zero
    // because the caller zeroed the buffer.
    SetEntryLength(record, size);
    uint32_t offset = kRecordHeaderSize;
    for (uint32_t i = 0; i < columnCount; ++i) {
        uint32_t type = columns[i].type;
        bool text = type == kFieldText || type == kFieldBlobData;
        // A type without a stored form takes no space, the same choice record_size makes.
        if (!text && !value_size(type))
            continue;
        uint32_t n = row_value(row, columns[i], scratch, bytes);
        record[offset] = uint8_t(columns[i].columnId);
        record[offset + 1] = uint8_t(type);
        offset += 2;
        if (text) {
            PutBigEndian32(record + offset, n);
            offset += 4;
        }
        std::memcpy(record + offset, bytes, n);
        offset += n;
    }
    if (offset != size)
        ReportFailedAssertion(kModule, 2065, "offset == size");
}

}   // namespace

bool BuildRecord(uint8_t*& record, uint32_t& length, uint8_t const* row, RowColumn const* columns,
                 uint32_t columnCount)
{
    uint32_t size = record_size(row, columns, columnCount);
    // The empty parentheses zero the new bytes, as write_record requires.
    record = new uint8_t[size]();
    length = size;
    write_record(record, size, row, columns, columnCount);
    return true;
}

uint32_t BuildRecordInto(std::vector<uint8_t>& record, uint8_t const* row, RowColumn const* columns,
                         uint32_t columnCount)
{
    uint32_t size = record_size(row, columns, columnCount);
    // The buffer grows but never shrinks, so its size() may exceed the record; the returned length
    // is the one to use.
    if (record.size() < size)
        record.resize(size);
    // The buffer may still hold the previous record, whose status, stamp and record id would
    // otherwise show through in the new header.
    std::memset(record.data(), 0, size);
    write_record(record.data(), size, row, columns, columnCount);
    return size;
}

void RecordFindField(uint8_t const* record, uint8_t columnId, uint8_t& type, void const*& value,
                     uint32_t& length)
{
    // The next call that finds a number of the same width overwrites these, so a caller reading
    // two fields must copy the first value before asking for the second.
    static uint16_t s_short;
    static uint32_t s_long;
    static double s_double;
    uint8_t const* raw;
    type = 0;
    value = nullptr;
    length = 0;
    if (!find_raw_field(record, columnId, type, raw, length)) {
        type = 0;
        return;
    }
    switch (type) {
    case kFieldSmallInt:
        s_short = Load16(raw);
        value = &s_short;
        break;
    case kFieldInteger:
    case kFieldSingle:
    case kFieldLongText:
    case kFieldLongBinary:
        // A single's bit pattern travels through the integer buffer unchanged; the caller reads it
        // by the returned type.
        s_long = Load32(raw);
        value = &s_long;
        break;
    case kFieldDouble:
        s_double = GetBigEndianDouble(raw);
        value = &s_double;
        break;
    // The pointer leads into the record and is usable only as long as the record stays in place.
    // Date and time words are still big-endian there.
    default: value = raw; break;
    }
}

bool RecordFindRawField(uint8_t const* record, uint8_t columnId, uint8_t const*& field, uint32_t& size)
{
    uint8_t type;
    uint8_t const* value;
    uint32_t length;
    if (!find_raw_field(record, columnId, type, value, length))
        return false;
    // Steps back from the value to the field's column id. An integer has a value length of 4 and
    // so a whole size of 6.
    uint32_t head = type == kFieldText || type == kFieldBlobData ? 6 : 2;
    field = value - head;
    size = length + head;
    return true;
}

void MakeNameKey(uint8_t const* name, uint32_t length, EngineKey& key)
{
    key.clear();
    key.reserve(length + 3);
    KeyAppender appender { key };
    put_name_key(appender, name, length);
}

bool MakeEntryKey(uint8_t const* keyColumns, uint32_t keyColumnCount, uint32_t pageKind,
                  uint8_t const* entry, EngineKey& key)
{
    key.clear();
    // A separator already stores an encoded key, so its bytes are copied and the key columns are
    // not consulted.
    if (pageKind == kInteriorPageKind) {
        key.assign(SeparatorKey(entry), entry + EntryLength(entry));
        return true;
    }
    key.reserve(32);   // most keys fit: the bytes come one at a time
    KeyAppender appender { key };
    return put_entry_key(appender, keyColumns, keyColumnCount, pageKind, entry);
}

namespace {

// A key compared with the bytes of another as they are produced, as
// CompareKeys would compare the two.
struct KeyComparison {
    // `at` counts the bytes found equal so far. The first difference fixes `order` for good.
    uint8_t const* key;
    uint32_t length;
    uint32_t at = 0;
    int order = 0;
    bool decided = false;
    bool ranOut = false;   // decided because the other key went on past this one

    void put(uint8_t byte)
    {
        // Fixed-size values are written without testing `decided`, so bytes may still arrive after
        // the outcome is known and must not change it.
        if (decided)
            return;
        // The sought key has ended while the other goes on, so it is a proper prefix and sorts
        // first.
        if (at == length) {
            order = -1;
            decided = true;
            ranOut = true;
        } else if (key[at] != byte) {
            order = key[at] < byte ? -1 : 1;
            decided = true;
        } else {
            ++at;
        }
    }
    // Undecided with bytes left over means the entry's key ended first, so the sought key is the
    // greater: {1, 5, 9} against {1, 5} gives 1.
    int result() const { return decided ? order : at < length ? 1 : 0; }
};

// The order of a key against a table entry's key where both are one
// integer-like value: the key is its five bytes, the entry's one key column
// a 4-byte field (or absent, its key the one byte 0). The same order as the
// byte comparison of the two keys, without writing the entry's; false when
// the entry's key is of another form.
bool compare_integer_key(uint8_t const* key, uint32_t keyLength, uint8_t const* keyColumns,
                         uint32_t keyColumnCount, uint32_t pageKind, uint8_t const* entry, int& order)
{
    IntegerKeySought sought;
    if (!IsIntegerKeySought(key, keyLength, keyColumns, keyColumnCount, pageKind, sought))
        return false;
    uint8_t type;
    uint8_t const* value;
    uint32_t size;
    if (!find_raw_field(entry, sought.column, type, value, size)) {
        order = 1;   // 0x01 against 0x00
        return true;
    }
    // `size` counts the value alone, without its head. A single has four bytes too but is encoded
    // by another rule, so it must go through the general comparison.
    if (size != 4 || (type != kFieldInteger && type != kFieldLongText && type != kFieldLongBinary))
        return false;
    order = IntegerKeyOrder(sought, value);
    return true;
}

}   // namespace

int CompareKeyWithEntry(uint8_t const* key, uint32_t keyLength, uint8_t const* keyColumns,
                        uint32_t keyColumnCount, uint32_t pageKind, uint8_t const* entry)
{
    if (pageKind == kInteriorPageKind)
        return CompareKeys(key, keyLength, SeparatorKey(entry), SeparatorKeyLength(entry));
    int order;
    if (compare_integer_key(key, keyLength, keyColumns, keyColumnCount, pageKind, entry, order))
        return order;
    KeyComparison comparison { key, keyLength };
    // A page kind without keys counts as having an empty key, so any key that is not empty sorts
    // after it.
    if (!put_entry_key(comparison, keyColumns, keyColumnCount, pageKind, entry))
        return keyLength ? 1 : 0;
    return comparison.result();
}

int ComparePrefixWithEntry(uint8_t const* keyColumns, uint32_t keyColumnCount, uint32_t pageKind,
                           uint8_t const* entry, uint8_t const* prefix, uint32_t prefixLength)
{
    if (pageKind == kInteriorPageKind) {
        return ComparePrefix(SeparatorKey(entry), SeparatorKeyLength(entry), prefix, prefixLength);
    }
    // Keys of equal length: the entry's starts with the prefix when equal.
    int order;
    // The helper orders the prefix against the entry while this function answers for the entry
    // against the prefix, hence the changed sign here and at the end.
    if (compare_integer_key(prefix, prefixLength, keyColumns, keyColumnCount, pageKind, entry, order))
        return -order;
    KeyComparison comparison { prefix, prefixLength };
    if (!put_entry_key(comparison, keyColumns, keyColumnCount, pageKind, entry))
        return prefixLength ? -1 : 0;
    // Without this test an entry that extends the prefix would come out as greater instead of
    // equal.
    if (comparison.ranOut)
        return 0;   // the entry's key goes on past the whole prefix
    return -comparison.result();
}

void MakeIntegerKey(int32_t value, EngineKey& key)
{
    // 0x01, then the value big-endian with its sign bit flipped.
    uint32_t flipped = uint32_t(value) ^ 0x80000000u;
    // 5 becomes 01 80 00 00 05 and -1 becomes 01 7F FF FF FF, the bytes put_key_value writes for a
    // 4-byte integer. A small integer column's key has only three bytes, so this form does not
    // match it.
    key.resize(5);
    uint8_t* bytes = key.data();
    bytes[0] = 0x01;
    bytes[1] = uint8_t(flipped >> 24);
    bytes[2] = uint8_t(flipped >> 16);
    bytes[3] = uint8_t(flipped >> 8);
    bytes[4] = uint8_t(flipped);
}

void MakeRowKey(EngineKey& key, uint8_t const* row, RowColumn const* columns, uint32_t columnCount,
                uint32_t keyColumnCount, uint8_t const* keyColumnIds)
{
    key.clear();
    for (uint32_t i = 0; i < keyColumnCount; ++i) {
        RowColumn const* found = nullptr;
        for (uint32_t c = 0; c < columnCount && !found; ++c)
            if (columns[c].columnId == keyColumnIds[i])
                found = &columns[c];
        // A key column missing from the row's columns, or one of type 0, is written as an absent
        // value.
        if (!found || found->type == 0) {
            key.push_back(0x00);
            continue;
        }
        uint32_t type = found->type;
        if (type != kFieldText && type != kFieldBlobData && !value_size(type))
            continue;
        uint8_t scratch[8];
        uint8_t const* bytes;
        // A nil text is present but empty, so its key is 01 00 and not the single 00 of an absent
        // value. Encoding goes through put_key_value, as it does for stored records.
        uint32_t n = row_value(row, *found, scratch, bytes);
        KeyAppender appender { key };
        put_key_value(appender, uint8_t(type), bytes, n);
    }
}

int KeyAgainstEntries::Otherwise(uint8_t const* entry) const
{
    // The fields are checked before the key is read from them. The 0 returned for a malformed
    // record looks like a match, so a search that called CheckRecords must ask MetMalformed before
    // trusting its result; once set, the flag stays set for this object.
    if (m_checkRecords && m_pageKind == kTableLeafKind && !RecordFieldsValid(entry, EntryLength(entry))) {
        m_malformed = true;
        return 0;
    }
    return CompareKeyWithEntry(m_key, m_keyLength, m_keyColumns, m_keyColumnCount, m_pageKind, entry);
}
