// files/folder_item/folder_item_win32.cpp
//
// The Windows item: construction and the normalisation of its path, the path
// helpers (split, join, folder part, application folder, long form), the
// entry lookup, existence, the folder test, the names and the mapping of
// Win32 error codes into lastError. A lookup that fails for any reason but
// the item's absence leaves its error in lastError: a false answer with
// lastError 0 means that nothing is there.
#include "files/folder_item/folder_item_win32.h"

#include "platform/files/files.h"
#include "platform/process/last_error.h"
#include "platform/process/modules.h"
#include "runtime/application/application.h"
#include "runtime/error_reporter.h"
#include "runtime/strings/string_bytes.h"
#include "runtime/strings/utf16_units.h"

#include <cstring>
#include <vector>

namespace {

// Paths arrive as texts, are cut and joined as UTF-8 bytes, and turn into UTF-16 just before a
// Win32 call. FolderItemImpWin32FromPath settles the stored form: long names where the system
// knows them, a root flag, no trailing backslash. The later methods build on that form, adding a
// backslash or a wildcard themselves. A failed lookup passes its Win32 code through one filter and
// one mapping into lastError, so the code must be read before another system call replaces it.
constexpr char kModule[] = "FolderItemImpWin32";
constexpr DWORD kPathBuffer = 1024;

String utf8(std::string const& bytes)
{
    return String::FromBytes(bytes.data(), uint32_t(bytes.size()), kEncodingUTF8);
}

// Gives the path helpers bytes they can search for ':' and '\\': in UTF-8 no multi-byte character
// contains an ASCII byte. ASCII text is already valid UTF-8 and passes unchanged, as does nil.
String as_utf8(String const& text)
{
    if (text.IsNil())
        return text;
    return text.Encoding() == kEncodingUTF8 || text.Encoding() == kEncodingASCII ? text : text.ToUTF8();
}

} // namespace

std::string Utf8BytesOf(String const& text) { return BytesOf(as_utf8(text)); }

String Utf8Text(std::string const& bytes) { return utf8(bytes); }

std::u16string WideOf(String const& text) { return Utf16UnitsOf(text); }

String Utf8OfWide(std::u16string const& units)
{
    String text;
    if (units.empty())
        return String::FromBytes("", 0, kEncodingUTF8);
    text.SetUTF16(units.data(), uint32_t(units.size()));
    return text.ToUTF8();
}

bool PathHasVolume(String const& path)
{
    std::string bytes = BytesOf(as_utf8(path));
    return bytes.find(':') != std::string::npos || (bytes.size() >= 2 && bytes[1] == '\\');
}

// The three parts joined give the path back, except for a bare volume. "C:\dir\a.txt" has its
// colon at 1, so the cut is at 3: volume "C:\", folder "dir\", name "a.txt". "\\server\share\a" is
// cut at 2: volume "\\", folder "server\share\", name "a". Without a volume the whole text is the
// name.
SplitPathParts SplitPath(String const& path)
{
    std::string const p = BytesOf(as_utf8(path));
    std::string volume, folder, name;
    size_t const colon = p.find(':');
    bool const second_backslash = p.size() >= 2 && p[1] == '\\';
    std::string rest;
    if (colon == std::string::npos && !second_backslash) {
        // Nothing is split here, so even backslashes further along stay in the name.
        name = p;
    } else if (colon != std::string::npos && p.size() <= colon + 2) {
        // A bare drive, "C:" or "C:\", yields "C:" as both volume and name and leaves the folder
        // empty.
        volume = second_backslash ? p.substr(0, 1) : p.substr(0, colon + 1);
        name = volume;
    } else {
        size_t const cut = colon != std::string::npos ? colon + 2 : 2;
        volume = p.substr(0, std::min(cut, p.size()));
        rest = p.size() > cut ? p.substr(cut) : std::string();
        size_t const last = rest.rfind('\\');
        if (last == std::string::npos) {
            name = rest;
        } else {
            folder = rest.substr(0, last + 1);
            name = rest.substr(last + 1);
        }
    }
    return { utf8(volume), utf8(folder), utf8(name) };
}

// Removes one backslash at most: "C:\" becomes "C:".
String StripTrailingBackslash(String const& path)
{
    String text = as_utf8(path);
    if (text.Length() && text.Bytes()[text.Length() - 1] == '\\')
        return String::LeftBytes(text, int32_t(text.Length() - 1));
    return text;
}

