// text/variant/variant_types_and_hashes.cpp
//
// What a Variant is: VarType by the class of the object (one answer a
// class, cached), the hashes (the word hash of a value's bytes, the
// case-insensitive text hash, an object's identity), and the look-up of a
// class's Operator_Hash and Operator_Convert methods by their signature
// texts, also cached a class. The caches are never invalidated: class
// records live until the process ends.
#include "text/variant/variant_values.h"

#include "runtime/application/common_globals.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/memory/int_key_hash.h"
#include "runtime/objects/class_registry.h"
#include "text/dates/date_class.h"

#include <cstring>

namespace {

// Finds out what kind of value an object holds and which function hashes or converts it, and
// computes the hashes the boxed classes use. VarType and find_operator look first in a cache keyed
// by the class address, and fall back on a chain of class tests or a scan of signature texts.
// VariantHash builds on both: it prefers the class's own hash operator, then the seconds of a
// Date, then the object's address. Addresses are stored as 32-bit words, both as keys and as
// results, so classes and functions must lie within 32-bit addresses.
uint32_t word_of(void const* pointer) { return uint32_t(reinterpret_cast<uintptr_t>(pointer)); }

IntKeyHash& var_type_cache()
{
    static IntKeyHash* s_cache = new IntKeyHash();   // lives as long as the classes
    return *s_cache;
}

IntKeyHash& hash_operator_cache()
{
    static IntKeyHash* s_cache = new IntKeyHash();
    return *s_cache;
}

// Only ASCII letters fold; bytes from 0x80 up pass unchanged.
uint8_t fold(uint8_t byte) { return byte >= 'a' && byte <= 'z' ? uint8_t(byte - 32) : byte; }

// True when the signature text holds the pattern anywhere, letter case
// ignored.
bool signature_contains(StringRecord const* signature, char const* pattern, uint32_t patternLength)
{
    // Besides nil, this stops a short signature from making the unsigned subtraction below wrap to
    // a huge last start.
    if (!signature || signature->length < patternLength)
        return false;
    auto const* text = reinterpret_cast<uint8_t const*>(StringRecordCString(signature));
    uint32_t const last = signature->length - patternLength;
    for (uint32_t start = 0; start <= last; ++start) {
        uint32_t k = 0;
        while (k < patternLength && fold(text[start + k]) == fold(uint8_t(pattern[k])))
            ++k;
        if (k == patternLength)
            return true;
    }
    return false;
}

// The first match in table order wins; a nil table gives nil.
void* find_in_table(MethodEntry const* table, int32_t count, char const* pattern, uint32_t patternLength)
{
    for (int32_t i = 0; table && i < count; ++i) {
        if (signature_contains(table[i].signature, pattern, patternLength))
            return table[i].function;
    }
    return nullptr;
}

// The methods first, then the accessors, where the methods of built-in
// classes stand.
void* find_operator(RuntimeObject* object, char const* pattern, IntKeyHash& cache)
{
    if (!object || !object->classPtr)
        return nullptr;
    RuntimeClass* const theClass = object->classPtr;
    uint32_t found = 0;
    // A stored 0 is an answer too: the class is known to lack the operator. The key holds the
    // class but not the pattern, so each pattern needs a cache of its own.
    if (cache.Lookup(word_of(theClass), &found))
        return reinterpret_cast<void*>(uintptr_t(found));
    uint32_t const length = uint32_t(std::strlen(pattern));
    void* function = find_in_table(theClass->methodTable, theClass->methodCount, pattern, length);
    if (!function)
        function = find_in_table(theClass->accessorTable, theClass->accessorCount, pattern, length);
    cache.Set(word_of(theClass), word_of(function));
    return function;
}

int32_t classify(RuntimeObject* object)
{
    struct Test {
        ObjectDefinition* (*definition)();
        int32_t code;
    };
    static constexpr Test kTests[] = {
        { VariantInt32Definition, kVarTypeInteger },   { VariantUInt32Definition, kVarTypeInteger },
        { VariantInt64Definition, kVarTypeLong },      { VariantUInt64Definition, kVarTypeLong },
        { VariantStringDefinition, kVarTypeString },   { VariantSingleDefinition, kVarTypeSingle },
        { VariantDoubleDefinition, kVarTypeDouble },   { VariantBooleanDefinition, kVarTypeBoolean },
        { VariantColorDefinition, kVarTypeColor },     { DateDefinition, kVarTypeDate },
        { VariantCurrencyDefinition, kVarTypeCurrency },
    };
    // Signed and unsigned boxes share a code, so VarType cannot tell Int32 from UInt32. A class
    // that matches no test counts as a plain object.
    for (Test const& test : kTests) {
        if (RuntimeObjectIsaDefinition(object, test.definition()))
            return test.code;
    }
    return kVarTypeObject;
}

} // namespace

