// text/strings/string_compare.h
//
// String comparison: StrComp (mode 0 by bytes, any other mode by the user's
// collation with case significant) and the comparison behind the compiled
// string operators, which ignores case. Results are -1, 0 or 1; nil is the
// empty string and sorts first.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>

extern "C" {
int32_t StringStrCompare(StringRecord* a, StringRecord* b, int32_t compareMode);
int32_t RuntimeStringCompare(StringRecord* a, StringRecord* b);
}

// Compares two texts of the ANSI code page by the user's collation (flags
// of CompareStringW: 1 ignores case); texts the collation finds equal are
// ordered by length.
int LocaleCompareStrings(char const* a, uint32_t aLength, char const* b, uint32_t bLength,
                         uint32_t flags);
