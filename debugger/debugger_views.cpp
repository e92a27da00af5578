// debugger/debugger_views.cpp
//
// The IDE's inspection commands: memory reads and writes, strings,
// objects, Variants, array bounds, property getters by name, the stack
// walk, and the watch lists with their destroy hooks.
//
// Every address comes from the peer. What is read or written through one
// is a byte copy that the memory probe allows (debugger/inspected_memory.h):
// a read that cannot be done sends no reply, a write that cannot be done is
// ignored. Nothing is called through what the IDE names unless the runtime
// made it: a Variant or the object of a property must be on the live-object
// list, an array must carry one of the runtime's array tables. A property
// getter runs inside the stub's own protected region, so that an exception
// it raises is caught and named here and goes nowhere else.
#include "debugger/debugger_stub.h"
#include "debugger/inspected_memory.h"
#include "debugger/wire_codecs.h"

#include "arrays/array_object.h"
#include "platform/process/memory_probe.h"
#include "runtime/application/console_output.h"
#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/image/symbol_table.h"
#include "runtime/memory/work_count.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_boundary.h"
#include "text/strings/string_fields.h"
#include "text/variant/variant_conversions.h"
#include "text/variant/variant_values.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>

extern "C" {
// debugger/protected_getter_call.S: body(argument) inside a protected
// region; the exception caught (one reference for the caller) or nil.
RuntimeObject* DebuggerCallProtected(void (*body)(void*), void* argument);
}

