// files/folder_item/folder_item_class.cpp
//
// The FolderItem class: its definition, every way an item comes into being
// (global functions, constructors, plug-in entry points, the three path
// modes), navigation between items and the path texts.
#include "files/folder_item/folder_item.h"

#include "files/folder_item/folder_item_win32.h"
#include "files/folder_item/permissions_class.h"
#include "files/streams/stream_classes.h"
#include "files/virtual_volume/virtual_volume.h"
#include "platform/files/paths.h"
#include "platform/files/percent_decoding.h"
#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_bytes.h"
#include "text/dates/date_class.h"

#include <cstring>
#include <iterator>
#include <utility>
#include <string>

namespace {

// Gives nil both for a nil item and for a bare one whose mImp was not set yet. Callers that go on
// to dereference the result test it first, by hand or through check_imp.
FolderItemImp* imp_of(RuntimeObject* self) { return self ? AsFolderItem(self)->mImp : nullptr; }

// Replaces the implementation the item owns and takes over `imp`, which may be nil. The old one is
// destroyed before the new one is stored, so `imp` must not be the one already held: the item
// would keep a pointer to a destroyed object. `self` is dereferenced untested.
void set_imp(RuntimeObject* self, FolderItemImp* imp)
{
    FolderItemImpDestroy(AsFolderItem(self)->mImp);
    AsFolderItem(self)->mImp = imp;
}

// Looks at no more than the first two bytes: "C:\a" and "\\server\share" pass, while "a\b", "\a"
// and the empty text count as relative.
bool is_absolute(std::string const& p)
{
    return (p.size() >= 2 && p[1] == ':') || (p.size() >= 2 && p[0] == '\\' && p[1] == '\\');
}

// Callers still have to return at once after this, with nil where they have a result, as the code
// below does.
void raise_unsupported(char const* message)
{
    String text = String::FromCString(message);
    RuntimeRaiseExceptionWithMessage(UnsupportedFormatExceptionDefinition(), text.record(), 0);
}

// Reports a missing implementation; true when there is one.
bool check_imp(RuntimeObject* self, int line, char const* condition)
{
    // A nil `self` fails here as well, since imp_of turns it into nil. `condition` is simply the
    // text that goes into the report; it is not evaluated.
    if (imp_of(self))
        return true;
    ReportFailedAssertion(kFolderItemModule, line, condition);
    return false;
}

// The child by name, its path converted once for the whole lookup (long
// form, shortcut test): its folder is read at most once.
FolderItemImp* child_converting_once(RuntimeObject* self, StringRecord* name, uint32_t flags)
{
    // The scope has to be a named local: it must last until GetChild has returned. The
    // implementation is dereferenced untested on the next line, so callers run check_imp first.
    PlatformPathLookupScope lookups;
    return imp_of(self)->GetChild(String::share(name), flags);
}

// Takes over `child` and hands on a nil one as a nil item. The new item gets the class of `self`,
// so navigating from an instance of a subclass gives instances of that subclass.
RuntimeObject* wrap_child(RuntimeObject* self, FolderItemImp* child)
{
    return child ? NewFolderItemOfSameClass(self, child) : nullptr;
}

// Gives the text's reference away to the caller instead of releasing it when the local String
// ends.
StringRecord* text_result(String text) { return text.leak(); }


// All bits set but 0x80. It is the flag value of the members whose entries below name it; the
// other entries leave it out.
constexpr uint32_t kMacOnly = 0xFFFFFF7F;

ParameterDefinition g_path_parameters[] = {
    { "Path", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
    { "pathMode", TypeOf(IntrinsicType::Integer), kParameterOptional, 0, 0, {} },
};
// The nil type stands for FolderItem itself. The definition is a static inside
// FolderItemDefinition and cannot be named here, so that function fills in this entry, Destination
// and RelativeTo; the tables are not const for that reason.
ParameterDefinition g_source_parameters[] = { { "Source", nullptr, 0, 0, 0, {} } };
ParameterDefinition g_index_parameters[] = { { "Index", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} } };
ParameterDefinition g_name_parameters[] = { { "Name", TypeOf(IntrinsicType::String), 0, 0, 0, {} } };
ParameterDefinition g_read_write_parameters[] = {
    { "ReadWrite", TypeOf(IntrinsicType::Boolean), kParameterOptional, 0, 0, {} },
};
ParameterDefinition g_type_parameters[] = { { "Type", TypeOf(IntrinsicType::String), 0, 0, 0, {} } };
ParameterDefinition g_activate_parameters[] = {
    { "Activate", TypeOf(IntrinsicType::Boolean), kParameterOptional, 1, 0, {} },
};
ParameterDefinition g_launch_parameters[] = {
    { "Parameters", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
    { "Activate", TypeOf(IntrinsicType::Boolean), kParameterOptional, 1, 0, {} },
};
ParameterDefinition g_destination_parameters[] = { { "Destination", nullptr, 0, 0, 0, {} } };
ParameterDefinition g_save_info_parameters[] = {
    { "RelativeTo", nullptr, 0, 0, 0, {} },
    { "Mode", TypeOf(IntrinsicType::Integer), kParameterOptional, 0, 0, {} },
};
ParameterDefinition g_relative_parameters[] = { { "SaveInfo", TypeOf(IntrinsicType::String), 0, 0, 0, {} } };

// The values are texts, so the compiler does not tie them to the enums. PathTypeAbsolute,
// PathTypeShell and PathTypeURL must stay 0, 1 and 2 in step with kPathTypeAbsolute,
// kPathTypeShell and kPathTypeURL, which GetFolderItemFromPath switches on.
ConstantDefinition const kConstants[] = {
    { 0, "NoError", 1, "0" },
    { 0, "DestDoesNotExistError", 1, "100" },
    { 0, "FileNotFound", 1, "101" },
    { 0, "AccessDenied", 1, "102" },
    { 0, "NotEnoughMemory", 1, "103" },
    { 0, "FileInUse", 1, "104" },
    { 0, "InvalidName", 1, "105" },
    { 0, "SaveInfoDefaultMode", 1, "0" },
    { 0, "SaveInfoRelativeMode", 1, "1" },
    { 0, "SaveInfoAbsoluteMode", 1, "2" },
    { 0, "SaveAsMostCompatible", 1, "0" },
    { 0, "SaveAsMostComplete", 1, "1" },
    { 0, "SaveAsDefault", 1, "2" },
    { 0, "SaveAsDefaultVector", 1, "3" },
    { 0, "SaveAsDefaultRaster", 1, "4" },
    { 0, "SaveAsMactintoshPICT", 1, "100" },
    { 0, "SaveAsMactintoshRasterPICT", 1, "250" },
    { 0, "SaveAsWindowsWMF", 1, "300" },
    { 0, "SaveAsWindowsEMF", 1, "301" },
    { 0, "SaveAsWindowsBMP", 1, "350" },
    { 0, "PathTypeAbsolute", 1, "0" },
    { 0, "PathTypeShell", 1, "1" },
    { 0, "PathTypeURL", 1, "2" },
};

} // namespace

// Builds the definition on the first call and returns the same address from then on. The order
// inside matters: the definition is begun, the types left nil in the tables are filled in, and the
// finished tables are handed over.
ObjectDefinition* FolderItemDefinition()
{
    static ObjectDefinition s_definition;
    // A class name means that building has begun, not that it has ended. Should one of the
    // definitions asked for below need this one in turn, it gets the address at once instead of
    // starting the build again.
    if (s_definition.className.Length())
        return &s_definition;
    TypeDescriptor const* const string = TypeOf(IntrinsicType::String);
    TypeDescriptor const* const integer = TypeOf(IntrinsicType::Integer);
    TypeDescriptor const* const boolean = TypeOf(IntrinsicType::Boolean);
    // A nil type marks an entry whose class is known only at run time; the loops below fill it in.
    // A new property of an object type other than FolderItem needs its own case there, or it is
    // declared as a FolderItem.
    static PropertyDefinition properties[] = {
        CLASS_TABLE_READ_ONLY(0x4, "AbsolutePath", string, fileAbsolutePathGetter),
        CLASS_TABLE_READ_ONLY(0x4, "Count", integer, fileCountGetter),
        CLASS_TABLE_PROPERTY(0x4, "Name", string, fileNameGetter, fileNameSetter, 0),
        CLASS_TABLE_READ_ONLY(0x4, "DisplayName", string, FileDisplayNameGetter),
        CLASS_TABLE_READ_ONLY(0x4, "Length", TypeOf(IntrinsicType::UInt64), fileSizeGetter),
        CLASS_TABLE_READ_ONLY_EXTRA(0x4, "ResourceForkLength", integer, fileRFSizeGetter, 0, kMacOnly),
        CLASS_TABLE_PROPERTY_EXTRA(0x4, "ExtensionVisible", boolean, FileExtensionVisibleGetter,
                                   FileExtensionVisibleSetter, 0, kMacOnly),
        CLASS_TABLE_PROPERTY(0x4, "Locked", boolean, fileLockedGetter, fileLockedSetter, 0),
        CLASS_TABLE_READ_ONLY(0x4, "Exists", boolean, fileExistsGetter),
        CLASS_TABLE_READ_ONLY(0x4, "Alias", boolean, fileAliasGetter),
        CLASS_TABLE_PROPERTY(0x4, "Visible", boolean, fileVisibleGetter, fileVisibleSetter, 0),
        CLASS_TABLE_READ_ONLY(0x4, "Directory", boolean, fileDirectoryGetter),
        CLASS_TABLE_READ_ONLY(0x4, "Type", string, fileTypeGetter),
        CLASS_TABLE_READ_ONLY(0x4, "Parent", nullptr, folderParentGetter),
        CLASS_TABLE_PROPERTY(0x4, "CreationDate", nullptr, folderGetCreation, folderSetCreation, 0),
        CLASS_TABLE_PROPERTY(0x4, "ModificationDate", nullptr, folderGetModified, folderSetModified, 0),
        CLASS_TABLE_PROPERTY_EXTRA(0x4, "MacType", string, fileMacTypeGetter, fileMacTypeSetter, 0, kMacOnly),
        CLASS_TABLE_PROPERTY_EXTRA(0x4, "MacCreator", string, fileMacCreatorGetter, fileMacCreatorSetter, 0, kMacOnly),
        CLASS_TABLE_READ_ONLY_AT(0x4, "DesktopFolder", nullptr, folderFindFolder, 0x6465736B),
        CLASS_TABLE_READ_ONLY_AT(0x4, "TrashFolder", nullptr, folderFindFolder, 0x74727368),
        CLASS_TABLE_READ_ONLY_AT(0x4, "SharedTrashFolder", nullptr, folderFindFolder, 0x656D7074),
        CLASS_TABLE_READ_ONLY_AT(0x4, "TemporaryFolder", nullptr, folderFindFolder, 0x74656D70),
        CLASS_TABLE_READ_ONLY(0x4, "IsReadable", boolean, FolderItemIsCurrentlyReadable),
        CLASS_TABLE_READ_ONLY(0x4, "IsWriteable", boolean, FolderItemIsCurrentlyWriteable),
        CLASS_TABLE_PROPERTY(0x4, "LastErrorCode", integer, FolderItemGetLastError, FolderItemSetLastError, 0),
        CLASS_TABLE_READ_ONLY_EXTRA(0x4, "MacVRefNum", integer, fileVRefNumGetter, 0, kMacOnly),
        CLASS_TABLE_READ_ONLY_EXTRA(0x4, "MacDirID", integer, fileDirIDGetter, 0, kMacOnly),
        CLASS_TABLE_READ_ONLY(0x4, "ShellPath", string, FileShellPathGetter),
        CLASS_TABLE_READ_ONLY(0x4, "URLPath", string, FileURLGetter),
        CLASS_TABLE_PROPERTY(0x4, "Group", string, FolderItemGroupGetter, FolderItemGroupSetter, 0),
        CLASS_TABLE_PROPERTY(0x4, "Owner", string, FolderItemOwnerGetter, FolderItemOwnerSetter, 0),
        CLASS_TABLE_READ_ONLY(0x4, "VirtualVolume", nullptr, folderVirtVolGetter),
    };
    // The order of this table is part of the code: return types are set below by position, counted
    // from the front for the entries up to CreateResourceFork and from the end for the last ones.
    // Inserting or moving an entry means adjusting those indexes.
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD("FolderItem", nullptr, nullptr, 0, FolderItemPathCtorNoParams),
        CLASS_TABLE_METHOD("FolderItem", nullptr, g_path_parameters, 2, FolderItemPathCtor),
        CLASS_TABLE_METHOD("FolderItem", nullptr, g_source_parameters, 1, FolderItemCopyCtor),
        CLASS_TABLE_METHOD("Item", nullptr, g_index_parameters, 1, FolderItemItem),
        CLASS_TABLE_METHOD("TrueItem", nullptr, g_index_parameters, 1, FolderItemTrueItem),
        CLASS_TABLE_METHOD("Child", nullptr, g_name_parameters, 1, FolderChild),
        CLASS_TABLE_METHOD("TrueChild", nullptr, g_name_parameters, 1, FolderTrueChild),
        CLASS_TABLE_METHOD("OpenAsTextFile", nullptr, nullptr, 0, FolderItemOpenTextFile),
        CLASS_TABLE_METHOD("AppendToTextFile", nullptr, nullptr, 0, FolderItemAppendTextFile),
        CLASS_TABLE_METHOD("CreateTextFile", nullptr, nullptr, 0, FolderItemCreateTextFile),
        CLASS_TABLE_METHOD("CreateVirtualVolume", nullptr, nullptr, 0, FolderItemCreateVirtualVolume),
        CLASS_TABLE_METHOD("OpenAsVirtualVolume", nullptr, nullptr, 0, FolderItemOpenAsVirtualVolume),
        CLASS_TABLE_METHOD("OpenAsBinaryFile", nullptr, g_read_write_parameters, 1, FolderItemOpenBinaryFile),
        CLASS_TABLE_METHOD("CreateBinaryFile", nullptr, g_type_parameters, 1, FolderItemCreateBinaryFile),
        CLASS_TABLE_METHOD_FLAGS("OpenResourceFork", nullptr, nullptr, 0, folderOpenResourceFork, 0x4, kMacOnly),
        CLASS_TABLE_METHOD_FLAGS("CreateResourceFork", nullptr, g_type_parameters, 1, folderCreateResourceFork, 0x4,
                                 kMacOnly),
        CLASS_TABLE_METHOD("Delete", nullptr, nullptr, 0, FolderItemDelete),
        CLASS_TABLE_METHOD("CreateAsFolder", nullptr, nullptr, 0, FolderItemCreateAsFolder),
        CLASS_TABLE_METHOD("Launch", nullptr, g_activate_parameters, 1, FolderItemLaunch),
        CLASS_TABLE_METHOD("Launch", nullptr, g_launch_parameters, 2, FolderItemLaunchWithParameters),
        CLASS_TABLE_METHOD("CopyFileTo", nullptr, g_destination_parameters, 1, FolderItemCopyFileTo),
        CLASS_TABLE_METHOD("MoveFileTo", nullptr, g_destination_parameters, 1, FolderItemMoveFileTo),
        CLASS_TABLE_METHOD("GetSaveInfo", string, g_save_info_parameters, 2, FolderItemGetSaveInfo),
        CLASS_TABLE_METHOD("GetRelative", nullptr, g_relative_parameters, 1, FolderItemGetRelative),
        CLASS_TABLE_METHOD("_MakeFileExecutable", nullptr, nullptr, 0, FolderItemImpMakeFileExecutable),
        CLASS_TABLE_ACCESS("Permissions", integer, nullptr, 0, FolderItemGetPermissions,
                           FolderItemSetPermissionsInteger),
        { "Permissions", nullptr, nullptr, 0, {},
          CLASS_TABLE_MEMBER(FolderItemSetPermissionsClass), 0, 0x4, 0 },
    };
    DefinitionBegin(&s_definition, "FolderItem", sizeof(FolderItemObject), nullptr);
    // The address is all that is needed here, so the class can serve as the type of its own
    // members before it is complete.
    TypeDescriptor const* const self_type = &s_definition;
    // Nil types become Date for the two date getters and FolderItem for the rest. That includes
    // VirtualVolume for the moment, which is why the loop that corrects it has to come after this
    // one.
    for (PropertyDefinition& property : properties)
        if (!property.type)
            property.type = property.getter == reinterpret_cast<void*>(folderGetCreation)
                                    || property.getter == reinterpret_cast<void*>(folderGetModified)
                                ? DateDefinition()
                                : self_type;
    g_source_parameters[0].type = self_type;
    g_destination_parameters[0].type = self_type;
    g_save_info_parameters[0].type = self_type;
    // Counted from the end: 1 is the class form of Permissions, 2 its integer form, 3
    // _MakeFileExecutable and 4 GetRelative. A method added at the end of the table shifts both of
    // these lines.
    methods[std::size(methods) - 4].returnType = self_type;   // GetRelative
    methods[std::size(methods) - 1].returnType = PermissionsDefinition();
    // Entries 0 to 2 are the constructors and return nothing; 3 to 6 are Item, TrueItem, Child and
    // TrueChild.
    methods[3].returnType = methods[4].returnType = methods[5].returnType = methods[6].returnType = self_type;
    // Entry 7 is OpenAsTextFile, which reads. Entries 8 and 9, AppendToTextFile and
    // CreateTextFile, write and so give the output stream.
    methods[7].returnType = TextInputStreamDefinition();
    methods[8].returnType = methods[9].returnType = TextOutputStreamDefinition();
    // Entries 12 and 13 are OpenAsBinaryFile and CreateBinaryFile, 14 and 15 the two resource fork
    // methods. The gap at 10 and 11 is the virtual volume pair, set by the loop below.
    methods[12].returnType = methods[13].returnType = BinaryStreamDefinition();
    methods[14].returnType = methods[15].returnType = ResourceForkDefinition();
    // Virtual volumes: the property and the two methods that give one.
    for (PropertyDefinition& property : properties)
        if (property.getter == reinterpret_cast<void*>(folderVirtVolGetter))
            property.type = VirtualVolumeDefinition();
    // These two are found by their function and not by position, so this loop keeps working when
    // the table is reordered.
    for (MethodDefinition& method : methods)
        if (method.function.toc == reinterpret_cast<void*>(FolderItemCreateVirtualVolume)
            || method.function.toc == reinterpret_cast<void*>(FolderItemOpenAsVirtualVolume))
            method.returnType = VirtualVolumeDefinition();
    s_definition.finalizer = CLASS_TABLE_MEMBER(FolderItemDestructor);
    // The tables are handed over only now, when every type in them has been set.
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(properties, int32_t(std::size(properties))));
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    ClassAddConstants(&s_definition, kConstants, int32_t(std::size(kConstants)));
    s_definition.built = 1;
    return &s_definition;
}

