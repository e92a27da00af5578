// text/strings/string_compare.cpp: StrComp, the operator comparison and the locale
// comparison of ANSI text.
#include "text/strings/string_compare.h"

#include "platform/text/nls.h"
#include "runtime/memory/memory.h"
#include "runtime/strings/string_record.h"
#include "runtime/windows_helpers.h"
#include "text/encodings/text_encoding.h"
#include "text/encodings/unicode_case.h"

#include <cstring>

namespace {

// Wide form of an ANSI text: short texts in a buffer on the stack, longer
// ones in a block of their own.
class WideText {
public:
    WideText(char const* bytes, uint32_t length)
    {
        if (length < kShort) {
            m_units = m_short;
            if (widen_ascii(bytes, length))
                return;
            m_count = length ? MultiByteToWideChar(CP_ACP, 0, bytes, int(length), m_short, kShort)
                             : 0;
            if (m_count < 0)
                m_count = 0;
        } else {
            m_block = MultiByteToNewWideString(bytes, int32_t(length), &m_count, CP_ACP);
            m_units = m_block;
        }
    }
    ~WideText()
    {
        if (m_block)
            RuntimeFreeBlock(m_block);
    }
    WideText(WideText const&) = delete;
    WideText& operator=(WideText const&) = delete;

    char16_t const* units() const { return m_units; }
    int32_t count() const { return m_count; }

private:
    // Every ANSI code page keeps the ASCII bytes as they are: a pure-ASCII
    // text widens unit by unit, without the code page.
    bool widen_ascii(char const* bytes, uint32_t length)
    {
        for (uint32_t i = 0; i < length; ++i) {
            if (uint8_t(bytes[i]) >= 0x80)
                return false;
            m_short[i] = char16_t(uint8_t(bytes[i]));
        }
        m_count = int32_t(length);
        return true;
    }

    static constexpr int kShort = 128;
    char16_t m_short[kShort];
    char16_t* m_block = nullptr;
    char16_t const* m_units = nullptr;
    int32_t m_count = 0;
};

int from_collation(int result, int32_t aLength, int32_t bLength)
{
    if (result == CSTR_LESS_THAN)
        return -1;
    if (result == CSTR_GREATER_THAN)
        return 1;
    if (result == CSTR_EQUAL)
        return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
    return 0;
}

// Two records, neither nil, by their bytes. Out of line, so that StrComp's
// quick equality sets up nothing that only this part needs.
[[gnu::noinline]] int compare_bytes(StringRecord const* a, StringRecord const* b)
{
    uint32_t la = a->length;
    uint32_t lb = b->length;
    int order = std::memcmp(a->data + 1, b->data + 1, la < lb ? la : lb);
    if (order != 0)
        return order < 0 ? -1 : 1;
    return la < lb ? -1 : la > lb ? 1 : 0;
}

// Two records of one encoding with the same bytes are equal under every
// comparison here, and are found so without a reference taken or a
// collation asked.
bool same_text_quickly(StringRecord const* a, StringRecord const* b)
{
    return a->encoding == b->encoding && MatchTextQuickly(a, b) == QuickMatch::Equal;
}

int compare_in(uint32_t encoding, StringRecord const* a, StringRecord const* b, bool ignoreCase)
{
    char const* aText = StringRecordCString(a);
    char const* bText = StringRecordCString(b);
    uint32_t aLength = StringRecordLength(a);
    uint32_t bLength = StringRecordLength(b);
    auto const* aBytes = reinterpret_cast<uint8_t const*>(aText);
    auto const* bBytes = reinterpret_cast<uint8_t const*>(bText);
    if (encoding == kEncodingUTF8)
        return UTF8Compare(aBytes, aLength, bBytes, bLength, ignoreCase);
    if (encoding == kEncodingUTF16)
        return UTF16Compare(aBytes, aLength, bBytes, bLength, ignoreCase);
    return LocaleCompareStrings(aText, aLength, bText, bLength,
                                ignoreCase ? uint32_t(NORM_IGNORECASE) : 0u);
}

int compare_text(StringRecord* aRecord, StringRecord* bRecord, bool ignoreCase)
{
    // Texts of one encoding (the usual case, as in a sort) are compared
    // where they are, without taking references.
    if (aRecord->encoding == bRecord->encoding)
        return compare_in(aRecord->encoding, aRecord, bRecord, ignoreCase);
    TALVstring a = TALVstring::share(aRecord);
    TALVstring b = TALVstring::share(bRecord);
    uint32_t encoding = StringsToCommonEncoding(&a, &b);
    return compare_in(encoding, a.record(), b.record(), ignoreCase);
}

// The same record (two nils too) is equal; otherwise nil sorts first.
int order_of_nil(StringRecord const* a, StringRecord const* b) { return a == b ? 0 : !a ? -1 : 1; }

} // namespace

int LocaleCompareStrings(char const* a, uint32_t aLength, char const* b, uint32_t bLength,
                         uint32_t flags)
{
    if (SystemIsWindowsNT()) {
        WideText wa(a, aLength);
        WideText wb(b, bLength);
        int result = CompareStringW(LOCALE_USER_DEFAULT, flags, wa.units(), wa.count(), wb.units(),
                                    wb.count());
        return from_collation(result, wa.count(), wb.count());
    }
    int result = CompareStringA(LOCALE_USER_DEFAULT, flags, a, int(aLength), b, int(bLength));
    return from_collation(result, int32_t(aLength), int32_t(bLength));
}

extern "C" {

int32_t StringStrCompare(StringRecord* a, StringRecord* b, int32_t compareMode)
{
    if (a == b || !a || !b)
        return order_of_nil(a, b);
    if (same_text_quickly(a, b))
        return 0;
    // The mode is read from its argument slot only here, so that it holds no
    // register through the quick equality above.
    asm("" : "+m"(compareMode));
    if (compareMode == 0)
        return compare_bytes(a, b);
    return compare_text(a, b, false);
}

int32_t RuntimeStringCompare(StringRecord* a, StringRecord* b)
{
    if (a == b || !a || !b)
        return order_of_nil(a, b);
    if (same_text_quickly(a, b))
        return 0;
    return compare_text(a, b, true);
}

} // extern "C"
