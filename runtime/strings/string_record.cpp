// runtime/strings/string_record.cpp
//
// The string record and its handle: building, sharing and releasing records,
// the byte, zero-terminated, length-prefixed and wide views, substrings,
// concatenation, comparison, the ASCII test and trimming, and the rules by
// which results take their encoding. Reports go out as module "TALVstring".
//
// Invariants: a record is one small block of length + 24 bytes, released with
// bufferSize + 22; data == record + 20; data[0] is the length byte (capped at
// 255) and data[length + 1] == 0. The block ends with two more zero bytes
// behind bufferSize, so that whatever a record's tag and length, its text
// read as 16-bit units ends with a whole zero unit: after the last unit, or
// after the half unit of an odd length. Records are tagged after they are
// built, by many builders and by plug-ins, so every record has them. A record is never resized: every change
// builds a new record, except the write into an unshared record (ByteAt) and
// the lowered length of a wide conversion (ToUTF16) in the record it built.
//
// Out-of-line members that build, and the release that frees, run under the
// process-wide, re-entrant string lock; reference counts change atomically
// without it; views and comparisons take no lock. Which of these a second
// system thread may use is said in string_record.h.
#include "runtime/strings/string_record.h"

#include "platform/process/sync.h"
#include "platform/text/nls.h"
#include "runtime/error_reporter.h"
#include "runtime/memory/copy_bytes.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/small_block_pool.h"
#include "runtime/strings/string_encodings.h"
#include "runtime/strings/string_record_blocks.h"
#include "runtime/strings/utf16_scratch.h"
#include "runtime/utility.h"

#include <cstring>
#include <emmintrin.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

char const kModule[] = "TALVstring";

// Header plus length byte plus terminator.
constexpr uint32_t kRecordOverhead = TALVEX_STRING_DATA_OFFSET + 2;
using string_record_blocks::kWideEndBytes;
using string_record_blocks::RecordHeader;
using string_record_blocks::OneByteRecordHeld;

uint32_t block_size(uint32_t bufferSize) { return string_record_blocks::BlockSize(bufferSize); }

// The views of nil. The wide one is two zero bytes, aligned for char16_t.
char const kEmptyCText[1] = { 0 };
uint8_t const kEmptyPText[1] = { 0 };
char16_t const kEmptyWideText[1] = { 0 };

// What ByteAt designates when there is no byte of a string to give.
uint8_t g_scratch_byte = 0;

uint8_t length_byte(uint32_t length) { return uint8_t(length > 255 ? 255 : length); }

uint8_t* text_of(StringRecord* record) { return record->data + 1; }

// A fresh record of `length` (> 0) text bytes: count 1, the encoding given
// (unknown unless said), the last text byte and the terminator zero, other
// text bytes undefined. A length whose block size would not fit 32 bits is
// out of memory, never wrapped.
[[gnu::always_inline]] inline StringRecord* new_record(uint64_t length, uint32_t encoding = kEncodingUnknown)
{
    if (length > uint64_t(UINT32_MAX) - kRecordOverhead - kWideEndBytes)
        RuntimeOutOfMemory(OutOfMemoryReport::None);
    uint32_t n = uint32_t(length);
    StringRecord* record = RecordHeader(PooledNewBlock(block_size(n + 2)), n, encoding);
    record->data[0] = length_byte(n);
    // The last text byte, the terminator and the two zero bytes behind.
    uint32_t const zeros = 0;
    std::memcpy(record->data + n, &zeros, sizeof zeros);
    return record;
}

// A new record of `count` bytes of `source` from `offset`, tagged like it,
// under the string lock the caller holds: 0 < count <= length - offset, so
// no size can wrap. A cut of one byte, the commonest, takes the short way.
[[gnu::always_inline]] inline StringRecord* cut_record(StringRecord const* source, uint32_t offset, uint32_t count)
{
    uint8_t const* from = source->data + 1 + offset;
    if (count == 1)
        return OneByteRecordHeld(from[0], source->encoding);
    StringRecord* record = new_record(count, source->encoding);
    CopyBytes(text_of(record), from, count);
    return record;
}

