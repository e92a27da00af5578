// services/system/system_module.h
//
// The System module: host services reached through the global function
// System, which makes a new _SystemClass instance on every call; every
// member ignores the instance. Served here: the command line (see
// services/system/system_command_line.h), environment variables, the mouse
// button, the debug log and the members that answer fixed values in a
// console runtime. Log and _GetLocalizedString are in system_logger.h and
// localized_strings.h, the serial-port members in services/serial/.
#pragma once

#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

#include <cstdint>

ObjectDefinition* SystemClassDefinition();
ObjectDefinition* QuicktimeInstallStatusDefinition();

extern "C" {
RuntimeObject* getSystemObject();
// The value whole, however long; the empty string for an empty name or a
// missing variable. New reference.
StringRecord* SystemGetEnvVariable(RuntimeObject* self, StringRecord* name);
void SystemSetEnvVariable(RuntimeObject* self, StringRecord* name, StringRecord* value);
void SystemDebugLogger(RuntimeObject* self, StringRecord* message);
bool getMouseDown(RuntimeObject* self, int32_t parameter);
int32_t getMouseX(RuntimeObject* self, int32_t parameter);
int32_t getMouseY(RuntimeObject* self, int32_t parameter);
int32_t systemGetKeyScript(RuntimeObject* self, int32_t parameter);
void systemSetKeyScript(RuntimeObject* self, int32_t parameter, int32_t value);
uint32_t systemPixel(RuntimeObject* self, int32_t x, int32_t y);
bool systemGestalt(RuntimeObject* self, StringRecord* code, int32_t* result);
double SystemGetPenPressure(RuntimeObject* self, int32_t parameter);
int32_t SystemGetPenType(RuntimeObject* self, int32_t parameter);
bool SystemGetPenButton(RuntimeObject* self, int32_t index);
RuntimeObject* systemGetQTInstallStatus(RuntimeObject* self, int32_t parameter);
bool QTInstalledGetter(RuntimeObject* self, int32_t parameter);
}
