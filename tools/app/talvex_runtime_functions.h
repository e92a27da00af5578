/* tools/app/talvex_runtime_functions.h
 *
 * Written by tools/generate_app_declarations.py from the runtime's own
 * declarations; do not edit. The C prototype of every name of the runtime's
 * symbol table (tools/symbol_names.txt) that the runtime declares with C
 * linkage, grouped by the file that declares it (a header, or the source
 * file of a function that no header declares), which says what it does. Every
 * call is a cdecl call; a returned string or object carries a reference
 * for the caller. The names that this header lacks are listed at its end,
 * each with the reason. Included by tools/app/talvex_app.h.
 */
#ifndef TALVEX_RUNTIME_FUNCTIONS_H
#define TALVEX_RUNTIME_FUNCTIONS_H

#include "runtime/talvex_abi.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Types of the runtime's headers that the prototypes use. A record of
 * the runtime's own that is not in runtime/talvex_abi.h travels as void*. */
typedef void* DBCursor;
typedef void* DBDatabase;
typedef RuntimeObject*(*DataSourceOpener)(void const* data, int32_t length);

/* arrays/array_object.h */
ArrayObject* RuntimeCreateArrayCastWrapper(ArrayObject* array, RuntimeClass* castClass);
StructureArray* RuntimeCreateStructureArray(int32_t dimensions, int32_t recordSize, ...);
ArrayObject* CreateArray(int32_t dimensions, int32_t elementType, ...);
void RuntimeLockArray(ArrayObject* array);
void RuntimeUnlockArray(ArrayObject* array);
void RuntimeLockUnlockArrays(ArrayObject* toLock, ArrayObject* toUnlock);
int32_t RuntimeUBound2Param(ArrayObject* array, int32_t dimension);
int32_t RuntimeUBound(ArrayObject* array);

/* arrays/direct_array_access.h */
uintptr_t RuntimeDirectReadIntArray(ArrayObject* array, int32_t index);
uintptr_t RuntimeDirectReadStringArray(ArrayObject* array, int32_t index);
uintptr_t RuntimeDirectReadObjectArray(ArrayObject* array, int32_t index);
void RuntimeDirectReadStructureArray(ArrayObject* array, int32_t index, void* destination);

/* database/classes/database_classes.h */
StringRecord* CursorFieldConvertToString(RuntimeObject* field);
double CursorFieldConvertToDouble(RuntimeObject* field);
int32_t CursorFieldConvertToInteger(RuntimeObject* field);
bool CursorFieldConvertToBoolean(RuntimeObject* field);
RuntimeObject* CursorFieldConvertToDate(RuntimeObject* field);
void databaseDestructor(RuntimeObject* db);
void DatabaseConstructor(RuntimeObject* db);
void databaseInsertRecord(RuntimeObject* db, StringRecord* tableName, RuntimeObject* record);
RuntimeObject* databaseTableSchema(RuntimeObject* db);
RuntimeObject* databaseFieldSchema(RuntimeObject* db, StringRecord* tableName);
RuntimeObject* databaseIndexSchema(RuntimeObject* db, StringRecord* tableName);
void databaseCommit(RuntimeObject* db);
void databaseRollback(RuntimeObject* db);
void databaseClose(RuntimeObject* db);
bool DatabaseConnect(RuntimeObject* db);
bool databaseErrorGetter(RuntimeObject* db, int32_t parameter);
int32_t databaseErrorCodeGetter(RuntimeObject* db, int32_t parameter);
StringRecord* databaseErrorStringGetter(RuntimeObject* db, int32_t parameter);
void databaseCursorDestructor(RuntimeObject* set);
void cursorMoveNext(RuntimeObject* set);
RuntimeObject* cursorGetFieldByName(RuntimeObject* set, StringRecord* name);
RuntimeObject* cursorGetFieldByIndex(RuntimeObject* set, int32_t index);
void cursorDeleteRecord(RuntimeObject* set);
void cursorEdit(RuntimeObject* set);
void cursorUpdate(RuntimeObject* set);
void cursorClose(RuntimeObject* set);
void CursorMovePrev(RuntimeObject* set);
void CursorMoveFirst(RuntimeObject* set);
void CursorMoveLast(RuntimeObject* set);
int32_t RecordSetRecordCount(RuntimeObject* set);
int32_t RecordSetColumnType(RuntimeObject* set, int32_t index);
bool cursorBOFGetter(RuntimeObject* set, int32_t parameter);
bool cursorEOFGetter(RuntimeObject* set, int32_t parameter);
int32_t cursorFieldCount(RuntimeObject* set, int32_t parameter);
void databaseCursorFieldDestructor(RuntimeObject* field);
StringRecord* databaseCursorFieldGetString(RuntimeObject* field);
void databaseCursorFieldSetString(RuntimeObject* field, StringRecord* text);
StringRecord* cursorFieldNameGetter(RuntimeObject* field, int32_t parameter);
StringRecord* cursorFieldStringValueGetter(RuntimeObject* field, int32_t parameter);
void cursorFieldStringValueSetter(RuntimeObject* field, int32_t parameter, StringRecord* value);
double cursorFieldDoubleValueGetter(RuntimeObject* field, int32_t parameter);
void cursorFieldDoubleValueSetter(RuntimeObject* field, int32_t parameter, double value);
int32_t cursorFieldIntegerValueGetter(RuntimeObject* field, int32_t parameter);
void cursorFieldIntegerValueSetter(RuntimeObject* field, int32_t parameter, int32_t value);
int64_t CursorFieldInt64ValueGetter(RuntimeObject* field, int32_t parameter);
void CursorFieldInt64ValueSetter(RuntimeObject* field, int32_t parameter, int64_t value);
int64_t CursorFieldCurrencyValueGetter(RuntimeObject* field, int32_t parameter);
void CursorFieldCurrencyValueSetter(RuntimeObject* field, int32_t parameter, int64_t value);
StringRecord* cursorFieldNativeValueGetter(RuntimeObject* field, int32_t parameter);
RuntimeObject* cursorFieldDateValueGetter(RuntimeObject* field, int32_t parameter);
void cursorFieldDateValueSetter(RuntimeObject* field, int32_t parameter, RuntimeObject* date);
RuntimeObject* cursorFieldMactPictGetter(RuntimeObject* field, int32_t parameter);
void cursorFieldMactPictSetter(RuntimeObject* field, int32_t parameter, RuntimeObject* picture);
RuntimeObject* cursorFieldJPEGGetter(RuntimeObject* field, int32_t parameter);
void cursorFieldJPEGSetter(RuntimeObject* field, int32_t parameter, RuntimeObject* picture);
bool CursorFieldBooleanValueGetter(RuntimeObject* field, int32_t parameter);
void CursorFieldBooleanValueSetter(RuntimeObject* field, int32_t parameter, bool value);
RuntimeObject* CursorFieldValueGetter(RuntimeObject* field, int32_t parameter);
void CursorFieldValueSetter(RuntimeObject* field, int32_t parameter, RuntimeObject* value);
int64_t CursorFieldConvertToInt64(RuntimeObject* field);
void databaseRecordDestructor(RuntimeObject* record);
StringRecord* getDatabaseRecordColumn(RuntimeObject* record, StringRecord* name);
void setDatabaseRecordColumn(RuntimeObject* record, StringRecord* name, StringRecord* value);
double getDatabaseRecordDoubleColumn(RuntimeObject* record, StringRecord* name);
void setDatabaseRecordDoubleColumn(RuntimeObject* record, StringRecord* name, double value);
int32_t getDatabaseRecordIntegerColumn(RuntimeObject* record, StringRecord* name);
void setDatabaseRecordIntegerColumn(RuntimeObject* record, StringRecord* name, int32_t value);
int64_t GetDatabaseRecordInt64Column(RuntimeObject* record, StringRecord* name);
void SetDatabaseRecordInt64Column(RuntimeObject* record, StringRecord* name, int64_t value);
int64_t GetDatabaseRecordCurrencyColumn(RuntimeObject* record, StringRecord* name);
void SetDatabaseRecordCurrencyColumn(RuntimeObject* record, StringRecord* name, int64_t value);
RuntimeObject* getDatabaseRecordDateColumn(RuntimeObject* record, StringRecord* name);
void setDatabaseRecordDateColumn(RuntimeObject* record, StringRecord* name, RuntimeObject* date);
RuntimeObject* getDatabaseRecordMacPictColumn(RuntimeObject* record, StringRecord* name);
void setDatabaseRecordMacPictColumn(RuntimeObject* record, StringRecord* name, RuntimeObject* picture);
RuntimeObject* getDatabaseRecordJPEGColumn(RuntimeObject* record, StringRecord* name);
void setDatabaseRecordJPEGColumn(RuntimeObject* record, StringRecord* name, RuntimeObject* picture);
StringRecord* GetDatabaseRecordBlobColumn(RuntimeObject* record, StringRecord* name);
void SetDatabaseRecordBlobColumn(RuntimeObject* record, StringRecord* name, StringRecord* value);
bool GetDatabaseRecordBooleanColumn(RuntimeObject* record, StringRecord* name);
void SetDatabaseRecordBooleanColumn(RuntimeObject* record, StringRecord* name, bool value);
int32_t getDatabaseRecordFieldCount(RuntimeObject* record);
StringRecord* getDatabaseRecordIndString(RuntimeObject* record, int32_t v);
void scrollableCursorDestructor(RuntimeObject* cursor);
void scrollableCursorConstructor(RuntimeObject* cursor, RuntimeObject* recordSet);
int32_t scrollableCursorGetCount(RuntimeObject* cursor);
RuntimeObject* scrollableCursorGetRow(RuntimeObject* cursor, int32_t v);
void databaseQueryDestructor(RuntimeObject* query);
int32_t databaseQueryGetCount(RuntimeObject* query);
RuntimeObject* databaseQueryGetRow(RuntimeObject* query, int32_t v);
void databaseQueryRunQuery(RuntimeObject* query);
void databaseQueryAddLDNR(RuntimeObject* query, RuntimeObject* receiver);
void databaseQueryRemoveLDNR(RuntimeObject* query, RuntimeObject* receiver);
void databaseQuerySetParameter(RuntimeObject* query, StringRecord* text);
RuntimeObject* RuntimeGetDatabaseFromResource(int32_t id);
StringRecord* getDatabaseProperty(RuntimeObject* db, StringRecord* name);

/* database/engine/talvdb_database_class.h */
void TALVDatabaseDestructor(RuntimeObject* self);
void TALVDatabaseConstructor(RuntimeObject* self);
bool TALVDatabaseConnect(RuntimeObject* self);
bool TALVDatabaseCreateDatabaseFile(RuntimeObject* self);
RuntimeObject* TALVDatabaseFolderItemGetter(RuntimeObject* self, int32_t parameter);
void TALVDatabaseFolderItemSetter(RuntimeObject* self, int32_t parameter, RuntimeObject* value);
RuntimeObject* newTALVDatabase(RuntimeObject* file);
RuntimeObject* openTALVDatabase(RuntimeObject* file);

/* database/engine_interface.h */
void databaseSQLExecute(RuntimeObject* database, StringRecord* sql);
RuntimeObject* databaseSQLSelect(RuntimeObject* database, StringRecord* sql);
void TALVDatabaseSetError(RuntimeObject* database, int32_t code, char const* message);
void PluginRegisterDBEngine(void* table);
void PluginRegisterDBCursor(void* table);
RuntimeObject* TALVdbCursorFromDBCursor(DBCursor cursor, void* table);
RuntimeObject* TALVdbDatabaseFromDBDatabase(DBDatabase db, void* table);

/* debugger/debugger_stub.h */
void RuntimeDebuggerBreak(void);
void RemoteDebuggerStartup(StringRecord* address);
void DebugRuntimeInit(void);
void RuntimeDebuggerEntry(int32_t line);
int32_t RuntimeDebuggerShutdown(void);

/* files/file_types/file_type_registry.h */
void RuntimeRegisterFileType(StringRecord* name, StringRecord* macType, StringRecord* macCreator, StringRecord* extensions);
void RuntimeDeregisterFileType(StringRecord* name);