uint32_t length_of(StringRecord const* record) { return record ? record->length : 0; }

// The source with one reference more, for a result that is all of it.
StringRecord* shared(StringRecord* source)
{
    StringRecordShare(source);
    return source;
}

// Lowers a record's length in place: the length byte follows and the bytes
// from the new end to the end of the allocation are cleared, so the text stays
// terminated and nothing stale is left behind it.
void shorten_record(StringRecord* record, uint32_t length)
{
    uint32_t allocated = record->bufferSize - 2;
    record->length = length;
    record->data[0] = length_byte(length);
    std::memset(text_of(record) + length, 0, allocated + 1 - length);
}

bool is_blank(uint8_t byte) { return byte == ' ' || byte == '\t'; }

bool is_wide_encoding(uint32_t encoding) { return encoding >= 0x100 && encoding <= 0x1FF; }

// A new handle on a's bytes then b's, tagged `encoding`.
TALVstring joined(uint8_t const* a, uint32_t lengthA, uint8_t const* b, uint32_t lengthB,
                  uint32_t encoding)
{
    StringRecord* record = new_record(uint64_t(lengthA) + lengthB);
    std::memcpy(text_of(record), a, lengthA);
    std::memcpy(text_of(record) + lengthA, b, lengthB);
    record->encoding = encoding;
    return TALVstring::adopt(record);
}

using ByteComparison = int (*)(uint8_t const*, uint32_t, uint8_t const*, uint32_t);

// Texts in two encodings, neither unknown: converted to a common one first.
// Out of line, so that the comparisons below call nothing through the PLT.
template <ByteComparison compare>
[[gnu::noinline]] int compare_converted(TALVstring const& a, TALVstring const& b)
{
    TALVstring first = a;
    TALVstring second = b;
    RuntimeStringsToCommonEncoding(&first, &second);
    return compare(first.Bytes(), first.Length(), second.Bytes(), second.Length());
}

// Equal bytes compare equal in both orderings, so equal strings, the common
// case, are answered by MatchTextQuickly before anything is set up; texts of
// one encoding (or of no stated one) are then ordered by their bytes where
// they are (nil has no bytes and length 0), the others converted.
template <ByteComparison compare>
[[gnu::always_inline]] inline int compare_records(TALVstring const& a, TALVstring const& b)
{
    StringRecord const* x = a.record();
    StringRecord const* y = b.record();
    if (MatchTextQuickly(x, y) == QuickMatch::Equal)
        return 0;
    uint32_t const ex = a.Encoding();
    uint32_t const ey = b.Encoding();
    if (ex != ey && ex != kEncodingUnknown && ey != kEncodingUnknown)
        return compare_converted<compare>(a, b);
    return compare(x ? x->data + 1 : nullptr, a.Length(), y ? y->data + 1 : nullptr, b.Length());
}

} // namespace


namespace {

// Which of 16 bytes of a and b at `at` are equal, a lane each.
inline __m128i equal16(uint8_t const* a, uint8_t const* b, uint32_t at)
{
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(a + at)),
                          _mm_loadu_si128(reinterpret_cast<__m128i const*>(b + at)));
}

inline bool all_set(__m128i mask) { return _mm_movemask_epi8(mask) == 0xFFFF; }

} // namespace

// Out of line even here, so that the inline comparisons of this file need
// no set-up of their own. Only equality is asked, so no byte order is
// worked out: 64 bytes a step, four 16-byte compares folded into one mask;
// then what is left, as one or two runs of 32 that end at the last byte
// and may overlap bytes already compared (n is above 32, so no byte
// outside either run is read).
[[gnu::noinline]] bool string_record_detail::same_long_bytes(uint8_t const* a, uint8_t const* b, uint32_t n)
{
    uint32_t at = 0;
    if (n >= 64) {
        uint32_t const lastStep = n - 64;
        do {
            __m128i const low = _mm_and_si128(equal16(a, b, at), equal16(a, b, at + 16));
            __m128i const high = _mm_and_si128(equal16(a, b, at + 32), equal16(a, b, at + 48));
            if (!all_set(_mm_and_si128(low, high)))
                return false;
        } while ((at += 64) <= lastStep);
    }
    if (n - at > 32 && !all_set(_mm_and_si128(equal16(a, b, at), equal16(a, b, at + 16))))
        return false;
    return all_set(_mm_and_si128(equal16(a, b, n - 32), equal16(a, b, n - 16)));
}

