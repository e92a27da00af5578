// tests/text/styled/style_run_storage_test.cpp
#include "text/styled/style_run_storage.h"

#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "tests/support/raise_capture.h"
#include "tests/support/report_capture.h"
#include "tests/support/string_bytes.h"
#include "text/styled/styled_text_objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Tests the run storage behind styled text: how it finds, splits, merges and copies runs, and how
// it answers for a range. Runs are built as separate objects, handed over with AppendRun or
// InsertRun, and then compared through one compact text that shows every entry. That text is taken
// straight from the entries and merges nothing, while RunCount and Text bring the runs into merged
// form first, so the order of the two decides what a test sees. The last test checks merging
// against a plain model over long pseudo-random sequences of runs.
struct RunShape {
    char const* text;
    int32_t size;
};

// The caller owns the returned reference and has to release it, even after giving the run to a
// storage, because the storage keeps a copy of its own.
RuntimeObject* new_run(char const* text, int32_t size = 0)
{
    RuntimeObject* run = CreateInstance(StyleRunDefinition());
    StyleRunTLConstructor(run, TALVstring::FromCString(text).record());
    AsStyleRun(run)->size = size;
    return run;
}

// Replaces every run with runs of these texts and sizes, in order.
void fill(StyledTextBaseImp& storage, std::vector<RunShape> const& runs)
{
    // A new storage already holds one empty run. Without this call the filled runs would come
    // after it and every expected layout would begin with ":0+0".
    storage.RemoveAllRuns();
    for (RunShape const& shape : runs) {
        RuntimeObject* run = new_run(shape.text, shape.size);
        storage.AppendRun(run);
        RuntimeUnlockObject(run);
    }
}

// Each run as text:start+length, then B, I, U, the size (sN), the font
// (f=...) and a non-default alignment (aN).
std::string layout(StyledTextBaseImp const& storage)
{
    // Reads the entries as they stand, so split pieces that could be merged again still show up
    // separately. A check of the raw pieces must therefore come before any call that merges.
    std::string out;
    for (uint32_t i = 0; i < storage.Entries().Count(); ++i) {
        // Start, length and alignment belong to the entry, while the text and the other attributes
        // belong to the run object, so both are needed for one piece of output.
        StyleRunEntry const& entry = storage.Entries().Data()[i];
        StyleRunObject* run = AsStyleRun(entry.run);
        if (!out.empty())
            out += ' ';
        out += borrowed_bytes(run->text) + ":" + std::to_string(entry.start) + "+" + std::to_string(entry.length);
        if (run->bold)
            out += 'B';
        if (run->italic)
            out += 'I';
        if (run->underline)
            out += 'U';
        // Size 0 prints nothing, so an expected text without an "s" part stands for size 0 and not
        // for an unchecked size.
        if (run->size)
            out += "s" + std::to_string(run->size);
        if (run->font)
            out += "f=" + borrowed_bytes(run->font);
        if (entry.alignment)
            out += "a" + std::to_string(entry.alignment);
    }
    return out;
}

} // namespace

TEST(StyleRunStorage, NewStorageHasOneEmptyRun)
{
    StyledTextBaseImp storage;
    // The layout is taken before RunCount, which may merge, so this sees the storage exactly as it
    // was constructed.
    EXPECT_EQ(layout(storage), ":0+0");
    EXPECT_EQ(storage.RunCount(), 1);
}

TEST(StyleRunStorage, FindStyleRunRange)
{
    StyledTextBaseImp storage;
    // The runs start at 0, 2 and 4 and the text ends at 6; the ranges below are chosen around
    // these boundaries.
    fill(storage, { { "ab", 1 }, { "cd", 2 }, { "ef", 3 } });
    struct Case {
        int32_t start, length, first, last;
        char const* why;
    };
    // In the range of 2 from 2, position 2 is both the end of "ab" and the start of "cd", and run
    // 1 is chosen. With length 0 the same position gives run 0. The range of 10 from 4 ends at 14,
    // beyond 6, so last becomes 3, which is not a valid run index. A negative argument gives last
    // below first, so a loop from first to last does nothing.
    Case const cases[] = {
        { 2, 2, 1, 1, "a start on a boundary goes to the later run when the range goes on" },
        { 2, 0, 0, 0, "and to the earlier one when the range ends there" },
        { 0, 6, 0, 2, "the whole text" },
        { 1, 4, 0, 2, "from inside the first run to inside the last" },
        { 4, 10, 2, 3, "past the end: last is one past the last run" },
        { 10, 2, 0, 3, "starting past the end: first falls back to 0" },
        { -1, 2, 0, -1, "negative start: no run" },
        { 1, -1, 0, -1, "negative length: no run" },
    };
    for (Case const& c : cases) {
        StyleRunSpan span = storage.FindStyleRunRange(c.start, c.length);
        EXPECT_EQ(span.first, c.first) << c.why;
        EXPECT_EQ(span.last, c.last) << c.why;
    }
}

