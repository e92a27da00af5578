// platform/text/collation.cpp: CompareStringW and CompareStringA.
//
// The system has no collation of its own that matches what callers expect
// of the user's locale, so texts are ordered by ICU's root collator, the
// Unicode collation algorithm's default order: base letters first, then
// accents, then case with lowercase before uppercase. Flags 0 compare at
// tertiary strength (case counts last); NORM_IGNORECASE at secondary
// strength (accents count, case does not). Each collator is opened once and
// kept until exit; a mutex keeps two threads off one collator.
#include "platform/text/nls.h"
#include "platform/process/last_error.h"

#include <unicode/ucol.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct Collator {
    std::mutex lock;
    UCollator* collator = nullptr;
    bool opened = false;
};

// Nil when ICU cannot open its root collator (no data).
UCollator* collator_for(bool ignoreCase, std::unique_lock<std::mutex>& guard)
{
    static Collator collators[2];
    Collator& entry = collators[ignoreCase ? 1 : 0];
    guard = std::unique_lock<std::mutex>(entry.lock);
    if (!entry.opened) {
        entry.opened = true;
        UErrorCode status = U_ZERO_ERROR;
        UCollator* collator = ucol_open("", &status);
        if (U_SUCCESS(status)) {
            ucol_setStrength(collator, ignoreCase ? UCOL_SECONDARY : UCOL_TERTIARY);
            entry.collator = collator;
        } else if (collator) {
            ucol_close(collator);
        }
    }
    return entry.collator;
}

// A text as the collator reads it. Units at an even address are read where
// they lie, and a length of -1 goes to the collator as it is (it stops at
// the terminating zero as the count below would). Units at an odd address
// (inside string records) are copied to an aligned buffer: on the stack,
// or on the heap when the text is longer.
class CollationText {
public:
    CollationText() = default;
    CollationText(CollationText const&) = delete;
    CollationText& operator=(CollationText const&) = delete;

    bool Read(LPCWSTR text, int length)
    {
        if (!text || length < -1)
            return false;
        if (reinterpret_cast<uintptr_t>(text) % alignof(UChar) == 0) {
            m_units = reinterpret_cast<UChar const*>(text);
            m_count = length;
            return true;
        }
        size_t n = 0;
        if (length == -1) {
            char16_t unit;
            for (;; ++n) {
                std::memcpy(&unit, reinterpret_cast<char const*>(text) + 2 * n, 2);
                if (!unit)
                    break;
            }
        } else {
            n = size_t(length);
        }
        UChar* copy = m_local;
        if (n > kLocalUnits) {
            m_heap.reset(new UChar[n]);
            copy = m_heap.get();
        }
        if (n)
            std::memcpy(copy, text, n * 2);
        m_units = copy;
        m_count = int32_t(n);
        return true;
    }

    UChar const* Units() const { return m_units; }
    int32_t Count() const { return m_count; }

private:
    static constexpr size_t kLocalUnits = 64;
    UChar const* m_units = nullptr;
    int32_t m_count = 0;
    UChar m_local[kLocalUnits];
    std::unique_ptr<UChar[]> m_heap;
};

bool read_ansi(LPCSTR text, int length, std::vector<UChar>& out)
{
    if (!text || length < -1)
        return false;
    size_t n = length == -1 ? std::strlen(text) : size_t(length);
    out.clear();
    if (n == 0)
        return true;
    int units = MultiByteToWideChar(CP_ACP, 0, text, int(n), nullptr, 0);
    if (units <= 0)
        return false;
    out.resize(size_t(units));
    return MultiByteToWideChar(CP_ACP, 0, text, int(n), out.data(), units) == units;
}

int compare(DWORD flags, UChar const* a, int32_t aCount, UChar const* b, int32_t bCount)
{
    if (flags & ~DWORD(NORM_IGNORECASE)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    std::unique_lock<std::mutex> guard;
    UCollator* collator = collator_for(flags & NORM_IGNORECASE, guard);
    if (!collator) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    switch (ucol_strcoll(collator, a, aCount, b, bCount)) {
    case UCOL_LESS:
        return CSTR_LESS_THAN;
    case UCOL_EQUAL:
        return CSTR_EQUAL;
    default:
        return CSTR_GREATER_THAN;
    }
}

} // namespace

int CompareStringW(LCID /*locale*/, DWORD flags, LPCWSTR a, int aLength, LPCWSTR b, int bLength)
{
    CollationText first, second;
    if (!first.Read(a, aLength) || !second.Read(b, bLength)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return compare(flags, first.Units(), first.Count(), second.Units(), second.Count());
}

int CompareStringA(LCID /*locale*/, DWORD flags, LPCSTR a, int aLength, LPCSTR b, int bLength)
{
    std::vector<UChar> first, second;
    if (!read_ansi(a, aLength, first) || !read_ansi(b, bLength, second)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return compare(flags, first.data(), int32_t(first.size()), second.data(), int32_t(second.size()));
}
