// text/styled/styled_text_classes.cpp
//
// The StyledText, StyleRun, Range and Paragraph classes. A StyledText owns
// one style-run storage and forwards to it; paragraphs are found by reading
// the whole text with every line ending turned into CR, a run of CRs making
// one break. StyleRun, Range and Paragraph are plain data objects.
#include "text/styled/styled_text_objects.h"

#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "text/strings/end_of_line.h"
#include "text/strings/len_asc_chr.h"
#include "text/strings/string_forms.h"
#include "text/styled/style_run_storage.h"

#include <cstring>
#include <iterator>
#include <utility>

namespace {

// Describes the StyledText, StyleRun, Range and Paragraph classes to the runtime and holds the
// entry points behind their members. A StyledText object points to a StyledTextBaseImp made by its
// initializer and freed by its finalizer; the entry points fetch it with storage_of and pass the
// call on. Paragraphs are not stored: a query joins the text, turns line endings into CR, scans
// for their positions and works from those. The class definitions are built on first request, and
// building StyledText builds the other three, whose addresses its tables need.
constexpr char kModule[] = "TLStyledText";

using class_tables::fn;

StyledTextObject* as_styled(RuntimeObject* object) { return reinterpret_cast<StyledTextObject*>(object); }

// The storage of a styled text, or nil: a nil text is our caller's fault and
// reported; a text without storage answers with empty values.
StyledTextBaseImp* storage_of(RuntimeObject* self)
{
    if (!self) {
        ReportFailedAssertion(kModule, __LINE__, "std");
        return nullptr;
    }
    return as_styled(self)->implementation;
}

// ---- Paragraphs ----

// The character positions of the CRs of a text and its length in
// characters. CR is one byte (one unit in UTF-16) in every encoding and is
// never part of a longer character, so only the stretches between CRs need
// counting by the text's encoding.
struct CarriageReturns {
    // Ascending, counted from 0; find_paragraph and the paragraph count detect neighbouring CRs by
    // positions that differ by 1.
    SimpleVector<int32_t> positions;
    int32_t length { 0 };
};

void scan_carriage_returns(TALVstring const& text, CarriageReturns& out)
{
    // Takes UTF-8 "é" CR "ab", bytes C3 A9 0D 61 62, as follows: the CR at byte 2 ends a stretch
    // of one character, so its position is 1; two more characters follow it, and the length is 4.
    uint8_t const* bytes = text.Bytes();
    uint32_t size = text.Length();
    TextForm form = TextFormOf(text.Encoding());
    if (form == TextForm::UTF16) {
        // Positions and length are in 16-bit units here. memcpy reads each unit without asking for
        // aligned bytes.
        for (uint32_t unit = 0; unit < size / 2; ++unit) {
            char16_t u;
            std::memcpy(&u, bytes + 2 * unit, 2);
            if (u == u'\r')
                out.positions.Append(int32_t(unit));
        }
        out.length = int32_t(size / 2);
        return;
    }
    int32_t characters = 0;
    uint32_t stretch = 0;   // first byte after the last CR
    // Characters from the last CR up to end. With one byte per character the byte distance is
    // enough; other forms are cut out and counted by their encoding.
    auto count = [&](uint32_t end) {
        if (form == TextForm::SingleByte)
            return int32_t(end - stretch);
        return CharacterLength(TALVstring::MidBytes(text, int32_t(stretch), int32_t(end - stretch)));
    };
    for (uint32_t i = 0; i < size; ++i) {
        if (bytes[i] != '\r')
            continue;
        characters += count(i);
        // Stores the position of the CR and then counts the CR itself as one character.
        out.positions.Append(characters++);
        stretch = i + 1;
    }
    // The stretch after the last CR; without any CR this is the whole text.
    out.length = characters + count(size);
}

// The styled text's text with its line endings made CR, scanned; false for
// an empty text.
bool paragraph_breaks(StyledTextBaseImp* storage, CarriageReturns& out)
{
    // With all endings made the same single character, the scan has to look for CR alone, and a
    // two-character ending counts as one break.
    TALVstring eol = TALVstring::adopt(getMacEndOfLine(nullptr, 0));
    if (eol.Length() == 0) {
        ReportFailedAssertion(kModule, __LINE__, "eol and eol->CString()");
        return false;
    }
    // The temporary from Text() lives until the end of the full expression, so its record stays
    // valid during the call; adopt then takes over the reference of the result.
    TALVstring text = TALVstring::adopt(RuntimeReplaceLineEndings(storage->Text().record(), eol.record()));
    if (text.Length() == 0)
        return false;
    scan_carriage_returns(text, out);
    return true;
}

// Character positions, with end just after the paragraph's last character.
struct ParagraphSpan {
    int32_t start;
    int32_t end;
};

// Walks the text to the paragraph of that index (the last one when the
// index is beyond it).
ParagraphSpan find_paragraph(CarriageReturns const& breaks, int32_t index)
{
    // For "ab" CR CR "cd" the positions are 2 and 3 and the length 6. Index 0 stops at the first
    // CR with 0 to 2. Index 1 passes both CRs, moves start to 4, finds end = 3 behind it and takes
    // the length instead, giving 4 to 6.
    int32_t k = 0;
    ParagraphSpan span { 0, 0 };
    int32_t examined = breaks.length;   // just after the last character examined
    uint32_t count = breaks.positions.Count();
    for (uint32_t i = 0; i < count; ++i) {
        int32_t at = breaks.positions.Data()[i];
        // A CR directly after another belongs to the same break and does not raise k.
        bool firstOfRun = i == 0 || breaks.positions.Data()[i - 1] != at - 1;
        span.end = at;
        // The sum is made in 64 bits so that the largest index does not overflow. A negative index
        // never matches, as k is at least 1 here, and so ends at the last paragraph.
        if (firstOfRun && ++k == int64_t(index) + 1) {
            examined = at + 1;
            break;
        }
        // start moves only past the last CR of a break, and only if text follows. For "ab" CR,
        // index 1 therefore still gives "ab", 0 to 2.
        bool lastOfRun = i + 1 == count || breaks.positions.Data()[i + 1] != at + 1;
        if (lastOfRun && at + 1 < breaks.length)
            span.start = at + 1;
    }
    // True when no break closes the paragraph, and also for a text that begins with CR: index 0
    // then has start = end = 0 and gets 0 to 1, the CR itself.
    if (span.end <= span.start)
        span.end = examined;
    return span;
}

// ---- Class tables ----

ParameterDefinition g_start_length[] = {
    { "Start", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
    { "Length", TypeOf(IntrinsicType::Integer), kParameterOptional, 1, 0, {} },
};
ParameterDefinition g_index[] = {
    { "Index", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
};
ParameterDefinition g_run_index[] = {
    { "Run", nullptr, 0, 0, 0, {} },   // StyleRun, set when built
    { "Index", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
};
ParameterDefinition g_run[] = {
    { "Run", nullptr, 0, 0, 0, {} },   // StyleRun, set when built
};
ParameterDefinition g_run_text[] = {
    { "v", TypeOf(IntrinsicType::String), kParameterOptional, 0, 0, {} },
};


// The rows that give back objects, and the Run parameters above, start with a nil type: those
// definitions are built at run time, and StyledTextDefinition fills them in.
MethodDefinition g_styled_text_methods[] = {
    CLASS_TABLE_ACCESS("Text", TypeOf(IntrinsicType::String), nullptr, 0, StyledTextGetter, StyledTextSetter),
    CLASS_TABLE_ACCESS("Bold", TypeOf(IntrinsicType::Boolean), g_start_length, 2, StyledTextGetBold, StyledTextSetBold),
    CLASS_TABLE_ACCESS("Italic", TypeOf(IntrinsicType::Boolean), g_start_length, 2, StyledTextGetItalic,
                       StyledTextSetItalic),
    CLASS_TABLE_ACCESS("Underline", TypeOf(IntrinsicType::Boolean), g_start_length, 2, StyledTextGetUnderline,
                       StyledTextSetUnderline),
    CLASS_TABLE_ACCESS("Font", TypeOf(IntrinsicType::String), g_start_length, 2, StyledTextGetFont, StyledTextSetFont),
    CLASS_TABLE_ACCESS("Size", TypeOf(IntrinsicType::Integer), g_start_length, 2, StyledTextGetSize, StyledTextSetSize),
    CLASS_TABLE_ACCESS("TextColor", TypeOf(IntrinsicType::Color), g_start_length, 2, StyledTextGetColor,
                       StyledTextSetColor),
    CLASS_TABLE_METHOD("StyleRunCount", TypeOf(IntrinsicType::Integer), nullptr, 0, StyledTextRunCountGetter),
    CLASS_TABLE_METHOD("StyleRun", nullptr, g_index, 1, StyledTextRunGetter),          // StyleRun
    CLASS_TABLE_METHOD("StyleRunRange", nullptr, g_index, 1, TextRangeGetter),         // Range
    CLASS_TABLE_METHOD("InsertStyleRun", nullptr, g_run_index, 2, InsertStyledTextRun),
    CLASS_TABLE_METHOD("AppendStyleRun", nullptr, g_run, 1, AppendStyledTextRun),
    CLASS_TABLE_METHOD("RemoveStyleRun", nullptr, g_index, 1, RemoveStyledTextRun),
    CLASS_TABLE_METHOD("ParagraphCount", TypeOf(IntrinsicType::Integer), nullptr, 0, StyledTextParagraphCountGetter),
    CLASS_TABLE_METHOD("Paragraph", nullptr, g_index, 1, StyledTextParagraphGetter),   // Paragraph
    CLASS_TABLE_SETTER("ParagraphAlignment", TypeOf(IntrinsicType::Integer), g_index, 1, StyledTextSetAlignment),
};
// Row numbers in g_styled_text_methods, counted from 0. A row added or moved before them must
// change these too, or the class types land on the wrong members.
constexpr int kStyleRunResult = 8;
constexpr int kRangeResult = 9;
constexpr int kParagraphResult = 14;

// The shared getters and setters reach a field through its offset, so the accessor in a row has to
// suit the field's type in StyleRunObject.
PropertyDefinition g_style_run_properties[] = {
    CLASS_TABLE_PROPERTY(0x4, "Bold", TypeOf(IntrinsicType::Boolean), boolGetter, boolSetter,
                         int32_t(offsetof(StyleRunObject, bold))),
    CLASS_TABLE_PROPERTY(0x4, "Italic", TypeOf(IntrinsicType::Boolean), boolGetter, boolSetter,
                         int32_t(offsetof(StyleRunObject, italic))),
    CLASS_TABLE_PROPERTY(0x4, "Underline", TypeOf(IntrinsicType::Boolean), boolGetter, boolSetter,
                         int32_t(offsetof(StyleRunObject, underline))),
    CLASS_TABLE_PROPERTY(0x4, "TextColor", TypeOf(IntrinsicType::Color), intGetter, intSetter,
                         int32_t(offsetof(StyleRunObject, textColor))),
    CLASS_TABLE_PROPERTY(0x4, "Size", TypeOf(IntrinsicType::Integer), intGetter, intSetter,
                         int32_t(offsetof(StyleRunObject, size))),
    CLASS_TABLE_STRING_FIELD("Font", StyleRunObject, font),
    CLASS_TABLE_STRING_FIELD("Text", StyleRunObject, text),
};

MethodDefinition g_style_run_methods[] = {
    CLASS_TABLE_METHOD("StyleRun", nullptr, g_run_text, 1, StyleRunTLConstructor),
};

// EndPos has no setter because it follows from the other two.
PropertyDefinition g_range_properties[] = {
    CLASS_TABLE_PROPERTY(0x4, "StartPos", TypeOf(IntrinsicType::Integer), intGetter, intSetter,
                         int32_t(offsetof(RangeObject, startPos))),
    CLASS_TABLE_READ_ONLY(0x4, "EndPos", TypeOf(IntrinsicType::Integer), RangeEndPosGetter),
    CLASS_TABLE_PROPERTY(0x4, "Length", TypeOf(IntrinsicType::Integer), intGetter, intSetter,
                         int32_t(offsetof(RangeObject, length))),
};

// Belongs to the Paragraph object alone: writing it leaves the styled text as it is.
// ParagraphAlignment is the member that changes the text.
PropertyDefinition g_paragraph_properties[] = {
    CLASS_TABLE_PROPERTY(0x4, "Alignment", TypeOf(IntrinsicType::Integer), intGetter, intSetter,
                         int32_t(offsetof(ParagraphObject, alignment))),
};

// Runs that are inserted or appended start with alignment 0, the value of AlignDefault.
ConstantDefinition g_paragraph_constants[] = {
    { 0x4, "AlignDefault", 0, "0" },
    { 0x4, "AlignLeft", 0, "1" },
    { 0x4, "AlignCenter", 0, "2" },
    { 0x4, "AlignRight", 0, "3" },
};

// A run's strings go with it.
void style_run_finalizer(RuntimeObject* self)
{
    // Each field is cleared before its record is released, so the object never holds a pointer to
    // a released string.
    StyleRunObject* run = AsStyleRun(self);
    StringRecordRelease(std::exchange(run->font, nullptr));
    StringRecordRelease(std::exchange(run->text, nullptr));
}

// The row count comes from the array type, so table and count cannot disagree.
template <size_t N>
void set_properties(ObjectDefinition& definition, PropertyDefinition (&table)[N])
{
    ObjectDefinitionSetMembers(&definition, ClassBuildProperties(table, int32_t(N)));
}

} // namespace

// The definition is a static that is built once; later calls see the class name and return the
// same address. Other tables store that address, so it must not change.
ObjectDefinition* StyledTextDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "StyledText", sizeof(StyledTextObject), nullptr);
    s_definition.initializer = CLASS_TABLE_MEMBER(StyledTextClassInitializer);
    s_definition.finalizer = CLASS_TABLE_MEMBER(StyledTextClassFinalizer);
    // Must be done before ClassAddMethods, which is handed the table with these types. Each call
    // builds its class if that has not happened yet.
    g_styled_text_methods[kStyleRunResult].returnType = StyleRunDefinition();
    g_styled_text_methods[kRangeResult].returnType = RangeDefinition();
    g_styled_text_methods[kParagraphResult].returnType = ParagraphDefinition();
    g_run_index[0].type = StyleRunDefinition();
    g_run[0].type = StyleRunDefinition();
    ClassAddMethods(&s_definition, g_styled_text_methods, int32_t(std::size(g_styled_text_methods)));
    s_definition.built = 1;
    return &s_definition;
}

ObjectDefinition* StyleRunDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "StyleRun", sizeof(StyleRunObject), nullptr);
    // The finalizer is the runtime's own, not an entry point that compiled
    // code knows by name: it stays out of the symbol table.
    s_definition.finalizer = { fn(style_run_finalizer), nullptr, 0, {}, {} };
    // Font and Text become properties here, while the strings behind them are released by the
    // finalizer set above.
    set_properties(s_definition, g_style_run_properties);
    ClassAddMethods(&s_definition, g_style_run_methods, int32_t(std::size(g_style_run_methods)));
    s_definition.built = 1;
    return &s_definition;
}

