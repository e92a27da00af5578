// debugger/debugger_views.cpp
//
// The IDE's inspection commands: memory reads and writes, strings,
// objects, Variants, array bounds, property getters by name, the stack
// walk, and the watch lists with their destroy hooks.
//
// Every address comes from the peer. Before anything is read or written
// through one, the range is probed (platform/process/memory_probe.h): a read that
// cannot be done sends no reply, a write that cannot be done is ignored.
// For strings, objects and arrays the records behind the address are
// probed as far as the view reads them.
#include "debugger/debugger_stub.h"
#include "debugger/wire_codecs.h"

#include "arrays/array_object.h"
#include "platform/process/memory_probe.h"
#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/image/symbol_table.h"
#include "runtime/memory/simple_vector.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_boundary.h"
#include "text/string_fields.h"
#include "text/variant/variant_conversions.h"
#include "text/variant/variant_values.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

constexpr int32_t kLineDefaultAccessor = 1023;
constexpr uint32_t kVarTypeObject = 9;
constexpr int32_t kMostArrayDimensions = 1024;

SimpleVector<uint32_t>& object_watch_list()
{
    static SimpleVector<uint32_t> s_list(0);
    return s_list;
}

SimpleVector<uint32_t>& array_watch_list()
{
    static SimpleVector<uint32_t> s_list(0);
    return s_list;
}

// ---- arguments and replies

TALVstring field_of(TALVstring const& arguments, int32_t index)
{
    return nthField(arguments, TALVstring::FromCString(" "), index);
}

uint32_t decode_word(TALVstring const& text)
{
    uint32_t value = 0;
    DebuggerDecodeHex(text, &value, 4);
    return value;
}

template <typename T>
T* as_pointer(uint32_t address)
{
    return reinterpret_cast<T*>(uintptr_t(address));
}

void reply(char const* word, TALVstring const& echo, TALVstring const& value)
{
    TALVstring text = echo;
    text.AppendCString(" ");
    text.Append(value);
    DebuggerSendMessage(word, text);
}

// ---- probes of the records behind an address

bool readable(void const* address, uint32_t size) { return PlatformMemoryReadable(address, size); }

bool readable_string(StringRecord const* record)
{
    if (!record)
        return true;
    if (!readable(record, sizeof(StringRecord)) || record->length > 0x7FFFFFF0u)
        return false;
    return readable(record->data, record->length + 2);
}

bool readable_object(RuntimeObject const* object)
{
    if (!object)
        return true;
    if (!readable(object, sizeof(RuntimeObject)))
        return false;
    RuntimeClass const* const theClass = object->classPtr;
    return theClass && readable(theClass, sizeof(RuntimeClass)) && readable_string(theClass->name);
}

bool readable_array(ArrayObject const* array)
{
    if (!readable(array, sizeof(ArrayObject)) || array->dimensions < 0 || array->dimensions > kMostArrayDimensions)
        return false;
    return readable(array, uint32_t(sizeof(ArrayObject) + 4 * array->dimensions))
        && readable(array->methodTable, kArraySlotCount * sizeof(void*));
}

TALVstring class_name_of(RuntimeObject const* object)
{
    return object && object->classPtr ? TALVstring::share(object->classPtr->name) : TALVstring();
}

// The object's address and, when there is one, a blank and its class name.
TALVstring object_text(RuntimeObject const* object)
{
    TALVstring text = DebuggerHex32(uint32_t(reinterpret_cast<uintptr_t>(object)));
    if (object) {
        text.AppendCString(" ");
        text.Append(class_name_of(object));
    }
    return text;
}

// The Variant text: the type code, then the object or the value as text.
TALVstring variant_text(RuntimeObject* variant)
{
    int32_t const type = VarType(variant);
    TALVstring text = DebuggerHex32(uint32_t(type));
    if (!variant)
        return text;
    text.AppendCString(" ");
    if (uint32_t(type) == kVarTypeObject) {
        RuntimeObject* const object = VariantToObject(variant);
        text.Append(object_text(object));
        RuntimeUnlockObject(object);
    } else {
        text.Append(DebuggerEncodeString(TALVstring::adopt(VariantToString(variant))));
    }
    return text;
}

// ---- memory reads and writes