// ---- The lock ----

int32_t string_lock_detail::g_state = 0;

namespace {

long string_futex(int operation, int32_t value)
{
    return syscall(SYS_futex, &string_lock_detail::g_state, operation, value, nullptr, nullptr, 0);
}

} // namespace

// Marks the word waited for (2) before sleeping, and keeps it so once it is
// taken, since others may wait too: the leave that finds 2 wakes one.
void string_lock_detail::wait_and_take(int32_t seen)
{
    if (seen != 2)
        seen = __atomic_exchange_n(&g_state, 2, __ATOMIC_ACQUIRE);
    while (seen != 0) {
        string_futex(FUTEX_WAIT_PRIVATE, 2);
        seen = __atomic_exchange_n(&g_state, 2, __ATOMIC_ACQUIRE);
    }
}

void string_lock_detail::wake_one()
{
    __atomic_store_n(&g_state, 0, __ATOMIC_RELEASE);
    string_futex(FUTEX_WAKE_PRIVATE, 1);
}

// The zero-filled lock is free already. Initialising it here would reset a
// lock that another system thread might hold, so this does nothing.
void StringLockInit() { }

// ---- Record-level functions ----

// The count falls atomically, so only the release that brings it to 0 frees
// the record, and it alone needs the lock that orders the pool's string users.
void StringRecordRelease(StringRecord* record)
{
    if (record && __atomic_sub_fetch(&record->refCount, 1, __ATOMIC_ACQ_REL) == 0)
        StringRecordFreeReleased(record);
}

[[gnu::noinline]] void StringRecordFreeReleased(StringRecord* record)
{
    StringLockHold hold;
    PooledDisposeBlock(record, block_size(record->bufferSize));
}

// StringRecordRelease of each record, with the lock taken at the first that
// is freed and left after the last (a helper shared with the single release
// costs this loop a register).
void StringRecordReleaseAll(StringRecord* const* records, uint32_t count)
{
    bool held = false;
    for (uint32_t i = 0; i < count; ++i) {
        StringRecord* const record = records[i];
        if (!record || __atomic_sub_fetch(&record->refCount, 1, __ATOMIC_ACQ_REL) != 0)
            continue;
        if (!held) {
            StringLockEnter();
            held = true;
        }
        PooledDisposeBlock(record, block_size(record->bufferSize));
    }
    if (held)
        StringLockLeave();
}

uint32_t StringRecordLength(StringRecord const* record) { return record ? record->length : 0; }

char const* StringRecordCString(StringRecord const* record)
{
    return record ? reinterpret_cast<char const*>(record->data + 1) : kEmptyCText;
}

// ---- Building ----
//
// The new record is complete before the handle's old reference is dropped,
// so a caller may pass bytes of the handle's own record.

void TALVstring::Allocate(uint32_t length)
{
    StringLockHold hold;
    *this = adopt(length ? new_record(length) : nullptr);
}

void TALVstring::SetBytes(void const* bytes, uint32_t length)
{
    StringLockHold hold;
    StringRecord* record = length ? new_record(length) : nullptr;
    if (record && bytes)
        CopyBytes(text_of(record), static_cast<uint8_t const*>(bytes), length);
    *this = adopt(record);
}

void TALVstring::CopyBytesOf(StringRecord const* record)
{
    SetBytes(StringRecordCString(record), StringRecordLength(record));
}

void TALVstring::Shorten(uint32_t length)
{
    if (m_record && length < m_record->length)
        shorten_record(m_record, length);
}

void TALVstring::SetUTF16(char16_t const* units, uint32_t count)
{
    StringLockHold hold;
    if (count == 0) {
        *this = TALVstring();
        return;
    }
    // One byte more than the units: the allocation's last byte and its
    // terminator are the two zero bytes that end the wide text.
    uint64_t bytes = uint64_t(count) * 2;
    StringRecord* record = new_record(bytes + 1);
    record->length = uint32_t(bytes);
    record->data[0] = length_byte(record->length);
    record->encoding = kEncodingUTF16;
    if (units)
        std::memcpy(text_of(record), units, record->length);
    *this = adopt(record);
}

