// text/styled/style_run_storage.cpp
//
// The style-run list of a styled text: finding the runs of a range, setting
// an attribute over a range (splitting the runs at its ends), reading one
// over a range, normalising, and the run operations. Lengths are counted in
// characters of a run's text when it comes in, then carried arithmetically.
#include "text/styled/style_run_storage.h"

#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_concatenation.h"
#include "text/strings/len_asc_chr.h"
#include "text/strings/left_right_mid.h"
#include "text/styled/styled_text_objects.h"

#include <algorithm>
#include <utility>

namespace {

// Keeps the style of a text as a list of entries, each owning a run object with attributes and a
// piece of the text. The setters pack their argument into a Value for set_range, which splits runs
// where the range cuts them; the attribute getters use get_range, which normalises the list and
// then compares the runs touched. Both find their runs with FindStyleRunRange. Inserting or
// removing a run recomputes the starts after it, while splits and merges keep them right by
// arithmetic. Normalising can change run indices, so a span found before it must not be used after
// it.
constexpr char kModule[] = "StyledTextBaseImp";

TALVstring text_field(StringRecord* field) { return TALVstring::share(field); }

// The new reference is taken before the old one is released: if both are the same record,
// releasing first could free the text about to be stored.
void set_text_field(StringRecord*& field, TALVstring const& value)
{
    StringRecord* old = field;
    field = value.Retain();
    StringRecordRelease(old);
}

// Relies on bold, italic and underline having the consecutive codes 0 to 2.
bool is_boolean(int32_t attribute) { return attribute >= kStyleBold && attribute <= kStyleUnderline; }
bool is_number(int32_t attribute) { return attribute == kStyleTextColor || attribute == kStyleSize; }

// Any code other than bold and italic yields the underline flag, so callers test is_boolean first.
uint8_t* flag_of(StyleRunObject* run, int32_t attribute)
{
    return attribute == kStyleBold ? &run->bold : attribute == kStyleItalic ? &run->italic : &run->underline;
}

// overlap(0, 5, 3, 9) is 5 - 3 = 2; for a gap, as in overlap(0, 4, 6, 9), the difference is -2 and
// the result 0. The 64 bits are needed because start plus length can pass the largest int32_t.
int64_t overlap(int64_t s, int64_t e, int64_t start, int64_t stop)
{
    return std::max<int64_t>(0, std::min(e, stop) - std::max(s, start));
}

} // namespace

// The copy holds its own references to font and text, so replacing the text of the source later
// leaves it alone. set_range depends on this: it clones an outer piece first and shortens the
// original afterwards. count matters only for Left and Right.
RuntimeObject* CloneStyleRun(RuntimeObject* sourceObject, RunTextCut cut, int32_t count)
{
    if (!sourceObject) {
        ReportFailedAssertion(kModule, 335, "source");
        return nullptr;
    }
    RuntimeObject* copyObject = CreateInstance(StyleRunDefinition());
    if (!copyObject) {
        ReportFailedAssertion(kModule, 336, "target");
        return nullptr;
    }
    StyleRunObject* source = AsStyleRun(sourceObject);
    StyleRunObject* copy = AsStyleRun(copyObject);
    copy->bold = source->bold;
    copy->italic = source->italic;
    copy->underline = source->underline;
    copy->textColor = source->textColor;
    copy->size = source->size;
    set_text_field(copy->font, text_field(source->font));
    TALVstring text = text_field(source->text);
    switch (cut) {
    case RunTextCut::Whole:
        break;
    case RunTextCut::Left:
        text = CharacterLeft(text, count);
        break;
    case RunTextCut::Right:
        text = CharacterRight(text, count);
        break;
    }
    set_text_field(copy->text, text);
    return copyObject;
}

// Flags are compared as bool, so any two nonzero bytes count as equal. NormalizeStyleRuns merges
// neighbours that agree here; an attribute added to runs must be compared too, or merging would
// lose it.
bool StyleRunsEqual(RuntimeObject* aObject, RuntimeObject* bObject)
{
    StyleRunObject* a = AsStyleRun(aObject);
    StyleRunObject* b = AsStyleRun(bObject);
    return bool(a->bold) == bool(b->bold) && bool(a->italic) == bool(b->italic) &&
           bool(a->underline) == bool(b->underline) && a->size == b->size && a->textColor == b->textColor &&
           TALVstring::CompareText(text_field(a->font), text_field(b->font)) == 0;
}