template <uint32_t Size>
bool read_value(TALVstring arguments, char const* replyWord)
{
    void const* const address = as_pointer<void const>(decode_word(arguments));
    if (!readable(address, Size))
        return false;
    uint8_t bytes[Size];
    std::memcpy(bytes, address, Size);
    reply(replyWord, arguments, DebuggerEncodeHex(bytes, Size));
    return false;
}

bool command_db(TALVstring arguments) { return read_value<1>(arguments, "VAL8"); }
bool command_dh(TALVstring arguments) { return read_value<2>(arguments, "VAL16"); }
bool command_dw(TALVstring arguments) { return read_value<4>(arguments, "VAL32"); }
bool command_dl(TALVstring arguments) { return read_value<8>(arguments, "VAL64"); }

template <uint32_t Size>
bool write_value(TALVstring arguments)
{
    void* const address = as_pointer<void>(decode_word(field_of(arguments, 1)));
    if (!PlatformMemoryWritable(address, Size))
        return false;
    uint8_t bytes[Size];
    DebuggerDecodeHex(field_of(arguments, 2), bytes, Size);
    std::memcpy(address, bytes, Size);
    return false;
}

bool command_sb(TALVstring arguments) { return write_value<1>(arguments); }
bool command_sh(TALVstring arguments) { return write_value<2>(arguments); }
bool command_sw(TALVstring arguments) { return write_value<4>(arguments); }
bool command_sl(TALVstring arguments) { return write_value<8>(arguments); }

bool command_ds(TALVstring arguments)
{
    auto* const variable = as_pointer<StringRecord*>(decode_word(arguments));
    if (!readable(variable, sizeof *variable) || !readable_string(*variable))
        return false;
    reply("VALS", arguments, DebuggerEncodeString(TALVstring::share(*variable)));
    return false;
}

bool command_dss(TALVstring arguments)
{
    auto const* const address = as_pointer<uint8_t const>(decode_word(field_of(arguments, 1)));
    uint32_t const count = decode_word(field_of(arguments, 2));
    if (!address || !readable(address, count))
        return false;
    reply("VALSS", arguments, DebuggerEncodeString(TALVstring::FromBytes(address, count, kEncodingUnknown)));
    return false;
}

// The variable keeps one reference of its own to the new string; the old
// one is released only when it is a string record that can be read.
bool command_ss(TALVstring arguments)
{
    auto* const variable = as_pointer<StringRecord*>(decode_word(field_of(arguments, 1)));
    if (!PlatformMemoryWritable(variable, sizeof *variable))
        return false;
    TALVstring decoded = DebuggerDecodeString(field_of(arguments, 2));
    StringRecord* const old = *variable;
    *variable = decoded.leak();
    if (readable_string(old))
        RuntimeUnlockString(old);
    return false;
}

// ---- objects, Variants and arrays

bool command_do(TALVstring arguments)
{
    auto* const variable = as_pointer<RuntimeObject*>(decode_word(arguments));
    if (!variable || !readable(variable, sizeof *variable) || !readable_object(*variable))
        return false;
    reply("VALO", arguments, object_text(*variable));
    return false;
}

bool command_doc(TALVstring arguments)
{
    auto* const object = as_pointer<RuntimeObject>(decode_word(arguments));
    if (!object || !readable_object(object))
        return false;
    reply("VALOC", arguments, class_name_of(object));
    return false;
}

bool command_dv(TALVstring arguments)
{
    auto* const variable = as_pointer<RuntimeObject*>(decode_word(arguments));
    if (!variable || !readable(variable, sizeof *variable) || !readable_object(*variable))
        return false;
    reply("VALV", arguments, variant_text(*variable));
    return false;
}

bool command_dabb(TALVstring arguments)
{
    auto* const array = as_pointer<ArrayObject>(decode_word(arguments));
    if (!array || !readable_array(array))
        return false;
    TALVstring text = DebuggerHex32(uint32_t(reinterpret_cast<uintptr_t>(array->buffer)));
    int32_t const dimensions = RuntimeUBound2Param(array, -1);
    for (int32_t d = 1; d <= dimensions; ++d) {
        text.AppendCString(" ");
        text.Append(DebuggerHex32(uint32_t(RuntimeUBound2Param(array, d))));
    }
    reply("VALABB", arguments, text);
    return false;
}

// ---- property getters by name

struct GetterCall {
    void* getter;
    RuntimeObject* object;
    int32_t parameter;
};

