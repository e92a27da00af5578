// tests/runtime/string_boundary_test.cpp
#include "runtime/strings/string_boundary.h"
#include "runtime/memory/memory.h"
#include "runtime/strings/string_record.h"
#include "tests/support/report_capture.h"
#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Unlocks the record with the given values in EAX and EDX. It returns what EAX holds afterwards
// and stores EDX through the last pointer, so a test can see whether the unlock disturbed either
// register.
extern "C" uint32_t UnlockStringKeepingRegisters(StringRecord* record, uint32_t eax, uint32_t edx,
                                                 uint32_t* edxAfter);

namespace {

// A record with one reference for the test, as compiled code would hold it.
StringRecord* record_of(std::string const& bytes, uint32_t encoding = kEncodingASCII)
{
    // leak passes the reference on to the caller; without it the temporary string would release
    // the record at the end of this statement. An empty text gives a null record.
    return TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), encoding).leak();
}

// Owns the record that a boundary function returned.
struct Owned {
    StringRecord* record;
    // Takes over the reference that the caller already holds and adds none, so the count a test
    // reads is the one the function left.
    explicit Owned(StringRecord* r) : record(r) { }
    ~Owned() { StringRecordRelease(record); }
    // A copy would release the same reference a second time.
    Owned(Owned const&) = delete;
    Owned& operator=(Owned const&) = delete;
};

} // namespace

TEST(StringBoundary, LockAndUnlockCounts)
{
    Owned a(record_of("a"));
    Owned b(record_of("b"));
    RuntimeLockString(nullptr);
    RuntimeUnlockString(nullptr);

    RuntimeLockString(a.record);
    EXPECT_EQ(a.record->refCount, 2);
    RuntimeUnlockString(a.record);
    EXPECT_EQ(a.record->refCount, 1);

    // The count is 1 here, so releasing the old string before locking the new one would free the
    // record in between. The lock has to come first.
    RuntimeLockUnlockStrings(a.record, a.record);   // assigning a string to itself
    EXPECT_EQ(a.record->refCount, 1);
    RuntimeLockUnlockStrings(nullptr, nullptr);

    // A second reference, so that b is still alive and its count readable after the call below
    // releases one.
    RuntimeLockString(b.record);
    // The first argument is locked and the second unlocked: a goes from 1 to 2, b from 2 to 1.
    RuntimeLockUnlockStrings(a.record, b.record);
    EXPECT_EQ(a.record->refCount, 2);
    EXPECT_EQ(b.record->refCount, 1);
    RuntimeLockUnlockStrings(nullptr, a.record);   // nil only releases the old
    EXPECT_EQ(a.record->refCount, 1);
}

TEST(StringBoundary, UnlockKeepsTheResultRegisters)
{
    // Held as a bare pointer and not in Owned, because the test itself gives up both references.
    StringRecord* shared = record_of("kept");
    RuntimeLockString(shared);
    uint32_t edx = 0;
    EXPECT_EQ(UnlockStringKeepingRegisters(shared, 0x12345678, 0x9ABCDEF0, &edx), 0x12345678u);
    EXPECT_EQ(edx, 0x9ABCDEF0u);
    EXPECT_EQ(shared->refCount, 1);

    // The last reference: the record is freed and EAX still comes back.
    int32_t before = SmallBlockBytesInUse();
    // The record may not be read after this, so its release is checked through the pool's byte
    // count instead.
    EXPECT_EQ(UnlockStringKeepingRegisters(shared, 0xCAFEF00D, 7, &edx), 0xCAFEF00Du);
    EXPECT_EQ(edx, 7u);
    // 4 bytes of text and 24 around them: a header of 20, the length byte, the terminator and two
    // zero bytes.
    EXPECT_EQ(SmallBlockBytesInUse(), before - int32_t(4 + 24));   // the whole block of "kept"
    EXPECT_EQ(UnlockStringKeepingRegisters(nullptr, 42, 43, &edx), 42u);
}

TEST(StringBoundary, AddString)
{
    Owned a(record_of("ab"));
    Owned b(record_of("\xC3\xA9", kEncodingUTF8));
    {
        Owned sum(RuntimeAddString(a.record, b.record));
        EXPECT_EQ(borrowed_bytes(sum.record), "ab\xC3\xA9");
        // ASCII joined with UTF-8 is UTF-8, and the bytes of both sides stay as they were.
        EXPECT_EQ(sum.record->encoding, kEncodingUTF8);
        EXPECT_EQ(sum.record->refCount, 1);
    }
    // Shares the record with b, so each of the two Owned objects releases its own reference at the
    // end.
    Owned alone(RuntimeAddString(nullptr, b.record));
    EXPECT_EQ(alone.record, b.record);   // an empty operand gives the other, one more reference
    EXPECT_EQ(b.record->refCount, 2);
    EXPECT_EQ(a.record->refCount, 1);
    EXPECT_EQ(RuntimeAddString(nullptr, nullptr), nullptr);
}

