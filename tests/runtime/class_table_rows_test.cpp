// tests/runtime/class_table_rows_test.cpp
//
// The members that compiled code binds by name, for the built-in classes
// whose tables are written through the class-table macros: every property,
// method and event of each class as the class must have it (its name and
// signature, its declaration, its three flag bytes and member flags, its
// extra word, the entries it binds and, for a property, the field offset or
// selector handed to its accessors). A row given the wrong code, flag or
// extra word shows as the one line that differs.
#include "files/folder_item/folder_item.h"
#include "files/special_folders/special_folders.h"
#include "program/application/console_application.h"
#include "program/application/standard_streams.h"
#include "runtime/image/symbol_table.h"
#include "runtime/objects/class_definitions.h"
#include "services/ole/ole_objects.h"
#include "services/serial/serial_control.h"
#include "services/system/keyboard_module.h"
#include "services/system/system_module.h"
#include "text/styled/styled_text_objects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// An empty string takes its own branch and becomes an empty std::string, so CString is read only
// when there are characters to copy. The result is a copy, so it stays good after a temporary
// argument is gone, as in text_of(TypeSignatureCode(p->type)). The copy runs up to the first NUL,
// as any std::string built from a C string does.
std::string text_of(TALVstring const& text) { return text.Length() ? std::string(text.CString()) : std::string(); }

// The three flag bytes, then what differs from a plain member: "ro" for
// a read-only property, the member flags and the extra word when not 0.
std::string flags_of(MemberDescriptor const& member, uint32_t userFlags, uint32_t memberFlags = 0)
{
    // One buffer serves each part in turn, so a part has to be appended to text before the next
    // snprintf writes over it. Every part fits with room to spare: three byte values need at most
    // 11 characters, as in 255.255.255, and the longest optional part, the word member with eight
    // hex digits, needs 18.
    char out[64];
    // snprintf returns the length the full text needs, not the length it stored, and the string
    // below is built from that number. The two agree only while the text fits in the buffer, so a
    // longer format needs a larger array. For the flags 1, 0 and 1 the text is 1.0.1 and the
    // length is 5.
    int length = std::snprintf(out, sizeof out, "%u.%u.%u", member.flags.first, member.flags.second,
                               member.flags.third);
    std::string text(out, size_t(length));
    // The test is for equality, not for a bit. A value that holds the read-only flag together with
    // other bits falls to the branch below and is printed whole in hex, so the extra bits are not
    // hidden behind the short form. Zero adds nothing to the row.
    if (userFlags == kUserFlagReadOnly)
        text += " ro";
    else if (userFlags) {
        // No expected row has a user part, so a member whose user flags are neither zero nor
        // exactly read-only makes its row differ, and the value printed here shows which bits it
        // carries.
        std::snprintf(out, sizeof out, " user %#x", userFlags);
        text += out;
    }
    // Only the property loop in rows_of passes this argument; methods and events leave it at its
    // default of 0 and so never show the part. No expected row has it either, which means that
    // each listed property must have property flags of 0.
    if (memberFlags) {
        std::snprintf(out, sizeof out, " member %#x", memberFlags);
        text += out;
    }
    // Zero is left out to keep the ordinary rows short, so an expected row without this part
    // demands that the word be 0. ResourceForkLength shows the parts in their fixed order: flags
    // 1.0.0, then ro, then extra 0xffffff7f. The expected rows are compared as whole strings, so
    // changing the order or the spacing here means changing them too.
    if (member.extra) {
        std::snprintf(out, sizeof out, " extra %#x", member.extra);
        text += out;
    }
    return text;
}

// The entries a member binds: the getter or function, then "/" and the
// setter when there is one.
std::string entries_of(char const* getter, char const* setter)
{
    // A null getter becomes a dash, which keeps a member that has only a setter apart from one
    // that has only a getter. The ParagraphAlignment method binds only a setter and reads
    // -/StyledTextSetAlignment, while a read-only property such as Count reads just
    // fileCountGetter, with no slash.
    std::string text = getter ? getter : "-";
    if (setter)
        text += std::string("/") + setter;
    return text;
}

