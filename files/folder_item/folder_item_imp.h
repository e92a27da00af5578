// files/folder_item/folder_item_imp.h
//
// FolderItemImp: the implementation behind every FolderItem. A FolderItem
// forwards each request to one of these; plug-ins reach it through
// FolderItemGetImp, so the order of the virtual operations (their slots) is
// fixed and slots without a caller keep their place. Every operation has a
// default; copying, moving, deleting a folder's contents, the writeability
// probe and the URL form of the path are written in terms of the other
// operations, so an implementation that supplies the primitives gets them.
//
// Ownership: every operation that returns an implementation (Clone,
// GetParent, FindFolder, GetItem, GetChild, and ResolveAlias when it returns
// another object) hands the caller a new object, destroyed with
// Destroy(kDestroyAndFree); OpenDataFile and CreateDataFile hand the caller
// a new stream back end. Failures are results (false, nil) with the reason
// in lastError; nothing here raises.
#pragma once

#include "files/streams/stream_mechanism.h"
#include "runtime/strings/string_record.h"

#include <cstdint>

using String = TALVstring;

// FolderItem error values, kept in lastError and shown as LastErrorCode.
enum : int32_t {
    kFolderItemNoError = 0,
    kFolderItemDestDoesNotExistError = 100,
    kFolderItemFileNotFound = 101,
    kFolderItemAccessDenied = 102,
    kFolderItemNotEnoughMemory = 103,
    kFolderItemFileInUse = 104,
    kFolderItemInvalidName = 105,
};

// Flags of GetItem, GetChild and ResolveAlias.
inline constexpr uint32_t kResolveAliasesFlag = 0x40;
// Destroy's flag: free the memory after destruction.
inline constexpr uint32_t kDestroyAndFree = 1;
// The unknown four-character code '????'.
inline constexpr uint32_t kUnknownCode = 0x3F3F3F3F;

class FolderItemImp {
public:
    FolderItemImp() = default;
    FolderItemImp(FolderItemImp const&) = delete;
    FolderItemImp& operator=(FolderItemImp const&) = delete;