StyledTextBaseImp::StyledTextBaseImp()
{
    // A virtual call in a constructor reaches this class's own AppendRun, not an override. The nil
    // argument asks for a new empty run.
    AppendRun(nullptr);
}

StyledTextBaseImp::~StyledTextBaseImp()
{
    RemoveAllRuns();
}

void StyledTextBaseImp::RemoveAllRuns()
{
    // Testing i before the decrement lets the unsigned counter reach index 0 and then stop.
    for (uint32_t i = m_runs.Count(); i-- > 0;)
        RuntimeUnlockObject(std::exchange(m_runs.Data()[i].run, nullptr));
    m_runs.Clear();
}

// Both ends of a run count as inside it, so a position on a boundary matches two runs, and first
// moves on to later matches until last is set too. With runs from 0 to 5 and 5 to 8, start 5 and
// length 2 match run 0, then run 1, giving { 1, 1 }; start 5 and length 0 stop at run 0, giving {
// 0, 0 }.
StyleRunSpan StyledTextBaseImp::FindStyleRunRange(int32_t start, int32_t length) const
{
    // With last = -1 a loop from first to last does nothing.
    if (start < 0 || length < 0)
        return { 0, -1 };
    StyleRunSpan span { -1, -1 };
    int64_t stop = int64_t(start) + length;
    for (uint32_t i = 0; i < m_runs.Count(); ++i) {
        StyleRunEntry const& entry = m_runs.Data()[i];
        int64_t s = entry.start;
        int64_t e = s + entry.length;
        if (s <= start && start <= e)
            span.first = int32_t(i);
        if (s <= stop && stop <= e)
            span.last = int32_t(i);
        if (span.first >= 0 && span.last >= 0)
            break;
    }
    // No run holds a start that lies past the text. The span then begins at index 0, and set_range
    // itself has to skip the runs that end before start.
    if (span.first < 0)
        span.first = 0;
    // This is one past the last index, which is why loops over a span also test against the run
    // count.
    if (span.last < 0)
        span.last = int32_t(m_runs.Count());
    return span;
}

// Adds a blank entry at the end and shifts the entries from index on up by one; the list takes
// over the reference in entry. Starts are not touched: set_range passes pieces that fill the old
// space exactly, and InsertRun calls recompute_starts. References into the list must be taken anew
// afterwards.
void StyledTextBaseImp::insert_entry(uint32_t index, StyleRunEntry entry)
{
    m_runs.Append(StyleRunEntry {});
    StyleRunEntry* runs = m_runs.Data();
    for (uint32_t i = m_runs.Count() - 1; i > index; --i)
        runs[i] = runs[i - 1];
    runs[index] = entry;
}

void StyledTextBaseImp::remove_entry(uint32_t index)
{
    RuntimeUnlockObject(std::exchange(m_runs.Data()[index].run, nullptr));
    m_runs.RemoveAt(index);
}

// With lengths 3, 2 and 4, from = 1 and start = 3 give the second and third entries the starts 3
// and 5. When from equals the run count, as after removing the last run, nothing changes.
void StyledTextBaseImp::recompute_starts(uint32_t from, int32_t start)
{
    for (uint32_t i = from; i < m_runs.Count(); ++i) {
        m_runs.Data()[i].start = start;
        start += m_runs.Data()[i].length;
    }
}

