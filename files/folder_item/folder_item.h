// files/folder_item/folder_item.h
//
// The FolderItem class: the language's reference to a file or folder,
// existing or not. The object holds only its implementation (mImp, owned)
// and forwards every request to it. Bad paths give nil, file-system
// failures a code in LastErrorCode; exceptions are kept for programming
// errors (a nil argument) and unusable path forms.
#pragma once

#include "files/folder_item/folder_item_imp.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

#include <cstddef>
#include <cstdint>

struct FolderItemObject {
    RuntimeObject header;
    FolderItemImp* mImp;   // +24, nil for a bare instance
};
static_assert(sizeof(FolderItemObject) == 28, "FolderItem instance");
static_assert(offsetof(FolderItemObject, mImp) == 24, "mImp at +24");

inline FolderItemObject* AsFolderItem(RuntimeObject* object) { return reinterpret_cast<FolderItemObject*>(object); }

// The module name of the class's reports.
inline constexpr char kFolderItemModule[] = "runFolderItem";

// Path modes of GetFolderItem and the path constructor.
enum : int32_t {
    kPathTypeAbsolute = 0,
    kPathTypeShell = 1,
    kPathTypeURL = 2,
};

ObjectDefinition* FolderItemDefinition();
void RegisterFolderItemClass();

// A new FolderItem (class FolderItem) that takes over `imp`; nil for a nil
// imp.
RuntimeObject* NewFolderItemWithImp(FolderItemImp* imp);
// A new FolderItem of the receiver's own class that takes over `imp`.
RuntimeObject* NewFolderItemOfSameClass(RuntimeObject* receiver, FolderItemImp* imp);
// A new FolderItem for a native path (not relative, not a root).
RuntimeObject* NewFolderItemForNativePath(String const& path);

RuntimeObject* GetFolderItemFromPath(String const& path, bool resolve, int32_t pathMode);
bool FolderItemSetPath(RuntimeObject* item, String const& path, bool resolve);
bool FolderItemPathIsValid(String const& path);
bool IsSaveInfoText(String const& text);
String URLPathToNativePath(String const& url, char separator);