/* files/folder_item/folder_item.h */
void* FolderItemGetImp(RuntimeObject* item);
void FolderItemDestructor(RuntimeObject* self);
void FolderItemPathCtorNoParams(RuntimeObject* self);
void FolderItemPathCtor(RuntimeObject* self, StringRecord* path, int32_t pathMode);
void FolderItemCopyCtor(RuntimeObject* self, RuntimeObject* source);
RuntimeObject* FolderItemItem(RuntimeObject* self, int32_t index);
RuntimeObject* FolderItemTrueItem(RuntimeObject* self, int32_t index);
RuntimeObject* FolderChild(RuntimeObject* self, StringRecord* name);
RuntimeObject* FolderTrueChild(RuntimeObject* self, StringRecord* name);
RuntimeObject* FolderItemOpenTextFile(RuntimeObject* self);
RuntimeObject* FolderItemAppendTextFile(RuntimeObject* self);
RuntimeObject* FolderItemCreateTextFile(RuntimeObject* self);
RuntimeObject* FolderItemOpenBinaryFile(RuntimeObject* self, bool readWrite);
RuntimeObject* FolderItemCreateBinaryFile(RuntimeObject* self, StringRecord* type);
RuntimeObject* folderOpenResourceFork(RuntimeObject* self);
RuntimeObject* folderCreateResourceFork(RuntimeObject* self, StringRecord* type);
bool FolderItemSaveAsPicture(RuntimeObject* self, RuntimeObject* picture, int32_t format);
void FolderItemDelete(RuntimeObject* self);
void FolderItemCreateAsFolder(RuntimeObject* self);
void FolderItemLaunch(RuntimeObject* self, bool activate);
void FolderItemLaunchWithParameters(RuntimeObject* self, StringRecord* parameters, bool activate);
void FolderItemCopyFileTo(RuntimeObject* self, RuntimeObject* destination);
StringRecord* FolderItemGetSaveInfo(RuntimeObject* self, RuntimeObject* relativeTo, int32_t mode);
RuntimeObject* FolderItemGetRelative(RuntimeObject* self, StringRecord* saveInfo);
void FolderItemImpMakeFileExecutable(RuntimeObject* self);
int32_t FolderItemGetPermissions(RuntimeObject* self);
void FolderItemSetPermissionsInteger(RuntimeObject* self, int32_t mode);
void FolderItemSetPermissionsClass(RuntimeObject* self, RuntimeObject* permissions);
StringRecord* fileAbsolutePathGetter(RuntimeObject* self, int32_t parameter);
int32_t fileCountGetter(RuntimeObject* self, int32_t parameter);
StringRecord* fileNameGetter(RuntimeObject* self, int32_t parameter);
void fileNameSetter(RuntimeObject* self, int32_t parameter, StringRecord* name);
StringRecord* FileDisplayNameGetter(RuntimeObject* self, int32_t parameter);
uint64_t fileSizeGetter(RuntimeObject* self, int32_t parameter);
bool FileExtensionVisibleGetter(RuntimeObject* self, int32_t parameter);
void FileExtensionVisibleSetter(RuntimeObject* self, int32_t parameter, bool value);
bool fileLockedGetter(RuntimeObject* self, int32_t parameter);
void fileLockedSetter(RuntimeObject* self, int32_t parameter, bool value);
bool fileExistsGetter(RuntimeObject* self, int32_t parameter);
bool fileAliasGetter(RuntimeObject* self, int32_t parameter);
bool fileVisibleGetter(RuntimeObject* self, int32_t parameter);
void fileVisibleSetter(RuntimeObject* self, int32_t parameter, bool value);
bool fileDirectoryGetter(RuntimeObject* self, int32_t parameter);
StringRecord* fileTypeGetter(RuntimeObject* self, int32_t parameter);
RuntimeObject* folderParentGetter(RuntimeObject* self, int32_t parameter);
RuntimeObject* folderGetCreation(RuntimeObject* self, int32_t parameter);
void folderSetCreation(RuntimeObject* self, int32_t parameter, RuntimeObject* date);
RuntimeObject* folderGetModified(RuntimeObject* self, int32_t parameter);
void folderSetModified(RuntimeObject* self, int32_t parameter, RuntimeObject* date);
StringRecord* fileMacTypeGetter(RuntimeObject* self, int32_t parameter);
void fileMacTypeSetter(RuntimeObject* self, int32_t parameter, StringRecord* value);
StringRecord* fileMacCreatorGetter(RuntimeObject* self, int32_t parameter);
void fileMacCreatorSetter(RuntimeObject* self, int32_t parameter, StringRecord* value);
RuntimeObject* folderFindFolder(RuntimeObject* self, int32_t code);
bool FolderItemIsCurrentlyReadable(RuntimeObject* self, int32_t parameter);
bool FolderItemIsCurrentlyWriteable(RuntimeObject* self, int32_t parameter);
int32_t FolderItemGetLastError(RuntimeObject* self, int32_t parameter);
void FolderItemSetLastError(RuntimeObject* self, int32_t parameter, int32_t value);
StringRecord* FileShellPathGetter(RuntimeObject* self, int32_t parameter);
StringRecord* FileURLGetter(RuntimeObject* self, int32_t parameter);
StringRecord* FolderItemGroupGetter(RuntimeObject* self, int32_t parameter);
void FolderItemGroupSetter(RuntimeObject* self, int32_t parameter, StringRecord* value);
StringRecord* FolderItemOwnerGetter(RuntimeObject* self, int32_t parameter);
void FolderItemOwnerSetter(RuntimeObject* self, int32_t parameter, StringRecord* value);
RuntimeObject* RuntimeGetFolderItem(StringRecord* path, int32_t pathMode);
RuntimeObject* RuntimeGetTrueFolderItem(StringRecord* path, int32_t pathMode);
RuntimeObject* RuntimeSelectFolder(void);
RuntimeObject* RuntimeGetOpenFolderItem(StringRecord* filter);
RuntimeObject* RuntimeGetSaveFolderItem(StringRecord* filter, StringRecord* defaultName);
int32_t fileRFSizeGetter(RuntimeObject* self, int32_t parameter);
bool FolderItemSaveAsJPEG(RuntimeObject* self, RuntimeObject* picture);
void FolderItemMoveFileTo(RuntimeObject* self, RuntimeObject* destination);
int32_t fileVRefNumGetter(RuntimeObject* self, int32_t parameter);
int32_t fileDirIDGetter(RuntimeObject* self, int32_t parameter);
RuntimeObject* getTemporaryFolderItem(void);
RuntimeObject* FolderItemFromPath(char const* path);
StringRecord* TALVpathFromFolderItem(RuntimeObject* item);

/* files/folder_item/permissions_class.h */
void PermissionsInitializer(RuntimeObject* self);
void PermissionsCtor(RuntimeObject* self, int32_t perms);
bool PermissionsGetter(RuntimeObject* self, int32_t mask);
void PermissionsSetter(RuntimeObject* self, int32_t mask, bool value);

/* files/resource_fork.cpp */
void ResourceForkDestructor(RuntimeObject* self);
void resourceForkClose(RuntimeObject* self);
StringRecord* resourceForkResourceType(RuntimeObject* self, int32_t index);
StringRecord* resourceForkGetResource(RuntimeObject* self, StringRecord* type, int32_t id);
StringRecord* resourceForkGetNamedResource(RuntimeObject* self, StringRecord* type, StringRecord* name);
int32_t resourceForkResourceCount(RuntimeObject* self, StringRecord* type);
int32_t resourceForkResourceID(RuntimeObject* self, StringRecord* type, int32_t index);
StringRecord* resourceForkResourceName(RuntimeObject* self, StringRecord* type, int32_t id);
void resourceForkAddResource(RuntimeObject* self, StringRecord* data, StringRecord* type, int32_t id, StringRecord* name);
void resourceForkRemoveResource(RuntimeObject* self, StringRecord* type, int32_t id);
void resourceForkAddPicture(RuntimeObject* self, RuntimeObject* picture, int32_t id, StringRecord* name);
RuntimeObject* resourceForkGetPicture(RuntimeObject* self, int32_t id);
RuntimeObject* resourceForkGetNamedPicture(RuntimeObject* self, StringRecord* name);
RuntimeObject* resourceForkGetCicn(RuntimeObject* self, int32_t id);
RuntimeObject* resourceForkGetIcl(RuntimeObject* self, int32_t id);
RuntimeObject* resourceForkGetIcs(RuntimeObject* self, int32_t id);
RuntimeObject* resourceForkGetCursor(RuntimeObject* self, int32_t id);
RuntimeObject* resourceForkGetSound(RuntimeObject* self, int32_t id);
int32_t resourceForkGetHandle(RuntimeObject* self, StringRecord* type, int32_t id);
void resourceForkReleaseHandle(RuntimeObject* self, int32_t handle);
bool resourceForkGetLocked(RuntimeObject* self, StringRecord* type, int32_t id);
void resourceForkSetLocked(RuntimeObject* self, StringRecord* type, int32_t id, uint8_t value);
bool resourceForkGetProtected(RuntimeObject* self, StringRecord* type, int32_t id);
void resourceForkSetProtected(RuntimeObject* self, StringRecord* type, int32_t id, uint8_t value);
bool resourceForkGetPreload(RuntimeObject* self, StringRecord* type, int32_t id);
void resourceForkSetPreload(RuntimeObject* self, StringRecord* type, int32_t id, uint8_t value);
bool resourceForkGetPurgeable(RuntimeObject* self, StringRecord* type, int32_t id);
void resourceForkSetPurgeable(RuntimeObject* self, StringRecord* type, int32_t id, uint8_t value);
bool resourceForkGetSysHeap(RuntimeObject* self, StringRecord* type, int32_t id);
void resourceForkSetSysHeap(RuntimeObject* self, StringRecord* type, int32_t id, uint8_t value);
int32_t resourceForkTypeCount(RuntimeObject* self, int32_t parameter);

/* files/special_folders/special_folders.h */
RuntimeObject* GetSpecialFolderFromCode(RuntimeObject* self, StringRecord* code);
RuntimeObject* GetSpecialFolder(RuntimeObject* self, int32_t code);
RuntimeObject* getAppleMenuFolder(void);
RuntimeObject* getControlPanelsFolder(void);
RuntimeObject* getExtensionsFolder(void);
RuntimeObject* getDesktopFolder(void);
RuntimeObject* getPreferencesFolder(void);
RuntimeObject* getStartupItemsFolder(void);
RuntimeObject* getShutdownItemsFolder(void);
RuntimeObject* getApplicationSupportFolder(void);
RuntimeObject* getFontsFolder(void);
RuntimeObject* getTrashFolder(void);
RuntimeObject* getSystemFolder(void);
RuntimeObject* getTemporaryItemsFolder(void);
RuntimeObject* GetDocumentsFolder(void);
int32_t getVolumeCount(void);
RuntimeObject* systemGetSpecialFoldersClass(void);
RuntimeObject* getVolume(int32_t index);

/* files/streams/stream_classes.h */
int32_t BinaryStreamHandleGetter(RuntimeObject* self, int32_t type);
void BinaryStreamHandleCtor(RuntimeObject* self, int32_t handle, int32_t type);
void BinaryStringMemoryBlockCtor(RuntimeObject* self, RuntimeObject* block);
void BinaryStringStringCtor(RuntimeObject* self, StringRecord* text);
void TextInputStreamHandleCtor(RuntimeObject* self, int32_t handle, int32_t type);
int32_t TextInputStreamHandleGetter(RuntimeObject* self, int32_t type);
void TextInputStreamDestructor(RuntimeObject* self);
void TextInputStreamInitializer(RuntimeObject* self);
StringRecord* TextInputStreamRead(RuntimeObject* self, int32_t count, RuntimeObject* encoding);
StringRecord* TextInputStreamReadLine(RuntimeObject* self, RuntimeObject* encoding);
StringRecord* TextInputStreamReadAll(RuntimeObject* self, RuntimeObject* encoding);
bool TextInputStreamEOF(RuntimeObject* self);
int32_t TextInputStreamLastErrorGetter(RuntimeObject* self, int32_t parameter);
uint64_t TextInputStreamGetPosition(RuntimeObject* self, int32_t parameter);
void TextInputStreamSetPosition(RuntimeObject* self, int32_t parameter, uint64_t position);
void TextOutputStreamHandleCtor(RuntimeObject* self, int32_t handle, int32_t type);
int32_t TextOutputStreamHandleGetter(RuntimeObject* self, int32_t type);
void TextOutputStreamDestructor(RuntimeObject* self);
void TextOutputStreamInitializer(RuntimeObject* self);
void TextOutputStreamWriteLine(RuntimeObject* self, StringRecord* text);
void TextOutputStreamWrite(RuntimeObject* self, StringRecord* text);
void TextOutputStreamClose(RuntimeObject* self);
void TextOutputStreamFlush(RuntimeObject* self);
int32_t TextOutputStreamLastErrorGetter(RuntimeObject* self, int32_t parameter);
int32_t BinaryStreamReadInt8(RuntimeObject* self);
int32_t BinaryStreamReadInt16(RuntimeObject* self);
int64_t BinaryStreamReadInt64(RuntimeObject* self);
uint32_t BinaryStreamReadUInt8(RuntimeObject* self);
uint32_t BinaryStreamReadUInt16(RuntimeObject* self);
uint32_t BinaryStreamReadUInt32(RuntimeObject* self);
uint64_t BinaryStreamReadUInt64(RuntimeObject* self);
void BinaryStreamWriteInt8(RuntimeObject* self, int32_t value);
void BinaryStreamWriteInt16(RuntimeObject* self, int32_t value);
void BinaryStreamWriteInt64(RuntimeObject* self, int64_t value);
void BinaryStreamWriteUInt8(RuntimeObject* self, int32_t value);
void BinaryStreamWriteUInt16(RuntimeObject* self, int32_t value);
void BinaryStreamWriteUInt32(RuntimeObject* self, uint32_t value);
void BinaryStreamWriteUInt64(RuntimeObject* self, uint64_t value);
void BinaryStreamDestructor(RuntimeObject* self);
void BinaryStreamInitializer(RuntimeObject* self);
int32_t BinaryStreamReadByte(RuntimeObject* self);
int32_t BinaryStreamReadShort(RuntimeObject* self);
int32_t BinaryStreamReadLong(RuntimeObject* self);
StringRecord* BinaryStreamReadPString(RuntimeObject* self, RuntimeObject* encoding);
bool BinaryStreamReadBoolean(RuntimeObject* self);
StringRecord* BinaryStreamRead(RuntimeObject* self, int32_t byteCount, RuntimeObject* encoding);
void BinaryStreamWriteByte(RuntimeObject* self, int32_t value);
void BinaryStreamWriteShort(RuntimeObject* self, int32_t value);
void BinaryStreamWriteLong(RuntimeObject* self, int32_t value);
void BinaryStreamWritePString(RuntimeObject* self, StringRecord* text);
void BinaryStreamWriteBoolean(RuntimeObject* self, uint8_t value);
void BinaryStreamWrite(RuntimeObject* self, StringRecord* text);
void BinaryStreamClose(RuntimeObject* self);
void BinaryStreamFlush(RuntimeObject* self);
int32_t BinaryStreamLastErrorGetter(RuntimeObject* self, int32_t parameter);
bool BinaryStreamEOF(RuntimeObject* self);
uint64_t BinaryStreamGetLength(RuntimeObject* self, int32_t parameter);
void BinaryStreamSetLength(RuntimeObject* self, int32_t parameter, uint64_t length);
uint64_t BinaryStreamGetPosition(RuntimeObject* self, int32_t parameter);
void BinaryStreamSetPosition(RuntimeObject* self, int32_t parameter, uint64_t position);
void TextInputStreamClose(RuntimeObject* self);
double BinaryStreamReadFloat(RuntimeObject* self);
double BinaryStreamReadDouble(RuntimeObject* self);
void BinaryStreamWriteFloat(RuntimeObject* self, double value);
void BinaryStreamWriteDouble(RuntimeObject* self, double value);