void StyledTextBaseImp::set_range(int32_t start, int32_t length, Value const& value, int32_t attribute)
{
    // kStyleText is refused here as well: a run's text cannot be set over a range.
    if (!is_boolean(attribute) && !is_number(attribute) && attribute != kStyleFont) {
        ReportFailedAssertion(kModule, __LINE__, "0", "Trying to set a range with an unknown attribute.");
        return;
    }
    // A range that starts or runs backwards covers nothing: no run is found
    // for it, and a run of its length would break the starts.
    if (start < 0 || length < 0)
        return;
    auto equals = [&](StyleRunObject* run) {
        if (is_boolean(attribute))
            return bool(*flag_of(run, attribute)) == value.flag;
        // Value carries numbers unsigned; the cast keeps all 32 bits, so negative sizes compare
        // correctly too.
        if (attribute == kStyleSize)
            return uint32_t(run->size) == value.number;
        if (attribute == kStyleTextColor)
            return run->textColor == value.number;
        return TALVstring::CompareText(text_field(run->font), value.text) == 0;
    };
    auto assign = [&](StyleRunObject* run) {
        if (is_boolean(attribute))
            *flag_of(run, attribute) = value.flag;
        else if (attribute == kStyleSize)
            run->size = int32_t(value.number);
        else if (attribute == kStyleTextColor)
            run->textColor = value.number;
        else
            set_text_field(run->font, value.text);
    };

    StyleRunSpan span = FindStyleRunRange(start, length);
    int64_t const stop = int64_t(start) + length;
    // The span can hold runs that merely touch the range, so the characters really reached are
    // counted. What is missing after the loop lies past the last run.
    int64_t covered = 0;
    for (int32_t i = span.first; i <= span.last && i < int32_t(m_runs.Count()); ++i) {
        // A copy, not a reference: the inserts below shift the list, while the old length and
        // alignment are still needed for the pieces.
        StyleRunEntry entry = m_runs.Data()[i];
        StyleRunObject* run = AsStyleRun(entry.run);
        int32_t s = entry.start;
        int32_t e = s + entry.length;
        if (equals(run)) {
            covered += overlap(s, e, start, stop);
            continue;
        }
        // An empty run at the start of the range passes this test too. On a new text, setting 0 to
        // 5 styles the empty run, covers 0 characters and leaves all 5 to the filler.
        if (start <= s && stop >= e) {
            assign(run);
            covered += entry.length;
            continue;
        }
        // A range that begins after this run's end (past the end of the
        // text) leaves it alone: only what overlaps counts as covered.
        if (start > e)
            continue;
        // The pieces outside the range keep the attributes as they were.
        if (s < start) {
            // Take "abcdefgh" from 0 to 8 with start 2 and length 3. The head "ab" goes in before
            // the run as a clone, and the original keeps "cdefgh" with start 2 and length 6.
            // CharacterMid counts from 1, hence head + 1.
            int32_t head = start - s;
            insert_entry(uint32_t(i), { CloneStyleRun(entry.run, RunTextCut::Left, head), s, head, entry.alignment });
            // The original has moved up one place, and the index and the end of the span follow
            // it.
            ++i;
            ++span.last;
            StyleRunEntry& rest = m_runs.Data()[i];
            set_text_field(run->text, CharacterMid(text_field(run->text), head + 1));
            rest.start = start;
            rest.length = entry.length - head;
        }
        StyleRunEntry& middle = m_runs.Data()[i];
        if (stop < e) {
            // In the same example stop is 5: kept = 5 - 2 = 3 and tail = 6 - 3 = 3. "fgh" becomes
            // a run starting at 5 and the original is cut to "cde". The clone has to come before
            // the cut, since it takes its characters from the end of the uncut text.
            int32_t kept = int32_t(stop - middle.start);
            int32_t tail = middle.length - kept;
            RuntimeObject* right = CloneStyleRun(middle.run, RunTextCut::Right, tail);
            set_text_field(run->text, CharacterLeft(text_field(run->text), kept));
            // Written before the insert, after which this reference may no longer be valid.
            middle.length = kept;
            insert_entry(uint32_t(i) + 1, { right, int32_t(stop), tail, entry.alignment });
            // Steps over the tail, which lies outside the range and keeps its old attributes.
            ++i;
            ++span.last;
            covered += kept;
        } else {
            covered += middle.length;
        }
        // Comes last so that both clones carry the old attributes; run is still the original
        // object, now holding the middle piece.
        assign(run);
    }
    if (covered == length)
        return;
    // The range reaches past the last run: a run without text covers the rest.
    RuntimeObject* filler = CreateInstance(StyleRunDefinition());
    if (!filler)
        return;
    assign(AsStyleRun(filler));
    // The filler starts where the last run ends, which keeps the starts contiguous. For a text of
    // 4 characters with start 2 and length 5, 2 are covered and a filler of length 3 is added at
    // 4. In an empty list it starts at 0 with alignment 0.
    StyleRunEntry last = m_runs.Count() ? m_runs.Data()[m_runs.Count() - 1] : StyleRunEntry { nullptr, 0, 0, 0 };
    m_runs.Append({ filler, last.start + last.length, int32_t(length - covered), last.alignment });
}