// The second-to-last field of the name split at the separator, as the
// language's NthField counts (field 0 of a name without separator is "").
TALVstring second_to_last_field(TALVstring const& name, char const* separator)
{
    TALVstring const sep = TALVstring::FromCString(separator);
    return nthField(name, sep, countFields(name, sep) - 1);
}

bool find_property_getter(TALVstring const& arguments, GetterCall& call)
{
    call.object = as_pointer<RuntimeObject>(decode_word(field_of(arguments, 1)));
    TALVstring const name = field_of(arguments, 2);
    call.parameter = int32_t(decode_word(field_of(arguments, 3)));
    if (RelocEntry const* entry = FindRelocEntry(name)) {
        call.getter = entry->code;
        return true;
    }
    if (!call.object || !readable_object(call.object))
        return false;
    TALVstring key = second_to_last_field(name, ".");
    key.AppendCString("%");
    key.Append(second_to_last_field(name, "%"));
    key.AppendCString("%");
    RuntimeClass const* const theClass = call.object->classPtr;
    if (theClass->propertyCount <= 0
        || !readable(theClass->propertyTable, uint32_t(theClass->propertyCount) * sizeof(RuntimeProperty)))
        return false;
    for (int32_t i = 0; i < theClass->propertyCount; ++i) {
        RuntimeProperty const& property = theClass->propertyTable[i];
        if (!readable_string(property.signature)
            || TALVstring::CompareText(TALVstring::share(property.signature), key) != 0)
            continue;
        if (reinterpret_cast<uintptr_t>(property.getter) == RuntimeProperty::kDefaultAccessor) {
            ReportFailedAssertion(kDebuggerSupportModule, kLineDefaultAccessor,
                                  "searchProperty->getter != (void*)RuntimeProperty::kDefaultAccessor");
            return false;
        }
        call.getter = property.getter;
        return call.getter != nullptr;
    }
    return false;
}

template <typename Result>
Result call_getter(GetterCall const& call)
{
    return reinterpret_cast<Result (*)(RuntimeObject*, int32_t)>(call.getter)(call.object, call.parameter);
}

template <typename Result>
bool property_value(TALVstring arguments, char const* replyWord)
{
    GetterCall call {};
    if (!find_property_getter(arguments, call))
        return false;
    Result const value = call_getter<Result>(call);
    reply(replyWord, arguments, DebuggerEncodeHex(&value, sizeof value));
    return false;
}

bool command_dpvb(TALVstring arguments) { return property_value<uint8_t>(arguments, "VALPVB"); }
bool command_dpvh(TALVstring arguments) { return property_value<uint16_t>(arguments, "VALPVH"); }
bool command_dpvi(TALVstring arguments) { return property_value<uint32_t>(arguments, "VALPVI"); }
bool command_dpvl(TALVstring arguments) { return property_value<uint64_t>(arguments, "VALPVL"); }
bool command_dpvf(TALVstring arguments) { return property_value<float>(arguments, "VALPVF"); }
bool command_dpvd(TALVstring arguments) { return property_value<double>(arguments, "VALPVD"); }

bool command_dpvo(TALVstring arguments)
{
    GetterCall call {};
    if (!find_property_getter(arguments, call))
        return false;
    RuntimeObject* const object = call_getter<RuntimeObject*>(call);
    if (!object) {
        reply("VALPVO", arguments, DebuggerHex32(0));
        return false;
    }
    // Only the getter's result holds it: releasing it would destroy it.
    if (object->refCount <= 1)
        return false;
    reply("VALPVO", arguments, object_text(object));
    RuntimeUnlockObject(object);
    return false;
}

bool command_dpvv(TALVstring arguments)
{
    GetterCall call {};
    if (!find_property_getter(arguments, call))
        return false;
    RuntimeObject* const variant = call_getter<RuntimeObject*>(call);
    reply("VALPVV", arguments, variant_text(variant));
    RuntimeUnlockObject(variant);
    return false;
}

bool command_dpvs(TALVstring arguments)
{
    GetterCall call {};
    if (!find_property_getter(arguments, call))
        return false;
    TALVstring const value = TALVstring::adopt(call_getter<StringRecord*>(call));
    reply("VALPVS", arguments, DebuggerEncodeString(value));
    return false;
}

// ---- the stack