// As a child, "C:\app" and "data" give "C:\app\data", so the base must come without a trailing
// backslash. Otherwise the second path replaces the base's last name: "C:\app\x.txt" and "y.txt"
// give "C:\app\y.txt". A second path with a volume wins outright.
String JoinPaths(String const& base, String const& second, bool asChild)
{
    String const other = as_utf8(second);
    if (PathHasVolume(other))
        return other;
    std::string const tail = BytesOf(other);
    if (asChild)
        return utf8(BytesOf(as_utf8(base)) + "\\" + tail);
    SplitPathParts parts = SplitPath(base);
    return utf8(BytesOf(parts.volume) + BytesOf(parts.folder) + tail);
}

String FolderPartOfPath(String const& path)
{
    SplitPathParts parts = SplitPath(path);
    // Directly below a drive the volume keeps its backslash: "C:\x.exe" gives "C:\", while
    // "C:\app\x.exe" gives "C:\app".
    if (parts.folder.Length() == 0)
        return parts.volume;
    return utf8(BytesOf(parts.volume) + BytesOf(StripTrailingBackslash(parts.folder)));
}

String ApplicationFolderPath()
{
    String stored = String::share(RuntimeApplicationPath());
    if (stored.Length())
        return stored;
    std::vector<char16_t> buffer(kPathBuffer);
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), kPathBuffer);
    // A result that fills the buffer means the path was cut off, so it is dropped like a failure.
    if (length == 0 || length >= kPathBuffer)
        return {};
    return FolderPartOfPath(Utf8OfWide(std::u16string(buffer.data(), length)));
}

String ToLongPathName(String const& path)
{
    std::u16string wide = WideOf(path);
    std::vector<char16_t> buffer(kPathBuffer);
    DWORD length = GetLongPathNameW(wide.c_str(), buffer.data(), kPathBuffer);
    // On success the length excludes the terminating zero; when the buffer is too small it is the
    // size needed, zero included. A successful second call therefore stays below the buffer's
    // size.
    if (length >= kPathBuffer) {   // ask again with the size it needs
        buffer.resize(length);
        length = GetLongPathNameW(wide.c_str(), buffer.data(), DWORD(buffer.size()));
        // The path may have grown between the two calls; the given text is then kept.
        if (length >= buffer.size())
            length = 0;
    }
    // The call fails for a path that does not exist, so an item about to be created keeps its name
    // as given.
    if (length == 0)
        return as_utf8(path);
    return Utf8OfWide(std::u16string(buffer.data(), length));
}

int32_t FolderItemErrorFromWin32(uint32_t code)
{
    switch (code) {
    case 2: case 3: case 15:
        return kFolderItemFileNotFound;
    case 5: case 16: case 19: case 29: case 30: case 65: case 108: case 148: case 266:
        return kFolderItemAccessDenied;
    case 8: case 14: case 39:
        return kFolderItemNotEnoughMemory;
    case 26: case 32: case 33:
        return kFolderItemFileInUse;
    case 123: case 161: case 267: case 1006:
        return kFolderItemInvalidName;
    default:
        // Unlisted codes pass through, so lastError can hold either an item constant or a raw
        // Win32 code.
        return int32_t(code);
    }
}

FolderItemImpWin32* FolderItemImpWin32FromPath(String const& path, bool relative, bool isRoot, bool* badPath)
{
    auto* item = new FolderItemImpWin32;
    String const given = as_utf8(path);
    if (relative)
        item->mPath = JoinPaths(StripTrailingBackslash(ApplicationFolderPath()), given, true);
    else
        item->mPath = given;
    item->mPath = ToLongPathName(item->mPath);

    // The root test reads the text as given, before the stored path loses its trailing backslash.
    std::string const p = BytesOf(given);
    bool root = isRoot;
    if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
        std::string trimmed = p;
        if (!trimmed.empty() && trimmed.back() == '\\')
            trimmed.pop_back();
        // Pieces are backslashes plus one: "\\server\share\" is trimmed, has three backslashes and
        // so four pieces, a share root. "\\server\share\dir" has five.
        size_t pieces = 1;
        for (char c : trimmed)
            pieces += c == '\\';
        root = pieces == 4 || isRoot;
    } else if (p.size() >= 2 && p[1] == ':' && p.size() <= 3) {
        root = true;
    }
    item->mIsRoot = root;
    item->mPath = StripTrailingBackslash(item->mPath);

    if (badPath) {
        std::u16string wide = item->WidePath();
        if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
            DWORD error = GetLastError();
            *badPath = !(error == ERROR_FILE_NOT_FOUND || error == 21);
        }
    }
    return item;
}

