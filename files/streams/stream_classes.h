// files/streams/stream_classes.h
//
// The stream classes TextInputStream, TextOutputStream and BinaryStream: the
// instance layouts (read by the generic field accessors of their properties,
// so the offsets are fixed) and the entry points that compiled code calls.
// Each stream owns one back end in `mechanism` and never touches the medium
// itself; closing the stream closes and destroys the back end and keeps its
// last error code. Failures are results: short reads give zero values or
// shorter strings, failed writes show in LastErrorCode.
#pragma once

#include "files/streams/stream_mechanism.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

#include <cstddef>
#include <cstdint>

inline constexpr int32_t kTextInputBufferSize = 1024;

struct TextInputStreamObject {
    RuntimeObject header;
    StreamMechanism* mechanism;   // +24, nil once closed
    RuntimeObject* encoding;      // +28, a TextEncoding or nil: the tag of strings read
    int32_t bufferPosition;       // +32, next unread byte of buffer
    int32_t bufferCount;          // +36, valid bytes in buffer
    uint8_t buffer[kTextInputBufferSize];   // +40, read-ahead
    int32_t lastError;            // +1064, saved when closed
};
static_assert(sizeof(TextInputStreamObject) == 1068, "text input stream instance");
static_assert(offsetof(TextInputStreamObject, mechanism) == 24, "mechanism at +24");
static_assert(offsetof(TextInputStreamObject, encoding) == 28, "encoding at +28");
static_assert(offsetof(TextInputStreamObject, buffer) == 40, "buffer at +40");
static_assert(offsetof(TextInputStreamObject, lastError) == 1064, "last error at +1064");

struct TextOutputStreamObject {
    RuntimeObject header;
    StreamMechanism* mechanism;   // +24
    StringRecord* delimiter;      // +28, the line end of WriteLine; nil: CR LF
    int32_t lastError;            // +32
};
static_assert(sizeof(TextOutputStreamObject) == 36, "text output stream instance");
static_assert(offsetof(TextOutputStreamObject, mechanism) == 24, "mechanism at +24");
static_assert(offsetof(TextOutputStreamObject, delimiter) == 28, "delimiter at +28");
static_assert(offsetof(TextOutputStreamObject, lastError) == 32, "last error at +32");

struct BinaryStreamObject {
    RuntimeObject header;
    StreamMechanism* mechanism;   // +24
    uint8_t littleEndian;         // +28, the LittleEndian property
    uint8_t unused[3];
    int32_t lastError;            // +32
};
static_assert(sizeof(BinaryStreamObject) == 36, "binary stream instance");
static_assert(offsetof(BinaryStreamObject, mechanism) == 24, "mechanism at +24");
static_assert(offsetof(BinaryStreamObject, littleEndian) == 28, "LittleEndian at +28");
static_assert(offsetof(BinaryStreamObject, lastError) == 32, "last error at +32");

ObjectDefinition* TextInputStreamDefinition();
ObjectDefinition* TextOutputStreamDefinition();
ObjectDefinition* BinaryStreamDefinition();
ObjectDefinition* ResourceForkDefinition();
void RegisterTextInputStreamClass();
void RegisterTextOutputStreamClass();
void RegisterBinaryStreamClass();
void RegisterResourceForkClass();

// The mechanism field of any of the three stream objects (the same offset in
// each), for the handle constructor and getter they share.
inline StreamMechanism*& StreamMechanismField(RuntimeObject* stream)
{
    return reinterpret_cast<TextOutputStreamObject*>(stream)->mechanism;
}
// Hands a back end to a stream that has none (the FolderItem methods and the
// constructors use it).
void StreamAttachMechanism(RuntimeObject* stream, StreamMechanism* mechanism);

