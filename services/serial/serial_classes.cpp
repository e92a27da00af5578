// services/serial/serial_classes.cpp: the Serial and SerialPort classes,
// the serial list and its poll from the idle pass.
#include "services/serial/serial_control.h"

#include "arrays/array_object.h"
#include "runtime/application/pollables.h"
#include "runtime/error_reporter.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/builtin_interfaces.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "text/encodings/text_encoding_objects.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

// The shared polling task of the network layer, bound where the build has it.
extern "C" void NetworkPollTimerAcquire() __attribute__((weak));
// Being weak, both functions have a null address when nothing defines them, so the initializer and
// the finalizer test the address before the call. Acquire and release pair up once per Serial
// object.
extern "C" void NetworkPollTimerRelease() __attribute__((weak));

namespace {

// The module name that check() passes with a failed assertion.
constexpr char kModule[] = "runSerial";

// Head of the list linked through mNext, newest object first. The list holds no references: the
// initializer links an object in and the finalizer must unlink it, or the next poll would walk
// into freed memory.
SerialControl* sSerialList = nullptr;
// A count rather than a flag, so that holds can nest. serialTick does nothing while it is above 0.
int32_t sSerialEventHold = 0;

// Valid only because the RuntimeObject header is the first member of SerialControl, which makes
// both addresses the same.
SerialControl* control_of(RuntimeObject* object) { return reinterpret_cast<SerialControl*>(object); }

// Reports a nil object and returns false, so that the caller can leave with a neutral result. The
// line is a literal chosen at the call, not __LINE__, so moving code in this file does not change
// what is reported.
bool check(RuntimeObject* object, int32_t line, char const* message = nullptr)
{
    if (object)
        return true;
    ReportFailedAssertion(kModule, line, "ctl", message);
    return false;
}

// The serial list is polled from the idle pass while it has members.
struct SerialListPoll final : PollableObject {
    void Poll() override { RunFireSerial(); }
};
SerialListPoll g_list_poll;
// True while g_list_poll is registered. The initializer and the finalizer use it to add the poll
// once for the first object and remove it once after the last.
bool g_list_polled = false;

// ---- buffers

TALVstring buffer_of(StringRecord* record) { return TALVstring::share(record); }

// Takes over the value's reference and stores nil for an empty value, so a null test on mOutput is
// also the test for nothing left to send. The old record is released last, once the field no
// longer points to it.
void set_buffer(StringRecord*& field, TALVstring value)
{
    StringRecord* old = field;
    field = value.Length() ? value.leak() : nullptr;
    if (old)
        StringRecordRelease(old);
}

// Removes the bytes the driver has accepted. With 10 bytes buffered and a count of 4 the last 6
// stay; a count of 10 leaves nil. A count of 0 or less changes nothing, so a driver result can be
// passed in unchecked.
void drop_front(StringRecord*& field, int32_t count)
{
    if (count > 0)
        set_buffer(field, TALVstring::MidToEnd(buffer_of(field), count));
}

// A nil encoding is what an omitted optional argument gives, and the text is then tagged as of
// unknown encoding. The bytes themselves are not converted.
uint32_t encoding_of(RuntimeObject* encoding) { return encoding ? GetEncodingFromTEObject(encoding) : kEncodingUnknown; }

// The next `count` unread input bytes as a new string tagged with the
// encoding; nil for none. They stay unread.
StringRecord* input_text(SerialInput const& input, uint32_t count, RuntimeObject* encoding)
{
    // Returning before the pointer is formed means an empty buffer is not asked for its data.
    if (count == 0)
        return nullptr;
    uint8_t const* bytes = input.Items().Data() + input.ReadPosition();
    return TALVstring::FromBytes(bytes, count, encoding_of(encoding)).leak();
}

// AppendSlots reserves the room behind the unread bytes and the copy fills it. When it returns
// null nothing is copied.
void append_input(SerialInput& input, TALVstring const& bytes)
{
    if (uint8_t* room = input.AppendSlots(bytes.Length()))
        std::memcpy(room, bytes.Bytes(), bytes.Length());
}

// ---- events

EventDefinition g_events[] = {
    { 0x4, "DataAvailable", nullptr, nullptr, nullptr, 0 },
    { 0x4, "Error", nullptr, nullptr, nullptr, 0 },
    { 0x4, "LineStateChanged", "changedLines() as Integer", nullptr, nullptr, 0 },
};

// The index is a position in g_events: 0 DataAvailable, 1 Error, 2 LineStateChanged. The callers
// use these numbers directly, so the order of that table must not change. The result can be nil,
// which the callers test before calling it.
void* handler_of(RuntimeObject* object, int index)
{
    LookupObjectDefinition(SerialDefinition());   // numbers the events
    return ObjectGetEventInstance(object, g_events[index].descriptor);
}

// Calls the handler with the object as its one argument, so it suits DataAvailable and Error.
// LineStateChanged also takes an array and is called from FireLineChangedEvent instead.
void fire_plain(RuntimeObject* object, int index)
{
    if (auto handler = reinterpret_cast<void (*)(RuntimeObject*)>(handler_of(object, index)))
        handler(object);
}

// Compares addresses and does not read through ctl, so it can be asked about an object that may
// already be destroyed.
bool in_list(SerialControl* ctl)
{
    for (SerialControl* s = sSerialList; s; s = s->mNext)
        if (s == ctl)
            return true;
    return false;
}

// ---- class tables

#define SP_FIELD(name) int32_t(offsetof(SerialControl, name))
// Shared by the rows below to keep the table short.
TypeDescriptor const* const g_integer = TypeOf(IntrinsicType::Integer);
TypeDescriptor const* const g_boolean = TypeOf(IntrinsicType::Boolean);

// The last argument of a row is what its accessor receives: a byte offset for the plain field
// accessors, a line index for LineStateGetter and LineStateSetter. DataSetReady passes 5 because
// LineDSR is 32, which is 1 << 5. The accessor must match the width of the field, as with
// shortGetter for the int16_t mBits and intGetter for mBaud.
PropertyDefinition g_properties[] = {
    CLASS_TABLE_PROPERTY(4, "Baud", g_integer, intGetter, intSetter, SP_FIELD(mBaud)),
    CLASS_TABLE_PROPERTY(4, "Bits", g_integer, shortGetter, shortSetter, SP_FIELD(mBits)),
    CLASS_TABLE_PROPERTY(4, "Stop", g_integer, shortGetter, shortSetter, SP_FIELD(mStop)),
    CLASS_TABLE_PROPERTY(4, "Parity", g_integer, shortGetter, shortSetter, SP_FIELD(mParity)),
    CLASS_TABLE_PROPERTY(0x8004, "Port", g_integer, shortGetter, shortSetter, SP_FIELD(mPort)),
    CLASS_TABLE_PROPERTY(4, "XON", g_boolean, boolGetter, boolSetter, SP_FIELD(mXONFlow)),
    CLASS_TABLE_PROPERTY(4, "DTR", g_boolean, boolGetter, boolSetter, SP_FIELD(mDTRFlow)),
    CLASS_TABLE_PROPERTY(4, "CTS", g_boolean, boolGetter, boolSetter, SP_FIELD(mCTSFlow)),
    CLASS_TABLE_PROPERTY(4, "DataTerminalReady", g_boolean, LineStateGetter, LineStateSetter, 0),
    CLASS_TABLE_PROPERTY(4, "RequestToSend", g_boolean, LineStateGetter, LineStateSetter, 1),
    CLASS_TABLE_READ_ONLY_AT(0x84, "ClearToSend", g_boolean, LineStateGetter, 2),
    CLASS_TABLE_READ_ONLY_AT(0x84, "DataSetReady", g_boolean, LineStateGetter, 5),
    CLASS_TABLE_READ_ONLY_AT(0x84, "DataCarrierDetect", g_boolean, LineStateGetter, 3),
    CLASS_TABLE_READ_ONLY_AT(0x84, "RingIndicator", g_boolean, LineStateGetter, 4),
    CLASS_TABLE_PROPERTY(5, "SerialPort", nullptr, objGetter, objSetter, SP_FIELD(mSerialPort)),
    CLASS_TABLE_READ_ONLY_AT(5, "Win32DriverHandle", g_integer, GetWin32DriverHandle, 0),
    CLASS_TABLE_READ_ONLY_AT(5, "MacInDriverRefNum", g_integer, GetMacInputDriverRef, 0),
    CLASS_TABLE_READ_ONLY_AT(5, "MacOutDriverRefNum", g_integer, GetMacOutputDriverRef, 0),
    CLASS_TABLE_READ_ONLY_AT(5, "PosixDescriptor", g_integer, GetPosixDescriptor, 0),
    CLASS_TABLE_PROPERTY(5, "LastErrorCode", g_integer, intGetter, intSetter, SP_FIELD(mLastError)),
    CLASS_TABLE_READ_ONLY_AT(5, "BytesAvailable", g_integer, SerialBytesAvailable, 0),
    CLASS_TABLE_READ_ONLY_AT(5, "BytesLeftToSend", g_integer, SerialBytesLeftToSend, 0),
};
// Position of the SerialPort row, counted from 0. SerialDefinition fills in the type of the row at
// this index, so a row added or removed above it must change this number too.
constexpr int kSerialPortProperty = 14;

// The values are given as text. The Baud constants are selectors, not rates: Baud9600 is 8. The
// Line constants are masks, 1 shifted by the line index, so LineCTS with index 2 is 4.
// AccessDenied to Framing must agree with the kSerial error codes in the header.
ConstantDefinition g_constants[] = {
    { 0, "Baud300", 1, "0" },       { 0, "Baud600", 1, "1" },         { 0, "Baud1200", 1, "2" },
    { 0, "Baud1800", 1, "3" },      { 0, "Baud2400", 1, "4" },        { 0, "Baud3600", 1, "5" },
    { 0, "Baud4800", 1, "6" },      { 0, "Baud7200", 1, "7" },        { 0, "Baud9600", 1, "8" },
    { 0, "Baud14400", 1, "9" },     { 0, "Baud19200", 1, "10" },      { 0, "Baud28800", 1, "11" },
    { 0, "Baud38400", 1, "12" },    { 0, "Baud57600", 1, "13" },      { 0, "Baud115200", 1, "14" },
    { 0, "Baud230400", 1, "15" },   { 0, "ParityNone", 1, "0" },      { 0, "ParityOdd", 1, "1" },
    { 0, "ParityEven", 1, "2" },    { 0, "StopBits1", 1, "0" },       { 0, "StopBits15", 1, "1" },
    { 0, "StopBits2", 1, "2" },     { 0, "Bits5", 1, "0" },           { 0, "Bits6", 1, "1" },
    { 0, "Bits7", 1, "2" },         { 0, "Bits8", 1, "3" },           { 0, "NoError", 1, "0" },
    { 0, "AccessDenied", 1, "100" }, { 0, "PortNotFound", 1, "101" }, { 0, "InvalidOptions", 1, "102" },
    { 0, "Break", 1, "103" },       { 0, "Framing", 1, "104" },       { 0, "LineDTR", 1, "1" },
    { 0, "LineRTS", 1, "2" },       { 0, "LineCTS", 1, "4" },         { 0, "LineDCD", 1, "8" },
    { 0, "LineRI", 1, "16" },       { 0, "LineDSR", 1, "32" },
};

// Has static storage because g_lines_array keeps its address. SerialWatchLines accepts the same
// shape, one dimension of int32_t values.
ArrayTypeDescriptor const g_integer_array { { kTypeKindArray }, TypeOf(IntrinsicType::Integer), 1 };

ParameterDefinition g_text[] = { { "str", TypeOf(IntrinsicType::String), 0, 0, 0, {} } };
// The encoding is entry 1, and SerialDefinition sets its type by that index.
ParameterDefinition g_read[] = {
    { "byteCount", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
    { "encoding", nullptr, kParameterOptional, 0, 0, {} },   // TextEncoding, set when built
};
ParameterDefinition g_encoding[] = { { "encoding", nullptr, kParameterOptional, 0, 0, {} } };
ParameterDefinition g_lines_param_array[] = {
    { "linesToWatch", TypeOf(IntrinsicType::Integer), 0, 0, 1, {} },
};
ParameterDefinition g_lines_array[] = { { "linesToWatch", &g_integer_array, 0, 0, 0, {} } };


// ReadError and WriteError share SerialError, so both answer from the one mLastError. Both forms
// of LineChangeNotification end in SerialWatchLines, which receives an array either way. The count
// in a row must match its parameter table, as with 2 for g_read.
MethodDefinition g_methods[] = {
    CLASS_TABLE_METHOD("Open", TypeOf(IntrinsicType::Boolean), nullptr, 0, serialOpen),
    CLASS_TABLE_METHOD("Close", nullptr, nullptr, 0, serialClose),
    CLASS_TABLE_METHOD("Write", nullptr, g_text, 1, serialWrite),
    CLASS_TABLE_METHOD("Read", TypeOf(IntrinsicType::String), g_read, 2, serialRead),
    CLASS_TABLE_METHOD("ReadAll", TypeOf(IntrinsicType::String), g_encoding, 1, serialReadAll),
    CLASS_TABLE_METHOD("XmitWait", nullptr, nullptr, 0, serialXmitWait),
    CLASS_TABLE_METHOD("Flush", nullptr, nullptr, 0, serialFlush),
    CLASS_TABLE_METHOD("Poll", nullptr, nullptr, 0, serialTick),
    CLASS_TABLE_METHOD("Reset", nullptr, nullptr, 0, serialReset),
    CLASS_TABLE_METHOD("LeaveDTROnClose", nullptr, nullptr, 0, serialLeaveDTROnClose),
    CLASS_TABLE_METHOD("LookAhead", TypeOf(IntrinsicType::String), g_encoding, 1, serialLookahead),
    CLASS_TABLE_METHOD("SetBreak", nullptr, nullptr, 0, serialSetBreak),
    CLASS_TABLE_METHOD("ClearBreak", nullptr, nullptr, 0, serialClearBreak),
    CLASS_TABLE_METHOD("EOF", TypeOf(IntrinsicType::Boolean), nullptr, 0, SerialEof),
    CLASS_TABLE_METHOD("ReadError", TypeOf(IntrinsicType::Boolean), nullptr, 0, SerialError),
    CLASS_TABLE_METHOD("WriteError", TypeOf(IntrinsicType::Boolean), nullptr, 0, SerialError),
    CLASS_TABLE_METHOD("LineChangeNotification", nullptr, g_lines_param_array, 1, SerialWatchLines),
    CLASS_TABLE_METHOD("LineChangeNotification", nullptr, g_lines_array, 1, SerialWatchLines),
};

// Every property of a port is read-only and reads its field directly by offset, so the fields must
// be filled in by whoever creates the object.
PropertyDefinition g_port_properties[] = {
    CLASS_TABLE_READ_ONLY_AT(4, "Name", TypeOf(IntrinsicType::String), stringGetter,
                             int32_t(offsetof(SerialPortObject, name))),
    CLASS_TABLE_READ_ONLY_AT(4, "InputDriverName", TypeOf(IntrinsicType::String), stringGetter,
                             int32_t(offsetof(SerialPortObject, inputDriverName))),
    CLASS_TABLE_READ_ONLY_AT(4, "OutputDriverName", TypeOf(IntrinsicType::String), stringGetter,
                             int32_t(offsetof(SerialPortObject, outputDriverName))),
    CLASS_TABLE_READ_ONLY_AT(4, "RatedSpeed", TypeOf(IntrinsicType::Integer), intGetter,
                             int32_t(offsetof(SerialPortObject, ratedSpeed))),
    CLASS_TABLE_READ_ONLY_AT(4, "MaximumSpeed", TypeOf(IntrinsicType::Integer), intGetter,
                             int32_t(offsetof(SerialPortObject, maximumSpeed))),
};

} // namespace

// Builds the definition on the first call and returns the same static one afterwards. A non-empty
// class name marks it as begun; built is set last, once the members are in place.
ObjectDefinition* SerialPortDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "SerialPort", sizeof(SerialPortObject), nullptr);
    s_definition.finalizer = CLASS_TABLE_MEMBER(SerialPortDestructor);
    ObjectDefinitionSetMembers(&s_definition,
                               ClassBuildProperties(g_port_properties, int32_t(std::size(g_port_properties))));
    s_definition.built = 1;
    return &s_definition;
}

