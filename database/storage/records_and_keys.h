// database/storage/records_and_keys.h
//
// Data records of the engine's table pages, their fields, the header of
// every entry on a page with its accessors, and the keys by which every
// B-tree orders its entries. All numbers in a record are
// big-endian. A key is a byte string compared unsigned byte by byte; each
// key column's encoding keeps the order of its type (signed integers,
// floating point numbers, text through the collation table), and an absent
// value sorts before every present one.
#pragma once

#include "runtime/strings/string_record.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

using EngineKey = std::vector<uint8_t>;

// Page kinds (the first word of every page).
inline constexpr uint32_t kInteriorPageKind = 0x0001BEEF;
inline constexpr uint32_t kCatalogLeafKind = 0xBEEF0002;
inline constexpr uint32_t kTableLeafKind = 0xBEEF0003;

inline constexpr uint32_t kPageSize = 8192;
inline constexpr uint32_t kPageHeaderSize = 18;
// The entry area of one page, and so the longest record (maxRecordBlockLength).
inline constexpr uint32_t kMaxRecordBlockLength = kPageSize - kPageHeaderSize;
inline constexpr uint32_t kRecordHeaderSize = 10;

inline constexpr uint8_t kEntryLive = 'A';
inline constexpr uint8_t kEntryDeleted = 'D';

// Field type codes.
enum : uint8_t {
    kFieldSmallInt = 2,
    kFieldInteger = 3,
    kFieldText = 5,
    kFieldSingle = 6,
    kFieldDouble = 7,
    kFieldDate = 8,
    kFieldTime = 9,
    kFieldBoolean = 12,
    kFieldBlobData = 14,
    kFieldLongText = 15,
    kFieldLongBinary = 16,
};

// One column of an in-memory row buffer; values there are in the processor's
// byte order (texts as string records, nil for the empty text).
struct RowColumn {
    uint32_t columnId;
    uint32_t type;
    int16_t offset;
};

extern uint8_t const kCollationWeights[256];

extern "C" {
void PutBigEndian16(uint8_t* bytes, uint16_t value);
void PutBigEndian32(uint8_t* bytes, uint32_t value);
uint16_t GetBigEndian16(uint8_t const* bytes);
uint32_t GetBigEndian32(uint8_t const* bytes);
double GetBigEndianDouble(uint8_t const* bytes);
void CopyReversed(uint8_t* destination, uint8_t const* source, uint32_t count);

int CompareKeys(uint8_t const* a, uint32_t aLength, uint8_t const* b, uint32_t bLength);
int ComparePrefix(uint8_t const* a, uint32_t aLength, uint8_t const* b, uint32_t bLength);
}

// Inline forms of the big-endian loads, for the page walks.
inline uint16_t Load16(uint8_t const* bytes)
{
    return uint16_t(bytes[0] << 8 | bytes[1]);
}
inline uint32_t Load32(uint8_t const* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}
// And of the stores, for the entries a row's update writes.
inline void Store16(uint8_t* bytes, uint32_t value)
{
    bytes[0] = uint8_t(value >> 8);
    bytes[1] = uint8_t(value);
}
inline void Store32(uint8_t* bytes, uint32_t value)
{
    bytes[0] = uint8_t(value >> 24);
    bytes[1] = uint8_t(value >> 16);
    bytes[2] = uint8_t(value >> 8);
    bytes[3] = uint8_t(value);
}

inline int CompareKeys(EngineKey const& a, EngineKey const& b)
{
    return CompareKeys(a.data(), uint32_t(a.size()), b.data(), uint32_t(b.size()));
}

// The entry header: the first words of every entry on every kind of page,
// and the words that follow it in each kind. Its accessors below are the
// only code that reads or writes these words by offset.
//
//   every entry
//   +0      2     length of the whole entry, its header included
//   +2      1     status: kEntryLive or kEntryDeleted
//   +3      3     stamp: low 24 bits of the transaction that inserted the
//                 entry (live) or deleted it (deleted); 0 once a rollback
//                 has reset it. Read as the 4 bytes from +2 with the status
//                 byte cleared; written as the transaction's 4 bytes there,
//                 then the status over the first of them.
//   a data record (table leaf) and a catalog entry (catalog leaf)
//   +6      4     record id, from the file's next record id
//   +10           a data record's fields (kRecordHeaderSize)
//   a catalog entry
//   +10     4     root page of the table's tree
//   +14     4     name length n
//   +18     n     the table's storage name; the entry's length is 18 + n
//   a separator entry (interior page)
//   +6      2     count of leaf entries under the child when it was made
//   +8      4     child page
//   +12           key, to the entry's end
inline constexpr uint32_t kEntryLengthAt = 0;
inline constexpr uint32_t kEntryStatusAt = 2;
inline constexpr uint32_t kEntryRecordIdAt = 6;
inline constexpr uint32_t kCatalogRootAt = 10;
inline constexpr uint32_t kCatalogNameLengthAt = 14;
inline constexpr uint32_t kCatalogNameAt = 18;
inline constexpr uint32_t kSeparatorCountAt = 6;
inline constexpr uint32_t kSeparatorChildAt = 8;
inline constexpr uint32_t kSeparatorKeyAt = 12;
static_assert(kEntryRecordIdAt + 4 == kRecordHeaderSize, "a record's fields follow its record id");
static_assert(kCatalogNameLengthAt + 4 == kCatalogNameAt, "a catalog entry's name follows its length");
static_assert(kSeparatorChildAt + 4 == kSeparatorKeyAt, "a separator's key follows its child");