TEST(StyleRunStorage, SettingBoldSplitsRuns)
{
    struct Case {
        std::vector<RunShape> runs;
        int32_t start, length;
        char const* expected;
        char const* why;
    };
    // A range may reach past the text. Setting 10 characters from 4 in a text of six covers 4 to
    // 14: "ef" takes 4 to 6, and a run without text takes the other 8 from 6. An entry's length
    // can therefore be greater than the number of characters in its run.
    std::vector<Case> const cases = {
        { { { "abcdef", 0 } }, 2, 2, "ab:0+2 cd:2+2B ef:4+2", "inside one run: three pieces" },
        { { { "abcdef", 0 } }, 0, 6, "abcdef:0+6B", "the whole run changes in place" },
        { { { "abcdef", 0 } }, 0, 2, "ab:0+2B cdef:2+4", "at the start: one split" },
        { { { "abcdef", 0 } }, 4, 2, "abcd:0+4 ef:4+2B", "at the end: one split" },
        { { { "abcdef", 0 } }, 4, 10, "abcd:0+4 ef:4+2B :6+8B", "past the end: a run without text covers the rest" },
        { { { "abcdef", 0 } }, 10, 2, "abcdef:0+6 :6+2B", "starting past the end: no run covered, none negative" },
        { { { "ab", 1 }, { "cd", 2 }, { "ef", 3 } }, 1, 4, "a:0+1s1 b:1+1Bs1 cd:2+2Bs2 e:4+1Bs3 f:5+1s3",
          "across runs: split at both ends" },
        { { { "abcdef", 0 } }, -1, 3, "abcdef:0+6", "a negative start sets nothing" },
        { { { "abcdef", 0 } }, 1, -3, "abcdef:0+6", "a negative length sets nothing" },
    };
    for (Case const& c : cases) {
        // Each case gets a fresh storage, so pieces split by one case cannot change the boundaries
        // of the next.
        StyledTextBaseImp storage;
        fill(storage, c.runs);
        storage.SetBold(c.start, c.length, true);
        EXPECT_EQ(layout(storage), c.expected) << c.why;
    }
}

TEST(StyleRunStorage, UnsettingMergesBackAndEqualValuesSplitNothing)
{
    StyledTextBaseImp storage;
    fill(storage, { { "abcdef", 0 } });
    storage.SetBold(2, 2, true);
    storage.SetBold(2, 2, false);
    // Clearing the attribute leaves the three pieces in place although they are now equal. This
    // has to be checked before RunCount on the next line, which merges them as a side effect.
    EXPECT_EQ(layout(storage), "ab:0+2 cd:2+2 ef:4+2");
    EXPECT_EQ(storage.RunCount(), 1);
    EXPECT_EQ(layout(storage), "abcdef:0+6");

    storage.SetFont(0, 6, TALVstring::FromCString("Arial"));
    // Font names are compared without regard to case, so nothing is set and the first spelling
    // stays, as the "Arial" in the layout shows.
    storage.SetFont(2, 2, TALVstring::FromCString("ARIAL"));   // the same font: no split
    EXPECT_EQ(layout(storage), "abcdef:0+6f=Arial");
}

TEST(StyleRunStorage, SplitPiecesKeepAlignmentAndOtherAttributes)
{
    StyledTextBaseImp storage;
    fill(storage, { { "abcdef", 12 } });
    // Alignment and italic cover the whole run and so change it in place. Only the size set
    // afterwards on 2 to 4 splits it, and each of the three pieces must then carry over what was
    // set before.
    storage.SetAlignment(0, 6, kAlignRight);
    storage.SetItalic(0, 6, true);
    storage.SetSize(2, 2, 20);
    EXPECT_EQ(layout(storage), "ab:0+2Is12a3 cd:2+2Is20a3 ef:4+2Is12a3");
    EXPECT_EQ(storage.GetAlignment(4, 1), kAlignRight);
}

