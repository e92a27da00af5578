// runtime/strings/string_record.h
//
// TALVstring: the one-pointer handle through which runtime code holds a
// StringRecord. A nil handle is the empty string. A handle owns one reference;
// copying shares the record (the count is raised in place, without the
// string lock), destroying releases it.
//
// Invariant of every record built here: data == record + 20, bufferSize ==
// allocated length + 2, data[0] is the length byte (capped at 255) and
// data[length + 1] == 0; two zero bytes follow the data area, so that the
// wide view of any record ends with a whole zero unit.
//
// System threads. Application threads are fibers that take turns on one
// system thread; what a second system thread (a service manager's
// dispatcher, say) may do with strings is this:
// - Take and drop references of a record it holds a reference to: handle
//   copies and destruction, share, Retain, Assign, RuntimeLockString,
//   RuntimeUnlockString and StringRecordRelease change the count with one
//   atomic instruction, so counts stay exact however the threads interleave
//   and exactly one release sees the count reach 0. None of them takes the
//   string lock, except the release that frees.
// - Read a record that nobody writes: the views, Length, Encoding, and the
//   comparisons of two texts whose encodings agree or one of which is
//   unknown (the others convert, and so build).
// - Nothing else. Every operation that builds a record, and the release
//   that frees one, takes its block from or gives it back to the small-block
//   pool. The string lock orders these string operations among themselves,
//   but the rest of the runtime uses the pool without a lock: they belong to
//   the application's system thread, and a second system thread leaves the
//   last reference of a record it uses to that thread. Writing into a record
//   (ByteAt, SetEncoding, Shorten, the re-tagging inside ToUTF16) is for the
//   one thread that owns the record.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>
#include <cstring>
#include <utility>

extern "C" {
void StringRecordRelease(StringRecord* record);
// The rest of a release whose decrement brought the count to 0: gives the
// block back under the string lock. Out of line, so that a release that
// leaves references needs no set-up for it.
__attribute__((visibility("hidden"))) void StringRecordFreeReleased(StringRecord* record);
// Drops one reference of each of `count` records (nils are skipped), as
// StringRecordRelease does each; the records that this frees are given back
// under one hold of the string lock instead of one hold each.
void StringRecordReleaseAll(StringRecord* const* records, uint32_t count);
uint32_t StringRecordLength(StringRecord const* record);
char const* StringRecordCString(StringRecord const* record);
}

// The substrings of a record, for callers that hold the source and want the
// result as a bare record: each returns one reference for the caller, to
// the source itself for a whole-text result and nil for an empty one, as
// the members of the same names below. Offsets are 0-based byte offsets.
// Hidden, so that the entry points reach them by a direct call or jump.
__attribute__((visibility("hidden"))) StringRecord* StringRecordLeftBytes(StringRecord* source, int32_t count);
__attribute__((visibility("hidden"))) StringRecord* StringRecordMidToEnd(StringRecord* source, int32_t offset);
__attribute__((visibility("hidden"))) StringRecord* StringRecordMidBytes(StringRecord* source, int32_t offset, int32_t count);
__attribute__((visibility("hidden"))) StringRecord* StringRecordRightBytes(StringRecord* source, int32_t count);
// A new record of the one byte, tagged `encoding`, with one reference.
__attribute__((visibility("hidden"))) StringRecord* StringRecordOfByte(uint8_t byte, uint32_t encoding);

// The longest text a string may hold, in bytes. A function whose result
// would be longer refuses it and gives the empty string: the record's
// length and buffer size are 32-bit, and no allocation could serve it.
inline constexpr uint32_t kStringLengthLimit = 0x7FFFFFF0;

// The process-wide, re-entrant string lock, taken around every record that
// is built or freed, so it is kept to a few instructions: a futex word (0
// free, 1 held, 2 held with a system thread waiting) and, for each system
// thread, how deep it holds the lock. Only the holder's depth is above 0,
// so re-entering needs no owner mark and no atomic step; the outermost
// enter is one compare-exchange and the outermost leave one decrement,
// and only a contended lock reaches the kernel. The word is a zero-filled
// static, free before anything runs, so no use of it waits for an
// initialisation, and none can reset it under a holder. A thread that
// ended while holding the lock leaves it held: no other thread's depth
// says that it holds it. Fibers share their system thread's depth: the
// lock is never held across a switch.
namespace string_lock_detail {
extern int32_t g_state;
inline thread_local int32_t t_depth = 0;
// The lock is held by another system thread: waits for it and takes it.
void wait_and_take(int32_t seen);
// The outermost leave found a waiter: frees the word and wakes one.
void wake_one();
} // namespace string_lock_detail

// main calls it at start-up; the lock needs nothing from it.
void StringLockInit();

