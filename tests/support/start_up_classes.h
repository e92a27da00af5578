// tests/support/start_up_classes.h
//
// Registers the built-in classes and modules once a process, as an image's
// entry code does: registering a module a second time is reported, so tests
// that need the classes share this one start-up.
#pragma once

#include "program/builtin_tables/builtin_class_groups.h"

inline void StartUpClassesOnce()
{
    static bool s_started = false;
    if (!s_started) {
        s_started = true;
        RuntimeInitExternalClasses();
    }
}