TEST(StyleRunStorage, GetRangeGivesTheCommonValueOrTheMixedAnswer)
{
    StyledTextBaseImp storage;
    // Sizes 10, 12, 10 with bold on the middle run only, and one font for the first run and
    // another for the other two, give ranges that agree in one attribute and differ in another.
    fill(storage, { { "ab", 10 }, { "cd", 12 }, { "ef", 10 } });
    storage.SetBold(2, 2, true);
    storage.SetFont(0, 2, TALVstring::FromCString("Arial"));
    storage.SetFont(2, 4, TALVstring::FromCString("Courier"));
    bool mixed = false;
    EXPECT_TRUE(storage.GetBold(0, 6, &mixed));
    EXPECT_TRUE(mixed);
    // The flag is still true from the call before, so this also shows that a getter writes false
    // when the range agrees, and does not only set it on a difference.
    EXPECT_TRUE(storage.GetBold(2, 2, &mixed));
    EXPECT_FALSE(mixed);
    EXPECT_FALSE(storage.GetBold(0, 1, &mixed));   // the first character only
    EXPECT_FALSE(mixed);
    // The range takes in sizes 10 and 12, and -1 stands for "mixed". The flag may be left out with
    // a null pointer, as the next size query does.
    EXPECT_EQ(storage.GetSize(0, 4, &mixed), -1);
    EXPECT_TRUE(mixed);
    EXPECT_EQ(storage.GetSize(4, 2, nullptr), 10);
    EXPECT_EQ(std::string(storage.GetFont(0, 6, &mixed).CString()), "");
    EXPECT_TRUE(mixed);
    // Characters 3 to 6 cover half of "cd" and all of "ef". Both have Courier, so a range that
    // begins inside a run still gives a common value.
    EXPECT_EQ(std::string(storage.GetFont(3, 3, nullptr).CString()), "Courier");
    // A negative start matches no run, which gives 0 and clears the flag that the mixed font query
    // had left true.
    EXPECT_EQ(storage.GetTextColor(-1, 2, &mixed), 0u);   // no run
    EXPECT_FALSE(mixed);
}

TEST(StyleRunStorage, GetRangeOfTheWrongKindIsReportedAndGivesTheEmptyAnswer)
{
    StyledTextBaseImp storage;
    fill(storage, { { "ab", 10 } });
    // The run is bold, has a font and has size 10, so a false, 0 or nil answer below can only come
    // from the refusal of the attribute code and not from an unset attribute.
    storage.SetBold(0, 2, true);
    storage.SetFont(0, 2, TALVstring::FromCString("Arial"));
    auto expect_report = [](ReportRecorder& reports, char const* message) {
        // Taking the reports also empties the recorder, so each call is checked for exactly one
        // report of its own and the count at the end of the test can be 0.
        auto taken = reports.take();
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].module, "StyledTextBaseImp");
        EXPECT_EQ(taken[0].condition, "0");
        EXPECT_EQ(taken[0].message, message);
    };
    ReportRecorder reports;
    // The text code is refused here and in the UInt32 list but is missing from the string list,
    // since the string getter accepts it.
    for (int32_t code : std::initializer_list<int32_t> { kStyleTextColor, kStyleFont, kStyleSize, kStyleText, 7 }) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(storage.GetBooleanRange(0, 2, nullptr, code));
        expect_report(reports, "Trying to get a boolean range on a non-boolean attribute");
    }
    for (int32_t code : std::initializer_list<int32_t> { kStyleBold, kStyleFont, kStyleText, -1 }) {
        SCOPED_TRACE(code);
        EXPECT_EQ(storage.GetUInt32Range(0, 2, nullptr, code), 0u);
        expect_report(reports, "Trying to get a UInt32 range on a non-UInt32 attribute");
    }
    for (int32_t code : std::initializer_list<int32_t> { kStyleBold, kStyleSize, kStyleTextColor, 7 }) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(storage.GetStringRange(0, 2, nullptr, code).IsNil());
        expect_report(reports, "Trying to get a string range on a non-string attribute");
    }
    // The right kinds answer without a report; the run's text is a string.
    EXPECT_TRUE(storage.GetBooleanRange(0, 2, nullptr, kStyleBold));
    EXPECT_EQ(storage.GetUInt32Range(0, 2, nullptr, kStyleSize), 10u);
    EXPECT_EQ(std::string(storage.GetStringRange(0, 2, nullptr, kStyleText).CString()), "ab");
    EXPECT_EQ(reports.count(), 0u);
}

