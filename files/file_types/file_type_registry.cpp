// files/file_types/file_type_registry.cpp
//
// The registered file types: a singly linked list, new records at the end,
// records live until they are deregistered. The list matches names by the
// end of the file name only; the Mac codes play no part here.
#include "files/file_types/file_type_registry.h"

#include "runtime/memory/simple_vector.h"
#include "text/strings/string_split_join.h"
#include "text/encodings/text_encoding.h"

#include <cctype>
#include <string_view>

namespace {

// Registration appends here and deregistration unlinks; both lookups walk the list from this head,
// so registration order decides which record is seen first.
FileTypeRecord* g_first = nullptr;

bool same_name(TALVstring const& a, TALVstring const& b) { return TALVstring::CompareText(a, b) == 0; }

} // namespace

FileTypeRecord const* FileTypeFirstRecord() { return g_first; }

bool FileTypeHasSuffix(TALVstring const& text, TALVstring const& suffix)
{
    uint32_t const length = text.Length(), count = suffix.Length();
    // Keeps the unsigned difference below from wrapping. For "photo.JPG" and ".jpg" it is 9 - 4,
    // so the comparison starts at byte 5. An empty suffix matches any text.
    if (count > length)
        return false;
    uint8_t const* tail = text.Bytes() + (length - count);
    uint8_t const* wanted = suffix.Bytes();
    for (uint32_t i = 0; i < count; ++i)
        if (std::tolower(tail[i]) != std::tolower(wanted[i]))
            return false;
    return true;
}

int32_t FileTypeMatchesName(FileTypeRecord const* record, TALVstring const& fileName)
{
    if (record->extensions.Length() == 0)
        return 1;
    SimpleVector<TALVstring> parts(0);
    StringSplitToVector(record->extensions, TALVstring::FromCString(";"), parts);
    for (uint32_t i = 0; i < parts.Count(); ++i)
        if (parts.Data()[i].Length() && FileTypeHasSuffix(fileName, parts.Data()[i]))
            return 3;
    return 0;
}

TALVstring FileTypeNameForFile(TALVstring const& fileName)
{
    FileTypeRecord const* best = nullptr;
    int32_t best_score = 0;
    for (FileTypeRecord const* record = g_first; record; record = record->next) {
        int32_t score = FileTypeMatchesName(record, fileName);
        // The strict comparison lets the earliest record win a tie, and a type without extensions
        // (1) yields to any later extension match (3). A score of 0 is never chosen.
        if (score > best_score) {
            best_score = score;
            best = record;
        }
    }
    return best ? best->name : TALVstring();
}

// The position moves past the separator: "a;;b" gives "a", an empty token and "b" while it goes 0,
// 2, 3, 4. A trailing ";" adds no empty token.
bool FileTypeListNextToken(TALVstring const& list, int32_t& position, TALVstring& token)
{
    int32_t const length = int32_t(list.Length());
    if (position >= length)
        return false;
    uint8_t const* bytes = list.Bytes();
    int32_t end = position;
    while (end < length && bytes[end] != ';')
        ++end;
    token = TALVstring::MidBytes(list, position, end - position);
    position = end < length ? end + 1 : length;
    return true;
}

uint32_t FileTypeCodeFromString(TALVstring const& code)
{
    TALVstring roman = RuntimeConvertStringEncoding(code, kEncodingMacRoman);
    if (roman.Length() == 0)
        return 0x3F3F3F3F;
    uint32_t value = 0;
    // Short codes are filled with zero bytes on the right: "GIF" gives 0x47494600. Bytes after the
    // fourth are ignored.
    for (uint32_t i = 0; i < 4; ++i)
        value = (value << 8) | (i < roman.Length() ? roman.Bytes()[i] : 0);
    return value;
}

bool FileTypeListMatches(TALVstring const& typeList, TALVstring const& fileName, uint32_t, uint32_t fileTypeCode)
{
    int32_t position = 0;
    TALVstring token;
    while (FileTypeListNextToken(typeList, position, token)) {
        // The walk goes on after a record that has the name but does not fit the file, because
        // several records may share a name.
        for (FileTypeRecord const* record = g_first; record; record = record->next)
            if (same_name(record->name, token) && FileTypeMatchesName(record, fileName) != 0)
                return true;
        // Reached also by a registered four-byte name whose records did not match; it then gets a
        // second chance as a type code.
        if (token.Length() == 4) {
            if (std::string_view(reinterpret_cast<char const*>(token.Bytes()), 4) == "????")
                return true;
            if (FileTypeCodeFromString(token) == fileTypeCode)
                return true;
        }
    }
    return false;
}

extern "C" {

void RuntimeRegisterFileType(StringRecord* name, StringRecord* macType, StringRecord* macCreator,
                             StringRecord* extensions)
{
    auto* record = new FileTypeRecord { nullptr, TALVstring::share(name), TALVstring::share(macType),
                                        TALVstring::share(macCreator), TALVstring::share(extensions) };
    // Walks the links rather than the records, so an empty list needs no special case. A name
    // already in the list is added again.
    FileTypeRecord** end = &g_first;
    while (*end)
        end = &(*end)->next;
    *end = record;
}

// Removes the first record of that name only; later ones with the same name stay, and an unknown
// name changes nothing.
void RuntimeDeregisterFileType(StringRecord* name)
{
    TALVstring const wanted = TALVstring::share(name);
    for (FileTypeRecord** link = &g_first; *link; link = &(*link)->next) {
        if (same_name((*link)->name, wanted)) {
            FileTypeRecord* gone = *link;
            *link = gone->next;
            delete gone;
            return;
        }
    }
}

} // extern "C"