extern "C" {
void FolderItemDestructor(RuntimeObject* self);
FolderItemImp* FolderItemGetImp(RuntimeObject* item);
RuntimeObject* FolderItemFromPath(char const* path);
StringRecord* TALVpathFromFolderItem(RuntimeObject* item);
bool FolderItemPathToCString(char* buffer, RuntimeObject* item);
// The same with the buffer's size: false when the path and its zero do not
// fit (nothing then is written).
bool FolderItemPathToCStringBounded(char* buffer, uint32_t size, RuntimeObject* item);

RuntimeObject* RuntimeGetFolderItem(StringRecord* path, int32_t pathMode);
RuntimeObject* RuntimeGetTrueFolderItem(StringRecord* path, int32_t pathMode);
RuntimeObject* RuntimeGetOpenFolderItem(StringRecord* filter);
RuntimeObject* RuntimeGetSaveFolderItem(StringRecord* filter, StringRecord* defaultName);
RuntimeObject* RuntimeSelectFolder();

void FolderItemPathCtorNoParams(RuntimeObject* self);
void FolderItemPathCtor(RuntimeObject* self, StringRecord* path, int32_t pathMode);
void FolderItemCopyCtor(RuntimeObject* self, RuntimeObject* source);

RuntimeObject* FolderItemItem(RuntimeObject* self, int32_t index);
RuntimeObject* FolderItemTrueItem(RuntimeObject* self, int32_t index);
RuntimeObject* FolderChild(RuntimeObject* self, StringRecord* name);
RuntimeObject* FolderTrueChild(RuntimeObject* self, StringRecord* name);
int32_t fileCountGetter(RuntimeObject* self, int32_t parameter);
RuntimeObject* folderParentGetter(RuntimeObject* self, int32_t parameter);
StringRecord* fileNameGetter(RuntimeObject* self, int32_t parameter);
void fileNameSetter(RuntimeObject* self, int32_t parameter, StringRecord* name);
StringRecord* fileAbsolutePathGetter(RuntimeObject* self, int32_t parameter);
StringRecord* FileDisplayNameGetter(RuntimeObject* self, int32_t parameter);
StringRecord* FileShellPathGetter(RuntimeObject* self, int32_t parameter);
StringRecord* FileURLGetter(RuntimeObject* self, int32_t parameter);
RuntimeObject* folderFindFolder(RuntimeObject* self, int32_t code);
StringRecord* FolderItemGetSaveInfo(RuntimeObject* self, RuntimeObject* relativeTo, int32_t mode);
RuntimeObject* FolderItemGetRelative(RuntimeObject* self, StringRecord* saveInfo);
RuntimeObject* getTemporaryFolderItem();

// ---- attributes, file operations and streams
uint64_t fileSizeGetter(RuntimeObject* self, int32_t parameter);
int32_t fileRFSizeGetter(RuntimeObject* self, int32_t parameter);
bool fileDirectoryGetter(RuntimeObject* self, int32_t parameter);
bool fileExistsGetter(RuntimeObject* self, int32_t parameter);
bool fileAliasGetter(RuntimeObject* self, int32_t parameter);
bool fileLockedGetter(RuntimeObject* self, int32_t parameter);
void fileLockedSetter(RuntimeObject* self, int32_t parameter, bool value);
bool fileVisibleGetter(RuntimeObject* self, int32_t parameter);
void fileVisibleSetter(RuntimeObject* self, int32_t parameter, bool value);
bool FileExtensionVisibleGetter(RuntimeObject* self, int32_t parameter);
void FileExtensionVisibleSetter(RuntimeObject* self, int32_t parameter, bool value);
int32_t fileVRefNumGetter(RuntimeObject* self, int32_t parameter);
int32_t fileDirIDGetter(RuntimeObject* self, int32_t parameter);
StringRecord* fileTypeGetter(RuntimeObject* self, int32_t parameter);
StringRecord* fileMacTypeGetter(RuntimeObject* self, int32_t parameter);
void fileMacTypeSetter(RuntimeObject* self, int32_t parameter, StringRecord* value);
StringRecord* fileMacCreatorGetter(RuntimeObject* self, int32_t parameter);
void fileMacCreatorSetter(RuntimeObject* self, int32_t parameter, StringRecord* value);
bool FolderItemIsCurrentlyReadable(RuntimeObject* self, int32_t parameter);
bool FolderItemIsCurrentlyWriteable(RuntimeObject* self, int32_t parameter);
int32_t FolderItemGetLastError(RuntimeObject* self, int32_t parameter);
void FolderItemSetLastError(RuntimeObject* self, int32_t parameter, int32_t value);
StringRecord* FolderItemGroupGetter(RuntimeObject* self, int32_t parameter);
void FolderItemGroupSetter(RuntimeObject* self, int32_t parameter, StringRecord* value);
StringRecord* FolderItemOwnerGetter(RuntimeObject* self, int32_t parameter);
void FolderItemOwnerSetter(RuntimeObject* self, int32_t parameter, StringRecord* value);
int32_t FolderItemGetPermissions(RuntimeObject* self);
void FolderItemSetPermissionsInteger(RuntimeObject* self, int32_t mode);
void FolderItemSetPermissionsClass(RuntimeObject* self, RuntimeObject* permissions);

void FolderItemDelete(RuntimeObject* self);
void FolderItemCreateAsFolder(RuntimeObject* self);
void FolderItemCopyFileTo(RuntimeObject* self, RuntimeObject* destination);
void FolderItemMoveFileTo(RuntimeObject* self, RuntimeObject* destination);
void FolderItemLaunch(RuntimeObject* self, bool activate);
void FolderItemLaunchWithParameters(RuntimeObject* self, StringRecord* parameters, bool activate);
RuntimeObject* FolderItemOpenTextFile(RuntimeObject* self);
RuntimeObject* FolderItemCreateTextFile(RuntimeObject* self);
RuntimeObject* FolderItemAppendTextFile(RuntimeObject* self);
RuntimeObject* FolderItemOpenBinaryFile(RuntimeObject* self, bool readWrite);
RuntimeObject* FolderItemCreateBinaryFile(RuntimeObject* self, StringRecord* type);
RuntimeObject* folderOpenResourceFork(RuntimeObject* self);
RuntimeObject* folderCreateResourceFork(RuntimeObject* self, StringRecord* type);
void FolderItemImpMakeFileExecutable(RuntimeObject* self);
void* FolderItemOpenJPEG(RuntimeObject* self);
bool FolderItemSaveAsJPEG(RuntimeObject* self, RuntimeObject* picture);
bool FolderItemSaveAsPicture(RuntimeObject* self, RuntimeObject* picture, int32_t format);

// The item's dates as Date objects (a nil Date changes nothing), and as
// seconds of the Date scale, which the Date accessors are built over.
RuntimeObject* folderGetCreation(RuntimeObject* self, int32_t parameter);
void folderSetCreation(RuntimeObject* self, int32_t parameter, RuntimeObject* date);
RuntimeObject* folderGetModified(RuntimeObject* self, int32_t parameter);
void folderSetModified(RuntimeObject* self, int32_t parameter, RuntimeObject* date);
double FolderItemCreationSeconds(RuntimeObject* self);
double FolderItemModificationSeconds(RuntimeObject* self);
void FolderItemSetModificationSeconds(RuntimeObject* self, double seconds);
}
