// files/folder_item/folder_item_win32_operations.cpp
//
// What changes the file system or opens a Windows item's data: rename,
// open and create the data as a DataFile, create a folder, delete, copy,
// move and move to the recycle bin. Only SetName changes mPath: after a copy
// or a move the item still names the old place.
#include "files/folder_item/folder_item_win32.h"

#include "files/data_file/data_file.h"
#include "platform/files/file_system.h"
#include "platform/process/last_error.h"
#include "platform/system/shell.h"
#include "runtime/strings/string_bytes.h"

#include <vector>

namespace {

// The target path of a copy or move to `destination`: its absolute path,
// with the source's name appended when it is a folder. False (InvalidName)
// when that name would reach out of the folder.
bool target_path(FolderItemImpWin32* source, FolderItemImp* destination, std::u16string& target)
{
    String path = destination->GetAbsolutePath().ToUTF8();
    if (destination->IsDirectory()) {
        String name = SplitPath(source->mPath).name;
        if (!FolderItemNameStaysInFolder(name)) {
            source->lastError = kFolderItemInvalidName;
            return false;
        }
        std::string text = BytesOf(path);
        if (text.empty() || text.back() != '\\')
            text += '\\';
        path = String::FromBytes(text.data(), uint32_t(text.size()) , kEncodingUTF8);
        path.Append(name);
    }
    target = WideOf(path);
    return true;
}

} // namespace

bool FolderItemImpWin32::SetName(String const& newName)
{
    lastError = 0;
    if (FolderItemRefuseZeroInName(this, newName))
        return false;
    String const old_path = mPath;
    mPath = JoinPaths(mPath, newName, false);
    if (!MoveFileW(WideOf(old_path).c_str(), WidePath().c_str())) {
        SetLastErrorFromWin32(GetLastError());
        return false;
    }
    return true;
}

StreamMechanism* FolderItemImpWin32::OpenDataFile(bool allowReadOnly, bool readWrite)
{
    DataFile* file = NewDataFile();
    int32_t access = allowReadOnly && !readWrite ? kDataFileReadOnly : kDataFileReadWrite;
    if (!file->Open(mPath.record(), access)) {
        lastError = file->lastError;
        StreamMechanism::Destroy(file);
        return nullptr;
    }
    return file;
}

StreamMechanism* FolderItemImpWin32::CreateDataFile(String const&)
{
    if (mInRecycleBin)
        return nullptr;
    DataFile* file = NewDataFile();
    if (!file->Create(mPath.record())) {
        lastError = file->lastError;
        StreamMechanism::Destroy(file);
        return nullptr;
    }
    return file;
}

bool FolderItemImpWin32::CreateAsFolder()
{
    lastError = 0;
    if (!CreateDirectoryW(WidePath().c_str(), nullptr)) {
        SetLastErrorFromWin32(GetLastError());
        return false;
    }
    return true;
}

bool FolderItemImpWin32::Delete()
{
    lastError = 0;
    std::u16string const path = WidePath();
    BOOL removed;
    if (!IsDirectory()) {
        removed = DeleteFileW(path.c_str());
    } else {
        removed = RemoveDirectoryW(path.c_str());
        if (!removed) {
            SetLastErrorFromWin32(GetLastError());
            if (lastError == kFolderItemFileInUse) {
                lastError = 0;
                SetCurrentDirectoryA("..");
                removed = RemoveDirectoryW(path.c_str());
            }
        }
    }
    if (!removed) {
        SetLastErrorFromWin32(GetLastError());
        return false;
    }
    return true;
}

bool FolderItemImpWin32::CopyFileTo(FolderItemImp* destination)
{
    lastError = 0;
    if (!destination) {
        SetLastErrorFromWin32(kFolderItemDestDoesNotExistError);
        return false;
    }
    if (destination->IsVirtual())
        return BaseCopyFileTo(destination);
    std::u16string target;
    if (!target_path(this, destination, target))
        return false;
    if (!CopyFileW(WidePath().c_str(), target.c_str(), TRUE)) {
        SetLastErrorFromWin32(GetLastError());
        return false;
    }
    return true;
}

bool FolderItemImpWin32::MoveFileTo(FolderItemImp* destination)
{
    lastError = 0;
    if (!destination) {
        SetLastErrorFromWin32(kFolderItemDestDoesNotExistError);
        return false;
    }
    if (destination->IsRecycleBin())
        return MoveToRecycleBin();
    if (destination->IsVirtual())
        return BaseMoveFileTo(destination);
    std::u16string target;
    if (!target_path(this, destination, target))
        return false;
    if (!MoveFileW(WidePath().c_str(), target.c_str())) {
        SetLastErrorFromWin32(GetLastError());
        return false;
    }
    return true;
}

bool FolderItemImpWin32::MoveToRecycleBin()
{
    // The list of names ends with two zero units; a path of any length fits.
    std::u16string names = WidePath();
    names.push_back(u'\0');
    names.push_back(u'\0');
    SHFILEOPSTRUCTW operation {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = names.c_str();
    operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION;
    lastError = 0;
    if (int32_t const error = SHFileOperationW(&operation)) {
        SetLastErrorFromWin32(uint32_t(error));   // the item stays where it was
        return false;
    }
    return true;
}
