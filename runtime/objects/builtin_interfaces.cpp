// runtime/objects/builtin_interfaces.cpp
//
// The definitions of the built-in interfaces (methods only, 24-byte
// instances), the lookup of an interface method by name and the receiver
// lists. A parameter or result typed with another interface gets that
// interface's definition when the creator runs.
#include "runtime/objects/builtin_interfaces.h"

#include "runtime/objects/class_registry.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/objects.h"
#include "runtime/utility.h"

#include <cstring>
#include <string_view>

namespace {

// The same bit as kRecordFlagFirst. It has neither bit that MemberFlagsOf reads (0x4000 and
// 0x14000), so the user flags of an interface method come out as 0.
constexpr uint32_t kInterfaceMethodFlags = 0x4;

// Makes the record of a method without code: function and setter stay empty, because the
// implementing class supplies the functions. The parameters pointer is stored as it is, so the
// array must outlive the definition; the creators pass static arrays. count must match that array,
// since nothing here can check it.
MethodDefinition method(char const* name, TypeDescriptor const* result = nullptr,
                        ParameterDefinition* parameters = nullptr, int32_t count = 0)
{
    return { name, result, parameters, count, {}, {}, 0, kInterfaceMethodFlags, 0 };
}

// A plain by-value parameter: with flags 0 it is neither by reference nor optional, so the default
// value of 0 has no meaning here.
ParameterDefinition parameter(char const* name, TypeDescriptor const* type)
{
    return { name, type, 0, 0, 0, {} };
}

// The common start of an interface creator: false when the definition is
// built already (or being built), with the result in *out.
bool begin_interface(ObjectDefinition& definition, char const* name, ObjectDefinition** out)
{
    *out = &definition;
    // The name is tested rather than built, because DefinitionBegin sets the name at once while
    // built stays 0 until finish_interface. A creator reached again while it resolves its
    // parameter types therefore gets the unfinished definition back instead of starting over.
    if (definition.className.Length())
        return false;
    DefinitionBegin(&definition, name, sizeof(RuntimeObject), nullptr);
    definition.isInterface = 1;
    return true;
}

// N is deduced from the array, so the count handed to ClassAddMethods cannot differ from the
// table. Parameter and result types must be filled in before this call, because the method texts
// are made from them here.
template <size_t N>
ObjectDefinition* finish_interface(ObjectDefinition& definition, MethodDefinition (&methods)[N])
{
    ClassAddMethods(&definition, methods, int32_t(N));
    definition.built = 1;
    return &definition;
}

TypeDescriptor const* const kString = TypeOf(IntrinsicType::String);
TypeDescriptor const* const kInteger = TypeOf(IntrinsicType::Integer);
TypeDescriptor const* const kBoolean = TypeOf(IntrinsicType::Boolean);

// An interface with an add and a remove method for one receiver type.
ObjectDefinition* notifier(ObjectDefinition& definition, char const* name, char const* add,
                           char const* remove, ObjectDefinition* (*receiverType)(),
                           ParameterDefinition (&receiver)[1], MethodDefinition (&methods)[2])
{
    // The receiver and method arrays belong to the caller. If they were statics of this function,
    // all notifiers would share one receiver record, and building a second notifier would change
    // the parameter type of the first.
    ObjectDefinition* out;
    if (!begin_interface(definition, name, &out))
        return out;
    // receiverType is called only past the test above, so the receiver interface is requested when
    // the notifier is first built and not on later calls. The add and remove methods then share
    // this one record.
    receiver[0] = parameter("receiver", receiverType());
    methods[0] = method(add, nullptr, receiver, 1);
    methods[1] = method(remove, nullptr, receiver, 1);
    return finish_interface(definition, methods);
}

// The method name inside a signature: after its first "." if any, up to
// its first "%".
std::string_view signature_name(StringRecord const* signature)
{
    // A missing signature gives an empty name, which no non-empty method name matches.
    if (!signature)
        return {};
    // The text begins one byte into data and its size comes from the length field. The result is a
    // view into the record, so it is valid only as long as the signature is.
    std::string_view text(reinterpret_cast<char const*>(signature->data) + 1, signature->length);
    // For example, "A.Read%x%y" is first cut to "Read%x%y" and then to "Read". "Flush%" has no dot
    // and gives "Flush", and a text with neither mark is returned whole.
    if (size_t dot = text.find('.'); dot != std::string_view::npos)
        text.remove_prefix(dot + 1);
    if (size_t percent = text.find('%'); percent != std::string_view::npos)
        text = text.substr(0, percent);
    return text;
}

using ReceiverCall = void (*)(RuntimeObject* receiver);

// Calls one interface method on the receivers of a list. The function is called with the receiver
// alone, so this suits only methods without parameters or result.
void call_each(NotificationReceiverList* list, ObjectDefinition* interfaceDefinition, char const* name)
{
    // The lookup is repeated for each node because receivers may be of different classes. One
    // whose class does not offer the method is passed over without a report. The walk starts at
    // the head, so the receiver added last is called first.
    for (NotificationReceiverNode* node = list->head; node; node = node->next) {
        if (auto call = reinterpret_cast<ReceiverCall>(
                RuntimeLookupInterfaceMethod(node->receiver, interfaceDefinition, name)))
            call(node->receiver);
    }
}

} // namespace

