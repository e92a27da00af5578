// text/locale_separators.h: the user locale's number, date and time
// separators, as UTF-8 strings.
#pragma once

#include "runtime/strings/string_record.h"

// Fills each separator asked for (a nil pointer asks for nothing); a
// separator the locale does not give (or gives longer than three characters)
// is nil.
void LocaleNumberSeparators(TALVstring* thousands, TALVstring* decimal, TALVstring* date,
                            TALVstring* time);
