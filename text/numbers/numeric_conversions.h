// text/numbers/numeric_conversions.h
//
// Conversions between 32- and 64-bit integers, Single, Double and Currency (a
// signed 64-bit count of ten-thousandths). Float-to-integer conversions
// truncate toward zero; NaN gives 0 and values beyond the target's range give
// its nearest end instead of an undefined result. The conversions to floating
// point return Doubles (on the x87 stack, as compiled code expects).
#pragma once

#include <cstdint>

extern "C" {
double RuntimeCvtSInt32ToReal64(int32_t value);
double RuntimeCvtUInt32ToReal64(uint32_t value);
double RuntimeCvtSInt64ToReal64(int64_t value);
double RuntimeCvtUInt64ToReal64(uint64_t value);
int64_t RuntimeCvtSInt32ToCurrency(int32_t value);
int64_t RuntimeCvtUInt32ToCurrency(uint32_t value);
int64_t RuntimeCvtSInt64ToCurrency(int64_t value);
int64_t RuntimeCvtUInt64ToCurrency(uint64_t value);
int32_t RuntimeCvtReal32ToSInt32(float value);
int32_t RuntimeCvtReal64ToSInt32(double value);
uint32_t RuntimeCvtReal32ToUInt32(float value);
uint32_t RuntimeCvtReal64ToUInt32(double value);
int64_t RuntimeCvtReal32ToSInt64(float value);
int64_t RuntimeCvtReal64ToSInt64(double value);
uint64_t RuntimeCvtReal32ToUInt64(float value);
uint64_t RuntimeCvtReal64ToUInt64(double value);
int64_t RuntimeCvtReal32ToCurrency(float value);
int64_t RuntimeCvtReal64ToCurrency(double value);
int32_t RuntimeCvtCurrencyToSInt32(int64_t count);
uint32_t RuntimeCvtCurrencyToUInt32(int64_t count);
int64_t RuntimeCvtCurrencyToSInt64(int64_t count);
uint64_t RuntimeCvtCurrencyToUInt64(int64_t count);
double RuntimeCvtCurrencyToReal64(int64_t count);
}

// Truncation toward zero to a signed 64-bit value; NaN gives 0, values out of
// range the nearest end.
int64_t TruncateToSInt64(double value);
