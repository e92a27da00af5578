// runtime/objects/property_streams.cpp
//
// Services on single objects that belong to no class: the property stream
// that sets many properties of a new object at once (_SetProperties), the
// event handler installed on one object instead of its class
// (_InstallInstanceEventHandler), and the swap of the object that stands
// for Self in event code.
//
// A property stream is a run of entries: a 16-bit big-endian index into the
// property table of the target's class, then the value in the form the
// first letter of the property's type code names (b: 1 byte, c: 3 bytes
// red, green, blue, d: 8-byte double, f: 4-byte single, i: 4-byte integer,
// s: 4-byte length and the bytes; all big-endian). The value is handed to
// the setter in the property's own type: an i1 property gets its byte
// setter, an i8 one its 64-bit setter, an f8 one its Double setter, so that
// no store is wider or of another type than the field. Nothing is read
// beyond the end of the text: an entry cut short stops the stream.
#include "runtime/objects/property_streams.h"

#include "runtime/error_reporter.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/memory/memory.h"
#include "runtime/strings/string_record.h"
#include "runtime/utility.h"

#include <cstring>
#include <string>

namespace {

constexpr char kRunctlModule[] = "runctl";
constexpr int32_t kLineIndexBeyondTable = 2599;
constexpr int32_t kLineReadOnly = 2602;
constexpr int32_t kLineIllegalType = 2732;
constexpr int32_t kLineCutShort = 2740;
constexpr int32_t kLineNilTarget = 2866;
constexpr int32_t kLineNoClass = 2867;
constexpr int32_t kLineImplemented = 2893;

// The bytes of the stream and the read position; every read checks the end.
struct StreamReader {
    uint8_t const* bytes;
    uint32_t length;
    uint32_t position;