StyledTextBaseImp::Value StyledTextBaseImp::get_range(int32_t start, int32_t length, bool* mixed, int32_t attribute)
{
    // Has to come before the span is found, as merging shifts the indices.
    NormalizeStyleRuns();
    auto read = [&](StyleRunObject* run) {
        Value value;
        if (is_boolean(attribute))
            value.flag = *flag_of(run, attribute) != 0;
        else if (attribute == kStyleSize)
            value.number = uint32_t(run->size);
        else if (attribute == kStyleTextColor)
            value.number = run->textColor;
        else
            value.text = text_field(attribute == kStyleFont ? run->font : run->text);
        return value;
    };
    auto same = [&](Value const& a, Value const& b) {
        if (is_boolean(attribute))
            return a.flag == b.flag;
        if (is_number(attribute))
            return a.number == b.number;
        return TALVstring::CompareText(a.text, b.text) == 0;
    };
    // Assumed mixed until the loop ends without a difference; the early return leaves it true. A
    // negative range touches no run and gives a default Value, not mixed.
    if (mixed)
        *mixed = true;
    StyleRunSpan span = FindStyleRunRange(start, length);
    Value result;
    bool found = false;
    for (int32_t i = span.first; i <= span.last && i < int32_t(m_runs.Count()); ++i) {
        Value value = read(AsStyleRun(m_runs.Data()[i].run));
        if (!found) {
            result = value;
            found = true;
        } else if (!same(result, value)) {
            // Answers for each kind at once: true for flags, all bits set for numbers and the
            // empty string for texts.
            Value mixedAnswer;
            mixedAnswer.flag = true;
            mixedAnswer.number = uint32_t(-1);
            return mixedAnswer;
        }
    }
    if (mixed)
        *mixed = false;
    return result;
}

void StyledTextBaseImp::NormalizeStyleRuns()
{
    // One pass over the entries, keeping them in place: runs[0, kept) are
    // the entries kept so far. An entry of length 0 before the next one is
    // dropped, and the one before it meets the next one in turn, so that no
    // equal neighbours are left; a run equal to the kept one before it is
    // merged into it. The texts merged into one run are joined once, when
    // the run is done, rather than once a merge.
    uint32_t const count = m_runs.Count();
    StyleRunEntry* runs = m_runs.Data();
    uint32_t kept = count ? 1 : 0;
    StringConcatenation merged;   // the text of runs[kept - 1] and those merged into it
    bool merging = false;
    auto end_merge = [&] {
        if (merging)
            set_text_field(AsStyleRun(runs[kept - 1].run)->text, merged.Take());
        merging = false;
    };
    for (uint32_t i = 1; i < count; ++i) {
        // Blanking the slot means that slots past the kept ones hold no run, so the final Truncate
        // loses no reference and no run stands in the list twice.
        StyleRunEntry const current = std::exchange(runs[i], StyleRunEntry {});
        for (;;) {
            StyleRunEntry& previous = runs[kept - 1];
            if (previous.length == 0) {
                if (merging)
                    (void)merged.Take();   // the text goes with its run
                merging = false;
                RuntimeUnlockObject(std::exchange(previous.run, nullptr));
                if (--kept == 0) {
                    runs[kept++] = current;
                    break;
                }
                // The same entry is tried again against the one before. Lengths 3, 0 and 2 with
                // equal outer styles end as one run of 5.
                continue;
            }
            if (StyleRunsEqual(previous.run, current.run)) {
                // The start and alignment of the earlier entry stand for both. No start needs
                // recomputing: a merged length moves into its neighbour, and a dropped entry had
                // length 0.
                previous.length += current.length;
                if (!merging)
                    merged.Add(text_field(AsStyleRun(previous.run)->text));
                merging = true;
                merged.Add(text_field(AsStyleRun(current.run)->text));
                RuntimeUnlockObject(current.run);
                break;
            }
            // The gathered text belongs to runs[kept - 1], so it must be stored before kept grows.
            end_merge();
            runs[kept++] = current;
            break;
        }
    }
    // The last merge has no later entry to end it. A single empty run stays in the list, since
    // only an entry with a successor is dropped.
    end_merge();
    m_runs.Truncate(kept);
}