ObjectDefinition* RangeDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "Range", sizeof(RangeObject), nullptr);
    set_properties(s_definition, g_range_properties);
    s_definition.built = 1;
    return &s_definition;
}

// Range is the parent class, so a Paragraph inherits StartPos, EndPos and Length and adds only its
// alignment.
ObjectDefinition* ParagraphDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "Paragraph", sizeof(ParagraphObject), RangeDefinition());
    ClassAddConstants(&s_definition, g_paragraph_constants, int32_t(std::size(g_paragraph_constants)));
    set_properties(s_definition, g_paragraph_properties);
    s_definition.built = 1;
    return &s_definition;
}

// definition must be Range or a class derived from it, since the fields are written through
// AsRange. StyledTextParagraphGetter uses it for Paragraph objects. The caller gets the new
// object's reference, or nil if none could be made.
RuntimeObject* NewTextRange(ObjectDefinition* definition, int32_t start, int32_t length, int32_t end)
{
    RuntimeObject* object = CreateInstance(definition);
    if (object) {
        AsRange(object)->startPos = start;
        AsRange(object)->endPos = end;
        AsRange(object)->length = length;
    }
    return object;
}

extern "C" {

void RegisterStyledTextClasses()
{
    // This first call already builds all four definitions; the later ones find theirs built.
    RegisterIntrinsicClass(StyledTextDefinition());
    RegisterIntrinsicClass(StyleRunDefinition());
    RegisterIntrinsicClass(ParagraphDefinition());
    RegisterIntrinsicClass(RangeDefinition());
}

// Runs before any member is used: until then storage_of finds no storage and the members answer
// with empty values.
void StyledTextClassInitializer(RuntimeObject* self)
{
    as_styled(self)->implementation = RuntimeNew<StyledTextBaseImp>();
    as_styled(self)->ownsImplementation = 1;
}

void StyledTextClassFinalizer(RuntimeObject* self)
{
    StyledTextObject* text = as_styled(self);
    // The pointer is cleared before the storage is deleted, so the object does not refer to it
    // while the runs are released. A storage that the object does not own is left alone.
    StyledTextBaseImp* storage = std::exchange(text->implementation, nullptr);
    if (text->ownsImplementation)
        RuntimeDelete(storage);
}

StringRecord* StyledTextGetter(RuntimeObject* self)
{
    StyledTextBaseImp* storage = storage_of(self);
    // leak hands the joined text's reference to the caller.
    return storage ? storage->Text().leak() : nullptr;
}

void StyledTextSetter(RuntimeObject* self, StringRecord* text)
{
    StyledTextBaseImp* storage = storage_of(self);
    if (!storage)
        return;
    // AppendRun places a run after the last one, so the old runs have to go first. Their styles go
    // with them: the new text is one run with the attributes of a new StyleRun.
    storage->RemoveAllRuns();
    RuntimeObject* run = CreateInstance(StyleRunDefinition());
    StyleRunTLConstructor(run, text);
    storage->AppendRun(run);
    // AppendRun stored a copy, so the run made here is released.
    RuntimeUnlockObject(run);
}

// Pastes Name into the entry points and the storage methods: Bold gives StyledTextGetBold and
// StyledTextSetBold, calling GetBold and SetBold. The names must match those in
// g_styled_text_methods. No mixed flag is passed, so a range with differing runs reads as true.
#define ST_FORWARD_FLAG(Name)                                                          \
    bool StyledTextGet##Name(RuntimeObject* self, int32_t start, int32_t length)       \
    {                                                                                  \
        StyledTextBaseImp* storage = storage_of(self);                                 \
        return storage && storage->Get##Name(start, length, nullptr);                  \
    }                                                                                  \
    void StyledTextSet##Name(RuntimeObject* self, int32_t start, int32_t length, bool value) \
    {                                                                                  \
        if (StyledTextBaseImp* storage = storage_of(self))                             \
            storage->Set##Name(start, length, value);                                  \
    }

ST_FORWARD_FLAG(Bold)
ST_FORWARD_FLAG(Italic)
ST_FORWARD_FLAG(Underline)

StringRecord* StyledTextGetFont(RuntimeObject* self, int32_t start, int32_t length)
{
    StyledTextBaseImp* storage = storage_of(self);
    // A range over differing fonts gives the empty string.
    return storage ? storage->GetFont(start, length, nullptr).leak() : nullptr;
}

void StyledTextSetFont(RuntimeObject* self, int32_t start, int32_t length, StringRecord* value)
{
    // share leaves the caller's reference alone; the runs that take the font retain it for
    // themselves.
    if (StyledTextBaseImp* storage = storage_of(self))
        storage->SetFont(start, length, TALVstring::share(value));
}

int32_t StyledTextGetSize(RuntimeObject* self, int32_t start, int32_t length)
{
    StyledTextBaseImp* storage = storage_of(self);
    // Differing sizes in the range give -1, while a text without storage gives 0.
    return storage ? storage->GetSize(start, length, nullptr) : 0;
}

void StyledTextSetSize(RuntimeObject* self, int32_t start, int32_t length, int32_t value)
{
    if (StyledTextBaseImp* storage = storage_of(self))
        storage->SetSize(start, length, value);
}

uint32_t StyledTextGetColor(RuntimeObject* self, int32_t start, int32_t length)
{
    StyledTextBaseImp* storage = storage_of(self);
    // Differing colours give the value with all 32 bits set.
    return storage ? storage->GetTextColor(start, length, nullptr) : 0;
}

void StyledTextSetColor(RuntimeObject* self, int32_t start, int32_t length, uint32_t value)
{
    if (StyledTextBaseImp* storage = storage_of(self))
        storage->SetTextColor(start, length, value);
}

int32_t StyledTextRunCountGetter(RuntimeObject* self)
{
    StyledTextBaseImp* storage = storage_of(self);
    return storage ? storage->RunCount() : 0;
}

RuntimeObject* StyledTextRunGetter(RuntimeObject* self, int32_t index)
{
    StyledTextBaseImp* storage = storage_of(self);
    // The storage returns a copy of the run, so changing its properties does not alter the text.
    return storage ? storage->RunAt(index) : nullptr;
}

RuntimeObject* TextRangeGetter(RuntimeObject* self, int32_t index)
{
    StyledTextBaseImp* storage = storage_of(self);
    // The Range is a snapshot of start and length; later edits of the text do not move it.
    return storage ? storage->RunRange(index) : nullptr;
}

void InsertStyledTextRun(RuntimeObject* self, RuntimeObject* run, int32_t index)
{
    StyledTextBaseImp* storage = storage_of(self);
    if (!storage)
        return;
    // Caught here so that the program gets a NilObjectException; InsertRun itself would only
    // report a failed assertion.
    if (!run) {
        RaiseNilObjectException();
        return;
    }
    storage->InsertRun(run, index);
    // Called after the list has been altered, so an override of Changed sees the new runs. The
    // base version does nothing.
    storage->Changed();
}

void AppendStyledTextRun(RuntimeObject* self, RuntimeObject* run)
{
    StyledTextBaseImp* storage = storage_of(self);
    if (!storage)
        return;
    // Needed before the call because AppendRun takes nil as a request for a new empty run.
    if (!run) {
        RaiseNilObjectException();
        return;
    }
    storage->AppendRun(run);
    storage->Changed();
}

void RemoveStyledTextRun(RuntimeObject* self, int32_t index)
{
    StyledTextBaseImp* storage = storage_of(self);
    if (!storage)
        return;
    storage->RemoveRun(index);
    storage->Changed();
}

int32_t StyledTextParagraphCountGetter(RuntimeObject* self)
{
    StyledTextBaseImp* storage = storage_of(self);
    CarriageReturns breaks;
    // An empty text has no paragraphs, while a text without any CR has one.
    if (!storage || !paragraph_breaks(storage, breaks))
        return 0;
    int32_t count = 0;
    for (uint32_t i = 0; i < breaks.positions.Count(); ++i) {
        // Only the first CR of a row counts, the same rule as in find_paragraph; the two must
        // agree for the count to fit the indices.
        if (i == 0 || breaks.positions.Data()[i - 1] != breaks.positions.Data()[i] - 1)
            ++count;
    }
    // Text after the last break is one more paragraph; a break at the very end opens none. "ab" CR
    // CR "cd" has one break and gives 2, "ab" CR gives 1, and CR "ab" gives 2, as the leading
    // break closes an empty first paragraph.
    bool endsWithBreak =
        breaks.positions.Count() && breaks.positions.Data()[breaks.positions.Count() - 1] == breaks.length - 1;
    return endsWithBreak ? count : count + 1;
}

RuntimeObject* StyledTextParagraphGetter(RuntimeObject* self, int32_t index)
{
    StyledTextBaseImp* storage = storage_of(self);
    CarriageReturns breaks;
    if (!storage || !paragraph_breaks(storage, breaks))
        return nullptr;
    // An index past the end gives the last paragraph and raises nothing; nil comes back for an
    // empty text.
    ParagraphSpan span = find_paragraph(breaks, index);
    RuntimeObject* paragraph = NewTextRange(ParagraphDefinition(), span.start, span.end - span.start, span.end);
    if (paragraph) {
        // The alignment is that of the run at the paragraph's start, copied into the object.
        reinterpret_cast<ParagraphObject*>(paragraph)->alignment =
            storage->GetAlignment(span.start, span.end - span.start);
    }
    return paragraph;
}

void StyledTextSetAlignment(RuntimeObject* self, int32_t index, int32_t alignment)
{
    StyledTextBaseImp* storage = storage_of(self);
    if (!storage)
        return;
    // Going through the getter means that reading and setting agree on where a paragraph lies. An
    // index past the end therefore aligns the last paragraph, and an empty text is left unchanged.
    RuntimeObject* paragraph = StyledTextParagraphGetter(self, index);
    if (!paragraph)
        return;
    storage->SetAlignment(AsRange(paragraph)->startPos, AsRange(paragraph)->length, alignment);
    // The Paragraph served only to carry the positions; its reference ends here.
    RuntimeUnlockObject(paragraph);
}

// text is borrowed and may be the very record the run already holds, so the new reference is taken
// before the old one is released.
void StyleRunTLConstructor(RuntimeObject* self, StringRecord* text)
{
    StyleRunObject* run = AsStyleRun(self);
    StringRecord* old = run->text;
    run->text = TALVstring::share(text).Retain();
    StringRecordRelease(old);
}

int32_t RangeEndPosGetter(RuntimeObject* self, int32_t)
{
    // Computed on each read rather than taken from the stored endPos, because StartPos and Length
    // can be written. Start 4 and length 2 give 6; after Length is set to 5 the answer is 9.
    return AsRange(self)->startPos + AsRange(self)->length;
}

} // extern "C"
