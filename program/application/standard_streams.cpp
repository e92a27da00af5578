// program/application/standard_streams.cpp
//
// The standard stream objects and console input (see standard_streams.h).
// The byte kept after a carriage return is the only state besides the
// three singletons.
#include "program/application/standard_streams.h"

#include "platform/windows/console_input.h"
#include "runtime/application/console_output.h"
#include "runtime/objects/builtin_interfaces.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "services/sockets/socket_classes.h"
#include "services/sockets/tcp_socket_posix.h"
#include "text/strings/end_of_line.h"
#include "text/encodings/text_encoding_objects.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

namespace {

// Serves console reads and writes through three objects made on demand. Both readers draw their
// bytes from next_byte, so a byte the line reader leaves over reaches whichever read comes next.
// Output goes the other way: one class serves both output objects, and file_of turns the flag in
// the object into the C stream to use. The two definition functions bind these functions to the
// class tables.
constexpr int kNoByte = -1;

int g_pending = kNoByte;   // the byte read after a carriage return, if it was no line feed
RuntimeObject* g_stdin = nullptr;
RuntimeObject* g_stdout = nullptr;
RuntimeObject* g_stderr = nullptr;

// The next byte: the kept one first; kNoByte at the end of input.
int next_byte()
{
    // The exchange hands the kept byte out once and empties the slot. With "a\rb" already waiting,
    // the first line is "a", 'b' is kept, and the next read starts with 'b'.
    if (g_pending != kNoByte)
        return std::exchange(g_pending, kNoByte);
    // Once the end has been seen, later calls answer from the flag instead of asking the device
    // again.
    if (feof(stdin))
        return kNoByte;
    // The result stays an int so that byte 255 differs from EOF; narrowing it to char first could
    // merge the two. EOF also covers a read error, which RuntimeStdInputError reports.
    int const c = getc(stdin);
    return c == EOF ? kNoByte : c;
}

TALVstring ascii_bytes(std::string const& bytes)
{
    // The length is passed explicitly, so zero bytes inside a counted read survive.
    return TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), kEncodingASCII);
}

RuntimeObject* singleton(RuntimeObject*& slot, ObjectDefinition* definition)
{
    // The slot keeps the reference from creation, and the lock below adds one for the caller. A
    // caller that releases its own reference therefore leaves the singleton alive.
    if (!slot)
        slot = CreateInstance(definition);   // kept for the life of the process
    RuntimeLockObject(slot);
    return slot;
}

RuntimeObject* output_stream(RuntimeObject*& slot, uint8_t isOutput)
{
    RuntimeObject* stream = singleton(slot, StandardOutputStreamDefinition());
    // The flag is written on each call, always with the same value for a given slot, because
    // creation alone does not tell the two streams apart.
    if (stream)
        reinterpret_cast<StandardOutputStreamObject*>(stream)->isOutput = isOutput;
    return stream;
}

FILE* file_of(RuntimeObject* self)
{
    auto const* stream = reinterpret_cast<StandardOutputStreamObject const*>(self);
    // Only a real object with flag 0 selects stderr; a null self falls back to stdout.
    return stream && stream->isOutput == 0 ? stderr : stdout;
}

// The encoding's type is stored when the class is built.
ParameterDefinition g_read_parameters[] = {
    { "Count", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
    { "encoding", nullptr, kParameterOptional, 0, 0, {} },
};
ParameterDefinition g_message_parameters[] = {
    { "msg", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
};

} // namespace

extern "C" {

ObjectDefinition* StandardInputStreamDefinition()
{
    static ObjectDefinition s_definition;
    // The name serves as the mark that building has begun, so a nested call made while the class
    // is being built gets the same definition back instead of starting over.
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "StandardInputStream", sizeof(RuntimeObject) + 4, nullptr);
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD_FLAGS("ReadLine", TypeOf(IntrinsicType::String), nullptr, 0, RuntimeStdInputReadLine, 0x804,
                                 0),
        CLASS_TABLE_METHOD_FLAGS("Read", TypeOf(IntrinsicType::String), g_read_parameters, 2, RuntimeStdInputRead,
                                 0x804, 0),
        CLASS_TABLE_METHOD("EOF", TypeOf(IntrinsicType::Boolean), nullptr, 0, RuntimeStdInputEof),
        CLASS_TABLE_METHOD("ReadError", TypeOf(IntrinsicType::Boolean), nullptr, 0, RuntimeStdInputError),
        CLASS_TABLE_METHOD("Operator_Convert", nullptr, nullptr, 0, RuntimeStdInputAsSocket),
    };
    // The return type is patched by position, so Operator_Convert must stay the last entry. The
    // same holds for the encoding parameter at index 1 below. Both types are stored before the
    // table goes to ClassAddMethods.
    methods[std::size(methods) - 1].returnType = TCPSocketDefinition();
    g_read_parameters[1].type = TextEncodingDefinition();
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    ObjectDefinitionAddInterface(&s_definition, ReadableDefinition());
    s_definition.built = 1;
    return &s_definition;
}

