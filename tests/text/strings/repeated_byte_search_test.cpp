// tests/text/strings/repeated_byte_search_test.cpp
//
// The repeated byte search against InStrBytes, its one-search-at-a-time
// form, and ReplaceAllB and SplitB built on it against the plain loops over
// std::string: matches at the first and last place a match can start,
// candidates of the first byte that fail in their last byte, matches that
// would overlap, and a text that sends the search over to memmem midway;
// and, for the 16-place blocks, every start and every match place in texts
// around one and two blocks long.
#include "arrays/array_object.h"
#include "runtime/memory/simple_vector.h"
#include "runtime/strings/string_record.h"
#include "text/strings/byte_search.h"
#include "text/strings/string_replace.h"
#include "text/strings/string_search.h"
#include "text/strings/string_split_join.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace {

TALVstring bytes(std::string const& s) { return TALVstring::FromBytes(s.data(), uint32_t(s.size()), kEncodingUnknown); }

std::string text_of(TALVstring const& s) { return std::string(reinterpret_cast<char const*>(s.Bytes()), s.Length()); }

// The texts of a String array that a split made.
std::vector<std::string> fields_of(ArrayObject const* split)
{
    std::vector<std::string> texts;
    for (int32_t i = 0; i <= split->upperBounds[0]; ++i)
        texts.push_back(text_of(TALVstring::share(static_cast<StringRecord**>(split->buffer)[i])));
    return texts;
}

struct Case {
    std::string text;
    std::string pattern;
    char const* why;
};

std::vector<Case> cases()
{
    std::string many_near_misses(20000, 'a');
    many_near_misses += "ab";
    std::string long_pattern(300, 'a');
    long_pattern += 'b';
    std::mt19937 generator(4);
    std::string random(5000, ' ');
    for (char& c : random)
        c = char('a' + generator() % 3);
    return {
        { "", "a", "an empty text" },
        { "a", "a", "the whole text" },
        { "ab", "abc", "a pattern longer than the text" },
        { "xxa", "a", "one byte in the last place" },
        { "xxab", "ab", "two bytes in the last place" },
        { "abxab", "ab", "first and last places" },
        { "aaaa", "aa", "matches that would overlap" },
        { "abcabdabc", "abc", "a candidate failing in its last byte" },
        { "abcab", "abc", "a candidate cut off by the end" },
        { ",,a,,", ",", "adjacent delimiters at both ends" },
        { many_near_misses, "aab", "near misses until memmem takes over, the match last" },
        { many_near_misses + long_pattern + "x" + long_pattern, long_pattern, "a long pattern after the switch" },
        { random, "abc", "random text" },
        { random, "c", "random text, one byte" },
    };
}

// The plain way: InStrBytes from the end of each match.
std::vector<int32_t> matches_one_by_one(TALVstring const& text, TALVstring const& pattern)
{
    std::vector<int32_t> found;
    for (int32_t p = InStrBytes(0, text, pattern); p >= 0; p = InStrBytes(p + int32_t(pattern.Length()), text, pattern))
        found.push_back(p);
    return found;
}

} // namespace

TEST(RepeatedByteSearch, FindsWhatInStrBytesFinds)
{
    for (Case const& c : cases()) {
        SCOPED_TRACE(c.why);
        TALVstring text = bytes(c.text);
        TALVstring pattern = bytes(c.pattern);
        RepeatedByteSearch search(text.Bytes(), int32_t(text.Length()), pattern.Bytes(), int32_t(pattern.Length()));
        std::vector<int32_t> found;
        for (int32_t p = search.Next(0); p >= 0; p = search.Next(p + int32_t(pattern.Length())))
            found.push_back(p);
        EXPECT_EQ(found, matches_one_by_one(text, pattern));
    }
}

TEST(RepeatedByteSearch, ReplaceAllAndSplitAgreeWithTheStringLoops)
{
    for (Case const& c : cases()) {
        SCOPED_TRACE(c.why);
        std::string replaced;
        std::vector<std::string> fields;
        size_t from = 0;
        for (size_t at; (at = c.text.find(c.pattern, from)) != std::string::npos; from = at + c.pattern.size()) {
            replaced.append(c.text, from, at - from).append("<>");
            fields.emplace_back(c.text, from, at - from);
        }
        replaced.append(c.text, from, std::string::npos);
        fields.emplace_back(c.text, from, std::string::npos);
        if (c.text.empty())
            fields.clear();   // an empty text splits into no fields

        EXPECT_EQ(text_of(replaceAllB(bytes(c.text), bytes(c.pattern), bytes("<>"))), replaced);
        ArrayObject* split = StringSplitB(bytes(c.text).record(), bytes(c.pattern).record());
        ASSERT_NE(split, nullptr);
        EXPECT_EQ(fields_of(split), fields);
        RuntimeUnlockArray(split);
    }
}