// Works like SerialPortDefinition, with the first call doing the building. handler_of comes
// through here for each event, so later calls must stay cheap.
ObjectDefinition* SerialDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "Serial", sizeof(SerialControl), nullptr);
    s_definition.initializer = CLASS_TABLE_MEMBER(RuntimeSerialInitializer);
    s_definition.finalizer = CLASS_TABLE_MEMBER(RuntimeSerialFinalizer);
    // These types come from function calls and are nil in the static tables. They have to be set
    // before the tables are handed to ClassBuildProperties and ClassAddMethods below.
    g_properties[kSerialPortProperty].type = SerialPortDefinition();
    g_read[1].type = TextEncodingDefinition();
    g_encoding[0].type = TextEncodingDefinition();
    ClassAddConstants(&s_definition, g_constants, int32_t(std::size(g_constants)));
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(g_properties, int32_t(std::size(g_properties))));
    ClassAddMethods(&s_definition, g_methods, int32_t(std::size(g_methods)));
    ClassAddEvents(&s_definition, g_events, int32_t(std::size(g_events)));
    ObjectDefinitionAddInterface(&s_definition, ReadableDefinition());
    ObjectDefinitionAddInterface(&s_definition, WriteableDefinition());
    s_definition.built = 1;
    return &s_definition;
}