void RegisterFolderItemClass() { RegisterIntrinsicClass(FolderItemDefinition()); }

// Ownership of `imp` passes with the call, whatever the outcome: when no instance can be made, it
// is destroyed here. Callers therefore must not use or free it afterwards.
RuntimeObject* NewFolderItemWithImp(FolderItemImp* imp)
{
    if (!imp)
        return nullptr;
    RuntimeObject* item = CreateInstance(FolderItemDefinition());
    if (!item) {
        FolderItemImpDestroy(imp);
        return nullptr;
    }
    // A plain store is enough, as a new instance holds nil and there is nothing to destroy first.
    AsFolderItem(item)->mImp = imp;
    return item;
}

// Same ownership rule as NewFolderItemWithImp, but the class is read from `receiver`, which must
// not be nil when `imp` is given.
RuntimeObject* NewFolderItemOfSameClass(RuntimeObject* receiver, FolderItemImp* imp)
{
    if (!imp)
        return nullptr;
    RuntimeObject* item = RuntimeNewObject(RuntimeClassOf(receiver));
    if (!item) {
        FolderItemImpDestroy(imp);
        return nullptr;
    }
    AsFolderItem(item)->mImp = imp;
    return item;
}

// Passes no bad-path flag, so a path that yields no implementation shows up as a nil item and
// nothing else.
RuntimeObject* NewFolderItemForNativePath(String const& path)
{
    return NewFolderItemWithImp(FolderItemImpWin32FromPath(path, false, false, nullptr));
}

