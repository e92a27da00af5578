// plugins/loading/plugin_loading.cpp
//
// Installation of the embedded plug-in libraries. A library's file name
// comes from the image; a name that is empty, cut short by its resource or
// holds a path separator names no file beside the application: on the NT
// family the library is then mapped from memory, on the other family it is
// skipped. A library that cannot be used is reported on standard error, one
// line naming it and why, and the next one is handled.
#include "plugins/loading/plugin_loading.h"

#include "files/folder_item/folder_item_win32.h"
#include "platform/files/file_system.h"
#include "platform/files/files.h"
#include "platform/process/last_error.h"
#include "platform/process/modules.h"
#include "platform/process/named_mutexes.h"
#include "platform/system/system_info.h"
#include "platform/text/nls.h"
#include "platform/windows/user_interface.h"
#include "plugins/entrypoints/plugin_entrypoints.h"
#include "plugins/loading/plugin_file_name.h"
#include "plugins/loader/memory_image_loader.h"
#include "plugins/registration/plugin_registration.h"
#include "runtime/application/shutdown_list.h"
#include "runtime/image/resource_manager.h"
#include "runtime/windows_helpers.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr char kPluginEntryName[] = "TALVPluginMain";
constexpr char kInstallMutexName[] = "TALVEX MUTEX";
constexpr DWORD kInstallMutexWait = 4000;   // milliseconds
constexpr char kCannotInstallMessage[] =
    "The application cannot continue because a needed file cannot be installed. You don't have "
    "appropriate permission to install the file.";
// Hidden and write-through: written library files are the runtime's own.
constexpr DWORD kLibraryFileAttributes = 0x80000002;
constexpr uint32_t kFolderApplicationData = 1006;
constexpr uint32_t kFolderWindows = 1027;

uint32_t g_install_value = 0;   // Win32InstallPlugins; read by nothing

struct EmbeddedPluginLibrary {
    uint8_t const* data;   // the DLL file image
    uint32_t size;
    TALVstring name;       // UTF-8; empty when the resource names no usable file
};

// The libraries in the order they are handled: the last resource first.
std::vector<EmbeddedPluginLibrary> embedded_libraries()
{
    std::vector<EmbeddedPluginLibrary> libraries;
    uint32_t const count = ResourceManagerGetCount();
    for (uint32_t i = 0; i < count; ++i) {
        ResourceManagerEntry const entry = ResourceManagerGetEntry(i);
        if (entry.type != kResourceTypePlugin || !entry.data || entry.size == 0)
            continue;
        uint32_t const n = entry.data[0];
        if (1 + n > entry.size)
            continue;   // the name runs past the resource: there is no library
        EmbeddedPluginLibrary library { entry.data + 1 + n, entry.size - 1 - n, {} };
        if (PluginFileNameIsUsable(entry.data + 1, n))
            library.name = TALVstring::FromBytes(entry.data + 1, n, kEncodingUTF8);
        libraries.insert(libraries.begin(), library);
    }
    return libraries;
}

// The application's folder, with its closing backslash; empty when the
// system does not tell it.
std::u16string application_folder()
{
    WCHAR path[1024];
    DWORD n = GetModuleFileNameW(nullptr, path, 1024);
    if (n == 0 || n >= 1024)
        return {};
    std::u16string folder(path, n);
    size_t slash = folder.find_last_of(u"\\/");
    return slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash + 1);
}

std::u16string utf16_of(TALVstring const& utf8)
{
    int const bytes = int(utf8.Length());
    int const units = MultiByteToWideChar(CP_UTF8, 0, utf8.CString(), bytes, nullptr, 0);
    std::u16string out(size_t(units > 0 ? units : 0), u'\0');
    if (units > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.CString(), bytes, out.data(), units);
    return out;
}

