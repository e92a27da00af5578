// runtime/utility.h
//
// Small routines shared by the whole runtime: the callback-driven sort, the
// byte-string wrappers, the two byte-range comparisons behind string
// comparison, decimal parsing and number text, character codes and byte order.
#pragma once

#include "runtime/strings/string_record.h"

#include <cstdint>
#include <string_view>

using SortCompare = int (*)(int32_t i, int32_t j, void* context);
using SortSwap = void (*)(int32_t i, int32_t j, void* context);

extern "C" {
void SortWithCallbacks(int32_t first, int32_t end, SortCompare compare, SortSwap swap,
                       void* context);

uint32_t CStringLength(char const* text);
char* CStringDuplicate(char const* text);   // release with PtrDispose
int CStringCompare(char const* a, char const* b);
int CStringCompareUnchecked(char const* a, char const* b);
double CStringToDouble(char const* text);

// Nil bytes are allowed where the length is 0. Called directly, without the
// PLT (the string record's comparisons answer equal texts without any set-up).
__attribute__((visibility("hidden"))) int CompareBytes(uint8_t const* a, uint32_t lengthA, uint8_t const* b,
                                                       uint32_t lengthB);
__attribute__((visibility("hidden"))) int CompareBytesNoCase(uint8_t const* a, uint32_t lengthA, uint8_t const* b,
                                                             uint32_t lengthB);

int32_t CStringToInteger(char const* text);

uint16_t BytesToTwoCharCode(uint8_t const* bytes);
uint32_t BytesToOSType(uint8_t const* bytes);

void SwapBytes(void* bytes, uint32_t count);
uint16_t ByteSwap16(uint16_t value);
uint16_t ByteSwapUInt16(uint16_t value);
uint32_t ByteSwap32(uint32_t value);
uint32_t ByteSwapUInt32(uint32_t value);
double ByteSwap64(double value);
}

// True when the zero-terminated name and `other` are the same text with
// ASCII letters compared without case (the rule for names of runtime
// functions and libraries).
bool EqualsIgnoringAsciiCase(char const* name, std::string_view other);

// Number and code texts, tagged ASCII.
TALVstring Int32ToString(int32_t value);
TALVstring Int64ToString(int64_t value);
TALVstring UInt64ToString(uint64_t value);
TALVstring UInt32ToHexString(uint32_t value);
TALVstring TwoCharCodeToString(uint16_t code);
TALVstring OSTypeToString(uint32_t code);

// The 256-entry case-folding table of the unequal-length comparison path.
extern uint8_t const kCaseFoldTable[256];
