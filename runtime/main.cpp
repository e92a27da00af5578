// runtime/main.cpp: the process entry of the runtime executable.
//
// Prepares the process-wide locks and the main thread's stack bounds (the
// exception search walks frames up to that stack top), loads and runs the
// appended application image, and ends with exit code 1 when no image could
// be run, so that a damaged or missing image never looks like a successful
// run.
#include "runtime/image_loader.h"
#include "runtime/memory.h"
#include "runtime/string_record.h"
#include "services/thread_scheduler.h"

int main()
{
    SmallBlockLockInit();
    StringLockInit();
    TALVInitStackChecker(0x40000, 0);
    if (LoadApplicationImage() == ImageRun::NotLoaded)
        return 1;
    return 0;
}