namespace {

constexpr int32_t kLineDefaultAccessor = 1023;
constexpr uint32_t kVarTypeObject = 9;

// A watch list: addresses, each at most once, at most kDebuggerMostWatches
// of them. An ordered set finds an address without scanning the list, so
// building a long list and every object's destruction, which looks its
// address up, cost a logarithm each.
class WatchList {
public:
    // False when the address is 0, already there, or the list is full.
    bool Add(uint32_t address)
    {
        if (!address || m_addresses.size() >= kDebuggerMostWatches)
            return false;
        return m_addresses.insert(address).second;
    }
    bool Remove(uint32_t address) { return !m_addresses.empty() && m_addresses.erase(address) != 0; }
    bool Contains(uint32_t address) const { return !m_addresses.empty() && m_addresses.count(address) != 0; }
    uint32_t Count() const { return uint32_t(m_addresses.size()); }
    void Clear() { m_addresses.clear(); }

private:
    struct CountingLess {
        bool operator()(uint32_t a, uint32_t b) const
        {
            CountWork(1);   // the lookups' comparisons
            return a < b;
        }
    };
    std::set<uint32_t, CountingLess> m_addresses;
};

WatchList& object_watch_list()
{
    static WatchList s_list;
    return s_list;
}

WatchList& array_watch_list()
{
    static WatchList s_list;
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

uint32_t address_of(void const* pointer) { return uint32_t(reinterpret_cast<uintptr_t>(pointer)); }

void reply(char const* word, TALVstring const& echo, TALVstring const& value)
{
    TALVstring text = echo;
    text.AppendCString(" ");
    text.Append(value);
    DebuggerSendMessage(word, text);
}

// The object's address and, when there is one, a blank and its class name;
// false when the name cannot be read.
bool object_text(uint32_t object, TALVstring& text)
{
    text = DebuggerHex32(object);
    if (!object)
        return true;
    TALVstring name;
    if (!DebuggerReadClassName(object, name))
        return false;
    text.AppendCString(" ");
    text.Append(name);
    return true;
}

// The Variant text: the type code, then the object or the value as text.
// Only for nil or a live object: the conversions call through its class.
TALVstring variant_text(RuntimeObject* variant)
{
    int32_t const type = VarType(variant);
    TALVstring text = DebuggerHex32(uint32_t(type));
    if (!variant)
        return text;
    text.AppendCString(" ");
    if (uint32_t(type) == kVarTypeObject) {
        RuntimeObject* const object = VariantToObject(variant);
        TALVstring shown;
        object_text(address_of(object), shown);
        text.Append(shown);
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
    uint8_t bytes[Size];
    if (!DebuggerReadMemory(bytes, decode_word(arguments), Size))
        return false;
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
    uint8_t bytes[Size];
    DebuggerDecodeHex(field_of(arguments, 2), bytes, Size);
    DebuggerWriteMemory(decode_word(field_of(arguments, 1)), bytes, Size);
    return false;
}

bool command_sb(TALVstring arguments) { return write_value<1>(arguments); }
bool command_sh(TALVstring arguments) { return write_value<2>(arguments); }
bool command_sw(TALVstring arguments) { return write_value<4>(arguments); }
bool command_sl(TALVstring arguments) { return write_value<8>(arguments); }

bool command_ds(TALVstring arguments)
{
    uint32_t record = 0;
    TALVstring text;
    if (!DebuggerReadValue(decode_word(arguments), record) || !DebuggerReadString(record, text))
        return false;
    reply("VALS", arguments, DebuggerEncodeString(text));
    return false;
}

bool command_dss(TALVstring arguments)
{
    uint32_t const address = decode_word(field_of(arguments, 1));
    uint32_t const count = decode_word(field_of(arguments, 2));
    if (!address || !PlatformMemoryReadable(as_pointer<void const>(address), count))
        return false;
    std::vector<uint8_t> bytes(count);
    if (!DebuggerReadMemory(bytes.data(), address, count))
        return false;
    reply("VALSS", arguments, DebuggerEncodeString(TALVstring::FromBytes(bytes.data(), count, kEncodingUnknown)));
    return false;
}

// The variable keeps one reference of its own to the new string. The old
// one is released only when it is a string record as the runtime keeps
// one: whatever else the variable held is left as it was.
bool command_ss(TALVstring arguments)
{
    uint32_t const variable = decode_word(field_of(arguments, 1));
    uint32_t old = 0;
    if (!DebuggerReadValue(variable, old) || !PlatformMemoryWritable(as_pointer<void>(variable), sizeof old))
        return false;
    TALVstring decoded = DebuggerDecodeString(field_of(arguments, 2));
    StringRecord* const stored = decoded.record();
    if (!DebuggerWriteMemory(variable, &stored, sizeof stored))
        return false;
    (void)decoded.leak();   // the variable's reference now
    if (DebuggerIsReleasableString(old))
        RuntimeUnlockString(as_pointer<StringRecord>(old));
    return false;
}

// ---- objects, Variants and arrays

bool command_do(TALVstring arguments)
{
    uint32_t const variable = decode_word(arguments);
    uint32_t object = 0;
    TALVstring text;
    if (!variable || !DebuggerReadValue(variable, object) || !object_text(object, text))
        return false;
    reply("VALO", arguments, text);
    return false;
}

bool command_doc(TALVstring arguments)
{
    uint32_t const object = decode_word(arguments);
    TALVstring name;
    if (!object || !DebuggerReadClassName(object, name))
        return false;
    reply("VALOC", arguments, name);
    return false;
}

bool command_dv(TALVstring arguments)
{
    uint32_t const variable = decode_word(arguments);
    uint32_t variant = 0;
    if (!variable || !DebuggerReadValue(variable, variant) || (variant && !DebuggerIsLiveObject(variant)))
        return false;
    reply("VALV", arguments, variant_text(as_pointer<RuntimeObject>(variant)));
    return false;
}

// The bounds as the array's header holds them, which is what its UBound
// slot answers: nothing is called through the address.
bool command_dabb(TALVstring arguments)
{
    uint32_t const array = decode_word(arguments);
    DebuggerArrayShape shape;
    if (!array || !DebuggerReadArrayShape(array, shape))
        return false;
    TALVstring text = DebuggerHex32(shape.buffer);
    for (int32_t bound : shape.upperBounds) {
        text.AppendCString(" ");
        text.Append(DebuggerHex32(uint32_t(bound)));
    }
    reply("VALABB", arguments, text);
    return false;
}

// ---- property getters by name

struct GetterCall {
    void* getter;
    RuntimeObject* object;
    int32_t parameter;
    TALVstring name;
};

// The second-to-last field of the name split at the separator, as the
// language's NthField counts (field 0 of a name without separator is "").
TALVstring second_to_last_field(TALVstring const& name, char const* separator)
{
    TALVstring const sep = TALVstring::FromCString(separator);
    return nthField(name, sep, countFields(name, sep) - 1);
}

// What a getter may be handed as its object: nil, or an object or array
// that the runtime made. Anything else could be called through.
bool callable_with(uint32_t object)
{
    DebuggerArrayShape shape;
    return object == 0 || DebuggerIsLiveObject(object) || DebuggerReadArrayShape(object, shape);
}

bool find_property_getter(TALVstring const& arguments, GetterCall& call)
{
    uint32_t const object = decode_word(field_of(arguments, 1));
    call.object = as_pointer<RuntimeObject>(object);
    call.name = field_of(arguments, 2);
    call.parameter = int32_t(decode_word(field_of(arguments, 3)));
    if (!callable_with(object))
        return false;
    if (RelocEntry const* entry = FindRelocEntry(call.name)) {
        call.getter = entry->code;
        return true;
    }
    // A live object: its class record and property table are the runtime's.
    if (!call.object || !DebuggerIsLiveObject(object) || !call.object->classPtr)
        return false;
    TALVstring key = second_to_last_field(call.name, ".");
    key.AppendCString("%");
    key.Append(second_to_last_field(call.name, "%"));
    key.AppendCString("%");
    RuntimeClass const* const theClass = call.object->classPtr;
    for (int32_t i = 0; i < theClass->propertyCount; ++i) {
        RuntimeProperty const& property = theClass->propertyTable[i];
        if (TALVstring::CompareText(TALVstring::share(property.signature), key) != 0)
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
struct TypedGetterCall {
    GetterCall const* call;
    Result result;
};

template <typename Result>
void run_getter(void* argument)
{
    auto* const typed = static_cast<TypedGetterCall<Result>*>(argument);
    GetterCall const& call = *typed->call;
    typed->result = reinterpret_cast<Result (*)(RuntimeObject*, int32_t)>(call.getter)(call.object, call.parameter);
}

// The getter is application code (or a runtime function) that may raise.
// Its exception is caught by the stub: the application's own handlers
// further out, where it is stopped, never see it, nor does the unhandled-
// exception policy, and the application goes on. It is named on the error
// stream, and the command sends no reply.
void report_getter_exception(GetterCall const& call, RuntimeObject* exception)
{
    TALVstring name;
    DebuggerReadClassName(address_of(exception), name);
    TALVstring text = TALVstring::FromCString("An exception of class ");
    text.Append(name);
    text.AppendCString(" was raised by ");
    text.Append(call.name);
    text.AppendCString(", which the debugger called; the debugger caught it, and the application goes on.");
    RuntimeConsolePrintError(text.record());
}

template <typename Result>
bool call_getter(GetterCall const& call, Result& result)
{
    TypedGetterCall<Result> typed { &call, Result() };
    if (RuntimeObject* const caught = DebuggerCallProtected(run_getter<Result>, &typed)) {
        report_getter_exception(call, caught);
        RuntimeUnlockObject(caught);
        return false;
    }
    result = typed.result;
    return true;
}

template <typename Result>
bool property_value(TALVstring arguments, char const* replyWord)
{
    GetterCall call {};
    Result value {};
    if (!find_property_getter(arguments, call) || !call_getter(call, value))
        return false;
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
    RuntimeObject* object = nullptr;
    if (!find_property_getter(arguments, call) || !call_getter(call, object))
        return false;
    if (!object) {
        reply("VALPVO", arguments, DebuggerHex32(0));
        return false;
    }
    // Only the getter's result holds it: releasing it would destroy it.
    if (object->refCount <= 1)
        return false;
    TALVstring text;
    object_text(address_of(object), text);
    reply("VALPVO", arguments, text);
    RuntimeUnlockObject(object);
    return false;
}

bool command_dpvv(TALVstring arguments)
{
    GetterCall call {};
    RuntimeObject* variant = nullptr;
    if (!find_property_getter(arguments, call) || !call_getter(call, variant))
        return false;
    reply("VALPVV", arguments, variant_text(variant));
    RuntimeUnlockObject(variant);
    return false;
}

bool command_dpvs(TALVstring arguments)
{
    GetterCall call {};
    StringRecord* record = nullptr;
    if (!find_property_getter(arguments, call) || !call_getter(call, record))
        return false;
    TALVstring const value = TALVstring::adopt(record);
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

bool watch_add(WatchList& list, TALVstring const& arguments)
{
    list.Add(decode_word(arguments));
    return false;
}

bool watch_remove(WatchList& list, TALVstring const& arguments)
{
    list.Remove(decode_word(arguments));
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
    if (object_watch_list().Remove(address))
        send_destroyed("ODN", address);
}

void DebuggerArrayDestroyed(ArrayObject* array)
{
    uint32_t const address = uint32_t(reinterpret_cast<uintptr_t>(array));
    if (array_watch_list().Contains(address))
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
