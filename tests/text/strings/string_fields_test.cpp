// tests/text/strings/string_fields_test.cpp: replacement, fields, Split and Join.
#include "arrays/array_object.h"
#include "runtime/memory/simple_vector.h"
#include "text/strings/end_of_line.h"
#include "text/strings/left_right_mid.h"
#include "text/strings/len_asc_chr.h"
#include "text/strings/string_fields.h"
#include "text/strings/string_replace.h"
#include "text/strings/string_search.h"
#include "text/strings/string_split_join.h"
#include "tests/support/report_capture.h"
#include "tests/support/string_builtins_support.h"

#include <gtest/gtest.h>

#include <vector>

using namespace string_test;

namespace {

// Replacement, field access, splitting and joining are checked against expected bytes, in text
// forms that follow characters and ignore case and in byte forms that match exactly. Arrays are
// read back through their raw buffer up to upperBounds[0], and Join gets arrays built here with a
// reference for each slot. Records returned by the runtime are adopted or released, and arrays end
// in RuntimeUnlockArray. For Shift_JIS, where a trail byte can equal a letter, results of the
// single-walk code are compared with those of plain searches made one match at a time.
std::vector<std::string> elements_of(ArrayObject* array)
{
    std::vector<std::string> out;
    auto* items = static_cast<StringRecord* const*>(array->buffer);
    for (int32_t i = 0; i <= array->upperBounds[0]; ++i)
        out.push_back(bytes_of(TALVstring::share(items[i])));
    return out;
}

// Builds the input for Join. Each slot stores a retained record, so the array stays valid after
// the vector, often a temporary, is gone; the caller ends it with RuntimeUnlockArray. The bound
// passed is the last index, so an empty vector would give -1, an array with no elements.
ArrayObject* string_array(std::vector<TALVstring> const& items)
{
    ArrayObject* array = CreateArray(1, kArrayString, int32_t(items.size()) - 1);
    auto* slots = static_cast<StringRecord**>(array->buffer);
    for (size_t i = 0; i < items.size(); ++i)
        slots[i] = items[i].Retain();
    return array;
}

} // namespace

