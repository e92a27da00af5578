// runtime/application/background_step.cpp
//
// The hook through which the subsystems reach the program's background
// step.
#include "runtime/application/background_step.h"

namespace {

BackgroundStep g_step = nullptr;

} // namespace

void RuntimeSetBackgroundStep(BackgroundStep step) { g_step = step; }

void RuntimeTakeBackgroundStep()
{
    if (g_step)
        g_step();
}