// One line a member, in the definition's order: properties ("P", with the
// parameter its accessors take after "@"), methods ("M", with their
// declaration), then events ("E").
std::vector<std::string> rows_of(ObjectDefinition* definition)
{
    // The three lists go into one vector, so the member number in a failure message counts across
    // all of them. ConsoleApplication has two properties, six methods and two events: its
    // properties are members 0 and 1, its methods 2 to 7, and its events 8 and 9.
    std::vector<std::string> rows;
    // The walk follows the links of the definition's own list, so the rows come out in link order
    // with no sorting, and moving a member in its table moves its row. A null head gives no rows,
    // which is what StandardInputStream needs here, since it is expected to have methods only.
    for (PropertyDescriptor const* p = definition->members; p; p = p->Next()) {
        // The longest text is a space, an at sign, 0x with eight hex digits and a closing space,
        // 13 characters in all, so 32 bytes are enough.
        char at[32];
        // With the # flag a nonzero value gets the 0x prefix but zero prints as a bare 0, which is
        // why the rows read @0 and not @0x0. The cast makes the value the unsigned 32-bit number
        // that %x expects, so a parameter of -1 prints as 0xffffffff, the form in the
        // MenuShortcutKey row. The text brings its own spaces on both sides, so the row adds none
        // around it.
        std::snprintf(at, sizeof at, " @%#x ", uint32_t(p->parameter));
        // The parameter is part of the row because many properties share one accessor and differ
        // in nothing else but their name. Serial's Bits and Stop both use shortGetter and
        // shortSetter and are told apart by @0x18 and @0x1a, so a wrong offset shows here even
        // though the entry names are right.
        rows.push_back("P " + text_of(p->name) + "%" + text_of(TypeSignatureCode(p->type)) + " "
                       + entries_of(p->getterName, p->setterName) + at
                       + flags_of(*p, p->userFlags, p->propertyFlags));
    }
    for (MethodDescriptor const* m = definition->methods; m; m = m->Next()) {
        // The declaration is built from the descriptor at each turn and kept in a local for the
        // row below. It adds what the signature codes leave out: parameter names and default
        // values, as in Path As String, pathMode As Integer=0 beside the codes si4.
        TALVstring const declaration = TALVstring::adopt(MethodDescriptorBuildDeclaration(m));
        // The signature holds the name, the result code, the owning class and the parameter codes,
        // parted by percent signs. A method without a result therefore has two percent signs in a
        // row, as in Delete%%o<FolderItem>. Overloads share a name and differ in the codes:
        // FolderItem's two Launch methods end in b and sb. A method can bind a setter as well, and
        // its name goes after the slash just as a property's does.
        rows.push_back("M " + text_of(MethodSignatureText(m, definition, false)) + " (" + text_of(declaration)
                       + ") " + entries_of(m->record.function.name, m->record.setter.name) + " "
                       + flags_of(*m, m->userFlags));
    }
    // An event row has no entry part, because this loop reads no function from the descriptor:
    // after the name come the parameters, the result if there is one, and the flags.
    for (EventDescriptor const* e = definition->hooks; e; e = e->Next()) {
        // The words are added only when there is a result type, so an event without one goes
        // straight from the closing bracket to its flags. DataAvailable reads () 1.0.0, while Run
        // reads (args() as String) As Integer 1.0.1.
        std::string result = e->returnTypeText.Length() ? " As " + text_of(e->returnTypeText) : "";
        // An event whose user flags are exactly kEventUserFlags is passed on as 0, so the ordinary
        // case adds nothing to the row. With any other nonzero value the whole number goes to
        // flags_of and shows. The comparison is for equality, so a further bit on top of the usual
        // ones is not masked away.
        rows.push_back("E " + text_of(e->name) + " (" + text_of(e->parameterText) + ")" + result + " "
                       + flags_of(*e, e->userFlags == kEventUserFlags ? 0 : e->userFlags));
    }
    return rows;
}

// The rows each class must have, in its tables' order.
struct ClassRows {
    // The table keeps the function that returns the definition, not the definition itself, so
    // building the table creates no class. Each test calls it when it reaches the class.
    ObjectDefinition* (*creator)();
    // This is both the name the definition must carry in className and the label put on failures.
    // It can differ from the creator's name: SystemClassDefinition must give _SystemClass.
    char const* name;
    // The pointers refer to string literals, which live as long as the program, so nothing here
    // owns or frees text. A row's place in the vector counts as much as its words, since the test
    // compares by position.
    std::vector<char const*> rows;
};