// Refuses a zero byte and nothing else; the empty text passes. System calls end a path at its
// first zero, so "a.txt", a zero and "b" would otherwise silently name "a.txt".
bool FolderItemPathIsValid(String const& path)
{
    String text = path.ToUTF8();
    return std::memchr(text.Bytes(), 0, text.Length()) == nullptr;
}

// Tells a save info from a path by its first four bytes. The very first is zero, which
// FolderItemPathIsValid refuses, so this test has to come before that one wherever both apply. A
// shorter text is turned down before the comparison can read past its end.
bool IsSaveInfoText(String const& text)
{
    static uint8_t const kTag[4] = { 0x00, 0xF1, 0xD1, 0x73 };
    return text.Length() >= 4 && std::memcmp(text.Bytes(), kTag, 4) == 0;
}

String URLPathToNativePath(String const& url, char separator)
{
    std::string text = BytesOf(url.ToUTF8());
    if (text.compare(0, 7, "file://") != 0 || text.size() < 8 || text[7] != '/')
        return {};
    // Separators go in first, so that an escaped "/" (%2F) stays a "/" within
    // a name; a separator is never "%" or a hexadecimal digit.
    std::string rest = text.substr(8);
    for (char& c : rest)
        if (c == '/')
            c = separator;
    std::string const out = PercentDecodeBytes(rest);
    // Escapes stand for single bytes, so a character such as %C3%A9 is whole only after decoding;
    // the encoding is put on the finished bytes.
    return String::FromBytes(out.data(), uint32_t(out.size()), kEncodingUTF8);
}