void TALVstring::SetUTF16Chars(char16_t const* units, int32_t count)
{
    if (count < 1) {
        StringLockHold hold;
        *this = TALVstring();
        return;
    }
    SetUTF16(units, uint32_t(count));
}

namespace {

// A record of `length` (> 0) bytes copied from `bytes` (or left undefined
// when there are none), under the string lock the caller holds.
[[gnu::always_inline]] inline StringRecord* record_of_bytes(void const* bytes, uint32_t length, uint32_t encoding)
{
    StringRecord* record = new_record(length, encoding);
    if (bytes)
        CopyBytes(text_of(record), static_cast<uint8_t const*>(bytes), length);
    return record;
}

} // namespace

TALVstring TALVstring::FromBytes(void const* bytes, uint32_t length, uint32_t encoding)
{
    if (length == 0)
        return TALVstring();
    StringLockHold hold;
    return adopt(record_of_bytes(bytes, length, encoding));
}

TALVstring TALVstring::FromBytesHeld(void const* bytes, uint32_t length, uint32_t encoding)
{
    if (length == 0)
        return TALVstring();
    return adopt(record_of_bytes(bytes, length, encoding));
}

TALVstring TALVstring::FromCString(char const* text, uint32_t encoding)
{
    uint32_t length = text ? uint32_t(std::strlen(text)) : 0;
    if (length == 0)
        return TALVstring();
    StringLockHold hold;
    return adopt(record_of_bytes(text, length, encoding));
}

// ---- Sharing ----

// Sharing only counts, atomically: it needs no lock.
StringRecord* TALVstring::Retain() const
{
    StringRecordShare(m_record);
    return m_record;
}

TALVstring& TALVstring::Assign(TALVstring const& source)
{
    if (&source == this)
        return *this;
    StringRecord* old = m_record;
    m_record = source.m_record;
    StringRecordShare(m_record);
    StringRecordRelease(old);
    return *this;
}

// ---- Views ----

char const* TALVstring::CString() const { return StringRecordCString(m_record); }

char const* TALVstring::CStringData() const { return CString(); }

uint8_t const* TALVstring::PString() const { return m_record ? m_record->data : kEmptyPText; }

uint8_t const* TALVstring::PStringData() const { return PString(); }

char16_t const* TALVstring::WString() const
{
    if (!m_record)
        return kEmptyWideText;
    if (m_record->encoding != kEncodingUTF16) {
        ReportFailedAssertion(kModule, 714, "0");
        return kEmptyWideText;
    }
    return WStringUnchecked();
}

char16_t const* TALVstring::WStringUnchecked() const
{
    if (!m_record)
        return kEmptyWideText;
    return reinterpret_cast<char16_t const*>(m_record->data + 1);
}

// ---- Editing ----

uint8_t& TALVstring::ByteAt(int32_t position)
{
    StringLockHold hold;
    if (!m_record) {
        if (position != 0)
            ReportFailedAssertion(kModule, 844, "not pos");
        return g_scratch_byte;
    }
    if (position < 0 || uint32_t(position) >= m_record->length) {
        // Nothing of the string may be overwritten from out of range.
        ReportFailedAssertion(kModule, 835, "not (pos < 0 || pos >= Length())");
        return g_scratch_byte;
    }
    if (__atomic_load_n(&m_record->refCount, __ATOMIC_ACQUIRE) != 1) {
        uint32_t encoding = m_record->encoding;
        SetBytes(text_of(m_record), m_record->length);
        m_record->encoding = encoding;
    }
    return text_of(m_record)[position];
}

// ---- Substrings ----
//
// Each cut that builds holds the string lock once for its whole run, the
// build included. Counts and offsets are compared in 32 bits: a count is
// only ever compared with a length once it is known to be positive.