// Control comes back after the exception is raised, so callers must return at once on false. The
// run count itself is out of range: InsertRun cannot add at the end, which is AppendRun's task.
bool StyledTextBaseImp::check_index(int32_t index)
{
    if (index < 0 || uint32_t(index) >= m_runs.Count()) {
        RaiseOutOfBoundsException();
        return false;
    }
    return true;
}

// ---- Attributes ----

void StyledTextBaseImp::SetBold(int32_t start, int32_t length, bool value)
{
    // Only the member that fits the attribute is filled, here and in the setters below; set_range
    // reads no other for that code.
    Value v;
    v.flag = value;
    set_range(start, length, v, kStyleBold);
}

void StyledTextBaseImp::SetItalic(int32_t start, int32_t length, bool value)
{
    Value v;
    v.flag = value;
    set_range(start, length, v, kStyleItalic);
}

void StyledTextBaseImp::SetUnderline(int32_t start, int32_t length, bool value)
{
    Value v;
    v.flag = value;
    set_range(start, length, v, kStyleUnderline);
}

void StyledTextBaseImp::SetFont(int32_t start, int32_t length, TALVstring const& value)
{
    Value v;
    v.text = value;
    set_range(start, length, v, kStyleFont);
}

void StyledTextBaseImp::SetSize(int32_t start, int32_t length, int32_t value)
{
    Value v;
    v.number = uint32_t(value);
    set_range(start, length, v, kStyleSize);
}

void StyledTextBaseImp::SetTextColor(int32_t start, int32_t length, uint32_t value)
{
    Value v;
    v.number = value;
    set_range(start, length, v, kStyleTextColor);
}

bool StyledTextBaseImp::GetBooleanRange(int32_t start, int32_t length, bool* mixed, int32_t attribute)
{
    // get_range fills only the member that fits the attribute, so a code of another kind would
    // quietly read a default.
    if (!is_boolean(attribute)) {
        ReportFailedAssertion(kModule, __LINE__, "0", "Trying to get a boolean range on a non-boolean attribute");
        return false;
    }
    return get_range(start, length, mixed, attribute).flag;
}

uint32_t StyledTextBaseImp::GetUInt32Range(int32_t start, int32_t length, bool* mixed, int32_t attribute)
{
    if (!is_number(attribute)) {
        ReportFailedAssertion(kModule, __LINE__, "0", "Trying to get a UInt32 range on a non-UInt32 attribute");
        return 0;
    }
    return get_range(start, length, mixed, attribute).number;
}

TALVstring StyledTextBaseImp::GetStringRange(int32_t start, int32_t length, bool* mixed, int32_t attribute)
{
    if (attribute != kStyleFont && attribute != kStyleText) {
        ReportFailedAssertion(kModule, __LINE__, "0", "Trying to get a string range on a non-string attribute");
        return TALVstring();
    }
    return get_range(start, length, mixed, attribute).text;
}

bool StyledTextBaseImp::GetBold(int32_t start, int32_t length, bool* mixed)
{
    return GetBooleanRange(start, length, mixed, kStyleBold);
}

bool StyledTextBaseImp::GetItalic(int32_t start, int32_t length, bool* mixed)
{
    return GetBooleanRange(start, length, mixed, kStyleItalic);
}

bool StyledTextBaseImp::GetUnderline(int32_t start, int32_t length, bool* mixed)
{
    return GetBooleanRange(start, length, mixed, kStyleUnderline);
}

TALVstring StyledTextBaseImp::GetFont(int32_t start, int32_t length, bool* mixed)
{
    return GetStringRange(start, length, mixed, kStyleFont);
}

