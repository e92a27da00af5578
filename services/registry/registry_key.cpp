// services/registry/registry_key.cpp: the RegistryKey record and its calls.
#include "services/registry/registry_key.h"
#include "services/wide_units.h"

#include "platform/system/environment.h"
#include "runtime/error_reporter.h"
#include "runtime/strings/string_bytes.h"
#include "runtime/windows_helpers.h"
#include "text/encodings/text_encoding.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char kModule[] = "Registry";

// One root the paths may start with: its text, its predefined handle, and how many characters
// RegistryParseRootKey cuts from a path that begins with it.
struct RootName {
    char const* name;
    HKEY handle;
    uint32_t removed;
};
// The removed count is the name's length plus one for the separator: HKEY_USERS has 10 characters,
// so 11 go. A new entry must keep to this, or the rest of the path would start with a backslash or
// lose its first letter.
RootName const kRootNames[] = {
    { "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE, 19 },
    { "HKEY_CURRENT_USER", HKEY_CURRENT_USER, 18 },
    { "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT, 18 },
    { "HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG, 20 },
    { "HKEY_USERS", HKEY_USERS, 11 },
};

// The zero-terminated bytes of a text, the empty text for nil.
char const* c_text(TALVstring const& text) { return text.IsNil() ? "" : text.CString(); }

// Asks for neither type nor data, so success means just that the value exists. The key is
// dereferenced unchecked; callers test it for nil first.
bool has_value(RegistryKey const* key, std::string const& name)
{
    return RegQueryValueExA(key->mKey, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// The name of a value as the ANSI calls take it: the name's text in the
// system encoding, as the wide calls' names reach the store, so that one
// name reaches one value whatever its encoding (UTF-16 from the command
// line, UTF-8, a code page) and whatever the value's kind; the empty name
// is the default value's. Earlier builds wrote the values of every kind but
// String under the name's bytes as they stood: where only that spelling is
// in the key, the value is found under it, so it is read, rewritten and
// deleted where it is. Bytes that hold a zero byte (UTF-16) never named a
// value whole and are not tried.
std::string value_name(RegistryKey const* key, TALVstring const& name)
{
    if (name.Length() == 0)
        return {};
    std::string converted = BytesOf(StringToSystemEncoding(name));
    std::string bytes = BytesOf(name);
    // The converted name wins when both spellings are in the key. The test for a nil key comes
    // first because the typed setters call this before set_raw has looked at the key, and
    // has_value would dereference it.
    if (!key || bytes == converted || bytes.find('\0') != std::string::npos || has_value(key, converted)
        || !has_value(key, bytes))
        return converted;
    return bytes;
}

// The same name in UTF-16, for the wide calls.
std::u16string wide_value_name(std::string const& name)
{
    // Takes the result of value_name, not the caller's text: the bytes are read in the system
    // encoding, as the ANSI calls read them, so the wide and the ANSI call reach the same value
    // even when the name was kept as its own bytes.
    return WideUnitsOf(TALVstring::FromBytes(name.data(), uint32_t(name.size()), GetSystemEncoding()));
}

// Whether `parent` has a subkey (or, for a path, a key below it) of exactly
// these bytes.
bool has_key(HKEY parent, std::string const& name)
{
    // There is no plain existence call for keys, so the key is opened for reading and closed at
    // once. A key that refuses read access therefore counts as absent.
    HKEY handle = nullptr;
    if (!parent || RegOpenKeyExA(parent, name.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

// A key's name as the ANSI calls take it, by the rule of value_name: its
// text in the system encoding, or its bytes as they stand where an earlier
// build made the key under them and no key has the converted name. A name
// whose text cannot be put in the system encoding names no key (nullopt):
// the empty name would be the parent itself.
std::optional<std::string> key_name(HKEY parent, TALVstring const& name)
{
    // An empty name is passed on as empty rather than as nullopt: the registry calls then open the
    // parent key itself. RegistryKeyDeleteSubKey has to reject that case on its own.
    if (name.Length() == 0)
        return std::string();
    std::string converted = BytesOf(StringToSystemEncoding(name));
    if (converted.empty())
        return std::nullopt;
    std::string bytes = BytesOf(name);
    if (bytes == converted || bytes.find('\0') != std::string::npos || has_key(parent, converted)
        || !has_key(parent, bytes))
        return converted;
    return bytes;
}

// A whole path ("HKEY_CURRENT_USER\\Software\\..."), by the same rule: the
// path as it is kept and shown, tagged with the encoding of its bytes, so
// that its parent is found by its separators whatever the caller's
// encoding. Nil when the text cannot be put in the system encoding.
TALVstring system_path(TALVstring const& path)
{
    if (path.Length() == 0)
        return path;
    TALVstring converted = StringToSystemEncoding(path);
    std::string const bytes = BytesOf(path);
    // Equal bytes may still carry another encoding tag, so the converted text is what goes back
    // here, not the caller's path.
    if (converted.Length() == 0 || bytes == BytesOf(converted) || bytes.find('\0') != std::string::npos)
        return converted;
    // Takes its text by value, because RegistryParseRootKey cuts the root name off its argument
    // and both candidates must stay whole for the return. A path without a known root counts as
    // not existing.
    auto exists = [](TALVstring rest) {
        HKEY root;
        return RegistryParseRootKey(rest, &root) && has_key(root, BytesOf(rest));
    };
    // The path as given is kept in one case: it opens and the converted one does not. When neither
    // opens, as for a key about to be created, the converted form is used.
    return !exists(converted) && exists(path) ? path : converted;
}

// Type and size are cleared first, so after a failure the type reads as 0, which no case of
// RegistryKeyValueKind matches. A nil key ends the test before any registry call.
bool query_type(RegistryKey const* key, TALVstring const& name, DWORD* type, DWORD* size)
{
    *type = 0;
    *size = 0;
    return key && RegQueryValueExA(key->mKey, value_name(key, name).c_str(), nullptr, type, nullptr, size)
        == ERROR_SUCCESS;
}

// The value's bytes as the ANSI call gives them; false when it cannot be read.
bool read_bytes(RegistryKey const* key, char const* name, DWORD expected, std::vector<uint8_t>& out)
{
    // The caller states the size it expects, and the buffer has just that room; a value that has
    // grown beyond it since the size was asked makes the call fail instead of being cut short.
    out.assign(expected, 0);
    DWORD size = expected;
    if (RegQueryValueExA(key->mKey, name, nullptr, nullptr, out.empty() ? nullptr : out.data(), &size)
        != ERROR_SUCCESS)
        return false;
    // Shrinks to what the call reports, which for text may be less than expected. The upper bound
    // keeps the vector from growing past the bytes really read.
    out.resize(std::min<DWORD>(size, expected));
    return true;
}

// The new record takes over the handle and closes it in RegistryKeyDelete; the caller must not
// close it as well.
RegistryKey* record_from(HKEY handle, TALVstring const& path)
{
    RegistryKey* key = RegistryKeyNew();
    RegistryKeyFromHandle(key, handle, path);
    return key;
}

// The path of the subkey that `stored` (key_name's result for `name`)
// names: the stored bytes, tagged as the system encoding where they are the
// converted text and as the name where they are its own bytes.
TALVstring subkey_path(RegistryKey const* key, TALVstring const& name, std::string const& stored)
{
    // When the converted text and the name's own bytes agree, the name's encoding is kept. For a
    // key at HKEY_CURRENT_USER\Software and the stored name X, the path becomes
    // HKEY_CURRENT_USER\Software\X.
    uint32_t const encoding = stored == BytesOf(name) ? name.Encoding() : GetSystemEncoding();
    TALVstring path = key->mPath;
    path.AppendCString("\\");
    path.Append(TALVstring::FromBytes(stored.data(), uint32_t(stored.size()), encoding));
    return path;
}

// The nil check of the DWORD, QWORD and binary setters sits here: they pass their key on untested
// and get false back.
bool set_raw(RegistryKey const* key, char const* name, DWORD type, void const* bytes, uint32_t count)
{
    return key && RegSetValueExA(key->mKey, name, 0, type, static_cast<BYTE const*>(bytes), count) == ERROR_SUCCESS;
}

} // namespace

RegistryValue* RegistryValueNew(TALVstring const& name)
{
    auto* value = new RegistryValue;
    value->name = name;
    return value;
}

// Copies the bytes into an array the value owns and frees the previous one first, so the source
// must not lie inside value->data. With size 0 the source is not read and may be nil, which
// RegistryKeyGetValue relies on for an empty binary value.
void RegistryValueSetData(RegistryValue* value, void const* bytes, uint32_t size)
{
    delete[] value->data;
    value->data = size ? new uint8_t[size] : nullptr;
    if (size)
        std::memcpy(value->data, bytes, size);
    value->size = size;
}

// RegistryValue has no destructor of its own, so a plain delete would leak the data array; values
// must be released here. Nil is accepted.
void RegistryValueDelete(RegistryValue* value)
{
    if (!value)
        return;
    delete[] value->data;
    delete value;
}

// Resets the fields without closing anything, so it is meant for a record that holds no handle
// yet. To empty a record in use, call RegistryKeyDestructor.
void RegistryKeyConstructor(RegistryKey* key)
{
    key->mKey = nullptr;
    key->mParentPath = TALVstring();
    key->mPath = TALVstring();
}

// Takes ownership of the handle and derives the parent path from the full one. A handle already in
// the record is overwritten, not closed, which is why RegistryKeyOpen runs the destructor first.
void RegistryKeyFromHandle(RegistryKey* key, HKEY handle, TALVstring const& fullPath)
{
    key->mKey = handle;
    key->mPath = fullPath;
    key->mParentPath = RegistryParentPath(fullPath);
}

// The fields must be cleared before the assignment, because RegistryKeyAssign closes whatever
// handle it finds in the target. The source has to be another record, or it would be wiped before
// it is copied.
void RegistryKeyCopy(RegistryKey* key, RegistryKey const* source)
{
    RegistryKeyConstructor(key);
    RegistryKeyAssign(key, source);
}

void RegistryKeyAssign(RegistryKey* key, RegistryKey const* source)
{
    // Without this test, assigning a record to itself would close its handle and empty its paths
    // before they could be copied.
    if (key == source)
        return;
    RegistryKeyDestructor(key);
    key->mPath = source->mPath;
    key->mParentPath = source->mParentPath;
    // A handle of its own to the same key, so each record closes only its own.
    HKEY handle = nullptr;
    // Opening with a nil subkey name gives a new handle to the same key. Full access is tried
    // first, then read access; if both fail, the record has the paths but a nil handle.
    if (source->mKey
        && (RegOpenKeyExA(source->mKey, nullptr, 0, KEY_ALL_ACCESS, &handle) == ERROR_SUCCESS
            || RegOpenKeyExA(source->mKey, nullptr, 0, KEY_READ, &handle) == ERROR_SUCCESS))
        key->mKey = handle;
}

// Leaves the record empty rather than unusable: the handle is nil afterwards, so a second call
// closes nothing, and the record can be filled again, as RegistryKeyAssign and RegistryKeyOpen do.
void RegistryKeyDestructor(RegistryKey* key)
{
    if (key->mKey)
        RegCloseKey(key->mKey);
    key->mKey = nullptr;
    key->mPath = TALVstring();
    key->mParentPath = TALVstring();
}

RegistryKey* RegistryKeyNew() { return new RegistryKey; }

// The handle must be closed before the memory goes, since deleting a RegistryKey does not close
// it.
void RegistryKeyDelete(RegistryKey* key)
{
    if (!key)
        return;
    RegistryKeyDestructor(key);
    delete key;
}

// Changes the path in place on a match; with no match the path stays as it was, the root is nil
// and the result is false. Callers that still need the whole path must pass a copy.
bool RegistryParseRootKey(TALVstring& path, HKEY* root)
{
    *root = nullptr;
    std::string_view text(c_text(path), path.Length());
    for (RootName const& candidate : kRootNames) {
        size_t length = std::strlen(candidate.name);
        // substr stops at the end of the text, so a path shorter than the root name simply fails
        // to compare.
        if (text.substr(0, length) != candidate.name)
            continue;
        *root = candidate.handle;
        // HKEY_CURRENT_USER\Software\X loses 18 characters and leaves Software\X. The root name
        // alone, 17 characters, with or without a final backslash, leaves the empty text, and
        // opening that opens the root itself.
        path = candidate.removed < path.Length() ? TALVstring::MidToEnd(path, int32_t(candidate.removed))
                                                 : TALVstring::FromCString("");
        return true;
    }
    return false;
}

// Splits at the backslashes and joins all parts but the last. HKEY_CURRENT_USER\Software\X gives
// HKEY_CURRENT_USER\Software; a root name alone has one part and gives the empty text, which
// RegistryKeyOpenParent takes as having no parent.
TALVstring RegistryParentPath(TALVstring const& path)
{
    std::string_view text(c_text(path), path.Length());
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        size_t slash = text.find('\\');
        parts.push_back(text.substr(0, slash));
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
    }
    std::string parent;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (i)
            parent.push_back('\\');
        parent.append(parts[i]);
    }
    return TALVstring::FromBytes(parent.data(), uint32_t(parent.size()), path.Encoding());
}

bool RegistryKeyOpen(RegistryKey* key, TALVstring const& given, bool create)
{
    TALVstring const path = system_path(given);
    // The root is cut from this second text, because the whole path is still needed for the record
    // at the end.
    TALVstring rest = path;
    HKEY root;
    if (!RegistryParseRootKey(rest, &root))
        return false;
    HKEY handle = nullptr;
    // RegCreateKeyExA opens a key that already exists, so create means open or create. Both
    // branches ask for full access and then settle for read access, so that a key the user may
    // only read can still be opened; writes through such a handle fail later with false.
    if (create) {
        DWORD disposition = 0;
        if (RegCreateKeyExA(root, c_text(rest), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &handle, &disposition)
                != ERROR_SUCCESS
            && RegCreateKeyExA(root, c_text(rest), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr,
                               &handle, &disposition)
                   != ERROR_SUCCESS)
            return false;
    } else if (RegOpenKeyExA(root, c_text(rest), 0, KEY_ALL_ACCESS, &handle) != ERROR_SUCCESS
               && RegOpenKeyExA(root, c_text(rest), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        return false;
    }
    // The old handle is given up only now that the new one is open, so a failed call leaves the
    // record as it was.
    RegistryKeyDestructor(key);
    RegistryKeyFromHandle(key, handle, path);
    return true;
}

// Opens the subkey if it is there and creates it if not. Unlike RegistryKeyOpen, this asks for
// full access alone, so a subkey that can merely be read gives nil.
RegistryKey* RegistryKeyCreateSubKey(RegistryKey const* key, TALVstring const& name)
{
    if (!key)
        return nullptr;
    std::optional<std::string> const stored = key_name(key->mKey, name);
    HKEY handle = nullptr;
    DWORD disposition = 0;
    if (!stored
        || RegCreateKeyExA(key->mKey, stored->c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                           &disposition)
               != ERROR_SUCCESS)
        return nullptr;
    return record_from(handle, subkey_path(key, name, *stored));
}

RegistryKey* RegistryKeyOpenSubKey(RegistryKey const* key, TALVstring const& name)
{
    if (!key)
        return nullptr;
    std::optional<std::string> const stored = key_name(key->mKey, name);
    HKEY handle = nullptr;
    // The check for a name that could not be converted must come first, as both calls dereference
    // it. The read attempt runs only after full access was refused.
    if (!stored
        || (RegOpenKeyExA(key->mKey, stored->c_str(), 0, KEY_ALL_ACCESS, &handle) != ERROR_SUCCESS
            && RegOpenKeyExA(key->mKey, stored->c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS))
        return nullptr;
    return record_from(handle, subkey_path(key, name, *stored));
}

// Goes through the subkey's name rather than its position, so the record gets the path as well as
// the handle.
RegistryKey* RegistryKeyOpenSubKeyByIndex(RegistryKey const* key, int32_t index)
{
    return RegistryKeyOpenSubKey(key, RegistryKeySubKeyName(key, index));
}

// The registry has no call that leads from a handle to its parent, so the parent is found by its
// path text and opened from the root down. A root key has an empty parent path and gives nil.
RegistryKey* RegistryKeyOpenParent(RegistryKey const* key)
{
    if (!key || key->mParentPath.Length() == 0)
        return nullptr;
    TALVstring rest = system_path(key->mParentPath);
    HKEY root;
    if (!RegistryParseRootKey(rest, &root))
        return nullptr;
    HKEY handle = nullptr;
    if (RegOpenKeyExA(root, c_text(rest), 0, KEY_ALL_ACCESS, &handle) != ERROR_SUCCESS
        && RegOpenKeyExA(root, c_text(rest), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return nullptr;
    return record_from(handle, key->mParentPath);
}

TALVstring RegistryKeyPath(RegistryKey const* key) { return key ? key->mPath : TALVstring(); }

// A nil key, a failed query and a key without values all give 0; callers cannot tell them apart by
// this result.
int32_t RegistryKeyValueCount(RegistryKey const* key)
{
    DWORD values = 0;
    if (!key || RegQueryInfoKeyA(key->mKey, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                 nullptr, nullptr, nullptr, nullptr)
                    != ERROR_SUCCESS)
        return 0;
    return int32_t(values);
}

int32_t RegistryKeySubKeyCount(RegistryKey const* key)
{
    DWORD subkeys = 0;
    if (!key || RegQueryInfoKeyA(key->mKey, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr)
                    != ERROR_SUCCESS)
        return 0;
    return int32_t(subkeys);
}

TALVstring RegistryKeySubKeyName(RegistryKey const* key, int32_t index)
{
    // The registry limits a key name to 255 characters, so this fixed buffer is enough here,
    // unlike for value names.
    char buffer[1024] = {};
    DWORD length = sizeof buffer;
    if (!key || RegEnumKeyExA(key->mKey, DWORD(index), buffer, &length, nullptr, nullptr, nullptr, nullptr)
                    != ERROR_SUCCESS)
        return TALVstring::FromCString("");
    return TALVstring::FromBytes(buffer, uint32_t(strnlen(buffer, sizeof buffer)), GetSystemEncoding());
}

TALVstring RegistryKeyValueName(RegistryKey const* key, int32_t index)
{
    // Index -1 stands for the default value, whose name is the empty text, so the calls that look
    // a value up by index reach the default value with -1.
    if (index == -1 || !key)
        return TALVstring::FromCString("");
    // Value names reach 16383 bytes; the Part's 1024-byte buffer would lose
    // the longer ones, so the buffer is sized from the key's longest name.
    DWORD longest = 0;
    // The result needs no check: on failure the length stays 0 and the minimum size below applies.
    RegQueryInfoKeyA(key->mKey, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longest,
                     nullptr, nullptr, nullptr);
    // The reported length leaves out the terminating zero, hence the added one. A longest name of
    // 3000 gives 3001 bytes, one of 20 gives the minimum of 1024.
    std::vector<char> buffer(std::max<DWORD>(longest + 1, 1024), 0);
    DWORD length = DWORD(buffer.size());
    DWORD type = 0;
    if (RegEnumValueA(key->mKey, DWORD(index), buffer.data(), &length, nullptr, &type, nullptr, nullptr)
        != ERROR_SUCCESS)
        return TALVstring::FromCString("");
    return TALVstring::FromBytes(buffer.data(), uint32_t(strnlen(buffer.data(), buffer.size())),
                                 GetSystemEncoding());
}

bool RegistryKeyHasValue(RegistryKey const* key, TALVstring const& name)
{
    return key
        && RegQueryValueExA(key->mKey, value_name(key, name).c_str(), nullptr, nullptr, nullptr, nullptr)
        == ERROR_SUCCESS;
}

int32_t RegistryKeyValueKind(RegistryKey const* key, TALVstring const& name)
{
    DWORD type, size;
    // The result can be ignored because a failure leaves the type at 0, which falls to the default
    // case and reads as kRegistryKindNone.
    query_type(key, name, &type, &size);
    // Expandable text is reported as plain String here, while RegistryKeyGetValue marks it
    // kRegistryKindExpandString; multi-string text is MultiString here and String there. Code that
    // compares kinds must know which of the two it came from.
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return kRegistryKindString;
    case REG_DWORD:
        return kRegistryKindDWord;
    case REG_BINARY:
        return kRegistryKindBinary;
    case REG_MULTI_SZ:
        return kRegistryKindMultiString;
    case REG_QWORD:
        return kRegistryKindQWord;
    default:
        return kRegistryKindNone;
    }
}

int32_t RegistryKeyValueKindByIndex(RegistryKey const* key, int32_t index)
{
    return RegistryKeyValueKind(key, RegistryKeyValueName(key, index));
}

// Reads the three text types. Plain and expandable text comes back in the system encoding through
// the ANSI call; a multi-string on NT comes back as UTF-8, since that is the form
// RegistryKeySetStringValue uses for text the system encoding cannot hold. Other types and missing
// values give the empty text.
TALVstring RegistryKeyGetStringValue(RegistryKey const* key, TALVstring const& name, bool expand)
{
    TALVstring empty = TALVstring::FromCString("");
    if (!key)
        return empty;
    bool nt = SystemIsWindowsNT();
    std::string const ansi_name = value_name(key, name);
    std::u16string const wide_name = wide_value_name(ansi_name);
    DWORD type = 0, size = 0;
    if (nt)
        RegQueryValueExW(key->mKey, wide_name.c_str(), nullptr, &type, nullptr, &size);
    else
        RegQueryValueExA(key->mKey, ansi_name.c_str(), nullptr, &type, nullptr, &size);
    // After a failed query the type is still 0, so a missing value leaves here too.
    if ((type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) || size == 0)
        return empty;
    if (nt && type == REG_MULTI_SZ) {
        std::vector<uint8_t> data(size, 0);
        DWORD got = size;
        LONG error = RegQueryValueExW(key->mKey, wide_name.c_str(), nullptr, nullptr, data.data(), &got);
        if (error != ERROR_SUCCESS)
            ReportFailedAssertion(kModule, 475, "ERROR_SUCCESS == err");
        size = std::min(size, got);
        // Takes off the two zero units, 4 bytes, that end a multi-string. The text Hi is stored as
        // 4 units or 8 bytes, which leaves 4 bytes and 2 units. Zero units between several entries
        // stay in the text.
        uint32_t bytes = size >= 4 ? size - 4 : 0;
        TALVstring utf16;
        std::vector<char16_t> units(bytes / 2);
        std::memcpy(units.data(), data.data(), units.size() * 2);
        utf16.SetUTF16(units.data(), uint32_t(units.size()));
        return utf16.ToUTF8();
    }
    // The ANSI size can differ from the wide one: the text is what the read
    // itself reports.
    std::vector<uint8_t> data;
    // The size may come from the wide query and then serves as room for the ANSI read: Hi takes 6
    // bytes wide and 3 in ANSI, and read_bytes shrinks the data to 3. The test for empty data
    // protects the subtraction of 1 below from wrapping.
    if (!read_bytes(key, ansi_name.c_str(), std::max<DWORD>(size, 1), data) || data.empty())
        return TALVstring::FromBytes("", 0, GetSystemEncoding());
    // Leaves out the last byte, the terminating zero that the string setter stores with the text.
    std::string text(reinterpret_cast<char const*>(data.data()), data.size() - 1);
    if (expand && type == REG_EXPAND_SZ) {
        // The first call, without room, gives the size needed with its terminating zero. If the
        // second call then reports more than that, the result did not fit and the text stays
        // unexpanded.
        DWORD needed = ExpandEnvironmentStringsA(text.c_str(), nullptr, 0);
        std::vector<char> expanded(needed + 1, 0);
        DWORD written = ExpandEnvironmentStringsA(text.c_str(), expanded.data(), needed);
        if (written > 0 && written <= needed)
            text.assign(expanded.data(), written - 1);
    }
    return TALVstring::FromBytes(text.data(), uint32_t(text.size()), GetSystemEncoding());
}

int32_t RegistryKeyGetDWordValue(RegistryKey const* key, TALVstring const& name)
{
    DWORD type, size;
    std::vector<uint8_t> data;
    // Type and size must both match, so a value of another type is not reinterpreted as a number.
    // query_type also stops a nil key before read_bytes would dereference it. A stored 0xFFFFFFFF
    // reads as -1 as well, so ask RegistryKeyValueKind where that matters.
    if (!query_type(key, name, &type, &size) || type != REG_DWORD || size != 4
        || !read_bytes(key, value_name(key, name).c_str(), 4, data) || data.size() != 4)
        return -1;
    int32_t value;
    std::memcpy(&value, data.data(), 4);
    return value;
}

int64_t RegistryKeyGetQWordValue(RegistryKey const* key, TALVstring const& name)
{
    DWORD type, size;
    std::vector<uint8_t> data;
    // The same checks as for the 32-bit read, with 8 bytes; -1 is again both the failure result
    // and a possible value.
    if (!query_type(key, name, &type, &size) || type != REG_QWORD || size != 8
        || !read_bytes(key, value_name(key, name).c_str(), 8, data) || data.size() != 8)
        return -1;
    int64_t value;
    std::memcpy(&value, data.data(), 8);
    return value;
}

uint8_t* RegistryKeyGetBinaryValue(RegistryKey const* key, TALVstring const& name, uint32_t* size)
{
    if (!size) {
        ReportFailedAssertion(kModule, 579, "size",
                              "Trying to get a binary registry key but didn't pass in a size to fill out.");
        return nullptr;
    }
    *size = 0;
    DWORD type, stored;
    std::vector<uint8_t> data;
    // A binary value of no bytes ends here too, so it looks the same as a missing one: nil with
    // size 0.
    if (!query_type(key, name, &type, &stored) || type != REG_BINARY || stored == 0
        || !read_bytes(key, value_name(key, name).c_str(), stored, data) || data.empty())
        return nullptr;
    auto* buffer = new uint8_t[data.size()];
    std::memcpy(buffer, data.data(), data.size());
    *size = uint32_t(data.size());
    return buffer;
}

// Reads a value of whatever type into a new RegistryValue that the caller frees with
// RegistryValueDelete. The type is asked first and the matching typed getter then fetches the
// data. Nil means that the value is missing or has a type not handled here.
RegistryValue* RegistryKeyGetValue(RegistryKey const* key, TALVstring const& name, bool expand)
{
    DWORD type, size;
    if (!query_type(key, name, &type, &size))
        return nullptr;
    RegistryValue* value = RegistryValueNew(name);
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ: {
        value->kind = type == REG_EXPAND_SZ ? kRegistryKindExpandString : kRegistryKindString;
        TALVstring text = RegistryKeyGetStringValue(key, name, expand);
        // Stores the text's bytes without a terminating zero, so readers of the data must go by
        // its size, as RegistryKeySetValue does.
        RegistryValueSetData(value, text.Bytes(), text.Length());
        break;
    }
    case REG_BINARY: {
        value->kind = kRegistryKindBinary;
        uint32_t bytes = 0;
        uint8_t* data = RegistryKeyGetBinaryValue(key, name, &bytes);
        RegistryValueSetData(value, data, bytes);
        // RegistryValueSetData made its own copy, so the getter's buffer is still ours to free; it
        // is nil for an empty value, which both calls accept.
        delete[] data;
        break;
    }
    case REG_DWORD: {
        value->kind = kRegistryKindDWord;
        int32_t number = RegistryKeyGetDWordValue(key, name);
        RegistryValueSetData(value, &number, 4);
        break;
    }
    case REG_QWORD: {
        value->kind = kRegistryKindQWord;
        int64_t number = RegistryKeyGetQWordValue(key, name);
        RegistryValueSetData(value, &number, 8);
        break;
    }
    default:
        // The value was allocated before its type was examined, so it has to be freed on this
        // path.
        RegistryValueDelete(value);
        return nullptr;
    }
    return value;
}

RegistryValue* RegistryKeyGetValueByIndex(RegistryKey const* key, int32_t index, bool expand)
{
    return RegistryKeyGetValue(key, RegistryKeyValueName(key, index), expand);
}

// Picks between two stored forms. Text that the system encoding can hold is written by the ANSI
// call as REG_SZ or REG_EXPAND_SZ; other text goes out in UTF-16 as REG_MULTI_SZ, which
// RegistryKeyGetStringValue recognises by that type. The expand flag has no effect on the second
// form.
bool RegistryKeySetStringValue(RegistryKey const* key, TALVstring const& name, TALVstring const& text, bool expand)
{
    if (!key)
        return false;
    bool wide = false;
    if (SystemIsWindowsNT()) {
        // Empty text may be nil and carry no encoding of its own, so it is treated as ASCII.
        uint32_t encoding = text.Length() ? text.Encoding() : kEncodingASCII;
        if (encoding == GetSystemEncoding())
            wide = false;
        else if (encoding == kEncodingUTF16)
            wide = true;
        else {
            // Converts to the system encoding and back: if the result differs from the original,
            // characters were lost and the wide form is needed. UTF-16 text skips this test and is
            // written wide.
            TALVstring round = RuntimeConvertStringEncoding(StringToSystemEncoding(text), encoding);
            wide = TALVstring::CompareText(round, text) != 0;
        }
    }
    if (wide) {
        std::u16string units = WideUnitsOf(text);
        // A multi-string needs two zero units, one to end the text and one to end the list. The
        // getter removes exactly these two, so both places must change together.
        units.push_back(u'\0');
        units.push_back(u'\0');
        std::u16string const wide_name = wide_value_name(value_name(key, name));
        return RegSetValueExW(key->mKey, wide_name.c_str(), 0, REG_MULTI_SZ,
                              reinterpret_cast<BYTE const*>(units.data()), DWORD(units.size() * 2))
            == ERROR_SUCCESS;
    }
    TALVstring system_text = text.Length() ? StringToSystemEncoding(text) : text;
    // The bytes of nil text may be a nil pointer, which std::string must not be given, so the
    // empty literal stands in.
    std::string bytes(reinterpret_cast<char const*>(system_text.Bytes() ? system_text.Bytes()
                                                                        : reinterpret_cast<uint8_t const*>("")),
                      system_text.Length());
    // The stored size counts the terminating zero: abc is written as 4 bytes. The getter relies on
    // this when it drops the last byte.
    return set_raw(key, value_name(key, name).c_str(), expand ? REG_EXPAND_SZ : REG_SZ, bytes.c_str(),
                   uint32_t(bytes.size() + 1));
}

bool RegistryKeySetDWordValue(RegistryKey const* key, TALVstring const& name, uint32_t value)
{
    return set_raw(key, value_name(key, name).c_str(), REG_DWORD, &value, 4);
}

bool RegistryKeySetQWordValue(RegistryKey const* key, TALVstring const& name, uint64_t value)
{
    return set_raw(key, value_name(key, name).c_str(), REG_QWORD, &value, 8);
}

bool RegistryKeySetBinaryValue(RegistryKey const* key, TALVstring const& name, void const* bytes, uint32_t count)
{
    return set_raw(key, value_name(key, name).c_str(), REG_BINARY, bytes, count);
}

// The default value is the one with the empty name, so this and the two functions like it below
// just pass that name to the ordinary setters.
bool RegistryKeySetDefaultString(RegistryKey const* key, TALVstring const& text)
{
    return RegistryKeySetStringValue(key, TALVstring::FromCString(""), text, false);
}

bool RegistryKeySetDefaultDWord(RegistryKey const* key, uint32_t value)
{
    return RegistryKeySetDWordValue(key, TALVstring::FromCString(""), value);
}

bool RegistryKeySetDefaultQWord(RegistryKey const* key, uint64_t value)
{
    return RegistryKeySetQWordValue(key, TALVstring::FromCString(""), value);
}

// The counterpart of RegistryKeyGetValue: the kind chooses the setter. Kinds without a case here,
// such as kRegistryKindMultiString, write nothing and give false.
bool RegistryKeySetValue(RegistryKey const* key, RegistryValue const* value)
{
    if (!key || !value)
        return false;
    switch (value->kind) {
    case kRegistryKindString:
    case kRegistryKindExpandString: {
        // Stops at the first zero byte or at the size, whichever comes first, so the data may come
        // with or without a terminating zero.
        size_t length = value->data ? strnlen(reinterpret_cast<char const*>(value->data), value->size) : 0;
        TALVstring text = TALVstring::FromBytes(value->data, uint32_t(length), kEncodingASCII);
        return RegistryKeySetStringValue(key, value->name, text, value->kind == kRegistryKindExpandString);
    }
    case kRegistryKindDWord: {
        uint32_t number = 0;
        // Too few bytes would make the copy read past the array. Of longer data the first 4 bytes
        // count.
        if (value->size < 4)
            return false;
        std::memcpy(&number, value->data, 4);
        return RegistryKeySetDWordValue(key, value->name, number);
    }
    case kRegistryKindBinary:
        return RegistryKeySetBinaryValue(key, value->name, value->data, value->size);
    case kRegistryKindQWord: {
        uint64_t number = 0;
        if (value->size < 8)
            return false;
        std::memcpy(&number, value->data, 8);
        return RegistryKeySetQWordValue(key, value->name, number);
    }
    default:
        return false;
    }
}

bool RegistryKeyDeleteValue(RegistryKey const* key, TALVstring const& name)
{
    // value_name also finds a value kept under its name's own bytes, so that one can be deleted
    // too. A missing value gives false.
    return key && RegDeleteValueA(key->mKey, value_name(key, name).c_str()) == ERROR_SUCCESS;
}

bool RegistryKeyDeleteSubKey(RegistryKey const* key, TALVstring const& name)
{
    if (!key)
        return false;
    // An empty name would be the key itself.
    std::optional<std::string> const stored = key_name(key->mKey, name);
    if (!stored || stored->empty())
        return false;
    // On NT, RegDeleteKeyA refuses a key that has subkeys, so SHDeleteKeyA removes the whole tree.
    // On the older Windows line RegDeleteKeyA deletes the subkeys itself.
    if (SystemIsWindowsNT())
        return SHDeleteKeyA(key->mKey, stored->c_str()) == ERROR_SUCCESS;
    return RegDeleteKeyA(key->mKey, stored->c_str()) == ERROR_SUCCESS;
}

RegistryKey* OpenIDERegistryKey()
{
    RegistryKey* key = RegistryKeyNew();
    // The final backslash does no harm to the parent path, which still comes out as
    // HKEY_CURRENT_USER\Software. On failure the empty record is freed here; on success the caller
    // owns it and releases it with RegistryKeyDelete.
    if (!RegistryKeyOpen(key, TALVstring::FromCString("HKEY_CURRENT_USER\\Software\\Talvex\\"), true)) {
        RegistryKeyDelete(key);
        return nullptr;
    }
    return key;
}