ObjectDefinition* StandardOutputStreamDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "StandardOutputStream", sizeof(StandardOutputStreamObject), nullptr);
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD_FLAGS("WriteLine", nullptr, g_message_parameters, 1, RuntimeStdOutputStreamWriteLine, 0x804,
                                 0),
        CLASS_TABLE_METHOD_FLAGS("Write", nullptr, g_message_parameters, 1, RuntimeStdOutputStreamWrite, 0x804, 0),
        CLASS_TABLE_METHOD("Flush", nullptr, nullptr, 0, RuntimeStdOutFlush),
        CLASS_TABLE_METHOD("WriteError", TypeOf(IntrinsicType::Boolean), nullptr, 0, RuntimeStdOutputError),
        CLASS_TABLE_METHOD("Operator_Convert", nullptr, nullptr, 0, RuntimeStdOutputAsSocket),
    };
    // Here too Operator_Convert has to remain last, since its type is set through the last index.
    methods[std::size(methods) - 1].returnType = TCPSocketDefinition();
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    ObjectDefinitionAddInterface(&s_definition, WriteableDefinition());
    s_definition.built = 1;
    return &s_definition;
}

RuntimeObject* RuntimeGetStdIn() { return singleton(g_stdin, StandardInputStreamDefinition()); }

RuntimeObject* RuntimeGetStdOut() { return output_stream(g_stdout, 1); }

RuntimeObject* RuntimeGetStdErr() { return output_stream(g_stderr, 0); }

StringRecord* RuntimeConsoleInput()
{
    std::string line;
    for (;;) {
        int const c = next_byte();
        // The end of input also finishes a line, so a last line without a terminator is still
        // returned. A zero byte is consumed, not kept.
        if (c == kNoByte || c == '\n' || c == 0)
            break;
        if (c == '\r') {
            // Only a byte that is already there is taken; waiting for one would stall an
            // interactive user after the return key. For "ab\r\ncd" the LF is dropped and the next
            // line is "cd"; for "ab\rcd" the 'c' is kept and the next line is again "cd".
            int const after = PlatformReadByteIfReady(stdin);
            if (after != '\n' && after != -1)
                g_pending = after;
            break;
        }
        line += char(c);
    }
    // leak gives the record's reference to the caller, who has to release it.
    return ascii_bytes(line).leak();
}

StringRecord* RuntimeConsoleInputAmount(int32_t count)
{
    std::string bytes;
    // The size is cast to signed so that a negative count compares as negative and reads nothing,
    // as zero does.
    while (int32_t(bytes.size()) < count) {
        int const c = next_byte();
        if (c == kNoByte)
            break;
        // CR, LF and zero bytes are ordinary data in this loop.
        bytes += char(c);
    }
    return ascii_bytes(bytes).leak();
}

StringRecord* RuntimeStdInputReadLine(RuntimeObject*) { return RuntimeConsoleInput(); }

StringRecord* RuntimeStdInputRead(RuntimeObject*, int32_t count, RuntimeObject* encoding)
{
    StringRecord* const bytes = RuntimeConsoleInputAmount(count);
    // Only the tag changes; the bytes are not converted. The count is in bytes, so reading 3 from
    // two 2-byte UTF-8 characters ends in the middle of the second.
    if (bytes && encoding)
        bytes->encoding = GetEncodingFromTEObject(encoding);
    return bytes;
}

// A kept byte still counts as input. The C flag is set only when a read runs into the end, so
// after the last line's LF this can still be false until one more read comes back empty.
bool RuntimeStdInputEof(RuntimeObject*) { return g_pending == kNoByte && feof(stdin); }

bool RuntimeStdInputError(RuntimeObject*) { return ferror(stdin) != 0; }

void RuntimeStdOutputStreamWriteLine(RuntimeObject* self, StringRecord* text)
{
    if (file_of(self) == stdout) {
        RuntimeConsolePrint(text);
        return;
    }
    // The error path gets a finished line, so the line ending is appended here. adopt takes over
    // the reference RuntimeEndOfLine returns, while share leaves the caller's reference to text in
    // place.
    TALVstring line = TALVstring::share(text);
    line.Append(TALVstring::adopt(RuntimeEndOfLine()));
    RuntimeConsolePrintError(line.record());
}

void RuntimeStdOutputStreamWrite(RuntimeObject* self, StringRecord* text)
{
    WriteStringToStdStream(file_of(self), TALVstring::share(text));
}

void RuntimeStdOutFlush(RuntimeObject* self) { fflush(file_of(self)); }

bool RuntimeStdOutputError(RuntimeObject* self) { return ferror(file_of(self)) != 0; }

// A socket over the stream's descriptor. What the runtime still buffers is
// not the socket's: output is flushed first, so that it keeps its order.
RuntimeObject* RuntimeStdInputAsSocket(RuntimeObject*) { return NewTCPSocketFromHandle(fileno(stdin)); }

RuntimeObject* RuntimeStdOutputAsSocket(RuntimeObject* self)
{
    FILE* const file = file_of(self);
    fflush(file);
    return NewTCPSocketFromHandle(fileno(file));
}

} // extern "C"