TEST(Replace, TextAndByteFormsOverEncodings)
{
    // Python's str.replace(old, new, 1) and str.replace(old, new) as reference,
    // with case folded for the text forms.
    struct Case { TALVstring s, sub, rep; std::string once, all, onceB, allB; char const* why; };
    // once and all belong to the text forms, onceB and allB to the byte forms. In the UTF-16 row
    // the byte form finds the single byte x at offset 6 and puts two bytes there, so eight bytes
    // become nine. In the last Shift_JIS row it hits the trail byte 0x61, which the text form
    // steps over.
    Case const cases[] = {
        { text("Hello hello"), text("HELLO"), text("x"), "x hello", "x x", "Hello hello", "Hello hello", "ASCII" },
        { text("Hello"), text("h"), text("J"), "Jello", "Jello", "Hello", "Hello", "byte form is exact" },
        { text("aaa"), text("a"), text("aa"), "aaaa", "aaaaaa", "aaaa", "aaaaaa", "not searched again" },
        { text("abc"), TALVstring(), text("x"), "abc", "abc", "abc", "abc", "empty substring" },
        { TALVstring(), text("a"), text("x"), "", "", "", "", "empty source" },
        { text("abab"), text("ab"), TALVstring(), "ab", "", "ab", "", "replaced by nothing" },
        { text("x\xC3\xA9y\xC3\x89", kEncodingUTF8), text("\xC3\x89", kEncodingUTF8), text("-"),
          "x-y\xC3\x89", "x-y-", "x\xC3\xA9y-", "x\xC3\xA9y-", "UTF-8 folded" },
        { wide(u"aXbx"), text("x"), text("yy"), utf16_bytes(u"ayybx"), utf16_bytes(u"ayybyy"),
          std::string("a\0X\0b\0yy\0", 9), std::string("a\0X\0b\0yy\0", 9),
          "UTF-16, arguments converted; the byte forms take the bytes" },
        { text("caf\xC9 caf\xE9", kEncodingWindowsLatin1), text("\xE9", kEncodingWindowsLatin1),
          text("e"), "cafe caf\xE9", "cafe cafe", "caf\xC9 cafe", "caf\xC9 cafe", "Windows-1252" },
        { text("\x82\xA0" "a\x82\xA0", kShiftJIS), text("\x82\xA0", kShiftJIS), text("b"),
          "ba\x82\xA0", "bab", "ba\x82\xA0", "bab", "Shift_JIS" },
        { text("\x82\x61" "a", kShiftJIS), text("a"), text("\x82\xA0", kShiftJIS),
          "\x82\x61\x82\xA0", "\x82\x61\x82\xA0", "\x82\x82\xA0" "a", "\x82\x82\xA0\x82\xA0",
          "Shift_JIS: a trail byte is no match for the text forms" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        StringRecord* s = c.s.record();
        EXPECT_EQ(bytes_of(StringReplace(s, c.sub.record(), c.rep.record())), c.once);
        EXPECT_EQ(bytes_of(StringReplaceAll(s, c.sub.record(), c.rep.record())), c.all);
        EXPECT_EQ(bytes_of(StringReplaceB(s, c.sub.record(), c.rep.record())), c.onceB);
        EXPECT_EQ(bytes_of(StringReplaceAllB(s, c.sub.record(), c.rep.record())), c.allB);
        // adopt takes over the returned reference, so the record is released at the end of the
        // iteration.
        TALVstring result = TALVstring::adopt(StringReplaceAll(s, c.sub.record(), c.rep.record()));
        // Rows whose result is empty can come back as nil, which has no record to carry an
        // encoding.
        if (!result.IsNil()) {
            EXPECT_EQ(result.Encoding(), c.s.Encoding());
        }
    }
    TALVstring none = text("abc");
    TALVstring same = TALVstring::adopt(StringReplaceAll(none.record(), text("z").record(), text("y").record()));
    // Record identity is compared, not content: an equal copy would fail here.
    EXPECT_EQ(same.record(), none.record()) << "no match gives the source itself";
}

TEST(Replace, DoubleByteReplaceAllInOneWalkGivesWhatTheSplicesGive)
{
    // The system page has no two-byte characters here: ReplaceAll takes one
    // walk over a Shift_JIS source, which must give what splicing each match
    // into the result and searching on from its replacement gives.
    auto sjis = [](std::string const& b) { return text(b, kShiftJIS); };
    // Every entry is three bytes with one match for a. In 666 of them it is the letter a, in 334
    // the capital A that follows a character whose trail byte is itself 0x61.
    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += i % 3 ? "\x82\xA0" "a" : "\x82\x61" "A";
    struct Case { TALVstring s, sub, rep; char const* all; char const* why; };
    // The row with a replacement of 0x82 shows why the search must go on behind each replacement.
    // After the first splice the text is 82 61 61; read again from the start, 82 61 would pass for
    // one character and hide the second a. Going on from offset 1 finds it and ends in 82 82 82.
    Case const cases[] = {
        { sjis("\x82\xA0" "b"), sjis("\x82\xA2"), text("x"), "\x82\xA0" "b", "no match: the source itself" },
        { sjis("\x82\xA0"), sjis("\x82\xA0"), text("x"), "x", "one match, the whole text" },
        { sjis("\x82\xA0" "a\x82\xA0"), sjis("\x82\xA0"), TALVstring(), "a", "replaced by nothing" },
        { sjis("\x82\xA0\x82\xA0"), sjis("\x82\xA0"), TALVstring(), nullptr, "nothing left: nil" },
        { sjis("aaa"), text("a"), sjis("\x82"), "\x82\x82\x82", "a replacement ending in a lead byte" },
        { sjis("\x82\xA0\x82\xA0"), sjis("\x82"), text("a"), "a\xA0" "a\xA0", "a lone lead byte found" },
        { sjis(many), text("a"), sjis("\x82\xA2\x82\xA4"), nullptr, "1,000 matches, trail bytes skipped" },
        { sjis(many), sjis("\x82\xA0" "A"), text("-"), nullptr, "case ignored across characters" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // The raw record is kept because it is compared as a record below; this reference is given
        // back by StringRecordRelease at the end of the loop.
        StringRecord* got = StringReplaceAll(c.s.record(), c.sub.record(), c.rep.record());
        TALVstring plain = ReplaceDoubleByteBySplices(c.s, c.sub, c.rep, true);
        EXPECT_TRUE(SameResultRecord(got, plain.record(), c.s.record()));
        // Rows with a null expectation, whether too long to write out or nil, rest on the
        // comparison with the spliced result alone.
        if (c.all) {
            EXPECT_EQ(bytes_of(TALVstring::share(got)), c.all);
        }
        StringRecordRelease(got);
    }
    // 1,000 matches among which a third have their a as a trail byte.
    TALVstring all = TALVstring::adopt(StringReplaceAll(sjis(many).record(), text("a").record(), text("-").record()));
    std::string want;
    // The trail byte 0x61 has to survive in every third entry; only the letter behind it turns
    // into a hyphen.
    for (int i = 0; i < 1000; ++i)
        want += i % 3 ? "\x82\xA0-" : "\x82\x61-";
    EXPECT_EQ(bytes_of(all), want);
}

TEST(Replace, AResultPastTheStringLimitIsRefused)
{
    // 65,537 matches times a 65,537-byte replacement: 2^32 + 2^17 + 1 bytes,
    // more than a string can hold; its low 32 bits would be a small block.
    TALVstring source = text(std::string(65537, 'a'));
    TALVstring lines = text(std::string(65537, '\n'));
    TALVstring replacement = text(std::string(65537, 'b'));
    // Cut to 32 bits the size would be 131,073 bytes, far less than the copy would write, so the
    // length has to be worked out in a wider type or checked before allocating. The refusal shows
    // as a nil result.
    EXPECT_EQ(StringReplaceAll(source.record(), text("a").record(), replacement.record()), nullptr);
    EXPECT_EQ(StringReplaceAllB(source.record(), text("a").record(), replacement.record()), nullptr);
    // The same in a double-byte page, with a replacement that keeps it there.
    TALVstring sjisSource = text(std::string(65537, 'a'), kShiftJIS);
    std::string pairs;
    // 32,769 two-byte characters make 65,538 bytes; times 65,537 matches that is again above 2^32.
    // Whole characters keep the replacement valid in the source's encoding.
    for (int i = 0; i < 32769; ++i)
        pairs += "\x82\xA0";
    EXPECT_EQ(StringReplaceAll(sjisSource.record(), text("a").record(), text(pairs, kShiftJIS).record()), nullptr);
    // Each line feed is a line ending of its own, so this makes 65,537 replacements as well and
    // meets the same limit.
    EXPECT_EQ(RuntimeReplaceLineEndings(lines.record(), replacement.record()), nullptr);
    EXPECT_EQ(source.Length(), 65537u) << "the source is untouched";
}

TEST(Fields, CountAndNth)
{
    struct Case { TALVstring s, sep; int32_t count, countB; int32_t index; std::string nth, nthB; char const* why; };
    // Fields are numbered from 1. In the Shift_JIS row the text form sees an empty field, 82 61 62
    // and an empty field. The byte form also cuts at the trail byte, which gives four fields, the
    // second being the lone 0x82.
    Case const cases[] = {
        { TALVstring(), text(","), 0, 0, 1, "", "", "empty source" },
        { text("abc"), TALVstring(), 1, 1, 1, "", "", "empty separator" },
        { text("a,b,,c"), text(","), 4, 4, 3, "", "", "empty field" },
        { text(","), text(","), 2, 2, 2, "", "", "only a separator" },
        { text("a,b,c"), text(","), 3, 3, 2, "b", "b", "middle field" },
        { text("a,b,c"), text(","), 3, 3, 4, "", "", "beyond the fields" },
        { text("a,b,c"), text(","), 3, 3, 0, "", "", "index 0" },
        { text("aXbxc"), text("x"), 3, 2, 2, "b", "c", "case ignored in the text form" },
        { text("a\xC3\xA9" "b\xC3\x89" "c", kEncodingUTF8), text("\xC3\xA9", kEncodingUTF8), 3, 2, 3, "c", "",
          "UTF-8" },
        { wide(u"\u0161a\u0161b"), wide(u"a"), 2, 2, 2, utf16_bytes(u"\u0161b"), utf16_bytes(u"\u0161b"),
          "UTF-16 by whole units" },
        { text("a\x82\x61" "b" "a", kShiftJIS), text("a"), 3, 4, 2, "\x82\x61" "b", "\x82", "Shift_JIS characters" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // An empty field and an index beyond the last both read back as an empty string, so the
        // count is what tells them apart: 4 for a,b,,c but 3 for a,b,c.
        EXPECT_EQ(StringCountFields(c.s.record(), c.sep.record()), c.count);
        EXPECT_EQ(StringCountFieldsB(c.s.record(), c.sep.record()), c.countB);
        EXPECT_EQ(bytes_of(StringNthField(c.s.record(), c.sep.record(), c.index)), c.nth);
        EXPECT_EQ(bytes_of(StringNthFieldB(c.s.record(), c.sep.record(), c.index)), c.nthB);
    }
}

TEST(Fields, UTF16NeverMatchesAcrossUnits)
{
    // U+4100 U+0041: the bytes 00 41 41 00 hold "A" (41 00) at the odd offset 1.
    TALVstring s = wide(u"\u4100\u0041x");
    // The text is 00 41 41 00 78 00 in bytes. The match is the second unit, at byte 2, so field 1
    // is the unit 00 41 and field 2 starts at byte 4.
    TALVstring field = TALVstring::adopt(StringNthField(s.record(), wide(u"A").record(), 2));
    EXPECT_EQ(bytes_of(field), utf16_bytes(u"x"));
    EXPECT_EQ(bytes_of(StringNthField(s.record(), wide(u"A").record(), 1)), utf16_bytes(u"\u4100"));
}

TEST(Fields, ASeparatorWithNoFormInTheSourceEncodingNeverMatches)
{
    // The separator converts to nothing (KOI8_R has no code page here): it
    // cannot occur in the source, which stays one field.
    struct Case { TALVstring s, sep; char const* why; };
    Case const cases[] = {
        { text("a,b", kKOI8R), text("\xC3\xA9", kEncodingUTF8), "a KOI8_R source, a UTF-8 separator" },
        { wide(u"a,b"), text(",", kKOI8R), "a UTF-16 source, a KOI8_R separator" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        ArrayObject* split = StringSplit(c.s.record(), c.sep.record());
        // A separator that converts to nothing must not be mistaken for an empty one. An empty
        // delimiter makes Split return single characters, here three of them, and makes NthField
        // return an empty string even for field 1.
        EXPECT_EQ(elements_of(split), std::vector<std::string> { bytes_of(c.s) });
        RuntimeUnlockArray(split);
        EXPECT_EQ(StringCountFields(c.s.record(), c.sep.record()), 1);
        EXPECT_EQ(bytes_of(StringNthField(c.s.record(), c.sep.record(), 1)), bytes_of(c.s));
        EXPECT_EQ(bytes_of(StringNthField(c.s.record(), c.sep.record(), 2)), "");
        EXPECT_EQ(bytes_of(StringReplaceAll(c.s.record(), c.sep.record(), text("x").record())), bytes_of(c.s));
    }
}

TEST(Fields, UTF16OfOddLengthMatchesWholeUnitsOnly)
{
    // A trailing odd byte is no unit: a find of odd length never matches,
    // no match covers the source's odd byte, and every result keeps it.
    auto bytes = [](std::string const& b) { return text(b, kEncodingUTF16); };
    // Five bytes: the units a and b, then 63 with no second half. The length is passed because the
    // text holds zero bytes.
    TALVstring source = bytes(std::string("a\0b\0c", 5));
    struct Case {
        TALVstring find;
        int32_t inStr, count;
        std::string replacedAll, field2;
        std::vector<std::string> split;
        char const* why;
    };
    std::string const whole("a\0b\0c", 5);
    // Each rejected find does occur in the raw bytes. 62 00 63 sits at the even offset 2 and fails
    // on its odd length alone; 00 63 has the length of a unit but sits at offset 3. Only the whole
    // unit B matches, at byte 2, which is position 2 counted in units.
    Case const cases[] = {
        { bytes("a"), 0, 1, whole, "", { whole }, "a one-byte find is no unit, not the empty find" },
        { bytes(std::string("b\0c", 3)), 0, 1, whole, "", { whole }, "a unit and a byte" },
        { bytes(std::string("\0c", 2)), 0, 1, whole, "", { whole }, "never at the odd offset of the last byte" },
        { wide(u"B"), 2, 2, std::string("a\0x\0c", 5), "c", { std::string("a\0", 2), "c" },
          "a whole unit matches; the odd byte stays in the last field" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(StringInStr(1, source.record(), c.find.record()), c.inStr);
        EXPECT_EQ(bytes_of(StringReplace(source.record(), c.find.record(), wide(u"x").record())), c.replacedAll);
        // The single and the repeated form share one expectation because no row has more than one
        // match.
        EXPECT_EQ(bytes_of(StringReplaceAll(source.record(), c.find.record(), wide(u"x").record())), c.replacedAll);
        EXPECT_EQ(StringCountFields(source.record(), c.find.record()), c.count);
        EXPECT_EQ(bytes_of(StringNthField(source.record(), c.find.record(), 1)),
                  c.split.front());
        EXPECT_EQ(bytes_of(StringNthField(source.record(), c.find.record(), 2)), c.field2);
        ArrayObject* split = StringSplit(source.record(), c.find.record());
        EXPECT_EQ(elements_of(split), c.split);
        RuntimeUnlockArray(split);
    }
    // A find of odd length matches no source of another encoding either,
    // whatever its whole units would convert to.
    TALVstring ascii = text("a,b");
    // Dropping the odd byte and converting the rest would give a plain comma, which does occur in
    // a,b. The odd length therefore has to be noticed before the find is converted.
    TALVstring oddComma = bytes(std::string(",\0!", 3));
    EXPECT_EQ(StringInStr(1, ascii.record(), oddComma.record()), 0);
    EXPECT_EQ(bytes_of(StringReplaceAll(ascii.record(), oddComma.record(), text("x").record())), "a,b");
    EXPECT_EQ(StringCountFields(ascii.record(), oddComma.record()), 1);
    EXPECT_EQ(bytes_of(StringNthField(ascii.record(), oddComma.record(), 1)), "a,b");
    EXPECT_EQ(bytes_of(StringNthField(ascii.record(), oddComma.record(), 2)), "");
    ArrayObject* asciiSplit = StringSplit(ascii.record(), oddComma.record());
    EXPECT_EQ(elements_of(asciiSplit), std::vector<std::string> { "a,b" });
    RuntimeUnlockArray(asciiSplit);

    // An odd-length source with an ASCII separator converted to UTF-16.
    ArrayObject* split = StringSplit(bytes(std::string("a\0,\0b\0c", 7)).record(), text(",").record());
    // The last field keeps the odd byte and is three bytes long. The extra parentheses are needed
    // because the preprocessor would take the comma inside the braces as a separator of macro
    // arguments.
    EXPECT_EQ(elements_of(split), (std::vector<std::string> { std::string("a\0", 2), std::string("b\0c", 3) }));
    RuntimeUnlockArray(split);
}

TEST(Split, CaseTable)
{
    // Python's str.split(sep) as reference (list(s) for an empty delimiter).
    struct Case { TALVstring s, d; std::vector<std::string> text, bytes; char const* why; };
    // The text column is for StringSplit, the bytes column for StringSplitB. With a UTF-16 source
    // the byte form cuts at the single byte 2C, so the zero byte behind the comma opens the second
    // piece: 00 E9 00.
    Case const cases[] = {
        { TALVstring(), text(","), {}, {}, "empty source" },
        { text("a,b,"), text(","), { "a", "b", "" }, { "a", "b", "" }, "trailing delimiter" },
        { text("abc"), TALVstring(), { "a", "b", "c" }, { "a", "b", "c" }, "empty delimiter" },
        { text("aXbxc"), text("x"), { "a", "b", "c" }, { "aXb", "c" }, "case ignored" },
        { text("h\xC3\xA9!"), TALVstring(), { "h", "\xC3", "\xA9", "!" }, { "h", "\xC3", "\xA9", "!" }, "ASCII tag: bytes" },
        { text("h\xC3\xA9!", kEncodingUTF8), TALVstring(), { "h", "\xC3\xA9", "!" }, { "h", "\xC3", "\xA9", "!" },
          "UTF-8 characters" },
        { wide(u"a,\u00E9"), text(","), { utf16_bytes(u"a"), utf16_bytes(u"\u00E9") },
          { std::string("a\0", 2), std::string("\0\xE9\0", 3) }, "UTF-16 through UTF-8" },
        { wide(u"ab"), TALVstring(), { utf16_bytes(u"a"), utf16_bytes(u"b") }, { "a", std::string(1, '\0'), "b", std::string(1, '\0') },
          "UTF-16 by units" },
        { text("\x82\xA0" "a\x82\x61", kShiftJIS), TALVstring(), { "\x82\xA0", "a", "\x82\x61" },
          { "\x82", "\xA0", "a", "\x82", "\x61" }, "Shift_JIS characters" },
        { text("\x82\x61" "a" "b", kShiftJIS), text("a"), { "\x82\x61", "b" }, { "\x82", "", "b" },
          "Shift_JIS: never inside a character" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        TALVstring d = c.d;
        ArrayObject* split = StringSplit(c.s.record(), d.record());
        EXPECT_EQ(elements_of(split), c.text);
        // The bound is the last index, so an empty source gives -1 rather than an array with one
        // empty element.
        EXPECT_EQ(split->upperBounds[0], int32_t(c.text.size()) - 1);
        RuntimeUnlockArray(split);
        ArrayObject* splitB = StringSplitB(c.s.record(), d.record());
        EXPECT_EQ(elements_of(splitB), c.bytes);
        RuntimeUnlockArray(splitB);
    }
    SimpleVector<TALVstring> vector;
    // StringSplitToVector adds behind what the vector already holds: kept, x and y make the three
    // elements counted below.
    vector.Append(text("kept"));
    StringSplitToVector(text("x;y"), text(";"), vector);
    ASSERT_EQ(vector.Count(), 3u);
    EXPECT_EQ(bytes_of(vector.At(2)), "y");
}

TEST(Join, EncodingsAndShapes)
{
    TALVstring a = text("a"), b = text("b");
    ArrayObject* two = string_array({ a, b });
    EXPECT_EQ(bytes_of(StringJoin(two, text(", ").record())), "a, b");
    RuntimeUnlockArray(two);

    ArrayObject* one = string_array({ a });
    TALVstring joined = TALVstring::adopt(StringJoin(one, text(",").record()));
    EXPECT_EQ(joined.record(), a.record()) << "one element is returned itself";
    RuntimeUnlockArray(one);

    // With an upper bound of -1 there is nothing to join, and the result is nil, the same as for a
    // null array.
    ArrayObject* none = CreateArray(1, kArrayString, -1);
    EXPECT_EQ(StringJoin(none, text(",").record()), nullptr);
    RuntimeUnlockArray(none);
    EXPECT_EQ(StringJoin(nullptr, nullptr), nullptr);

    // The nil element in the middle joins as empty text and still gets a delimiter on both sides,
    // hence the two hyphens in the result.
    ArrayObject* mixed = string_array({ text("caf\xE9", kEncodingWindowsLatin1), TALVstring(),
                                        text("\xC3\xA9", kEncodingUTF8) });
    // Latin-1 and UTF-8 elements meet in UTF-8, as with "+".
    TALVstring m = TALVstring::adopt(StringJoin(mixed, text("-").record()));
    EXPECT_EQ(m.Encoding(), kEncodingUTF8);
    EXPECT_EQ(bytes_of(m), "caf\xC3\xA9--\xC3\xA9");
    RuntimeUnlockArray(mixed);

    // Join undoes Split.
    TALVstring source = text("x,,y,z,");
    // The split gives five fields, x, empty, y, z and empty. The last one has to be kept, or Join
    // would lose the closing comma.
    ArrayObject* parts = StringSplit(source.record(), text(",").record());
    EXPECT_EQ(bytes_of(StringJoin(parts, text(",").record())), "x,,y,z,");
    RuntimeUnlockArray(parts);
}

// Join copies fields and delimiters of up to 16 bytes without a call, in
// overlapping words: every length around the word sizes, next to each other.
TEST(Join, FieldsAndDelimitersOfEveryShortLength)
{
    // 46 characters are enough for the longest field below, which starts at index 2 and takes 36,
    // so substr never cuts a field short.
    std::string const letters = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
    for (size_t delimiterLength : { 0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 20 }) {
        // Taken backwards from the end, so a length of 3 gives JIH. Its bytes differ from the
        // field bytes next to it, and a copy that spills over the border changes the result.
        std::string const delimiter(letters.rbegin(), letters.rbegin() + long(delimiterLength));
        for (size_t length = 0; length <= 34; ++length) {
            std::vector<TALVstring> fields;
            std::string expected;
            for (size_t k = 0; k < 3; ++k) {
                // The three fields of a round are length, length + 1 and length + 2 bytes long and
                // start at different letters, so swapped or misplaced fields show up too.
                std::string const field = letters.substr(k, length + k);
                fields.push_back(text(field));
                expected += (k ? delimiter : "") + field;
            }
            ArrayObject* array = string_array(fields);
            EXPECT_EQ(bytes_of(StringJoin(array, text(delimiter).record())), expected)
                << length << " with " << delimiterLength;
            RuntimeUnlockArray(array);
        }
    }
}

TEST(SplitStringBySeparator, PiecesAndReport)
{
    struct Case { std::string in; std::vector<std::string> want; };
    // Unlike StringSplit, a separator at the end opens no further piece: a/b/ gives two pieces.
    // Empty pieces at the front or between two separators are kept.
    Case const cases[] = {
        { "a/b/", { "a", "b" } },
        { "/a", { "", "a" } },
        { "a//b", { "a", "", "b" } },
        { "", {} },
    };
    for (auto const& c : cases) {
        TALVstring s = text(c.in);
        SimpleVector<TALVstring> pieces;
        // An element put in beforehand must be gone afterwards, as this function replaces the
        // vector's contents.
        pieces.Append(text("old"));
        SplitStringBySeparator(s, '/', pieces);
        std::vector<std::string> got;
        for (uint32_t i = 0; i < pieces.Count(); ++i)
            got.push_back(bytes_of(pieces.At(i)));
        EXPECT_EQ(got, c.want) << c.in;
        if (!s.IsNil()) {
            EXPECT_EQ(s.Encoding(), kEncodingUTF8) << "the caller's string is UTF-8 afterwards";
        }
    }
}

TEST(SplitStringBySeparator, ReportsAWideSeparatorAndGoesOn)
{
    // The recorder has to exist before the call so that the report lands in it.
    ReportRecorder recorder;
    TALVstring s = text("a\xC4\x80" "b", kEncodingUTF8);
    SimpleVector<TALVstring> pieces;
    // 0x100 is the character written C4 80 in UTF-8. It breaks the reported limit, yet the split
    // still matches the whole character and gives a and b.
    SplitStringBySeparator(s, 0x100, pieces);
    ASSERT_EQ(recorder.count(), 1u);
    // The condition is compared as text, including the name sepChar, so rewording the check means
    // changing this line too.
    EXPECT_EQ(recorder.reports()[0].condition, "(unsigned long)sepChar <= 255");
    ASSERT_EQ(pieces.Count(), 2u);
    EXPECT_EQ(bytes_of(pieces.At(1)), "b");
}

TEST(Split, DoubleByteFieldsFromOneWalkAreThoseOfOneSearchAField)
{
    // A Shift_JIS text whose letter a also stands as a trail byte (0x82
    // 0x61), with empty fields, 1,000 fields, and a lone lead byte at the
    // end: Split, NthField and CountFields walk it once, and must give the fields that
    // searching for each delimiter in turn gives, and, with no delimiter,
    // what Mid gives of each character.
    auto sjis = [](std::string const& b) { return text(b, kShiftJIS); };
    // Each of the 1,000 entries ends in one match, so a last empty field follows the final one.
    // The source with 0x82 appended has the lone lead byte in that field.
    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += i % 4 ? "\x82\xA0" "a" : "\x82\x61" "A";
    TALVstring const a = text("a");
    TALVstring const sources[] = {
        sjis("\x82\xA0"), sjis("\x82\xA0" "b"), sjis("aa\x82\x61" "a"), sjis(many), sjis(many + "\x82"),
    };
    for (TALVstring const& source : sources) {
        SCOPED_TRACE(bytes_of(source).substr(0, 12));
        std::vector<TALVstring> fields;
        int32_t start = 0;
        // Builds the reference fields with one search each. For 61 61 82 61 61 the matches are at
        // bytes 0, 1 and 4, which gives two empty fields, 82 61, and a last empty one.
        for (;;) {
            int32_t const match = FindSeparator(FieldSearch::DoubleByte, start, source, a);
            int32_t const end = match < 0 ? int32_t(source.Length()) : match;
            fields.push_back(TALVstring::FromBytes(source.Bytes() + start, uint32_t(end - start), kShiftJIS));
            if (match < 0)
                break;
            // The delimiter is one byte long, so the next field starts right behind the match.
            start = match + 1;
        }
        ArrayObject* split = StringSplit(source.record(), a.record());
        // Has to be a fatal check: the loop below indexes the array by the number of reference
        // fields.
        ASSERT_EQ(split->upperBounds[0] + 1, int32_t(fields.size()));
        auto* items = static_cast<StringRecord* const*>(split->buffer);
        for (size_t i = 0; i < fields.size(); ++i) {
            ASSERT_EQ(bytes_of(TALVstring::share(items[i])), bytes_of(fields[i])) << i;
            // An empty field may be stored as nil, which has no encoding to compare and so counts
            // as correct.
            ASSERT_EQ(items[i] ? items[i]->encoding : kShiftJIS, kShiftJIS) << i;
            ASSERT_EQ(bytes_of(StringNthField(source.record(), a.record(), int32_t(i + 1))), bytes_of(fields[i])) << i;
        }
        // One past the last field is nil, even for a source that ends in a delimiter.
        EXPECT_EQ(StringNthField(source.record(), a.record(), int32_t(fields.size() + 1)), nullptr);
        EXPECT_EQ(StringCountFields(source.record(), a.record()), int32_t(fields.size()));
        RuntimeUnlockArray(split);

        ArrayObject* characters = StringSplit(source.record(), nullptr);
        int32_t const count = CharacterLength(source);
        ASSERT_EQ(characters->upperBounds[0] + 1, count);
        auto* each = static_cast<StringRecord* const*>(characters->buffer);
        // CharacterMid counts characters from 1, the array from 0.
        for (int32_t n = 1; n <= count; ++n) {
            TALVstring const mid = CharacterMid(source, n, 1);
            ASSERT_TRUE(SameResultRecord(each[n - 1], mid.record(), source.record())) << n;
        }
        RuntimeUnlockArray(characters);
    }
}