inline uint32_t EntryLength(uint8_t const* entry)
{
    return Load16(entry + kEntryLengthAt);
}
// `length` is at most kMaxRecordBlockLength, so it fits the 16-bit word.
inline void SetEntryLength(uint8_t* entry, uint32_t length)
{
    Store16(entry + kEntryLengthAt, length);
}

inline uint8_t EntryStatus(uint8_t const* entry)
{
    return entry[kEntryStatusAt];
}
inline bool EntryIsLive(uint8_t const* entry)
{
    return EntryStatus(entry) == kEntryLive;
}
inline bool EntryIsDeleted(uint8_t const* entry)
{
    return EntryStatus(entry) == kEntryDeleted;
}
// An entry's stamp: the low 24 bits of a transaction number.
inline uint32_t EntryStamp(uint8_t const* entry)
{
    return Load32(entry + kEntryStatusAt) & 0xFFFFFF;
}
inline void SetEntryStatus(uint8_t* entry, uint8_t status, uint32_t transaction)
{
    Store32(entry + kEntryStatusAt, transaction);
    entry[kEntryStatusAt] = status;
}

inline uint32_t EntryRecordId(uint8_t const* entry)
{
    return Load32(entry + kEntryRecordIdAt);
}
inline void SetEntryRecordId(uint8_t* entry, uint32_t recordId)
{
    Store32(entry + kEntryRecordIdAt, recordId);
}
// The record id's 4 bytes as stored, for the keys that copy them.
inline uint8_t const* EntryRecordIdBytes(uint8_t const* entry)
{
    return entry + kEntryRecordIdAt;
}

inline uint32_t CatalogRoot(uint8_t const* entry)
{
    return Load32(entry + kCatalogRootAt);
}
inline void SetCatalogRoot(uint8_t* entry, uint32_t root)
{
    Store32(entry + kCatalogRootAt, root);
}
inline uint32_t CatalogNameLength(uint8_t const* entry)
{
    return Load32(entry + kCatalogNameLengthAt);
}
inline void SetCatalogNameLength(uint8_t* entry, uint32_t length)
{
    Store32(entry + kCatalogNameLengthAt, length);
}
inline uint8_t const* CatalogName(uint8_t const* entry)
{
    return entry + kCatalogNameAt;
}
inline uint8_t* CatalogName(uint8_t* entry)
{
    return entry + kCatalogNameAt;
}

inline uint32_t SeparatorCount(uint8_t const* entry)
{
    return Load16(entry + kSeparatorCountAt);
}
// `count` is kept to its low 16 bits, as the word holds them.
inline void SetSeparatorCount(uint8_t* entry, uint32_t count)
{
    Store16(entry + kSeparatorCountAt, count);
}
inline uint32_t SeparatorChild(uint8_t const* entry)
{
    return Load32(entry + kSeparatorChildAt);
}
inline void SetSeparatorChild(uint8_t* entry, uint32_t child)
{
    Store32(entry + kSeparatorChildAt, child);
}
inline uint8_t const* SeparatorKey(uint8_t const* entry)
{
    return entry + kSeparatorKeyAt;
}
inline uint8_t* SeparatorKey(uint8_t* entry)
{
    return entry + kSeparatorKeyAt;
}
// The key's length, from the entry's length.
inline uint32_t SeparatorKeyLength(uint8_t const* entry)
{
    return EntryLength(entry) - kSeparatorKeyAt;
}

// A new record (the caller frees it with delete[]) with status, stamp and
// record id zero, the fields in the order of the columns.
bool BuildRecord(uint8_t*& record, uint32_t& length, uint8_t const* row, RowColumn const* columns,
                 uint32_t columnCount);
