// files/special_folders/special_folders.cpp
//
// Special folders and volumes. The global functions ask the shell and the
// kernel directly; the SpecialFolder properties ask a default Windows item's
// FindFolder with their codes. Every failure gives nil; nothing raises.
#include "files/special_folders/special_folders.h"

#include "files/folder_item/folder_item.h"
#include "files/folder_item/folder_item_win32.h"
#include "platform/files/file_system.h"
#include "platform/files/temp_files.h"
#include "platform/system/shell.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"

#include <bit>
#include <iterator>
#include <vector>

namespace {

// Builds folder objects for well-known directories and drives along two routes. Many global
// getters ask the Windows API for a wide path, convert it to UTF-8 and wrap it in a new item. The
// class properties and GetFromCode instead meet in GetSpecialFolder, which hands a numeric code to
// a default item's FindFolder. The class definition is built on first request and then reused by
// both registration and instance creation.
constexpr DWORD kPathBuffer = 1024;

enum : int32_t {
    kCsidlPrograms = 2,
    kCsidlControls = 3,
    kCsidlStartup = 7,
    kCsidlFonts = 20,
};

RuntimeObject* from_buffer(std::vector<char16_t> const& buffer, DWORD length)
{
    // These Windows calls return 0 on failure and the needed size, terminator included, when the
    // buffer is too small. A successful length leaves the terminator out, so with 1024 characters
    // it is at most 1023.
    if (length == 0 || length >= buffer.size())
        return nullptr;
    return NewFolderItemForNativePath(Utf8OfWide(std::u16string(buffer.data(), length)));
}

struct FolderProperty {
    char const* name;
    int32_t code;
};

// Each row carries its own code, so nothing depends on row order: 1046 stands between 1033 and
// 1034, and 1028 has no row.
FolderProperty const kFolderProperties[] = {
    { "Trash", 1000 }, { "Temporary", 1001 }, { "Fonts", 1002 }, { "ApplicationData", 1003 },
    { "ShutdownItems", 1004 }, { "StartupItems", 1005 }, { "Preferences", 1006 }, { "Extensions", 1007 },
    { "ControlPanels", 1008 }, { "Desktop", 1009 }, { "Documents", 1010 }, { "AppleMenu", 1011 },
    { "System", 1012 }, { "SharedApplicationData", 1013 }, { "SharedDesktop", 1014 }, { "Favorites", 1015 },
    { "SharedFavorites", 1016 }, { "SharedDocuments", 1017 }, { "Cookies", 1018 }, { "History", 1019 },
    { "InternetCache", 1020 }, { "Music", 1021 }, { "Pictures", 1022 }, { "Applications", 1023 },
    { "SharedApplications", 1024 }, { "RecentItems", 1025 }, { "SendTo", 1026 }, { "Windows", 1027 },
    { "SharedStartupItems", 1029 }, { "Templates", 1030 }, { "SharedTemplates", 1031 },
    { "NetworkPlaces", 1032 }, { "Printers", 1033 }, { "SharedPreferences", 1046 }, { "Etc", 1034 },
    { "Bin", 1035 }, { "UserBin", 1036 }, { "SBin", 1037 }, { "UserSBin", 1038 }, { "Var", 1039 },
    { "VarLog", 1040 }, { "UserHome", 1041 }, { "Home", 1042 }, { "Mount", 1043 }, { "Library", 1044 },
    { "UserLibrary", 1045 }, { "CurrentWorkingDirectory", 1047 },
};
// The property array takes its size from the table, so adding a row means changing only this
// number.
static_assert(std::size(kFolderProperties) == 47, "47 folder properties");

} // namespace

RuntimeObject* SpecialFolderFromCSIDL(int32_t csidl)
{
    // SHGetFolderPathW is not told the buffer size and expects room for MAX_PATH (260) characters,
    // so this buffer must never be made smaller than that.
    std::vector<char16_t> buffer(kPathBuffer, u'\0');
    // S_FALSE, which the shell returns for a valid folder that does not exist, also ends as nil.
    if (SHGetFolderPathW(nullptr, csidl, nullptr, 0, buffer.data()) != S_OK)
        return nullptr;
    return NewFolderItemForNativePath(Utf8OfWide(std::u16string(buffer.data())));
}

RuntimeObject* WindowsFolderItem()
{
    std::vector<char16_t> buffer(kPathBuffer);
    return from_buffer(buffer, GetWindowsDirectoryW(buffer.data(), kPathBuffer));
}