// The block search keeps what is left of a block between searches and
// leaves the last places, fewer than a block, to a byte loop: every start
// of Next, in order and out of order, and AppendAll, must find what
// InStrBytes finds, with a match or a near miss at each place.
TEST(RepeatedByteSearch, EveryPlaceAroundTheBlocks)
{
    std::string const patterns[] = { "x", "xy", "xx", "xyz", "xyzw", std::string(17, 'x') + "y", "xabcdefghijklmnopqrz" };
    for (std::string const& pattern : patterns) {
        int32_t const m = int32_t(pattern.size());
        // The first and last byte of the pattern with a wrong byte between:
        // a candidate of the block test that fails inside.
        std::string nearMiss = pattern;
        if (m > 2)
            nearMiss[size_t(m / 2)] = '#';
        for (int32_t length = m; length <= m + 40; ++length) {
            for (int32_t place = 0; place + m <= length; ++place) {
                for (std::string const* planted : { &pattern, static_cast<std::string const*>(&nearMiss) }) {
                    std::string s(size_t(length), '.');
                    s.replace(size_t(place), size_t(m), *planted);
                    if (place + 2 * m + 1 <= length)   // a second match after a gap of one
                        s.replace(size_t(place + m + 1), size_t(m), pattern);
                    SCOPED_TRACE(testing::Message() << "'" << s << "' pattern '" << pattern << "'");
                    TALVstring const text = bytes(s);
                    TALVstring const find = bytes(pattern);
                    RepeatedByteSearch ordered(text.Bytes(), length, find.Bytes(), m);
                    for (int32_t from = 0; from <= length + 1; ++from)
                        ASSERT_EQ(ordered.Next(from), InStrBytes(from, text, find)) << "from " << from;
                    RepeatedByteSearch backwards(text.Bytes(), length, find.Bytes(), m);
                    for (int32_t from = length; from >= 0; from -= 3)
                        ASSERT_EQ(backwards.Next(from), InStrBytes(from, text, find)) << "from " << from;
                    SimpleVector<int32_t> all;
                    RepeatedByteSearch(text.Bytes(), length, find.Bytes(), m).AppendAll(all);
                    std::vector<int32_t> const got(all.Data(), all.Data() + all.Count());
                    ASSERT_EQ(got, matches_one_by_one(text, find));
                }
            }
        }
    }
}

// Near misses that cost more than the text they pass send the search over to
// memmem in the middle of a block, with matches on both sides of the switch.
TEST(RepeatedByteSearch, TheSwitchToMemmemInsideABlock)
{
    std::string s;
    for (int k = 0; k < 3000; ++k)
        s += k % 97 == 5 ? "x0123456789y" : "x012345678#y";
    TALVstring const text = bytes(s);
    TALVstring const find = bytes("x0123456789y");
    SimpleVector<int32_t> all;
    RepeatedByteSearch(text.Bytes(), int32_t(text.Length()), find.Bytes(), int32_t(find.Length())).AppendAll(all);
    EXPECT_EQ(std::vector<int32_t>(all.Data(), all.Data() + all.Count()), matches_one_by_one(text, find));
}

namespace {

// The plain folded search: every place, every byte through the map.
int32_t folded_find(std::string const& text, std::string const& pattern, uint8_t const* map, int32_t from)
{
    for (size_t at = size_t(std::max(from, 0)); at + pattern.size() <= text.size(); ++at) {
        size_t k = 0;
        while (k < pattern.size() && map[uint8_t(text[at + k])] == map[uint8_t(pattern[k])])
            ++k;
        if (k == pattern.size())
            return int32_t(at);
    }
    return -1;
}

} // namespace

