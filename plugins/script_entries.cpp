// plugins/script_entries.cpp: the script global methods and EnableMenuItems
// of a console program, which runs no scripts and has no menus.
#include "plugins/script_entries.h"

#include "plugins/fixed_answers/ui_entry_points.h"
#include "runtime/application/menu_enabling.h"

extern "C" {

void RuntimeScriptExecute(StringRecord*) { }
void RuntimeAddStringScriptParam(StringRecord*) { }
void RuntimeAddIntegerScriptParam(int32_t) { }
void RuntimeCompleteParamScriptExecute() { }
StringRecord* RuntimeScriptFunction(StringRecord*) { return nullptr; }
void RuntimeStartParamScript(StringRecord*) { }
StringRecord* RuntimeCompleteParamScriptFunction() { return nullptr; }
void enableMenuItems() { RuntimeUpdateMenuEnabling(RuntimeMenuEnablingState() != 0); }

} // extern "C"
