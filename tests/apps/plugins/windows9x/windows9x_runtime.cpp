// tests/apps/plugins/windows9x/windows9x_runtime.cpp
//
// The runtime executable of the test applications that run as on the other
// Windows family: the whole runtime, with the platform's version answer
// turned to that family before anything asks it.
#include "platform/system/system_info.h"

namespace {

struct OtherFamily {
    OtherFamily() { PlatformReportWindows9xForTesting(true); }
} const s_other_family;

} // namespace