TEST(StyleRunStorage, NormaliseDropsEmptyRunsAndMergesEqualNeighbours)
{
    struct Case {
        std::vector<RunShape> runs;
        char const* expected;
    };
    // Dropping an empty run can bring equal neighbours together: in the second case the run of
    // size 2 goes, and "ab" and "cd", both of size 1, then become "abcd". An empty last run with
    // no equal neighbour is kept, so its size is not lost.
    std::vector<Case> const cases = {
        { { { "", 0 }, { "ab", 0 } }, "ab:0+2" },
        { { { "ab", 1 }, { "", 2 }, { "cd", 1 } }, "abcd:0+4s1" },
        { { { "ab", 1 }, { "cd", 2 }, { "", 2 } }, "ab:0+2s1 cd:2+2s2" },
        { { { "ab", 1 }, { "", 2 } }, "ab:0+2s1 :2+0s2" },   // the last run stays
        { { { "a", 1 }, { "b", 1 }, { "c", 1 } }, "abc:0+3s1" },
    };
    for (Case const& c : cases) {
        StyledTextBaseImp storage;
        fill(storage, c.runs);
        storage.NormalizeStyleRuns();
        EXPECT_EQ(layout(storage), c.expected);
    }
}

TEST(StyleRunStorage, RunOperationsKeepStartsAndCheckIndexes)
{
    StyledTextBaseImp storage;
    fill(storage, { { "ab", 1 }, { "cd", 2 }, { "ef", 3 } });
    // Removing the first two characters moves the later starts down from 2 and 4 to 0 and 2.
    storage.RemoveRun(0);
    EXPECT_EQ(layout(storage), "cd:0+2s2 ef:2+2s3");
    RuntimeObject* run = new_run("xyz", 9);
    // The run goes in front of index 1, and the start of "ef" moves from 2 to 5 by the three
    // characters of "xyz".
    storage.InsertRun(run, 1);
    EXPECT_EQ(layout(storage), "cd:0+2s2 xyz:2+3s9 ef:5+2s3");
    AsStyleRun(run)->size = 4;   // the storage keeps its own copy
    EXPECT_EQ(layout(storage), "cd:0+2s2 xyz:2+3s9 ef:5+2s3");
    RuntimeUnlockObject(run);

    RuntimeObject* range = storage.RunRange(1);
    EXPECT_EQ(AsRange(range)->startPos, 2);
    EXPECT_EQ(AsRange(range)->length, 3);
    EXPECT_EQ(RangeEndPosGetter(range, 0), 5);
    RuntimeUnlockObject(range);

    RuntimeObject* copy = storage.RunAt(1);
    EXPECT_EQ(borrowed_bytes(AsStyleRun(copy)->text), "xyz");
    // RunAt hands out a copy that the caller releases, so bold set on it must not appear in the
    // storage, which the GetBold check confirms.
    AsStyleRun(copy)->bold = 1;
    RuntimeUnlockObject(copy);
    EXPECT_FALSE(storage.GetBold(2, 3, nullptr));

    RaiseRecorder raises;
    // With three runs, index 3 is the first one out of range. The raise is recorded and the call
    // still returns, with a null result.
    EXPECT_EQ(storage.RunAt(3), nullptr);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    EXPECT_EQ(storage.RunRange(-1), nullptr);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    storage.RemoveRun(3);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    RuntimeObject* extra = new_run("q");
    // Inserting at the run count is refused too, so a run can be added at the end only with
    // AppendRun. The last layout check shows that none of the refused calls changed anything.
    storage.InsertRun(extra, 3);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    RuntimeUnlockObject(extra);
    EXPECT_EQ(layout(storage), "cd:0+2s2 xyz:2+3s9 ef:5+2s3");
}

TEST(StyleRunStorage, LengthsCountCharacters)
{
    StyledTextBaseImp storage;
    storage.RemoveAllRuns();
    RuntimeObject* run = CreateInstance(StyleRunDefinition());
    // Six bytes but five characters, because the second character takes two bytes. Setting bold on
    // one character from 1 must take both of those bytes and never cut between them.
    StyleRunTLConstructor(run, TALVstring::FromCString("h\xC3\xA9llo", 0x08000100).record());
    storage.AppendRun(run);
    RuntimeUnlockObject(run);
    EXPECT_EQ(storage.Entries().Data()[0].length, 5);
    storage.SetBold(1, 1, true);
    EXPECT_EQ(layout(storage), "h:0+1 \xC3\xA9:1+1B llo:2+3");
}

