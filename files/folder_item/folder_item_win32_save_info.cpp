// files/folder_item/folder_item_win32_save_info.cpp
//
// SaveInfo texts of the Windows item: the writer, the reader, and the
// relative paths both ways. A text is the tag, a version byte, a mode byte
// and records of (type: 16 bits little-endian, length: 32 bits big-endian,
// payload). Texts come back from wherever the application stored them, so
// the reader never reads past the text's end and ignores records that are
// cut short.
#include "files/folder_item/folder_item_win32.h"

#include "files/folder_item/folder_item.h"
#include "runtime/error_reporter.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kModule[] = "FolderItemImpWin32";
constexpr uint8_t kTag[4] = { 0x00, 0xF1, 0xD1, 0x73 };
constexpr uint8_t kVersion = 1;

enum : int32_t { kModeDefault = 0, kModeRelative = 1, kModeAbsolute = 2 };
enum : uint16_t { kRecordEnd = 0, kRecordAbsolute = 1, kRecordRelative = 2, kRecordIsRoot = 3, kRecordInRecycleBin = 4 };
constexpr size_t kRecordHeader = 6;

String utf8(std::string const& bytes) { return Utf8Text(bytes); }

bool same_text(std::string const& a, std::string const& b) { return String::CompareText(utf8(a), utf8(b)) == 0; }

// The pieces between backslashes; a trailing backslash gives no empty piece.
std::vector<std::string> pieces_of(std::string const& path)
{
    std::vector<std::string> pieces;
    if (path.empty())
        return pieces;
    size_t start = 0;
    for (;;) {
        size_t const cut = path.find('\\', start);
        if (cut == std::string::npos) {
            pieces.push_back(path.substr(start));
            break;
        }
        pieces.push_back(path.substr(start, cut - start));
        start = cut + 1;
        if (start == path.size())
            break;
    }
    return pieces;
}

std::string strip_one_backslash(std::string text)
{
    if (!text.empty() && text.back() == '\\')
        text.pop_back();
    return text;
}

// The folder a relative path is seen from: the item itself when it is a
// folder, else the folder that holds it.
std::string base_folder(FolderItemImp* relativeTo)
{
    String absolute = relativeTo->GetAbsolutePath();
    if (relativeTo->IsDirectory())
        return Utf8BytesOf(absolute);
    SplitPathParts parts = SplitPath(absolute);
    return Utf8BytesOf(parts.volume) + Utf8BytesOf(parts.folder);
}

void put_record(std::string& out, uint16_t type, std::string const& payload)
{
    uint32_t const length = uint32_t(payload.size());
    out += char(type & 0xFF);
    out += char(type >> 8);
    out += char(length >> 24);
    out += char(length >> 16);
    out += char(length >> 8);
    out += char(length);
    out += payload;
}

// A path's bytes up to its first zero byte.
std::string path_payload(String const& path)
{
    std::string bytes = Utf8BytesOf(path);
    size_t const zero = bytes.find('\0');
    return zero == std::string::npos ? bytes : bytes.substr(0, zero);
}

} // namespace

String RelativePathFrom(FolderItemImpWin32* item, FolderItemImp* relativeTo)
{
    if (!relativeTo)
        return {};
    std::string const base = base_folder(relativeTo);
    SplitPathParts const mine = SplitPath(item->mPath);
    SplitPathParts const theirs = SplitPath(utf8(base));
    if (!same_text(strip_one_backslash(Utf8BytesOf(theirs.volume)), strip_one_backslash(Utf8BytesOf(mine.volume))))
        return {};   // no relative path across volumes
    bool const folder = item->IsDirectory();
    std::string const target
        = folder ? Utf8BytesOf(item->GetAbsolutePath()) : Utf8BytesOf(mine.volume) + Utf8BytesOf(mine.folder);
    std::string const name = Utf8BytesOf(mine.name);
    if (same_text(base, target))
        return utf8(name);
    std::vector<std::string> const a = pieces_of(base);
    std::vector<std::string> const b = pieces_of(target);
    size_t common = 0;
    while (common + 1 < a.size() && common + 1 < b.size() && same_text(a[common + 1], b[common + 1]))
        ++common;
    std::string result;
    for (size_t up = common + 1; up < a.size(); ++up)
        result += "..\\";
    for (size_t i = common + 1; i < b.size() && !b[i].empty(); ++i)
        result += b[i] + "\\";
    if (!folder)
        result += name;
    return utf8(strip_one_backslash(result));
}