TEST(StringBoundary, GetStructureString)
{
    struct Case { std::string field; std::string expected; char const* why; };
    // The lengths are written out because a string built from a plain literal would stop at its
    // first zero byte.
    Case const cases[] = {
        { std::string("AB\0\0\0", 5), "AB", "trailing zero bytes removed" },
        { std::string("\0\0\0", 3), "", "zero bytes only: nil" },
        { std::string("A\0B\0", 4), std::string("A\0B", 3), "an inner zero byte is kept" },
        { "ABCDE", "ABCDE", "a full field" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // The field starts at offset 2 and has other text on both sides, so a read before or past
        // it would show up in the result.
        std::string structure = "xx" + c.field + "yy";
        Owned s(RuntimeGetStructureString(structure.data(), 2, uint32_t(c.field.size())));
        EXPECT_EQ(borrowed_bytes(s.record), c.expected);
        EXPECT_EQ(s.record == nullptr, c.expected.empty());
        // Nil has no record to take an encoding from.
        if (s.record) {
            EXPECT_EQ(s.record->encoding, kEncodingUnknown);
        }
    }
    char const raw[] = { 'a', 0, 0 };
    // Unlike RuntimeGetStructureString, this keeps trailing zero bytes: all three bytes come back.
    Owned contents(RuntimeGetStructureContents(raw, 3));
    EXPECT_EQ(borrowed_bytes(contents.record), std::string("a\0\0", 3));
    EXPECT_EQ(contents.record->encoding, kEncodingUnknown);
    EXPECT_EQ(RuntimeGetStructureContents(raw, 0), nullptr);
}

TEST(StringBoundary, SetStructureString)
{
    struct Case { char const* text; std::string expected; char const* why; };
    Case const cases[] = {
        { "ABC", std::string("ABC\0\0", 5), "shorter text: rest of the field cleared" },
        { "ABCDEF", "ABCDE", "longer text: cut at the field size" },
        { "", std::string(5, '\0'), "nil clears the field" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        Owned s(record_of(c.text));
        // The brackets guard the five bytes of the field, and the # signs show any byte that was
        // not cleared. "ABC" must give "[ABC", two zero bytes and "]".
        std::string structure = "[" + std::string(5, '#') + "]";
        RuntimeSetStructureString(structure.data(), 1, 5, s.record);
        EXPECT_EQ(structure, "[" + c.expected + "]");
    }
    Owned s(record_of("AB"));
    std::string structure = "####";
    // A field of size 0 takes nothing, although the text has two bytes.
    RuntimeSetStructureString(structure.data(), 0, 0, s.record);
    EXPECT_EQ(structure, "####");

    ReportRecorder recorder;
    // The pointer is moved two bytes in, so a write at offset -1 would land on the second # and be
    // seen, not fall outside the buffer.
    RuntimeSetStructureString(structure.data() + 2, -1, 2, s.record);
    EXPECT_TRUE(recorder.takeAssertion("RuntimeStringFoundation", 141));
    EXPECT_EQ(structure, "####");   // nothing written outside a valid field
    RuntimeSetStructureString(nullptr, 0, 2, s.record);
    EXPECT_TRUE(recorder.takeAssertion("RuntimeStringFoundation", 142));
}

TEST(StringBoundary, ByteForms)
{
    // Nil gives a readable empty text in both forms, not a null pointer.
    EXPECT_STREQ(StringToCString(nullptr), "");
    EXPECT_EQ(StringToPString(nullptr)[0], 0);
    Owned longer(record_of(std::string(300, 'x')));
    // One length byte cannot hold 300, so it is capped at 255, while the text still starts right
    // behind it.
    EXPECT_EQ(StringToPString(longer.record)[0], 255);
    EXPECT_EQ(StringToPString(longer.record)[1], 'x');

    Owned fromC(StringFromCString("abc"));
    EXPECT_EQ(borrowed_bytes(fromC.record), "abc");
    EXPECT_EQ(fromC.record->encoding, kEncodingASCII);
    EXPECT_EQ(StringFromCString(nullptr), nullptr);
    EXPECT_EQ(StringFromCString(""), nullptr);

    // The length byte says 2, so the x after "hi" is not part of the text.
    uint8_t const pascal[] = { 2, 'h', 'i', 'x' };
    Owned fromP(StringFromPString(pascal));
    EXPECT_EQ(borrowed_bytes(fromP.record), "hi");
    EXPECT_EQ(fromP.record->encoding, kEncodingASCII);
    uint8_t const empty[] = { 0 };
    EXPECT_EQ(StringFromPString(empty), nullptr);
    EXPECT_EQ(StringFromPString(nullptr), nullptr);
}

TEST(StringBoundary, FourCharacterCodes)
{
    struct Case { char const* text; uint32_t code; char const* why; };
    // For "TEXT" the bytes 54, 45, 58 and 54 are put together from the highest byte down. "ab"
    // fills only the upper two bytes.
    static constexpr Case cases[] = {
        { "TEXT", 0x54455854, "first character most significant" },
        { "ab", 0x61620000, "short text padded with zero bytes" },
        { "", 0x3F3F3F3F, "empty text gives four question marks" },
        { "ABCDEF", 0x41424344, "long text gives its first four bytes" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        Owned s(record_of(c.text));
        EXPECT_EQ(StringToOSType(s.record), c.code);
    }

    Owned text(StringFromOSType(0x54455854));
    EXPECT_EQ(borrowed_bytes(text.record), "TEXT");
    EXPECT_EQ(text.record->encoding, kEncodingMacRoman);
    Owned zero(StringFromOSType(0));
    // Code 0 still gives a text, of four zero bytes, and not nil. This stops the test before the
    // record is used.
    ASSERT_NE(zero.record, nullptr);
    EXPECT_EQ(borrowed_bytes(zero.record), std::string(4, '\0'));
}

TEST(StringBoundary, WideBufferLivesWhileLocked)
{
    Owned s(record_of("h\xC3\xA9", kEncodingUTF8));
    char16_t* buffer = StringToWString(s.record);
    // Room for h, the accented letter, which is two bytes in UTF-8 but one unit here, and the zero
    // unit.
    char16_t units[3];
    std::memcpy(units, buffer, sizeof units);
    EXPECT_EQ(units[0], u'h');
    EXPECT_EQ(units[1], u'\u00E9');
    EXPECT_EQ(units[2], 0);

    uint32_t count = 0;
    ASSERT_TRUE(WideStringLockCount(buffer, &count));
    // A new buffer starts with one lock, held by whoever asked for it.
    EXPECT_EQ(count, 1u);
    LockWString(buffer);
    SwapWStringLocks(buffer, buffer);   // equal buffers keep their count
    ASSERT_TRUE(WideStringLockCount(buffer, &count));
    EXPECT_EQ(count, 2u);
    UnlockWString(buffer);
    EXPECT_TRUE(WideStringLockCount(buffer, &count));
    UnlockWString(buffer);   // below 1: entry removed, buffer freed
    EXPECT_FALSE(WideStringLockCount(buffer, &count));
    UnlockWString(buffer);   // an unknown buffer: nothing
    // The buffer is freed by now and its address serves only to look for an entry; locking must
    // not create one.
    LockWString(buffer);
    EXPECT_FALSE(WideStringLockCount(buffer, &count));
    LockWString(nullptr);
    UnlockWString(nullptr);
}

TEST(StringBoundary, WideBufferOfAnOddByteCountEndsOnAZeroUnit)
{
    // UTF-16 units "h" and half of "i": three bytes. The buffer must hold a
    // whole zero unit after them. A block of the same size, filled with 0xFF
    // and given back, is what the buffer is made from, so a zero unit cut in
    // half would show.
    void* used = RuntimeAllocateBlock(6);
    std::memset(used, 0xFF, 6);
    RuntimeFreeBlock(used);
    Owned s(record_of(std::string("h\0i", 3), kEncodingUTF16));
    char16_t* buffer = StringToWString(s.record);
    // The test rests on this: in a block that was not filled with 0xFF, the zero bytes might be
    // there by chance.
    EXPECT_EQ(static_cast<void*>(buffer), used) << "the block given back is reused";
    char16_t units[3];
    std::memcpy(units, buffer, sizeof units);
    EXPECT_EQ(units[0], u'h');
    EXPECT_EQ(units[1], u'i') << "the odd byte, with a zero byte after it";
    EXPECT_EQ(units[2], 0);
    UnlockWString(buffer);
}

TEST(StringBoundary, WideBuffersAreIndependent)
{
    Owned s(record_of("x"));
    // Two conversions of one string give two buffers, each with its own count. Nil gets a buffer
    // and an entry too, which must be unlocked like the others.
    char16_t* first = StringToWString(s.record);
    char16_t* second = StringToWString(s.record);
    char16_t* nil = StringToWString(nullptr);
    EXPECT_EQ(nil[0], 0);
    UnlockWString(second);
    uint32_t count = 0;
    EXPECT_TRUE(WideStringLockCount(first, &count));
    EXPECT_TRUE(WideStringLockCount(nil, &count));
    EXPECT_FALSE(WideStringLockCount(second, &count));
    UnlockWString(first);
    UnlockWString(nil);
}

TEST(StringBoundary, StringFromWString)
{
    EXPECT_EQ(StringFromWString(nullptr), nullptr);
    EXPECT_EQ(StringFromWString(u""), nullptr);
    Owned s(StringFromWString(u"hi\0there"));
    // Reading stops at the zero unit inside the literal, so two units remain, four bytes with the
    // low byte of each first.
    EXPECT_EQ(borrowed_bytes(s.record), std::string("h\0i\0", 4));
    EXPECT_EQ(s.record->encoding, kEncodingUTF16);
}