/* files/virtual_volume/virtual_volume.h */
void VirtVolDestructor(RuntimeObject* self);
RuntimeObject* VirtVolRootGetter(RuntimeObject* self, int32_t parameter);
RuntimeObject* FolderItemCreateVirtualVolume(RuntimeObject* item);
RuntimeObject* FolderItemOpenAsVirtualVolume(RuntimeObject* item);
RuntimeObject* folderVirtVolGetter(RuntimeObject* item, int32_t parameter);

/* plugins/callbacks/class_callbacks.h */
char const* StringGetCString(StringRecord* string);
uint8_t const* StringGetPString(StringRecord* string);
StringRecord* TALVBuildString(void const* bytes, int32_t length);
void TALVLockObject(RuntimeObject* object);
void TALVUnlockObject(RuntimeObject* object);
void TALVLockString(StringRecord* string);
void TALVUnlockString(StringRecord* string);
RuntimeObject* PluginNewInstance(char const* className);
double TALVGetTLVersion(void);
RuntimeClass* pluginObjectType(char const* name);
void TALVGetGraphicsFontStyle(void);
RuntimeObject* TALVGetProjectFolder(void);
void* TALVLoadGlobalMethod(char const* module, char const* declaration);
void* TALVLoadObjectMethod(RuntimeObject* object, char const* declaration);
void TALVGetGraphicsOrigin(void);
void TALVSetGraphicsOrigin(void);
bool TALVGetClassMethod(RuntimeClass* theClass, int32_t index, void** outFunction, StringRecord** outDeclaration);
int32_t TALVCountClassMethods(RuntimeClass* theClass);
bool TALVGetClassProperty(RuntimeClass* theClass, int32_t index, void** outGetter, void** outSetter, int32_t* outParameter, StringRecord** outDeclaration);
int32_t TALVCountClassProperties(RuntimeClass* theClass);
RuntimeObject* PluginNewOfSameClass(RuntimeObject* object);

/* plugins/callbacks/control_callbacks.cpp */
void* NilCreatePane(RuntimeObject*);
StringRecord* paneStringGetter(RuntimeObject* control, uint32_t offsets);
void paneStringSetter(RuntimeObject* control, uint32_t offsets, StringRecord* value);
bool paneBoolGetter(RuntimeObject* control, uint32_t offsets);
void paneBoolSetter(RuntimeObject* control, uint32_t offsets, uint8_t value);
int32_t paneIntGetter(RuntimeObject* control, uint32_t offsets);
void paneIntSetter(RuntimeObject* control, uint32_t offsets, int32_t value);
RuntimeObject* paneObjGetter(RuntimeObject* control, uint32_t offsets);
void paneObjSetter(RuntimeObject* control, uint32_t offsets, RuntimeObject* value);
int32_t paneShortGetter(RuntimeObject* control, uint32_t offsets);
void paneShortSetter(RuntimeObject* control, uint32_t offsets, int32_t value);
int32_t RuntimeControlDefaultHeight(RuntimeObject* control);
void RuntimeControlMove(RuntimeObject*, int32_t, int32_t);
void RuntimeControlRefresh(RuntimeObject*);
void RuntimeControlInvalidate(RuntimeObject*);
void RuntimeControlRefreshRect(RuntimeObject*, int32_t, int32_t, int32_t, int32_t);
void RuntimeControlInvalidateRect(RuntimeObject*, int32_t, int32_t, int32_t, int32_t);
void RuntimeSetFocus(RuntimeObject* control);
void PluginGetControlBounds(RuntimeObject* control, void* out);
int32_t GetControlVisible(RuntimeObject* control);
bool TALVGetControlEnabled(RuntimeObject* control);
void SetControlVisible(RuntimeObject* control, bool flag);
void* GetControlHWND(RuntimeObject* control);
void TALVInvalidateControl(RuntimeObject* control);
void TALVInvalidateControlRect(RuntimeObject* control, int32_t left, int32_t top, int32_t right, int32_t bottom);
void TALVSetSpecialBackground(RuntimeObject* control, uint32_t value);
RuntimeObject* getControlWindow(RuntimeObject* control);
void controlEnabledSetter(RuntimeObject*, int32_t, uint8_t);
int32_t ctlPosGetter(RuntimeObject*, int32_t);
void ctlPosSetter(RuntimeObject*, int32_t, int32_t);
void TALVSetAccelerator(RuntimeObject* control, uint32_t value);
bool GetTabPanelVisible(RuntimeObject* control);
void* TALVGetControlHandle(RuntimeObject* control);
void* TALVGetWindowHandle(RuntimeObject* window);
bool TALVGetControlFocus(RuntimeObject* control);
void TALVSetControlFocus(RuntimeObject* control, bool focus);
RuntimeObject* TALVGetControlParent(RuntimeObject* control);
StringRecord* TALVGetControlName(RuntimeObject* control);
bool TALVIsHIViewWindow(RuntimeObject* window);
void GetControlBounds(RuntimeObject* control, void* out);

/* plugins/callbacks/database_callbacks.h */
StringRecord* TALVGetDBHost(RuntimeObject* database);
StringRecord* TALVGetDBDatabaseName(RuntimeObject* database);
StringRecord* TALVGetDBPassword(RuntimeObject* database);
StringRecord* TALVGetDBUserName(RuntimeObject* database);
void* TALVGetDBFromTALVdbDatabase(RuntimeObject* database);
void TALVConstructDBDatabase(RuntimeObject* database, void* handle, void* engine);
void TALVSetDBIsConnected(RuntimeObject* database, bool connected);
void* TALVGetCursorFromTALVdbCursor(RuntimeObject* recordSet);

