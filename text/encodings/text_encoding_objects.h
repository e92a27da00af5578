// text/encodings/text_encoding_objects.h
//
// The language's view of text encodings: the built-in classes TextEncoding
// and TextConverter, the hidden class _Encodings behind the Encodings module,
// one shared TextEncoding object per encoding value, and the global methods
// around them. Nothing here raises: unknown encodings give nil objects,
// impossible converters nil, failed conversions the empty string.
#pragma once

#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

#include <cstddef>
#include <cstdint>

// Instance layouts, read by compiled code through the class records.
struct TextEncodingObject {
    RuntimeObject header;
    int32_t base;      // base number, or a whole value for objects made from one
    int32_t variant;   // shown only
    int32_t format;    // 0 UTF-16, 1 UTF-7, 2 UTF-8, 3 UCS-4
    uint32_t value;    // the value strings carry
};
static_assert(sizeof(TextEncodingObject) == 40);
static_assert(offsetof(TextEncodingObject, base) == 24);
static_assert(offsetof(TextEncodingObject, value) == 36);

struct TextConverterObject {
    RuntimeObject header;
    uint32_t source;
    uint32_t target;
};
static_assert(sizeof(TextConverterObject) == 32);
static_assert(offsetof(TextConverterObject, source) == 24);

// The value of an encoding triple: the base, except that base 0x100 with
// format 2 is UTF-8.
uint32_t EncodingValueOfTriple(uint32_t base, uint32_t format);
// The encoding that GuessJapaneseEncoding finds: 0x0820 ISO-2022-JP, 0x0920
// EUC-JP, 0x0A01 Shift_JIS, or kEncodingUnknown when nothing decides.
uint32_t GuessJapaneseEncodingValue(uint8_t const* bytes, uint32_t length);

ObjectDefinition* TextEncodingDefinition();
ObjectDefinition* TextConverterDefinition();
ObjectDefinition* EncodingsDefinition();

extern "C" {
// The shared object of a value with one reference for the caller; nil for
// kEncodingUnknown.
RuntimeObject* GetEncodingObjectFromCode(uint32_t value);
// The object's value; kEncodingUnknown for nil.
uint32_t GetEncodingFromTEObject(RuntimeObject* encoding);

// TextEncoding members.
int32_t textEncodingBaseGetter(RuntimeObject* self, int32_t parameter);
int32_t textEncodingVariantGetter(RuntimeObject* self, int32_t parameter);
int32_t textEncodingFormatGetter(RuntimeObject* self, int32_t parameter);
StringRecord* textEncodingInternetName(RuntimeObject* self, int32_t parameter);
StringRecord* TextEncodingChr(RuntimeObject* self, int32_t codePoint);
bool TextEncodingEquals(RuntimeObject* self, RuntimeObject* other);

// TextConverter members.
StringRecord* textConverterConvert(RuntimeObject* self, StringRecord* text);
void textConverterClear(RuntimeObject* self);
void textConverterDestructor(RuntimeObject* self);

// _Encodings members: the property number (1 to 92) is the parameter.
RuntimeObject* EncodingsGetter(RuntimeObject* self, int32_t parameter);
RuntimeObject* EncodingsGetFromCode(RuntimeObject* self, int32_t code);

// Global methods. Strings and objects in arguments are borrowed; results
// carry one reference for the caller.
RuntimeObject* GetEncodingsObject();
RuntimeObject* StringGetEncoding(StringRecord* text);
StringRecord* StringSetEncoding(StringRecord* text, RuntimeObject* encoding);
StringRecord* StringConvertEncoding(StringRecord* text, RuntimeObject* encoding);
RuntimeObject* getTextEncoding(int32_t base, int32_t variant, int32_t format);
RuntimeObject* getInternetTextEncoding(StringRecord* name);
RuntimeObject* getFontTextEncoding(StringRecord* name);
RuntimeObject* getTextConverter(RuntimeObject* input, RuntimeObject* output);
RuntimeObject* guessJapaneseEncoding(StringRecord* text);
}