uint32_t ValueBlockHash(void const* bytes, uint32_t count)
{
    uint32_t words[2] = {};
    // Reads exactly 8 or 4 bytes, so a block must have at least 4. On a little-endian machine
    // Int32 1 and Int64 1 both hash to 65536, but -1 gives 0xFFFFFFFF as Int32 and 0 as Int64.
    std::memcpy(words, bytes, count >= 8 ? 8 : 4);
    uint32_t hash = (words[0] << 16) | (words[0] >> 16);
    if (count >= 8)
        hash ^= words[1];
    return hash;
}

uint32_t TextHash(StringRecord const* text)
{
    if (!text)
        return 0;
    auto const* bytes = reinterpret_cast<uint8_t const*>(StringRecordCString(text));
    uint32_t hash = 0;
    // Bytes are folded, then sign-extended, and the sum wraps in 32 bits. "Ab" and "ab" both give
    // 65 * 31 + 66 = 2081.
    for (uint32_t i = 0; i < text->length; ++i)
        hash = hash * 31u + uint32_t(int32_t(int8_t(fold(bytes[i]))));
    return hash;
}

void* FindConvertOperator(RuntimeObject* object, char const* code, IntKeyHash& cache)
{
    // The prefix is 17 characters, the code is cut at 4 and the ending adds 3, so at most 24 and
    // the terminator go into the 32 bytes.
    char pattern[32] = "Operator_Convert%";
    std::strncat(pattern, code, 4);
    std::strcat(pattern, "%o<");
    return find_operator(object, pattern, cache);
}

extern "C" {

int32_t VarType(RuntimeObject* variant)
{
    if (!variant)
        return kVarTypeNil;
    uint32_t code = 0;
    if (var_type_cache().Lookup(word_of(variant->classPtr), &code))
        return int32_t(code);
    int32_t const found = classify(variant);
    var_type_cache().Set(word_of(variant->classPtr), uint32_t(found));
    return found;
}

void* FindHashOperator(RuntimeObject* object)
{
    return find_operator(object, "Operator_Hash%i4%o<", hash_operator_cache());
}

int32_t VariantHash(RuntimeObject* variant)
{
    if (!variant)
        return 0;
    // The function is called through a bare cast, so an Operator_Hash must take the object alone
    // and return an Int32.
    if (void* function = FindHashOperator(variant))
        return reinterpret_cast<int32_t (*)(RuntimeObject*)>(function)(variant);
    // Dates hash by value, so two objects with the same total seconds agree.
    if (VarType(variant) == kVarTypeDate) {
        double const seconds = dateTotalSecondsGetter(variant, 0);
        return int32_t(ValueBlockHash(&seconds, 8));
    }
    // Hashes the pointer itself, not what it points to: two distinct objects are told apart even
    // with equal contents.
    return int32_t(ValueBlockHash(&variant, 4));
}

bool IsNull(RuntimeObject* variant) { return variant == nullptr; }

void RaiseTypeMismatch() { RuntimeRaiseNewException(TypeMismatchExceptionDefinition()); }

} // extern "C"
