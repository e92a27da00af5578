// files/folder_item/folder_item_win32_shell.cpp
//
// The Windows item's operations through the shell, and its path in other
// forms: opening the item with its program, showing it in the file manager,
// recognising and resolving shortcuts through the shell's link object, the
// short path, the "file://" URL, and the items made from shell and URL
// paths.
#include "files/folder_item/folder_item_win32.h"

#include "files/folder_item/folder_item.h"
#include "platform/com/shell_link.h"
#include "platform/files/file_system.h"
#include "platform/system/shell_execute.h"
#include "text/strings/percent_encoding.h"

#include <string>
#include <vector>

namespace {

// Long enough for the longest Windows path, so that no target is cut.
constexpr int kLinkPathBuffer = 32768;
constexpr DWORD kShortPathBuffer = 1024;

String utf8(std::string const& bytes) { return Utf8Text(bytes); }

uint32_t shell_result(HINSTANCE value) { return uint32_t(reinterpret_cast<uintptr_t>(value)); }

} // namespace

// The target of a shortcut through the shell's link object, or the item's
// own path when it is none (or any step fails). With `noResolve` false the
// link must resolve (its target exist) before its path is read. The wide
// link interface keeps every character of the target's name.
String ResolveShortcutTarget(FolderItemImpWin32* item, bool noResolve)
{
    String result = item->mPath;
    CoInitialize(nullptr);
    IShellLinkW* link = nullptr;
    if (CoCreateInstance(&CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, &IID_IShellLinkW,
                         reinterpret_cast<void**>(&link))
        == S_OK) {
        IPersistFile* file = nullptr;
        if (link->table->QueryInterface(link, &IID_IPersistFile, reinterpret_cast<void**>(&file)) == S_OK) {
            std::u16string const path = item->WidePath();
            if (file->table->Load(file, path.c_str(), 0) == S_OK
                && (noResolve || link->table->Resolve(link, nullptr, 0) == S_OK)) {
                std::vector<char16_t> buffer(kLinkPathBuffer, u'\0');
                WIN32_FIND_DATAW data;
                if (link->table->GetPath(link, buffer.data(), kLinkPathBuffer, &data, SLGP_SHORTPATH) == S_OK && buffer[0])
                    result = ToLongPathName(Utf8OfWide(std::u16string(buffer.data())));
            }
            ComRelease(file);
        }
        ComRelease(link);
    }
    CoUninitialize();
    return result;
}

// A volume's root is never a shortcut.
bool FolderItemImpWin32::IsAlias()
{
    return !mIsRoot && String::CompareText(ResolveShortcutTarget(this, true), mPath) != 0;
}

// A file that is no shortcut gives a copy of itself, its path already in
// its long form.
FolderItemImp* FolderItemImpWin32::ResolveAlias(uint32_t)
{
    String const target = ResolveShortcutTarget(this, false);
    if (String::CompareBinary(target, mPath) != 0)
        return FolderItemImpWin32FromPath(target, false, false, nullptr);
    auto* same = new FolderItemImpWin32;
    same->Assign(this);
    same->mInRecycleBin = mInRecycleBin;
    return same;
}

bool FolderItemImpWin32::Launch(String const& parameters, bool activate)
{
    lastError = kFolderItemNoError;
    int32_t const show = activate ? SW_SHOW : SW_SHOWNOACTIVATE;
    std::u16string const file = WidePath();
    std::u16string const arguments = parameters.Length() ? WideOf(parameters) : std::u16string();
    HINSTANCE started = ShellExecuteW(nullptr, u"open", file.c_str(), parameters.Length() ? arguments.c_str() : nullptr,
                                      nullptr, show);
    uint32_t const value = shell_result(started);
    if (value <= 32) {
        SetLastErrorFromWin32(value);
        return false;
    }
    return true;
}

void FolderItemImpWin32::Reveal()
{
    std::u16string const parameters = u"/select, \"" + WideOf(GetAbsolutePath()) + u"\"";
    ShellExecuteW(nullptr, u"open", u"explorer", parameters.c_str(), nullptr, SW_SHOW);
}

String FolderItemImpWin32::GetShellPath()
{
    std::u16string const path = WidePath();
    std::vector<char16_t> buffer(kShortPathBuffer, u'\0');
    DWORD length = GetShortPathNameW(path.c_str(), buffer.data(), kShortPathBuffer);
    if (length >= kShortPathBuffer) {   // the size it needs: ask again
        buffer.resize(length);
        length = GetShortPathNameW(path.c_str(), buffer.data(), DWORD(buffer.size()));
        if (length >= buffer.size())
            length = 0;
    }
    if (length == 0)
        return mPath;
    return Utf8OfWide(std::u16string(buffer.data(), length));
}

// The names are percent-encoded in UTF-8, the encoding in which the URL
// reader decodes them, so that every name comes back as it was.
String FolderItemImpWin32::GetURLPath()
{
    std::vector<std::string> parts;   // from the item up
    FolderItemImp* current = this;
    for (;;) {
        FolderItemImp* parent = current->GetParent();
        if (!parent) {
            std::string const root = Utf8BytesOf(current->GetAbsolutePath());
            if (root.size() >= 2 && root[0] == '\\' && root[1] == '\\') {
                std::string share = root.substr(0, root.size() - 1);
                for (char& c : share)
                    if (c == '\\')
                        c = '/';
                parts.push_back(share);
            } else {
                parts.push_back(Utf8BytesOf(current->GetName()));
            }
        } else {
            parts.push_back(Utf8BytesOf(PercentEncode(utf8(Utf8BytesOf(current->GetName())))));
        }
        if (current != this)
            FolderItemImpDestroy(current);
        if (!parent)
            break;
        current = parent;
    }
    bool const folder = IsDirectory();
    // "file://" is the first part, followed by its slash like the others.
    std::string url = "file:///";
    for (size_t i = parts.size(); i-- > 0;) {
        url += parts[i];
        if (i > 0 || folder)
            url += '/';
    }
    return utf8(url);
}

// The caller has made sure that the path has a volume, so it is taken as it
// stands.
FolderItemImpWin32* FolderItemImpWin32FromShellPath(String const& path)
{
    return FolderItemImpWin32FromPath(path, true, false, nullptr);
}

FolderItemImpWin32* FolderItemImpWin32FromURLPath(String const& url)
{
    String const native = URLPathToNativePath(url, '\\');
    if (native.Length() == 0 || !FolderItemPathIsValid(native))
        return nullptr;
    return FolderItemImpWin32FromPath(native, false, false, nullptr);
}