TEST(StyleRunStorage, NormaliseAndTextGiveWhatMergingOneRunAtATimeGives)
{
    // The plain way: each merge joins the current run's text to the run
    // before it and removes its entry at once, and the whole text is the
    // runs' texts joined pairwise. Runs of two sizes in stretches, texts of
    // several encodings and empty runs among them.
    struct ModelRun { int32_t size; int32_t length; TALVstring text; };
    TALVstring const texts[] = {
        TALVstring::FromCString("ab"), TALVstring(), TALVstring::FromBytes("\xC3\xA9", 2, kEncodingUTF8),
        TALVstring::FromBytes(u"\u0161", 2, kEncodingUTF16), TALVstring::FromBytes("\x8E", 1, kEncodingMacRoman),
    };
    // Character counts parallel to the texts above, so the two lists have to change together. The
    // third and fourth texts have two bytes each but count as one character.
    int32_t const lengths[] = { 2, 0, 1, 1, 1 };
    for (uint32_t seed : { 1u, 2u, 3u }) {
        SCOPED_TRACE(seed);
        uint32_t random = seed;
        auto next = [&random](uint32_t n) {
            // A fixed generator with unsigned wrap-around gives the same runs for a seed on each
            // pass, so a failure can be repeated. The result comes from the upper bits because the
            // low bits of such a generator repeat after short periods.
            random = random * 1103515245u + 12345u;
            return (random >> 16) % n;
        };
        std::vector<ModelRun> model;
        StyledTextBaseImp storage;
        storage.RemoveAllRuns();
        int32_t size = 1;
        for (int i = 0; i < 2000; ++i) {
            // One draw in eight switches the size between 1 and 2, which leaves stretches of equal
            // runs long enough to merge many at a time.
            if (next(8) == 0)
                size = 3 - size;
            uint32_t const k = next(5);
            RuntimeObject* run = CreateInstance(StyleRunDefinition());
            StyleRunTLConstructor(run, texts[k].record());
            AsStyleRun(run)->size = size;
            storage.AppendRun(run);
            RuntimeUnlockObject(run);
            model.push_back({ size, lengths[k], texts[k] });
        }
        // Only the run before i is tested for being empty, so the last run is never dropped. After
        // a drop i steps back, because the runs on both sides of the gap are now neighbours: for
        // sizes 1, 2 (empty), 1 the first and third are then compared and merged.
        for (size_t i = 1; i < model.size();) {
            if (model[i - 1].length == 0) {
                model.erase(model.begin() + long(i - 1));
                if (i > 1)
                    --i;
            } else if (model[i - 1].size == model[i].size) {
                model[i - 1].length += model[i].length;
                model[i - 1].text = TALVstring::Concat(model[i - 1].text, model[i].text);
                model.erase(model.begin() + long(i));
            } else {
                ++i;
            }
        }
        // Text has to be taken before the entries are read. No other call here merges the appended
        // runs, and the entry count is compared with the merged model.
        TALVstring const text = storage.Text();
        ASSERT_EQ(storage.Entries().Count(), model.size());
        TALVstring whole;
        int32_t start = 0;
        for (size_t i = 0; i < model.size(); ++i) {
            StyleRunEntry const& entry = storage.Entries().Data()[i];
            StyleRunObject const* run = AsStyleRun(entry.run);
            ASSERT_EQ(entry.length, model[i].length) << i;
            // Each start must equal the sum of the lengths before it, which would show a merge
            // that joins texts but leaves later starts behind.
            ASSERT_EQ(entry.start, start) << i;
            ASSERT_EQ(run->size, model[i].size) << i;
            TALVstring const own = TALVstring::share(run->text);
            ASSERT_EQ(bytes_of(own), bytes_of(model[i].text)) << i;
            // The encoding is compared as well as the bytes, since joining texts of different
            // encodings has to settle on one, and equal bytes alone would not show which.
            ASSERT_EQ(own.Encoding(), model[i].text.Encoding()) << i;
            start += entry.length;
            whole = TALVstring::Concat(whole, model[i].text);
        }
        EXPECT_EQ(bytes_of(text), bytes_of(whole));
        EXPECT_EQ(text.Encoding(), whole.Encoding());
    }
}
