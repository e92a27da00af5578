// text/numbers/locale_separators.h: the user locale's number, date and time
// separators, as UTF-8 strings.
#pragma once

#include "platform/text/nls.h"
#include "runtime/strings/string_record.h"

#include <string_view>

// One separator in UTF-8 without a string record, for callers that ask on
// every call (Format): at most three characters of the locale.
class LocaleSeparator {
public:
    // Empty when the locale does not give the item (or gives it longer
    // than three characters).
    explicit LocaleSeparator(LCTYPE item);
    std::string_view text() const { return std::string_view(m_bytes, m_length); }

private:
    char m_bytes[12];
    size_t m_length { 0 };
};

// The thousands and the decimal separator as Format uses them: asked of
// the locale once, and again only after the locale, the code page or the
// system family has changed.
struct FormatSeparators {
    LocaleSeparator thousands;
    LocaleSeparator decimal;
};
FormatSeparators const& LocaleFormatSeparators();

// Fills each separator asked for (a nil pointer asks for nothing); a
// separator the locale does not give (or gives longer than three characters)
// is nil.
void LocaleNumberSeparators(TALVstring* thousands, TALVstring* decimal, TALVstring* date,
                            TALVstring* time);
