// tests/runtime/string_record_test.cpp
#include "runtime/strings/string_record.h"
#include "runtime/memory/memory.h"
#include "platform/process/heap.h"
#include "text/strings/len_asc_chr.h"
#include "text/encodings/text_encoding.h"
#include "tests/support/report_capture.h"
#include "tests/support/string_bytes.h"
#include "tests/support/wide_view.h"
#include "text/encodings/text_encoding_objects.h"
#include "runtime/objects/objects.h"
#include "runtime/utility.h"
#include "text/strings/string_compare.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>

namespace {

TALVstring text_in(std::string const& bytes, uint32_t encoding = kEncodingASCII) { return text(bytes, encoding); }


TALVstring wide(std::u16string const& units)
{
    TALVstring result;
    result.SetUTF16(units.data(), uint32_t(units.size()));
    return result;
}

std::string utf16_bytes(std::u16string const& units)
{
    return std::string(reinterpret_cast<char const*>(units.data()), units.size() * 2);
}

int32_t count_of(TALVstring const& s) { return s.record() ? s.record()->refCount : 0; }

} // namespace

TEST(StringRecord, LayoutAndLengthByte)
{
    struct Case { uint32_t length; uint8_t lengthByte; char const* why; };
    static constexpr Case cases[] = {
        { 1, 1, "shortest record" },
        { 200, 200, "the length byte holds lengths up to 255" },
        { 255, 255, "last length that fits the byte" },
        { 256, 255, "capped from 256 on" },
        { 300, 255, "a long record goes to the general heap through the same call" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        TALVstring s;
        s.Allocate(c.length);
        StringRecord const* r = s.record();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->refCount, 1);
        EXPECT_EQ(r->data, reinterpret_cast<uint8_t const*>(r) + 20);
        EXPECT_EQ(r->bufferSize, c.length + 2);
        EXPECT_EQ(r->length, c.length);
        EXPECT_EQ(r->encoding, kEncodingUnknown);
        EXPECT_EQ(r->data[0], c.lengthByte);
        EXPECT_EQ(r->data[c.length + 1], 0);
        EXPECT_EQ(s.PString()[0], c.lengthByte);
    }
}