// With a byte map, blocks test every byte the map sends where it sends the
// pattern's first and last (a byte loop when there are more than four): at
// every place around the blocks, the same places as the plain folded search.
TEST(RepeatedByteSearch, FoldedEveryPlaceAroundTheBlocks)
{
    uint8_t upper[256];
    uint8_t letters[256];   // every letter to one byte: 52 bytes in one class
    for (int b = 0; b < 256; ++b) {
        upper[b] = uint8_t(b >= 'a' && b <= 'z' ? b - 32 : b);
        letters[b] = uint8_t((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ? '*' : b);
    }
    std::string const patterns[] = { "x", "Xy", "x,", "aBc", "xYzW", "Q" + std::string(16, 'q') + "r" };
    std::mt19937 generator(9);
    for (uint8_t const* map : { upper, letters }) {
        for (std::string const& pattern : patterns) {
            int32_t const m = int32_t(pattern.size());
            for (int32_t length = m; length <= m + 36; ++length) {
                for (int32_t place = 0; place + m <= length; ++place) {
                    std::string s(size_t(length), '.');
                    for (int32_t k = 0; k < m; ++k) {   // the pattern in a random case
                        char const c = pattern[size_t(k)];
                        s[size_t(place + k)] = char(generator() % 2 && std::isalpha(uint8_t(c)) ? c ^ 0x20 : c);
                    }
                    if (m > 2 && generator() % 2)
                        s[size_t(place + m / 2)] = '#';   // a near miss inside
                    if (place + 2 * m + 1 <= length)
                        s.replace(size_t(place + m + 1), size_t(m), pattern);
                    SCOPED_TRACE(testing::Message() << "'" << s << "' pattern '" << pattern << "'");
                    auto const* text = reinterpret_cast<uint8_t const*>(s.data());
                    auto const* find = reinterpret_cast<uint8_t const*>(pattern.data());
                    RepeatedByteSearch ordered(text, length, find, m, map);
                    for (int32_t from = 0; from <= length + 1; ++from)
                        ASSERT_EQ(ordered.Next(from), folded_find(s, pattern, map, from)) << "from " << from;
                    SimpleVector<int32_t> all;
                    RepeatedByteSearch(text, length, find, m, map).AppendAll(all);
                    std::vector<int32_t> expected;
                    for (int32_t p = folded_find(s, pattern, map, 0); p >= 0; p = folded_find(s, pattern, map, p + m))
                        expected.push_back(p);
                    ASSERT_EQ(std::vector<int32_t>(all.Data(), all.Data() + all.Count()), expected);
                }
            }
        }
    }
}

// A one-byte pattern is counted block by block before its places are
// written: at every length around the blocks, with the byte (or a byte of
// its class under a map) at a random half of the places, and in texts of
// more blocks than one count lane takes, with the byte everywhere, the
// positions are every place of the byte, in order.
TEST(RepeatedByteSearch, OneBytePatternsAtEveryPlace)
{
    uint8_t upper[256];
    uint8_t digits[256];   // four bytes in one class: the most blocks test
    uint8_t letters[256];  // more than four: left to the byte loop
    for (int b = 0; b < 256; ++b) {
        upper[b] = uint8_t(b >= 'a' && b <= 'z' ? b - 32 : b);
        digits[b] = uint8_t(b >= '0' && b <= '3' ? '0' : b);
        letters[b] = uint8_t((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ? '*' : b);
    }
    struct Way {
        uint8_t const* map;
        std::string alternatives;   // the bytes that match the pattern's one
    };
    Way const ways[] = { { nullptr, "x" }, { upper, "xX" }, { digits, "0123" }, { letters, "xQ" } };
    std::mt19937 generator(11);
    for (Way const& way : ways) {
        SCOPED_TRACE(way.alternatives);
        auto check = [&](std::string const& s) {
            std::vector<int32_t> expected;
            for (size_t at = 0; at < s.size(); ++at)
                if (way.alternatives.find(s[at]) != std::string::npos)
                    expected.push_back(int32_t(at));
            SimpleVector<int32_t> all;
            all.Append(-7);   // appended after what the vector holds
            RepeatedByteSearch(reinterpret_cast<uint8_t const*>(s.data()), int32_t(s.size()),
                               reinterpret_cast<uint8_t const*>(way.alternatives.data()), 1, way.map)
                .AppendAll(all);
            ASSERT_GE(all.Count(), 1u);
            EXPECT_EQ(all.Data()[0], -7);
            EXPECT_EQ(std::vector<int32_t>(all.Data() + 1, all.Data() + all.Count()), expected)
                << "'" << s.substr(0, 80) << "', length " << s.size();
        };
        for (size_t length = 0; length <= 70; ++length) {
            for (int round = 0; round < 4; ++round) {
                std::string s(length, '.');
                for (char& c : s)
                    if (generator() % 2)
                        c = way.alternatives[generator() % way.alternatives.size()];
                check(s);
            }
        }
        for (size_t length : { 255u * 16, 255u * 16 + 1, 256u * 16 + 15, 600u * 16 + 3 })
            check(std::string(length, way.alternatives.back()));
    }
}

// ReplaceAll and Split ignore case; where the search compares byte for byte
// (single-byte pages, ASCII UTF-8 text) they find every match in one pass.
// Both must give what the plain loops over StringInStrFrom give, the search
// the Parts name: in every encoding, with letters whose upper case is a
// character of another length (long s, dotless i, the Kelvin sign), at the
// first and last byte, cut off by the end, and with adjacent delimiters.
TEST(RepeatedByteSearch, CaselessReplaceAllAndSplitAgreeWithTheirSearch)
{
    struct Case {
        std::string text;
        std::string pattern;
        uint32_t encoding;
    };
    std::string longText;
    std::mt19937 generator(5);
    for (int k = 0; k < 3000; ++k)
        longText += "aAbB,"[generator() % 5];
    Case const cases[] = {
        { "Abcabcxabc", "ABC", kEncodingASCII },
        { "abcAB", "abc", kEncodingASCII },                       // cut off by the end
        { "a,,A,", "a", kEncodingASCII },                         // adjacent, first and last byte
        { longText, "ab", kEncodingASCII },
        { longText, "B,a", kEncodingUTF8 },
        { longText, "A", kEncodingWindowsLatin1 },
        { "caf\xE9 CAF\xC9 \xFF\x9F", "\xE9", kEncodingWindowsLatin1 },   // accented letters of the page
        { "caf\xE9 CAF\xC9 \xFF\x9F", "\x9F", kEncodingWindowsLatin1 },
        { "Stra\xC3\x9F" "e strasse", "SS", kEncodingUTF8 },      // not ASCII: searched by characters
        { "mass MA\xC5\xBFS", "s", kEncodingUTF8 },               // long s: upper case S
        { "mass", "\xC5\xBF", kEncodingUTF8 },                    // a two-byte find, one-byte matches
        { "Kelvin \xE2\x84\xAA k", "k", kEncodingUTF8 },
        { "\xC4\xB1I i", "I", kEncodingUTF8 },                    // dotless i
        { "x\xC3" "a\xE2\x84" "ab\xF0" "A", "a", kEncodingUTF8 },  // sequences cut short before a match
        { "abc", "", kEncodingASCII },                            // empty delimiter
        { "", "a", kEncodingASCII },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' pattern '" << c.pattern << "' in " << c.encoding);
        TALVstring const text = TALVstring::FromBytes(c.text.data(), uint32_t(c.text.size()), c.encoding);
        TALVstring const pattern = TALVstring::FromBytes(c.pattern.data(), uint32_t(c.pattern.size()), c.encoding);
        TALVstring const by = TALVstring::FromBytes("<>", 2, c.encoding);
        std::string replaced;
        std::vector<std::string> fields;
        int32_t from = 0;
        if (!c.pattern.empty()) {
            for (int32_t at; (at = StringInStrFrom(from, text, pattern, true)) >= 0; from = at + int32_t(c.pattern.size())) {
                replaced += c.text.substr(size_t(from), size_t(at - from)) + "<>";
                fields.push_back(c.text.substr(size_t(from), size_t(at - from)));
            }
        }
        replaced += c.text.substr(size_t(from));
        fields.push_back(c.text.substr(size_t(from)));
        if (c.text.empty())
            fields.clear();
        if (c.pattern.empty()) {   // one field a character
            fields.clear();
            for (char ch : c.text)
                fields.push_back(std::string(1, ch));
        }
        EXPECT_EQ(text_of(replaceAll(text, pattern, by)), replaced);
        ArrayObject* split = StringSplit(text.record(), pattern.record());
        ASSERT_NE(split, nullptr);
        EXPECT_EQ(fields_of(split), fields);
        RuntimeUnlockArray(split);
    }
}