int32_t StyledTextBaseImp::GetSize(int32_t start, int32_t length, bool* mixed)
{
    // Undoes the cast made in SetSize, which turns the mixed answer into -1.
    return int32_t(GetUInt32Range(start, length, mixed, kStyleSize));
}

uint32_t StyledTextBaseImp::GetTextColor(int32_t start, int32_t length, bool* mixed)
{
    return GetUInt32Range(start, length, mixed, kStyleTextColor);
}

// ---- Runs ----

int32_t StyledTextBaseImp::RunCount()
{
    NormalizeStyleRuns();
    return int32_t(m_runs.Count());
}

RuntimeObject* StyledTextBaseImp::RunAt(int32_t index)
{
    // Normalised as in RunCount, so the index is checked against the same list that was counted.
    NormalizeStyleRuns();
    if (!check_index(index))
        return nullptr;
    return CloneStyleRun(m_runs.Data()[index].run);
}

void StyledTextBaseImp::InsertRun(RuntimeObject* run, int32_t index)
{
    if (!run) {
        ReportFailedAssertion(kModule, 164, "run");
        return;
    }
    if (!check_index(index))
        return;
    int32_t start = m_runs.Data()[index].start;
    int32_t length = CharacterLength(text_field(AsStyleRun(run)->text));
    // The new entry takes the start of the run it displaces. With lengths 3 and 4, a run of 2
    // inserted at index 1 gives the starts 0, 3 and 5.
    insert_entry(uint32_t(index), { CloneStyleRun(run), start, length, 0 });
    recompute_starts(uint32_t(index), start);
}

void StyledTextBaseImp::AppendRun(RuntimeObject* run)
{
    // The constructor's first run is a new empty one.
    RuntimeObject* copy = run ? CloneStyleRun(run) : CreateInstance(StyleRunDefinition());
    if (!copy)
        return;
    int32_t start = 0;
    // In an empty list, as after RemoveAllRuns, the run starts at 0.
    if (uint32_t count = m_runs.Count())
        start = m_runs.Data()[count - 1].start + m_runs.Data()[count - 1].length;
    m_runs.Append({ copy, start, CharacterLength(text_field(AsStyleRun(copy)->text)), 0 });
}

void StyledTextBaseImp::RemoveRun(int32_t index)
{
    if (!check_index(index))
        return;
    // Read before the entry goes: the next run moves into its place and takes over this start.
    int32_t start = m_runs.Data()[index].start;
    remove_entry(uint32_t(index));
    recompute_starts(uint32_t(index), start);
}

RuntimeObject* StyledTextBaseImp::RunRange(int32_t index)
{
    if (!check_index(index))
        return nullptr;
    StyleRunEntry const& entry = m_runs.Data()[index];
    return NewTextRange(RangeDefinition(), entry.start, entry.length, entry.start + entry.length);
}

// ---- Alignment and text ----

int32_t StyledTextBaseImp::GetAlignment(int32_t start, int32_t length)
{
    NormalizeStyleRuns();
    StyleRunSpan span = FindStyleRunRange(start, length);
    // The run at the start of the range answers for all of it; differing alignments are not
    // reported. An empty list gives 0.
    if (m_runs.Count() == 0 || uint32_t(span.first) >= m_runs.Count())
        return 0;
    return m_runs.Data()[span.first].alignment;
}

void StyledTextBaseImp::SetAlignment(int32_t start, int32_t length, int32_t value)
{
    NormalizeStyleRuns();
    StyleRunSpan span = FindStyleRunRange(start, length);
    // Runs are not split here: one that the range covers only in part takes the value as a whole.
    for (int32_t i = span.first; i <= span.last && i < int32_t(m_runs.Count()); ++i)
        m_runs.Data()[i].alignment = value;
}

TALVstring StyledTextBaseImp::Text()
{
    NormalizeStyleRuns();
    StringConcatenation text;
    // A filler made by set_range has length but no text, so it adds nothing here.
    for (uint32_t i = 0; i < m_runs.Count(); ++i)
        text.Add(text_field(AsStyleRun(m_runs.Data()[i].run)->text));
    return text.Take();
}