TEST(StringRecord, ShortenLowersTheLengthAndClearsBehindIt)
{
    struct Case { uint32_t from; uint32_t to; uint32_t length; uint8_t lengthByte; char const* why; };
    static constexpr Case cases[] = {
        { 300, 256, 256, 255, "still capped" },
        { 300, 200, 200, 200, "the length byte follows below 256" },
        { 10, 0, 0, 0, "down to nothing" },
        { 10, 10, 10, 10, "the same length changes nothing" },
        { 10, 12, 10, 10, "a longer length changes nothing" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        TALVstring s;
        s.Allocate(c.from);
        std::memset(s.record()->data + 1, 'x', c.from);
        s.Shorten(c.to);
        StringRecord const* r = s.record();
        EXPECT_EQ(r->length, c.length);
        EXPECT_EQ(r->data[0], c.lengthByte);
        EXPECT_EQ(r->bufferSize, c.from + 2) << "the allocation stays";
        EXPECT_EQ(std::string(reinterpret_cast<char const*>(r->data + 1), c.length),
                  std::string(c.length, 'x'));
        for (uint32_t k = c.length; k <= c.from; ++k)
            ASSERT_EQ(r->data[1 + k], 0) << "byte " << k;
    }
    TALVstring nil;
    nil.Shorten(0);
    EXPECT_TRUE(nil.IsNil());
}

TEST(StringRecord, ReleaseReturnsTheWholeBlock)
{
    int32_t before = SmallBlockBytesInUse();
    {
        TALVstring s = text_in("abc");
        // The header, the length byte, the text, the terminator and the two
        // zero bytes that end a wide view.
        EXPECT_EQ(SmallBlockBytesInUse(), before + 20 + 1 + 3 + 1 + 2);
        TALVstring copy = s;
        EXPECT_EQ(count_of(s), 2);
    }
    EXPECT_EQ(SmallBlockBytesInUse(), before);
}

TEST(StringRecord, NilIsTheEmptyStringEverywhere)
{
    TALVstring built;
    built.SetBytes("x", 0);
    TALVstring fromUnits;
    fromUnits.SetUTF16Chars(u"x", -1);
    for (TALVstring const* s : { &built, &fromUnits }) {
        EXPECT_TRUE(s->IsNil());
        EXPECT_EQ(s->Length(), 0u);
        EXPECT_EQ(s->Encoding(), kEncodingASCII);
        EXPECT_STREQ(s->CString(), "");
        EXPECT_STREQ(s->CStringData(), "");
        EXPECT_EQ(s->PString()[0], 0);
        EXPECT_EQ(s->PStringData()[0], 0);
        EXPECT_EQ(s->WString()[0], 0);   // nil is not a report
        EXPECT_EQ(s->WStringUnchecked()[0], 0);
    }
    EXPECT_EQ(StringRecordLength(nullptr), 0u);
    EXPECT_STREQ(StringRecordCString(nullptr), "");
    StringRecordRelease(nullptr);
}

TEST(StringRecord, WideTextEndsWithTwoZeroBytes)
{
    for (uint32_t units : { 1u, 127u, 200u }) {
        SCOPED_TRACE(units);
        std::u16string source(units, u'\u20AC');
        TALVstring s = wide(source);
        StringRecord const* r = s.record();
        EXPECT_EQ(r->length, 2 * units);
        EXPECT_EQ(r->encoding, kEncodingUTF16);
        EXPECT_EQ(r->data[0], 2 * units > 255 ? 255 : 2 * units);
        EXPECT_EQ(bytes_of(s), utf16_bytes(source));
        EXPECT_EQ(r->data[2 * units + 1], 0);
        EXPECT_EQ(r->data[2 * units + 2], 0);
    }
}

// However a record tagged UTF-16 comes about, its wide view ends with a
// whole zero unit: built from units, from bytes (of even and odd length, in
// the pool and on the heap), as a substring, a join or a private copy, by a
// conversion, or by a new tag on bytes passed through.
TEST(StringRecord, EveryWideRecordEndsWithAWholeZeroUnit)
{
    struct Case { char const* why; TALVstring (*build)(); };
    static Case const cases[] = {
        { "SetUTF16", [] { return wide(u"abcd"); } },
        { "bytes tagged UTF-16", [] { return text_in(utf16_bytes(u"abcd"), kEncodingUTF16); } },
        { "an odd length", [] { return text_in(utf16_bytes(u"abcd").substr(0, 7), kEncodingUTF16); } },
        { "300 bytes on the heap", [] { return text_in(utf16_bytes(std::u16string(150, u'\u00E9')), kEncodingUTF16); } },
        { "LeftBytes", [] { return TALVstring::LeftBytes(wide(u"abcdef"), 8); } },
        { "MidBytes", [] { return TALVstring::MidBytes(wide(u"abcdef"), 2, 8); } },
        { "RightBytes of an odd count", [] { return TALVstring::RightBytes(wide(u"abcdef"), 5); } },
        { "MidToEnd", [] { return TALVstring::MidToEnd(wide(u"abcdef"), 4); } },
        { "Concat", [] { return TALVstring::Concat(wide(u"ab"), wide(u"cd")); } },
        { "Concat of ASCII and UTF-16",
          [] { return TALVstring::Concat(text_in("ab"), wide(u"cd")); } },
        { "Append",
          [] {
              TALVstring a = wide(u"ab");
              a.Append(wide(u"cd"));
              return a;
          } },
        { "the private copy of ByteAt",
          [] {
              TALVstring a = wide(u"abcd");
              TALVstring shared = a;
              a.ByteAt(0) = 'x';
              return a;
          } },
        { "ToUTF16 of UTF-8", [] { return text_in("abcd", kEncodingUTF8).ToUTF16(); } },
        { "a conversion from Latin 1",
          [] { return RuntimeConvertStringEncoding(text_in("\xE9t\xE9!", kEncodingWindowsLatin1), kEncodingUTF16); } },
        { "a conversion into another UTF-16 value",
          [] { return RuntimeConvertStringEncoding(wide(u"abcd"), 0x0103); } },
        { "DefineEncoding on bytes",
          [] {
              RuntimeObject* encoding = GetEncodingObjectFromCode(kEncodingUTF16);
              TALVstring result = TALVstring::adopt(StringSetEncoding(text_in(utf16_bytes(u"abcd")).record(), encoding));
              RuntimeUnlockObject(encoding);
              return result;
          } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        DirtyTheSmallBlockPool();
        TALVstring built = c.build();
        EXPECT_GE(built.Encoding(), 0x100u);
        EXPECT_LE(built.Encoding(), 0x1FFu);
        EXPECT_TRUE(WideViewEndsWithAZeroUnit(built));
    }
}

// Built from bytes or a C string, each length that the inline copy treats
// apart (none, bytes one by one, two words of 4, two of 8, the library
// copy) holds exactly those bytes, its terminator and the zeros behind it,
// in a pool dirtied beforehand.
TEST(StringRecord, BuiltTextsHoldTheirBytesAtEveryCopyBoundary)
{
    std::string source;
    for (int i = 0; i < 40; ++i)
        source.push_back(char('A' + i));
    for (uint32_t length = 0; length <= 40; ++length) {
        SCOPED_TRACE(length);
        std::string const expected = source.substr(0, length);
        DirtyTheSmallBlockPool();
        TALVstring const built[] = { TALVstring::FromBytes(source.data(), length, kEncodingASCII),
                                     TALVstring::FromCString(expected.c_str()) };
        for (TALVstring const& text : built) {
            EXPECT_EQ(bytes_of(text), expected);
            if (length == 0) {
                EXPECT_TRUE(text.IsNil());
                continue;
            }
            uint8_t const* data = text.record()->data;
            EXPECT_EQ(data[0], uint8_t(length));
            EXPECT_EQ(data[length + 1], 0) << "the terminator";
            EXPECT_EQ(data[length + 2], 0);
            EXPECT_EQ(data[length + 3], 0);
        }
    }
}

TEST(StringRecord, SetBytesMayReadTheHandlesOwnRecord)
{
    // The only reference: the new record is complete before the old one goes.
    TALVstring s = text_in("abcdef");
    s.SetBytes(s.CString() + 1, 5);
    EXPECT_EQ(bytes_of(s), "bcdef");
    s.SetBytes(s.CString(), s.Length());
    EXPECT_EQ(bytes_of(s), "bcdef");
    EXPECT_EQ(s.Encoding(), kEncodingUnknown);
}

TEST(StringRecord, SizeThatWouldWrapIsOutOfMemory)
{
    auto exited = [](int status) { return WIFEXITED(status); };
    EXPECT_EXIT({ TALVstring s; s.Allocate(0xFFFFFFF0u); }, exited, "run out of memory");
    EXPECT_EXIT({ TALVstring s; s.SetUTF16(nullptr, 0x80000000u); }, exited, "run out of memory");
}

TEST(StringRecord, WStringOfNarrowTextReports)
{
    TALVstring s = text_in("h\xC3\xA9", kEncodingUTF8);
    ReportRecorder recorder;
    EXPECT_EQ(s.WString()[0], 0);
    EXPECT_TRUE(recorder.takeAssertion("TALVstring", 714));
    // The unchecked view is the raw bytes.
    EXPECT_EQ(std::memcmp(s.WStringUnchecked(), "h\xC3\xA9", 4), 0);
}

TEST(StringRecord, SubstringsShareWholeResultsAndCopyParts)
{
    enum class Op { Left, Mid, MidToEnd, Right };
    struct Case { Op op; int32_t a, b; char const* expected; bool shared; char const* why; };
    static constexpr Case cases[] = {
        { Op::Left, 0, 0, "", false, "no bytes: nil" },
        { Op::Left, -1, 0, "", false, "negative count: nil" },
        { Op::Left, 2, 0, "ab", false, "a part is a copy" },
        { Op::Left, 6, 0, "abcdef", true, "the whole length shares" },
        { Op::Left, 99, 0, "abcdef", true, "beyond the length shares" },
        { Op::Mid, -2, 5, "abc", false, "a negative offset shortens the count" },
        { Op::Mid, 0, 6, "abcdef", true, "offset 0 with the full length shares" },
        { Op::Mid, 0, 7, "abcdef", false, "a count beyond the end copies" },
        { Op::Mid, 2, 2, "cd", false, "inner part" },
        { Op::Mid, 4, 99, "ef", false, "count clipped at the end" },
        { Op::Mid, 6, 1, "", false, "offset at the length: nil" },
        { Op::Mid, 1, 0, "", false, "count 0: nil" },
        { Op::MidToEnd, -3, 0, "abcdef", true, "negative offset counts as 0" },
        { Op::MidToEnd, 2, 0, "cdef", false, "tail is a copy" },
        { Op::MidToEnd, 6, 0, "", false, "offset at the length: nil" },
        { Op::Right, 2, 0, "ef", false, "last bytes" },
        { Op::Right, 6, 0, "abcdef", true, "the whole length shares" },
        { Op::Right, 0, 0, "", false, "no bytes: nil" },
    };
    TALVstring source = text_in("abcdef", kEncodingUTF8);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        TALVstring result;
        switch (c.op) {
        case Op::Left: result = TALVstring::LeftBytes(source, c.a); break;
        case Op::Mid: result = TALVstring::MidBytes(source, c.a, c.b); break;
        case Op::MidToEnd: result = TALVstring::MidToEnd(source, c.a); break;
        case Op::Right: result = TALVstring::RightBytes(source, c.a); break;
        }
        EXPECT_EQ(bytes_of(result), c.expected);
        EXPECT_EQ(result.record() == source.record(), c.shared);
        if (c.shared) {
            EXPECT_EQ(count_of(source), 2);
        }
        if (!result.IsNil()) {
            EXPECT_EQ(result.Encoding(), kEncodingUTF8);
            EXPECT_EQ(result.CString()[result.Length()], 0);
        } else {
            EXPECT_STREQ(c.expected, "");
        }
    }
    TALVstring nil;
    EXPECT_TRUE(TALVstring::MidBytes(nil, 0, 3).IsNil());
    EXPECT_TRUE(TALVstring::LeftBytes(nil, 3).IsNil());
}

TEST(StringRecord, ConcatenationEncodings)
{
    uint32_t const latin1 = kEncodingWindowsLatin1;
    uint32_t const kMacJapanese = 0x0001;   // its code page is refused here
    struct Case {
        char const* a; uint32_t ea; char const* b; uint32_t eb;
        std::string expected; uint32_t encoding; char const* why;
    };
    Case const cases[] = {
        { "ab", kEncodingASCII, "cd", kEncodingASCII, "abcd", kEncodingASCII, "same encoding" },
        { "ab", kEncodingASCII, "\xC3\xA9", kEncodingUTF8, "ab\xC3\xA9", kEncodingUTF8,
          "ASCII with UTF-8 is UTF-8, nothing converted" },
        { "ab", kEncodingASCII, "\x8E", kEncodingMacRoman, "ab\x8E", kEncodingMacRoman,
          "ASCII takes the other byte encoding" },
        { "\xE9", kEncodingUnknown, "\xC3\xA9", kEncodingUTF8, "\xE9\xC3\xA9", kEncodingUnknown,
          "an unknown operand joins the bytes as they are" },
        { "a", kEncodingASCII, "\xAC\x20", kEncodingUTF16, utf16_bytes(u"a\u20AC"), kEncodingUTF16,
          "ASCII with UTF-16: the ASCII side is widened" },
        { "\xE9", latin1, "\xC3\xA9", kEncodingUTF8, "\xC3\xA9\xC3\xA9", kEncodingUTF8,
          "two different byte encodings meet in UTF-8" },
        { "\x8E", kMacJapanese, "\xE9", latin1, "\x8E\xE9", kEncodingUnknown,
          "a side that cannot be converted leaves both unconverted" },
        { "\xE9", latin1, "\x8E", kMacJapanese, "\xC3\xA9\x8E", kEncodingUnknown,
          "a failed second side keeps the first side's conversion" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        TALVstring a = text_in(c.a, c.ea);
        TALVstring b = text_in(c.b, c.eb);
        TALVstring joined = TALVstring::Concat(a, b);
        EXPECT_EQ(bytes_of(joined), c.expected);
        EXPECT_EQ(joined.Encoding(), c.encoding);
        EXPECT_EQ(bytes_of(a), c.a);   // the operands are never changed
        EXPECT_EQ(a.Encoding(), c.ea);
    }
}

TEST(StringRecord, ConcatenationWithAnEmptySideShares)
{
    TALVstring empty;
    TALVstring w = wide(u"xy");
    TALVstring left = TALVstring::Concat(empty, w);
    TALVstring right = TALVstring::Concat(w, empty);
    EXPECT_EQ(left.record(), w.record());
    EXPECT_EQ(right.record(), w.record());
    EXPECT_EQ(count_of(w), 3);
    EXPECT_TRUE(TALVstring::Concat(empty, empty).IsNil());
}

TEST(StringRecord, AppendBuildsANewRecord)
{
    TALVstring source = text_in("cd", kEncodingUTF8);

    TALVstring fromNil;
    fromNil.Append(source);
    EXPECT_NE(fromNil.record(), source.record());   // a private copy
    EXPECT_EQ(fromNil.Encoding(), kEncodingUTF8);
    EXPECT_EQ(count_of(source), 1);

    TALVstring s = text_in("ab", kEncodingUTF8);
    s.Append(TALVstring());
    EXPECT_EQ(bytes_of(s), "ab");
    s.Append(source);
    EXPECT_EQ(bytes_of(s), "abcd");
    s.Append(s);
    EXPECT_EQ(bytes_of(s), "abcdabcd");
    s.Append(wide(u"\u00E9"));   // different encodings go through concatenation
    EXPECT_EQ(bytes_of(s), "abcdabcd\xC3\xA9");
    EXPECT_EQ(s.Encoding(), kEncodingUTF8);

    TALVstring c;
    c.AppendCString("xy");
    EXPECT_EQ(c.Encoding(), kEncodingUnknown);
    TALVstring latin = text_in("\xE9", kEncodingWindowsLatin1);
    StringRecord const* before = latin.record();
    latin.AppendCString("");
    EXPECT_EQ(latin.record(), before);
    latin.AppendCString("z");
    EXPECT_EQ(bytes_of(latin), "\xE9z");
    EXPECT_EQ(latin.Encoding(), kEncodingWindowsLatin1);
}

TEST(StringRecord, PlusByteEncodings)
{
    struct Case { char const* source; uint32_t encoding; bool nil; uint8_t byte; uint32_t expected; char const* why; };
    static constexpr Case cases[] = {
        { "", kEncodingASCII, true, 'A', kEncodingASCII, "nil counts as ASCII" },
        { "ab", kEncodingASCII, false, 'A', kEncodingASCII, "ASCII stays ASCII" },
        { "ab", kEncodingUTF8, false, 'A', kEncodingUTF8, "UTF-8 stays UTF-8" },
        { "ab", kEncodingWindowsLatin1, false, 'A', kEncodingWindowsLatin1, "a byte encoding stays itself" },
        { "a\0", kEncodingUTF16, false, 'A', kEncodingUnknown, "a byte after UTF-16 units" },
        { "ab", kEncodingASCII, false, 0x80, kEncodingUnknown, "a byte of 0x80 or more" },
        { "", kEncodingASCII, true, 0xFF, kEncodingUnknown, "high byte onto nil" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        TALVstring source = c.nil ? TALVstring() : text_in(std::string(c.source, 2), c.encoding);
        TALVstring result = TALVstring::PlusByte(source, c.byte);
        EXPECT_EQ(result.Length(), source.Length() + 1);
        EXPECT_EQ(uint8_t(result.CString()[source.Length()]), c.byte);
        EXPECT_EQ(result.Encoding(), c.expected);
    }
}

TEST(StringRecord, ByteAtCopiesASharedRecord)
{
    TALVstring original = text_in("abc", kEncodingUTF8);
    TALVstring other = original;
    original.ByteAt(1) = 'X';
    EXPECT_EQ(bytes_of(original), "aXc");
    EXPECT_EQ(bytes_of(other), "abc");
    EXPECT_NE(original.record(), other.record());
    EXPECT_EQ(original.Encoding(), kEncodingUTF8);
    EXPECT_EQ(count_of(other), 1);

    StringRecord const* own = original.record();
    original.ByteAt(0) = 'Y';
    EXPECT_EQ(original.record(), own);   // unshared: written in place
    EXPECT_EQ(bytes_of(original), "YXc");
}

TEST(StringRecord, ByteAtOutOfRangeReportsAndWritesNothing)
{
    TALVstring s = text_in("abc");
    struct Case { int32_t position; char const* why; };
    static constexpr Case cases[] = { { -1, "before the text" }, { 3, "at the length" } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        ReportRecorder recorder;
        s.ByteAt(c.position) = 'Z';
        EXPECT_TRUE(recorder.takeAssertion("TALVstring", 835));
        EXPECT_EQ(bytes_of(s), "abc");
        EXPECT_EQ(s.record()->data[4], 0);
    }
    TALVstring nil;
    {
        ReportRecorder recorder;
        nil.ByteAt(0) = 'q';   // the scratch byte, no report
        EXPECT_EQ(recorder.count(), 0u);
        nil.ByteAt(2);
        EXPECT_TRUE(recorder.takeAssertion("TALVstring", 844));
    }
    EXPECT_TRUE(nil.IsNil());
}

TEST(StringRecord, Comparison)
{
    TALVstring abc = text_in("abc");
    TALVstring same = abc;
    // The same record compares equal without looking at its bytes: not even
    // an encoding that cannot be converted gets in the way.
    TALVstring roman = text_in("\x8E", kEncodingMacRoman);
    TALVstring romanToo = roman;
    EXPECT_EQ(TALVstring::CompareBinary(roman, romanToo), 0);
    EXPECT_EQ(TALVstring::CompareBinary(abc, same), 0);
    EXPECT_EQ(TALVstring::CompareBinary(TALVstring(), TALVstring()), 0);

    struct Case { TALVstring a, b; int binary, text; char const* why; };
    Case const cases[] = {
        { text_in("abc"), text_in("abc", kEncodingUTF8), 0, 0, "ASCII against UTF-8 needs no conversion" },
        { text_in("\xE9", kEncodingWindowsLatin1), text_in("\xC3\xA9", kEncodingUTF8), 0, 0,
          "equal text in two encodings" },
        { text_in("\xE9", kEncodingUnknown), text_in("\xC3\xA9", kEncodingUTF8), 1, 1,
          "an unknown side compares its bytes as they stand" },
        { text_in("ABC"), text_in("abc"), -1, 0, "case counts only in the binary form" },
        { TALVstring(), text_in("a"), -1, -1, "nil is the empty string" },
        { wide(u"abc"), text_in("abc"), 0, 0, "UTF-16 against ASCII" },
    };
    auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(sign(TALVstring::CompareBinary(c.a, c.b)), c.binary);
        EXPECT_EQ(sign(TALVstring::CompareText(c.a, c.b)), c.text);
        EXPECT_EQ(sign(TALVstring::CompareBinary(c.b, c.a)), -c.binary);
    }
}

// The word-wise equality against a byte-by-byte look, at every length from 0
// past the inline limit and through three 64-byte steps of the long
// comparison and each way its tail is cut (so past each word and block either reads) and at every
// alignment, with each byte changed in turn. The bytes just outside the two
// runs differ, so a read past either end would show as a difference.
TEST(StringRecord, SameBytesAgreesWithEveryByteAtEveryLength)
{
    constexpr uint32_t kLongest = 3 * 64 + 33;
    for (uint32_t offset = 0; offset < 4; ++offset) {
        for (uint32_t n = 0; n <= kLongest; ++n) {
            SCOPED_TRACE("offset " + std::to_string(offset) + ", length " + std::to_string(n));
            uint8_t a[kLongest + 8];
            uint8_t b[kLongest + 8];
            std::memset(a, 0xAA, sizeof a);
            std::memset(b, 0x55, sizeof b);
            uint8_t* const x = a + 1 + offset;
            uint8_t* const y = b + 1 + offset;
            for (uint32_t i = 0; i < n; ++i)
                x[i] = y[i] = uint8_t('a' + i * 7);
            EXPECT_TRUE(SameBytes(x, y, n));
            for (uint32_t i = 0; i < n; ++i) {
                uint8_t const bit = uint8_t(1u << (i % 8));   // every bit place is met
                y[i] ^= bit;
                EXPECT_FALSE(SameBytes(x, y, n)) << "changed at " << i;
                EXPECT_FALSE(SameBytes(y, x, n)) << "changed at " << i;
                y[i] ^= bit;
            }
        }
    }
}

// Equal texts are answered by the quick equality before the comparisons set
// anything up; for every length around its words and blocks, with a
// difference at the first, the last and each place, in another case, in
// another encoding and of another length, each comparison answers as the
// plain byte comparison (or the conversion) does.
TEST(StringRecord, QuickEqualityAgreesWithThePlainComparisons)
{
    auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    auto check = [&](TALVstring const& a, TALVstring const& b) {
        int const binary = sign(CompareBytes(a.Bytes(), a.Length(), b.Bytes(), b.Length()));
        int const text = sign(CompareBytesNoCase(a.Bytes(), a.Length(), b.Bytes(), b.Length()));
        EXPECT_EQ(sign(TALVstring::CompareBinary(a, b)), binary);
        EXPECT_EQ(sign(TALVstring::CompareText(a, b)), text);
        EXPECT_EQ(sign(StringStrCompare(a.record(), b.record(), 0)), binary);
        EXPECT_EQ(RuntimeStringCompare(a.record(), b.record()) == 0, text == 0);
        EXPECT_EQ(MatchTextQuickly(a.record(), b.record()) == QuickMatch::Equal, binary == 0);
    };
    for (uint32_t n = 0; n <= kSameBytesInlineLimit + 5; ++n) {
        SCOPED_TRACE("length " + std::to_string(n));
        std::string bytes;
        for (uint32_t i = 0; i < n; ++i)
            bytes.push_back(char('a' + i % 26));
        check(text_in(bytes), text_in(bytes));
        for (uint32_t i = 0; i < n; ++i) {
            SCOPED_TRACE("changed at " + std::to_string(i));
            std::string other = bytes;
            other[i] = char(other[i] + 1);
            check(text_in(bytes), text_in(other));
            check(text_in(other), text_in(bytes));
            other[i] = char(bytes[i] - 32);   // the same letter in upper case
            check(text_in(bytes), text_in(other));
        }
        check(text_in(bytes), text_in(bytes + "a"));
        check(text_in(bytes + "a"), text_in(bytes));
        // One side of no stated encoding compares its bytes as they stand;
        // ASCII against UTF-8 is converted first and is still equal.
        check(text_in(bytes, kEncodingUnknown), text_in(bytes));
        EXPECT_EQ(TALVstring::CompareBinary(text_in(bytes), text_in(bytes, kEncodingUTF8)), 0);
        EXPECT_EQ(RuntimeStringCompare(text_in(bytes).record(), text_in(bytes, kEncodingUTF8).record()), 0);
    }
}

TEST(StringRecord, IsASCII)
{
    EXPECT_TRUE(TALVstring().IsASCII());
    EXPECT_TRUE(text_in("abc", kEncodingWindowsLatin1).IsASCII());
    EXPECT_FALSE(text_in("ab\x80").IsASCII());
    EXPECT_FALSE(wide(u"a").IsASCII());   // the UTF-16 family never counts
    EXPECT_TRUE(text_in("a", kEncodingUTF8).IsASCII());
    // Texts are tested sixteen bytes at a time and then byte by byte: a high
    // byte at each place of texts up to past two blocks is found.
    for (uint32_t length = 0; length <= 40; ++length) {
        std::string bytes(length, 'a');
        EXPECT_TRUE(text_in(bytes, kEncodingUTF8).IsASCII()) << length;
        for (uint32_t at = 0; at < length; ++at) {
            std::string high = bytes;
            high[at] = char(0x80);
            EXPECT_FALSE(text_in(high, kEncodingUTF8).IsASCII()) << length << " " << at;
        }
    }
}

TEST(StringRecord, Trims)
{
    struct Case { char const* source; char const* left; char const* right; char const* both; char const* why; };
    static constexpr Case cases[] = {
        { " \tab c\t ", "ab c\t ", " \tab c", "ab c", "blanks and tabs on both sides" },
        { " \t\t ", "", "", "", "nothing but white space gives nil" },
        { "\nab\n", "\nab\n", "\nab\n", "\nab\n", "a line feed is not white space" },
        { "ab", "ab", "ab", "ab", "nothing to trim" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        TALVstring source = text_in(c.source, kEncodingUTF8);
        TALVstring results[] = { TALVstring::LTrim(source), TALVstring::RTrim(source),
                                 TALVstring::Trim(source) };
        char const* expected[] = { c.left, c.right, c.both };
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(bytes_of(results[i]), expected[i]);
            EXPECT_EQ(results[i].IsNil(), *expected[i] == 0);
            if (!results[i].IsNil()) {
                EXPECT_EQ(results[i].Encoding(), kEncodingUTF8);
            }
        }
    }
    TALVstring untouched = text_in("ab");
    EXPECT_EQ(TALVstring::Trim(untouched).record(), untouched.record());
}

TEST(StringRecord, ToUTF16FromUTF8ClearsTheUnusedRoom)
{
    // "h\u00E9\U0001F600" is 1 + 2 + 4 bytes and 1 + 1 + 2 units.
    TALVstring source = text_in("h\xC3\xA9\xF0\x9F\x98\x80", kEncodingUTF8);
    // A released record of the same size leaves its bytes in the block that
    // the conversion gets next.
    text_in(std::string(2 * 7 + 1, '\xAA'));
    TALVstring result = source.ToUTF16();
    StringRecord const* r = result.record();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->encoding, kEncodingUTF16);
    EXPECT_EQ(r->length, 8u);
    EXPECT_EQ(r->data[0], 8);
    EXPECT_EQ(r->bufferSize, 2 * 7 + 1 + 2);   // allocated for 2 x length + 1
    EXPECT_EQ(bytes_of(result), utf16_bytes(u"h\u00E9\U0001F600"));
    for (uint32_t i = r->length + 1; i < r->bufferSize; ++i)
        EXPECT_EQ(r->data[i], 0) << "byte " << i;
}

TEST(StringRecord, ToUTF16AndToUTF8)
{
    TALVstring w = wide(u"\u00E9");
    EXPECT_EQ(w.ToUTF16().record(), w.record());
    EXPECT_TRUE(TALVstring().ToUTF16().IsNil());

    TALVstring u = text_in("\xC3\xA9", kEncodingUTF8);
    EXPECT_EQ(u.ToUTF8().record(), u.record());
    TALVstring back = w.ToUTF8();
    EXPECT_EQ(bytes_of(back), "\xC3\xA9");
    EXPECT_EQ(back.Encoding(), kEncodingUTF8);

    // Unknown bytes are read in the system encoding (code page 1252 here),
    // and the source keeps its tag.
    TALVstring unknown = text_in("\xE9\x80", kEncodingUnknown);
    TALVstring widened = unknown.ToUTF16();
    EXPECT_EQ(bytes_of(widened), utf16_bytes(u"\u00E9\u20AC"));
    EXPECT_EQ(widened.Encoding(), kEncodingUTF16);
    EXPECT_EQ(unknown.Encoding(), kEncodingUnknown);

    TALVstring latin = text_in("\xE9", kEncodingWindowsLatin1);
    EXPECT_EQ(bytes_of(latin.ToUTF16()), utf16_bytes(u"\u00E9"));
}

namespace {

// A static initialiser of any file may convert a string before main runs:
// the converter that the text subsystem hands to the string record is in
// place before every ordinary static initialiser, this one included.
std::string const g_converted_before_main = bytes_of(wide(u"\u00E9").ToUTF8());

} // namespace

TEST(StringRecord, ConvertsInAStaticInitialiser) { EXPECT_EQ(g_converted_before_main, "\xC3\xA9"); }

TEST(StringRecord, AssignAndRetain)
{
    TALVstring a = text_in("a");
    TALVstring b = text_in("b");
    StringRecord* handedOut = a.Retain();
    EXPECT_EQ(count_of(a), 2);
    StringRecordRelease(handedOut);
    b = a;
    EXPECT_EQ(b.record(), a.record());
    EXPECT_EQ(count_of(a), 2);
    b = b;   // self-assignment keeps the reference
    EXPECT_EQ(count_of(a), 2);
    b.Assign(TALVstring());
    EXPECT_TRUE(b.IsNil());
    EXPECT_EQ(count_of(a), 1);
}

// Every builder gives the same record at each boundary: the inline one-byte
// builder (Chr, a one-byte cut) and the general one (FromBytes, a longer
// cut), at lengths 1, 2, the pool's last class (a 252-byte block: 228 text
// bytes), the first length past it (229, from the general heap) and the
// length byte's cap (254 to 256). Each is alone with its count, its tag and
// its zero bytes; each gives back exactly the pool bytes it took, and the
// block it gave back serves the next record of its class with a fresh
// header, whatever was done to the last one.
TEST(StringRecord, EveryBuilderMakesTheSameRecordAtEachBoundary)
{
    std::string const source(300, 'q');
    TALVstring const long_text = text_in(source + "\xE9", kEncodingUTF8);
    for (uint32_t length : { 1u, 2u, 227u, 228u, 229u, 254u, 255u, 256u }) {
        uint32_t const block = length + 24;
        int32_t const pooled = block <= 252 ? int32_t(block) : 0;
        auto check = [&](TALVstring const& made, uint32_t encoding, char const* how) {
            SCOPED_TRACE(testing::Message() << how << ", length " << length);
            StringRecord const* record = made.record();
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->refCount, 1);
            EXPECT_EQ(record->data, reinterpret_cast<uint8_t const*>(record) + 20);
            EXPECT_EQ(record->bufferSize, length + 2);
            EXPECT_EQ(record->length, length);
            EXPECT_EQ(record->encoding, encoding);
            EXPECT_EQ(record->data[0], length > 255 ? 255 : length);
            EXPECT_EQ(std::memcmp(record->data + 1 + length, "\0\0\0", 3), 0) << "the zero bytes behind";
        };
        int32_t const before = SmallBlockBytesInUse();
        {
            TALVstring const plain = TALVstring::FromBytes(source.data(), length, kEncodingUTF8);
            check(plain, kEncodingUTF8, "FromBytes");
            TALVstring const cut = TALVstring::LeftBytes(long_text, int32_t(length));
            check(cut, kEncodingUTF8, "LeftBytes");
            EXPECT_EQ(SmallBlockBytesInUse(), before + 2 * pooled);
        }
        EXPECT_EQ(SmallBlockBytesInUse(), before);
    }

    // The one-byte builder against the plain one, for every byte; a record
    // re-tagged, converted or written into is given back and its block
    // serves the next Chr untouched by it.
    for (int32_t value = 0; value < 256; ++value) {
        SCOPED_TRACE(value);
        uint32_t const encoding = value < 128 ? kEncodingASCII : kEncodingUnknown;
        uint8_t const byte = uint8_t(value);
        int32_t const before = SmallBlockBytesInUse();
        TALVstring chr = TALVstring::adopt(StringDBCSChr(value));
        TALVstring const plain = TALVstring::FromBytes(&byte, 1, encoding);
        ASSERT_NE(chr.record(), nullptr);
        EXPECT_EQ(SmallBlockBytesInUse(), before + 50);
        EXPECT_EQ(std::memcmp(chr.record(), plain.record(), 4), 0) << "the count";
        EXPECT_EQ(std::memcmp(chr.PString(), plain.PString(), 5), 0) << "the data area and the zero bytes";
        EXPECT_EQ(chr.Encoding(), plain.Encoding());
        EXPECT_EQ(chr.record()->bufferSize, plain.record()->bufferSize);
        chr.SetEncoding(kEncodingWindowsLatin1);
        TALVstring const latin1 = text_in(std::string(1, char(byte)), kEncodingWindowsLatin1);
        EXPECT_EQ(bytes_of(chr.ToUTF8()), bytes_of(latin1.ToUTF8())) << "re-tagged and converted";
        chr.ByteAt(0) = 'x';   // in place, or in a copy where the conversion's cache holds it
        EXPECT_EQ(chr.Encoding(), kEncodingWindowsLatin1);
        StringRecord* const old = chr.record();
        chr = TALVstring();
        TALVstring const next = TALVstring::adopt(StringDBCSChr(value));
        EXPECT_EQ(next.record(), old) << "the block served the next record of its class";
        EXPECT_EQ(next.Encoding(), encoding);
        EXPECT_EQ(next.Bytes()[0], byte);
        EXPECT_EQ(next.record()->refCount, 1);
    }
    TALVstring const negative = TALVstring::adopt(StringDBCSChr(-1));
    EXPECT_EQ(bytes_of(negative), "\xFF") << "a negative code is its low byte";
    EXPECT_EQ(negative.Encoding(), kEncodingUnknown);
}

// Chr, when the pool must take a chunk from a heap that fails, ends the
// process as any pooled allocation does; it never hands out a record.
TEST(StringRecord, ChrOnAFailingHeapEndsTheProcess)
{
    EXPECT_EXIT(
        {
            PlatformFailHeapAfterForTesting(0);
            for (int i = 0; i < 1000000; ++i)
                if (!StringDBCSChr(i & 0xFF))
                    std::_Exit(4);
            std::_Exit(3);
        },
        [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 3 && WEXITSTATUS(status) != 4; }, "");
}