extern "C" {

void FireSerialError(RuntimeObject* serial) { fire_plain(serial, 1); }

// Puts a new object into its closed state with default settings and links it into the polled list.
// The input buffer and the line states made here belong to the object until the finalizer deletes
// them.
void RuntimeSerialInitializer(RuntimeObject* object)
{
    SerialControl* ctl = control_of(object);
    ctl->hCom = INVALID_HANDLE_VALUE;
    ctl->mOverlappedWriter = ctl->mOverlappedReader = nullptr;
    if (NetworkPollTimerAcquire)
        NetworkPollTimerAcquire();
    // The old head must be saved here before sSerialList is set to this object below, or the rest
    // of the list would be lost.
    ctl->mNext = sSerialList;
    ctl->mOutput = nullptr;
    ctl->mInput = RuntimeNew<SerialInput>();
    ctl->mLastError = 0;
    ctl->mRTSState = 1;
    // Both defaults are selectors: 3 is Bits8 and 13 is Baud57600 in g_constants.
    ctl->mBits = 3;
    ctl->mBaud = 13;
    ctl->mWatchedLines = 0;
    ctl->mLineStates = new SerialLineStates {};
    sSerialList = ctl;
    // The first object registers the poll; later ones find the flag set.
    if (!g_list_polled) {
        PollableAdd(&g_list_poll);
        g_list_polled = true;
    }
}

// Undoes the initializer. The port is closed first because serialClose still clears mInput, which
// is deleted further down, and the object leaves the list before its buffers go.
void RuntimeSerialFinalizer(RuntimeObject* object)
{
    SerialControl* ctl = control_of(object);
    if (NetworkPollTimerRelease)
        NetworkPollTimerRelease();
    serialClose(object);
    // Walks the links rather than the objects, so that removing the head and removing a later
    // member are the same assignment.
    for (SerialControl** link = &sSerialList; *link; link = &(*link)->mNext)
        if (*link == ctl) {
            *link = ctl->mNext;
            break;
        }
    // With no member left there is nothing to poll. The next initializer registers the poll again.
    if (!sSerialList && g_list_polled) {
        PollableRemove(&g_list_poll);
        g_list_polled = false;
    }
    // The field is cleared before the reference is given up, so nothing that runs during the
    // release finds the old pointer in it.
    RuntimeObject* port = std::exchange(ctl->mSerialPort, nullptr);
    if (port)
        RuntimeUnlockObject(port);
    set_buffer(ctl->mOutput, TALVstring());
    RuntimeDelete(std::exchange(ctl->mInput, nullptr));
    delete ctl->mLineStates;
    ctl->mLineStates = nullptr;
}

// Gives up the three strings the port owns, skipping nil ones. The two speeds need no cleanup.
void SerialPortDestructor(RuntimeObject* object)
{
    auto* port = reinterpret_cast<SerialPortObject*>(object);
    for (StringRecord** field : { &port->name, &port->inputDriverName, &port->outputDriverName })
        if (StringRecord* text = std::exchange(*field, nullptr))
            StringRecordRelease(text);
}

void RunFireSerial()
{
    // Handlers may close or destroy any object: each is kept alive through
    // its own poll, and one destroyed meanwhile is no longer on the list.
    std::vector<SerialControl*> order;
    // The walk is copied first because a handler may unlink objects, which would break a loop that
    // follows mNext.
    for (SerialControl* s = sSerialList; s; s = s->mNext)
        order.push_back(s);
    for (SerialControl* ctl : order) {
        // The list test must come first: the reference count may be read only once the object is
        // known to be still linked.
        if (!in_list(ctl) || ctl->header.refCount <= 0)
            continue;
        RuntimeLockObject(&ctl->header);
        serialTick(&ctl->header);
        RuntimeUnlockObject(&ctl->header);
    }
}

// Closes the ports but leaves the objects linked; unlinking stays with their finalizers.
void SerialShutdown()
{
    for (SerialControl* s = sSerialList; s; s = s->mNext)
        serialClose(&s->header);
}

// Counts closed objects as well, since an object is listed from its initializer on.
bool HasSerialControls() { return sSerialList != nullptr; }

// Compares the present level of each watched line with the one last seen and reports the
// differences in a single event. With CTS and DSR watched (mask 4 + 32 = 36) and CTS alone
// changed, the handler gets an array holding just 4.
void FireLineChangedEvent(RuntimeObject* object)
{
    SerialControl* ctl = control_of(object);
    if (!ctl->mWatchedLines || !ctl->mLineStates)
        return;
    std::vector<int32_t> changed;
    for (int32_t line = 0; line < 6; ++line) {
        if (!(ctl->mWatchedLines & (1u << line)))
            continue;
        uint8_t level = LineStateGetter(object, line) ? 1 : 0;
        // The new level is stored before the event fires, so a poll started from inside the
        // handler does not report the same change again.
        if (!ctl->mLineStates || level != ctl->mLineStates->level[line]) {
            changed.push_back(1 << line);
            if (ctl->mLineStates)
                ctl->mLineStates->level[line] = level;
        }
    }
    // No event without a change. CreateArray below takes an upper bound, not a count: two changed
    // lines give 1.
    if (changed.empty())
        return;
    ArrayObject* array = CreateArray(1, kArrayInt32, int32_t(changed.size()) - 1);
    if (!array)
        return;
    std::memcpy(array->buffer, changed.data(), changed.size() * sizeof(int32_t));
    if (auto handler = reinterpret_cast<void (*)(RuntimeObject*, ArrayObject*)>(handler_of(object, 2)))
        handler(object, array);
    // Drops the reference held here once the handler has returned, and also when there was no
    // handler to call.
    RuntimeUnlockArray(array);
}

// Suspends and resumes must balance. A stray resume would leave -1, and the next suspend would
// then only reach 0, which holds nothing.
void SerialSuspendEvents() { ++sSerialEventHold; }
void SerialResumeEvents() { --sSerialEventHold; }

void LineStateSetter(RuntimeObject* object, int32_t line, bool level)
{
    if (!check(object, 543))
        return;
    if (line == 0)
        control_of(object)->mDTRState = level ? 1 : 0;
    else if (line == 1)
        control_of(object)->mRTSState = level ? 1 : 0;
}

// One round of work for one object: the driver's own tick, then waiting output, then arriving
// input, then the events. The idle pass runs it through RunFireSerial, and Read, ReadAll and Flush
// run it directly, so those calls can fire events too.
void serialTick(RuntimeObject* object)
{
    if (!check(object, 270))
        return;
    SerialControl* ctl = control_of(object);
    if (sSerialEventHold > 0 || !ctl->mOpen)
        return;
    serialDriverTick(object);
    // What the driver does not accept stays in mOutput for the next tick. The local share keeps
    // the bytes in place during the write.
    if (ctl->mOutput) {
        TALVstring output = buffer_of(ctl->mOutput);
        drop_front(ctl->mOutput, serialDriverWrite(object, output.Bytes(), int32_t(output.Length())));
    }
    // Adopting takes over the reference serialDriverRead returns, so the string is released when
    // this function ends.
    TALVstring arrived = TALVstring::adopt(serialDriverRead(object));
    if (arrived.Length()) {
        append_input(*ctl->mInput, arrived);
        ctl->mDataArrived = 1;
    }
    if (ctl->mDataArrived) {
        // Cleared before the handler runs. A handler that calls Read comes back into this
        // function, and a flag still set would fire DataAvailable again for the same bytes.
        ctl->mDataArrived = 0;
        fire_plain(object, 0);
    }
    // Tested again because the DataAvailable handler may have closed the port.
    if (ctl->mOpen)
        FireLineChangedEvent(object);
}

// Accepts nil silently, unlike the functions that use check(). Input not yet read is discarded
// with the close, so an application has to read it first.
void serialClose(RuntimeObject* object)
{
    if (!object)
        return;
    SerialControl* ctl = control_of(object);
    serialDriverClose(object);
    if (ctl->mInput)
        ctl->mInput->Clear();
    ctl->mOpen = 0;
}

// Opens the port if need be: serialOpen runs for each non-empty text, and the text is dropped when
// it returns false. Empty text returns before that and opens nothing.
void serialWrite(RuntimeObject* object, StringRecord* text)
{
    if (!check(object, 352, "Have no serial control, so cannot write"))
        return;
    TALVstring bytes = TALVstring::share(text);
    if (bytes.Length() == 0 || !serialOpen(object))
        return;
    SerialControl* ctl = control_of(object);
    TALVstring output = buffer_of(ctl->mOutput);
    // New bytes go behind the unsent ones to keep their order. With 3 waiting and 5 new, the
    // driver is offered 8; if it takes 6, the last 2 wait for the next tick.
    output.Append(bytes);
    set_buffer(ctl->mOutput, output);
    TALVstring all = buffer_of(ctl->mOutput);
    drop_front(ctl->mOutput, serialDriverWrite(object, all.Bytes(), int32_t(all.Length())));
}

// Ticks first, so that bytes which have just arrived count, and does so even when byteCount is
// below 1. Asking for 10 with 4 unread returns those 4 without waiting for more.
StringRecord* serialRead(RuntimeObject* object, int32_t byteCount, RuntimeObject* encoding)
{
    if (!object)
        return nullptr;
    serialTick(object);
    SerialInput& input = *control_of(object)->mInput;
    if (byteCount < 1)
        return nullptr;
    // Counted after the tick, because a DataAvailable handler run by it may already have read some
    // of the input.
    uint32_t const count = std::min(uint32_t(byteCount), input.Unread());
    // The copy must be made before Advance, which may drop the bytes it passes over.
    StringRecord* const taken = input_text(input, count, encoding);
    input.Advance(count);
    return taken;
}

// Like serialRead with no limit: takes whatever is unread after the tick, or returns nil when
// there is nothing.
StringRecord* serialReadAll(RuntimeObject* object, RuntimeObject* encoding)
{
    if (!object)
        return nullptr;
    serialTick(object);
    SerialInput& input = *control_of(object)->mInput;
    StringRecord* const all = input_text(input, input.Unread(), encoding);
    input.Advance(input.Unread());
    return all;
}

// Neither ticks nor advances. It shows what earlier ticks have stored, and the same bytes are
// returned again by the next read.
StringRecord* serialLookahead(RuntimeObject* object, RuntimeObject* encoding)
{
    if (!object)
        return nullptr;
    SerialInput const& input = *control_of(object)->mInput;
    return input_text(input, input.Unread(), encoding);
}

// Empties both directions. The opening tick can still fire DataAvailable, so a handler may read
// the input before it is cleared.
void serialFlush(RuntimeObject* object)
{
    if (!object)
        return;
    serialTick(object);
    SerialControl* ctl = control_of(object);
    ctl->mInput->Clear();
    // Waits on the transmission first; output still buffered afterwards is discarded by the next
    // line.
    serialXmitWait(object);
    set_buffer(ctl->mOutput, TALVstring());
}

bool SerialEof(RuntimeObject* object)
{
    if (!check(object, 261))
        return false;
    return !control_of(object)->mOutput;
}

// True for serial error codes and system codes alike. The code stays until something overwrites
// it, and the application can do so by setting LastErrorCode to 0.
bool SerialError(RuntimeObject* object)
{
    if (!check(object, 254))
        return false;
    return control_of(object)->mLastError != 0;
}

// Replaces the earlier watch rather than adding to it. The values are masks and are combined: 4
// and 8 give 12, CTS and DCD. A nil or empty array, whose upper bound is -1, ends the watching.
void SerialWatchLines(RuntimeObject* object, ArrayObject* lines)
{
    if (!object)
        return;
    SerialControl* ctl = control_of(object);
    ctl->mWatchedLines = 0;
    if (ctl->mLineStates)
        *ctl->mLineStates = SerialLineStates {};
    if (!lines || lines->dimensions != 1 || lines->upperBounds[0] < 0)
        return;
    auto const* values = static_cast<int32_t const*>(lines->buffer);
    for (int32_t i = 0; values && i <= lines->upperBounds[0]; ++i) {
        // A -1 anywhere in the array cancels the whole watch, including the lines named before it.
        if (values[i] == -1) {
            ctl->mWatchedLines = 0;
            break;
        }
        ctl->mWatchedLines |= uint32_t(values[i]);
    }
    // Keeps bits 0 to 5, the six lines that level[] has room for. A value of 64 therefore watches
    // nothing.
    ctl->mWatchedLines &= 0x3F;
    // Takes the present levels as the starting point; otherwise a line that is already high would
    // be reported as changed at the next poll.
    for (int32_t line = 0; line < 6 && ctl->mLineStates; ++line)
        if (ctl->mWatchedLines & (1u << line))
            ctl->mLineStates->level[line] = LineStateGetter(object, line) ? 1 : 0;
}

// Gives -1 while the port is closed, since INVALID_HANDLE_VALUE has that value. The size
// assertions in the header hold for 32-bit pointers, where the handle fits the result.
int32_t GetWin32DriverHandle(RuntimeObject* object, int32_t)
{
    if (!check(object, 398))
        return 0;
    return int32_t(reinterpret_cast<intptr_t>(control_of(object)->hCom));
}

// These three report a nil object through check() and discard its answer: the result is 0 in
// either case.
int32_t GetMacInputDriverRef(RuntimeObject* object, int32_t) { return check(object, 409), 0; }
int32_t GetMacOutputDriverRef(RuntimeObject* object, int32_t) { return check(object, 420), 0; }
int32_t GetPosixDescriptor(RuntimeObject* object, int32_t) { return check(object, 431), 0; }

// Counts what earlier ticks have stored and does not poll, so a loop waiting on this number also
// needs the idle pass or a Poll call to see it grow.
int32_t SerialBytesAvailable(RuntimeObject* object, int32_t)
{
    return object ? int32_t(control_of(object)->mInput->Unread()) : 0;
}

// Counts the bytes the driver has not yet accepted. A nil mOutput counts as 0.
int32_t SerialBytesLeftToSend(RuntimeObject* object, int32_t)
{
    return object ? int32_t(buffer_of(control_of(object)->mOutput).Length()) : 0;
}

} // extern "C"