// The table is built on the first call and shared by both tests. The first compares the rows; the
// second uses only the creator and the name and reads the entries from the live definitions. A
// member added to, removed from or moved in a class table needs the same change at the same place
// here, in the exact text that rows_of writes.
std::vector<ClassRows> const& expected_classes()
{
    // Long rows are split into adjacent literals that the language joins, so a continuation must
    // keep its leading space; without it, the entry name would run into the flags. The percent
    // signs are plain text, not format escapes, since no row goes through printf. Order follows
    // the class table and not the numbers: SharedPreferences with @0x416 stands between Printers
    // with @0x409 and Etc with @0x40a. In the row for Baud, i4 is the type code,
    // intGetter/intSetter the entries, @0x20 the accessor parameter and 1.0.0 the flag bytes.
    static std::vector<ClassRows> const s_classes = {
        { FolderItemDefinition, "FolderItem", {
            "P AbsolutePath%s fileAbsolutePathGetter @0 1.0.0 ro",
            "P Count%i4 fileCountGetter @0 1.0.0 ro",
            "P Name%s fileNameGetter/fileNameSetter @0 1.0.0",
            "P DisplayName%s FileDisplayNameGetter @0 1.0.0 ro",
            "P Length%u8 fileSizeGetter @0 1.0.0 ro",
            "P ResourceForkLength%i4 fileRFSizeGetter @0 1.0.0 ro extra 0xffffff7f",
            "P ExtensionVisible%b FileExtensionVisibleGetter/FileExtensionVisibleSetter @0 1.0.0 extra 0xffffff7f",
            "P Locked%b fileLockedGetter/fileLockedSetter @0 1.0.0",
            "P Exists%b fileExistsGetter @0 1.0.0 ro",
            "P Alias%b fileAliasGetter @0 1.0.0 ro",
            "P Visible%b fileVisibleGetter/fileVisibleSetter @0 1.0.0",
            "P Directory%b fileDirectoryGetter @0 1.0.0 ro",
            "P Type%s fileTypeGetter @0 1.0.0 ro",
            "P Parent%o<FolderItem> folderParentGetter @0 1.0.0 ro",
            "P CreationDate%o<Date> folderGetCreation/folderSetCreation @0 1.0.0",
            "P ModificationDate%o<Date> folderGetModified/folderSetModified @0 1.0.0",
            "P MacType%s fileMacTypeGetter/fileMacTypeSetter @0 1.0.0 extra 0xffffff7f",
            "P MacCreator%s fileMacCreatorGetter/fileMacCreatorSetter @0 1.0.0 extra 0xffffff7f",
            "P DesktopFolder%o<FolderItem> folderFindFolder @0x6465736b 1.0.0 ro",
            "P TrashFolder%o<FolderItem> folderFindFolder @0x74727368 1.0.0 ro",
            "P SharedTrashFolder%o<FolderItem> folderFindFolder @0x656d7074 1.0.0 ro",
            "P TemporaryFolder%o<FolderItem> folderFindFolder @0x74656d70 1.0.0 ro",
            "P IsReadable%b FolderItemIsCurrentlyReadable @0 1.0.0 ro",
            "P IsWriteable%b FolderItemIsCurrentlyWriteable @0 1.0.0 ro",
            "P LastErrorCode%i4 FolderItemGetLastError/FolderItemSetLastError @0 1.0.0",
            "P MacVRefNum%i4 fileVRefNumGetter @0 1.0.0 ro extra 0xffffff7f",
            "P MacDirID%i4 fileDirIDGetter @0 1.0.0 ro extra 0xffffff7f",
            "P ShellPath%s FileShellPathGetter @0 1.0.0 ro",
            "P URLPath%s FileURLGetter @0 1.0.0 ro",
            "P Group%s FolderItemGroupGetter/FolderItemGroupSetter @0 1.0.0",
            "P Owner%s FolderItemOwnerGetter/FolderItemOwnerSetter @0 1.0.0",
            "P VirtualVolume%o<VirtualVolume> folderVirtVolGetter @0 1.0.0 ro",
            "M FolderItem%%o<FolderItem> () FolderItemPathCtorNoParams 1.0.0",
            "M FolderItem%%o<FolderItem>si4 (Path As String, pathMode As Integer=0) FolderItemPathCtor 1.0.0",
            "M FolderItem%%o<FolderItem>o<FolderItem> (Source As FolderItem) FolderItemCopyCtor 1.0.0",
            "M Item%o<FolderItem>%o<FolderItem>i4 (Index As Integer) FolderItemItem 1.0.0",
            "M TrueItem%o<FolderItem>%o<FolderItem>i4 (Index As Integer) FolderItemTrueItem 1.0.0",
            "M Child%o<FolderItem>%o<FolderItem>s (Name As String) FolderChild 1.0.0",
            "M TrueChild%o<FolderItem>%o<FolderItem>s (Name As String) FolderTrueChild 1.0.0",
            "M OpenAsTextFile%o<TextInputStream>%o<FolderItem> () FolderItemOpenTextFile 1.0.0",
            "M AppendToTextFile%o<TextOutputStream>%o<FolderItem> () FolderItemAppendTextFile 1.0.0",
            "M CreateTextFile%o<TextOutputStream>%o<FolderItem> () FolderItemCreateTextFile 1.0.0",
            "M CreateVirtualVolume%o<VirtualVolume>%o<FolderItem> () FolderItemCreateVirtualVolume 1.0.0",
            "M OpenAsVirtualVolume%o<VirtualVolume>%o<FolderItem> () FolderItemOpenAsVirtualVolume 1.0.0",
            "M OpenAsBinaryFile%o<BinaryStream>%o<FolderItem>b (ReadWrite As Boolean=False) FolderItemOpenBinaryFile"
                " 1.0.0",
            "M CreateBinaryFile%o<BinaryStream>%o<FolderItem>s (Type As String) FolderItemCreateBinaryFile 1.0.0",
            "M OpenResourceFork%o<ResourceFork>%o<FolderItem> () folderOpenResourceFork 1.0.0 extra 0xffffff7f",
            "M CreateResourceFork%o<ResourceFork>%o<FolderItem>s (Type As String) folderCreateResourceFork 1.0.0"
                " extra 0xffffff7f",
            "M Delete%%o<FolderItem> () FolderItemDelete 1.0.0",
            "M CreateAsFolder%%o<FolderItem> () FolderItemCreateAsFolder 1.0.0",
            "M Launch%%o<FolderItem>b (Activate As Boolean=True) FolderItemLaunch 1.0.0",
            "M Launch%%o<FolderItem>sb (Parameters As String, Activate As Boolean=True)"
                " FolderItemLaunchWithParameters 1.0.0",
            "M CopyFileTo%%o<FolderItem>o<FolderItem> (Destination As FolderItem) FolderItemCopyFileTo 1.0.0",
            "M MoveFileTo%%o<FolderItem>o<FolderItem> (Destination As FolderItem) FolderItemMoveFileTo 1.0.0",
            "M GetSaveInfo%s%o<FolderItem>o<FolderItem>i4 (RelativeTo As FolderItem, Mode As Integer=0)"
                " FolderItemGetSaveInfo 1.0.0",
            "M GetRelative%o<FolderItem>%o<FolderItem>s (SaveInfo As String) FolderItemGetRelative 1.0.0",
            "M _MakeFileExecutable%%o<FolderItem> () FolderItemImpMakeFileExecutable 1.0.0",
            "M Permissions%i4%o<FolderItem> () FolderItemGetPermissions/FolderItemSetPermissionsInteger 1.0.0",
            "M Permissions%o<Permissions>%o<FolderItem> () -/FolderItemSetPermissionsClass 1.0.0",
        } },
        { SpecialFolderDefinition, "SpecialFolder", {
            "P Trash%o<FolderItem> GetSpecialFolder @0x3e8 1.0.0 ro",
            "P Temporary%o<FolderItem> GetSpecialFolder @0x3e9 1.0.0 ro",
            "P Fonts%o<FolderItem> GetSpecialFolder @0x3ea 1.0.0 ro",
            "P ApplicationData%o<FolderItem> GetSpecialFolder @0x3eb 1.0.0 ro",
            "P ShutdownItems%o<FolderItem> GetSpecialFolder @0x3ec 1.0.0 ro",
            "P StartupItems%o<FolderItem> GetSpecialFolder @0x3ed 1.0.0 ro",
            "P Preferences%o<FolderItem> GetSpecialFolder @0x3ee 1.0.0 ro",
            "P Extensions%o<FolderItem> GetSpecialFolder @0x3ef 1.0.0 ro",
            "P ControlPanels%o<FolderItem> GetSpecialFolder @0x3f0 1.0.0 ro",
            "P Desktop%o<FolderItem> GetSpecialFolder @0x3f1 1.0.0 ro",
            "P Documents%o<FolderItem> GetSpecialFolder @0x3f2 1.0.0 ro",
            "P AppleMenu%o<FolderItem> GetSpecialFolder @0x3f3 1.0.0 ro",
            "P System%o<FolderItem> GetSpecialFolder @0x3f4 1.0.0 ro",
            "P SharedApplicationData%o<FolderItem> GetSpecialFolder @0x3f5 1.0.0 ro",
            "P SharedDesktop%o<FolderItem> GetSpecialFolder @0x3f6 1.0.0 ro",
            "P Favorites%o<FolderItem> GetSpecialFolder @0x3f7 1.0.0 ro",
            "P SharedFavorites%o<FolderItem> GetSpecialFolder @0x3f8 1.0.0 ro",
            "P SharedDocuments%o<FolderItem> GetSpecialFolder @0x3f9 1.0.0 ro",
            "P Cookies%o<FolderItem> GetSpecialFolder @0x3fa 1.0.0 ro",
            "P History%o<FolderItem> GetSpecialFolder @0x3fb 1.0.0 ro",
            "P InternetCache%o<FolderItem> GetSpecialFolder @0x3fc 1.0.0 ro",
            "P Music%o<FolderItem> GetSpecialFolder @0x3fd 1.0.0 ro",
            "P Pictures%o<FolderItem> GetSpecialFolder @0x3fe 1.0.0 ro",
            "P Applications%o<FolderItem> GetSpecialFolder @0x3ff 1.0.0 ro",
            "P SharedApplications%o<FolderItem> GetSpecialFolder @0x400 1.0.0 ro",
            "P RecentItems%o<FolderItem> GetSpecialFolder @0x401 1.0.0 ro",
            "P SendTo%o<FolderItem> GetSpecialFolder @0x402 1.0.0 ro",
            "P Windows%o<FolderItem> GetSpecialFolder @0x403 1.0.0 ro",
            "P SharedStartupItems%o<FolderItem> GetSpecialFolder @0x405 1.0.0 ro",
            "P Templates%o<FolderItem> GetSpecialFolder @0x406 1.0.0 ro",
            "P SharedTemplates%o<FolderItem> GetSpecialFolder @0x407 1.0.0 ro",
            "P NetworkPlaces%o<FolderItem> GetSpecialFolder @0x408 1.0.0 ro",
            "P Printers%o<FolderItem> GetSpecialFolder @0x409 1.0.0 ro",
            "P SharedPreferences%o<FolderItem> GetSpecialFolder @0x416 1.0.0 ro",
            "P Etc%o<FolderItem> GetSpecialFolder @0x40a 1.0.0 ro",
            "P Bin%o<FolderItem> GetSpecialFolder @0x40b 1.0.0 ro",
            "P UserBin%o<FolderItem> GetSpecialFolder @0x40c 1.0.0 ro",
            "P SBin%o<FolderItem> GetSpecialFolder @0x40d 1.0.0 ro",
            "P UserSBin%o<FolderItem> GetSpecialFolder @0x40e 1.0.0 ro",
            "P Var%o<FolderItem> GetSpecialFolder @0x40f 1.0.0 ro",
            "P VarLog%o<FolderItem> GetSpecialFolder @0x410 1.0.0 ro",
            "P UserHome%o<FolderItem> GetSpecialFolder @0x411 1.0.0 ro",
            "P Home%o<FolderItem> GetSpecialFolder @0x412 1.0.0 ro",
            "P Mount%o<FolderItem> GetSpecialFolder @0x413 1.0.0 ro",
            "P Library%o<FolderItem> GetSpecialFolder @0x414 1.0.0 ro",
            "P UserLibrary%o<FolderItem> GetSpecialFolder @0x415 1.0.0 ro",
            "P CurrentWorkingDirectory%o<FolderItem> GetSpecialFolder @0x417 1.0.0 ro",
            "M GetFromCode%o<FolderItem>%o<SpecialFolder>s (FourCharCode As String) GetSpecialFolderFromCode 1.0.0",
        } },
        { ConsoleApplicationDefinition, "ConsoleApplication", {
            "P ExecutableFile%o<FolderItem> AppFolderItemGetter @0 1.0.0 ro",
            "P CurrentThread%o<Thread> TALVGetCurrentThread @0 1.0.0 ro",
            "M DoEvents%%o<ConsoleApplication>i4 (milliseconds As Integer=-1) RuntimeDoEvents 1.0.1",
            "M Daemonize%b%o<ConsoleApplication> () DaemonizeApp 1.0.1",
            "M _AddPollableObject%%o<ConsoleApplication>o<_Pollable> (item As _Pollable) ApplicationAddPollableObject"
                " 1.0.1",
            "M _RemovePollableObject%%o<ConsoleApplication>o<_Pollable> (item As _Pollable)"
                " ApplicationRemovePollableObject 1.0.1",
            "M YieldToNextThread%%o<ConsoleApplication> () YieldToNextThread 1.0.1",
            "M SleepCurrentThread%%o<ConsoleApplication>i4 (milliseconds As Integer) AppSleepCurrentThread 1.0.0",
            "E Run (args() as String) As Integer 1.0.1",
            "E UnhandledException (error As RuntimeException) 1.0.1",
        } },
        { SystemClassDefinition, "_SystemClass", {
            "P SerialPortCount%i4 getSerialPortCount @0 1.0.0 ro",
            "P MouseX%i4 getMouseX @0 0.0.0 ro",
            "P MouseY%i4 getMouseY @0 0.0.0 ro",
            "P MouseDown%b getMouseDown @0 0.0.0 ro",
            "P KeyScript%i4 systemGetKeyScript/systemSetKeyScript @0 0.0.0 extra 0xffffff7f",
            "P PPPStatus%i4 socketPPPStatus @0 1.0.0 ro",
            "P Quicktime%o<_QuicktimeInstallStatus> systemGetQTInstallStatus @0 0.0.0 ro",
            "P NetworkInterfaceCount%i4 SystemGetNetworkInterfaceCount @0 1.0.0 ro",
            "P PenPressure%f8 SystemGetPenPressure @0 0.0.0 ro",
            "P PenType%i4 SystemGetPenType @0 0.0.0 ro",
            "P Network%o<Network> SystemGetNetwork @0 1.0.0 ro",
            "M SerialPort%o<SerialPort>%o<_SystemClass>i4 (Index As Integer) getSerialPort 1.0.0",
            "M SerialPort%o<SerialPort>%o<_SystemClass>s (path As String) getSerialPortByPath 1.0.0",
            "M Gestalt%b%o<_SystemClass>s&i4 (code As String, ByRef result As Integer) systemGestalt 1.0.0 extra"
                " 0xffffff7f",
            "M CommandLine%s%o<_SystemClass> () SystemGetCommandLine 1.0.0",
            "M Pixel%c%o<_SystemClass>i4i4 (x As Integer, y As Integer) systemPixel 0.0.0",
            "M PPPConnect%%o<_SystemClass>b (UserInteraction As Boolean=False) socketPPPConnect 1.0.0",
            "M PPPDisconnect%%o<_SystemClass> () socketPPPDisconnect 1.0.0",
            "M GetNetworkInterface%o<NetworkInterface>%o<_SystemClass>i4 (Index As Integer=0)"
                " GetNetworkInterfaceObject 1.0.0",
            "M PenButtonPushed%b%o<_SystemClass>i4 (Index As Integer) SystemGetPenButton 0.0.0",
            "M EnvironmentVariable%s%o<_SystemClass>s (Name As String) SystemGetEnvVariable/SystemSetEnvVariable 1.0.0",
            "M Log%%o<_SystemClass>i4s (level As Integer, msg As String) SystemLogger 1.0.0",
            "M DebugLog%%o<_SystemClass>s (msg As String) SystemDebugLogger 1.0.0",
            "M IsFunctionAvailable%b%o<_SystemClass>ss (functionName As String, libraryName As String)"
                " IsFunctionAvailable 1.0.0",
            "M _GetLocalizedString%s%o<_SystemClass>ss (name As String, defaultValue As String)"
                " SystemGetLocalizedString 1.0.0",
        } },
        { StandardInputStreamDefinition, "StandardInputStream", {
            "M ReadLine%s%o<StandardInputStream> () RuntimeStdInputReadLine 1.0.1",
            "M Read%s%o<StandardInputStream>i4o<TextEncoding> (Count As Integer, encoding As TextEncoding=Nil)"
                " RuntimeStdInputRead 1.0.1",
            "M EOF%b%o<StandardInputStream> () RuntimeStdInputEof 1.0.0",
            "M ReadError%b%o<StandardInputStream> () RuntimeStdInputError 1.0.0",
            "M Operator_Convert%o<TCPSocket>%o<StandardInputStream> () RuntimeStdInputAsSocket 1.0.0",
        } },
        { StandardOutputStreamDefinition, "StandardOutputStream", {
            "M WriteLine%%o<StandardOutputStream>s (msg As String) RuntimeStdOutputStreamWriteLine 1.0.1",
            "M Write%%o<StandardOutputStream>s (msg As String) RuntimeStdOutputStreamWrite 1.0.1",
            "M Flush%%o<StandardOutputStream> () RuntimeStdOutFlush 1.0.0",
            "M WriteError%b%o<StandardOutputStream> () RuntimeStdOutputError 1.0.0",
            "M Operator_Convert%o<TCPSocket>%o<StandardOutputStream> () RuntimeStdOutputAsSocket 1.0.0",
        } },
        { SerialDefinition, "Serial", {
            "P Baud%i4 intGetter/intSetter @0x20 1.0.0",
            "P Bits%i4 shortGetter/shortSetter @0x18 1.0.0",
            "P Stop%i4 shortGetter/shortSetter @0x1a 1.0.0",
            "P Parity%i4 shortGetter/shortSetter @0x1c 1.0.0",
            "P Port%i4 shortGetter/shortSetter @0x1e 1.0.0",
            "P XON%b boolGetter/boolSetter @0x28 1.0.0",
            "P DTR%b boolGetter/boolSetter @0x26 1.0.0",
            "P CTS%b boolGetter/boolSetter @0x27 1.0.0",
            "P DataTerminalReady%b LineStateGetter/LineStateSetter @0 1.0.0",
            "P RequestToSend%b LineStateGetter/LineStateSetter @0x1 1.0.0",
            "P ClearToSend%b LineStateGetter @0x2 1.0.0 ro",
            "P DataSetReady%b LineStateGetter @0x5 1.0.0 ro",
            "P DataCarrierDetect%b LineStateGetter @0x3 1.0.0 ro",
            "P RingIndicator%b LineStateGetter @0x4 1.0.0 ro",
            "P SerialPort%o<SerialPort> objGetter/objSetter @0x2c 1.0.0",
            "P Win32DriverHandle%i4 GetWin32DriverHandle @0 1.0.0 ro",
            "P MacInDriverRefNum%i4 GetMacInputDriverRef @0 1.0.0 ro",
            "P MacOutDriverRefNum%i4 GetMacOutputDriverRef @0 1.0.0 ro",
            "P PosixDescriptor%i4 GetPosixDescriptor @0 1.0.0 ro",
            "P LastErrorCode%i4 intGetter/intSetter @0x30 1.0.0",
            "P BytesAvailable%i4 SerialBytesAvailable @0 1.0.0 ro",
            "P BytesLeftToSend%i4 SerialBytesLeftToSend @0 1.0.0 ro",
            "M Open%b%o<Serial> () serialOpen 1.0.0",
            "M Close%%o<Serial> () serialClose 1.0.0",
            "M Write%%o<Serial>s (str As String) serialWrite 1.0.0",
            "M Read%s%o<Serial>i4o<TextEncoding> (byteCount As Integer, encoding As TextEncoding=Nil) serialRead 1.0.0",
            "M ReadAll%s%o<Serial>o<TextEncoding> (encoding As TextEncoding=Nil) serialReadAll 1.0.0",
            "M XmitWait%%o<Serial> () serialXmitWait 1.0.0",
            "M Flush%%o<Serial> () serialFlush 1.0.0",
            "M Poll%%o<Serial> () serialTick 1.0.0",
            "M Reset%%o<Serial> () serialReset 1.0.0",
            "M LeaveDTROnClose%%o<Serial> () serialLeaveDTROnClose 1.0.0",
            "M LookAhead%s%o<Serial>o<TextEncoding> (encoding As TextEncoding=Nil) serialLookahead 1.0.0",
            "M SetBreak%%o<Serial> () serialSetBreak 1.0.0",
            "M ClearBreak%%o<Serial> () serialClearBreak 1.0.0",
            "M EOF%b%o<Serial> () SerialEof 1.0.0",
            "M ReadError%b%o<Serial> () SerialError 1.0.0",
            "M WriteError%b%o<Serial> () SerialError 1.0.0",
            "M LineChangeNotification%%o<Serial>i4 (ParamArray linesToWatch As Integer) SerialWatchLines 1.0.0",
            "M LineChangeNotification%%o<Serial>a1i4 (linesToWatch() As Integer) SerialWatchLines 1.0.0",
            "E DataAvailable () 1.0.0",
            "E Error () 1.0.0",
            "E LineStateChanged (changedLines() as Integer) 1.0.0",
        } },
        { SerialPortDefinition, "SerialPort", {
            "P Name%s stringGetter @0x18 1.0.0 ro",
            "P InputDriverName%s stringGetter @0x1c 1.0.0 ro",
            "P OutputDriverName%s stringGetter @0x20 1.0.0 ro",
            "P RatedSpeed%i4 intGetter @0x24 1.0.0 ro",
            "P MaximumSpeed%i4 intGetter @0x28 1.0.0 ro",
        } },
        { KeyboardDefinition, "_Keyboard", {
            "P ShiftKey%b modifierKeyGetter @0x200 1.0.0 ro",
            "P CommandKey%b modifierKeyGetter @0x100 1.0.0 ro",
            "P OSKey%b modifierKeyGetter @0x100 1.0.0 ro",
            "P ControlKey%b modifierKeyGetter @0x1000 1.0.0 ro",
            "P OptionKey%b modifierKeyGetter @0x800 1.0.0 ro",
            "P AltKey%b modifierKeyGetter @0x800 1.0.0 ro",
            "P AsyncShiftKey%b asyncModifierKeyGetter @0x200 1.0.0 ro",
            "P AsyncCommandKey%b asyncModifierKeyGetter @0x100 1.0.0 ro",
            "P AsyncOSKey%b asyncModifierKeyGetter @0x100 1.0.0 ro",
            "P AsyncControlKey%b asyncModifierKeyGetter @0x1000 1.0.0 ro",
            "P AsyncOptionKey%b asyncModifierKeyGetter @0x800 1.0.0 ro",
            "P AsyncAltKey%b asyncModifierKeyGetter @0x800 1.0.0 ro",
            "P MenuShortcutKey%b modifierKeyGetter @0xffffffff 1.0.0 ro",
            "P AlternateMenuShortcutKey%b modifierKeyGetter @0xfffffffe 1.0.0 ro",
            "P AsyncMenuShortcutKey%b asyncModifierKeyGetter @0xffffffff 1.0.0 ro",
            "P AsyncAlternateMenuShortcutKey%b asyncModifierKeyGetter @0xfffffffe 1.0.0 ro",
            "M AsyncKeyDown%b%o<_Keyboard>i4 (KeyCode As Integer) keyboardAsyncKeyDown 1.0.0",
            "M KeyName%s%o<_Keyboard>i4 (KeyCode As Integer) keyboardKeyName 1.0.0",
        } },
        { StyledTextDefinition, "StyledText", {
            "M Text%s%o<StyledText> () StyledTextGetter/StyledTextSetter 1.0.0",
            "M Bold%b%o<StyledText>i4i4 (Start As Integer, Length As Integer=1) StyledTextGetBold/StyledTextSetBold"
                " 1.0.0",
            "M Italic%b%o<StyledText>i4i4 (Start As Integer, Length As Integer=1)"
                " StyledTextGetItalic/StyledTextSetItalic 1.0.0",
            "M Underline%b%o<StyledText>i4i4 (Start As Integer, Length As Integer=1)"
                " StyledTextGetUnderline/StyledTextSetUnderline 1.0.0",
            "M Font%s%o<StyledText>i4i4 (Start As Integer, Length As Integer=1) StyledTextGetFont/StyledTextSetFont"
                " 1.0.0",
            "M Size%i4%o<StyledText>i4i4 (Start As Integer, Length As Integer=1) StyledTextGetSize/StyledTextSetSize"
                " 1.0.0",
            "M TextColor%c%o<StyledText>i4i4 (Start As Integer, Length As Integer=1)"
                " StyledTextGetColor/StyledTextSetColor 1.0.0",
            "M StyleRunCount%i4%o<StyledText> () StyledTextRunCountGetter 1.0.0",
            "M StyleRun%o<StyleRun>%o<StyledText>i4 (Index As Integer) StyledTextRunGetter 1.0.0",
            "M StyleRunRange%o<Range>%o<StyledText>i4 (Index As Integer) TextRangeGetter 1.0.0",
            "M InsertStyleRun%%o<StyledText>o<StyleRun>i4 (Run As StyleRun, Index As Integer) InsertStyledTextRun"
                " 1.0.0",
            "M AppendStyleRun%%o<StyledText>o<StyleRun> (Run As StyleRun) AppendStyledTextRun 1.0.0",
            "M RemoveStyleRun%%o<StyledText>i4 (Index As Integer) RemoveStyledTextRun 1.0.0",
            "M ParagraphCount%i4%o<StyledText> () StyledTextParagraphCountGetter 1.0.0",
            "M Paragraph%o<Paragraph>%o<StyledText>i4 (Index As Integer) StyledTextParagraphGetter 1.0.0",
            "M ParagraphAlignment%i4%o<StyledText>i4 (Index As Integer) -/StyledTextSetAlignment 1.0.0",
        } },
        { StyleRunDefinition, "StyleRun", {
            "P Bold%b boolGetter/boolSetter @0x18 1.0.0",
            "P Italic%b boolGetter/boolSetter @0x19 1.0.0",
            "P Underline%b boolGetter/boolSetter @0x1a 1.0.0",
            "P TextColor%c intGetter/intSetter @0x1c 1.0.0",
            "P Size%i4 intGetter/intSetter @0x24 1.0.0",
            "P Font%s stringGetter/stringSetter @0x20 1.0.0",
            "P Text%s stringGetter/stringSetter @0x28 1.0.0",
            "M StyleRun%%o<StyleRun>s (v As String=\"\") StyleRunTLConstructor 1.0.0",
        } },
        { RangeDefinition, "Range", {
            "P StartPos%i4 intGetter/intSetter @0x18 1.0.0",
            "P EndPos%i4 RangeEndPosGetter @0 1.0.0 ro",
            "P Length%i4 intGetter/intSetter @0x20 1.0.0",
        } },
        { ParagraphDefinition, "Paragraph", {
            "P Alignment%i4 intGetter/intSetter @0x24 1.0.0",
        } },
        { OLEObjectDefinition, "OLEObject", {
            "M OLEObject%%o<OLEObject>s (programID As String) OLEObjectProgramIDConstructor 1.0.0",
            "M OLEObject%%o<OLEObject>sb (programID As String, newInstance As Boolean)"
                " OLEObjectNewInstanceConstructor 1.0.0",
            "M Invoke%o<Variant>%o<OLEObject>s (name As String) OLEObjectInvoke 1.0.0",
            "M Invoke%%o<OLEObject>s (name As String) OLEObjectInvokeNoReturnValue 1.0.0",
            "M Invoke%o<Variant>%o<OLEObject>sa1o<Variant> (nameOfFunction As String, parameters() As Variant)"
                " OLEObjectInvokeWithParams 1.0.0",
            "M Invoke%%o<OLEObject>sa1o<Variant> (nameOfFunction As String, parameters() As Variant)"
                " OLEObjectInvokeWithParamsNoReturnValue 1.0.0",
            "M Value%o<Variant>%o<OLEObject>s (name As String) OLEObjectPropertyGetter/OLEObjectPropertySetter 1.0.0",
            "M Value%o<Variant>%o<OLEObject>sb (name As String, byvalue As Boolean)"
                " -/OLEObjectPropertySetterWithValue 1.0.0",
            "M Value%o<Variant>%o<OLEObject>sa1o<Variant> (name As String, parameters() As Variant)"
                " -/OLEObjectPropertySetterWithParameters 1.0.0",
            "M ValueArray%a1o<Variant>%o<OLEObject>s (name As String) OLEObjectPropertyArrayGetter 1.0.0",
            "M ValueArray%a1o<Variant>%o<OLEObject>sa1o<Variant> (name As String, parameters() As Variant)"
                " OLEObjectPropertyArrayWithParametersGetter 1.0.0",
            "M Operator_Lookup%%o<OLEObject>so<Variant> (memberName As String, ParamArray params As Variant)"
                " OLEObjectNoReturnOperatorLookup 1.0.0",
            "M Operator_Lookup%o<OLEObject>%o<OLEObject>so<Variant> (memberName As String, ParamArray params As"
                " Variant) OLEObjectOperatorLookup 1.0.0",
            "M Operator_Lookup%o<Variant>%o<OLEObject>so<Variant> (memberName As String, ParamArray params As"
                " Variant) -/OLEObjectOperatorLookupSetterWithParameters 1.0.0",
            "M Operator_Convert%o<Variant>%o<OLEObject> () OLEObjectOperatorConvert 1.0.0",
            "M Operator_Compare%i4%o<OLEObject>o<Variant> (variant As Variant) OLEObjectOperatorCompare 1.0.0",
            "M Operator_Add%o<Variant>%o<OLEObject>o<Variant> (variant As Variant) OLEObjectOperatorAdd 1.0.0",
            "M Operator_AddRight%o<Variant>%o<OLEObject>o<Variant> (variant As Variant) OLEObjectOperatorAddRight"
                " 1.0.0",
            "M Operator_Subtract%o<Variant>%o<OLEObject>o<Variant> (variant As Variant) OLEObjectOperatorSubtract"
                " 1.0.0",
            "M Operator_SubtractRight%o<Variant>%o<OLEObject>o<Variant> (variant As Variant)"
                " OLEObjectOperatorSubtractRight 1.0.0",
            "M Operator_Multiply%o<Variant>%o<OLEObject>o<Variant> (variant As Variant) OLEObjectOperatorMultiply"
                " 1.0.0",
            "M Operator_MultiplyRight%o<Variant>%o<OLEObject>o<Variant> (variant As Variant)"
                " OLEObjectOperatorMultiplyRight 1.0.0",
            "M Operator_Divide%o<Variant>%o<OLEObject>o<Variant> (variant As Variant) OLEObjectOperatorDivide 1.0.0",
            "M Operator_DivideRight%o<Variant>%o<OLEObject>o<Variant> (variant As Variant)"
                " OLEObjectOperatorDivideRight 1.0.0",
            "M Operator_IntegerDivide%o<Variant>%o<OLEObject>o<Variant> (variant As Variant)"
                " OLEObjectOperatorIntegerDivide 1.0.0",
            "M Operator_IntegerDivideRight%o<Variant>%o<OLEObject>o<Variant> (variant As Variant)"
                " OLEObjectOperatorIntegerDivideRight 1.0.0",
            "M Operator_Modulo%o<Variant>%o<OLEObject>o<Variant> (variant As Variant) OLEObjectOperatorModulo 1.0.0",
            "M Operator_ModuloRight%o<Variant>%o<OLEObject>o<Variant> (variant As Variant)"
                " OLEObjectOperatorModuloRight 1.0.0",
            "M Operator_Negate%o<Variant>%o<OLEObject> () OLEObjectOperatorNegate 1.0.0",
            "M Operator_And%o<Variant>%o<OLEObject>o<Variant> (variant As Variant) OLEObjectOperatorAnd 1.0.0",
            "M Operator_AndRight%o<Variant>%o<OLEObject>o<Variant> (variant As Variant) OLEObjectOperatorAnd 1.0.0",
            "M Operator_Or%o<Variant>%o<OLEObject>o<Variant> (variant As Variant) OLEObjectOperatorOr 1.0.0",
            "M Operator_OrRight%o<Variant>%o<OLEObject>o<Variant> (variant As Variant) OLEObjectOperatorOr 1.0.0",
            "M Operator_Not%o<Variant>%o<OLEObject> () OLEObjectOperatorNot 1.0.0",
            "M TypeName%s%o<OLEObject> () OLEObjectTypeName 1.0.0",
            "E EventTriggered (eventName as string, parameters() as variant) As variant 1.0.0",
        } },
        { OLEParameterDefinition, "OLEParameter", {
            "P PassByref%b boolGetter/boolSetter @0x18 1.0.0",
            "P Position%i4 intGetter/intSetter @0x1c 1.0.0",
            "P Type%i4 intGetter/intSetter @0x20 1.0.0",
            "M Value%o<Variant>%o<OLEParameter> () OLEParameterValueGetter/OLEParameterValueSetter 1.0.0",
            "M ValueArray%a1o<Variant>%o<OLEParameter> () -/OLEParameterValueArraySetter 1.0.0",
            "M ValueArray%a2o<Variant>%o<OLEParameter> () -/OLEParameterValueArraySetter 1.0.0",
        } },
    };
    // The table is a function static, so the reference stays good for the rest of the run and
    // callers can hold it without copying the rows.
    return s_classes;
}

