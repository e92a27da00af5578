// runtime/strings/string_boundary.cpp
//
// Strings at the compiled-code boundary: reference counting, concatenation,
// structure fields, the byte, wide and four-character forms. Reports go out
// as module "RuntimeStringFoundation". RuntimeUnlockString itself is the
// assembly entry in runtime/strings/unlock_string.S, which keeps EAX.
//
// Every building function builds in a local handle and leaks its reference,
// so exactly one reference reaches the caller. Wide buffers are entered in
// WideStringLockMap with their lock count; the unlock that brings the count
// below 1 removes the entry and frees the buffer.
#include "runtime/strings/string_boundary.h"

#include "runtime/error_reporter.h"
#include "runtime/memory/int_key_hash.h"
#include "runtime/memory/memory.h"
#include "runtime/strings/string_encodings.h"
#include "runtime/strings/string_record.h"

#include <cstring>

namespace {

char const kModule[] = "RuntimeStringFoundation";

char const kEmptyCText[1] = { 0 };
uint8_t const kEmptyPText[1] = { 0 };

constexpr uint32_t kUnknownOsType = 0x3F3F3F3F;   // "????"

// Key: address of a wide buffer; value: its lock count. Made before main
// runs, through the initialiser below.
IntKeyHash& wide_string_lock_map()
{
    static IntKeyHash map;
    return map;
}
[[maybe_unused]] IntKeyHash& g_wide_string_lock_map = wide_string_lock_map();

uint32_t key_of(char16_t const* buffer) { return uint32_t(reinterpret_cast<uintptr_t>(buffer)); }

// Reads units one at a time: a caller may hand over the unaligned units of a
// record.
char16_t unit_at(char16_t const* units, uint32_t index)
{
    char16_t unit;
    std::memcpy(&unit, reinterpret_cast<uint8_t const*>(units) + 2 * index, 2);
    return unit;
}

} // namespace

// ---- Reference counting and concatenation ----

void RuntimeLockString(StringRecord* record) { StringRecordShare(record); }

void RuntimeLockUnlockStrings(StringRecord* newRecord, StringRecord* oldRecord)
{
    if (newRecord == oldRecord)
        return;
    RuntimeLockString(newRecord);
    StringRecordRelease(oldRecord);
}

StringRecord* RuntimeAddString(StringRecord* a, StringRecord* b)
{
    return TALVstring::Concat(TALVstring::share(a), TALVstring::share(b)).leak();
}

// ---- Structure fields ----

StringRecord* RuntimeGetStructureString(void const* structure, int32_t offset, uint32_t size)
{
    if (!structure || size == 0)
        return nullptr;
    auto const* field = static_cast<uint8_t const*>(structure) + offset;
    while (size > 0 && field[size - 1] == 0)
        --size;
    return TALVstring::FromBytes(field, size, kEncodingUnknown).leak();
}

void RuntimeSetStructureString(void* structure, int32_t offset, uint32_t size, StringRecord* record)
{
    if (size == 0)
        return;
    bool valid = true;
    if (offset < 0) {
        ReportFailedAssertion(kModule, 141, "offset >= 0");
        valid = false;
    }
    if (!structure) {
        ReportFailedAssertion(kModule, 142, "buf");
        valid = false;
    }
    if (!valid)
        return;   // nothing is written outside a valid field
    auto* field = static_cast<uint8_t*>(structure) + offset;
    uint32_t length = StringRecordLength(record);
    uint32_t copied = length < size ? length : size;
    std::memcpy(field, StringRecordCString(record), copied);
    std::memset(field + copied, 0, size - copied);
}

StringRecord* RuntimeGetStructureContents(void const* address, uint32_t count)
{
    if (!address)
        return nullptr;
    return TALVstring::FromBytes(address, count, kEncodingUnknown).leak();
}

// ---- Byte forms ----

char const* StringToCString(StringRecord* record)
{
    return record ? StringRecordCString(record) : kEmptyCText;
}

uint8_t const* StringToPString(StringRecord* record) { return record ? record->data : kEmptyPText; }

StringRecord* StringFromCString(char const* text)
{
    return TALVstring::FromCString(text, kEncodingASCII).leak();
}

StringRecord* StringFromPString(uint8_t const* text)
{
    if (!text)
        return nullptr;
    return TALVstring::FromBytes(text + 1, text[0], kEncodingASCII).leak();
}

// ---- Wide forms ----

char16_t* StringToWString(StringRecord* record)
{
    TALVstring wide = TALVstring::share(record).ToUTF16();
    uint32_t length = wide.Length();
    // The byte length plus one zero unit; an odd byte count still ends on a
    // whole zero unit because the buffer is cleared first.
    uint32_t size = length + 2 + (length & 1);
    auto* buffer = static_cast<char16_t*>(RuntimeAllocateBlock(size));
    std::memset(buffer, 0, size);
    std::memcpy(buffer, wide.Bytes(), length);
    wide_string_lock_map().Set(key_of(buffer), 1);
    return buffer;
}

void LockWString(char16_t const* buffer)
{
    if (!buffer)
        return;
    uint32_t count = 0;
    if (wide_string_lock_map().Lookup(key_of(buffer), &count))
        wide_string_lock_map().Set(key_of(buffer), count + 1);
}

void UnlockWString(char16_t const* buffer)
{
    if (!buffer)
        return;
    uint32_t count = 0;
    if (!wide_string_lock_map().Lookup(key_of(buffer), &count))
        return;
    if (count <= 1) {
        wide_string_lock_map().Remove(key_of(buffer));
        RuntimeFreeBlock(const_cast<char16_t*>(buffer));
        return;
    }
    wide_string_lock_map().Set(key_of(buffer), count - 1);
}

void SwapWStringLocks(char16_t const* newBuffer, char16_t const* oldBuffer)
{
    LockWString(newBuffer);
    UnlockWString(oldBuffer);
}

StringRecord* StringFromWString(char16_t const* units)
{
    if (!units)
        return nullptr;
    uint32_t count = 0;
    while (unit_at(units, count) != 0)
        ++count;
    TALVstring text;
    text.SetUTF16(units, count);
    return text.leak();
}

bool WideStringLockCount(char16_t const* buffer, uint32_t* count)
{
    uint32_t value = 0;
    if (!buffer || !wide_string_lock_map().Lookup(key_of(buffer), &value))
        return false;
    if (count)
        *count = value;
    return true;
}

// ---- Four-character codes ----

uint32_t StringToOSType(StringRecord* record)
{
    TALVstring roman = RuntimeStringInEncoding(TALVstring::share(record), kEncodingMacRoman);
    uint32_t length = roman.Length();
    if (length == 0)
        return kUnknownOsType;
    uint8_t bytes[4] = { 0, 0, 0, 0 };
    std::memcpy(bytes, roman.Bytes(), length < 4 ? length : 4);
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

StringRecord* StringFromOSType(uint32_t code)
{
    uint8_t const bytes[4] = { uint8_t(code >> 24), uint8_t(code >> 16), uint8_t(code >> 8),
                               uint8_t(code) };
    return TALVstring::FromBytes(bytes, 4, kEncodingMacRoman).leak();
}

// ---- Other platforms' string objects ----

void LockCFString(void const*) { }

void UnlockCFString(void const*) { }

void SwapCFStringLocks(void const*, void const*) { }

void const* StringToCFString(StringRecord*) { return nullptr; }

StringRecord* StringFromCFString(void const*) { return nullptr; }
