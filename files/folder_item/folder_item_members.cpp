// files/folder_item/folder_item_members.cpp
//
// The FolderItem members over single implementation operations: attributes,
// four-character codes, dates as seconds, the file operations and the
// opening of streams. File-system failures are never exceptions here: the
// reason is read afterwards from LastErrorCode. A locked item refuses to be
// created or appended to before any file operation. Each call converts
// its paths once (platform/files/paths.h, PlatformPathLookupScope): the
// folder of a name missing under its exact spelling is read at most once a
// call.
#include "files/folder_item/folder_item.h"

#include "files/folder_item/permissions_class.h"
#include "files/streams/stream_classes.h"
#include "platform/files/paths.h"
#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/class_registry.h"
#include "text/dates/date_class.h"
#include "text/encodings/text_encoding.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>

namespace {

FolderItemImp* imp_of(RuntimeObject* self) { return self ? AsFolderItem(self)->mImp : nullptr; }

// The implementation, or nil after reporting that there is none.
FolderItemImp* checked(RuntimeObject* self, int line, char const* condition = "entry->mImp")
{
    FolderItemImp* imp = imp_of(self);
    if (!imp)
        ReportFailedAssertion(kFolderItemModule, line, condition);
    return imp;
}

// One operation of the implementation with its paths converted once: the
// folder of a name missing under its exact spelling is read once, however
// many of the platform's calls the operation makes on that path (the scope
// ends with the operation, before any object is made for its result).
template <typename Operation>
auto converting_once(Operation operation)
{
    PlatformPathLookupScope lookups;
    return operation();
}

// A getter's answer: what `get` reads from the implementation, through
// `as` when given, or zero, false or nil for an item without one (nothing
// is reported).
template <typename Get, typename As = std::identity>
auto answer(RuntimeObject* self, Get get, As as = {})
{
    using T = std::remove_cvref_t<decltype(as(std::invoke(get, std::declval<FolderItemImp&>())))>;
    FolderItemImp* imp = imp_of(self);
    return imp ? T(as(converting_once([&] { return std::invoke(get, *imp); }))) : T {};
}

StringRecord* leaked(String text) { return text.leak(); }

StringRecord* code_text(uint32_t code)
{
    uint8_t bytes[4] = { uint8_t(code >> 24), uint8_t(code >> 16), uint8_t(code >> 8), uint8_t(code) };
    return String::FromBytes(bytes, 4, kEncodingMacRoman).leak();
}

// Four spaces overwritten by the first bytes of the MacRoman text, as a
// big-endian code.
uint32_t code_of(StringRecord* value)
{
    String roman = RuntimeConvertStringEncoding(String::share(value), kEncodingMacRoman);
    uint8_t bytes[4] = { ' ', ' ', ' ', ' ' };
    std::memcpy(bytes, roman.Bytes(), std::min<uint32_t>(roman.Length(), 4));
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

// Group and Owner: a nil receiver is reported; an item without
// implementation answers empty; an empty value changes nothing.
StringRecord* owner_text(RuntimeObject* self, String (FolderItemImp::*get)())
{
    if (!self) {
        ReportFailedAssertion(kFolderItemModule, __LINE__, "obj");
        return nullptr;
    }
    FolderItemImp* imp = imp_of(self);
    return imp ? (imp->*get)().leak() : nullptr;
}

void set_owner_text(RuntimeObject* self, bool (FolderItemImp::*set)(String const&), StringRecord* value)
{
    if (!self) {
        ReportFailedAssertion(kFolderItemModule, __LINE__, "obj");
        return;
    }
    FolderItemImp* imp = imp_of(self);
    String const text = String::share(value);
    if (imp && text.Length())
        (imp->*set)(text);
}

RuntimeObject* new_date(double seconds)
{
    RuntimeObject* date = CreateInstance(DateDefinition());
    if (date)
        dateTotalSecondsSetter(date, 0, seconds);
    return date;
}

RuntimeObject* stream_over(ObjectDefinition* definition, StreamMechanism* mechanism)
{
    if (!mechanism)
        return nullptr;
    RuntimeObject* stream = CreateInstance(definition);
    if (!stream) {
        mechanism->Close();
        StreamMechanism::Destroy(mechanism);
        return nullptr;
    }
    StreamAttachMechanism(stream, mechanism);
    return stream;
}

// A code setter: an empty text changes nothing.
void set_code(FolderItemImp* imp, bool (FolderItemImp::*set)(uint32_t), StringRecord* value)
{
    if (imp && String::share(value).Length())
        (imp->*set)(code_of(value));
}

// A date setter: a nil Date changes nothing.
void set_date(FolderItemImp* imp, bool (FolderItemImp::*set)(double), RuntimeObject* date)
{
    if (imp && date)
        (imp->*set)(dateTotalSecondsGetter(date, 0));
}

// A copy or move to another item: a nil destination raises; an item on
// either side without implementation is reported, at the caller's line so
// that a copy and a move tell apart, and nothing happens.
template <typename Transfer>
void transfer(RuntimeObject* self, RuntimeObject* destination, Transfer operation, int line)
{
    if (!destination) {
        RaiseNilObjectException();
        return;
    }
    FolderItemImp* imp = checked(self, line);
    FolderItemImp* target = checked(destination, line, "destination->mImp");
    if (imp && target)
        converting_once([&] { return (imp->*operation)(target); });
}

} // namespace

extern "C" {

uint64_t fileSizeGetter(RuntimeObject* self, int32_t) { return answer(self, &FolderItemImp::GetLength); }

int32_t fileRFSizeGetter(RuntimeObject* self, int32_t) { return answer(self, &FolderItemImp::GetResourceForkLength); }

bool fileDirectoryGetter(RuntimeObject* self, int32_t) { return answer(self, &FolderItemImp::IsDirectory); }

bool fileExistsGetter(RuntimeObject* self, int32_t) { return answer(self, &FolderItemImp::Exists); }

bool fileAliasGetter(RuntimeObject* self, int32_t) { return answer(self, &FolderItemImp::IsAlias); }

bool fileLockedGetter(RuntimeObject* self, int32_t) { return answer(self, &FolderItemImp::GetLocked); }

void fileLockedSetter(RuntimeObject* self, int32_t, bool value)
{
    if (FolderItemImp* imp = checked(self, __LINE__))
        imp->SetLocked(value);
}

bool fileVisibleGetter(RuntimeObject* self, int32_t) { return answer(self, &FolderItemImp::GetVisible); }

void fileVisibleSetter(RuntimeObject* self, int32_t, bool value)
{
    if (FolderItemImp* imp = imp_of(self))
        imp->SetVisible(value);
}

bool FileExtensionVisibleGetter(RuntimeObject* self, int32_t)
{
    return answer(self, &FolderItemImp::GetExtensionVisible);
}

void FileExtensionVisibleSetter(RuntimeObject* self, int32_t, bool value)
{
    if (FolderItemImp* imp = checked(self, __LINE__))
        imp->SetExtensionVisible(value);
}

int32_t fileVRefNumGetter(RuntimeObject* self, int32_t) { return answer(self, &FolderItemImp::GetMacVRefNum); }

int32_t fileDirIDGetter(RuntimeObject* self, int32_t) { return answer(self, &FolderItemImp::GetMacDirID); }

StringRecord* fileTypeGetter(RuntimeObject* self, int32_t) { return answer(self, &FolderItemImp::GetType, leaked); }

StringRecord* fileMacTypeGetter(RuntimeObject* self, int32_t)
{
    return answer(self, &FolderItemImp::GetMacType, code_text);
}

void fileMacTypeSetter(RuntimeObject* self, int32_t, StringRecord* value)
{
    set_code(checked(self, __LINE__), &FolderItemImp::SetMacType, value);
}

StringRecord* fileMacCreatorGetter(RuntimeObject* self, int32_t)
{
    return answer(self, &FolderItemImp::GetMacCreator, code_text);
}

void fileMacCreatorSetter(RuntimeObject* self, int32_t, StringRecord* value)
{
    set_code(checked(self, __LINE__), &FolderItemImp::SetMacCreator, value);
}

RuntimeObject* folderGetCreation(RuntimeObject* self, int32_t)
{
    return answer(self, &FolderItemImp::GetCreationDate, new_date);
}

RuntimeObject* folderGetModified(RuntimeObject* self, int32_t)
{
    return answer(self, &FolderItemImp::GetModificationDate, new_date);
}

void folderSetCreation(RuntimeObject* self, int32_t, RuntimeObject* date)
{
    set_date(checked(self, __LINE__), &FolderItemImp::SetCreationDate, date);
}

void folderSetModified(RuntimeObject* self, int32_t, RuntimeObject* date)
{
    set_date(checked(self, __LINE__), &FolderItemImp::SetModificationDate, date);
}

double FolderItemCreationSeconds(RuntimeObject* self) { return answer(self, &FolderItemImp::GetCreationDate); }

double FolderItemModificationSeconds(RuntimeObject* self) { return answer(self, &FolderItemImp::GetModificationDate); }

void FolderItemSetModificationSeconds(RuntimeObject* self, double seconds)
{
    if (FolderItemImp* imp = checked(self, __LINE__))
        imp->SetModificationDate(seconds);
}

bool FolderItemIsCurrentlyReadable(RuntimeObject* self, int32_t) { return answer(self, &FolderItemImp::IsReadable); }

bool FolderItemIsCurrentlyWriteable(RuntimeObject* self, int32_t) { return answer(self, &FolderItemImp::IsWriteable); }

int32_t FolderItemGetLastError(RuntimeObject* self, int32_t) { return answer(self, &FolderItemImp::lastError); }

void FolderItemSetLastError(RuntimeObject* self, int32_t, int32_t value)
{
    FolderItemImp* imp = imp_of(self);
    if (!imp) {
        RaiseNilObjectException();
        return;
    }
    imp->lastError = value;
}

StringRecord* FolderItemGroupGetter(RuntimeObject* self, int32_t) { return owner_text(self, &FolderItemImp::GetGroup); }
void FolderItemGroupSetter(RuntimeObject* self, int32_t, StringRecord* value)
{
    set_owner_text(self, &FolderItemImp::SetGroup, value);
}
StringRecord* FolderItemOwnerGetter(RuntimeObject* self, int32_t) { return owner_text(self, &FolderItemImp::GetOwner); }
void FolderItemOwnerSetter(RuntimeObject* self, int32_t, StringRecord* value)
{
    set_owner_text(self, &FolderItemImp::SetOwner, value);
}

int32_t FolderItemGetPermissions(RuntimeObject* self) { return answer(self, &FolderItemImp::GetPermissions); }

void FolderItemSetPermissionsInteger(RuntimeObject* self, int32_t mode)
{
    if (FolderItemImp* imp = imp_of(self))
        imp->SetPermissions(mode);
}

// A nil Permissions object changes nothing.
void FolderItemSetPermissionsClass(RuntimeObject* self, RuntimeObject* permissions)
{
    FolderItemImp* imp = imp_of(self);
    if (imp && permissions)
        imp->SetPermissions(reinterpret_cast<PermissionsObject const*>(permissions)->mode);
}

void FolderItemDelete(RuntimeObject* self)
{
    if (FolderItemImp* imp = checked(self, __LINE__))
        converting_once([&] { return imp->Delete(); });
}

void FolderItemCreateAsFolder(RuntimeObject* self)
{
    if (FolderItemImp* imp = checked(self, __LINE__))
        converting_once([&] { return imp->CreateAsFolder(); });
}

void FolderItemCopyFileTo(RuntimeObject* self, RuntimeObject* destination)
{
    transfer(self, destination, &FolderItemImp::CopyFileTo, __LINE__);
}

void FolderItemMoveFileTo(RuntimeObject* self, RuntimeObject* destination)
{
    transfer(self, destination, &FolderItemImp::MoveFileTo, __LINE__);
}

void FolderItemLaunch(RuntimeObject* self, bool activate)
{
    if (FolderItemImp* imp = checked(self, __LINE__))
        imp->Launch(String(), activate);
}

void FolderItemLaunchWithParameters(RuntimeObject* self, StringRecord* parameters, bool activate)
{
    if (FolderItemImp* imp = checked(self, __LINE__))
        imp->Launch(String::share(parameters), activate);
}

RuntimeObject* FolderItemOpenTextFile(RuntimeObject* self)
{
    FolderItemImp* imp = checked(self, __LINE__);
    return imp ? stream_over(TextInputStreamDefinition(),
                             converting_once([&] { return imp->OpenDataFile(true, false); }))
               : nullptr;
}

RuntimeObject* FolderItemCreateTextFile(RuntimeObject* self)
{
    FolderItemImp* imp = checked(self, __LINE__);
    if (!imp)
        return nullptr;
    StreamMechanism* file = converting_once([&] {
        return imp->GetLocked() ? nullptr : imp->CreateDataFile(String::FromCString("text"));
    });
    return stream_over(TextOutputStreamDefinition(), file);
}

RuntimeObject* FolderItemAppendTextFile(RuntimeObject* self)
{
    FolderItemImp* imp = checked(self, __LINE__);
    PlatformPathLookupScope lookups;   // the lock test, the open and the create that may follow
    if (!imp || imp->GetLocked())
        return nullptr;
    StreamMechanism* file = imp->OpenDataFile(true, true);
    if (!file)
        return FolderItemCreateTextFile(self);
    file->SetPosition(file->GetLength());
    return stream_over(TextOutputStreamDefinition(), file);
}

RuntimeObject* FolderItemOpenBinaryFile(RuntimeObject* self, bool readWrite)
{
    FolderItemImp* imp = checked(self, __LINE__);
    return imp ? stream_over(BinaryStreamDefinition(),
                             converting_once([&] { return imp->OpenDataFile(true, readWrite); }))
               : nullptr;
}

RuntimeObject* FolderItemCreateBinaryFile(RuntimeObject* self, StringRecord* type)
{
    FolderItemImp* imp = checked(self, __LINE__);
    if (!imp)
        return nullptr;
    StreamMechanism* file = converting_once([&] {
        return imp->GetLocked() ? nullptr : imp->CreateDataFile(String::share(type));
    });
    return stream_over(BinaryStreamDefinition(), file);
}

// There are no resource forks on this platform.
RuntimeObject* folderOpenResourceFork(RuntimeObject* self)
{
    checked(self, __LINE__);
    return nullptr;
}

RuntimeObject* folderCreateResourceFork(RuntimeObject* self, StringRecord*)
{
    checked(self, __LINE__);
    return nullptr;
}

void FolderItemImpMakeFileExecutable(RuntimeObject* self)
{
    if (!self) {
        ReportFailedAssertion(kFolderItemModule, __LINE__, "obj");
        return;
    }
    if (FolderItemImp* imp = checked(self, __LINE__, "obj->mImp"))
        imp->MakeFileExecutable();
}

void* FolderItemOpenJPEG(RuntimeObject* self)
{
    FolderItemImp* imp = checked(self, __LINE__, "obj->mImp");
    return imp ? imp->OpenAsJPEG() : nullptr;
}

bool FolderItemSaveAsJPEG(RuntimeObject* self, RuntimeObject* picture)
{
    if (!picture) {
        RaiseNilObjectException();
        return false;
    }
    FolderItemImp* imp = checked(self, __LINE__);
    return imp && imp->SaveAsJPEG(picture);
}

bool FolderItemSaveAsPicture(RuntimeObject* self, RuntimeObject* picture, int32_t format)
{
    FolderItemImp* imp = checked(self, __LINE__);
    return imp && imp->SaveAsPicture(picture, format);
}

} // extern "C"