    bool has(uint32_t count) const { return length - position >= count; }
    uint32_t big_endian(uint32_t count)
    {
        uint32_t value = 0;
        for (uint32_t i = 0; i < count; ++i)
            value = value << 8 | bytes[position++];
        return value;
    }
};

// The second "%"-separated field of a signature text.
std::string type_code(StringRecord* signature)
{
    char const* text = signature ? StringRecordCString(signature) : "";
    char const* start = std::strchr(text, '%');
    if (!start)
        return std::string();
    ++start;
    char const* end = std::strchr(start, '%');
    return end ? std::string(start, end) : std::string(start);
}

template <typename Value>
void call_setter(void* setter, void* generic, RuntimeObject* target, int32_t offset, Value value)
{
    void* const function = uintptr_t(setter) == RuntimeProperty::kDefaultAccessor ? generic : setter;
    reinterpret_cast<void (*)(RuntimeObject*, int32_t, Value)>(function)(target, offset, value);
}

// Integer values go to the setter of the field's width.
void set_integer(RuntimeProperty const& entry, std::string const& code, RuntimeObject* target, int64_t value)
{
    if (code == "i8" || code == "u8") {
        call_setter<int64_t>(entry.setter, reinterpret_cast<void*>(int64Setter), target, entry.fieldOffset,
                             value);
        return;
    }
    void* generic = reinterpret_cast<void*>(intSetter);
    if (code == "i1" || code == "u1")
        generic = reinterpret_cast<void*>(byteSetter);
    else if (code == "i2" || code == "u2")
        generic = reinterpret_cast<void*>(shortSetter);
    call_setter<int32_t>(entry.setter, generic, target, entry.fieldOffset, int32_t(value));
}

void set_floating(RuntimeProperty const& entry, std::string const& code, RuntimeObject* target, double value)
{
    if (code == "f4")
        call_setter<float>(entry.setter, reinterpret_cast<void*>(singleSetter), target, entry.fieldOffset,
                           float(value));
    else
        call_setter<double>(entry.setter, reinterpret_cast<void*>(doubleSetter), target, entry.fieldOffset,
                            value);
}

enum class EntryResult { Next, Stop };

void report_cut_short()
{
    ReportFailedAssertion(kRunctlModule, kLineCutShort, "0",
                          "Mass property input ends inside a value.");
}

// Applies one entry's value; the index has been read and checked.
EntryResult apply_value(StreamReader& in, RuntimeProperty const& entry, RuntimeObject* target)
{
    std::string const code = type_code(entry.signature);
    uint32_t size = 0;
    switch (code.empty() ? '\0' : code[0]) {
    case 'b': size = 1; break;
    case 'c': size = 3; break;
    case 'd': size = 8; break;
    case 'f': case 'i': case 's': size = 4; break;
    default:
        ReportFailedAssertion(kRunctlModule, kLineIllegalType, "0", "Illegal type in mass property input.");
        return EntryResult::Next;
    }
    if (!in.has(size)) {
        report_cut_short();
        return EntryResult::Stop;
    }
    switch (code[0]) {
    case 'b':
        call_setter<uint8_t>(entry.setter, reinterpret_cast<void*>(boolSetter), target, entry.fieldOffset,
                             in.big_endian(1) != 0);
        break;
    case 'c':
        call_setter<int32_t>(entry.setter, reinterpret_cast<void*>(intSetter), target, entry.fieldOffset,
                             int32_t(in.big_endian(3)));
        break;
    case 'd': {
        uint64_t bits = uint64_t(in.big_endian(4)) << 32;
        bits |= in.big_endian(4);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        set_floating(entry, code, target, value);
        break;
    }
    case 'f': {
        uint32_t const bits = in.big_endian(4);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        set_floating(entry, code, target, value);
        break;
    }
    case 'i':
        set_integer(entry, code, target, int32_t(in.big_endian(4)));
        break;
    case 's': {
        uint32_t const count = in.big_endian(4);
        if (!in.has(count)) {
            report_cut_short();
            return EntryResult::Stop;
        }
        TALVstring text = TALVstring::FromBytes(in.bytes + in.position, count, kEncodingUTF8);
        in.position += count;
        call_setter<StringRecord*>(entry.setter, reinterpret_cast<void*>(stringSetter), target,
                                   entry.fieldOffset, text.record());
        break;
    }
    }
    return EntryResult::Next;
}

// The entry points only forward: these keep values on the stack that make
// a frame realign, which an entry point must not do.
__attribute__((noinline)) void apply_stream(RuntimeObject* target, StringRecord* values)
{
    if (!target || !values || values->length == 0)
        return;
    RuntimeClass const* theClass = target->classPtr;
    if (!theClass)
        return;
    // The setters may free the target's last other reference to the text.
    TALVstring const hold = TALVstring::share(values);
    StreamReader in { reinterpret_cast<uint8_t const*>(StringRecordCString(values)), values->length, 0 };
    while (in.position < in.length) {
        if (!in.has(2)) {
            report_cut_short();
            return;
        }
        uint32_t const index = in.big_endian(2);
        if (index >= uint32_t(theClass->propertyCount)) {
            // The value's size is unknown without the entry: nothing after
            // it can be read as an entry.
            ReportFailedAssertion(kRunctlModule, kLineIndexBeyondTable, "destIndex < propTableCount");
            return;
        }
        RuntimeProperty const& entry = theClass->propertyTable[index];
        if (!entry.setter) {
            std::string message = "Assignment to read-only property ";
            message += entry.signature ? StringRecordCString(entry.signature) : "";
            ReportFailedAssertion(kRunctlModule, kLineReadOnly, "0", message.c_str());
            return;
        }
        if (apply_value(in, entry, target) == EntryResult::Stop)
            return;
    }
}

__attribute__((noinline)) void install_handler(RuntimeObject* target, StringRecord* eventName, void* handler)
{
    if (!target) {
        ReportFailedAssertion(kRunctlModule, kLineNilTarget, "target");
        return;
    }
    RuntimeClass const* theClass = target->classPtr;
    if (!theClass) {
        ReportFailedAssertion(kRunctlModule, kLineNoClass, "target->classPtr");
        return;
    }
    int32_t const count = theClass->eventCount;
    if (target->eventTable == theClass->eventTable && count > 0) {
        auto* copy = static_cast<EventTableEntry*>(
            RuntimeAllocateBlock(uint32_t(count) * uint32_t(sizeof(EventTableEntry))));
        std::memcpy(copy, theClass->eventTable, uint32_t(count) * sizeof(EventTableEntry));
        target->eventTable = copy;
    }
    char const* const name = eventName ? StringRecordCString(eventName) : "";
    for (int32_t i = count; i-- > 0;) {
        EventTableEntry& entry = target->eventTable[i];
        char const* const entryName = entry.name ? StringRecordCString(entry.name) : "";
        if (!EqualsIgnoringAsciiCase(entryName, name))
            continue;
        if (entry.vector) {
            std::string message = "Attempting to implement an event that was already implemented. Class ";
            message += theClass->name ? StringRecordCString(theClass->name) : "";
            message += ", Event ";
            message += name;
            ReportFailedAssertion(kRunctlModule, kLineImplemented, "NULL == target->eventTable[ctr].vector",
                                  message.c_str());
        }
        entry.vector = handler;
        return;
    }
}

} // namespace

extern "C" {

void RuntimeMassPropertySetter(RuntimeObject* target, StringRecord* values) { apply_stream(target, values); }

void RuntimeInstallInstanceEventHandler(RuntimeObject* target, StringRecord* eventName, void* handler)
{
    install_handler(target, eventName, handler);
}

RuntimeObject** RuntimeExchangeSelfAndMeObj(RuntimeObject** slot, RuntimeObject** save, RuntimeObject* object)
{
    *save = *slot;
    *slot = object;
    return slot;
}

void RuntimeExchangeSelfAndMe() { }
void RuntimeExchangeSelfAndMeClass() { }
void RectControlDefaultConstructor() { }

} // extern "C"