// Gives an existing item a new path. The former implementation goes first, so a false result does
// not leave the item as it was: callers that get false release the item.
bool FolderItemSetPath(RuntimeObject* item, String const& path, bool resolve)
{
    if (!item) {
        ReportFailedAssertion(kFolderItemModule, __LINE__, "entry");
        return false;
    }
    set_imp(item, nullptr);
    // A relative path is not refused but passed on as such, and so is the empty text.
    bool const relative = !is_absolute(BytesOf(path.ToUTF8()));
    bool bad_path = false;
    FolderItemImp* imp = FolderItemImpWin32FromPath(path, relative, false, &bad_path);
    AsFolderItem(item)->mImp = imp;
    // Has to come before the resolving step, which dereferences `imp` and counts on there being
    // one whenever the path was not bad.
    if (bad_path)
        return false;
    if (resolve) {
        // There are three outcomes: nil keeps the shortcut's own implementation, the same pointer
        // means nothing was followed, and a different one replaces the shortcut. The comparison is
        // essential, because set_imp with the pointer already held would destroy it and then store
        // it. A nil target is no failure; the result is still true.
        FolderItemImp* target = imp->ResolveAlias(kResolveAliasesFlag);
        if (target && target != imp)
            set_imp(item, target);
    }
    return true;
}