ObjectDefinition* SpecialFolderDefinition()
{
    static ObjectDefinition s_definition;
    // A class name is present once building has begun, so later calls get the same static object.
    if (s_definition.className.Length())
        return &s_definition;
    static PropertyDefinition properties[std::size(kFolderProperties)];
    static ParameterDefinition code_parameters[] = {
        { "FourCharCode", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
    };
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD("GetFromCode", nullptr, code_parameters, 1, GetSpecialFolderFromCode),
    };
    DefinitionBegin(&s_definition, "SpecialFolder", sizeof(RuntimeObject), nullptr);
    ObjectDefinition* folder_item = FolderItemDefinition();
    for (size_t i = 0; i < std::size(kFolderProperties); ++i)
        properties[i] = CLASS_TABLE_READ_ONLY_AT(0x4, kFolderProperties[i].name, folder_item, GetSpecialFolder,
                                                 kFolderProperties[i].code);
    // The table leaves this type null because the FolderItem definition is only known at run time;
    // it is filled in before ClassAddMethods gets the table.
    methods[0].returnType = folder_item;
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(properties, int32_t(std::size(properties))));
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    s_definition.built = 1;
    return &s_definition;
}

void RegisterSpecialFolderClass() { RegisterIntrinsicClass(SpecialFolderDefinition()); }

extern "C" {

RuntimeObject* getAppleMenuFolder() { return SpecialFolderFromCSIDL(kCsidlPrograms); }
RuntimeObject* getControlPanelsFolder() { return SpecialFolderFromCSIDL(kCsidlControls); }
// This code names the directory on disk, not the virtual desktop at the root of the shell.
RuntimeObject* getDesktopFolder() { return SpecialFolderFromCSIDL(CSIDL_DESKTOPDIRECTORY); }
RuntimeObject* getExtensionsFolder() { return getSystemFolder(); }

// Falls back to the Windows directory, so nil comes back only when both lookups fail.
// getApplicationSupportFolder inherits this.
RuntimeObject* getPreferencesFolder()
{
    RuntimeObject* folder = SpecialFolderFromCSIDL(CSIDL_APPDATA);
    return folder ? folder : WindowsFolderItem();
}

RuntimeObject* getStartupItemsFolder() { return SpecialFolderFromCSIDL(kCsidlStartup); }
RuntimeObject* getShutdownItemsFolder() { return nullptr; }
RuntimeObject* getApplicationSupportFolder() { return getPreferencesFolder(); }
RuntimeObject* getFontsFolder() { return SpecialFolderFromCSIDL(kCsidlFonts); }
// The bin is built on its own implementation object, not on a path, so no shell lookup takes
// place.
RuntimeObject* getTrashFolder() { return NewFolderItemWithImp(new RecycleBinFolderItemImp); }

RuntimeObject* getSystemFolder()
{
    std::vector<char16_t> buffer(kPathBuffer);
    return from_buffer(buffer, GetSystemDirectoryW(buffer.data(), kPathBuffer));
}

RuntimeObject* getTemporaryItemsFolder()
{
    std::vector<char16_t> buffer(kPathBuffer);
    // GetTempPathW takes the size first and the buffer second, the reverse of the two directory
    // calls above.
    return from_buffer(buffer, GetTempPathW(kPathBuffer, buffer.data()));
}

RuntimeObject* GetDocumentsFolder() { return SpecialFolderFromCSIDL(CSIDL_PERSONAL); }

// The mask has one bit for each drive letter, A: lowest. Drives A:, C: and D: give binary 1101,
// hence 3.
int32_t getVolumeCount() { return std::popcount(GetLogicalDrives()); }

// The index is zero-based and counts only drives that are present. With A:, C: and D:, index 0 is
// C:, 1 is D:, 2 is A: and 3 gives nil. The mask is read afresh on each call, so indexes can shift
// when a drive comes or goes.
RuntimeObject* getVolume(int32_t index)
{
    if (index < 0)
        return nullptr;
    DWORD const drives = GetLogicalDrives();
    int32_t position = 0;
    // C: to Z: first, then A: and B:.
    static int const kOrder[26] = { 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                                    24, 25, 0, 1 };
    for (int bit : kOrder) {
        if (!(drives & (1u << bit)))
            continue;
        if (position++ == index) {
            char text[3] = { char('A' + bit), ':', 0 };
            return NewFolderItemForNativePath(String::FromBytes(text, 2, kEncodingUTF8));
        }
    }
    return nullptr;
}

RuntimeObject* systemGetSpecialFoldersClass() { return CreateInstance(SpecialFolderDefinition()); }

// The object itself is ignored; the code alone decides the folder, whether it comes from a
// property row or from GetSpecialFolderFromCode.
RuntimeObject* GetSpecialFolder(RuntimeObject*, int32_t code)
{
    FolderItemImpWin32 finder;
    return NewFolderItemWithImp(finder.FindFolder(uint32_t(code)));
}

// The code is the first four bytes, the first the most significant as in
// every four-character code here (a shorter text is padded with zeros).
RuntimeObject* GetSpecialFolderFromCode(RuntimeObject* self, StringRecord* code)
{
    String text = String::share(code);
    if (text.Length() == 0)
        return nullptr;
    // "ABCD" becomes 0x41424344 and "AB" becomes 0x41420000; bytes after the fourth are ignored.
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i)
        value = (value << 8) | (i < text.Length() ? text.Bytes()[i] : 0);
    // The cast to signed and the cast back in GetSpecialFolder keep all 32 bits, so a first byte
    // above 127 survives.
    return GetSpecialFolder(self, int32_t(value));
}

} // extern "C"
