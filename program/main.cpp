// program/main.cpp: the process entry of the runtime executable.
//
// Keeps what the application needs later (the script code of the user's
// language, the arguments), prepares the process-wide locks, initialises the
// runtime, loads and runs the appended application image, and returns the
// application's exit code. It ends with exit code 1 when no image could be
// run, so that a damaged or missing image never looks like a successful run.
#include "files/data_file/data_file.h"
#include "platform/system/system_info.h"
#include "program/application/console_application.h"
#include "runtime/application/application.h"
#include "runtime/image/image_loader.h"
#include "runtime/memory/memory.h"
#include "runtime/strings/string_record.h"
#include "services/timers/win_timer_service.h"

int main(int argc, char** argv)
{
    RuntimeSetSystemScriptCode(ScriptCodeOfLanguage(GetUserDefaultLangID()));
    RuntimeSetProcessArguments(argc, argv);
    WinTimerRegisterClass();
    SmallBlockLockInit();
    StringLockInit();
    DataFileInitializeLock();
    RuntimeInitialize();
    if (LoadApplicationImage() == ImageRun::NotLoaded)
        return 1;
    return RuntimeProcessExitCode();
}