// The common way in for the global functions and the path constructor. `resolve` has an effect on
// plain paths in absolute mode; save infos, shell paths and URL paths are made without it. An
// unknown mode gives nil without an exception.
RuntimeObject* GetFolderItemFromPath(String const& path, bool resolve, int32_t pathMode)
{
    switch (pathMode) {
    case kPathTypeAbsolute: {
        // Must precede the validity test, because a save info starts with a zero byte and would be
        // refused as a path. The nil argument means that there is no item to resolve it against.
        if (IsSaveInfoText(path))
            return NewFolderItemWithImp(FolderItemImpWin32FromSaveInfo(path, nullptr));
        if (!FolderItemPathIsValid(path))
            return nullptr;
        RuntimeObject* item = CreateInstance(FolderItemDefinition());
        if (!item) {
            ReportFailedAssertion(kFolderItemModule, __LINE__, "entry");
            return nullptr;
        }
        if (!FolderItemSetPath(item, path, resolve)) {
            // Gives back the reference to the unfinished item, which would otherwise leak.
            RuntimeUnlockObject(item);
            return nullptr;
        }
        return item;
    }
    case kPathTypeShell: {
        // Raises here, unlike the other refusals in this function, which just give nil.
        // FolderItemPathCtor makes the same test beforehand so that its own message is not added
        // to this one.
        if (!is_absolute(BytesOf(path.ToUTF8()))) {
            raise_unsupported("Passing non-absolute shell paths is not currently supported");
            return nullptr;
        }
        if (!FolderItemPathIsValid(path))
            return nullptr;
        return NewFolderItemWithImp(FolderItemImpWin32FromShellPath(path));
    }
    case kPathTypeURL:
        return NewFolderItemWithImp(FolderItemImpWin32FromURLPath(path));
    default:
        return nullptr;
    }
}

