// text/styled/styled_text_objects.h
//
// The instance layouts of StyleRun, Range, Paragraph and StyledText, their
// definitions and the entry points of the four classes. Positions and
// lengths count characters from 0. Arguments are borrowed; results carry one
// reference for the caller.
#pragma once

#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

#include <cstddef>
#include <cstdint>

// Fixes the memory layout of the styled text instances and declares the calls that work on them.
// An instance starts with its RuntimeObject header, so a RuntimeObject pointer can be viewed as
// the concrete struct by a plain cast. A StyledText instance holds little more than a pointer to
// its implementation. Callers address styles by start and length, and runs and paragraphs by
// index; runs, ranges and paragraphs travel through these calls as RuntimeObject pointers.
class StyledTextBaseImp;

// The three flags fill bytes 24 to 26. Byte 27 is padding, because textColor needs a 4-byte
// boundary and so starts at 28.
struct StyleRunObject {
    RuntimeObject header;
    uint8_t bold;
    uint8_t italic;
    uint8_t underline;
    uint32_t textColor;
    StringRecord* font;
    int32_t size;
    StringRecord* text;
};
// The checks pin every field, so an inserted, resized or reordered member stops the build instead
// of silently shifting the ones after it.
static_assert(offsetof(StyleRunObject, bold) == 24);
static_assert(offsetof(StyleRunObject, italic) == 25);
static_assert(offsetof(StyleRunObject, underline) == 26);
static_assert(offsetof(StyleRunObject, textColor) == 28);
static_assert(offsetof(StyleRunObject, font) == 32);
// With font at 32 and size at 36, a pointer has 4 bytes, so the layout holds only for a 32-bit
// target.
static_assert(offsetof(StyleRunObject, size) == 36);
static_assert(offsetof(StyleRunObject, text) == 40);
static_assert(sizeof(StyleRunObject) == 44);

struct RangeObject {
    RuntimeObject header;
    int32_t startPos;
    int32_t endPos;   // stored when the range is made; EndPos reads start + length
    // Kept beside endPos, so code that changes one has to consider the other: start 5 with length
    // 3 ends at 8.
    int32_t length;
};
static_assert(offsetof(RangeObject, startPos) == 24);
static_assert(offsetof(RangeObject, endPos) == 28);
static_assert(offsetof(RangeObject, length) == 32);
static_assert(sizeof(RangeObject) == 36);

struct ParagraphObject {
    // Must stay the first member. The range's header is then also the paragraph's header, and
    // AsRange works on a Paragraph as well as on a Range.
    RangeObject range;
    int32_t alignment;
};
static_assert(offsetof(ParagraphObject, alignment) == 36);
static_assert(sizeof(ParagraphObject) == 40);

struct StyledTextObject {
    RuntimeObject header;
    StyledTextBaseImp* implementation;
    // A flag beside the pointer, because an instance can refer to an implementation without owning
    // it. The 3 bytes after it are padding that brings the size to 32.
    uint8_t ownsImplementation;
};
static_assert(offsetof(StyledTextObject, implementation) == 24);
static_assert(offsetof(StyledTextObject, ownsImplementation) == 28);
static_assert(sizeof(StyledTextObject) == 32);

// The underlying type is fixed to match ParagraphObject::alignment and the alignment argument of
// StyledTextSetAlignment, so values pass between them without conversion.
enum : int32_t {
    kAlignDefault = 0,
    kAlignLeft = 1,
    kAlignCenter = 2,
    kAlignRight = 3,
};

ObjectDefinition* StyledTextDefinition();
ObjectDefinition* StyleRunDefinition();
ObjectDefinition* RangeDefinition();
ObjectDefinition* ParagraphDefinition();

// The cast checks neither the class nor nil. The caller must already know that the object is a
// StyleRun; a wrong object would be read at the wrong offsets.
inline StyleRunObject* AsStyleRun(RuntimeObject* object) { return reinterpret_cast<StyleRunObject*>(object); }
inline RangeObject* AsRange(RuntimeObject* object) { return reinterpret_cast<RangeObject*>(object); }

// A new Range (or Paragraph, by its definition) over start and length.
RuntimeObject* NewTextRange(ObjectDefinition* definition, int32_t start, int32_t length, int32_t end);

extern "C" {
// C linkage gives these functions unmangled names, so none can be overloaded. That is why each
// style property has its own pair of names.
void RegisterStyledTextClasses();

void StyledTextClassInitializer(RuntimeObject* self);
void StyledTextClassFinalizer(RuntimeObject* self);
StringRecord* StyledTextGetter(RuntimeObject* self);
void StyledTextSetter(RuntimeObject* self, StringRecord* text);
bool StyledTextGetBold(RuntimeObject* self, int32_t start, int32_t length);
void StyledTextSetBold(RuntimeObject* self, int32_t start, int32_t length, bool value);
bool StyledTextGetItalic(RuntimeObject* self, int32_t start, int32_t length);
void StyledTextSetItalic(RuntimeObject* self, int32_t start, int32_t length, bool value);
bool StyledTextGetUnderline(RuntimeObject* self, int32_t start, int32_t length);
void StyledTextSetUnderline(RuntimeObject* self, int32_t start, int32_t length, bool value);
StringRecord* StyledTextGetFont(RuntimeObject* self, int32_t start, int32_t length);
void StyledTextSetFont(RuntimeObject* self, int32_t start, int32_t length, StringRecord* value);
int32_t StyledTextGetSize(RuntimeObject* self, int32_t start, int32_t length);
void StyledTextSetSize(RuntimeObject* self, int32_t start, int32_t length, int32_t value);
uint32_t StyledTextGetColor(RuntimeObject* self, int32_t start, int32_t length);
void StyledTextSetColor(RuntimeObject* self, int32_t start, int32_t length, uint32_t value);
int32_t StyledTextRunCountGetter(RuntimeObject* self);
RuntimeObject* StyledTextRunGetter(RuntimeObject* self, int32_t index);
RuntimeObject* TextRangeGetter(RuntimeObject* self, int32_t index);
void InsertStyledTextRun(RuntimeObject* self, RuntimeObject* run, int32_t index);
void AppendStyledTextRun(RuntimeObject* self, RuntimeObject* run);
void RemoveStyledTextRun(RuntimeObject* self, int32_t index);
int32_t StyledTextParagraphCountGetter(RuntimeObject* self);
RuntimeObject* StyledTextParagraphGetter(RuntimeObject* self, int32_t index);
void StyledTextSetAlignment(RuntimeObject* self, int32_t index, int32_t alignment);

void StyleRunTLConstructor(RuntimeObject* self, StringRecord* text);
int32_t RangeEndPosGetter(RuntimeObject* self, int32_t parameter);
}
