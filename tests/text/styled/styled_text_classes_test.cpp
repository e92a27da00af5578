// tests/text/styled/styled_text_classes_test.cpp
#include "text/styled/styled_text_objects.h"

#include "runtime/objects/class_registry.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "tests/support/held_object.h"
#include "tests/support/raise_capture.h"
#include "tests/support/report_capture.h"
#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Object = HeldObject;

// Tests styled text through the functions that work on the class's objects: text, runs,
// paragraphs, attributes and errors. The helper creates an object and assigns its text from raw
// bytes with a given encoding, and the tests put the result in a holder that releases it.
// Paragraphs are derived from line breaks and runs from style changes, so the two divide the same
// text independently. Positions of both count characters and not bytes.
RuntimeObject* styled_text(std::string const& text, uint32_t encoding = kEncodingASCII)
{
    RuntimeObject* styled = CreateInstance(StyledTextDefinition());
    StyledTextSetter(styled, TALVstring::FromBytes(text.data(), uint32_t(text.size()), encoding).record());
    return styled;
}

} // namespace

TEST(StyledText, NewTextIsEmptyWithOneRun)
{
    Object styled(CreateInstance(StyledTextDefinition()));
    // An empty text reads as a null record. There is still one run to carry attributes but no
    // paragraph, so asking for paragraph 0 gives null.
    EXPECT_EQ(StyledTextGetter(styled.get()), nullptr);
    EXPECT_EQ(StyledTextRunCountGetter(styled.get()), 1);
    EXPECT_EQ(StyledTextParagraphCountGetter(styled.get()), 0);
    EXPECT_EQ(StyledTextParagraphGetter(styled.get(), 0), nullptr);
}

