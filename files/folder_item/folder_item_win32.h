// files/folder_item/folder_item_win32.h
//
// FolderItemImpWin32: the implementation of FolderItemImp for files and
// folders of the Windows file system, a path text and two flags. Every
// operation asks the file system afresh; nothing about the file is cached.
// mPath is backslash-separated UTF-8, normally absolute, without a trailing
// backslash: a drive root is "C:", a share root "\\server\share".
//
// Also here: the path helpers every Windows-item operation shares, and the
// recycle bin's implementation, which derives from the Windows item.
#pragma once

#include "files/folder_item/folder_item_imp.h"
#include "platform/files/file_system.h"

#include <string>

class FolderItemImpWin32 : public FolderItemImp {
public:
    FolderItemImpWin32() = default;
    ~FolderItemImpWin32() = default;

    void Destroy(uint32_t deleteFlags) override;
    FolderItemImp* Assign(FolderItemImp* other) override;
    FolderItemImp* Clone() override;
    bool Exists() override;
    bool IsAlias() override;
    bool IsDirectory() override;
    bool IsRecycleBin() override { return false; }
    String GetName() override;
    bool SetName(String const& name) override;
    String GetAbsolutePath() override;
    bool GetExtensionVisible() override;
    bool GetVisible() override;
    bool SetVisible(bool visible) override;
    bool GetLocked() override;
    bool SetLocked(bool locked) override;
    String GetType() override;
    String GetSaveInfo(FolderItemImp* relativeTo, int32_t mode) override;
    String GetShellPath() override;
    String GetURLPath() override;
    double GetCreationDate() override;
    bool SetCreationDate(double seconds) override;
    double GetModificationDate() override;
    bool SetModificationDate(double seconds) override;
    int32_t GetExtraValue() override { return int32_t(mExtraValue); }
    bool SetExtraValue(int32_t value) override
    {
        mExtraValue = uint32_t(value);
        return true;
    }
    bool IsReadable() override;
    bool IsWriteable() override;
    uint64_t GetLength() override;
    StreamMechanism* OpenDataFile(bool allowReadOnly, bool readWrite) override;
    FolderItemImp* GetParent() override;
    FolderItemImp* FindFolder(uint32_t code) override;
    int32_t GetCount() override;
    FolderItemImp* GetItem(int32_t index, uint32_t flags) override;
    FolderItemImp* GetChild(String const& name, uint32_t flags) override;
    // Always a new item: the shortcut's target, or the same path.
    FolderItemImp* ResolveAlias(uint32_t flags) override;
    void Reveal() override;
    bool CreateAsFolder() override;
    StreamMechanism* CreateDataFile(String const& fileTypeName) override;
    bool Delete() override;
    bool CopyFileTo(FolderItemImp* destination) override;
    bool MoveFileTo(FolderItemImp* destination) override;
    bool Launch(String const& parameters, bool activate) override;
    bool MoveToRecycleBin() override;

    // Shared by the Windows-item operations. The entry lookup (as the
    // folder test) that fails for another reason than that nothing is
    // there (no such file or folder) keeps the reason in lastError, so that
    // a false answer with lastError 0 means "none"; it does not clear
    // lastError when it answers.
    bool LookUpPathEntry(WIN32_FIND_DATAW& data);
    void NoteUnansweredLookup();
    void SetLastErrorFromWin32(uint32_t code);
    std::u16string WidePath() const;

    uint32_t mExtraValue = 0;
    String mPath;
    bool mIsRoot = false;
    bool mInRecycleBin = false;

private:
    // Which of the two times the date operations read or write.
    enum class Time { Creation, LastWrite };
    double get_time(Time which);
    bool set_time(Time which, double seconds);
};

// Builds the item for a path: with `relative` the path is taken below the
// application's folder unless it has a volume; the long form is asked for;
// a drive or share root is marked. `badPath`, when given, becomes true for a
// path through a missing folder or a malformed one (and stays as the caller
// set it for an existing path).
FolderItemImpWin32* FolderItemImpWin32FromPath(String const& path, bool relative, bool isRoot, bool* badPath);