// Each definition is turned into text and compared with its list, so a single check covers name,
// type, entries, parameter and flags together, and a failure prints both full lines.
TEST(ClassTableRows, EveryMemberIsTheRowItsClassMustHave)
{
    for (ClassRows const& expected : expected_classes()) {
        // The class name is attached to every failure raised in this turn of the loop. Without it,
        // a message such as member 3 would not tell which class it belongs to.
        SCOPED_TRACE(expected.name);
        ObjectDefinition* definition = expected.creator();
        // This must be an ASSERT because the lines below read through the pointer. It leaves the
        // whole test body, so when a creator returns null the classes after it are not compared in
        // that run.
        ASSERT_NE(definition, nullptr);
        // The text is turned into a std::string first so that the characters are compared and not
        // two pointers.
        EXPECT_EQ(text_of(definition->className), expected.name);
        std::vector<std::string> const rows = rows_of(definition);
        // The loop stops at the shorter list, so neither vector is read past its end when the
        // lengths differ. One lost member also makes the later ones differ: if Range lost EndPos,
        // member 1 would be Length set against EndPos, and the loop would end there. The first
        // line that differs is therefore the one to look at.
        for (size_t i = 0; i < rows.size() && i < expected.rows.size(); ++i)
            EXPECT_EQ(rows[i], expected.rows[i]) << "member " << i;
        // The loop above cannot see members beyond the shorter list, so one added or lost at the
        // very end shows only here. The check comes after the loop and does not stop the test, so
        // the row differences are reported along with the two counts.
        EXPECT_EQ(rows.size(), expected.rows.size());
    }
}

