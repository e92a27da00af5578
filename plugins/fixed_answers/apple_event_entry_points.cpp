// plugins/fixed_answers/apple_event_entry_points.cpp
//
// The members of the Apple-event classes and the object-specifier builders.
// A console program sends and receives no Apple events: getters and methods
// with a result answer 0, false, nil or 0.0, and setters, assignment forms,
// appends, initializers and finalizers do nothing. The arguments (the
// object, then a parameter, keyword, index or value) are not looked at; the
// functions are called in the C convention, so the caller's arguments need
// no counterpart here. Single and Double results come back on the FPU stack
// like any other of their type.
#include "plugins/fixed_answers/apple_event_entry_points.h"

extern "C" {
void* appleEventReplyStringGetter() { return nullptr; }
void* appleEventReplyBooleanGetter() { return nullptr; }
void* appleEventReplyIntegerGetter() { return nullptr; }
void* appleEventReply4CharCodeGetter() { return nullptr; }
void* appleEventReplyFolderItemGetter() { return nullptr; }
void* appleEventReplyObjSpecGetter() { return nullptr; }
void* appleEventReplyDescListGetter() { return nullptr; }
void* appleEventReplyRecordGetter() { return nullptr; }
void* appleEventPtrGetter() { return nullptr; }
void* appleEventGetIntParam() { return nullptr; }
void* appleEventGetBooleanParam() { return nullptr; }
void* appleEventGetStringParam() { return nullptr; }
void* appleEventGetMacTypeParam() { return nullptr; }
void* appleEventGetEnumeratedParam() { return nullptr; }
void* appleEventGetFolderItemParam() { return nullptr; }
void* appleEventGetDescListParam() { return nullptr; }
void* appleEventGetDescParam() { return nullptr; }
void* appleEventGetRecordParam() { return nullptr; }
void* appleEventSend() { return nullptr; }
void* appleEventDescListCount() { return nullptr; }
void* appleEventDescListGetIntItem() { return nullptr; }
void* appleEventDescListGetStrItem() { return nullptr; }
void* appleEventDescListGetFolderItemItem() { return nullptr; }
void* appleEventDescListGetRecordItem() { return nullptr; }
void* appleEventDescListGetBooleanItem() { return nullptr; }
void* appleEventDescListGetDescListItem() { return nullptr; }
void* appleEventDescListGetObjSpecItem() { return nullptr; }
void* aeTargetRemoteGetter() { return nullptr; }
void* aeTargetNameGetter() { return nullptr; }
void* aeTargetZoneGetter() { return nullptr; }
void* aeTargetComputerGetter() { return nullptr; }
void* aeTargetPortTypeGetter() { return nullptr; }
void* aeTargetNewAppleEvent() { return nullptr; }
void* getNamedObjectDescriptor() { return nullptr; }
void* getUniqueIDObjectDescriptor() { return nullptr; }
void* getOrdinalObjectDescriptor() { return nullptr; }
void* getIndexedObjectDescriptor() { return nullptr; }
void* getPropertyObjectDescriptor() { return nullptr; }
void* getStringComparisonObjectDescriptor() { return nullptr; }
void* getRangeObjectDescriptor() { return nullptr; }
void* getTestObjectDescriptor() { return nullptr; }
float appleEventReplySingleGetter() { return 0.0f; }
float appleEventGetSingleParam() { return 0.0f; }
double appleEventReplyDoubleGetter() { return 0.0; }
double appleEventGetDoubleParam() { return 0.0; }
void appleEventDestructor() { }
void appleEventRecordConstructor() { }
void appleEventDescListConstructor() { }
void appleEventItemDestructor() { }
void appleEventTemplateDestructor() { }
void appleEventReplyStringSetter() { }
void appleEventReplyBooleanSetter() { }
void appleEventReplyIntegerSetter() { }
void appleEventReply4CharCodeSetter() { }
void appleEventReplySingleSetter() { }
void appleEventReplyDoubleSetter() { }
void appleEventReplyFolderItemSetter() { }
void appleEventReplyObjSpecSetter() { }
void appleEventSetIntParam() { }
void appleEventSetSingleParam() { }
void appleEventSetDoubleParam() { }
void appleEventSetBooleanParam() { }
void appleEventSetStringParam() { }
void appleEventSetMacTypeParam() { }
void appleEventSetEnumeratedParam() { }
void appleEventSetFolderItemParam() { }
void appleEventSetDescParam() { }
void appleEventSetNullParam() { }
void appleEventLoadFromTemplate() { }
void appleEventDescListAppendInteger() { }
void appleEventDescListAppendString() { }
void appleEventDescListAppendFolderItem() { }
void appleEventDescListAppendRecord() { }
void appleEventDescListAppendBoolean() { }
void aeTemplateSetIntParam() { }
void aeTemplateSetStringParam() { }
void aeTemplateSetFolderItemParam() { }

} // extern "C"