extern "C" {

// The class's finalizer. Storing nil after destroying means that no dangling pointer stays in the
// object.
void FolderItemDestructor(RuntimeObject* self)
{
    if (self)
        set_imp(self, nullptr);
}

// The implementation stays owned by the item: the pointer is good until the item gets another path
// or goes away, and must not be destroyed by the caller.
FolderItemImp* FolderItemGetImp(RuntimeObject* item) { return imp_of(item); }

// A nil path counts as the empty text, and shortcuts are followed. It skips the save info and
// validity tests of GetFolderItemFromPath, since a C string ends at its first zero and can hold
// neither a save info's leading zero nor an embedded one.
RuntimeObject* FolderItemFromPath(char const* path)
{
    RuntimeObject* item = CreateInstance(FolderItemDefinition());
    if (!item)
        return nullptr;
    String text = String::FromCString(path ? path : "", kEncodingASCII);
    if (!FolderItemSetPath(item, text, true)) {
        RuntimeUnlockObject(item);
        return nullptr;
    }
    return item;
}

// The caller receives a reference of its own; the result is nil for a nil or bare item.
StringRecord* TALVpathFromFolderItem(RuntimeObject* item) { return fileAbsolutePathGetter(item, 0); }

bool FolderItemPathToCStringBounded(char* buffer, uint32_t size, RuntimeObject* item)
{
    FolderItemImp* imp = imp_of(item);
    if (!buffer || !imp)
        return false;
    String path = imp->GetAbsolutePath();
    // Equality is refused too, since the closing zero needs a byte: the 4 bytes of "C:\a" need a
    // size of 5.
    if (size == 0 || path.Length() >= size)
        return false;
    std::memcpy(buffer, path.Bytes(), path.Length());
    buffer[path.Length()] = 0;
    return true;
}

// The callers' buffers hold a path of the system's longest length with its
// zero; a longer path is refused rather than written past their end.
bool FolderItemPathToCString(char* buffer, RuntimeObject* item)
{
    // The signature has no size, so callers must really provide 1024 bytes. The longest path that
    // gets through is 1023 bytes.
    constexpr uint32_t kCallerBuffer = 1024;
    return FolderItemPathToCStringBounded(buffer, kCallerBuffer, item);
}

// Follows a shortcut to its target; RuntimeGetTrueFolderItem differs in giving the shortcut
// itself.
RuntimeObject* RuntimeGetFolderItem(StringRecord* path, int32_t pathMode)
{
    return GetFolderItemFromPath(String::share(path), true, pathMode);
}

RuntimeObject* RuntimeGetTrueFolderItem(StringRecord* path, int32_t pathMode)
{
    return GetFolderItemFromPath(String::share(path), false, pathMode);
}

// This runtime shows no dialogs.
RuntimeObject* RuntimeGetOpenFolderItem(StringRecord*) { return nullptr; }
RuntimeObject* RuntimeGetSaveFolderItem(StringRecord*, StringRecord*) { return nullptr; }
RuntimeObject* RuntimeSelectFolder() { return nullptr; }

// The empty text is passed on as a relative path. The result is dropped, so unlike
// FolderItemPathCtor this one raises nothing of its own.
void FolderItemPathCtorNoParams(RuntimeObject* self) { FolderItemSetPath(self, String(), true); }

// Builds a second, temporary item through GetFolderItemFromPath and moves its implementation into
// `self`. In this way the constructor accepts the same path forms as the global function, while
// `self` keeps its own class. When an exception is raised, the implementation of `self` is left as
// it was.
void FolderItemPathCtor(RuntimeObject* self, StringRecord* path, int32_t pathMode)
{
    if (!self) {
        ReportFailedAssertion(kFolderItemModule, __LINE__, "entry");
        return;
    }
    String const text = String::share(path);
    if (pathMode == kPathTypeShell && !is_absolute(BytesOf(text.ToUTF8()))) {
        // One exception for a relative shell path: the one that names the
        // path form.
        raise_unsupported("Passing non-absolute shell paths is not currently supported");
        return;
    }
    RuntimeObject* made = GetFolderItemFromPath(text, true, pathMode);
    if (!made) {
        // Nil has several causes that cannot be told apart here, among them a zero byte in the
        // path and an unknown mode, hence the general message.
        raise_unsupported("The path passed into new FolderItem was invalid");
        return;
    }
    // The temporary item is emptied in the same step. If it kept the pointer, its finalizer would
    // destroy the implementation that `self` now owns.
    set_imp(self, std::exchange(AsFolderItem(made)->mImp, nullptr));
    RuntimeUnlockObject(made);
}

// A bare source is treated like a nil one, as there is nothing to clone.
void FolderItemCopyCtor(RuntimeObject* self, RuntimeObject* source)
{
    if (!source || !imp_of(source)) {
        RaiseNilObjectException();
        return;
    }
    // The clone is finished before set_imp destroys the old implementation, so an item can be
    // given as its own source.
    set_imp(self, imp_of(source)->Clone());
}

RuntimeObject* FolderItemItem(RuntimeObject* self, int32_t index)
{
    if (!check_imp(self, __LINE__, "entry->mImp"))
        return nullptr;
    // The language counts from 1 and GetItem from 0: index 3 asks for 2. The range is not tested
    // here, so index 0 goes on as -1.
    return wrap_child(self, imp_of(self)->GetItem(index - 1, kResolveAliasesFlag));
}

RuntimeObject* FolderItemTrueItem(RuntimeObject* self, int32_t index)
{
    if (!check_imp(self, __LINE__, "entry->mImp"))
        return nullptr;
    // No flags, so a shortcut in the folder is returned as itself; FolderItemItem follows it.
    return wrap_child(self, imp_of(self)->GetItem(index - 1, 0));
}

RuntimeObject* FolderChild(RuntimeObject* self, StringRecord* name)
{
    // Has to come first, because child_converting_once uses the implementation without testing it.
    if (!check_imp(self, __LINE__, "entry->mImp"))
        return nullptr;
    return wrap_child(self, child_converting_once(self, name, kResolveAliasesFlag));
}

RuntimeObject* FolderTrueChild(RuntimeObject* self, StringRecord* name)
{
    if (!check_imp(self, __LINE__, "entry->mImp"))
        return nullptr;
    return wrap_child(self, child_converting_once(self, name, 0));
}

// A nil or bare item quietly counts as empty here, with no report; the name, path, parent and
// folder getters likewise answer nil.
int32_t fileCountGetter(RuntimeObject* self, int32_t)
{
    FolderItemImp* imp = imp_of(self);
    return imp ? imp->GetCount() : 0;
}

RuntimeObject* folderParentGetter(RuntimeObject* self, int32_t)
{
    FolderItemImp* imp = imp_of(self);
    return imp ? wrap_child(self, imp->GetParent()) : nullptr;
}

StringRecord* fileNameGetter(RuntimeObject* self, int32_t)
{
    FolderItemImp* imp = imp_of(self);
    return imp ? text_result(imp->GetName()) : nullptr;
}

void fileNameSetter(RuntimeObject* self, int32_t, StringRecord* name)
{
    if (check_imp(self, __LINE__, "entry->mImp")) {
        PlatformPathLookupScope lookups;   // both paths of the rename converted once
        imp_of(self)->SetName(String::share(name));
    }
}

StringRecord* fileAbsolutePathGetter(RuntimeObject* self, int32_t)
{
    FolderItemImp* imp = imp_of(self);
    return imp ? text_result(imp->GetAbsolutePath()) : nullptr;
}

StringRecord* FileDisplayNameGetter(RuntimeObject* self, int32_t)
{
    FolderItemImp* imp = imp_of(self);
    return imp ? text_result(imp->GetDisplayName()) : nullptr;
}

StringRecord* FileShellPathGetter(RuntimeObject* self, int32_t)
{
    // Tested apart from check_imp, although that would catch a nil item too, so that the report
    // tells a nil object ("obj") from one without an implementation ("obj->mImp").
    if (!self) {
        ReportFailedAssertion(kFolderItemModule, __LINE__, "obj");
        return nullptr;
    }
    if (!check_imp(self, __LINE__, "obj->mImp"))
        return nullptr;
    return text_result(imp_of(self)->GetShellPath());
}

StringRecord* FileURLGetter(RuntimeObject* self, int32_t)
{
    if (!self) {
        ReportFailedAssertion(kFolderItemModule, __LINE__, "obj");
        return nullptr;
    }
    if (!check_imp(self, __LINE__, "obj->mImp"))
        return nullptr;
    return text_result(imp_of(self)->GetURLPath());
}

// Serves DesktopFolder, TrashFolder, SharedTrashFolder and TemporaryFolder alike: the number in
// each property's entry arrives as `code` and selects the folder. The receiver matters for its
// implementation and for the class of the result.
RuntimeObject* folderFindFolder(RuntimeObject* self, int32_t code)
{
    FolderItemImp* imp = imp_of(self);
    return imp ? wrap_child(self, imp->FindFolder(uint32_t(code))) : nullptr;
}

// The text holds bytes, not text: it carries no particular encoding.
StringRecord* FolderItemGetSaveInfo(RuntimeObject* self, RuntimeObject* relativeTo, int32_t mode)
{
    if (!check_imp(self, __LINE__, "obj->mImp"))
        return nullptr;
    // `relativeTo` may be nil or bare; GetSaveInfo then gets nil in its place, and no exception is
    // raised for it.
    String info = imp_of(self)->GetSaveInfo(imp_of(relativeTo), mode);
    // Leaves before the encoding is touched, so that a missing save info reaches the caller as
    // nil.
    if (info.IsNil())
        return nullptr;
    info.SetEncoding(kEncodingUnknown);
    return info.leak();
}

// Raises for a nil or bare receiver where FolderItemGetSaveInfo files a report. The result is a
// plain FolderItem even when the receiver is of a subclass, unlike the items from Child or Parent.
RuntimeObject* FolderItemGetRelative(RuntimeObject* self, StringRecord* saveInfo)
{
    if (!imp_of(self)) {
        RaiseNilObjectException();
        return nullptr;
    }
    // The receiver's implementation is lent as the starting point and stays owned by `self`; the
    // new item takes over the one made from the save info.
    return NewFolderItemWithImp(FolderItemImpWin32FromSaveInfo(String::share(saveInfo), imp_of(self)));
}

} // extern "C"