extern "C" {
// ---- TextInputStream
void TextInputStreamInitializer(RuntimeObject* self);
void TextInputStreamDestructor(RuntimeObject* self);
StringRecord* TextInputStreamRead(RuntimeObject* self, int32_t count, RuntimeObject* encoding);
StringRecord* TextInputStreamReadLine(RuntimeObject* self, RuntimeObject* encoding);
StringRecord* TextInputStreamReadAll(RuntimeObject* self, RuntimeObject* encoding);
void TextInputStreamClose(RuntimeObject* self);
bool TextInputStreamEOF(RuntimeObject* self);
int32_t TextInputStreamLastErrorGetter(RuntimeObject* self, int32_t parameter);
uint64_t TextInputStreamGetPosition(RuntimeObject* self, int32_t parameter);
void TextInputStreamSetPosition(RuntimeObject* self, int32_t parameter, uint64_t position);
void TextInputStreamHandleCtor(RuntimeObject* self, int32_t handle, int32_t type);
int32_t TextInputStreamHandleGetter(RuntimeObject* self, int32_t type);

// ---- TextOutputStream
void TextOutputStreamInitializer(RuntimeObject* self);
void TextOutputStreamDestructor(RuntimeObject* self);
void TextOutputStreamWrite(RuntimeObject* self, StringRecord* text);
void TextOutputStreamWriteLine(RuntimeObject* self, StringRecord* text);
void TextOutputStreamClose(RuntimeObject* self);
void TextOutputStreamFlush(RuntimeObject* self);
int32_t TextOutputStreamLastErrorGetter(RuntimeObject* self, int32_t parameter);
void TextOutputStreamHandleCtor(RuntimeObject* self, int32_t handle, int32_t type);
int32_t TextOutputStreamHandleGetter(RuntimeObject* self, int32_t type);

// ---- BinaryStream
// Values narrower than 32 bits come back extended to the whole register.
void BinaryStreamInitializer(RuntimeObject* self);
void BinaryStreamDestructor(RuntimeObject* self);
int32_t BinaryStreamReadByte(RuntimeObject* self);
int32_t BinaryStreamReadInt8(RuntimeObject* self);
uint32_t BinaryStreamReadUInt8(RuntimeObject* self);
bool BinaryStreamReadBoolean(RuntimeObject* self);
int32_t BinaryStreamReadShort(RuntimeObject* self);
int32_t BinaryStreamReadInt16(RuntimeObject* self);
uint32_t BinaryStreamReadUInt16(RuntimeObject* self);
int32_t BinaryStreamReadLong(RuntimeObject* self);
uint32_t BinaryStreamReadUInt32(RuntimeObject* self);
int64_t BinaryStreamReadInt64(RuntimeObject* self);
uint64_t BinaryStreamReadUInt64(RuntimeObject* self);
double BinaryStreamReadFloat(RuntimeObject* self);
double BinaryStreamReadDouble(RuntimeObject* self);
void BinaryStreamWriteByte(RuntimeObject* self, int32_t value);
void BinaryStreamWriteInt8(RuntimeObject* self, int32_t value);
void BinaryStreamWriteUInt8(RuntimeObject* self, int32_t value);
void BinaryStreamWriteBoolean(RuntimeObject* self, uint8_t value);
void BinaryStreamWriteShort(RuntimeObject* self, int32_t value);
void BinaryStreamWriteInt16(RuntimeObject* self, int32_t value);
void BinaryStreamWriteUInt16(RuntimeObject* self, int32_t value);
void BinaryStreamWriteLong(RuntimeObject* self, int32_t value);
void BinaryStreamWriteUInt32(RuntimeObject* self, uint32_t value);
void BinaryStreamWriteInt64(RuntimeObject* self, int64_t value);
void BinaryStreamWriteUInt64(RuntimeObject* self, uint64_t value);
void BinaryStreamWriteFloat(RuntimeObject* self, double value);
void BinaryStreamWriteDouble(RuntimeObject* self, double value);
StringRecord* BinaryStreamReadPString(RuntimeObject* self, RuntimeObject* encoding);
void BinaryStreamWritePString(RuntimeObject* self, StringRecord* text);
StringRecord* BinaryStreamRead(RuntimeObject* self, int32_t byteCount, RuntimeObject* encoding);
void BinaryStreamWrite(RuntimeObject* self, StringRecord* text);
void BinaryStreamClose(RuntimeObject* self);
void BinaryStreamFlush(RuntimeObject* self);
bool BinaryStreamEOF(RuntimeObject* self);
int32_t BinaryStreamLastErrorGetter(RuntimeObject* self, int32_t parameter);
uint64_t BinaryStreamGetLength(RuntimeObject* self, int32_t parameter);
void BinaryStreamSetLength(RuntimeObject* self, int32_t parameter, uint64_t length);
uint64_t BinaryStreamGetPosition(RuntimeObject* self, int32_t parameter);
void BinaryStreamSetPosition(RuntimeObject* self, int32_t parameter, uint64_t position);
void BinaryStringStringCtor(RuntimeObject* self, StringRecord* text);
void BinaryStringMemoryBlockCtor(RuntimeObject* self, RuntimeObject* block);
void BinaryStreamHandleCtor(RuntimeObject* self, int32_t handle, int32_t type);
int32_t BinaryStreamHandleGetter(RuntimeObject* self, int32_t type);
}

// ---- shared by the three classes

// The five handle-type constants of each class table.
extern ConstantDefinition const kStreamHandleTypeConstants[5];
// The optional `encoding` parameter of the read methods (its type is the
// TextEncoding class, stored when the first class is built).
ParameterDefinition* StreamEncodingParameter();
// Closes a stream's back end, keeping its last error in `lastError`.
void StreamCloseMechanism(StreamMechanism*& mechanism, int32_t& lastError);
