// services/system/system_logger.cpp: System.Log over the event log, with the
// desktop file (reached through the desktop's FolderItem) where there is
// none.
#include "services/system/system_logger.h"
#include "services/wide_units.h"

#include "files/folder_item/folder_item.h"
#include "files/special_folders/special_folders.h"
#include "platform/process/modules.h"
#include "platform/system/event_log.h"
#include "runtime/error_reporter.h"
#include "runtime/objects/objects.h"
#include "services/registry/registry_key.h"
#include "text/encodings/text_encoding.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Sends a message with a severity level to the Windows event log, or appends it to a text file on
// the desktop when the log or its functions cannot be reached. SystemLogger drives the work: the
// level becomes a name and an event type, the executable gives the source name, and the source is
// found or registered in the registry before the report is made. The log functions are looked up
// at run time and kept in one static binding.
constexpr char kModule[] = "RunSystem";

using RegisterEventSourceFn = HANDLE(WINAPI*)(LPCWSTR, LPCWSTR);
using ReportEventFn = BOOL(WINAPI*)(HANDLE, WORD, WORD, DWORD, void*, WORD, DWORD, LPCWSTR*, void*);
using DeregisterEventSourceFn = BOOL(WINAPI*)(HANDLE);

struct EventLogBinding {
    // Tells only that the library was loaded. A function it lacks leaves its pointer null, so
    // callers test the pointers themselves.
    bool bound = false;
    RegisterEventSourceFn registerSource = nullptr;
    ReportEventFn report = nullptr;
    DeregisterEventSourceFn deregister = nullptr;
};

EventLogBinding& binding()
{
    static EventLogBinding s_binding;
    // A failed load leaves bound false, and the next message tries again.
    if (!s_binding.bound) {
        HMODULE library = LoadLibraryA("AdvApi32.dll");
        if (library) {
            s_binding.bound = true;
            s_binding.registerSource
                = reinterpret_cast<RegisterEventSourceFn>(reinterpret_cast<void*>(GetProcAddress(library, "RegisterEventSourceW")));
            s_binding.report = reinterpret_cast<ReportEventFn>(reinterpret_cast<void*>(GetProcAddress(library, "ReportEventW")));
            s_binding.deregister = reinterpret_cast<DeregisterEventSourceFn>(
                reinterpret_cast<void*>(GetProcAddress(library, "DeregisterEventSource")));
        }
    }
    return s_binding;
}


// Each event source of the Application log is a subkey here, named after the source.
constexpr char kEventLogKey[] = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application";

} // namespace

char const* SystemLogLevelName(int32_t level)
{
    static char const* const kNames[] = { "Emergency", "Alert", "Critical", "Error", "Warning",
                                          "Notice",    "Information", "Debug", "Success" };
    // The names stand in level order, so 1004 picks index 4, "Warning". The range test keeps other
    // levels from indexing outside the table.
    return level >= 1000 && level <= 1008 ? kNames[level - 1000] : "Unknown Level";
}

uint16_t SystemLogEventType(int32_t level)
{
    if (level >= 1000 && level <= 1003)
        return EVENTLOG_ERROR_TYPE;
    if (level == 1004)
        return EVENTLOG_WARNING_TYPE;
    if (level == 1008)
        return EVENTLOG_SUCCESS;
    // Notice, information and debug end here, and so does a level outside 1000 to 1008.
    return EVENTLOG_INFORMATION_TYPE;
}

TALVstring SystemLogSourceName()
{
    std::vector<char16_t> path(4096, 0);
    DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    // A truncated path makes the call return the full buffer size, 4096; the minimum then keeps
    // 4095 units and leaves out the terminator. On failure the length is 0, the name stays empty
    // and the assertion below reports it.
    std::u16string name(path.data(), std::min<DWORD>(length, DWORD(path.size() - 1)));
    size_t slash = name.find_last_of(u"\\/");
    if (slash != std::u16string::npos)
        name.erase(0, slash + 1);
    if (name.empty()) {
        ReportFailedAssertion(kModule, 2092, "obj");
        return TALVstring();
    }
    // Only a dot exactly four units from the end counts: "Editor.exe" becomes "Editor", while
    // "tool.sh" stays whole.
    if (name.size() >= 4 && name[name.size() - 4] == u'.')
        name.resize(name.size() - 4);
    TALVstring text;
    text.SetUTF16(name.data(), uint32_t(name.size()));
    return text;
}