void send_frame(void* frame, void*)
{
    auto const* words = static_cast<uint32_t const*>(frame);
    if (words[0] == 0 || words[1] == 0)
        return;
    TALVstring name;
    uint32_t offset = 0;
    RuntimeLookupFrameMethod(frame, &name, &offset);
    TALVstring text = DebuggerHex32(words[0]);
    text.AppendCString(" ");
    text.Append(DebuggerEncodeString(name));
    text.AppendCString(" ");
    text.Append(DebuggerHex32(name.Length() ? offset : 0));
    DebuggerSendMessage("SFR", text);
}

bool command_sc(TALVstring)
{
    if (sHookFrame)
        RuntimeWalkStackFrames(sHookFrame, send_frame, nullptr);
    DebuggerSendMessage("SC", TALVstring());
    return false;
}

// ---- watch lists

bool list_contains(SimpleVector<uint32_t>& list, uint32_t address, uint32_t* index = nullptr)
{
    for (uint32_t i = 0; i < list.Count(); ++i) {
        if (list.At(i) == address) {
            if (index)
                *index = i;
            return true;
        }
    }
    return false;
}

bool watch_add(SimpleVector<uint32_t>& list, TALVstring const& arguments)
{
    uint32_t const address = decode_word(arguments);
    if (address && !list_contains(list, address))
        list.Append(address);
    return false;
}

bool watch_remove(SimpleVector<uint32_t>& list, TALVstring const& arguments)
{
    uint32_t index = 0;
    if (list_contains(list, decode_word(arguments), &index))
        list.RemoveAt(index);
    return false;
}

bool command_owls(TALVstring arguments) { return watch_add(object_watch_list(), arguments); }
bool command_owlr(TALVstring arguments) { return watch_remove(object_watch_list(), arguments); }
bool command_awls(TALVstring arguments) { return watch_add(array_watch_list(), arguments); }
bool command_awlr(TALVstring arguments) { return watch_remove(array_watch_list(), arguments); }

// The address as the language's Hex writes it: no leading zeros.
void send_destroyed(char const* word, uint32_t address)
{
    char text[12];
    std::snprintf(text, sizeof text, "%X", address);
    DebuggerSendMessage(word, TALVstring::FromCString(text));
}

DebuggerCommand const kViewCommands[] = {
    { "DB", command_db },       { "DH", command_dh },       { "DW", command_dw },
    { "DL", command_dl },       { "DS", command_ds },       { "DO", command_do },
    { "DV", command_dv },       { "DOC", command_doc },     { "DSS", command_dss },
    { "SB", command_sb },       { "SH", command_sh },       { "SW", command_sw },
    { "SL", command_sl },       { "SS", command_ss },       { "SC", command_sc },
    { "OWLS", command_owls },   { "OWLR", command_owlr },   { "AWLS", command_awls },
    { "AWLR", command_awlr },   { "DABB", command_dabb },   { "DPVB", command_dpvb },
    { "DPVH", command_dpvh },   { "DPVI", command_dpvi },   { "DPVL", command_dpvl },
    { "DPVF", command_dpvf },   { "DPVD", command_dpvd },   { "DPVO", command_dpvo },
    { "DPVV", command_dpvv },   { "DPVS", command_dpvs },
};

} // namespace

DebuggerCommand const* DebuggerFindViewCommand(TALVstring const& word)
{
    return DebuggerFindCommandIn(kViewCommands, std::size(kViewCommands), word);
}

extern "C" {

void DebuggerObjectDestroyed(RuntimeObject* object)
{
    uint32_t const address = uint32_t(reinterpret_cast<uintptr_t>(object));
    uint32_t index = 0;
    if (!list_contains(object_watch_list(), address, &index))
        return;
    object_watch_list().RemoveAt(index);
    send_destroyed("ODN", address);
}

void DebuggerArrayDestroyed(ArrayObject* array)
{
    uint32_t const address = uint32_t(reinterpret_cast<uintptr_t>(array));
    if (list_contains(array_watch_list(), address))
        send_destroyed("ADN", address);
}

} // extern "C"

uint32_t DebuggerObjectWatchCount() { return object_watch_list().Count(); }
uint32_t DebuggerArrayWatchCount() { return array_watch_list().Count(); }

void DebuggerClearWatchListsForTesting()
{
    object_watch_list().Clear();
    array_watch_list().Clear();
}