/* plugins/callbacks/environment_callbacks.h */
StringRecord* TALVGetCommandLineForUnix(void);
void* TALVBuildPictureFromDIB(void* dib);
void* GetEventInstancePPC(RuntimeObject* object, void const* event);
bool TALVinRuntime(void);
void RuntimeGraphicsDrawLine(void* graphics, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
StringRecord* PluginInterpretConstantValue(StringRecord* text);
StringRecord* PluginDefaultControlFont(void);
StringRecord* PluginDefaultControlCaption(void);
int32_t PluginDefaultControlFontSize(void);
void* GetInterfaceRoutine(RuntimeObject* object, char const* interfaceName, char const* methodName);
void* TALVBuildPictureFromGWorld(void* world);
void* TALVBuildPictureFromPictureDescription(void const* description);
void lockPictureDescription(void* picture);
void unlockPictureDescription(void* picture);
void TALVPictureClearCache(void* picture);
void drawPicturePrimitive(void* graphics, void* picture, int32_t value, bool flag);
void* GetEventInstance(RuntimeObject* object, void const* event);
void* TALVGetControlGraphics(void* control);
int32_t TALVGetWin32Charset(void);
uint32_t TALVGraphicsDC(void* graphics);
void* getMoviePlayerController(void* movie);
void* getMovieMovie(void* movie);
int32_t TALVenterMovies(void);
void RegisterDataSourceInterface(void const* value);
void RegisterDataSource(char const* typeName, DataSourceOpener opener);
void DesignAddDataSource(void const* value);
void* pluginPictureGraphicsGetter(void* picture, int32_t parameter);
void* newPicture(int32_t width, int32_t height, int32_t depth);
void TALVYieldToTL(void);
void TALVSetMovieMovie(void* movie, void* value);
uint32_t TALVGetStringEncoding(StringRecord* string);
void TALVSetStringEncoding(StringRecord* string, uint32_t encoding);
void* TALVDBConnectionDialogCreate(void);
void TALVDBConnectionDialogAddField(void* dialog);
void* TALVDBConnectionDialogShow(void* dialog);
void TALVDBConnectionDialogDelete(void* dialog);
void* TALVBuildPictureFromBuffer(void const* buffer);
uint32_t TALVGetFontEncoding(char const* fontName);
StringRecord* TALVConvertString(StringRecord* string, uint32_t encoding);
void* TALVGetPictureMask(void* picture);
bool TALVInDebugMode(void);
void TALVSetGraphicsStyle(void* graphics);
void TALVStripAmpersands(StringRecord** variable);
int32_t RuntimeGraphicsStringWidth(void* graphics, StringRecord* text);
int32_t RuntimeGraphicsStringHeight(void* graphics, StringRecord* text, int32_t width);
int32_t RuntimeGraphicsTextHeight(void* graphics);
int32_t RuntimeGraphicsTextAscent(void* graphics);
void* TALVGetControlGraphicsWithDC(void* control, void* dc);
bool TALVLockPictureDescription(void* picture, void* description);
uint32_t TALVGetStackLimit(void);
void TALVSetStackLimit(uint32_t limit);

/* plugins/callbacks/property_values.cpp */
bool TALVSetPropValueBoolean(RuntimeObject* o, char const* n, uint8_t v);
bool TALVGetPropValueBool(RuntimeObject* o, char const* n, uint8_t* v);

/* plugins/callbacks/property_values.h */
bool TALVGetPropValueInt(RuntimeObject* object, char const* name, int32_t* value);
bool TALVGetPropValueString(RuntimeObject* object, char const* name, StringRecord** value);
bool TALVGetPropValueDouble(RuntimeObject* object, char const* name, double* value);
bool TALVGetPropValueObject(RuntimeObject* object, char const* name, RuntimeObject** value);
bool TALVSetPropValueInt(RuntimeObject* object, char const* name, int32_t value);
bool TALVSetPropValueString(RuntimeObject* object, char const* name, StringRecord* value);
bool TALVSetPropValueDouble(RuntimeObject* object, char const* name, double value);
bool TALVSetPropValueObject(RuntimeObject* object, char const* name, RuntimeObject* value);
bool TALVGetPropValueInt64(RuntimeObject* object, char const* name, int64_t* value);
bool TALVGetPropValueUInt64(RuntimeObject* object, char const* name, uint64_t* value);
bool TALVGetPropValueUInt32(RuntimeObject* object, char const* name, uint32_t* value);
bool TALVGetPropValueUInt16(RuntimeObject* object, char const* name, uint16_t* value);
bool TALVGetPropValueInt16(RuntimeObject* object, char const* name, int16_t* value);
bool TALVGetPropValueInt8(RuntimeObject* object, char const* name, int8_t* value);
bool TALVGetPropValueUInt8(RuntimeObject* object, char const* name, uint8_t* value);
bool TALVGetPropValueSingle(RuntimeObject* object, char const* name, float* value);
bool TALVSetPropValueUInt32(RuntimeObject* object, char const* name, uint32_t value);
bool TALVSetPropValueUInt64(RuntimeObject* object, char const* name, uint64_t value);
bool TALVSetPropValueInt64(RuntimeObject* object, char const* name, int64_t value);
bool TALVSetPropValueInt16(RuntimeObject* object, char const* name, int16_t value);
bool TALVSetPropValueUInt16(RuntimeObject* object, char const* name, uint16_t value);
bool TALVSetPropValueInt8(RuntimeObject* object, char const* name, int8_t value);
bool TALVSetPropValueUInt8(RuntimeObject* object, char const* name, uint8_t value);
bool TALVSetPropValueSingle(RuntimeObject* object, char const* name, float value);

/* plugins/controls/plugin_control_records.h */
void CustomControlConstructor(RuntimeObject* control);
void CustomControlDestructor(RuntimeObject* control);
void* CustomControlCreatePane(RuntimeObject* control);

/* plugins/entrypoints/plugin_entrypoints.h */
void** RuntimeAllocatePluginEntrypointsTable(int32_t count);
void* RuntimeLookupPluginEntrypoint(StringRecord* name);

/* plugins/fixed_answers/apple_event_entry_points.h */
void appleEventDestructor(void);
void* appleEventGetIntParam(void);
void appleEventSetIntParam(void);
float appleEventGetSingleParam(void);
void appleEventSetSingleParam(void);
double appleEventGetDoubleParam(void);
void appleEventSetDoubleParam(void);
void* appleEventGetBooleanParam(void);
void appleEventSetBooleanParam(void);
void* appleEventGetStringParam(void);
void appleEventSetStringParam(void);
void* appleEventGetMacTypeParam(void);
void appleEventSetMacTypeParam(void);
void* appleEventGetEnumeratedParam(void);
void appleEventSetEnumeratedParam(void);
void* appleEventGetFolderItemParam(void);
void appleEventSetFolderItemParam(void);
void* appleEventGetDescListParam(void);
void appleEventSetDescParam(void);
void* appleEventGetDescParam(void);
void* appleEventGetRecordParam(void);
void appleEventSetNullParam(void);
void* appleEventSend(void);
void appleEventLoadFromTemplate(void);
void* appleEventReplyStringGetter(void);
void appleEventReplyStringSetter(void);
void* appleEventReplyBooleanGetter(void);
void appleEventReplyBooleanSetter(void);
void* appleEventReplyIntegerGetter(void);
void appleEventReplyIntegerSetter(void);
void* appleEventReply4CharCodeGetter(void);
void appleEventReply4CharCodeSetter(void);
float appleEventReplySingleGetter(void);
void appleEventReplySingleSetter(void);
double appleEventReplyDoubleGetter(void);
void appleEventReplyDoubleSetter(void);
void* appleEventReplyFolderItemGetter(void);
void appleEventReplyFolderItemSetter(void);
void* appleEventReplyObjSpecGetter(void);
void appleEventReplyObjSpecSetter(void);
void* appleEventReplyDescListGetter(void);
void* appleEventReplyRecordGetter(void);
void* appleEventPtrGetter(void);
void appleEventRecordConstructor(void);
void appleEventItemDestructor(void);
void appleEventDescListConstructor(void);
void* appleEventDescListGetIntItem(void);
void* appleEventDescListGetStrItem(void);
void* appleEventDescListGetFolderItemItem(void);
void* appleEventDescListGetRecordItem(void);
void* appleEventDescListGetBooleanItem(void);
void* appleEventDescListGetDescListItem(void);
void* appleEventDescListGetObjSpecItem(void);
void appleEventDescListAppendInteger(void);
void appleEventDescListAppendString(void);
void appleEventDescListAppendFolderItem(void);
void appleEventDescListAppendRecord(void);
void appleEventDescListAppendBoolean(void);
void* appleEventDescListCount(void);
void appleEventTemplateDestructor(void);
void aeTemplateSetIntParam(void);
void aeTemplateSetStringParam(void);
void aeTemplateSetFolderItemParam(void);
void* aeTargetNewAppleEvent(void);
void* aeTargetRemoteGetter(void);
void* aeTargetNameGetter(void);
void* aeTargetZoneGetter(void);
void* aeTargetComputerGetter(void);
void* aeTargetPortTypeGetter(void);

/* plugins/fixed_answers/ui_entry_points.h */
void* RuntimeMenuReference(void);
void RuntimeShowWindow(RuntimeObject* window);
void RuntimeShowModal(RuntimeObject* window);
void RuntimeHideWindow(RuntimeObject* window);
void RuntimeCloseWindow(RuntimeObject* window);

/* plugins/loading/plugin_loading.h */
void Win32InstallPlugins(uint32_t value);

/* plugins/loading/plugin_record.h */
void RegisterPluginVersion(int32_t version);
void RegisterPluginExports(uint32_t const* table);
void PluginMarkSocketUsage(void);

/* plugins/registration/plugin_registration.h */
void intInvalidateSetter(RuntimeObject* object, int32_t offset, int32_t value);
void boolInvalidateSetter(RuntimeObject* object, int32_t offset, uint8_t value);
void stringInvalidateSetter(RuntimeObject* object, int32_t offset, StringRecord* value);
void objInvalidateSetter(RuntimeObject* object, int32_t offset, RuntimeObject* value);
void PluginRegisterMethod(void const* definition);
void PluginRegisterControl(void const* record);
void PluginRegisterClassExtension(void* definition);
void PluginRegisterClass(void* definition);
void PluginRegisterInterface(void const* definition);
void PluginRegisterModule(void* definition);
uint32_t PluginRegisterBackgroundTask(void (*procedure)(uint32_t data), int32_t period, uint32_t data);
void PluginUnregisterBackgroundTask(uint32_t id);

/* plugins/script_entries.h */
void RuntimeScriptExecute(StringRecord* script);
void RuntimeAddStringScriptParam(StringRecord* value);
void RuntimeAddIntegerScriptParam(int32_t value);
void RuntimeCompleteParamScriptExecute(void);
StringRecord* RuntimeScriptFunction(StringRecord* script);
void RuntimeStartParamScript(StringRecord* script);
StringRecord* RuntimeCompleteParamScriptFunction(void);
void enableMenuItems(void);

/* plugins/window_globals.cpp */
RuntimeObject* RuntimeControlReference(RuntimeObject* window, StringRecord* name);
RuntimeObject* RuntimeControlArrayItemReference(RuntimeObject*, StringRecord*, int32_t);
RuntimeObject* RuntimeControlFetch(RuntimeObject*, StringRecord*);
void formSetFocus(RuntimeObject* window);

/* program/application/console_application.h */
void ConsoleApplicationInitializer(RuntimeObject* self);
bool DaemonizeApp(void);
RuntimeObject* AppFolderItemGetter(RuntimeObject* app);
void AppSleepCurrentThread(RuntimeObject* self, int32_t milliseconds);
void TL_ApplicationQuit(int32_t status);
void RuntimeRegisterAppObject(RuntimeObject* app);
void RuntimeRegisterConsoleAppObject(RuntimeObject* app, bool isService);
void RuntimeRun(void);
RuntimeObject* RuntimeProjectObject(int32_t index);
void ApplicationQuit(int32_t exitCode, bool raise);

/* program/application/idle_pass.h */
void RuntimeDoEvents(RuntimeObject* self, int32_t milliseconds);
void RuntimeBackgroundTask(void);

/* program/application/standard_streams.h */
StringRecord* RuntimeStdInputReadLine(RuntimeObject* self);
StringRecord* RuntimeStdInputRead(RuntimeObject* self, int32_t count, RuntimeObject* encoding);
bool RuntimeStdInputEof(RuntimeObject* self);
bool RuntimeStdInputError(RuntimeObject* self);
RuntimeObject* RuntimeStdInputAsSocket(RuntimeObject* self);
void RuntimeStdOutputStreamWriteLine(RuntimeObject* self, StringRecord* text);
void RuntimeStdOutputStreamWrite(RuntimeObject* self, StringRecord* text);
void RuntimeStdOutFlush(RuntimeObject* self);
bool RuntimeStdOutputError(RuntimeObject* self);
RuntimeObject* RuntimeStdOutputAsSocket(RuntimeObject* self);
StringRecord* RuntimeConsoleInput(void);
RuntimeObject* RuntimeGetStdIn(void);
RuntimeObject* RuntimeGetStdOut(void);
RuntimeObject* RuntimeGetStdErr(void);

/* program/application/windowed_application.h */
bool AppAutoCloseGetter(RuntimeObject* self);
void AppAutoCloseSetter(RuntimeObject* self, bool value);
uint32_t AppGetCurrentEventTime(RuntimeObject* self);
void ApplicationFinalizer(RuntimeObject* self);
void ApplicationInitializer(RuntimeObject* self);
void ApplicationNewDocument(RuntimeObject* app);
void ApplicationOpenDocument(RuntimeObject* app, RuntimeObject* item);
void ApplicationAddMenuHandler(RuntimeObject* self, StringRecord* name, void* handler);
void appMouseCursorSetter(RuntimeObject* self, RuntimeObject* cursor);
RuntimeObject* appResourceForkGetter(RuntimeObject* self);
bool AppBalloonHelpVisibleGetter(RuntimeObject* self);
void AppBalloonHelpVisibleSetter(RuntimeObject* self, bool value);
RuntimeObject* AppMenuBarGetter(RuntimeObject* self);
void AppMenuBarSetter(RuntimeObject* self, RuntimeObject* menuBar);
int32_t AppIntegerVersionStuffGetter(RuntimeObject* self, int32_t which);
StringRecord* AppStringVersionStuffGetter(RuntimeObject* self, int32_t which);

/* program/builtin_tables/builtin_class_groups.h */
void RuntimeInitExternalClasses(void);

/* program/diagnostics/line_trace.cpp */
void lineTrace(StringRecord* text);

/* program/diagnostics/object_dump.cpp */
void debugDumpObjects(StringRecord* path);

/* runtime/application/application_state.h */
void RuntimeInit(void);
int32_t RuntimeExit(void);
void RuntimeSetApplicationPath(StringRecord* path);

/* runtime/application/common_globals.h */
RuntimeObject* newAppleEventObject(StringRecord* eventClass, StringRecord* eventId, StringRecord* target);
RuntimeObject* getAppleEventTarget(StringRecord* prompt, StringRecord* label);
RuntimeObject* newAppleEventTarget(StringRecord* name, StringRecord* computer, StringRecord* zone, StringRecord* portType);
bool IsCMMClick(void);
uint32_t GetDisabledTextColor(void);
uint32_t getHilightColor(void);
uint32_t RuntimeTicks(void);
double RuntimeMicroseconds(void);
void RuntimeBeep(void);
void GlobalShowURL(StringRecord* url);
bool getUserCancelled(void);
RuntimeObject* getAppObject(void);
int32_t getWindowCount(void);
RuntimeObject* getWindow(int32_t index);
uint32_t getFrameColor(void);
uint32_t getFillColor(void);
uint32_t getTextColor(void);
uint32_t getLightTingeColor(void);
uint32_t getDarkTingeColor(void);
uint32_t getLightBevelColor(void);
uint32_t getDarkBevelColor(void);
void clearFocus(void);
int32_t RuntimeTypeOfNumeric(StringRecord* text);

/* runtime/application/console_output.h */
void RuntimeConsolePrint(StringRecord* text);

/* runtime/application/idle_flags.h */
void DisableAutoWaitCursor(void);
void EnableAutoWaitCursor(void);

/* runtime/application/message_box.h */
int32_t VB_RuntimeMsgBox(StringRecord* message, int32_t buttons, StringRecord* title);
void RuntimeMsgBox(StringRecord* message);

/* runtime/application/pollables.h */
void* ApplicationAddPollableObject(RuntimeObject* self, RuntimeObject* item);
void ApplicationRemovePollableObject(RuntimeObject* self, RuntimeObject* item);

/* runtime/exceptions/exception_classes.h */
void RuntimeExceptionInitializer(RuntimeObject* exception);
ArrayObject* RuntimeExceptionStack(RuntimeObject* exception);
void RuntimeExceptionFinalizer(RuntimeObject* exception);

/* runtime/exceptions/exception_raise.h */
void RuntimeReraiseException(RuntimeObject* exception);
void RuntimeUnhandledException(RuntimeObject* exception);
void RuntimeRaiseFunctionNotFoundException(StringRecord* function, StringRecord* library);
void RaiseOutOfBoundsException(void);
void RaiseNilObjectException(void);
void RuntimeNilObject(void);
void RuntimeRaiseException(RuntimeObject* exception);

/* runtime/image/declared_functions.h */
bool IsFunctionAvailable(RuntimeObject* unused, StringRecord* function, StringRecord* library);
void* LoadFunctionPointerFromLibrary(StringRecord* function, StringRecord* library);

/* runtime/image/resource_manager.h */
RuntimeObject* RuntimeGetBitmapFromResourceManager(int32_t id);
RuntimeObject* RuntimeGetCursorFromResourceManager(int32_t id);
RuntimeObject* RuntimeGetSoundFromResourceManager(int32_t id);
StringRecord* RuntimeGetTextFileFromResourceManager(int32_t id);

/* runtime/objects/builtin_interfaces.h */
void enablingBinderBind(RuntimeObject* binder, RuntimeObject* source, RuntimeObject* dest);
void enablingBinderReload(RuntimeObject* binder);
void actionBinderBind(RuntimeObject* binder, RuntimeObject* source, RuntimeObject* dest);
void stringBinderBind(RuntimeObject* binder, RuntimeObject* source, RuntimeObject* dest);
void stringBinderReload(RuntimeObject* binder);
void listBinderBind(RuntimeObject* binder, RuntimeObject* source, RuntimeObject* dest);

/* runtime/objects/class_definitions.h */
void* RuntimeFindHookCode(void* reference, int32_t eventNumber);

/* runtime/objects/class_registry.h */
RuntimeClass* RuntimeLookupClass(StringRecord* name);

/* runtime/objects/collection_classes.h */
void collectionDestructor(RuntimeObject* self);
RuntimeObject* collectionIdxItem(RuntimeObject* self, int32_t position);
RuntimeObject* collectionItem(RuntimeObject* self, StringRecord* key);
void collectionAdd(RuntimeObject* self, RuntimeObject* value, StringRecord* key);
void collectionIdxRemove(RuntimeObject* self, int32_t position);
void collectionKeyRemove(RuntimeObject* self, StringRecord* key);
int32_t collectionCount(RuntimeObject* self, int32_t parameter);
void objectCursorDestructor(RuntimeObject* self);
void objectCursorConstructor(RuntimeObject* self);
RuntimeObject* objectCursorNextObject(RuntimeObject* self);
RuntimeObject* objectCursorGetItem(RuntimeObject* self, int32_t value);
int32_t objectCursorCountGetter(RuntimeObject* self, int32_t parameter);

/* runtime/objects/intrinsic_types.h */
StringRecord* StringToSSGetter(RuntimeObject* object, int32_t offset);
void SSToStringSetter(RuntimeObject* object, int32_t offset, StringRecord* value);
int32_t SingleToInt(float value);
int32_t FPToInt(double value);
double IntToFP(int32_t value);
StringRecord* stringGetter(RuntimeObject* object, int32_t offset);
void stringSetter(RuntimeObject* object, int32_t offset, StringRecord* value);
RuntimeObject* objGetter(RuntimeObject* object, int32_t offset);
void objSetter(RuntimeObject* object, int32_t offset, RuntimeObject* value);
uint32_t byteGetter(RuntimeObject* object, int32_t offset);
void byteSetter(RuntimeObject* object, int32_t offset, int32_t value);
int64_t int64Getter(RuntimeObject* object, int32_t offset);
void int64Setter(RuntimeObject* object, int32_t offset, int64_t value);
int32_t shortGetter(RuntimeObject* object, int32_t offset);
void shortSetter(RuntimeObject* object, int32_t offset, int32_t value);
double doubleGetter(RuntimeObject* object, int32_t offset);
void doubleSetter(RuntimeObject* object, int32_t offset, double value);
int32_t intGetter(RuntimeObject* object, int32_t offset);
void intSetter(RuntimeObject* object, int32_t offset, int32_t value);
bool boolGetter(RuntimeObject* object, int32_t offset);
void boolSetter(RuntimeObject* object, int32_t offset, uint8_t value);
float singleGetter(RuntimeObject* object, int32_t offset);
void singleSetter(RuntimeObject* object, int32_t offset, float value);
ArrayObject* arrayGetter(RuntimeObject* object, int32_t offset);
void arraySetter(RuntimeObject* object, int32_t offset, ArrayObject* value);

/* runtime/objects/objects.h */
RuntimeClass* RuntimeNewClass(RuntimeClass* base, int32_t methodCount, int32_t interfaceCount, int32_t eventCount, int32_t accessorCount, int32_t propertyCount);
void RuntimeRegisterClass(RuntimeClass* theClass);
void RuntimeLockUnlockObjects(RuntimeObject* newObject, RuntimeObject* oldObject);
MethodEntry* RuntimeNewVtable(int32_t count);
MethodEntry* RuntimeLookupInterfaceVtable(RuntimeObject* object, RuntimeClass* interfaceClass);
void RuntimeLockObject(RuntimeObject* object);
void RuntimeUnlockObject(RuntimeObject* object);
RuntimeObject* RuntimeNewObject(RuntimeClass* theClass);
bool RuntimeObjectIsa(RuntimeObject* object, RuntimeClass* theClass);
RuntimeObject* RuntimeCheckCast(RuntimeObject* object, RuntimeClass* theClass);
RuntimeObject* CreateInstance(RuntimeClass* theClass);

/* runtime/objects/property_streams.h */
void RuntimeMassPropertySetter(RuntimeObject* target, StringRecord* values);
void RuntimeInstallInstanceEventHandler(RuntimeObject* target, StringRecord* eventName, void* handler);
void RuntimeExchangeSelfAndMe(void);
void RuntimeExchangeSelfAndMeClass(void);
RuntimeObject** RuntimeExchangeSelfAndMeObj(RuntimeObject** slot, RuntimeObject** save, RuntimeObject* object);
void RectControlDefaultConstructor(void);

/* runtime/objects/runtime_introspection.h */
void RuntimeDebugDestructor(RuntimeObject* self);
RuntimeObject* RuntimeDebugInstance(void);
int32_t RuntimeDebugObjectCount(RuntimeObject* self, int32_t parameter);
uint32_t RuntimeDebugObjectID(RuntimeObject* self, int32_t index);
StringRecord* RuntimeDebugObjectClass(RuntimeObject* self, int32_t index);
int32_t RuntimeDebugObjectRefs(RuntimeObject* self, int32_t index);
int32_t RuntimeDebugMemoryUsed(RuntimeObject* self, int32_t parameter);

/* runtime/strings/string_boundary.h */
void SwapCFStringLocks(void const* newString, void const* oldString);
uint16_t* StringToWString(StringRecord* record);
void const* StringToCFString(StringRecord* record);
StringRecord* StringFromPString(uint8_t const* text);
StringRecord* StringFromCString(char const* text);
StringRecord* StringFromOSType(uint32_t code);
StringRecord* StringFromWString(uint16_t const* units);
StringRecord* StringFromCFString(void const* cfString);
void LockWString(uint16_t const* buffer);
void UnlockWString(uint16_t const* buffer);
void LockCFString(void const* cfString);
void UnlockCFString(void const* cfString);
void SwapWStringLocks(uint16_t const* newBuffer, uint16_t const* oldBuffer);
void RuntimeLockString(StringRecord* record);
void RuntimeUnlockString(StringRecord* record);
void RuntimeLockUnlockStrings(StringRecord* newRecord, StringRecord* oldRecord);
StringRecord* RuntimeAddString(StringRecord* a, StringRecord* b);
StringRecord* RuntimeGetStructureString(void const* structure, int32_t offset, uint32_t size);
void RuntimeSetStructureString(void* structure, int32_t offset, uint32_t size, StringRecord* record);
StringRecord* RuntimeGetStructureContents(void const* address, uint32_t count);
uint8_t const* StringToPString(StringRecord* record);
char const* StringToCString(StringRecord* record);
uint32_t StringToOSType(StringRecord* record);

/* services/network/network_interfaces.h */
void NetworkInterfaceCtor(RuntimeObject* self);
StringRecord* SystemGetMACAddress(RuntimeObject* networkInterfaceObject, int32_t parameter);
StringRecord* SystemGetIPAddress(RuntimeObject* networkInterfaceObject, int32_t parameter);
StringRecord* SystemGetSubnetMask(RuntimeObject* networkInterfaceObject, int32_t parameter);
void socketPPPConnect(RuntimeObject* self, bool userInteraction);
void socketPPPDisconnect(RuntimeObject* self);
RuntimeObject* GetNetworkInterfaceObject(RuntimeObject* system, int32_t index);
int32_t socketPPPStatus(RuntimeObject* self, int32_t parameter);
int32_t SystemGetNetworkInterfaceCount(RuntimeObject* system);
RuntimeObject* SystemGetNetwork(RuntimeObject* system);
bool NetworkSafeToConnect(RuntimeObject* network);
StringRecord* NetworkLookupIPAddress(RuntimeObject* network, StringRecord* name);
StringRecord* NetworkLookupDNSAddress(RuntimeObject* network, StringRecord* address);
void NetworkWakeOnLAN(RuntimeObject* network, StringRecord* address, StringRecord* hardwareAddress);

/* services/ole/ole_objects.h */
void OLEObjectConstructor(RuntimeObject* self);
void OLEObjectDestructor(RuntimeObject* self);
void OLEObjectProgramIDConstructor(RuntimeObject* self, StringRecord* programID);
void OLEObjectNewInstanceConstructor(RuntimeObject* self, StringRecord* programID, uint8_t newInstance);
RuntimeObject* OLEObjectInvoke(RuntimeObject* self, StringRecord* name);
void OLEObjectInvokeNoReturnValue(RuntimeObject* self, StringRecord* name);
RuntimeObject* OLEObjectInvokeWithParams(RuntimeObject* self, StringRecord* nameOfFunction, ArrayObject* parameters);
void OLEObjectInvokeWithParamsNoReturnValue(RuntimeObject* self, StringRecord* nameOfFunction, ArrayObject* parameters);
RuntimeObject* OLEObjectPropertyGetter(RuntimeObject* self, StringRecord* name);
ArrayObject* OLEObjectPropertyArrayGetter(RuntimeObject* self, StringRecord* name);
ArrayObject* OLEObjectPropertyArrayWithParametersGetter(RuntimeObject* self, StringRecord* name, ArrayObject* parameters);
void OLEObjectPropertySetter(RuntimeObject* self, StringRecord* name, RuntimeObject* value);
void OLEObjectPropertySetterWithParameters(RuntimeObject* self, StringRecord* name, ArrayObject* parameters, RuntimeObject* value);
void OLEObjectPropertySetterWithValue(RuntimeObject* self, StringRecord* name, uint8_t byvalue, RuntimeObject* value);
void OLEObjectNoReturnOperatorLookup(RuntimeObject* self, StringRecord* memberName, ArrayObject* params);
RuntimeObject* OLEObjectOperatorLookup(RuntimeObject* self, StringRecord* memberName, ArrayObject* params);
void OLEObjectOperatorLookupSetterWithParameters(RuntimeObject* self, StringRecord* memberName, ArrayObject* params, RuntimeObject* value);
RuntimeObject* OLEObjectOperatorConvert(RuntimeObject* self);
int32_t OLEObjectOperatorCompare(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorAdd(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorAddRight(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorSubtract(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorSubtractRight(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorMultiply(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorMultiplyRight(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorDivide(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorDivideRight(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorIntegerDivide(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorIntegerDivideRight(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorModulo(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorModuloRight(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorNegate(RuntimeObject* self);
RuntimeObject* OLEObjectOperatorAnd(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorOr(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorNot(RuntimeObject* self);
StringRecord* OLEObjectTypeName(RuntimeObject* self);
void OLEParameterDestructor(RuntimeObject* self);
RuntimeObject* OLEParameterValueGetter(RuntimeObject* self);
void OLEParameterValueSetter(RuntimeObject* self, RuntimeObject* value);
void OLEParameterValueArraySetter(RuntimeObject* self, ArrayObject* array);

/* services/registry/registry_item.h */
void RegistryItemDestructor(RuntimeObject* item);
void RegistryItemPathCtor(RuntimeObject* item, StringRecord* path, bool create);
void RegistryItemCopyCtor(RuntimeObject* item, RuntimeObject* source);
RuntimeObject* RegistryItemAddFolder(RuntimeObject* item, StringRecord* name);
void RegistryItemDelete(RuntimeObject* item, StringRecord* name);
RuntimeObject* RegistryItemValueGetter(RuntimeObject* item, StringRecord* name);
void RegistryItemValueSetter(RuntimeObject* item, StringRecord* name, RuntimeObject* value);
RuntimeObject* RegistryItemNumValueGetter(RuntimeObject* item, int32_t index);
void RegistryItemNumValueSetter(RuntimeObject* item, int32_t index, RuntimeObject* value);
RuntimeObject* RegistryItemDefaultValueGetter(RuntimeObject* item);
void RegistryItemDefaultValueSetter(RuntimeObject* item, RuntimeObject* value);
RuntimeObject* RegistryItemChild(RuntimeObject* item, StringRecord* name);
RuntimeObject* RegistryItemItem(RuntimeObject* item, int32_t index);
StringRecord* RegistryItemNameGetter(RuntimeObject* item, int32_t index);
int32_t RegistryItemKeyTypeGetter(RuntimeObject* item, int32_t index);
RuntimeObject* RegistryParentGetter(RuntimeObject* item, int32_t parameter);
int32_t RegistryItemKeyCountGetter(RuntimeObject* item, int32_t parameter);
int32_t RegistryItemFolderCountGetter(RuntimeObject* item, int32_t parameter);
StringRecord* RegistryItemPathGetter(RuntimeObject* item, int32_t parameter);
RuntimeObject* RuntimeGetDefaultApplicationRegistryItem(void);

/* services/serial/serial_control.h */
RuntimeObject* getSerialPort(RuntimeObject* module, int32_t index);
RuntimeObject* getSerialPortByPath(RuntimeObject* module, StringRecord* path);
int32_t getSerialPortCount(RuntimeObject* module, int32_t parameter);
void RuntimeSerialFinalizer(RuntimeObject* serial);
void RuntimeSerialInitializer(RuntimeObject* serial);
bool serialOpen(RuntimeObject* serial);
void serialClose(RuntimeObject* serial);
void serialWrite(RuntimeObject* serial, StringRecord* text);
StringRecord* serialRead(RuntimeObject* serial, int32_t byteCount, RuntimeObject* encoding);
StringRecord* serialReadAll(RuntimeObject* serial, RuntimeObject* encoding);
void serialXmitWait(RuntimeObject* serial);
void serialFlush(RuntimeObject* serial);
void serialTick(RuntimeObject* serial);
void serialReset(RuntimeObject* serial);
void serialLeaveDTROnClose(RuntimeObject* serial);
StringRecord* serialLookahead(RuntimeObject* serial, RuntimeObject* encoding);
void serialSetBreak(RuntimeObject* serial);
void serialClearBreak(RuntimeObject* serial);
bool SerialEof(RuntimeObject* serial);
bool SerialError(RuntimeObject* serial);
void SerialWatchLines(RuntimeObject* serial, ArrayObject* lines);
bool LineStateGetter(RuntimeObject* serial, int32_t line);
void LineStateSetter(RuntimeObject* serial, int32_t line, bool level);
int32_t GetWin32DriverHandle(RuntimeObject* serial, int32_t parameter);
int32_t GetMacInputDriverRef(RuntimeObject* serial, int32_t parameter);
int32_t GetMacOutputDriverRef(RuntimeObject* serial, int32_t parameter);
int32_t GetPosixDescriptor(RuntimeObject* serial, int32_t parameter);
int32_t SerialBytesAvailable(RuntimeObject* serial, int32_t parameter);
int32_t SerialBytesLeftToSend(RuntimeObject* serial, int32_t parameter);
void SerialPortDestructor(RuntimeObject* port);

/* services/sockets/ipc_socket.h */
void IPCSocketFinalizer(RuntimeObject* ctl);
void IPCSocketInitializer(RuntimeObject* ctl);
bool IPCSocketEOF(RuntimeObject* ctl);
bool IPCSocketHadError(RuntimeObject* ctl);
void IPCSocketFlush(RuntimeObject* ctl);
int32_t IPCSocketLastErrorGetter(RuntimeObject* ctl, int32_t parameter);
int32_t IPCSocketGetHandle(RuntimeObject* ctl, int32_t parameter);
void IPCSocketClose(RuntimeObject* ctl);
void IPCSocketPoll(RuntimeObject* ctl);
void IPCSocketConnect(RuntimeObject* ctl);
void IPCSocketListen(RuntimeObject* ctl);
StringRecord* IPCSocketRead(RuntimeObject* ctl, int32_t byteCount, RuntimeObject* encoding);
StringRecord* IPCSocketReadAll(RuntimeObject* ctl, RuntimeObject* encoding);
void IPCSocketWrite(RuntimeObject* ctl, StringRecord* text);
StringRecord* IPCSocketLookahead(RuntimeObject* ctl, RuntimeObject* encoding);
bool IPCSocketIsConnected(RuntimeObject* ctl, int32_t parameter);
int32_t IPCSocketBytesAvailable(RuntimeObject* ctl, int32_t parameter);
int32_t IPCSocketBytesLeftToSend(RuntimeObject* ctl, int32_t parameter);

/* services/sockets/socket_classes.h */
void SocketPurge(RuntimeObject* ctl);
void SocketConnect(RuntimeObject* ctl);
int32_t SocketPortGetter(RuntimeObject* ctl, int32_t parameter);
void SocketPortSetter(RuntimeObject* ctl, int32_t parameter, int32_t value);
bool SocketIsConnected(RuntimeObject* ctl);
int32_t SocketGetHandle(RuntimeObject* ctl);
void RuntimeSocketDestructor(RuntimeObject* ctl);
void RuntimeSocketConstructor(RuntimeObject* ctl);
void SocketListen(RuntimeObject* ctl);
StringRecord* socketRead(RuntimeObject* ctl, int32_t byteCount, RuntimeObject* encoding);
StringRecord* SocketReadAll(RuntimeObject* ctl, RuntimeObject* encoding);
void SocketDisconnect(RuntimeObject* ctl);
StringRecord* socketLookahead(RuntimeObject* ctl, RuntimeObject* encoding);
bool TCPSocketEof(RuntimeObject* ctl);
void TCPSocketFlush(RuntimeObject* ctl);
int32_t SocketBytesAvailable(RuntimeObject* ctl, int32_t parameter);
int32_t TCPSocketBytesLeftToSend(RuntimeObject* ctl, int32_t parameter);
void RuntimeUDPSocketDestructor(RuntimeObject* ctl);
void RuntimeUDPSocketConstructor(RuntimeObject* ctl);
bool SocketJoinMulticastGroup(RuntimeObject* ctl, StringRecord* group);
void SocketLeaveMulticastGroup(RuntimeObject* ctl, StringRecord* group);
void UDPSocketWrite(RuntimeObject* ctl, StringRecord* address, StringRecord* data);
void UDPSocketWriteDatagram(RuntimeObject* ctl, RuntimeObject* datagram);
RuntimeObject* UDPReadDatagram(RuntimeObject* ctl, RuntimeObject* encoding);
void UDPSocketRouterHops(RuntimeObject* ctl, int32_t parameter, int32_t hops);
void UDPSocketSetLoopback(RuntimeObject* ctl, int32_t parameter, bool on);
int32_t PacketsAvailableGetter(RuntimeObject* ctl, int32_t parameter);
StringRecord* UDPSocketGetBroadcast(RuntimeObject* ctl, int32_t parameter);
int32_t UDPSocketPacketsLeftToSend(RuntimeObject* ctl, int32_t parameter);
void RuntimeDatagramFinalizer(RuntimeObject* d);
int32_t ServerSocketPortGetter(RuntimeObject* ctl, int32_t parameter);
void ServerSocketPortSetter(RuntimeObject* ctl, int32_t parameter, int32_t value);
void RuntimeServerSocketDestructor(RuntimeObject* ctl);
void RuntimeServerSocketConstructor(RuntimeObject* ctl);
void ServerSocketListen(RuntimeObject* ctl);
void ServerSocketClose(RuntimeObject* ctl);
void ServerSocketSetMinSockets(RuntimeObject* ctl, int32_t parameter, int32_t value);
void ServerSocketSetMaxSockets(RuntimeObject* ctl, int32_t parameter, int32_t value);
bool serverSocketIsListening(RuntimeObject* ctl, int32_t parameter);
int32_t ServerSocketGetHandle(RuntimeObject* ctl, int32_t parameter);
ArrayObject* ServerSocketGetActiveSockets(RuntimeObject* ctl);
StringRecord* socketRemoteAddressGetter(RuntimeObject* ctl, int32_t parameter);
void socketDirectConnect(RuntimeObject* ctl, StringRecord* address, int32_t port);
void socketClose(RuntimeObject* ctl);
StringRecord* pluginSocketReadAll(RuntimeObject* ctl);
StringRecord* pluginSocketRead(RuntimeObject* ctl, int32_t byteCount);
void SocketWrite(RuntimeObject* ctl, StringRecord* text);
int32_t socketLastErrorCode(RuntimeObject* ctl);
StringRecord* pluginSocketLookahead(RuntimeObject* ctl);
StringRecord* socketLocalAddressGetter(RuntimeObject* ctl, int32_t parameter);
void socketPoll(RuntimeObject* ctl);
uint32_t socketGetEvents(RuntimeObject* ctl);
void pluginSocketListen(RuntimeObject* ctl);

/* services/system/keyboard_module.h */
StringRecord* keyboardKeyName(RuntimeObject* self, int32_t keyCode);
RuntimeObject* getKeyboardObject(void);
bool modifierKeyGetter(RuntimeObject* self, int32_t parameter);
bool asyncModifierKeyGetter(RuntimeObject* self, int32_t parameter);
bool keyboardAsyncKeyDown(RuntimeObject* self, int32_t keyCode);

/* services/system/localized_strings.h */
StringRecord* SystemGetLocalizedString(RuntimeObject* module, StringRecord* name, StringRecord* defaultValue);

/* services/system/system_command_line.h */
StringRecord* SystemGetCommandLine(RuntimeObject* self);

/* services/system/system_logger.h */
void SystemLogger(RuntimeObject* module, int32_t level, StringRecord* message);

/* services/system/system_module.h */
bool QTInstalledGetter(RuntimeObject* self, int32_t parameter);
bool SystemGetPenButton(RuntimeObject* self, int32_t index);
StringRecord* SystemGetEnvVariable(RuntimeObject* self, StringRecord* name);
void SystemSetEnvVariable(RuntimeObject* self, StringRecord* name, StringRecord* value);
void SystemDebugLogger(RuntimeObject* self, StringRecord* message);
RuntimeObject* systemGetQTInstallStatus(RuntimeObject* self, int32_t parameter);
double SystemGetPenPressure(RuntimeObject* self, int32_t parameter);
int32_t SystemGetPenType(RuntimeObject* self, int32_t parameter);
RuntimeObject* getSystemObject(void);
int32_t getMouseX(RuntimeObject* self, int32_t parameter);
int32_t getMouseY(RuntimeObject* self, int32_t parameter);
bool getMouseDown(RuntimeObject* self, int32_t parameter);
bool systemGestalt(RuntimeObject* self, StringRecord* code, int32_t* result);
uint32_t systemPixel(RuntimeObject* self, int32_t x, int32_t y);
int32_t systemGetKeyScript(RuntimeObject* self, int32_t parameter);
void systemSetKeyScript(RuntimeObject* self, int32_t parameter, int32_t value);

/* services/threads/thread_classes.h */
RuntimeObject* TALVGetCurrentThread(RuntimeObject* app);
void ThreadInitializer(RuntimeObject* thread);
void threadRun(RuntimeObject* thread);
void ThreadSuspend(RuntimeObject* thread);
void ThreadResume(RuntimeObject* thread);
void ThreadSleep(RuntimeObject* thread, int32_t milliseconds, bool wakeEarly);
void ThreadKill(RuntimeObject* thread);
int32_t ThreadGetStackSize(RuntimeObject* thread, int32_t parameter);
void ThreadSetStackSize(RuntimeObject* thread, int32_t parameter, int32_t value);
int32_t ThreadGetID(RuntimeObject* thread, int32_t parameter);
int32_t ThreadGetPriority(RuntimeObject* thread, int32_t parameter);
void ThreadSetPriority(RuntimeObject* thread, int32_t parameter, int32_t value);
int32_t ThreadGetState(RuntimeObject* thread, int32_t parameter);
void SemaphoreFinalizer(RuntimeObject* semaphore);
void SemaphoreInitializer(RuntimeObject* semaphore);
void Semaphore_Signal(RuntimeObject* semaphore);
bool Semaphore_TrySignal(RuntimeObject* semaphore);
void semaphore_release(RuntimeObject* semaphore);
void Semaphore_Constructor(RuntimeObject* semaphore, int32_t initialCount);
void CriticalSectionFinalizer(RuntimeObject* section);
void CriticalSectionInitializer(RuntimeObject* section);
void criticalsection_enter(RuntimeObject* section);
bool CriticalSection_TryEnter(RuntimeObject* section);
void criticalsection_leave(RuntimeObject* section);
void MutexFinalizer(RuntimeObject* mutex);
void MutexInitializer(RuntimeObject* mutex);
void MutexLock(RuntimeObject* mutex);
bool MutexTryLock(RuntimeObject* mutex);
void MutexUnlock(RuntimeObject* mutex);
void MutexContructor(RuntimeObject* mutex, StringRecord* name);

/* services/threads/thread_scheduler.h */
void YieldToNextThread(void);
void RuntimeStackCheck(void);
void TALVInitStackChecker(uint32_t size, uint32_t top);

/* services/timers/timer_class.h */
void RuntimeTimerDestructor(RuntimeObject* timer);
void RuntimeTimerConstructor(RuntimeObject* timer);
void TimerEnabledSetter(RuntimeObject* timer, int32_t parameter, bool value);
void timerModeSetter(RuntimeObject* timer, int32_t parameter, int32_t value);
void timerPeriodSetter(RuntimeObject* timer, int32_t parameter, int32_t value);
void RuntimeTimerReset(RuntimeObject* timer);
void TimerAddActionNotificationReceiver(RuntimeObject* timer, RuntimeObject* receiver);
void TimerRemoveActionNotificationReceiver(RuntimeObject* timer, RuntimeObject* receiver);

/* text/blowfish/blowfish_cipher.h */
void BlowfishInitialize(RuntimeObject* self, StringRecord* key);
void BlowfishEncipher(RuntimeObject* self, int32_t* xl, int32_t* xr);
void BlowfishDecipher(RuntimeObject* self, int32_t* xl, int32_t* xr);
void BlowfishEncipherByBlock(RuntimeObject* self, RuntimeObject* block);
void BlowfishDecipherByBlock(RuntimeObject* self, RuntimeObject* block);

/* text/dates/date_class.h */
void DateFinalizer(RuntimeObject* self);
void AutoInitDate(RuntimeObject* self);
int32_t DateCompare(RuntimeObject* self, RuntimeObject* other);
int32_t dateFieldGetter(RuntimeObject* self, int32_t field);
void dateFieldSetter(RuntimeObject* self, int32_t field, int32_t value);
StringRecord* dateStringGetter(RuntimeObject* self, int32_t kind);
double dateTotalSecondsGetter(RuntimeObject* self, int32_t parameter);
void dateTotalSecondsSetter(RuntimeObject* self, int32_t parameter, double seconds);
StringRecord* dateSQLDateGetter(RuntimeObject* self, int32_t parameter);
void dateSQLDateSetter(RuntimeObject* self, int32_t parameter, StringRecord* text);
StringRecord* dateSQLDateTimeGetter(RuntimeObject* self, int32_t parameter);
void dateSQLDateTimeSetter(RuntimeObject* self, int32_t parameter, StringRecord* text);
double dateGMTOffsetGetter(RuntimeObject* self, int32_t parameter);
void dateGMTOffsetSetter(RuntimeObject* self, int32_t parameter, double hours);
bool parseDate(StringRecord* text, RuntimeObject** value);

/* text/dictionary/dictionary.h */
RuntimeObject* dictionaryValueByIndex(RuntimeObject* self, int32_t index);
void dictionaryDestructor(RuntimeObject* self);
void dictionaryConstructor(RuntimeObject* self);
void dictionaryRemoveAll(RuntimeObject* self);
bool dictionaryHasKey(RuntimeObject* self, RuntimeObject* key);
RuntimeObject* dictionaryKey(RuntimeObject* self, int32_t index);
void dictionaryRemove(RuntimeObject* self, RuntimeObject* key);
RuntimeObject* dictionaryValueGetter(RuntimeObject* self, RuntimeObject* key);
void dictionaryValueSetter(RuntimeObject* self, RuntimeObject* key, RuntimeObject* value);
int32_t dictionaryCount(RuntimeObject* self, int32_t parameter);
int32_t dictionaryGetBins(RuntimeObject* self, int32_t parameter);
void dictionarySetBins(RuntimeObject* self, int32_t parameter, int32_t n);
ArrayObject* dictionaryValues(RuntimeObject* self);
ArrayObject* dictionaryKeys(RuntimeObject* self);
RuntimeObject* DictionaryLookup(RuntimeObject* self, RuntimeObject* key, RuntimeObject* defaultValue);

/* text/encodings/text_encoding_objects.h */
uint32_t GetEncodingFromTEObject(RuntimeObject* encoding);
StringRecord* TextEncodingChr(RuntimeObject* self, int32_t codePoint);
bool TextEncodingEquals(RuntimeObject* self, RuntimeObject* other);
void textConverterDestructor(RuntimeObject* self);
RuntimeObject* EncodingsGetFromCode(RuntimeObject* self, int32_t code);
StringRecord* StringConvertEncoding(StringRecord* text, RuntimeObject* encoding);
StringRecord* textConverterConvert(RuntimeObject* self, StringRecord* text);
RuntimeObject* getTextConverter(RuntimeObject* input, RuntimeObject* output);
RuntimeObject* EncodingsGetter(RuntimeObject* self, int32_t parameter);
int32_t textEncodingBaseGetter(RuntimeObject* self, int32_t parameter);
int32_t textEncodingVariantGetter(RuntimeObject* self, int32_t parameter);
int32_t textEncodingFormatGetter(RuntimeObject* self, int32_t parameter);
RuntimeObject* getTextEncoding(int32_t base, int32_t variant, int32_t format);
RuntimeObject* getInternetTextEncoding(StringRecord* name);
RuntimeObject* getFontTextEncoding(StringRecord* name);
StringRecord* textEncodingInternetName(RuntimeObject* self, int32_t parameter);
RuntimeObject* GetEncodingsObject(void);
StringRecord* StringSetEncoding(StringRecord* text, RuntimeObject* encoding);
RuntimeObject* StringGetEncoding(StringRecord* text);
RuntimeObject* guessJapaneseEncoding(StringRecord* text);
void textConverterClear(RuntimeObject* self);

/* text/math/bitwise_functions.h */
uint64_t RuntimeBitwiseAnd(uint64_t value1, uint64_t value2, ArrayObject* moreValues);
uint64_t RuntimeBitwiseOr(uint64_t value1, uint64_t value2, ArrayObject* moreValues);
uint64_t RuntimeBitwiseXor(uint64_t value1, uint64_t value2, ArrayObject* moreValues);
uint64_t RuntimeBitwiseShiftLeft(uint64_t value, int32_t shift, int32_t numBits);
uint64_t RuntimeBitwiseShiftRight(uint64_t value, int32_t shift, int32_t numBits);
uint64_t RuntimeOnesCompliment(uint64_t value);
uint64_t BitwiseAnd(uint64_t value, uint64_t value2);
uint64_t BitwiseOr(uint64_t value, uint64_t value2);
uint64_t BitwiseXor(uint64_t value, uint64_t value2);

/* text/math/colour_functions.h */
int32_t readColorRed(uint32_t colour);
int32_t readColorGreen(uint32_t colour);
int32_t readColorBlue(uint32_t colour);
uint32_t RuntimeRGB(int32_t red, int32_t green, int32_t blue);
double readColorHue(uint32_t colour);
double readColorSaturation(uint32_t colour);
double readColorValue(uint32_t colour);
double readColorCyan(uint32_t colour);
double readColorMagenta(uint32_t colour);
double readColorYellow(uint32_t colour);
uint32_t RuntimeHSV(double hue, double saturation, double value);
uint32_t RuntimeCMY(double cyan, double magenta, double yellow);

/* text/math/math_functions.h */
double RuntimeACos(double value);
double RuntimeASin(double value);
double RuntimeATan(double value);
double RuntimeATan2(double y, double x);
double RuntimeCos(double value);
double RuntimeExp(double value);
double RuntimeLog(double value);
double RuntimeSin(double value);
double RuntimeSqrt(double value);
double RuntimeTan(double value);
double RuntimeCeil(double value);
double RuntimeFloor(double value);
double RuntimeRound(double value);
double RuntimeAbs(double value);
int32_t RuntimeSign(double value);
double RuntimeMax(double a, double b, ArrayObject* more);
double RuntimeMin(double a, double b, ArrayObject* more);
double RuntimePow(double base, double exponent);

/* text/math/random_generator.h */
void RandomConstructor(RuntimeObject* self);
double RandomNumber(RuntimeObject* self);
int32_t RandomNumberLessThan(RuntimeObject* self, int32_t range);
int32_t RandomNumberInRangeMinMax(RuntimeObject* self, int32_t minRange, int32_t maxRange);
double RandomGaussian(RuntimeObject* self);
void RandomizeSeed(RuntimeObject* self);
void RandomSeedSetter(RuntimeObject* self, int32_t parameter, double seed);
double rnd(void);

/* text/memory_block/memory_block.h */
void MemoryBlockFinalizer(RuntimeObject* block);
void MemoryBlockInitializer(RuntimeObject* block);
int64_t memoryGetInt64(RuntimeObject* block, int32_t offset);
void memorySetInt64(RuntimeObject* block, int32_t offset, int64_t value);
uint64_t memoryGetUInt64(RuntimeObject* block, int32_t offset);
void memorySetUInt64(RuntimeObject* block, int32_t offset, uint64_t value);
uint32_t memoryGetUInt32(RuntimeObject* block, int32_t offset);
void memorySetUInt32(RuntimeObject* block, int32_t offset, uint32_t value);
int16_t memoryGetInt16(RuntimeObject* block, int32_t offset);
uint16_t memoryGetUInt16(RuntimeObject* block, int32_t offset);
void memorySetInt16(RuntimeObject* block, int32_t offset, int16_t value);
void memorySetUInt16(RuntimeObject* block, int32_t offset, uint16_t value);
int8_t memoryGetInt8(RuntimeObject* block, int32_t offset);
void memorySetInt8(RuntimeObject* block, int32_t offset, int8_t value);
uint8_t memoryGetUInt8(RuntimeObject* block, int32_t offset);
void memorySetUInt8(RuntimeObject* block, int32_t offset, uint8_t value);
int32_t memoryGetLong(RuntimeObject* block, int32_t offset);
void memorySetLong(RuntimeObject* block, int32_t offset, int32_t value);
int32_t memoryGetShort(RuntimeObject* block, int32_t offset);
void memorySetShort(RuntimeObject* block, int32_t offset, int32_t value);
int32_t memoryGetByte(RuntimeObject* block, int32_t offset);
void memorySetByte(RuntimeObject* block, int32_t offset, int32_t value);
StringRecord* memoryGetPString(RuntimeObject* block, int32_t offset);
void memorySetPString(RuntimeObject* block, int32_t offset, StringRecord* text);
StringRecord* memoryGetCString(RuntimeObject* block, int32_t offset);
void memorySetCString(RuntimeObject* block, int32_t offset, StringRecord* text);
StringRecord* memoryGetWString(RuntimeObject* block, int32_t offset);
void memorySetWString(RuntimeObject* block, int32_t offset, StringRecord* text);
double memoryGetDouble(RuntimeObject* block, int32_t offset);
void memorySetDouble(RuntimeObject* block, int32_t offset, double value);
StringRecord* memoryGetString(RuntimeObject* block, int32_t offset, int32_t length, RuntimeObject* encoding);
void memorySetString(RuntimeObject* block, int32_t offset, int32_t length, StringRecord* text);
bool memoryGetBoolean(RuntimeObject* block, int32_t offset);
void memorySetBoolean(RuntimeObject* block, int32_t offset, bool value);
uint32_t memoryGetColor(RuntimeObject* block, int32_t offset, int32_t bits);
void memorySetColor(RuntimeObject* block, int32_t offset, int32_t bits, uint32_t value);
void memoryBlockNewConstructor(RuntimeObject* block, int32_t bytes);
StringRecord* MemoryBlockToStringOperator(RuntimeObject* block);
void MemoryBlockFromStringOperator(RuntimeObject* block, StringRecord* text);
RuntimeObject* MemoryBlockAddOperator(RuntimeObject* a, RuntimeObject* b);
int32_t MemoryBlockCompareOperator(RuntimeObject* a, RuntimeObject* b);
RuntimeObject* MemoryBlockLeftB(RuntimeObject* block, int32_t bytes);
RuntimeObject* MemoryBlockMidB2(RuntimeObject* block, int32_t offset);
RuntimeObject* MemoryBlockMidB3(RuntimeObject* block, int32_t offset, int32_t length);
RuntimeObject* MemoryBlockRightB(RuntimeObject* block, int32_t bytes);
RuntimeObject* memoryGetPtr(RuntimeObject* block, int32_t offset);
void memorySetPtr(RuntimeObject* block, int32_t offset, RuntimeObject* value);
int32_t memoryGetUShort(RuntimeObject* block, int32_t offset);
double memoryGetSingle(RuntimeObject* block, int32_t offset);
void memorySetSingle(RuntimeObject* block, int32_t offset, double value);
void memoryBlockSetSize(RuntimeObject* block, int32_t parameter, int32_t size);
void ConvertPtrToMemoryBlock(RuntimeObject* block, void* pointer);
RuntimeObject* newMemoryBlock(int32_t bytes);
void* memoryBlockGetPtr(RuntimeObject* block);
int32_t memoryBlockGetSize(RuntimeObject* block, int32_t parameter);
RuntimeObject* PtrToMemoryBlock(void* pointer);

/* text/numbers/format_engine.h */
StringRecord* StringFormat(double value, StringRecord* format);

/* text/numbers/int64_arithmetic.h */
int64_t RuntimeMulSInt64(int64_t a, int64_t b);
uint64_t RuntimeMulUInt64(uint64_t a, uint64_t b);
int64_t RuntimeDivSInt64(int64_t a, int64_t b);
uint64_t RuntimeDivUInt64(uint64_t a, uint64_t b);
int64_t RuntimeModSInt64(int64_t a, int64_t b);
uint64_t RuntimeModUInt64(uint64_t a, uint64_t b);
int64_t RuntimeMulCurrency(int64_t a, int64_t b);
int64_t RuntimeDivCurrency(int64_t a, int64_t b);

/* text/numbers/number_to_text.h */
StringRecord* StringStrSingle(float value);
StringRecord* StringStrDouble(double value);
StringRecord* StringStrInt8(int8_t value);
StringRecord* StringStrUInt8(uint8_t value);
StringRecord* StringStrInt16(int16_t value);
StringRecord* StringStrUInt16(uint16_t value);
StringRecord* StringStrInt32(int32_t value);
StringRecord* StringStrUInt32(uint32_t value);
StringRecord* StringStrInt64(int64_t value);
StringRecord* StringStrUInt64(uint64_t value);

/* text/numbers/numeric_conversions.h */
double RuntimeCvtSInt32ToReal64(int32_t value);
int64_t RuntimeCvtSInt32ToCurrency(int32_t value);
double RuntimeCvtUInt32ToReal64(uint32_t value);
int64_t RuntimeCvtUInt32ToCurrency(uint32_t value);
double RuntimeCvtSInt64ToReal64(int64_t value);
int64_t RuntimeCvtSInt64ToCurrency(int64_t value);
double RuntimeCvtUInt64ToReal64(uint64_t value);
int64_t RuntimeCvtUInt64ToCurrency(uint64_t value);
int32_t RuntimeCvtReal32ToSInt32(float value);
uint32_t RuntimeCvtReal32ToUInt32(float value);
int64_t RuntimeCvtReal32ToSInt64(float value);
uint64_t RuntimeCvtReal32ToUInt64(float value);
int64_t RuntimeCvtReal32ToCurrency(float value);
int32_t RuntimeCvtReal64ToSInt32(double value);
uint32_t RuntimeCvtReal64ToUInt32(double value);
int64_t RuntimeCvtReal64ToSInt64(double value);
uint64_t RuntimeCvtReal64ToUInt64(double value);
int64_t RuntimeCvtReal64ToCurrency(double value);
int32_t RuntimeCvtCurrencyToSInt32(int64_t count);
uint32_t RuntimeCvtCurrencyToUInt32(int64_t count);
int64_t RuntimeCvtCurrencyToSInt64(int64_t count);
uint64_t RuntimeCvtCurrencyToUInt64(int64_t count);
double RuntimeCvtCurrencyToReal64(int64_t count);

/* text/numbers/radix_digits.h */
StringRecord* RuntimeHex(int32_t value);
StringRecord* RuntimeHexInt8(int8_t value);
StringRecord* RuntimeHexUInt8(uint8_t value);
StringRecord* RuntimeHexInt16(int16_t value);
StringRecord* RuntimeHexUInt16(uint16_t value);
StringRecord* RuntimeHexUInt32(uint32_t value);
StringRecord* RuntimeHexInt64(int64_t value);
StringRecord* RuntimeHexUInt64(uint64_t value);
StringRecord* RuntimeHexSingle(float value);
StringRecord* RuntimeHexDouble(double value);
StringRecord* RuntimeOct(int32_t value);
StringRecord* RuntimeOctInt8(int8_t value);
StringRecord* RuntimeOctUInt8(uint8_t value);
StringRecord* RuntimeOctInt16(int16_t value);
StringRecord* RuntimeOctUInt16(uint16_t value);
StringRecord* RuntimeOctUInt32(uint32_t value);
StringRecord* RuntimeOctInt64(int64_t value);
StringRecord* RuntimeOctUInt64(uint64_t value);
StringRecord* RuntimeOctSingle(float value);
StringRecord* RuntimeOctDouble(double value);
StringRecord* RuntimeBin(int32_t value);
StringRecord* RuntimeBinInt8(int8_t value);
StringRecord* RuntimeBinUInt8(uint8_t value);
StringRecord* RuntimeBinInt16(int16_t value);
StringRecord* RuntimeBinUInt16(uint16_t value);
StringRecord* RuntimeBinUInt32(uint32_t value);
StringRecord* RuntimeBinInt64(int64_t value);
StringRecord* RuntimeBinUInt64(uint64_t value);
StringRecord* RuntimeBinSingle(float value);
StringRecord* RuntimeBinDouble(double value);

/* text/numbers/text_to_number.h */
double StringVal(StringRecord* str);
double runCDbl(StringRecord* str);
int64_t runCLong(StringRecord* str);

/* text/strings/backslash_escapes.h */
StringRecord* EncodeBackslashEscapeString(StringRecord* text);
StringRecord* DecodeBackslashEscapeString(StringRecord* text);

/* text/strings/byte_search.h */
int32_t StringExtendsInStrB(StringRecord* source, int32_t start, StringRecord* find);
int32_t StringInStrB(int32_t start, StringRecord* source, StringRecord* find);

/* text/strings/end_of_line.h */
StringRecord* RuntimeEndOfLine(void);
StringRecord* RuntimeEndOfLineAdd(RuntimeObject* self, StringRecord* value);
StringRecord* RuntimeEndOfLineAddRight(RuntimeObject* self, StringRecord* value);
int32_t RuntimeEndOfLineCompare(RuntimeObject* self, StringRecord* value);
StringRecord* getMacEndOfLine(RuntimeObject* self, int32_t parameter);
StringRecord* getWin32EndOfLine(RuntimeObject* self, int32_t parameter);
StringRecord* getUNIXEndOfLine(RuntimeObject* self, int32_t parameter);
StringRecord* RuntimeReplaceLineEndings(StringRecord* source, StringRecord* replaceWith);
RuntimeObject* RuntimeGetEndOfLineObject(void);

/* text/strings/left_right_mid.h */
StringRecord* StringLeft(StringRecord* str, int32_t count);
StringRecord* StringRight(StringRecord* str, int32_t count);
StringRecord* StringMid2(StringRecord* source, int32_t start);
StringRecord* StringMid3(StringRecord* source, int32_t start, int32_t length);
StringRecord* StringDBCSLeft(StringRecord* str, int32_t count);
StringRecord* StringDBCSRight(StringRecord* str, int32_t count);
StringRecord* StringDBCSMid2(StringRecord* source, int32_t start);
StringRecord* StringDBCSMid3(StringRecord* source, int32_t start, int32_t length);

/* text/strings/len_asc_chr.h */
int32_t StringLen(StringRecord* str);
int32_t StringAsc(StringRecord* str);
StringRecord* StringChr(int32_t value);
int32_t StringDBCSLen(StringRecord* str);
int32_t StringDBCSAsc(StringRecord* str);
StringRecord* StringDBCSChr(int32_t value);

/* text/strings/string_case.h */
StringRecord* StringLCase(StringRecord* str);
StringRecord* StringUCase(StringRecord* str);
StringRecord* StringTitleCase(StringRecord* str);

/* text/strings/string_compare.h */
int32_t RuntimeStringCompare(StringRecord* a, StringRecord* b);
int32_t StringStrCompare(StringRecord* a, StringRecord* b, int32_t compareMode);

/* text/strings/string_fields.h */
StringRecord* StringNthFieldB(StringRecord* aString, StringRecord* separator, int32_t index);
int32_t StringCountFields(StringRecord* aString, StringRecord* separator);
StringRecord* StringNthField(StringRecord* aString, StringRecord* separator, int32_t index);
int32_t StringCountFieldsB(StringRecord* aString, StringRecord* separator);

/* text/strings/string_replace.h */
StringRecord* StringReplaceB(StringRecord* source, StringRecord* substring, StringRecord* replacement);
StringRecord* StringReplaceAllB(StringRecord* source, StringRecord* substring, StringRecord* replacement);
StringRecord* StringReplace(StringRecord* source, StringRecord* substring, StringRecord* replacement);
StringRecord* StringReplaceAll(StringRecord* source, StringRecord* substring, StringRecord* replacement);

/* text/strings/string_search.h */
int32_t StringExtendsInStr(StringRecord* source, int32_t start, StringRecord* find);
int32_t StringInStr(int32_t start, StringRecord* source, StringRecord* find);
int32_t StringDBCSInStr(int32_t start, StringRecord* source, StringRecord* find);

/* text/strings/string_split_join.h */
ArrayObject* StringSplit(StringRecord* source, StringRecord* delimiter);
ArrayObject* StringSplitB(StringRecord* source, StringRecord* delimiter);
StringRecord* StringJoin(ArrayObject* fields, StringRecord* delimiter);

/* text/strings/string_trimming.h */
StringRecord* runTrim(StringRecord* str);
StringRecord* runLTrim(StringRecord* str);
StringRecord* runRTrim(StringRecord* str);

/* text/styled/styled_text_objects.h */
void StyledTextClassFinalizer(RuntimeObject* self);
void StyledTextClassInitializer(RuntimeObject* self);
StringRecord* StyledTextGetter(RuntimeObject* self);
void StyledTextSetter(RuntimeObject* self, StringRecord* text);
bool StyledTextGetBold(RuntimeObject* self, int32_t start, int32_t length);
void StyledTextSetBold(RuntimeObject* self, int32_t start, int32_t length, bool value);
bool StyledTextGetItalic(RuntimeObject* self, int32_t start, int32_t length);
void StyledTextSetItalic(RuntimeObject* self, int32_t start, int32_t length, bool value);
bool StyledTextGetUnderline(RuntimeObject* self, int32_t start, int32_t length);
void StyledTextSetUnderline(RuntimeObject* self, int32_t start, int32_t length, bool value);
StringRecord* StyledTextGetFont(RuntimeObject* self, int32_t start, int32_t length);
void StyledTextSetFont(RuntimeObject* self, int32_t start, int32_t length, StringRecord* value);
int32_t StyledTextGetSize(RuntimeObject* self, int32_t start, int32_t length);
void StyledTextSetSize(RuntimeObject* self, int32_t start, int32_t length, int32_t value);
uint32_t StyledTextGetColor(RuntimeObject* self, int32_t start, int32_t length);
void StyledTextSetColor(RuntimeObject* self, int32_t start, int32_t length, uint32_t value);
int32_t StyledTextRunCountGetter(RuntimeObject* self);
RuntimeObject* StyledTextRunGetter(RuntimeObject* self, int32_t index);
RuntimeObject* TextRangeGetter(RuntimeObject* self, int32_t index);
void InsertStyledTextRun(RuntimeObject* self, RuntimeObject* run, int32_t index);
void AppendStyledTextRun(RuntimeObject* self, RuntimeObject* run);
void RemoveStyledTextRun(RuntimeObject* self, int32_t index);
int32_t StyledTextParagraphCountGetter(RuntimeObject* self);
RuntimeObject* StyledTextParagraphGetter(RuntimeObject* self, int32_t index);
void StyledTextSetAlignment(RuntimeObject* self, int32_t index, int32_t alignment);
void StyleRunTLConstructor(RuntimeObject* self, StringRecord* text);
int32_t RangeEndPosGetter(RuntimeObject* self, int32_t parameter);

/* text/variant/variant_conversions.h */
int64_t VariantToCurrency(RuntimeObject* variant);
int32_t VariantToInt32(RuntimeObject* variant);
uint32_t VariantToUInt32(RuntimeObject* variant);
int64_t VariantToInt64(RuntimeObject* variant);
uint64_t VariantToUInt64(RuntimeObject* variant);
bool VariantToBoolean(RuntimeObject* variant);
float VariantToSingle(RuntimeObject* variant);
double VariantToDouble(RuntimeObject* variant);
StringRecord* VariantToString(RuntimeObject* variant);
RuntimeObject* VariantToObject(RuntimeObject* variant);
uint32_t VariantToColor(RuntimeObject* variant);
RuntimeObject* VariantToDate(RuntimeObject* variant);

/* text/variant/variant_operators.h */
int32_t VariantCompare(RuntimeObject* a, RuntimeObject* b);
RuntimeObject* VariantAdd(RuntimeObject* a, RuntimeObject* b);
RuntimeObject* VariantPower(RuntimeObject* a, RuntimeObject* b);
RuntimeObject* VariantPowerRight(RuntimeObject* self, RuntimeObject* other);
RuntimeObject* VariantSubtract(RuntimeObject* a, RuntimeObject* b);
RuntimeObject* VariantMultiply(RuntimeObject* a, RuntimeObject* b);
RuntimeObject* VariantDivide(RuntimeObject* a, RuntimeObject* b);
RuntimeObject* VariantIntegerDivide(RuntimeObject* a, RuntimeObject* b);
RuntimeObject* VariantModulo(RuntimeObject* a, RuntimeObject* b);
RuntimeObject* VariantNegate(RuntimeObject* a);
RuntimeObject* VariantAddRight(RuntimeObject* self, RuntimeObject* other);
RuntimeObject* VariantSubtractRight(RuntimeObject* self, RuntimeObject* other);
RuntimeObject* VariantDivideRight(RuntimeObject* self, RuntimeObject* other);
RuntimeObject* VariantIntegerDivideRight(RuntimeObject* self, RuntimeObject* other);
RuntimeObject* VariantModuloRight(RuntimeObject* self, RuntimeObject* other);
RuntimeObject* VariantAnd(RuntimeObject* a, RuntimeObject* b);
RuntimeObject* VariantOr(RuntimeObject* a, RuntimeObject* b);
RuntimeObject* VariantNot(RuntimeObject* a);
bool RuntimeIsNumeric(RuntimeObject* value);
bool VariantEqual(RuntimeObject* a, RuntimeObject* b);

/* text/variant/variant_text_forms.h */
StringRecord* RuntimeHexVariant(RuntimeObject* value);
StringRecord* RuntimeOctVariant(RuntimeObject* value);
StringRecord* RuntimeBinVariant(RuntimeObject* value);
StringRecord* StringStrVariant(RuntimeObject* value);
StringRecord* runCStr(RuntimeObject* value);

/* text/variant/variant_values.h */
RuntimeObject* stringToVariant(StringRecord* text);
RuntimeObject* intToVariant(int32_t value);
RuntimeObject* doubleToVariant(double value);
RuntimeObject* booleanToVariant(bool value);
RuntimeObject* colorToVariant(uint32_t value);
int32_t Int32ObjectToInt32(RuntimeObject* self);
int64_t Int32ObjectToInt64(RuntimeObject* self);
uint64_t Int32ObjectToUInt64(RuntimeObject* self);
bool Int32ObjectToBoolean(RuntimeObject* self);
float Int32ObjectToSingle(RuntimeObject* self);
double Int32ObjectToDouble(RuntimeObject* self);
uint32_t Int32ObjectToColor(RuntimeObject* self);
StringRecord* Int32ObjectToString(RuntimeObject* self);
int64_t Int32ObjectToCurrency(RuntimeObject* self);
int32_t Int32ObjectHash(RuntimeObject* self);
uint32_t UInt32ObjectToUInt32(RuntimeObject* self);
int64_t UInt32ObjectToInt64(RuntimeObject* self);
uint64_t UInt32ObjectToUInt64(RuntimeObject* self);
bool UInt32ObjectToBoolean(RuntimeObject* self);
float UInt32ObjectToSingle(RuntimeObject* self);
double UInt32ObjectToDouble(RuntimeObject* self);
uint32_t UInt32ObjectToColor(RuntimeObject* self);
StringRecord* UInt32ObjectToString(RuntimeObject* self);
int64_t UInt32ObjectToCurrency(RuntimeObject* self);
int32_t UInt32ObjectHash(RuntimeObject* self);
int32_t Int64ObjectToInt32(RuntimeObject* self);
uint32_t Int64ObjectToUInt32(RuntimeObject* self);
int64_t Int64ObjectToInt64(RuntimeObject* self);
uint64_t Int64ObjectToUInt64(RuntimeObject* self);
bool Int64ObjectToBoolean(RuntimeObject* self);
float Int64ObjectToSingle(RuntimeObject* self);
double Int64ObjectToDouble(RuntimeObject* self);
uint32_t Int64ObjectToColor(RuntimeObject* self);
StringRecord* Int64ObjectToString(RuntimeObject* self);
int64_t Int64ObjectToCurrency(RuntimeObject* self);
int32_t Int64ObjectHash(RuntimeObject* self);
int32_t UInt64ObjectToInt32(RuntimeObject* self);
uint32_t UInt64ObjectToUInt32(RuntimeObject* self);
int64_t UInt64ObjectToInt64(RuntimeObject* self);
uint64_t UInt64ObjectToUInt64(RuntimeObject* self);
bool UInt64ObjectToBoolean(RuntimeObject* self);
float UInt64ObjectToSingle(RuntimeObject* self);
double UInt64ObjectToDouble(RuntimeObject* self);
uint32_t UInt64ObjectToColor(RuntimeObject* self);
StringRecord* UInt64ObjectToString(RuntimeObject* self);
int64_t UInt64ObjectToCurrency(RuntimeObject* self);
int32_t UInt64ObjectHash(RuntimeObject* self);
void StringObjectFinalizer(RuntimeObject* self);
int32_t StringObjectToInt32(RuntimeObject* self);
uint32_t StringObjectToUInt32(RuntimeObject* self);
int64_t StringObjectToInt64(RuntimeObject* self);
uint64_t StringObjectToUInt64(RuntimeObject* self);
bool StringObjectToBoolean(RuntimeObject* self);
float StringObjectToSingle(RuntimeObject* self);
double StringObjectToDouble(RuntimeObject* self);
uint32_t StringObjectToColor(RuntimeObject* self);
int64_t StringObjectToCurrency(RuntimeObject* self);
StringRecord* StringObjectToString(RuntimeObject* self);
int32_t StringObjectHash(RuntimeObject* self);
void StringObjectDestructor(RuntimeObject* self);
int32_t SingleObjectToInt32(RuntimeObject* self);
uint32_t SingleObjectToUInt32(RuntimeObject* self);
int64_t SingleObjectToInt64(RuntimeObject* self);
uint64_t SingleObjectToUInt64(RuntimeObject* self);
bool SingleObjectToBoolean(RuntimeObject* self);
float SingleObjectToSingle(RuntimeObject* self);
double SingleObjectToDouble(RuntimeObject* self);
uint32_t SingleObjectToColor(RuntimeObject* self);
StringRecord* SingleObjectToString(RuntimeObject* self);
int64_t SingleObjectToCurrency(RuntimeObject* self);
int32_t SingleObjectHash(RuntimeObject* self);
int32_t DoubleObjectToInt32(RuntimeObject* self);
uint32_t DoubleObjectToUInt32(RuntimeObject* self);
int64_t DoubleObjectToInt64(RuntimeObject* self);
uint64_t DoubleObjectToUInt64(RuntimeObject* self);
bool DoubleObjectToBoolean(RuntimeObject* self);
float DoubleObjectToSingle(RuntimeObject* self);
double DoubleObjectToDouble(RuntimeObject* self);
StringRecord* DoubleObjectToString(RuntimeObject* self);
uint32_t DoubleObjectToColor(RuntimeObject* self);
int64_t DoubleObjectToCurrency(RuntimeObject* self);
int32_t DoubleObjectHash(RuntimeObject* self);
int32_t BooleanObjectToInt32(RuntimeObject* self);
int64_t BooleanObjectToInt64(RuntimeObject* self);
bool BooleanObjectToBoolean(RuntimeObject* self);
float BooleanObjectToSingle(RuntimeObject* self);
double BooleanObjectToDouble(RuntimeObject* self);
uint32_t BooleanObjectToColor(RuntimeObject* self);
StringRecord* BooleanObjectToString(RuntimeObject* self);
int32_t BooleanObjectHash(RuntimeObject* self);
int32_t ColorObjectToInt32(RuntimeObject* self);
int64_t ColorObjectToInt64(RuntimeObject* self);
bool ColorObjectToBoolean(RuntimeObject* self);
float ColorObjectToSingle(RuntimeObject* self);
double ColorObjectToDouble(RuntimeObject* self);
uint32_t ColorObjectToColor(RuntimeObject* self);
StringRecord* ColorObjectToString(RuntimeObject* self);
int32_t ColorObjectHash(RuntimeObject* self);
int32_t CurrencyObjectToInt32(RuntimeObject* self);
uint32_t CurrencyObjectToUInt32(RuntimeObject* self);
int64_t CurrencyObjectToInt64(RuntimeObject* self);
uint64_t CurrencyObjectToUInt64(RuntimeObject* self);
bool CurrencyObjectToBoolean(RuntimeObject* self);
float CurrencyObjectToSingle(RuntimeObject* self);
double CurrencyObjectToDouble(RuntimeObject* self);
StringRecord* CurrencyObjectToString(RuntimeObject* self);
int64_t CurrencyObjectToCurrency(RuntimeObject* self);
int32_t CurrencyObjectHash(RuntimeObject* self);
RuntimeObject* Int32ToVariant(int32_t value);
RuntimeObject* UInt32ToVariant(uint32_t value);
RuntimeObject* Int64ToVariant(int64_t value);
RuntimeObject* UInt64ToVariant(uint64_t value);
RuntimeObject* DoubleToVariant(double value);
RuntimeObject* SingleToVariant(float value);
RuntimeObject* StringToVariant(StringRecord* text);
RuntimeObject* ObjectToVariant(RuntimeObject* object);
RuntimeObject* ColorToVariant(uint32_t value);
RuntimeObject* BooleanToVariant(bool value);
RuntimeObject* DateToVariant(RuntimeObject* date);
int32_t VarType(RuntimeObject* variant);
bool IsNull(RuntimeObject* variant);
int32_t VariantHash(RuntimeObject* variant);
RuntimeObject* CurrencyToVariant(int64_t value);

#ifdef __cplusplus
}
#endif

/* The names of the symbol table that this header does not declare, with
 * the reason (the test tools_app_declarations reads this list):
 *
 */

#endif /* TALVEX_RUNTIME_FUNCTIONS_H */