bool SystemLoggerRegisterSource(TALVstring const& name)
{
    RegistryKey application;
    if (!RegistryKeyOpen(&application, TALVstring::FromCString(kEventLogKey), false))
        return false;
    TALVstring ascii = RuntimeConvertStringEncoding(name, kEncodingASCII);
    bool done = false;
    // A source that already has its key is left as it is; the Userenv values are copied only into
    // a newly created one.
    if (RegistryKey* existing = RegistryKeyOpenSubKey(&application, ascii)) {
        RegistryKeyDelete(existing);
        done = true;
    } else if (RegistryKey* source = RegistryKeyCreateSubKey(&application, ascii)) {
        if (RegistryKey* userenv = RegistryKeyOpenSubKey(&application, TALVstring::FromCString("Userenv"))) {
            done = true;
            int32_t count = RegistryKeyValueCount(userenv);
            // The first value that cannot be read or written ends the copy and makes the result
            // false. A Userenv key without values counts as success.
            for (int32_t i = 0; i < count && done; ++i) {
                RegistryValue* value = RegistryKeyGetValueByIndex(userenv, i, false);
                done = value && RegistryKeySetValue(source, value);
                RegistryValueDelete(value);
            }
            RegistryKeyDelete(userenv);
        }
        RegistryKeyDelete(source);
    }
    // This key is a local object, so it is ended by its destructor, while the keys returned as
    // pointers go to RegistryKeyDelete.
    RegistryKeyDestructor(&application);
    return done;
}

// The desktop folder of the special folders, which this host has only where
// the user has one: without it there is nowhere to write and nothing to
// report.
void SystemLoggerWriteFile(TALVstring const& name, char const* levelName, TALVstring const& message)
{
    TALVstring utf8 = name.ToUTF8();
    std::string file_name(utf8.IsNil() ? "" : utf8.CString(), utf8.Length());
    // The name becomes one file in the desktop folder, never a path.
    if (file_name.empty() || file_name.find_first_of("/\\") != std::string::npos || file_name == "."
        || file_name == "..") {
        ReportFailedAssertion(kModule, 1942, "logFile");
        return;
    }
    // The desktop object is held until the end, and both ways out from here unlock it.
    RuntimeObject* const desktop = getDesktopFolder();
    if (!FolderItemGetImp(desktop)) {
        RuntimeUnlockObject(desktop);
        return;
    }
    std::string const log_file = file_name + ".log";
    TALVstring const log_name = TALVstring::FromBytes(log_file.data(), uint32_t(log_file.size()), kEncodingUTF8);
    RuntimeObject* const log = FolderChild(desktop, log_name.record());
    FolderItemImp* const imp = FolderItemGetImp(log);
    if (!imp) {
        ReportFailedAssertion(kModule, 1942, "logFile");
    } else {
        // An existing file is opened and positioned at its end, so earlier records are kept. Only
        // when the open gives no stream is a new file created.
        StreamMechanism* stream = imp->OpenDataFile(true, true);
        if (stream)
            stream->SetPosition(stream->GetLength());
        else
            stream = imp->CreateDataFile(TALVstring::FromCString("text"));
        if (stream) {
            // The record is put together first and written in one call: level 1004 with "disk
            // full" becomes "Warning: disk full" and a carriage return.
            std::string record = std::string(levelName) + ": ";
            record.append(message.IsNil() ? "" : message.CString(), message.Length());
            record.push_back('\r');
            stream->Write(reinterpret_cast<uint8_t const*>(record.data()), uint32_t(record.size()));
            stream->Flush();
            stream->Close();
            StreamMechanism::Destroy(stream);
        }
    }
    RuntimeUnlockObject(log);
    RuntimeUnlockObject(desktop);
}

// Chooses between the two destinations. An empty message is dropped before anything is looked up,
// so it neither registers a source nor creates a file.
extern "C" void SystemLogger(RuntimeObject*, int32_t level, StringRecord* message)
{
    TALVstring text = TALVstring::share(message);
    if (text.Length() == 0)
        return;
    char const* level_name = SystemLogLevelName(level);
    uint16_t type = SystemLogEventType(level);
    EventLogBinding& log = binding();
    TALVstring source = SystemLogSourceName();
    // A machine without a system log daemon has no event log to report to.
    if (!log.registerSource || !log.report || !log.deregister || !PlatformEventLogReachable()) {
        SystemLoggerWriteFile(source, level_name, text);
        return;
    }
    // When the application's own source cannot be set up, the message is still reported, under the
    // Userenv source.
    if (!SystemLoggerRegisterSource(source))
        source = TALVstring::FromCString("Userenv");
    std::u16string wide_source = WideUnitsOf(source);
    HANDLE handle = log.registerSource(nullptr, wide_source.c_str());
    if (!handle)
        return;
    std::u16string wide_message = WideUnitsOf(text);
    // The array only borrows the text, so wide_message has to live until the report call returns.
    LPCWSTR strings[] = { wide_message.c_str() };
    // Passes one string, with no user identifier and no raw data.
    log.report(handle, type, 0, 0xC00003E8, nullptr, 1, 0, strings, nullptr);
    log.deregister(handle);
}