// The same record written into `record`, which grows to hold it and is
// kept from one record to the next; its length.
uint32_t BuildRecordInto(std::vector<uint8_t>& record, uint8_t const* row, RowColumn const* columns,
                         uint32_t columnCount);

// The size of a field of that type whose value starts at `value` (text
// fields read their length there), or 0 for a type a record cannot hold.
// `available` bounds what may be read; a field running past it gives 0.
// Inline: every page read measures every field of its records.
inline uint32_t FieldSize(uint8_t type, uint8_t const* value, uint32_t available)
{
    uint32_t size = 0;
    switch (type) {
    case kFieldSmallInt: size = 4; break;
    case kFieldInteger:
    case kFieldSingle:
    case kFieldLongText:
    case kFieldLongBinary: size = 6; break;
    case kFieldDouble: size = 10; break;
    case kFieldDate:
    case kFieldTime: size = 8; break;
    case kFieldBoolean: size = 3; break;
    case kFieldText:
    case kFieldBlobData:
        if (available < 6)
            return 0;
        size = Load32(value);
        if (size > available - 6)
            return 0;
        size += 6;
        break;
    default: return 0;
    }
    return size <= available ? size : 0;
}

// The field of a column: type 0 when absent. Numbers come back in the
// processor's byte order in buffers shared by all calls; texts, dates, times
// and booleans as pointers into the record.
void RecordFindField(uint8_t const* record, uint8_t columnId, uint8_t& type, void const*& value,
                     uint32_t& length);

// The whole field of a column (column id, type code and value, as stored):
// false when the record has none.
bool RecordFindRawField(uint8_t const* record, uint8_t columnId, uint8_t const*& field, uint32_t& size);

// The size of a field of each type whose size is fixed; 0 for the others
// (texts and BLOB data carry their length, other codes are unknown).
inline constexpr std::array<uint8_t, 256> kFixedFieldSizes = [] {
    std::array<uint8_t, 256> sizes {};
    sizes[kFieldSmallInt] = 4;
    sizes[kFieldInteger] = sizes[kFieldSingle] = sizes[kFieldLongText] = sizes[kFieldLongBinary] = 6;
    sizes[kFieldDouble] = 10;
    sizes[kFieldDate] = sizes[kFieldTime] = 8;
    sizes[kFieldBoolean] = 3;
    return sizes;
}();

// True when every field of the record lies inside it and has a known type:
// what FieldSize measures, with the fixed sizes looked up, since every
// record is walked so before its fields are read.
inline bool RecordFieldsValid(uint8_t const* record, uint32_t length)
{
    if (length < kRecordHeaderSize)
        return false;
    uint32_t left = length - kRecordHeaderSize;
    uint8_t const* field = record + kRecordHeaderSize;
    while (left) {
        if (left < 2)
            return false;
        uint8_t type = field[1];
        uint32_t size = kFixedFieldSizes[type];
        if (!size) {
            if ((type != kFieldText && type != kFieldBlobData) || left < 6)
                return false;
            size = Load32(field + 2);
            if (size > left - 6)
                return false;
            size += 6;
        } else if (size > left) {
            return false;
        }
        field += size;
        left -= size;
    }
    return true;
}

// CompareKeys (key, the entry's key) without making the entry's key.
int CompareKeyWithEntry(uint8_t const* key, uint32_t keyLength, uint8_t const* keyColumns,
                        uint32_t keyColumnCount, uint32_t pageKind, uint8_t const* entry);
// ComparePrefix (the entry's key, prefix) without making the entry's key.
int ComparePrefixWithEntry(uint8_t const* keyColumns, uint32_t keyColumnCount, uint32_t pageKind,
                           uint8_t const* entry, uint8_t const* prefix, uint32_t prefixLength);
// A key of one integer-like value (five bytes: 0x01 and the value with its
// sign bit flipped) sought among the entries of a table leaf of a tree with
// one key column: what comparing it with each entry in place needs, its
// form checked once for a whole search.
struct IntegerKeySought {
    uint32_t value;   // the four bytes after 0x01, in the order the key gives them
    uint8_t column;   // the key column's id
};
[[gnu::always_inline]] inline bool IsIntegerKeySought(uint8_t const* key, uint32_t keyLength, uint8_t const* keyColumns,
                                                      uint32_t keyColumnCount, uint32_t pageKind,
                                                      IntegerKeySought& sought)
{
    if (pageKind != kTableLeafKind || keyColumnCount != 1 || keyLength != 5 || key[0] != 0x01)
        return false;
    sought.value = uint32_t(key[1]) << 24 | uint32_t(key[2]) << 16 | uint32_t(key[3]) << 8 | key[4];
    sought.column = keyColumns[0];
    return true;
}