// Each ".." leaves the last folder, never the volume (a path that would climb
// above it has no absolute form); every other piece goes one folder down.
String ResolveRelativePath(String const& relative, FolderItemImp* relativeTo)
{
    if (!relativeTo) {
        ReportFailedAssertion(kModule, __LINE__, "relFold",
                              "We're trying to get a path relative to a nil folder item when constructing from a "
                              "SaveInfo string.");
        return {};
    }
    std::vector<std::string> const steps = pieces_of(Utf8BytesOf(relative));
    if (steps.empty())
        return {};
    std::vector<std::string> current = pieces_of(strip_one_backslash(base_folder(relativeTo)));
    if (current.empty())
        return {};
    for (std::string const& step : steps) {
        if (step.empty())
            break;
        if (step == "..") {
            if (current.size() <= 1)
                return {};
            current.pop_back();
        } else {
            current.push_back(step);
        }
    }
    std::string path = current[0];
    for (size_t i = 1; i < current.size(); ++i)
        path += "\\" + current[i];
    return utf8(path);
}

// Modes other than the three known ones are written as the default mode.
String FolderItemImpWin32::GetSaveInfo(FolderItemImp* relativeTo, int32_t mode)
{
    if (!relativeTo)
        mode = kModeAbsolute;
    else if (mode != kModeRelative && mode != kModeAbsolute)
        mode = kModeDefault;
    std::string out(reinterpret_cast<char const*>(kTag), sizeof kTag);
    out += char(kVersion);
    out += char(mode);
    if (mode != kModeAbsolute)
        put_record(out, kRecordRelative, path_payload(RelativePathFrom(this, relativeTo)));
    if (mode != kModeRelative)
        put_record(out, kRecordAbsolute, path_payload(mPath));
    put_record(out, kRecordIsRoot, std::string(1, char(mIsRoot ? 1 : 0)));
    put_record(out, kRecordInRecycleBin, std::string(1, char(mInRecycleBin ? 1 : 0)));
    put_record(out, kRecordEnd, std::string());
    return String::FromBytes(out.data(), uint32_t(out.size()), kEncodingUnknown);
}

FolderItemImpWin32* FolderItemImpWin32FromSaveInfo(String const& text, FolderItemImp* relativeTo)
{
    if (!IsSaveInfoText(text) || text.Length() < sizeof kTag + 2)
        return nullptr;
    uint8_t const* const bytes = text.Bytes();
    size_t const size = text.Length();
    int32_t mode = bytes[5];
    if (mode != kModeRelative && mode != kModeAbsolute)
        mode = kModeDefault;
    auto* item = new FolderItemImpWin32;
    String absolute, relative;
    bool any_path = false;
    for (size_t at = sizeof kTag + 2; at + kRecordHeader <= size;) {
        uint16_t const type = uint16_t(bytes[at] | (bytes[at + 1] << 8));
        uint32_t const length = (uint32_t(bytes[at + 2]) << 24) | (uint32_t(bytes[at + 3]) << 16)
                                | (uint32_t(bytes[at + 4]) << 8) | bytes[at + 5];
        if (type == kRecordEnd)
            break;
        size_t const payload = at + kRecordHeader;
        if (length > size - payload)
            break;   // a record cut short ends the text
        if (type == kRecordAbsolute || type == kRecordRelative) {
            std::string path(reinterpret_cast<char const*>(bytes + payload), length);
            // Zero bytes may end a path; one inside it would cut the path
            // there and name another item, so such a text names nothing.
            path.erase(path.find_last_not_of('\0') + 1);
            if (path.find('\0') != std::string::npos) {
                FolderItemImpDestroy(item);
                return nullptr;
            }
            String const value = utf8(path);
            any_path = true;
            if (mode == kModeAbsolute || !relativeTo) {
                item->mPath = value;
            } else if (mode == kModeRelative) {
                item->mPath = ResolveRelativePath(value, relativeTo);
                if (item->mPath.Length() == 0) {
                    FolderItemImpDestroy(item);
                    return nullptr;
                }
            } else if (type == kRecordAbsolute) {
                absolute = value;
            } else {
                relative = ResolveRelativePath(value, relativeTo);
            }
        } else if (type == kRecordIsRoot && length >= 1) {
            item->mIsRoot = bytes[payload] != 0;
        } else if (type == kRecordInRecycleBin && length >= 1) {
            item->mInRecycleBin = bytes[payload] != 0;
        }
        at = payload + length;
    }
    if (mode == kModeDefault && relativeTo && any_path) {
        String const* chosen = nullptr;
        for (String const* candidate : { &relative, &absolute }) {
            if (candidate->Length() == 0)
                continue;
            item->mPath = *candidate;
            if (item->Exists()) {
                chosen = candidate;
                break;
            }
        }
        if (!chosen)
            chosen = relative.Length() ? &relative : &absolute;
        item->mPath = *chosen;
    }
    // A text that names no path at all finds nothing.
    if (item->mPath.Length() == 0) {
        FolderItemImpDestroy(item);
        return nullptr;
    }
    return item;
}
