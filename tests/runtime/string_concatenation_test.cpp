// tests/runtime/string_concatenation_test.cpp: many texts joined once, against
// joining them pairwise from the left with TALVstring::Concat.
#include "runtime/strings/string_concatenation.h"

#include "tests/support/string_builtins_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The reference answer. Each step settles the encoding of the result so far with the next piece,
// so the order of the pieces matters and at_once has to arrive at the same outcome.
TALVstring pairwise(std::vector<TALVstring> const& pieces)
{
    TALVstring result;
    for (TALVstring const& piece : pieces)
        result = TALVstring::Concat(result, piece);
    return result;
}

// Hands over all pieces first and asks for the result once, at the end.
TALVstring at_once(std::vector<TALVstring> const& pieces)
{
    StringConcatenation joined;
    for (TALVstring const& piece : pieces)
        joined.Add(piece);
    return joined.Take();
}

// Finds the record that a result may share when only one piece has bytes. For nil, "abc" and an
// empty text it is the record of "abc"; with no bytes anywhere it is null.
StringRecord* first_with_bytes(std::vector<TALVstring> const& pieces)
{
    for (TALVstring const& piece : pieces)
        if (piece.Length())
            return piece.record();
    return nullptr;
}

} // namespace

TEST(StringConcatenation, GivesWhatPairwiseJoinsGive)
{
    TALVstring const nil;
    TALVstring const empty = text("");
    TALVstring const latin1 = text("caf\xE9", kEncodingWindowsLatin1);
    TALVstring const mac = text("\x8E", kEncodingMacRoman);
    TALVstring const utf8 = text("\xC3\xBC", kEncodingUTF8);
    TALVstring const utf16 = string_test::wide(u"\u0161x");
    TALVstring const koi8 = text("\xC1", string_test::kKOI8R);   // converts to nothing here
    TALVstring const unknown = text("\xFF", kEncodingUnknown);
    std::vector<TALVstring> many;
    // Even places hold "ab" and odd ones UTF-8, except 500, which is Latin 1. The change of
    // encoding thus comes in the middle of a long run.
    for (int i = 0; i < 1000; ++i)
        many.push_back(i == 500 ? latin1 : i % 2 ? utf8 : text("ab"));
    std::vector<TALVstring> large = { text(std::string(1 << 20, 'q')), text("r") };
    struct Case { std::vector<TALVstring> pieces; char const* why; };
    Case const cases[] = {
        { {}, "no piece: nil" },
        { { nil, empty }, "empty pieces only: nil" },
        { { nil, text("abc"), empty }, "one piece with bytes: that record itself" },
        { { text("ab"), empty, text("cd"), nil, text("e") }, "one encoding; empty pieces add nothing" },
        { { text("a"), utf8, text("b") }, "ASCII and UTF-8 meet in UTF-8 unconverted" },
        { { utf16, text("c"), mac }, "pieces converted to the UTF-16 of the result" },
        { { mac, utf16, utf8, text("z") }, "the result so far converted to UTF-16, then to UTF-8" },
        { { latin1, mac }, "two byte encodings meet in UTF-8" },
        { { unknown, utf8, utf16 }, "no particular encoding: bytes as they are" },
        { { utf8, koi8, text("a") }, "a piece that converts to nothing is joined as it is" },
        { { koi8, utf16 }, "a result so far that converts to nothing" },
        { many, "1,000 pieces, one of another byte encoding among them" },
        { large, "a piece of a mebibyte" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        TALVstring const got = at_once(c.pieces);
        TALVstring const want = pairwise(c.pieces);
        // Compares the records and not only the bytes, so the case of a single piece can also
        // check that its own record is given back.
        EXPECT_TRUE(string_test::SameResultRecord(got.record(), want.record(), first_with_bytes(c.pieces)));
    }
}

TEST(StringConcatenation, AResultPastTheStringLimitIsRefusedWithoutBeingBuilt)
{
    // 2,048 pieces of 1 MiB and one byte more: 2^31 + 1 bytes, past what a
    // string may hold. Only the references are kept until the end, so the
    // refusal costs no gigabytes.
    TALVstring const mebibyte = text(std::string(1 << 20, 'q'));
    StringConcatenation joined;
    // The same record is added each time, so the text itself exists once in memory. 2,048 times
    // 2^20 bytes is 2^31, and "r" goes one byte beyond.
    for (int i = 0; i < 2048; ++i)
        joined.Add(mebibyte);
    joined.Add(text("r"));
    // Small enough by itself, but a text already refused must not start again from a later piece.
    joined.Add(text("s"));
    EXPECT_TRUE(joined.Take().IsNil()) << "refused, also for what came after";
    // The refusal ended with Take, so the same object joins again from nothing.
    joined.Add(text("t"));
    EXPECT_EQ(bytes_of(joined.Take()), "t") << "Take starts over";

    // The limit is held before a result so far is converted as well.
    TALVstring const mac = text(std::string(1 << 20, 'q'), kEncodingMacRoman);
    StringConcatenation converted;
    // 2,047 MiB in one byte encoding is still below 2^31 bytes.
    for (int i = 0; i < 2047; ++i)
        converted.Add(mac);
    // This piece brings the sum to 2^31 bytes before any conversion. Being UTF-16, it would also
    // have the earlier pieces widened to two bytes a letter, about 4 GiB, which the early refusal
    // avoids.
    converted.Add(TALVstring::FromBytes(std::string(1 << 20, 'x').data(), 1 << 20, kEncodingUTF16));
    EXPECT_TRUE(converted.Take().IsNil());
}
