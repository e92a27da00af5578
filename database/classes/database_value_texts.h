// database/classes/database_value_texts.h
//
// The texts of database values and their exact readings: the date and time
// texts of the user's locale formatter, the decimal text of a Currency, and
// integer and Currency values read from text without passing through a
// double (which would lose digits beyond 2^53).
#pragma once

#include "runtime/strings/string_record.h"

#include <cstdint>
#include <optional>
#include <string_view>

// "yyyy-MM-dd" by the user locale's date formatter; "0-00-00" when the
// formatter refuses the date (month 0, say). Tagged ASCII.
TALVstring DatabaseDateText(uint16_t year, uint16_t month, uint16_t day);
// "HH:mm:ss" (hours 00 to 23) by the time formatter; "00:00:00" when it
// refuses the time. Tagged ASCII.
TALVstring DatabaseTimeText(uint16_t hour, uint16_t minute, uint16_t second);

// The decimal value of a count of ten-thousandths: "1.5", "-0.0001", "12"
// (no trailing zeros, no point without a fraction). Tagged ASCII.
TALVstring CurrencyDecimalText(int64_t count);

// An optionally signed decimal integer, blanks around it allowed and
// nothing else; nothing when the text is not one or does not fit 64 bits.
std::optional<int64_t> ParseInt64Text(std::string_view text);
// An optionally signed decimal number with at most one point, blanks
// around it allowed, as a count of ten-thousandths (further decimals cut
// toward zero); nothing when the text is not one or does not fit.
std::optional<int64_t> ParseCurrencyText(std::string_view text);

// A double truncated toward zero to 64 bits; outside the range (NaN too)
// the smallest 64-bit value.
int64_t TruncateToInt64(double value);