[[gnu::always_inline]] inline bool StringLockTryEnter()
{
    using namespace string_lock_detail;
    if (t_depth != 0) {
        ++t_depth;
        return true;
    }
    int32_t expected = 0;
    if (!__atomic_compare_exchange_n(&g_state, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
        return false;
    t_depth = 1;
    return true;
}

[[gnu::always_inline]] inline void StringLockEnter()
{
    using namespace string_lock_detail;
    if (t_depth != 0) {
        ++t_depth;
        return;
    }
    int32_t expected = 0;
    if (!__atomic_compare_exchange_n(&g_state, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
        wait_and_take(expected);
    t_depth = 1;
}

// Leaving a lock the thread does not hold does nothing.
[[gnu::always_inline]] inline void StringLockLeave()
{
    using namespace string_lock_detail;
    if (t_depth != 1) {
        if (t_depth > 1)
            --t_depth;
        return;
    }
    t_depth = 0;
    if (__atomic_sub_fetch(&g_state, 1, __ATOMIC_RELEASE) != 0)
        wake_one();
}

// Whether the calling system thread holds the string lock.
inline bool StringLockHeld() { return string_lock_detail::t_depth > 0; }

// Adds one reference to a record, nil allowed: one atomic add, no lock (see
// System threads above).
inline void StringRecordShare(StringRecord* record)
{
    if (record)
        __atomic_fetch_add(&record->refCount, 1, __ATOMIC_RELAXED);
}

// Holds the string lock for a scope: a caller that builds many records holds
// it once around them and builds each with a ...Held builder.
class StringLockHold {
public:
    StringLockHold() { StringLockEnter(); }
    ~StringLockHold() { StringLockLeave(); }
    StringLockHold(StringLockHold const&) = delete;
    StringLockHold& operator=(StringLockHold const&) = delete;
};

class TALVstring {
public:
    TALVstring() = default;
    // Takes over a reference that the caller owned.
    static TALVstring adopt(StringRecord* record) { return TALVstring(record); }
    // Adds a reference of its own.
    static TALVstring share(StringRecord* record)
    {
        StringRecordShare(record);
        return TALVstring(record);
    }

    TALVstring(TALVstring const& other) : m_record(other.m_record) { StringRecordShare(m_record); }
    TALVstring(TALVstring&& other) noexcept : m_record(std::exchange(other.m_record, nullptr)) { }
    TALVstring& operator=(TALVstring const& other) { return Assign(other); }
    TALVstring& operator=(TALVstring&& other) noexcept
    {
        std::swap(m_record, other.m_record);
        return *this;
    }
    ~TALVstring()
    {
        if (m_record)
            StringRecordRelease(m_record);
    }

    // Building: each drops the handle's old reference first.
    void Allocate(uint32_t length);
    void SetBytes(void const* bytes, uint32_t length);
    void CopyBytesOf(StringRecord const* record);
    void SetUTF16(char16_t const* units, uint32_t count);
    void SetUTF16Chars(char16_t const* units, int32_t count);
    // Lowers the length of a record this handle has just built, before
    // anything else holds it: the length byte follows and the bytes behind
    // the new end are cleared. A length at or above the present one, or a
    // nil handle, changes nothing.
    void Shorten(uint32_t length);

    // One new reference for compiled code, which releases it.
    StringRecord* Retain() const;
    TALVstring& Assign(TALVstring const& source);
    // Hands the handle's own reference out; the handle becomes nil.
    [[nodiscard]] StringRecord* leak() { return std::exchange(m_record, nullptr); }
    StringRecord* record() const { return m_record; }

    // Views, valid while a reference is kept. The text starts at record + 21,
    // an odd address: the wide views point at unaligned units, which x86 and
    // compiled code read as they are but C++ code must copy (memcpy) first.
    char const* CString() const;
    char const* CStringData() const;
    uint8_t const* PString() const;
    uint8_t const* PStringData() const;
    char16_t const* WString() const;
    char16_t const* WStringUnchecked() const;
    uint8_t const* Bytes() const { return reinterpret_cast<uint8_t const*>(CString()); }
    uint32_t Length() const { return m_record ? m_record->length : 0; }
    uint32_t Encoding() const { return m_record ? m_record->encoding : kEncodingASCII; }
    // Tags the bytes; nothing for nil.
    void SetEncoding(uint32_t encoding)
    {
        if (m_record)
            m_record->encoding = encoding;
    }
    bool IsNil() const { return !m_record; }

    // A writable byte; a shared record is copied first.
    uint8_t& ByteAt(int32_t position);

    static TALVstring LeftBytes(TALVstring const& source, int32_t count);
    static TALVstring MidToEnd(TALVstring const& source, int32_t offset);
    static TALVstring MidBytes(TALVstring const& source, int32_t offset, int32_t count);
    static TALVstring RightBytes(TALVstring const& source, int32_t count);
    static TALVstring Concat(TALVstring const& a, TALVstring const& b);
    void Append(TALVstring const& other);
    void AppendCString(char const* bytes);
    static TALVstring PlusByte(TALVstring const& source, uint8_t byte);

    static int CompareBinary(TALVstring const& a, TALVstring const& b);
    static int CompareText(TALVstring const& a, TALVstring const& b);
    bool IsASCII() const;
    TALVstring ToUTF8() const;
    TALVstring ToUTF16() const;
    static TALVstring LTrim(TALVstring source);
    static TALVstring RTrim(TALVstring source);
    static TALVstring Trim(TALVstring source);

    // Convenience builders: bytes tagged with an encoding.
    static TALVstring FromBytes(void const* bytes, uint32_t length, uint32_t encoding);
    static TALVstring FromCString(char const* text, uint32_t encoding = kEncodingASCII);
    // FromBytes for a caller that holds a StringLockHold; nil for no bytes.
    static TALVstring FromBytesHeld(void const* bytes, uint32_t length, uint32_t encoding);

private:
    explicit TALVstring(StringRecord* record) : m_record(record) { }
    StringRecord* m_record { nullptr };
};

// A handle on a record for the length of one call, whose caller keeps its
// reference: it takes no reference of its own, so none is released (under
// the string lock) when it goes.
class BorrowedString {
public:
    explicit BorrowedString(StringRecord* record) : m_text(TALVstring::adopt(record)) {}
    ~BorrowedString() { (void)m_text.leak(); }
    BorrowedString(BorrowedString const&) = delete;
    BorrowedString& operator=(BorrowedString const&) = delete;
    TALVstring const& text() const { return m_text; }

private:
    TALVstring m_text;
};

// Whether n bytes are equal. Runs up to 32 bytes (names, keys, most texts
// compared for equality) are compared here rather than by a call, without a
// loop: words of four bytes from the front and words ending at the last
// byte, overlapping in the middle, so that no byte outside either run is
// read; runs under four bytes compare their first two and last two bytes
// (or their one). Longer runs go to a function of our own that compares 64
// bytes a step with SSE2: it is called directly, so the inline part needs
// no PLT set-up of its own, and it only asks for equality, not an order.
inline constexpr uint32_t kSameBytesInlineLimit = 32;

namespace string_record_detail {

// n is above kSameBytesInlineLimit.
__attribute__((visibility("hidden"))) bool same_long_bytes(uint8_t const* a, uint8_t const* b, uint32_t n);

// The difference of the words at offset of a and b: 0 when they are equal.
// Unaligned loads: record texts start at odd addresses.
inline uint32_t word_difference(uint8_t const* a, uint8_t const* b, uint32_t offset)
{
    uint32_t x, y;
    std::memcpy(&x, a + offset, 4);
    std::memcpy(&y, b + offset, 4);
    return x ^ y;
}

inline uint32_t half_difference(uint8_t const* a, uint8_t const* b, uint32_t offset)
{
    uint16_t x, y;
    std::memcpy(&x, a + offset, 2);
    std::memcpy(&y, b + offset, 2);
    return uint32_t(x ^ y);
}

} // namespace string_record_detail

inline bool SameBytes(uint8_t const* a, uint8_t const* b, uint32_t n)
{
    using string_record_detail::half_difference;
    using string_record_detail::word_difference;
    if (n > kSameBytesInlineLimit)
        return string_record_detail::same_long_bytes(a, b, n);
    if (n >= 4) {
        uint32_t difference = word_difference(a, b, 0) | word_difference(a, b, n - 4);
        if (n > 8) {
            difference |= word_difference(a, b, 4) | word_difference(a, b, n - 8);
            if (n > 16) {
                difference |= word_difference(a, b, 8) | word_difference(a, b, 12)
                    | word_difference(a, b, n - 12) | word_difference(a, b, n - 16);
            }
        }
        return difference == 0;
    }
    if (n >= 2)
        return (half_difference(a, b, 0) | half_difference(a, b, n - 2)) == 0;
    return n == 0 || a[0] == b[0];
}

// Two texts as TALVstring's comparisons (CompareText and CompareBinary)
// first look at them: the same record, or the same bytes, in one encoding
// (or in one of no stated encoding), are equal; texts of different lengths
// in such encodings are not. Anything else is for the full comparison to
// decide. Inline and without a reference taken, for texts met again and
// again, such as the names of a table's every open.
enum class QuickMatch { Equal, Different, Unsure };

inline QuickMatch MatchTextQuickly(StringRecord const* a, StringRecord const* b)
{
    if (a == b)
        return QuickMatch::Equal;
    uint32_t ea = a ? a->encoding : kEncodingASCII;
    uint32_t eb = b ? b->encoding : kEncodingASCII;
    if (ea != eb && ea != kEncodingUnknown && eb != kEncodingUnknown)
        return QuickMatch::Unsure;
    uint32_t length = a ? a->length : 0;
    if (length != (b ? b->length : 0))
        return QuickMatch::Different;
    return !length || SameBytes(a->data + 1, b->data + 1, length) ? QuickMatch::Equal : QuickMatch::Unsure;
}