std::string encoded(std::u16string const& text, UINT codePage)
{
    int const n = int(text.size());
    int const bytes = n ? WideCharToMultiByte(codePage, 0, text.data(), n, nullptr, 0, nullptr, nullptr) : 0;
    std::string out(size_t(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(codePage, 0, text.data(), n, out.data(), bytes, nullptr, nullptr);
    return out;
}

// The system-encoding form of a path, for the ANSI calls of the other
// family.
std::string ansi_of(std::u16string const& path) { return encoded(path, CP_ACP); }

// The file name at the end of a path, in UTF-8.
std::string file_name_of(std::u16string const& path)
{
    size_t slash = path.find_last_of(u"\\/");
    return encoded(slash == std::u16string::npos ? path : path.substr(slash + 1), CP_UTF8);
}

void report_unusable(std::string const& name, std::string const& reason)
{
    std::fprintf(stderr, "The plug-in library %s cannot be used: %s\n",
                 name.empty() ? "without a name" : name.c_str(), reason.c_str());
    std::fflush(stderr);
}

bool file_exists(std::u16string const& path)
{
    DWORD const attributes = SystemIsWindowsNT() ? GetFileAttributesW(path.c_str())
                                                 : GetFileAttributesA(ansi_of(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES;
}

BOOL delete_file(std::u16string const& path)
{
    return SystemIsWindowsNT() ? DeleteFileW(path.c_str()) : DeleteFileA(ansi_of(path).c_str());
}

HANDLE create_file(std::u16string const& path, DWORD access, DWORD disposition)
{
    DWORD const share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    return SystemIsWindowsNT()
        ? CreateFileW(path.c_str(), access, share, nullptr, disposition, kLibraryFileAttributes, nullptr)
        : CreateFileA(ansi_of(path).c_str(), access, share, nullptr, disposition,
                      kLibraryFileAttributes, nullptr);
}

PluginRecord* start_library(void* module, bool fromMemory, PluginMainFunction main, uint32_t loadFlag)
{
    PluginRecord* record = PluginRecordConstructor();
    record->version = 1;
    record->reserved1 = record->reserved2 = -1;
    record->reserved3 = 0;
    record->registrationByte = 0;
    record->module = module;
    record->mappedFromMemory = fromMemory;
    record->loadFlag = loadFlag;
    main(&PluginEntrypointResolver);
    PluginSetCurrent(nullptr);
    return record;
}

// The shutdown object of the other family: unloads every library and
// deletes the library files this process wrote.
class PluginLibraryList final : public ShutdownObject {
public:
    PluginLibraryList() { s_current = this; }
    ~PluginLibraryList() override
    {
        for (PluginRecord* record = PluginListHead(); record; record = record->next) {
            if (!record->module)
                continue;
            if (record->mappedFromMemory)
                FreeImageFromMemory(static_cast<ImageModuleRecord*>(record->module));
            else
                FreeLibrary(static_cast<HMODULE>(record->module));
            record->module = nullptr;
            if (record->installedPath.Length())
                delete_file(utf16_of(record->installedPath));   // a file still in use stays
        }
        if (s_current == this)
            s_current = nullptr;
    }
    static PluginLibraryList* s_current;
};

PluginLibraryList* PluginLibraryList::s_current = nullptr;

bool g_install_folder_chosen = false;
FolderItemImp* g_install_folder = nullptr;

bool usable_folder(FolderItemImp* folder)
{
    return folder && folder->Exists() && folder->IsDirectory() && folder->IsWriteable();
}

// NT family: a file beside the application, else the resource's bytes.
void install_on_nt(std::vector<EmbeddedPluginLibrary> const& libraries, std::u16string const& folder)
{
    for (EmbeddedPluginLibrary const& library : libraries) {
        if (!folder.empty() && library.name.Length()) {
            std::u16string child = folder + utf16_of(library.name);
            if (file_exists(child)) {
                PluginLoadFromFile(child, 0, false);
                continue;
            }
        }
        PluginLoadFromMemory(library.data, library.size, 0, library.name.CString());
    }
}

// The other family: every library from a file, written into the install
// folder when none lies beside the application. A library that cannot be
// written ends the process.
void install_from_files(std::vector<EmbeddedPluginLibrary> const& libraries, std::u16string const& folder)
{
    if (!libraries.empty())
        new PluginLibraryList;   // owned by the shutdown list
    HANDLE mutex = CreateMutexA(nullptr, TRUE, kInstallMutexName);
    bool owned = mutex != nullptr;
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        // Goes on either way. A mutex abandoned by a process that ended while
        // it installed is ours as much as a released one: the files that
        // process wrote and nobody uses are deleted and written again.
        DWORD const waited = WaitForSingleObject(mutex, kInstallMutexWait);
        owned = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    FolderItemImp* install = PluginChooseInstallFolder();
    std::u16string installPath = install ? WideOf(install->GetAbsolutePath()) : u"";
    if (!installPath.empty() && installPath.back() != u'\\')
        installPath += u'\\';
    bool failed = false;
    for (EmbeddedPluginLibrary const& library : libraries) {
        if (folder.empty() || !library.name.Length()) {
            report_unusable(library.name.Length() ? library.name.CString() : "",
                            "its name names no file in the application's folder");
            continue;
        }
        std::u16string const name = utf16_of(library.name);
        std::u16string child = folder + name;
        bool installed = false;
        if (!file_exists(child)) {
            child = installPath + name;
            installed = true;
            if (!install || !PluginWriteLibraryFile(child, library.data, library.size)) {
                failed = true;
                break;
            }
        }
        PluginLoadFromFile(child, 0, installed);
    }
    if (failed) {
        MessageBoxA(nullptr, kCannotInstallMessage, nullptr, kMessageBoxIconError);
        if (owned)
            ReleaseMutex(mutex);
        if (mutex)
            CloseHandle(mutex);
        ExitProcess(0);
    }
    // The mutex stays owned until the process ends.
}

} // namespace

PluginRecord* PluginLoadFromFile(std::u16string const& path, uint32_t loadFlag, bool installed)
{
    HMODULE module = SystemIsWindowsNT() ? LoadLibraryW(path.c_str()) : LoadLibraryA(ansi_of(path).c_str());
    if (!module) {
        std::string reason = PlatformLibraryLoadFailure();
        if (reason.empty())
            reason = "error " + std::to_string(GetLastError());
        report_unusable(file_name_of(path), reason);
        PluginSetCurrent(nullptr);
        return nullptr;
    }
    auto main = reinterpret_cast<PluginMainFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, kPluginEntryName)));
    if (!main) {
        report_unusable(file_name_of(path), std::string("it exports no ") + kPluginEntryName);
        PluginSetCurrent(nullptr);
        return nullptr;
    }
    PluginRecord* record = start_library(module, false, main, loadFlag);
    if (installed) {
        std::string const utf8 = encoded(path, CP_UTF8);
        record->installedPath = TALVstring::FromBytes(utf8.data(), uint32_t(utf8.size()), kEncodingUTF8);
    }
    return record;
}