// Destruction and release are separate: without kDestroyAndFree the storage remains the caller's.
void FolderItemImpWin32::Destroy(uint32_t deleteFlags)
{
    this->~FolderItemImpWin32();
    if (deleteFlags & kDestroyAndFree)
        ::operator delete(this);
}

FolderItemImp* FolderItemImpWin32::Assign(FolderItemImp* other)
{
    if (!other || other == this)
        return this;
    // The cast below is unchecked and relies on this test having turned virtual items away.
    if (other->IsVirtual()) {
        ReportFailedAssertion(kModule, __LINE__, "not other.IsVirtual()");
        return this;
    }
    auto* source = static_cast<FolderItemImpWin32*>(other);
    mPath = source->mPath;
    mExtraValue = source->mExtraValue;
    mIsRoot = source->mIsRoot;
    return this;
}

// The root flag is worked out again from the path; unlike Assign, the extra value is not carried
// over.
FolderItemImp* FolderItemImpWin32::Clone() { return FolderItemImpWin32FromPath(mPath, false, false, nullptr); }

std::u16string FolderItemImpWin32::WidePath() const { return WideOf(mPath); }

bool FolderItemImpWin32::LookUpPathEntry(WIN32_FIND_DATAW& data)
{
    std::u16string text = WidePath();
    // FindFirstFileW cannot describe a root itself, so "C:" is searched as "C:\*" and the data
    // belongs to an entry inside it.
    if (mIsRoot)
        text += u"\\*";
    HANDLE find = FindFirstFileW(text.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        NoteUnansweredLookup();
        return false;
    }
    FindClose(find);
    return true;
}

// Call it straight after the failed lookup, while GetLastError still holds that call's code.
void FolderItemImpWin32::NoteUnansweredLookup()
{
    // Only "no such file" and "no such folder" prove that nothing is there;
    // any other failure (a folder that could not be read or kept changing,
    // no permission to look, a malformed name) leaves the answer unknown.
    DWORD const error = GetLastError();
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
        SetLastErrorFromWin32(error);
}

bool FolderItemImpWin32::Exists()
{
    WIN32_FIND_DATAW data;
    if (LookUpPathEntry(data))
        return true;
    std::string const p = BytesOf(mPath);
    // A drive can be present though its listing fails, for instance with no medium in it, so the
    // drive letters are asked as well.
    if (!p.empty() && p.back() == ':') {
        char drives[255] = {};
        DWORD length = GetLogicalDriveStringsA(sizeof drives, drives);
        if (length == 0 || length >= sizeof drives)
            return false;
        for (size_t i = 0; i < length;) {
            std::string drive(drives + i);
            if (drive.empty())
                break;
            // Comparing only the path's length lets "c:" match "C:\".
            if (strncasecmp(drive.c_str(), p.c_str(), p.size()) == 0)
                return true;
            // The list is zero-separated, so "A:\" moves on by 3 + 1 to the next drive.
            i += drive.size() + 1;
        }
    }
    return false;
}

bool FolderItemImpWin32::IsDirectory()
{
    // A root counts as a folder without asking, even when it cannot be reached.
    if (mIsRoot)
        return true;
    DWORD attributes = GetFileAttributesW(WidePath().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        NoteUnansweredLookup();
        return false;
    }
    return attributes & FILE_ATTRIBUTE_DIRECTORY;
}

String FolderItemImpWin32::GetName()
{
    SplitPathParts parts = SplitPath(mPath);
    // The name is empty when nothing follows the last backslash; the volume then stands in.
    return parts.name.Length() ? parts.name : parts.volume;
}

String FolderItemImpWin32::GetAbsolutePath()
{
    // The trailing backslash depends on a fresh folder test, so a missing folder's path comes back
    // without one.
    if (IsDirectory())
        return utf8(BytesOf(mPath) + "\\");
    return mPath.IsNil() ? utf8("") : mPath;
}

void FolderItemImpWin32::SetLastErrorFromWin32(uint32_t code) { lastError = FolderItemErrorFromWin32(code); }
