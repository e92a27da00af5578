// runtime/objects/builtin_interfaces.h
//
// The built-in interfaces (Readable, Writeable, _Pollable and the
// data-binding interfaces), the binder classes that connect a data source to
// a destination, the lookup of an interface method by name, and the lists of
// notification receivers that sources keep (each receiver locked while it is
// on a list).
#pragma once

#include "runtime/objects/class_definitions.h"

extern "C" {
ObjectDefinition* ReadableDefinition();
ObjectDefinition* WriteableDefinition();
ObjectDefinition* PollableDefinition();

ObjectDefinition* StringProviderDefinition();
ObjectDefinition* StringInterfaceDefinition();
ObjectDefinition* ListInterfaceDefinition();
ObjectDefinition* BooleanProviderDefinition();
ObjectDefinition* actionSourceDefinition();
ObjectDefinition* actionNotificationReceiverDefinition();
ObjectDefinition* DataAvailableProviderDefinition();
ObjectDefinition* dataNotifierDefinition();
ObjectDefinition* dataNotificationReceiverDefinition();
ObjectDefinition* listSelectionNotifierDefinition();
ObjectDefinition* listSelectionNotificationReceiverDefinition();
ObjectDefinition* bindingInterfaceDefinition();
ObjectDefinition* bindingPartInterfaceDefinition();
ObjectDefinition* listDataProviderDefinition();
ObjectDefinition* listDataNotifierDefinition();
ObjectDefinition* listDataNotificationReceiverDefinition();
ObjectDefinition* tupleInterfaceDefinition();

ObjectDefinition* enablingBinderDefinition();
ObjectDefinition* actionBinderDefinition();
ObjectDefinition* stringBinderDefinition();
ObjectDefinition* listBinderDefinition();
// The seventeen data-binding interfaces and the four binders.
void RegisterBindingClasses();

void enablingBinderBind(RuntimeObject* binder, RuntimeObject* source, RuntimeObject* dest);
void enablingBinderReload(RuntimeObject* binder);
void actionBinderBind(RuntimeObject* binder, RuntimeObject* source, RuntimeObject* dest);
void stringBinderBind(RuntimeObject* binder, RuntimeObject* source, RuntimeObject* dest);
void stringBinderReload(RuntimeObject* binder);
void listBinderBind(RuntimeObject* binder, RuntimeObject* source, RuntimeObject* dest);

bool RuntimeObjectImplementsInterface(RuntimeObject* object, ObjectDefinition* definition);
// The function that implements the named method of the interface in the
// object's class (name compared ignoring case), or nil.
void* RuntimeLookupInterfaceMethod(RuntimeObject* object, ObjectDefinition* interfaceDefinition,
                                   char const* name);
}

// A binder's fields: source and destination, not locked.
struct BinderObject {
    RuntimeObject header;
    RuntimeObject* source;   // +24
    RuntimeObject* dest;     // +28
};
static_assert(sizeof(BinderObject) == 32, "binder instance");

struct NotificationReceiverNode {
    NotificationReceiverNode* next;
    RuntimeObject* receiver;   // one reference held
};

// A list of receivers, newest first; empty when head is nil.
struct NotificationReceiverList {
    NotificationReceiverNode* head { nullptr };
};

extern "C" {
void NotificationReceiverAdd(NotificationReceiverList* list, RuntimeObject* receiver);
void NotificationReceiverRemove(NotificationReceiverList* list, RuntimeObject* receiver);
void NotificationReceiverRemoveAll(NotificationReceiverList* list);
void NotificationReceiversPerformAction(NotificationReceiverList* list);
void NotificationReceiversListDataReload(NotificationReceiverList* list);
}