// The order of such a key against the key of a stored 4-byte value
// (big-endian), as comparing the two keys byte by byte gives it.
[[gnu::always_inline]] inline int IntegerKeyOrder(IntegerKeySought const& sought, uint8_t const* value)
{
    uint32_t stored = Load32(value) ^ 0x80000000u;
    return int(sought.value > stored) - int(sought.value < stored);
}

// Where a table whose first key column holds 4-byte integer-like values
// usually keeps it, read in place: the record's first field, when the
// record is long enough for it to hold a 4-byte value (its column id, its
// type code, the value big-endian at IntegerKeyFieldValue).
[[gnu::always_inline]] inline bool HoldsIntegerKeyField(uint8_t const* entry)
{
    return EntryLength(entry) >= kRecordHeaderSize + 6;
}
// That field's column id and type code as one 16-bit load reads them, or 0
// in a record too short to hold it.
[[gnu::always_inline]] inline uint16_t IntegerKeyFieldHead(uint8_t const* entry)
{
    uint16_t head = 0;
    if (HoldsIntegerKeyField(entry))
        std::memcpy(&head, entry + kRecordHeaderSize, 2);
    return head;
}
// The head of a field of that column and type, as IntegerKeyFieldHead reads it.
[[gnu::always_inline]] inline uint16_t FieldHead(uint8_t column, uint8_t type)
{
    uint8_t const bytes[2] = { column, type };
    uint16_t head;
    std::memcpy(&head, bytes, 2);
    return head;
}
// Whether the record's first field is that column's 4-byte value of that
// type: kFieldInteger, or kFieldLongText or kFieldLongBinary for a long
// value's id.
[[gnu::always_inline]] inline bool FirstFieldIsIntegerKey(uint8_t const* entry, uint8_t column, uint8_t type)
{
    return IntegerKeyFieldHead(entry) == FieldHead(column, type);
}
// The same for any of the three types.
[[gnu::always_inline]] inline bool FirstFieldIsIntegerLikeKey(uint8_t const* entry, uint8_t column)
{
    uint8_t const* field = entry + kRecordHeaderSize;
    if (!HoldsIntegerKeyField(entry) || field[0] != column)
        return false;
    uint8_t type = field[1];
    return type == kFieldInteger || uint8_t(type - kFieldLongText) <= kFieldLongBinary - kFieldLongText;
}
[[gnu::always_inline]] inline uint8_t const* IntegerKeyFieldValue(uint8_t const* entry)
{
    return entry + kRecordHeaderSize + 2;
}

// The order of such a key against a table entry whose first field is the
// key column holding a 4-byte integer-like value, as CompareKeyWithEntry
// gives it; false (and no order) for an entry of another form.
[[gnu::always_inline]] inline bool CompareIntegerKeySought(IntegerKeySought const& sought, uint8_t const* entry,
                                                           int& order)
{
    if (!FirstFieldIsIntegerLikeKey(entry, sought.column))
        return false;
    order = IntegerKeyOrder(sought, IntegerKeyFieldValue(entry));
    return true;
}

// The order of a key of one integer-like value against a table entry whose
// first field is the one key column holding such a value, as
// CompareKeyWithEntry gives it; false (and no order) for any other key or
// entry.
[[gnu::always_inline]] inline bool CompareIntegerKeyInPlace(uint8_t const* key, uint32_t keyLength, uint8_t const* keyColumns,
                                     uint32_t keyColumnCount, uint32_t pageKind, uint8_t const* entry,
                                     int& order)
{
    IntegerKeySought sought;
    return IsIntegerKeySought(key, keyLength, keyColumns, keyColumnCount, pageKind, sought)
           && CompareIntegerKeySought(sought, entry, order);
}

// The order of a key of at most 16 bytes against an interior page's
// separator, compared byte by byte in place.
[[gnu::always_inline]] inline int CompareShortKeyWithSeparator(uint8_t const* key, uint32_t keyLength,
                                                               uint8_t const* entry)
{
    uint32_t separatorLength = SeparatorKeyLength(entry);
    uint8_t const* separator = SeparatorKey(entry);
    uint32_t common = keyLength < separatorLength ? keyLength : separatorLength;
    for (uint32_t i = 0; i < common; ++i)
        if (key[i] != separator[i])
            return key[i] < separator[i] ? -1 : 1;
    return keyLength < separatorLength ? -1 : keyLength > separatorLength ? 1 : 0;
}