    virtual void Destroy(uint32_t deleteFlags);                 // 0
    virtual FolderItemImp* Assign(FolderItemImp* other);        // 1
    virtual FolderItemImp* Clone();                             // 2
    virtual bool Exists() { return false; }                     // 3
    virtual bool IsAlias() { return false; }                    // 4
    virtual bool IsDirectory() { return false; }                // 5
    virtual bool IsVirtual() { return false; }                  // 6
    virtual bool IsRecycleBin() { return false; }               // 7
    virtual String GetName() { return {}; }                     // 8
    virtual bool SetName(String const&) { return false; }       // 9
    virtual String GetAbsolutePath() { return GetName(); }      // 10
    virtual String GetDisplayName() { return GetName(); }       // 11
    virtual bool SetDisplayName(String const& name) { return SetName(name); }   // 12
    virtual bool GetExtensionVisible() { return true; }         // 13
    virtual bool SetExtensionVisible(bool) { return false; }    // 14
    virtual int32_t GetPermissions() { return 0; }              // 15
    virtual bool SetPermissions(int32_t) { return false; }      // 16
    virtual bool SetOwner(String const&) { return false; }      // 17
    virtual String GetOwner() { return {}; }                    // 18
    virtual bool SetGroup(String const&) { return false; }      // 19
    virtual String GetGroup() { return {}; }                    // 20
    virtual bool GetVisible() { return true; }                  // 21
    virtual bool SetVisible(bool) { return false; }             // 22
    virtual bool GetLocked() { return false; }                  // 23
    virtual bool SetLocked(bool) { return false; }              // 24
    virtual String GetType() { return {}; }                     // 25
    virtual String GetSaveInfo(FolderItemImp*, int32_t) { return {}; }   // 26
    virtual String GetShellPath() { return GetAbsolutePath(); } // 27
    virtual String GetURLPath();                                // 28
    virtual uint32_t GetMacType() { return kUnknownCode; }      // 29
    virtual bool SetMacType(uint32_t) { return false; }         // 30
    virtual uint32_t GetMacCreator() { return kUnknownCode; }   // 31
    virtual bool SetMacCreator(uint32_t) { return false; }      // 32
    virtual double GetCreationDate() { return 0.0; }            // 33
    virtual bool SetCreationDate(double) { return false; }      // 34
    virtual double GetModificationDate() { return GetCreationDate(); }   // 35
    virtual bool SetModificationDate(double) { return false; }  // 36
    virtual int32_t GetMacVRefNum() { return 0; }               // 37
    virtual int32_t GetMacDirID() { return 0; }                 // 38
    virtual int32_t GetExtraValue() { return -1; }              // 39
    virtual bool SetExtraValue(int32_t) { return false; }       // 40
    virtual bool IsReadable() { return true; }                  // 41
    virtual bool IsWriteable();                                 // 42
    virtual uint64_t GetLength() { return 0; }                  // 43
    virtual bool SetLength(uint64_t) { return false; }          // 44
    virtual int32_t GetResourceForkLength() { return 0; }       // 45
    virtual StreamMechanism* OpenDataFile(bool, bool) { return nullptr; }   // 46
    virtual int32_t Reserved47() { return -1; }                 // 47
    virtual FolderItemImp* GetParent() { return nullptr; }      // 48
    virtual FolderItemImp* FindFolder(uint32_t) { return nullptr; }   // 49
    virtual int32_t GetCount() { return 0; }                    // 50
    virtual FolderItemImp* GetItem(int32_t, uint32_t) { return nullptr; }   // 51
    virtual FolderItemImp* GetChild(String const&, uint32_t) { return nullptr; }   // 52
    virtual FolderItemImp* ResolveAlias(uint32_t) { return this; }   // 53
    virtual void Reveal() { }                                   // 54
    virtual void MakeFileExecutable() { }                       // 55
    virtual bool CreateAsFolder() { return false; }             // 56
    virtual StreamMechanism* CreateDataFile(String const&) { return nullptr; }   // 57
    virtual bool Delete() { return false; }                     // 58
    virtual bool DeleteContents();                              // 59
    virtual bool CopyFileTo(FolderItemImp* destination);        // 60
    virtual bool MoveFileTo(FolderItemImp* destination);        // 61
    virtual bool Launch(String const&, bool) { return false; }  // 62
    virtual bool MoveToRecycleBin() { return false; }           // 63
    virtual bool Reserved64(uint32_t) { return false; }         // 64
    virtual void* Reserved65(uint32_t) { return nullptr; }      // 65
    virtual void* Reserved66() { return nullptr; }              // 66
    virtual void* Reserved67() { return nullptr; }              // 67
    virtual void* OpenAsJPEG() { return nullptr; }              // 68
    virtual bool Reserved69(uint32_t) { return false; }         // 69
    virtual void* Reserved70() { return nullptr; }              // 70
    virtual bool SaveAsPicture(void*, int32_t) { return false; }   // 71
    virtual bool SaveAsJPEG(void*) { return false; }            // 72
    virtual bool Reserved73(uint32_t) { return false; }         // 73

    // The generic algorithms, for implementations that override the slot
    // and still want the general form for some destinations.
    bool BaseCopyFileTo(FolderItemImp* destination);
    bool BaseMoveFileTo(FolderItemImp* destination);

    int32_t lastError = 0;

protected:
    ~FolderItemImp() = default;   // through Destroy only
};

// Destroys an implementation (nil is ignored).
inline void FolderItemImpDestroy(FolderItemImp* imp)
{
    if (imp)
        imp->Destroy(kDestroyAndFree);
}

// The writeability probe of the base, for implementations that keep it.
bool FolderItemImpIsWriteable(FolderItemImp* imp);

// Refuses a name that would leave the folder it is looked up in: one that
// holds "\" or "/", or is "." or "..".
bool FolderItemNameStaysInFolder(String const& name);

// The code left behind when a text that holds a zero byte (or unit) is given
// as a name or path: the system calls would cut it there and reach another
// item, so it is refused, with the code the data file leaves for it.
constexpr int32_t kFolderItemZeroInNameError = 123;

// True, with lastError set, when the name holds a zero byte once in UTF-8.
bool FolderItemRefuseZeroInName(FolderItemImp* imp, String const& name);