StringRecord* StringRecordLeftBytes(StringRecord* source, int32_t count)
{
    uint32_t const length = length_of(source);
    if (count >= 0 && uint32_t(count) >= length)
        return shared(source);
    if (count < 1)
        return nullptr;
    StringLockHold hold;
    return cut_record(source, 0, uint32_t(count));
}

StringRecord* StringRecordMidToEnd(StringRecord* source, int32_t offset)
{
    StringLockHold hold;
    uint32_t const start = offset < 0 ? 0 : uint32_t(offset);
    uint32_t const length = length_of(source);
    if (start >= length)
        return nullptr;
    if (start == 0)
        return shared(source);
    return cut_record(source, start, length - start);
}

StringRecord* StringRecordMidBytes(StringRecord* source, int32_t offset, int32_t count)
{
    StringLockHold hold;
    if (count < 1)
        return nullptr;
    if (offset < 0) {
        // The bytes before the text are part of the count; no overflow, as
        // count >= 1.
        count += offset;
        if (count < 1)
            return nullptr;
        offset = 0;
    }
    uint32_t const start = uint32_t(offset);
    uint32_t const length = length_of(source);
    if (start >= length)
        return nullptr;
    uint32_t const wanted = uint32_t(count);
    if (start == 0 && wanted == length)
        return shared(source);
    uint32_t const available = length - start;
    return cut_record(source, start, wanted < available ? wanted : available);
}

StringRecord* StringRecordRightBytes(StringRecord* source, int32_t count)
{
    StringLockHold hold;
    uint32_t const length = length_of(source);
    if (count >= 0 && uint32_t(count) >= length)
        return shared(source);
    if (count < 1)
        return nullptr;
    return cut_record(source, length - uint32_t(count), uint32_t(count));
}

StringRecord* StringRecordOfByte(uint8_t byte, uint32_t encoding)
{
    StringLockHold hold;
    return OneByteRecordHeld(byte, encoding);
}

TALVstring TALVstring::LeftBytes(TALVstring const& source, int32_t count)
{
    return adopt(StringRecordLeftBytes(source.m_record, count));
}

TALVstring TALVstring::MidToEnd(TALVstring const& source, int32_t offset)
{
    return adopt(StringRecordMidToEnd(source.m_record, offset));
}

TALVstring TALVstring::MidBytes(TALVstring const& source, int32_t offset, int32_t count)
{
    return adopt(StringRecordMidBytes(source.m_record, offset, count));
}

TALVstring TALVstring::RightBytes(TALVstring const& source, int32_t count)
{
    return adopt(StringRecordRightBytes(source.m_record, count));
}

// ---- Concatenation ----

TALVstring TALVstring::Concat(TALVstring const& a, TALVstring const& b)
{
    StringLockHold hold;
    if (b.Length() == 0)
        return a;
    if (a.Length() == 0)
        return b;
    if (a.Encoding() == b.Encoding())
        return joined(a.Bytes(), a.Length(), b.Bytes(), b.Length(), a.Encoding());
    TALVstring first = a;
    TALVstring second = b;
    uint32_t encoding = RuntimeStringsToCommonEncoding(&first, &second);
    return joined(first.Bytes(), first.Length(), second.Bytes(), second.Length(), encoding);
}

void TALVstring::Append(TALVstring const& other)
{
    StringLockHold hold;
    if (other.Length() == 0)
        return;
    if (m_record && m_record->encoding != other.Encoding()) {
        *this = Concat(*this, other);
        return;
    }
    uint32_t encoding = m_record ? m_record->encoding : other.Encoding();
    *this = joined(Bytes(), Length(), other.Bytes(), other.Length(), encoding);
}

void TALVstring::AppendCString(char const* bytes)
{
    StringLockHold hold;
    uint32_t count = bytes ? uint32_t(std::strlen(bytes)) : 0;
    if (count == 0)
        return;
    if (!m_record) {
        SetBytes(bytes, count);
        return;
    }
    *this = joined(Bytes(), Length(), reinterpret_cast<uint8_t const*>(bytes), count,
                   m_record->encoding);
}

