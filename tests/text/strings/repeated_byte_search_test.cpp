// tests/text/strings/repeated_byte_search_test.cpp
//
// The repeated byte search against InStrBytes, its one-search-at-a-time
// form, and ReplaceAllB and SplitB built on it against the plain loops over
// std::string: matches at the first and last place a match can start,
// candidates of the first byte that fail in their last byte, matches that
// would overlap, and a text that sends the search over to memmem midway.
#include "arrays/array_object.h"
#include "runtime/strings/string_record.h"
#include "text/strings/byte_search.h"
#include "text/strings/string_replace.h"
#include "text/strings/string_split_join.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

TALVstring bytes(std::string const& s) { return TALVstring::FromBytes(s.data(), uint32_t(s.size()), kEncodingUnknown); }

std::string text_of(TALVstring const& s) { return std::string(reinterpret_cast<char const*>(s.Bytes()), s.Length()); }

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
        std::vector<std::string> got;
        for (int32_t i = 0; i <= split->upperBounds[0]; ++i)
            got.push_back(text_of(TALVstring::share(static_cast<StringRecord**>(split->buffer)[i])));
        EXPECT_EQ(got, fields);
        RuntimeUnlockArray(split);
    }
}