extern "C" {

ObjectDefinition* ReadableDefinition()
{
    static ObjectDefinition s_definition;
    ObjectDefinition* out;
    if (!begin_interface(s_definition, "Readable", &out))
        return out;
    // The optional TextEncoding parameter of Read joins with the encoding classes.
    static ParameterDefinition count[] = { parameter("Count", kInteger) };
    // Table order matters: an InterfaceLink numbers its slots from 1 in the order of the
    // interface's methods, so Read is 1, EOF is 2 and ReadError is 3. Moving a row moves its slot.
    static MethodDefinition methods[] = {
        method("Read", kString, count, 1), method("EOF", kBoolean), method("ReadError", kBoolean),
    };
    return finish_interface(s_definition, methods);
}

ObjectDefinition* WriteableDefinition()
{
    static ObjectDefinition s_definition;
    ObjectDefinition* out;
    if (!begin_interface(s_definition, "Writeable", &out))
        return out;
    static ParameterDefinition text[] = { parameter("text", kString) };
    static MethodDefinition methods[] = {
        method("Write", nullptr, text, 1), method("Flush"), method("WriteError", kBoolean),
    };
    return finish_interface(s_definition, methods);
}

ObjectDefinition* PollableDefinition()
{
    static ObjectDefinition s_definition;
    ObjectDefinition* out;
    if (!begin_interface(s_definition, "_Pollable", &out))
        return out;
    // All defaults apply here: no result, no parameter array and a count of 0.
    static MethodDefinition methods[] = { method("_Poll") };
    return finish_interface(s_definition, methods);
}

ObjectDefinition* StringProviderDefinition()
{
    static ObjectDefinition s_definition;
    ObjectDefinition* out;
    if (!begin_interface(s_definition, "StringProvider", &out))
        return out;
    static MethodDefinition methods[] = { method("getString", kString) };
    return finish_interface(s_definition, methods);
}

ObjectDefinition* StringInterfaceDefinition()
{
    static ObjectDefinition s_definition;
    ObjectDefinition* out;
    if (!begin_interface(s_definition, "StringInterface", &out))
        return out;
    static ParameterDefinition text[] = { parameter("Str", kString) };
    static MethodDefinition methods[] = { method("setString", nullptr, text, 1) };
    return finish_interface(s_definition, methods);
}

ObjectDefinition* ListInterfaceDefinition()
{
    static ObjectDefinition s_definition;
    ObjectDefinition* out;
    if (!begin_interface(s_definition, "ListInterface", &out))
        return out;
    static ParameterDefinition data[1];
    // On a first call this may build two more definitions, since listDataProvider in turn asks for
    // tupleInterface. It has to come before finish_interface, which makes the text of BindList.
    data[0] = parameter("data", listDataProviderDefinition());
    static MethodDefinition methods[] = { method("BindList", nullptr, data, 1) };
    return finish_interface(s_definition, methods);
}

ObjectDefinition* BooleanProviderDefinition()
{
    static ObjectDefinition s_definition;
    ObjectDefinition* out;
    if (!begin_interface(s_definition, "BooleanProvider", &out))
        return out;
    // Reading and writing share one interface here, while for strings they are split between
    // StringProvider and StringInterface.
    static ParameterDefinition value[] = { parameter("value", kBoolean) };
    static MethodDefinition methods[] = {
        method("getBoolean", kBoolean), method("setBoolean", nullptr, value, 1),
    };
    return finish_interface(s_definition, methods);
}

ObjectDefinition* actionSourceDefinition()
{
    static ObjectDefinition s_definition;
    // Static because the method descriptors keep pointing at this record after the creator
    // returns. The method records themselves are copied by ClassAddMethods.
    static ParameterDefinition receiver[1];
    static MethodDefinition methods[2];
    return notifier(s_definition, "actionSource", "addActionNotificationReceiver",
                    "removeActionNotificationReceiver", actionNotificationReceiverDefinition,
                    receiver, methods);
}

ObjectDefinition* actionNotificationReceiverDefinition()
{
    static ObjectDefinition s_definition;
    ObjectDefinition* out;
    if (!begin_interface(s_definition, "actionNotificationReceiver", &out))
        return out;
    // NotificationReceiversPerformAction finds this method by its name. If one of the two names is
    // changed alone, the lookup returns nil and receivers are skipped silently.
    static MethodDefinition methods[] = { method("PerformAction") };
    return finish_interface(s_definition, methods);
}

ObjectDefinition* DataAvailableProviderDefinition()
{
    static ObjectDefinition s_definition;
    ObjectDefinition* out;
    if (!begin_interface(s_definition, "DataAvailableProvider", &out))
        return out;
    static MethodDefinition methods[] = { method("dataAvailable", kBoolean) };
    return finish_interface(s_definition, methods);
}

ObjectDefinition* dataNotifierDefinition()
{
    static ObjectDefinition s_definition;
    static ParameterDefinition receiver[1];
    static MethodDefinition methods[2];
    return notifier(s_definition, "dataNotifier", "addDataNotificationReceiver",
                    "removeDataNotificationReceiver", dataNotificationReceiverDefinition, receiver,
                    methods);
}

ObjectDefinition* dataNotificationReceiverDefinition()
{
    static ObjectDefinition s_definition;
    ObjectDefinition* out;
    if (!begin_interface(s_definition, "dataNotificationReceiver", &out))
        return out;
    // Without parameters, the call does not tell the receiver which source changed or how.
    static MethodDefinition methods[] = { method("dataChanged") };
    return finish_interface(s_definition, methods);
}

ObjectDefinition* listSelectionNotifierDefinition()
{
    static ObjectDefinition s_definition;
    static ParameterDefinition receiver[1];
    static MethodDefinition methods[2];
    return notifier(s_definition, "listSelectionNotifier", "addListSelectionNotificationReceiver",
                    "removeListSelectionNotificationReceiver",
                    listSelectionNotificationReceiverDefinition, receiver, methods);
}

ObjectDefinition* listSelectionNotificationReceiverDefinition()
{
    static ObjectDefinition s_definition;
    ObjectDefinition* out;
    if (!begin_interface(s_definition, "listSelectionNotificationReceiver", &out))
        return out;
    static MethodDefinition methods[] = { method("selectionChanging"), method("selectionChanged") };
    return finish_interface(s_definition, methods);
}

ObjectDefinition* bindingInterfaceDefinition()
{
    static ObjectDefinition s_definition;
    ObjectDefinition* out;
    if (!begin_interface(s_definition, "bindingInterface", &out))
        return out;
    // Both ends are typed as the root class Object, so the signature itself does not ask for a
    // particular interface at either end.
    static ParameterDefinition ends[2];
    ends[0] = parameter("source", ObjectClassDefinition());
    ends[1] = parameter("dest", ObjectClassDefinition());
    static MethodDefinition methods[] = { method("bind", nullptr, ends, 2) };
    return finish_interface(s_definition, methods);
}

ObjectDefinition* bindingPartInterfaceDefinition()
{
    static ObjectDefinition s_definition;
    ObjectDefinition* out;
    if (!begin_interface(s_definition, "bindingPartInterface", &out))
        return out;
    static ParameterDefinition part[] = { parameter("v", kString) };
    static MethodDefinition methods[1];
    methods[0] = method("getBoundPart", ObjectClassDefinition(), part, 1);
    return finish_interface(s_definition, methods);
}

ObjectDefinition* listDataProviderDefinition()
{
    static ObjectDefinition s_definition;
    ObjectDefinition* out;
    if (!begin_interface(s_definition, "listDataProvider", &out))
        return out;
    static ParameterDefinition row[] = { parameter("v", kInteger) };
    static MethodDefinition methods[2];
    methods[0] = method("GetCount", kInteger);
    // The result type is an interface, so its creator runs here, before the method texts are made.
    // This is why the rows are assigned one by one instead of being listed in an initializer.
    methods[1] = method("GetRow", tupleInterfaceDefinition(), row, 1);
    return finish_interface(s_definition, methods);
}

ObjectDefinition* listDataNotifierDefinition()
{
    static ObjectDefinition s_definition;
    static ParameterDefinition receiver[1];
    static MethodDefinition methods[2];
    return notifier(s_definition, "listDataNotifier", "addListDataNotificationReceiver",
                    "removeListDataNotificationReceiver", listDataNotificationReceiverDefinition,
                    receiver, methods);
}

ObjectDefinition* listDataNotificationReceiverDefinition()
{
    static ObjectDefinition s_definition;
    ObjectDefinition* out;
    if (!begin_interface(s_definition, "listDataNotificationReceiver", &out))
        return out;
    // One record serves both row methods, as each takes a single Integer. The reload method takes
    // none, which lets call_each call it.
    static ParameterDefinition row[] = { parameter("v", kInteger) };
    static MethodDefinition methods[] = {
        method("listDataInsertedRow", nullptr, row, 1), method("listDataRemovedRow", nullptr, row, 1),
        method("listDataReload"),
    };
    return finish_interface(s_definition, methods);
}

ObjectDefinition* tupleInterfaceDefinition()
{
    static ObjectDefinition s_definition;
    ObjectDefinition* out;
    if (!begin_interface(s_definition, "tupleInterface", &out))
        return out;
    static ParameterDefinition index[] = { parameter("v", kInteger) };
    static MethodDefinition methods[] = {
        method("FieldCount", kInteger), method("getIndString", kString, index, 1),
    };
    return finish_interface(s_definition, methods);
}

bool RuntimeObjectImplementsInterface(RuntimeObject* object, ObjectDefinition* definition)
{
    // RuntimeObjectIsa works on runtime classes, so the definition is first turned into its
    // RuntimeClass.
    return RuntimeObjectIsa(object, LookupObjectDefinition(definition));
}

void* RuntimeLookupInterfaceMethod(RuntimeObject* object, ObjectDefinition* interfaceDefinition,
                                   char const* name)
{
    // An object without a class is treated like no object: the result is nil, as it is for a
    // missing interface or an unknown name. Callers can't tell these cases apart and need just the
    // one test.
    if (!object || !object->classPtr)
        return nullptr;
    RuntimeClass* interfaceClass = LookupObjectDefinition(interfaceDefinition);
    if (!interfaceClass)
        return nullptr;
    RuntimeClass const* theClass = object->classPtr;
    InterfaceEntry const* found = nullptr;
    // Only the table of the object's own class is searched, with no walk up to its ancestors. The
    // loop has no break: if entries 0 and 2 both match, entry 2 is used.
    for (int32_t i = 0; i < theClass->interfaceCount; ++i) {
        if (theClass->interfaceTable[i].interfaceClass == interfaceClass)
            found = &theClass->interfaceTable[i];   // the last one counts
    }
    if (!found)
        return nullptr;
    // Here the first match wins, unlike in the loop above. Case is ignored, so "performaction"
    // finds "PerformAction". The function is returned untyped, and the caller must cast it to the
    // method's real parameters and result.
    for (int32_t k = 0; k < found->methodCount; ++k) {
        MethodEntry const& entry = found->methodTable[k];
        if (EqualsIgnoringAsciiCase(name, signature_name(entry.signature)))
            return entry.function;
    }
    return nullptr;
}

// Duplicates are not filtered: a receiver added twice has two nodes and two locks, is called twice
// per notification and needs two removals.
void NotificationReceiverAdd(NotificationReceiverList* list, RuntimeObject* receiver)
{
    auto* node = RuntimeNew<NotificationReceiverNode>();
    node->receiver = receiver;
    node->next = list->head;
    list->head = node;
    // This lock belongs to the node and is given back by NotificationReceiverRemove or
    // NotificationReceiverRemoveAll.
    RuntimeLockObject(receiver);
}

void NotificationReceiverRemove(NotificationReceiverList* list, RuntimeObject* receiver)
{
    // link points at the pointer that leads to the current node, so the head needs no special
    // case. Only the newest match goes: removing A from A, B, A leaves B, A. If the receiver is
    // not on the list, nothing changes.
    for (NotificationReceiverNode** link = &list->head; *link; link = &(*link)->next) {
        NotificationReceiverNode* node = *link;
        if (node->receiver == receiver) {
            *link = node->next;
            // The node is out of the list before the lock is released, so code that runs because
            // of the release finds the list consistent. The node is freed last, since its receiver
            // field is still read here.
            RuntimeUnlockObject(node->receiver);
            RuntimeDelete(node);
            return;
        }
    }
}

void NotificationReceiverRemoveAll(NotificationReceiverList* list)
{
    // The head is read again on each round and moved on before the release, so the list is valid
    // whenever a receiver is let go. It ends with a nil head and can be filled again.
    while (NotificationReceiverNode* node = list->head) {
        list->head = node->next;
        RuntimeUnlockObject(node->receiver);
        RuntimeDelete(node);
    }
}

void NotificationReceiversPerformAction(NotificationReceiverList* list)
{
    call_each(list, actionNotificationReceiverDefinition(), "PerformAction");
}

void NotificationReceiversListDataReload(NotificationReceiverList* list)
{
    // The row methods of this interface could not be sent this way, because they need an Integer
    // argument that call_each does not pass.
    call_each(list, listDataNotificationReceiverDefinition(), "listDataReload");
}

} // extern "C"
