// text/styled/style_run_storage.h
//
// StyledTextBaseImp: the style runs of a styled text, in order. Each entry
// owns one StyleRun (attributes and text) and carries the run's start and
// length in characters and its paragraph alignment. Invariant: each start is
// the sum of the lengths before it. Setting an attribute over a range splits
// the runs at the range's ends; normalising merges neighbours of equal style
// and drops empty runs. Runs handed in are copied and runs handed out are new
// copies, so no StyleRun is shared with callers.
#pragma once

#include "runtime/memory/simple_vector.h"
#include "runtime/strings/string_record.h"
#include "runtime/talvex_abi.h"

#include <cstdint>

struct StyleRunEntry {
    RuntimeObject* run { nullptr };   // one reference
    int32_t start { -1 };
    int32_t length { 0 };
    int32_t alignment { 0 };
};

// Attribute codes of the range operations.
enum StyleAttribute : int32_t {
    kStyleBold = 0,
    kStyleItalic = 1,
    kStyleUnderline = 2,
    kStyleTextColor = 3,
    kStyleFont = 4,
    kStyleSize = 5,
    kStyleText = 6,   // read only
};

// The runs that a range touches: first and last index, last = -1 for none
// and the run count when the range reaches past the last run.
struct StyleRunSpan {
    int32_t first;
    int32_t last;
};

// How a copy of a run takes its text.
enum class RunTextCut { Whole, Left, Right };

// A new StyleRun with the source's attributes and its text cut as asked
// (characters); the text keeps the source's encoding.
RuntimeObject* CloneStyleRun(RuntimeObject* source, RunTextCut cut = RunTextCut::Whole, int32_t count = 0);
// Bold, Italic, Underline, Size, TextColor and Font (ignoring case) equal.
bool StyleRunsEqual(RuntimeObject* a, RuntimeObject* b);

class StyledTextBaseImp {
public:
    // One empty run.
    StyledTextBaseImp();
    virtual ~StyledTextBaseImp();
    StyledTextBaseImp(StyledTextBaseImp const&) = delete;
    StyledTextBaseImp& operator=(StyledTextBaseImp const&) = delete;

    virtual void SetBold(int32_t start, int32_t length, bool value);
    virtual void SetItalic(int32_t start, int32_t length, bool value);
    virtual void SetUnderline(int32_t start, int32_t length, bool value);
    virtual void SetFont(int32_t start, int32_t length, TALVstring const& value);
    virtual void SetSize(int32_t start, int32_t length, int32_t value);
    virtual void SetTextColor(int32_t start, int32_t length, uint32_t value);
    // Over runs that differ: true, the empty string or -1, with *mixed true.
    virtual bool GetBold(int32_t start, int32_t length, bool* mixed);
    virtual bool GetItalic(int32_t start, int32_t length, bool* mixed);
    virtual bool GetUnderline(int32_t start, int32_t length, bool* mixed);
    virtual TALVstring GetFont(int32_t start, int32_t length, bool* mixed);
    virtual int32_t GetSize(int32_t start, int32_t length, bool* mixed);
    virtual uint32_t GetTextColor(int32_t start, int32_t length, bool* mixed);
    // The three get-range forms behind the getters, by attribute code: a
    // code of another kind is reported and gives false, 0 or the empty string.
    bool GetBooleanRange(int32_t start, int32_t length, bool* mixed, int32_t attribute);
    uint32_t GetUInt32Range(int32_t start, int32_t length, bool* mixed, int32_t attribute);
    TALVstring GetStringRange(int32_t start, int32_t length, bool* mixed, int32_t attribute);
    virtual int32_t RunCount();
    // A bad index raises OutOfBoundsException and gives nil.
    virtual RuntimeObject* RunAt(int32_t index);
    virtual void InsertRun(RuntimeObject* run, int32_t index);
    virtual void AppendRun(RuntimeObject* run);
    virtual void RemoveRun(int32_t index);
    virtual RuntimeObject* RunRange(int32_t index);
    virtual int32_t GetAlignment(int32_t start, int32_t length);
    virtual void SetAlignment(int32_t start, int32_t length, int32_t value);
    virtual void Changed() { }

    // The texts of all runs joined, after normalising.
    TALVstring Text();
    // Releases every run; the list is then empty.
    void RemoveAllRuns();

    StyleRunSpan FindStyleRunRange(int32_t start, int32_t length) const;
    void NormalizeStyleRuns();
    SimpleVector<StyleRunEntry> const& Entries() const { return m_runs; }

private:
    struct Value {
        bool flag { false };
        uint32_t number { 0 };
        TALVstring text;
    };

    void set_range(int32_t start, int32_t length, Value const& value, int32_t attribute);
    // The common value, or the mixed answer, of an attribute code that the
    // caller has checked.
    Value get_range(int32_t start, int32_t length, bool* mixed, int32_t attribute);
    void insert_entry(uint32_t index, StyleRunEntry entry);
    void remove_entry(uint32_t index);
    void recompute_starts(uint32_t from, int32_t start);
    bool check_index(int32_t index);

    SimpleVector<StyleRunEntry> m_runs;
};
