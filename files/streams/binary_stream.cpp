// files/streams/binary_stream.cpp
//
// BinaryStream: integers of every width, floating-point numbers, booleans,
// length-prefixed strings and raw bytes at any position, most significant
// byte first unless LittleEndian is set. No read-ahead: every call goes
// straight to the back end. A closed stream answers reads with zero values
// and empty strings, EOF with true, Length and Position with 0, and ignores
// writes.
#include "files/streams/stream_classes.h"

#include "files/streams/memory_block_stream.h"
#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/builtin_interfaces.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/utility.h"
#include "text/encodings/text_encoding_objects.h"

#include <cstring>
#include <iterator>

namespace {

// Implements the stream's methods as free functions that pass each request to the mechanism
// attached to the object. Fixed-width values go through two templates, which move the whole value
// in one call and swap its bytes unless littleEndian is set; the two string readers share one
// helper. Constructors fill a mechanism first and then attach it, and the finalizer closes it
// through the same function as Close. The object has an error code of its own beside the
// mechanism's, which answers once the mechanism is gone.
BinaryStreamObject* binary(RuntimeObject* self) { return reinterpret_cast<BinaryStreamObject*>(self); }

// The open stream, or nil; a nil object is reported under `condition`.
StreamMechanism* mechanism_of(RuntimeObject* self, char const* condition = "stream")
{
    if (!self) {
        ReportFailedAssertion("runFileAccess", __LINE__, condition);
        return nullptr;
    }
    // A nil result here means there is no open back end, which is not reported; each caller must
    // test for it before use.
    return binary(self)->mechanism;
}

// One Read of the value; the zero value unless all of it came (the bytes
// that did come are consumed).
template <typename T>
T read_value(RuntimeObject* self, char const* condition)
{
    StreamMechanism* mechanism = mechanism_of(self, condition);
    if (!mechanism)
        return T {};
    uint8_t bytes[sizeof(T)] = {};
    uint32_t got = 0;
    mechanism->Read(bytes, sizeof(T), &got);
    // A four-byte read with three bytes left gives 0, so the result alone cannot tell a short read
    // from a stored zero.
    if (got != sizeof(T))
        return T {};
    // Bytes 00 00 01 02 read as a 32-bit integer are turned into 02 01 00 00, which the
    // little-endian processor takes as 258. A single byte has no order to change.
    if (sizeof(T) > 1 && !binary(self)->littleEndian)
        SwapBytes(bytes, sizeof(T));
    T value;
    // Copying the bytes avoids alignment and aliasing trouble and serves integers and
    // floating-point numbers alike.
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

// The type of the argument sets how many bytes are written, so callers cast before the call:
// uint8_t(value) writes one byte, while the bare int32_t would write four.
template <typename T>
void write_value(RuntimeObject* self, T value, char const* condition)
{
    StreamMechanism* mechanism = mechanism_of(self, condition);
    if (!mechanism)
        return;
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    // The swap works on the local copy. The 16-bit value 0x0102 lies in memory as 02 01 and goes
    // out as 01 02.
    if (sizeof(T) > 1 && !binary(self)->littleEndian)
        SwapBytes(bytes, sizeof(T));
    mechanism->Write(bytes, sizeof(T));   // failures show in LastErrorCode
}

// `count` bytes read into a new string tagged with the encoding argument
// (no particular encoding when it is omitted).
StringRecord* read_string(StreamMechanism* mechanism, uint32_t count, RuntimeObject* encoding)
{
    // Nil stands for the empty string, so a zero count needs neither an allocation nor a read.
    if (count == 0)
        return nullptr;
    TALVstring text;
    text.Allocate(count);
    uint32_t got = 0;
    // The read goes straight into the string's own buffer. Casting away const is acceptable
    // because the string is new and nobody else holds it yet.
    mechanism->Read(const_cast<uint8_t*>(text.Bytes()), count, &got);
    if (got == 0)
        return nullptr;
    // Asking for 10 bytes and getting 4 gives a string of length 4, without the unfilled rest of
    // the buffer.
    text.Shorten(got);
    // Only the tag is set; the bytes stay as they were read and are not converted.
    text.SetEncoding(GetEncodingFromTEObject(encoding));
    // Gives up the local hold on the record, so that it outlives this function and passes to the
    // caller.
    return text.leak();
}

// These texts appear only in the report for a nil object. The methods named by bit width use the
// second, the other typed reads and writes the first; ReadInt32 and WriteInt32 share the Long
// functions and so report the first.
constexpr char kClassic[] = "stream";
constexpr char kSized[] = "obj";

#define BINARY_READ(method, type, function) \
    CLASS_TABLE_METHOD(method, TypeOf(IntrinsicType::type), nullptr, 0, function)
// The parameter count is fixed at 1, so each table passed here must describe exactly one argument.
#define BINARY_WRITE(method, parameters, function) CLASS_TABLE_METHOD(method, nullptr, parameters, 1, function)

// Shared by WriteByte, WriteShort, WriteLong and WriteInt32, so a change here alters all four.
ParameterDefinition g_integer_value[] = { { "value", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} } };
ParameterDefinition g_int8_value[] = { { "value", TypeOf(IntrinsicType::Int8), 0, 0, 0, {} } };
ParameterDefinition g_uint8_value[] = { { "value", TypeOf(IntrinsicType::UInt8), 0, 0, 0, {} } };
ParameterDefinition g_boolean_value[] = { { "value", TypeOf(IntrinsicType::Boolean), 0, 0, 0, {} } };
ParameterDefinition g_int16_value[] = { { "value", TypeOf(IntrinsicType::Int16), 0, 0, 0, {} } };
ParameterDefinition g_uint16_value[] = { { "value", TypeOf(IntrinsicType::UInt16), 0, 0, 0, {} } };
ParameterDefinition g_uint32_value[] = { { "value", TypeOf(IntrinsicType::UInt32), 0, 0, 0, {} } };
ParameterDefinition g_int64_value[] = { { "value", TypeOf(IntrinsicType::Int64), 0, 0, 0, {} } };
ParameterDefinition g_uint64_value[] = { { "value", TypeOf(IntrinsicType::UInt64), 0, 0, 0, {} } };
ParameterDefinition g_double_value[] = { { "value", TypeOf(IntrinsicType::Double), 0, 0, 0, {} } };
ParameterDefinition g_string_value[] = { { "value", TypeOf(IntrinsicType::String), 0, 0, 0, {} } };
// The encoding's type stays null until BinaryStreamDefinition fills it in, since it comes from a
// function call at run time.
ParameterDefinition g_read_parameters[] = {
    { "byteCount", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
    { "encoding", nullptr, kParameterOptional, 0, 0, {} },
};
ParameterDefinition g_string_constructor[] = { { "aString", TypeOf(IntrinsicType::String), 0, 0, 0, {} } };
ParameterDefinition g_block_constructor[] = { { "aMemoryBlock", nullptr, 0, 0, 0, {} } };
// The handle constructor uses both rows. The Handle method points at the second row with a count
// of 1 and so takes only the type.
ParameterDefinition g_handle_parameters[] = {
    { "handle", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
    { "type", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
};

} // namespace

ObjectDefinition* BinaryStreamDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    // LittleEndian is reached through general boolean accessors that are given the field's byte
    // offset. Length and Position have accessors of their own, which ignore the number, hence the
    // 0.
    static PropertyDefinition properties[] = {
        CLASS_TABLE_PROPERTY(0x4, "LittleEndian", TypeOf(IntrinsicType::Boolean), boolGetter, boolSetter,
                             int32_t(offsetof(BinaryStreamObject, littleEndian))),
        CLASS_TABLE_PROPERTY(0x4, "Length", TypeOf(IntrinsicType::UInt64), BinaryStreamGetLength, BinaryStreamSetLength,
                             0),
        CLASS_TABLE_PROPERTY(0x4, "Position", TypeOf(IntrinsicType::UInt64), BinaryStreamGetPosition,
                             BinaryStreamSetPosition, 0),
        CLASS_TABLE_READ_ONLY(0x4, "LastErrorCode", TypeOf(IntrinsicType::Integer), BinaryStreamLastErrorGetter),
    };
    // Row order matters, because ReadPString is completed below by its index. ReadLong and
    // ReadInt32 are two names for one function, as are WriteLong and WriteInt32.
    static MethodDefinition methods[] = {
        BINARY_READ("ReadByte", Integer, BinaryStreamReadByte),
        BINARY_WRITE("WriteByte", g_integer_value, BinaryStreamWriteByte),
        BINARY_READ("ReadInt8", Int8, BinaryStreamReadInt8),
        BINARY_WRITE("WriteInt8", g_int8_value, BinaryStreamWriteInt8),
        BINARY_READ("ReadUInt8", UInt8, BinaryStreamReadUInt8),
        BINARY_WRITE("WriteUInt8", g_uint8_value, BinaryStreamWriteUInt8),
        BINARY_READ("ReadBoolean", Boolean, BinaryStreamReadBoolean),
        BINARY_WRITE("WriteBoolean", g_boolean_value, BinaryStreamWriteBoolean),
        BINARY_READ("ReadShort", Integer, BinaryStreamReadShort),
        BINARY_WRITE("WriteShort", g_integer_value, BinaryStreamWriteShort),
        BINARY_READ("ReadInt16", Int16, BinaryStreamReadInt16),
        BINARY_WRITE("WriteInt16", g_int16_value, BinaryStreamWriteInt16),
        BINARY_READ("ReadUInt16", UInt16, BinaryStreamReadUInt16),
        BINARY_WRITE("WriteUInt16", g_uint16_value, BinaryStreamWriteUInt16),
        BINARY_READ("ReadLong", Integer, BinaryStreamReadLong),
        BINARY_READ("ReadInt32", Integer, BinaryStreamReadLong),
        BINARY_WRITE("WriteLong", g_integer_value, BinaryStreamWriteLong),
        BINARY_WRITE("WriteInt32", g_integer_value, BinaryStreamWriteLong),
        BINARY_READ("ReadUInt32", UInt32, BinaryStreamReadUInt32),
        BINARY_WRITE("WriteUInt32", g_uint32_value, BinaryStreamWriteUInt32),
        BINARY_READ("ReadInt64", Int64, BinaryStreamReadInt64),
        BINARY_WRITE("WriteInt64", g_int64_value, BinaryStreamWriteInt64),
        BINARY_READ("ReadUInt64", UInt64, BinaryStreamReadUInt64),
        BINARY_WRITE("WriteUInt64", g_uint64_value, BinaryStreamWriteUInt64),
        BINARY_READ("ReadSingle", Double, BinaryStreamReadFloat),
        BINARY_WRITE("WriteSingle", g_double_value, BinaryStreamWriteFloat),
        BINARY_READ("ReadDouble", Double, BinaryStreamReadDouble),
        BINARY_WRITE("WriteDouble", g_double_value, BinaryStreamWriteDouble),
        CLASS_TABLE_METHOD("ReadPString", TypeOf(IntrinsicType::String), nullptr, 1, BinaryStreamReadPString),
        BINARY_WRITE("WritePString", g_string_value, BinaryStreamWritePString),
        CLASS_TABLE_METHOD("Read", TypeOf(IntrinsicType::String), g_read_parameters, 2, BinaryStreamRead),
        BINARY_WRITE("Write", g_string_value, BinaryStreamWrite),
        CLASS_TABLE_METHOD("Close", nullptr, nullptr, 0, BinaryStreamClose),
        CLASS_TABLE_METHOD("Flush", nullptr, nullptr, 0, BinaryStreamFlush),
        BINARY_READ("EOF", Boolean, BinaryStreamEOF),
        BINARY_READ("ReadError", Boolean, BinaryStreamLastErrorGetter),
        BINARY_READ("WriteError", Boolean, BinaryStreamLastErrorGetter),
        CLASS_TABLE_METHOD("Constructor", nullptr, g_string_constructor, 1, BinaryStringStringCtor),
        CLASS_TABLE_METHOD("Constructor", nullptr, g_block_constructor, 1, BinaryStringMemoryBlockCtor),
        CLASS_TABLE_METHOD("Constructor", nullptr, g_handle_parameters, 2, BinaryStreamHandleCtor),
        CLASS_TABLE_METHOD("Handle", TypeOf(IntrinsicType::Integer), g_handle_parameters + 1, 1,
                           BinaryStreamHandleGetter),
    };
    // Catches an added or removed row, but not a changed order.
    static_assert(std::size(methods) == 41, "the class has 41 methods");
    DefinitionBegin(&s_definition, "BinaryStream", sizeof(BinaryStreamObject), nullptr);
    g_read_parameters[1].type = TextEncodingDefinition();
    // Index 28 counts from zero. A row inserted above ReadPString must raise it, or another method
    // would get the encoding parameter.
    methods[28].parameters = StreamEncodingParameter();   // ReadPString
    g_block_constructor[0].type = MemoryBlockDefinition();
    s_definition.initializer = CLASS_TABLE_MEMBER(BinaryStreamInitializer);
    s_definition.finalizer = CLASS_TABLE_MEMBER(BinaryStreamDestructor);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(properties, int32_t(std::size(properties))));
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    ClassAddConstants(&s_definition, kStreamHandleTypeConstants, int32_t(std::size(kStreamHandleTypeConstants)));
    ObjectDefinitionAddInterface(&s_definition, ReadableDefinition());
    ObjectDefinitionAddInterface(&s_definition, WriteableDefinition());
    s_definition.built = 1;
    return &s_definition;
}

void RegisterBinaryStreamClass() { RegisterIntrinsicClass(BinaryStreamDefinition()); }

extern "C" {

// Sets only the byte order, where 0 means most significant byte first, and the error code. The
// mechanism arrives later, when a constructor attaches it.
void BinaryStreamInitializer(RuntimeObject* self)
{
    binary(self)->littleEndian = 0;
    binary(self)->lastError = 0;
}

// A stream closed by hand comes through here again, so closing has to cope with a mechanism that
// is already gone.
void BinaryStreamDestructor(RuntimeObject* self) { BinaryStreamClose(self); }

// Reads unsigned, so the byte FF gives 255, where ReadInt8 gives -1.
int32_t BinaryStreamReadByte(RuntimeObject* self) { return read_value<uint8_t>(self, kClassic); }
int32_t BinaryStreamReadInt8(RuntimeObject* self) { return read_value<int8_t>(self, kSized); }
uint32_t BinaryStreamReadUInt8(RuntimeObject* self) { return read_value<uint8_t>(self, kSized); }
bool BinaryStreamReadBoolean(RuntimeObject* self) { return read_value<uint8_t>(self, kClassic) != 0; }
// Short is signed: bytes FF FE in the default order give -2, while ReadUInt16 gives 65534.
int32_t BinaryStreamReadShort(RuntimeObject* self) { return read_value<int16_t>(self, kClassic); }
int32_t BinaryStreamReadInt16(RuntimeObject* self) { return read_value<int16_t>(self, kSized); }
uint32_t BinaryStreamReadUInt16(RuntimeObject* self) { return read_value<uint16_t>(self, kSized); }
int32_t BinaryStreamReadLong(RuntimeObject* self) { return read_value<int32_t>(self, kClassic); }
uint32_t BinaryStreamReadUInt32(RuntimeObject* self) { return read_value<uint32_t>(self, kSized); }
int64_t BinaryStreamReadInt64(RuntimeObject* self) { return read_value<int64_t>(self, kSized); }
uint64_t BinaryStreamReadUInt64(RuntimeObject* self) { return read_value<uint64_t>(self, kSized); }
// Reads four bytes and widens them to double, which loses nothing.
double BinaryStreamReadFloat(RuntimeObject* self) { return read_value<float>(self, kClassic); }
double BinaryStreamReadDouble(RuntimeObject* self) { return read_value<double>(self, kClassic); }

// Keeps only the low eight bits: 300 is stored as 44 and -1 as 255. No range error is raised.
void BinaryStreamWriteByte(RuntimeObject* self, int32_t value) { write_value(self, uint8_t(value), kClassic); }
void BinaryStreamWriteInt8(RuntimeObject* self, int32_t value) { write_value(self, int8_t(value), kSized); }
void BinaryStreamWriteUInt8(RuntimeObject* self, int32_t value) { write_value(self, uint8_t(value), kSized); }
// Any nonzero value is stored as 1, and BinaryStreamReadBoolean accepts any nonzero byte as true.
void BinaryStreamWriteBoolean(RuntimeObject* self, uint8_t value)
{
    write_value(self, uint8_t(value ? 1 : 0), kClassic);
}
void BinaryStreamWriteShort(RuntimeObject* self, int32_t value) { write_value(self, int16_t(value), kClassic); }
void BinaryStreamWriteInt16(RuntimeObject* self, int32_t value) { write_value(self, int16_t(value), kSized); }
// Writes the same two bytes as the signed form: 40000 goes out as 9C 40 from either, and only the
// reading method decides the sign.
void BinaryStreamWriteUInt16(RuntimeObject* self, int32_t value) { write_value(self, uint16_t(value), kSized); }
void BinaryStreamWriteLong(RuntimeObject* self, int32_t value) { write_value(self, value, kClassic); }
void BinaryStreamWriteUInt32(RuntimeObject* self, uint32_t value) { write_value(self, value, kSized); }
void BinaryStreamWriteInt64(RuntimeObject* self, int64_t value) { write_value(self, value, kSized); }
void BinaryStreamWriteUInt64(RuntimeObject* self, uint64_t value) { write_value(self, value, kSized); }
// Rounds to single precision, so 0.1 reads back as about 0.100000001.
void BinaryStreamWriteFloat(RuntimeObject* self, double value) { write_value(self, float(value), kClassic); }
void BinaryStreamWriteDouble(RuntimeObject* self, double value) { write_value(self, value, kClassic); }

// One length byte is followed by that many bytes of text: 03 41 42 43 gives "ABC". The length is a
// single byte, so the stream's byte order plays no part.
StringRecord* BinaryStreamReadPString(RuntimeObject* self, RuntimeObject* encoding)
{
    StreamMechanism* mechanism = mechanism_of(self);
    if (!mechanism)
        return nullptr;
    uint8_t length = 0;
    uint32_t got = 0;
    mechanism->Read(&length, 1, &got);
    if (got != 1)
        return nullptr;
    // If the prefix promises more than is left, the string holds just the bytes that came; a
    // prefix of 0 gives the empty string.
    return read_string(mechanism, length, encoding);
}

void BinaryStreamWritePString(RuntimeObject* self, StringRecord* text)
{
    StreamMechanism* mechanism = mechanism_of(self);
    if (!mechanism)
        return;
    TALVstring value = TALVstring::share(text);
    // The prefix can hold at most 255, counted in bytes and not in characters. A text of 300 bytes
    // is written as 255 followed by its first 255 bytes, and the rest is dropped.
    uint8_t length = uint8_t(value.Length() > 255 ? 255 : value.Length());
    mechanism->Write(&length, 1);
    // An empty text leaves a single zero byte, which BinaryStreamReadPString reads back as empty.
    if (length)
        mechanism->Write(value.Bytes(), length);
}

StringRecord* BinaryStreamRead(RuntimeObject* self, int32_t byteCount, RuntimeObject* encoding)
{
    StreamMechanism* mechanism = mechanism_of(self);
    if (!mechanism || byteCount <= 0)
        return nullptr;
    // Position and length are asked for on every call, because the object caches neither.
    uint64_t const position = mechanism->GetPosition();
    uint64_t const length = mechanism->GetLength();
    int64_t count = byteCount;
    // Cutting the count first keeps a large request near the end from allocating more than can be
    // read. At position 90 of 100, a request for 25 becomes 10. The test for a position at or past
    // the end comes before the subtraction, which would otherwise wrap round in unsigned
    // arithmetic.
    if (position + uint64_t(byteCount) > length)
        count = position >= length ? 0 : int64_t(length - position);   // never negative
    if (count <= 0)
        return nullptr;
    // The count is now between 1 and byteCount, so the narrowing to 32 bits loses nothing.
    return read_string(mechanism, uint32_t(count), encoding);
}

// Writes the bare bytes with neither prefix nor terminator, so whoever reads them back must know
// the count. Empty text never reaches the mechanism.
void BinaryStreamWrite(RuntimeObject* self, StringRecord* text)
{
    StreamMechanism* mechanism = mechanism_of(self);
    TALVstring value = TALVstring::share(text);
    if (mechanism && value.Length())
        mechanism->Write(value.Bytes(), value.Length());
}

void BinaryStreamClose(RuntimeObject* self)
{
    if (!self) {
        ReportFailedAssertion("runFileAccess", __LINE__, kClassic);
        return;
    }
    // The object's own error field goes along with the mechanism, since it is the one
    // BinaryStreamLastErrorGetter turns to afterwards.
    StreamCloseMechanism(binary(self)->mechanism, binary(self)->lastError);
}

void BinaryStreamFlush(RuntimeObject* self)
{
    if (StreamMechanism* mechanism = mechanism_of(self))
        mechanism->Flush();
}

// A nil object gives false but a closed stream gives true, so a loop that runs until EOF ends on a
// closed stream.
bool BinaryStreamEOF(RuntimeObject* self)
{
    if (!self) {
        ReportFailedAssertion("runFileAccess", __LINE__, kClassic);
        return false;
    }
    StreamMechanism* mechanism = binary(self)->mechanism;
    return mechanism ? mechanism->IsEOF() : true;
}

// Serves LastErrorCode, ReadError and WriteError alike, so those last two do not tell a failed
// read from a failed write.
int32_t BinaryStreamLastErrorGetter(RuntimeObject* self, int32_t)
{
    if (!self) {
        ReportFailedAssertion("runFileAccess", __LINE__, "obj", "No binary stream to get last error code on!");
        return 0;
    }
    StreamMechanism* mechanism = binary(self)->mechanism;
    // While the stream is open the mechanism's code is the current one; the object's copy counts
    // only without a mechanism.
    return mechanism ? mechanism->lastError : binary(self)->lastError;
}

uint64_t BinaryStreamGetLength(RuntimeObject* self, int32_t)
{
    StreamMechanism* mechanism = mechanism_of(self);
    return mechanism ? mechanism->GetLength() : 0;
}

void BinaryStreamSetLength(RuntimeObject* self, int32_t, uint64_t length)
{
    if (StreamMechanism* mechanism = mechanism_of(self))
        mechanism->SetLength(length);
}

uint64_t BinaryStreamGetPosition(RuntimeObject* self, int32_t)
{
    StreamMechanism* mechanism = mechanism_of(self);
    return mechanism ? mechanism->GetPosition() : 0;
}

// The position is passed on unchecked. Should the mechanism accept one past the end,
// BinaryStreamRead cuts its count to 0 there.
void BinaryStreamSetPosition(RuntimeObject* self, int32_t, uint64_t position)
{
    if (StreamMechanism* mechanism = mechanism_of(self))
        mechanism->SetPosition(position);
}

void BinaryStringStringCtor(RuntimeObject* self, StringRecord* text)
{
    if (!self) {
        ReportFailedAssertion("runFileAccess", __LINE__, kClassic);
        return;
    }
    StringStreamMechanism* mechanism = StringStreamMechanismConstructor();
    // The text is set before the mechanism is attached, so the stream never has a back end without
    // its content.
    StringStreamMechanismSetString(mechanism, text);
    StreamAttachMechanism(self, mechanism);
}

void BinaryStringMemoryBlockCtor(RuntimeObject* self, RuntimeObject* block)
{
    if (!self) {
        ReportFailedAssertion("runFileAccess", __LINE__, kClassic);
        return;
    }
    if (!block) {
        RaiseNilObjectException();   // before anything is read from the block
        // Without this return, a raise that comes back would let the code below use the nil block.
        return;
    }
    MemoryBlockStreamMechanism* mechanism = MemoryBlockStreamMechanismConstructor();
    MemoryBlockStreamMechanismSetBlock(mechanism, block);
    StreamAttachMechanism(self, mechanism);
    // The block's byte order is copied once and replaces the default from the initializer.
    // Changing LittleEndian on the block or the stream later does not affect the other.
    binary(self)->littleEndian = reinterpret_cast<MemoryBlockObject*>(block)->littleEndian;
}

} // extern "C"