// The items of shell paths (which have a volume, so the application folder
// plays no part) and of "file://" URLs (nil when the URL names no path).
FolderItemImpWin32* FolderItemImpWin32FromShellPath(String const& path);
FolderItemImpWin32* FolderItemImpWin32FromURLPath(String const& url);

// A shortcut's target path, or the item's own path when it is none.
String ResolveShortcutTarget(FolderItemImpWin32* item, bool noResolve);

// SaveInfo texts: the reader (nil for a text that names no item), the path
// of an item relative to the folder of `relativeTo` (empty across volumes),
// and back to an absolute path (empty when it climbs above the volume).
FolderItemImpWin32* FolderItemImpWin32FromSaveInfo(String const& text, FolderItemImp* relativeTo);
String RelativePathFrom(FolderItemImpWin32* item, FolderItemImp* relativeTo);
String ResolveRelativePath(String const& relative, FolderItemImp* relativeTo);

// The error constant (or the code unchanged) for a Win32 error code.
int32_t FolderItemErrorFromWin32(uint32_t code);

// ---- path helpers (UTF-8 text)

struct SplitPathParts {
    String volume;
    String folder;
    String name;
};
SplitPathParts SplitPath(String const& path);
String StripTrailingBackslash(String const& path);
String JoinPaths(String const& base, String const& second, bool asChild);
String FolderPartOfPath(String const& path);
String ApplicationFolderPath();
String ToLongPathName(String const& path);
// A path has a volume: a colon in it, or a backslash as its second byte.
bool PathHasVolume(String const& path);

// The UTF-8 bytes of a text (converted when it is in another encoding), and
// a UTF-8 text of bytes.
std::string Utf8BytesOf(String const& text);
String Utf8Text(std::string const& bytes);

// UTF-16 units of a text, and a UTF-8 text of UTF-16 units.
std::u16string WideOf(String const& text);
String Utf8OfWide(std::u16string const& units);

// ---- the recycle bin

class RecycleBinFolderItemImp final : public FolderItemImpWin32 {
public:
    void Destroy(uint32_t deleteFlags) override;
    FolderItemImp* Clone() override { return nullptr; }
    bool Exists() override { return true; }
    bool IsAlias() override { return false; }
    bool IsDirectory() override { return true; }
    bool IsRecycleBin() override { return true; }
    String GetName() override;
    bool SetName(String const&) override { return false; }
    String GetAbsolutePath() override;
    bool GetVisible() override { return true; }
    bool SetVisible(bool) override { return false; }
    bool GetLocked() override { return false; }
    bool SetLocked(bool) override { return false; }
    String GetType() override { return {}; }
    double GetCreationDate() override { return 0.0; }
    bool SetCreationDate(double) override { return false; }
    double GetModificationDate() override { return 0.0; }
    bool SetModificationDate(double) override { return false; }
    bool IsReadable() override { return false; }
    bool IsWriteable() override { return false; }
    uint64_t GetLength() override { return 0; }
    StreamMechanism* OpenDataFile(bool, bool) override { return nullptr; }
    FolderItemImp* GetParent() override { return FindFolder(1009); }
    int32_t GetCount() override;
    FolderItemImp* GetItem(int32_t index, uint32_t flags) override;
    FolderItemImp* GetChild(String const& name, uint32_t flags) override;
    FolderItemImp* ResolveAlias(uint32_t) override { return nullptr; }
    bool CreateAsFolder() override { return false; }
    StreamMechanism* CreateDataFile(String const&) override { return nullptr; }
    bool Delete() override { return false; }
    bool CopyFileTo(FolderItemImp*) override { return false; }
    bool MoveFileTo(FolderItemImp*) override { return false; }
    bool MoveToRecycleBin() override { return false; }
    virtual bool Reserved74() { return false; }   // 74

private:
    // The entry at `index`, or the first whose name equals `name` ignoring
    // case when `name` is given.
    FolderItemImp* find_entry(int32_t index, String const* name);
};
