// plugins/fixed_answers/apple_event_classes.h
//
// The creators of the six Apple-event classes and their registration, in
// start-up order.
#pragma once

#include "runtime/objects/class_definitions.h"

extern "C" {
ObjectDefinition* AppleEventDefinition();
ObjectDefinition* AppleEventRecordDefinition();
ObjectDefinition* AppleEventDescListDefinition();
ObjectDefinition* AppleEventObjectSpecifierDefinition();
ObjectDefinition* AppleEventTemplateDefinition();
ObjectDefinition* AppleEventTargetDefinition();
void RegisterAppleEventClasses();
}
