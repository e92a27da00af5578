// runtime/objects/property_streams.h
//
// _SetProperties (a property stream applied to one object),
// _InstallInstanceEventHandler (a handler for one object's event) and the
// exchange of the object that stands for Self in event code.
#pragma once

#include "runtime/talvex_abi.h"

extern "C" {
void RuntimeMassPropertySetter(RuntimeObject* target, StringRecord* values);
// Gives the target a private event table (once) and installs the handler
// in its most derived event of that name.
void RuntimeInstallInstanceEventHandler(RuntimeObject* target, StringRecord* eventName, void* handler);
// Keeps the slot's content in save, stores the object in the slot; takes
// and drops no reference. Returns the slot.
RuntimeObject** RuntimeExchangeSelfAndMeObj(RuntimeObject** slot, RuntimeObject** save, RuntimeObject* object);
// Nothing to do in a console program.
void RuntimeExchangeSelfAndMe();
void RuntimeExchangeSelfAndMeClass();
void RectControlDefaultConstructor();
}