// Compiled code finds an entry by the name the row gives it: the function
// the symbol table binds to that name is the one the row calls.
TEST(ClassTableRows, EachEntryIsTheFunctionItsNameBinds)
{
    // The second argument is the address stored in the descriptor and the first is the name stored
    // beside it; the check ties the two together. Taking a plain void pointer lets the same lines
    // serve getters, setters and method functions.
    auto check = [](char const* name, void* function) {
        // A null name means that the member has no such entry, as with the setter of a read-only
        // property or the getter of ParagraphAlignment. There is nothing to look up then, and the
        // function is not looked at.
        if (!name)
            return;
        // This trace sits inside the one for the class, so a failure names both the class and the
        // entry.
        SCOPED_TRACE(name);
        // A member that gives a name must also give a function, and this holds whether or not the
        // symbol table has the name. It is an EXPECT, so the lookup below still runs after a
        // failure.
        EXPECT_NE(function, nullptr);
        // The addresses are compared only when the lookup returns an entry. A name it does not
        // find is not a failure here, and the null check above is then the only demand made on
        // that member.
        if (RelocEntry const* entry = FindRelocEntry(TALVstring::FromCString(name))) {
            EXPECT_EQ(entry->code, function);
        }
    };
    // The definitions are asked for again through the same creators, so this test does not depend
    // on the other one having run first.
    for (ClassRows const& expected : expected_classes()) {
        SCOPED_TRACE(expected.name);
        ObjectDefinition* definition = expected.creator();
        // Properties that share an accessor check the same pair again at each turn, as
        // SpecialFolder does with GetSpecialFolder. The repeats matter because each descriptor
        // stores its own copy of the name and the address, and a single one could be wrong.
        for (PropertyDescriptor const* p = definition->members; p; p = p->Next()) {
            check(p->getterName, p->getter);
            // The setter is checked apart from the getter, so a property that pairs the right
            // getter with the wrong setter still fails, with the setter's name in the trace.
            check(p->setterName, p->setter);
        }
        // Events are not walked in this test, since their descriptors give rows_of no entry name
        // to look up.
        for (MethodDescriptor const* m = definition->methods; m; m = m->Next()) {
            // The toc member holds the address that goes with the name in the same record, and it
            // is what must equal the code of the symbol table's entry. Two methods may name one
            // function: Serial's ReadError and WriteError both bind SerialError, and each is
            // checked.
            check(m->record.function.name, m->record.function.toc);
            // A method that can be assigned to keeps its setter in a second record. For the
            // Permissions overload with the class type, the function has no name, so the call
            // above returns at once and only this one checks anything.
            check(m->record.setter.name, m->record.setter.toc);
        }
    }
}

} // namespace