PluginRecord* PluginLoadFromMemory(void const* image, uint32_t size, uint32_t loadFlag, char const* name)
{
    ImageModuleRecord* module = LoadImageFromMemory(image, size);
    if (!module) {
        report_unusable(name ? name : "", ImageLoaderLastError());
        PluginSetCurrent(nullptr);
        return nullptr;
    }
    auto main = reinterpret_cast<PluginMainFunction>(FindImageExport(module, kPluginEntryName));
    if (!main) {
        // Stays mapped, as a library file without the entry stays loaded:
        // its attach has run, and what it set up may be in use.
        static std::vector<ImageModuleRecord*>& s_unused = *new std::vector<ImageModuleRecord*>;
        s_unused.push_back(module);
        report_unusable(name ? name : "", std::string("it exports no ") + kPluginEntryName);
        PluginSetCurrent(nullptr);
        return nullptr;
    }
    return start_library(module, true, main, loadFlag);
}

FolderItemImp* PluginChooseInstallFolder()
{
    if (g_install_folder_chosen)
        return g_install_folder;
    g_install_folder_chosen = true;
    FolderItemImp* application = FolderItemImpWin32FromPath(String(), true, false, nullptr);
    if (!application)
        return nullptr;
    FolderItemImp* candidates[] = { application->FindFolder(kFolderApplicationData), application,
                                    application->FindFolder(kFolderWindows) };
    for (FolderItemImp* candidate : candidates) {
        if (!g_install_folder && usable_folder(candidate))
            g_install_folder = candidate;
        else if (candidate)
            FolderItemImpDestroy(candidate);
    }
    return g_install_folder;
}

bool PluginWriteLibraryFile(std::u16string const& path, void const* bytes, uint32_t size)
{
    delete_file(path);   // may fail: the file may be in use
    HANDLE file = create_file(path, GENERIC_READ, OPEN_EXISTING);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);   // in use: taken as it is
        return true;
    }
    file = create_file(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool const whole = WriteFile(file, bytes, size, &written, nullptr) && written == size;
    CloseHandle(file);
    if (!whole)
        delete_file(path);   // a library cut short is none: nothing is left of it
    return whole;
}

void PluginInstallFolderResetForTesting()
{
    if (g_install_folder)
        FolderItemImpDestroy(g_install_folder);
    g_install_folder = nullptr;
    g_install_folder_chosen = false;
}

ShutdownObject* PluginLibraryListForTesting() { return PluginLibraryList::s_current; }

extern "C" {

void InstallEmbeddedPlugins()
{
    std::u16string const folder = application_folder();
    std::vector<EmbeddedPluginLibrary> const libraries = embedded_libraries();
    if (SystemIsWindowsNT())
        install_on_nt(libraries, folder);
    else
        install_from_files(libraries, folder);
    PluginFinishLoading(nullptr);
}

void LoadPlugins() { PluginFinishLoading(nullptr); }

void Win32InstallPlugins(uint32_t value) { g_install_value = value; }

} // extern "C"