// CompareKeyWithEntry with the common cases answered inline: a one-integer
// key on a table leaf, and an interior page's separator of a short key
// compared byte by byte.
[[gnu::always_inline]] inline int CompareKeyWithEntryQuickly(uint8_t const* key, uint32_t keyLength, uint8_t const* keyColumns,
                                      uint32_t keyColumnCount, uint32_t pageKind, uint8_t const* entry)
{
    int order;
    if (CompareIntegerKeyInPlace(key, keyLength, keyColumns, keyColumnCount, pageKind, entry, order))
        return order;
    if (pageKind == kInteriorPageKind && keyLength <= 16)
        return CompareShortKeyWithSeparator(key, keyLength, entry);
    return CompareKeyWithEntry(key, keyLength, keyColumns, keyColumnCount, pageKind, entry);
}

// CompareKeyWithEntryQuickly of one key against many entries of one page
// kind, as a search of a page makes it: which inline way can answer is
// decided once for the key, and each entry checks only its own form.
class KeyAgainstEntries {
public:
    KeyAgainstEntries(uint8_t const* key, uint32_t keyLength, uint8_t const* keyColumns, uint32_t keyColumnCount,
                      uint32_t pageKind)
        : m_key(key), m_keyLength(keyLength), m_keyColumns(keyColumns), m_keyColumnCount(keyColumnCount),
          m_pageKind(pageKind)
    {
        if (IsIntegerKeySought(key, keyLength, keyColumns, keyColumnCount, pageKind, m_sought))
            m_way = Way::Integer;
        else if (pageKind == kInteriorPageKind && keyLength <= 16)
            m_way = Way::ShortSeparator;
    }
    [[gnu::always_inline]] int operator()(uint8_t const* entry) const
    {
        int order;
        if (m_way == Way::Integer && CompareIntegerKeySought(m_sought, entry, order))
            return order;
        if (m_way == Way::ShortSeparator)
            return CompareShortKeyWithSeparator(m_key, m_keyLength, entry);
        return Otherwise(entry);
    }
    // Whether the key is of one integer's form, and then what it holds.
    bool IsInteger(IntegerKeySought& sought) const
    {
        sought = m_sought;
        return m_way == Way::Integer;
    }
    // The order from the entry's key, for an entry no inline way answers.
    // With CheckRecords, a table entry's fields are checked first: one that
    // does not pass is not read (its order is 0) and MetMalformed tells.
    // Out of line, so that the check stays out of each search's loop.
    int Otherwise(uint8_t const* entry) const;
    // For the entries of a page whose records' fields were not checked yet:
    // the in-place comparison checks the form of what it reads itself.
    void CheckRecords() { m_checkRecords = true; }
    bool MetMalformed() const { return m_malformed; }

private:
    enum class Way : uint8_t { General, Integer, ShortSeparator };
    uint8_t const* m_key;
    uint32_t m_keyLength;
    uint8_t const* m_keyColumns;
    uint32_t m_keyColumnCount;
    uint32_t m_pageKind;
    Way m_way { Way::General };
    bool m_checkRecords { false };
    mutable bool m_malformed { false };
    IntegerKeySought m_sought {};
};

// ComparePrefixWithEntry with a one-integer prefix on a table leaf answered
// inline: such a prefix is a whole key, which the entry's starts with when
// the two are equal.
[[gnu::always_inline]] inline int ComparePrefixWithEntryQuickly(uint8_t const* keyColumns, uint32_t keyColumnCount,
                                                                uint32_t pageKind, uint8_t const* entry,
                                                                uint8_t const* prefix, uint32_t prefixLength)
{
    int order;
    if (CompareIntegerKeyInPlace(prefix, prefixLength, keyColumns, keyColumnCount, pageKind, entry, order))
        return -order;
    return ComparePrefixWithEntry(keyColumns, keyColumnCount, pageKind, entry, prefix, prefixLength);
}

// The key of an entry on a page of that kind: interior pages the separator's
// key, catalog leaves the collated name, table leaves the key columns (or
// the record id little-endian when there are none). False for another kind.
bool MakeEntryKey(uint8_t const* keyColumns, uint32_t keyColumnCount, uint32_t pageKind,
                  uint8_t const* entry, EngineKey& key);
void MakeRowKey(EngineKey& key, uint8_t const* row, RowColumn const* columns, uint32_t columnCount,
                uint32_t keyColumnCount, uint8_t const* keyColumnIds);
// The key of a catalog entry of that name.
void MakeNameKey(uint8_t const* name, uint32_t length, EngineKey& key);
// The key of one integer value (the key of a row whose one key column holds it).
void MakeIntegerKey(int32_t value, EngineKey& key);
