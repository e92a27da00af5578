// plugins/script_entries.h
//
// The functions behind the script global methods (_ScriptExecute and the
// parameter-script family) and EnableMenuItems. A console program runs no
// scripts and has no menus: each does nothing and gives zero or nil.
#pragma once

#include "runtime/talvex_abi.h"

extern "C" {
void RuntimeScriptExecute(StringRecord* script);
void RuntimeAddStringScriptParam(StringRecord* value);
void RuntimeAddIntegerScriptParam(int32_t value);
void RuntimeCompleteParamScriptExecute();
StringRecord* RuntimeScriptFunction(StringRecord* script);
void RuntimeStartParamScript(StringRecord* script);
StringRecord* RuntimeCompleteParamScriptFunction();
void enableMenuItems();
}