TALVstring TALVstring::PlusByte(TALVstring const& source, uint8_t byte)
{
    StringLockHold hold;
    uint32_t encoding = kEncodingUnknown;
    if (byte < 0x80)
        encoding = source.IsNil() ? kEncodingASCII
                                  : RuntimeCommonStringEncoding(source.Encoding(), kEncodingASCII, false);
    return joined(source.Bytes(), source.Length(), &byte, 1, encoding);
}

// ---- Comparison and tests ----

// Flattened: the quick equality is inlined whole into both.
[[gnu::flatten]] int TALVstring::CompareBinary(TALVstring const& a, TALVstring const& b)
{
    return compare_records<CompareBytes>(a, b);
}

[[gnu::flatten]] int TALVstring::CompareText(TALVstring const& a, TALVstring const& b)
{
    return compare_records<CompareBytesNoCase>(a, b);
}

bool TALVstring::IsASCII() const
{
    if (!m_record)
        return true;
    if (is_wide_encoding(m_record->encoding))
        return false;
    // Sixteen bytes at a time, their high bits gathered; then the tail.
    uint8_t const* text = Bytes();
    uint32_t const length = m_record->length;
    uint32_t i = 0;
    __m128i seen = _mm_setzero_si128();
    for (; i + 16 <= length; i += 16)
        seen = _mm_or_si128(seen, _mm_loadu_si128(reinterpret_cast<__m128i const*>(text + i)));
    if (_mm_movemask_epi8(seen) != 0)
        return false;
    for (; i < length; ++i)
        if (text[i] >= 0x80)
            return false;
    return true;
}

// ---- Conversion ----

StringEncodingConverter string_encodings_detail::g_converter {};

void RuntimeSetStringEncodingConverter(StringEncodingConverter const& converter)
{
    string_encodings_detail::g_converter = converter;
}

TALVstring TALVstring::ToUTF8() const
{
    if (!m_record || m_record->encoding == kEncodingUTF8)
        return *this;
    return RuntimeStringInEncoding(*this, kEncodingUTF8);
}

TALVstring TALVstring::ToUTF16() const
{
    if (!m_record || m_record->encoding == kEncodingUTF16)
        return *this;

    if (m_record->encoding == kEncodingUTF8) {
        // Room for one unit per byte and the terminator: UTF-8 never needs
        // more units than bytes.
        uint32_t length = m_record->length;
        TALVstring result;
        {
            StringLockHold hold;
            result = adopt(new_record(uint64_t(length) * 2 + 1));
        }
        Utf16Scratch scratch(length + 1);
        int written = MultiByteToWideChar(CP_UTF8, 0, CString(), int(length + 1), scratch.units(),
                                          int(length + 1));
        StringRecord* record = result.m_record;
        if (written > 0) {
            std::memcpy(text_of(record), scratch.units(), uint32_t(written) * 2);
            shorten_record(record, 2 * (uint32_t(written) - 1));
        } else {
            // Nothing converted: the record keeps its allocated length, all zero.
            shorten_record(record, record->length);
        }
        record->encoding = kEncodingUTF16;
        return result;
    }

    // Bytes of no particular encoding are read in the system encoding. The
    // record keeps its tag: it may be shared with another system thread,
    // which reads it meanwhile.
    if (m_record->encoding == kEncodingUnknown)
        return RuntimeStringFromEncoding(*this, RuntimeSystemEncoding(), kEncodingUTF16);

    return RuntimeStringInEncoding(*this, kEncodingUTF16);
}

// ---- Trimming ----

TALVstring TALVstring::LTrim(TALVstring source)
{
    StringLockHold hold;
    uint8_t const* text = source.Bytes();
    uint32_t length = source.Length();
    uint32_t first = 0;
    while (first < length && is_blank(text[first]))
        ++first;
    return MidToEnd(source, int32_t(first));
}

TALVstring TALVstring::RTrim(TALVstring source)
{
    StringLockHold hold;
    uint8_t const* text = source.Bytes();
    uint32_t end = source.Length();
    while (end > 0 && is_blank(text[end - 1]))
        --end;
    return LeftBytes(source, int32_t(end));
}

TALVstring TALVstring::Trim(TALVstring source) { return LTrim(RTrim(source)); }