TEST(StyledText, ParagraphsByRunsOfCarriageReturns)
{
    struct Case {
        char const* text;
        int32_t count;
        int32_t index, start, length;
        char const* why;
    };
    // In "one", CR LF, "two" the second paragraph starts at 4 and not at 5, because the pair takes
    // one position. A run of CRs is one break but keeps its characters: in "a", CR, CR, "b" the
    // second paragraph starts at 3.
    Case const cases[] = {
        { "one\rtwo", 2, 1, 4, 3, "two paragraphs" },
        { "one\r\ntwo", 2, 1, 4, 3, "CR LF counts as one CR" },
        { "one\ntwo", 2, 0, 0, 3, "LF too" },
        { "one\rtwo", 2, 5, 4, 3, "an index beyond the last gives the last" },
        { "one", 1, 0, 0, 3, "no CR: one paragraph" },
        { "one\r", 1, 0, 0, 3, "a trailing CR adds none" },
        { "a\r\rb", 2, 1, 3, 1, "a run of CRs is one break" },
        { "\rone", 2, 1, 1, 3, "a leading CR makes an empty first paragraph" },
        { "\rone", 2, 0, 0, 1, "whose end falls just after the CR" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        Object styled(styled_text(c.text));
        EXPECT_EQ(StyledTextParagraphCountGetter(styled.get()), c.count);
        Object paragraph(StyledTextParagraphGetter(styled.get(), c.index));
        // Stops the test on a null paragraph, since the next lines read its fields directly.
        ASSERT_NE(paragraph.get(), nullptr);
        EXPECT_EQ(AsRange(paragraph.get())->startPos, c.start);
        EXPECT_EQ(AsRange(paragraph.get())->length, c.length);
        EXPECT_EQ(RangeEndPosGetter(paragraph.get(), 0), c.start + c.length);
    }
}

TEST(StyledText, ParagraphPositionsCountCharacters)
{
    // Two-byte UTF-8 characters before the break count once each.
    Object utf8(styled_text("\xC3\xA9\xC3\xA9\r\xC3\xBC", 0x08000100));
    Object second(StyledTextParagraphGetter(utf8.get(), 1));
    // Two characters and the CR come before it, which makes 3, although they take five bytes.
    EXPECT_EQ(AsRange(second.get())->startPos, 3);
    EXPECT_EQ(AsRange(second.get())->length, 1);

    std::u16string const units = u"ab\rc";
    // The text is passed as bytes, so the four units count as eight. The std::string gets its
    // length explicitly, because these units contain zero bytes that would otherwise end it early.
    Object utf16(styled_text(std::string(reinterpret_cast<char const*>(units.data()), units.size() * 2), 0x100));
    EXPECT_EQ(StyledTextParagraphCountGetter(utf16.get()), 2);
    Object last(StyledTextParagraphGetter(utf16.get(), 1));
    EXPECT_EQ(AsRange(last.get())->startPos, 3);
}

TEST(StyledText, AlignmentIsKeptPerRun)
{
    Object styled(styled_text("one\rtwo"));
    // Alignment is stored with the run and not with the paragraph. Both paragraphs still share one
    // run, so setting it for the first changes the second as well.
    StyledTextSetAlignment(styled.get(), 0, kAlignCenter);
    for (int32_t index : { 0, 1 }) {
        Object paragraph(StyledTextParagraphGetter(styled.get(), index));
        EXPECT_EQ(reinterpret_cast<ParagraphObject*>(paragraph.get())->alignment, kAlignCenter) << index;
    }
    // With the paragraphs in runs of their own, each keeps its own.
    StyledTextSetBold(styled.get(), 4, 3, true);
    StyledTextSetAlignment(styled.get(), 1, kAlignRight);
    Object first(StyledTextParagraphGetter(styled.get(), 0));
    EXPECT_EQ(reinterpret_cast<ParagraphObject*>(first.get())->alignment, kAlignCenter);
}

TEST(StyledText, AttributesAndTextThroughTheClass)
{
    Object styled(styled_text("abcdef"));
    StyledTextSetBold(styled.get(), 2, 2, true);
    StyledTextSetFont(styled.get(), 0, 6, TALVstring::FromCString("Courier").record());
    StyledTextSetColor(styled.get(), 4, 2, 0xFF0000);
    StyledTextSetSize(styled.get(), 0, 3, 14);
    EXPECT_FALSE(StyledTextGetBold(styled.get(), 0, 1));
    EXPECT_TRUE(StyledTextGetBold(styled.get(), 0, 6));   // mixed reads true
    // Characters 1 to 5 cross runs that differ in bold and colour, but the font was set over the
    // whole text and is common to them all.
    EXPECT_EQ(bytes_of(StyledTextGetFont(styled.get(), 1, 4)), "Courier");
    EXPECT_EQ(StyledTextGetColor(styled.get(), 4, 1), 0xFF0000u);
    // Size 14 covers only characters 0 to 3, so the range 2 to 4 also takes in a character without
    // it and gives the mixed answer -1.
    EXPECT_EQ(StyledTextGetSize(styled.get(), 2, 2), -1);
    EXPECT_FALSE(StyledTextGetItalic(styled.get(), 0, 6));
    EXPECT_FALSE(StyledTextGetUnderline(styled.get(), 0, 6));
    EXPECT_EQ(bytes_of(StyledTextGetter(styled.get())), "abcdef");
    EXPECT_GT(StyledTextRunCountGetter(styled.get()), 1);

    // Assigning the text drops every style.
    StyledTextSetter(styled.get(), TALVstring::FromCString("xy").record());
    EXPECT_EQ(StyledTextRunCountGetter(styled.get()), 1);
    // The font is empty because none is set. With a single run left it cannot be the empty answer
    // that a mixed range gives.
    EXPECT_EQ(bytes_of(StyledTextGetFont(styled.get(), 0, 2)), "");
}

TEST(StyledText, RunsAreCopiedInAndOut)
{
    Object styled(styled_text("ab"));
    Object run(CreateInstance(StyleRunDefinition()));
    StyleRunTLConstructor(run.get(), TALVstring::FromCString("cd").record());
    AsStyleRun(run.get())->bold = 1;
    // The italic flag is set only after this call, so the checks that follow show that the run was
    // copied at the moment it was appended.
    AppendStyledTextRun(styled.get(), run.get());
    AsStyleRun(run.get())->italic = 1;   // not seen by the styled text
    EXPECT_EQ(bytes_of(StyledTextGetter(styled.get())), "abcd");
    EXPECT_FALSE(StyledTextGetItalic(styled.get(), 2, 2));

    Object out(StyledTextRunGetter(styled.get(), 1));
    // The field accessors take the byte offset of the field in the object, so they work on
    // whatever class has a string at that place.
    EXPECT_EQ(bytes_of(stringGetter(out.get(), int32_t(offsetof(StyleRunObject, text)))), "cd");
    stringSetter(out.get(), int32_t(offsetof(StyleRunObject, text)), TALVstring::FromCString("zz").record());
    EXPECT_EQ(bytes_of(StyledTextGetter(styled.get())), "abcd");

    Object range(TextRangeGetter(styled.get(), 1));
    EXPECT_EQ(AsRange(range.get())->startPos, 2);
    // The end is worked out from the current fields and not stored: start 2 and the new length 5
    // give 7.
    intSetter(range.get(), int32_t(offsetof(RangeObject, length)), 5);
    EXPECT_EQ(RangeEndPosGetter(range.get(), 0), 7);

    // The same run object may be added again, since the text holds copies of it. "cd" goes in
    // front and the text becomes "cdabcd".
    InsertStyledTextRun(styled.get(), run.get(), 0);
    EXPECT_EQ(bytes_of(StyledTextGetter(styled.get())), "cdabcd");
    RemoveStyledTextRun(styled.get(), 0);
    EXPECT_EQ(bytes_of(StyledTextGetter(styled.get())), "abcd");

    RaiseRecorder raises;
    // A nil run raises and leaves the text alone: afterwards there are still two runs, so index 2
    // is the first one out of range.
    AppendStyledTextRun(styled.get(), nullptr);
    EXPECT_TRUE(raises.takeOnly("NilObjectException"));
    InsertStyledTextRun(styled.get(), nullptr, 0);
    EXPECT_TRUE(raises.takeOnly("NilObjectException"));
    EXPECT_EQ(StyledTextRunGetter(styled.get(), 2), nullptr);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
}

TEST(StyledText, NilTextIsReported)
{
    ReportRecorder reports;
    EXPECT_EQ(StyledTextRunCountGetter(nullptr), 0);
    // A null styled text leads to a report and the answer 0 and not to a raise. The count must be
    // asserted first, as the next line reads the first report.
    ASSERT_EQ(reports.count(), 1u);
    EXPECT_EQ(reports.take()[0].condition, "std");
}
