// files/special_folders/special_folders.h
//
// The well-known folders of the system as FolderItems: the global
// functions, the SpecialFolder class (one read-only property a folder code,
// each answered by the Windows item's FindFolder) and the volumes.
#pragma once

#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

ObjectDefinition* SpecialFolderDefinition();
void RegisterSpecialFolderClass();

// A new FolderItem for a shell folder, or nil when it has no folder here.
RuntimeObject* SpecialFolderFromCSIDL(int32_t csidl);
// The Windows directory as a FolderItem.
RuntimeObject* WindowsFolderItem();

extern "C" {
RuntimeObject* getAppleMenuFolder();
RuntimeObject* getControlPanelsFolder();
RuntimeObject* getDesktopFolder();
RuntimeObject* getExtensionsFolder();
RuntimeObject* getPreferencesFolder();
RuntimeObject* getStartupItemsFolder();
RuntimeObject* getShutdownItemsFolder();
RuntimeObject* getApplicationSupportFolder();
RuntimeObject* getFontsFolder();
RuntimeObject* getTrashFolder();
RuntimeObject* getSystemFolder();
RuntimeObject* getTemporaryItemsFolder();
RuntimeObject* GetDocumentsFolder();
int32_t getVolumeCount();
RuntimeObject* getVolume(int32_t index);
RuntimeObject* systemGetSpecialFoldersClass();
RuntimeObject* GetSpecialFolder(RuntimeObject* self, int32_t code);
RuntimeObject* GetSpecialFolderFromCode(RuntimeObject* self, StringRecord* code);
}
