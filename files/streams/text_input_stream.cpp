// files/streams/text_input_stream.cpp
//
// TextInputStream: reads text by line, by byte count or all at once through
// a 1024-byte read-ahead buffer. It never converts: every string carries the
// bytes of the medium unchanged, tagged with the encoding asked for (the
// argument, else the stream's Encoding; nil stands for no particular
// encoding). Invariant: 0 <= bufferPosition <= bufferCount <= 1024, and the
// stream's position is the back end's less the unread buffered bytes.
//
// Lines end at CR LF, a lone CR or a lone LF (LF CR is two line ends); the
// terminator is never part of the line. A CR at the end of the buffer looks
// at the first byte of the next refill, so a CR LF pair split by the buffer
// edge is one line end. A line of UTF-16 text (tag 0x100) is scanned by
// 16-bit units; a unit split by the buffer edge is carried into the next
// refill, never read past the valid bytes and never split.
#include "files/streams/stream_classes.h"

#include "runtime/error_reporter.h"
#include "runtime/objects/builtin_interfaces.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "text/encodings/text_encoding_objects.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>
#include <iterator>
#include <string>
#include <utility>

namespace {

constexpr int32_t kLargeRead = 1 << 20;

TextInputStreamObject* input(RuntimeObject* self) { return reinterpret_cast<TextInputStreamObject*>(self); }

uint32_t tag_of(TextInputStreamObject* stream, RuntimeObject* encoding)
{
    return GetEncodingFromTEObject(encoding ? encoding : stream->encoding);
}

// Keeps the unread bytes (at most one, the first half of a UTF-16 unit) at
// the front and fills the rest of the buffer from the back end. A failing
// read delivers nothing.
void refill(TextInputStreamObject* stream)
{
    int32_t kept = stream->bufferCount - stream->bufferPosition;
    if (kept > 0)
        std::memmove(stream->buffer, stream->buffer + stream->bufferPosition, size_t(kept));
    else
        kept = 0;
    uint32_t got = 0;
    if (!stream->mechanism->Read(stream->buffer + kept, uint32_t(kTextInputBufferSize - kept), &got))
        got = 0;
    stream->bufferCount = kept + int32_t(got);
    stream->bufferPosition = 0;
}

TALVstring tagged(std::string const& bytes, uint32_t tag)
{
    return TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), tag);
}

// Steps over the CR or LF byte at `stop`, and over the LF of a CR LF pair,
// which may be the first byte of the next refill.
void step_over_line_end(TextInputStreamObject* stream, uint8_t const* stop)
{
    bool cr = *stop == '\r';
    stream->bufferPosition = int32_t(stop - stream->buffer) + 1;
    if (!cr)
        return;
    if (stream->bufferPosition == stream->bufferCount)
        refill(stream);
    if (stream->bufferPosition < stream->bufferCount && stream->buffer[stream->bufferPosition] == '\n')
        ++stream->bufferPosition;
}

// The first CR or LF byte in [p, end), or end: sixteen bytes at a time,
// never reading past end. Out of line, so that the entry points that read
// lines keep SSE values off their own frames.
__attribute__((noinline)) uint8_t const* find_line_end(uint8_t const* p, uint8_t const* end)
{
    __m128i const cr = _mm_set1_epi8('\r');
    __m128i const lf = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        __m128i const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
        int const hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
        if (hits)
            return p + __builtin_ctz(unsigned(hits));
    }
    while (p < end && *p != '\r' && *p != '\n')
        ++p;
    return p;
}

// The byte form of a line that reaches the end of the buffer: gathered
// across refills until its line end, or the end of the data. A refill that
// brings nothing is the end (a file at its end, or a failing read, which must
// not loop), so the back end is not asked for its end separately on every
// refill.
__attribute__((noinline)) TALVstring read_byte_line_across_refills(TextInputStreamObject* stream, uint32_t tag)
{
    std::string line;
    for (;;) {
        uint8_t const* start = stream->buffer + stream->bufferPosition;
        uint8_t const* end = stream->buffer + stream->bufferCount;
        uint8_t const* stop = find_line_end(start, end);
        line.append(reinterpret_cast<char const*>(start), size_t(stop - start));
        stream->bufferPosition = int32_t(stop - stream->buffer);
        if (stop < end) {
            step_over_line_end(stream, stop);
            break;
        }
        refill(stream);
        if (stream->bufferCount == 0)
            break;
    }
    return tagged(line, tag);
}

// Byte form: stops at a CR or LF byte. The common case, a line whose end lies
// in the buffer, becomes a string at once, without the gathering buffer the
// other case needs.
TALVstring read_byte_line(TextInputStreamObject* stream, uint32_t tag)
{
    uint8_t const* start = stream->buffer + stream->bufferPosition;
    uint8_t const* end = stream->buffer + stream->bufferCount;
    uint8_t const* stop = find_line_end(start, end);
    if (stop == end)
        return read_byte_line_across_refills(stream, tag);
    TALVstring whole = TALVstring::FromBytes(start, uint32_t(stop - start), tag);
    step_over_line_end(stream, stop);
    return whole;
}

uint16_t unit_at(TextInputStreamObject const* stream, int32_t index)
{
    return uint16_t(stream->buffer[index] | (stream->buffer[index + 1] << 8));
}

// UTF-16 form: stops at the unit CR or LF, in the host's (little-endian) order.
TALVstring read_utf16_line(TextInputStreamObject* stream, uint32_t tag)
{
    std::string line;
    for (;;) {
        int32_t position = stream->bufferPosition;
        int32_t const count = stream->bufferCount;
        while (position + 1 < count) {
            uint16_t unit = unit_at(stream, position);
            if (unit == '\r' || unit == '\n')
                break;
            position += 2;
        }
        line.append(reinterpret_cast<char const*>(stream->buffer + stream->bufferPosition),
                    size_t(position - stream->bufferPosition));
        stream->bufferPosition = position;
        if (position + 1 < count) {
            bool cr = unit_at(stream, position) == '\r';
            stream->bufferPosition += 2;
            if (cr) {
                if (stream->bufferCount - stream->bufferPosition < 2)
                    refill(stream);
                if (stream->bufferCount - stream->bufferPosition >= 2 && unit_at(stream, stream->bufferPosition) == '\n')
                    stream->bufferPosition += 2;
            }
            break;
        }
        // No whole unit is left; perhaps half of one, which the refill keeps.
        int32_t kept = stream->bufferCount - stream->bufferPosition;
        refill(stream);
        if (stream->bufferCount == kept) {
            // Nothing new came: the end of the data (or a failing read). A
            // final odd byte stays part of the text rather than being lost.
            if (kept > 0) {
                line += char(stream->buffer[0]);
                stream->bufferPosition = stream->bufferCount;
            }
            break;
        }
    }
    return tagged(line, tag);
}

ParameterDefinition g_read_parameters[2] = {
    { "Count", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
    { "encoding", nullptr, kParameterOptional, 0, 0, {} },
};


} // namespace

ObjectDefinition* TextInputStreamDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    static PropertyDefinition properties[] = {
        CLASS_TABLE_PROPERTY(0x4, "Encoding", nullptr, objGetter, objSetter,
                             int32_t(offsetof(TextInputStreamObject, encoding))),
        CLASS_TABLE_PROPERTY(0x4, "PositionB", TypeOf(IntrinsicType::UInt64), TextInputStreamGetPosition,
                             TextInputStreamSetPosition, 0),
        CLASS_TABLE_READ_ONLY(0x4, "LastErrorCode", TypeOf(IntrinsicType::Integer), TextInputStreamLastErrorGetter),
    };
    static ParameterDefinition handle_parameters[] = {
        { "handle", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
        { "type", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
    };
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD("Read", TypeOf(IntrinsicType::String), g_read_parameters, 2, TextInputStreamRead),
        CLASS_TABLE_METHOD("ReadLine", TypeOf(IntrinsicType::String), nullptr, 1, TextInputStreamReadLine),
        CLASS_TABLE_METHOD("ReadAll", TypeOf(IntrinsicType::String), nullptr, 1, TextInputStreamReadAll),
        CLASS_TABLE_METHOD("Close", nullptr, nullptr, 0, TextInputStreamClose),
        CLASS_TABLE_METHOD("EOF", TypeOf(IntrinsicType::Boolean), nullptr, 0, TextInputStreamEOF),
        CLASS_TABLE_METHOD("ReadError", TypeOf(IntrinsicType::Boolean), nullptr, 0, TextInputStreamLastErrorGetter),
        CLASS_TABLE_METHOD("Constructor", nullptr, handle_parameters, 2, TextInputStreamHandleCtor),
        CLASS_TABLE_METHOD("Handle", TypeOf(IntrinsicType::Integer), handle_parameters + 1, 1,
                           TextInputStreamHandleGetter),
    };
    DefinitionBegin(&s_definition, "TextInputStream", sizeof(TextInputStreamObject), nullptr);
    ObjectDefinition* encoding_class = TextEncodingDefinition();
    properties[0].type = encoding_class;
    g_read_parameters[1].type = encoding_class;
    methods[1].parameters = StreamEncodingParameter();
    methods[2].parameters = StreamEncodingParameter();
    s_definition.initializer = CLASS_TABLE_MEMBER(TextInputStreamInitializer);
    s_definition.finalizer = CLASS_TABLE_MEMBER(TextInputStreamDestructor);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(properties, int32_t(std::size(properties))));
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    ClassAddConstants(&s_definition, kStreamHandleTypeConstants, int32_t(std::size(kStreamHandleTypeConstants)));
    ObjectDefinitionAddInterface(&s_definition, ReadableDefinition());
    s_definition.built = 1;
    return &s_definition;
}

void RegisterTextInputStreamClass() { RegisterIntrinsicClass(TextInputStreamDefinition()); }

namespace {

// A large read from a back end that reports no length (an empty file, a
// pipe): the buffered bytes, then the back end's bytes a piece at a time, so
// that memory follows what is delivered, not the count asked for. A short
// piece is where one read of the whole count would have stopped.
StringRecord* read_unknown_length(TextInputStreamObject* stream, int32_t count, uint32_t tag)
{
    int32_t const available = stream->bufferCount - stream->bufferPosition;
    std::string bytes(reinterpret_cast<char const*>(stream->buffer + stream->bufferPosition), size_t(available));
    stream->bufferPosition = stream->bufferCount = 0;
    uint32_t remaining = uint32_t(count - available);
    while (remaining > 0) {
        uint32_t const piece = std::min<uint32_t>(remaining, uint32_t(kLargeRead));
        size_t const before = bytes.size();
        bytes.resize(before + piece);
        uint32_t got = 0;
        stream->mechanism->Read(reinterpret_cast<uint8_t*>(&bytes[before]), piece, &got);
        bytes.resize(before + got);
        remaining -= got;
        if (got < piece)
            break;
    }
    if (bytes.empty())
        return nullptr;
    return TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), tag).leak();
}

} // namespace

extern "C" {

void TextInputStreamInitializer(RuntimeObject* self)
{
    TextInputStreamObject* stream = input(self);
    stream->encoding = GetEncodingObjectFromCode(kEncodingUTF8);
    stream->lastError = 0;
}

void TextInputStreamDestructor(RuntimeObject* self)
{
    TextInputStreamClose(self);
    // The Encoding property's field holds a reference of its own.
    RuntimeUnlockObject(std::exchange(input(self)->encoding, nullptr));
}

StringRecord* TextInputStreamRead(RuntimeObject* self, int32_t count, RuntimeObject* encoding)
{
    TextInputStreamObject* stream = input(self);
    if (!stream || !stream->mechanism || count <= 0)
        return nullptr;
    uint32_t const tag = tag_of(stream, encoding);
    int32_t const available = stream->bufferCount - stream->bufferPosition;
    if (count - available > kLargeRead) {
        // A count far beyond what a file of known length still holds is cut
        // to that, so that no string of the full count is allocated.
        uint64_t const length = stream->mechanism->GetLength();
        uint64_t const position = stream->mechanism->GetPosition();
        if (length == 0 || length == ~uint64_t(0))
            return read_unknown_length(stream, count, tag);
        if (position <= length && length - position < uint64_t(count - available))
            count = available + int32_t(length - position);
        if (count == 0)
            return nullptr;
    }
    TALVstring text;
    text.Allocate(uint32_t(count));
    auto* bytes = const_cast<uint8_t*>(text.Bytes());
    if (count <= available) {
        std::memcpy(bytes, stream->buffer + stream->bufferPosition, size_t(count));
        stream->bufferPosition += count;
    } else {
        std::memcpy(bytes, stream->buffer + stream->bufferPosition, size_t(available));
        stream->bufferPosition = stream->bufferCount = 0;
        uint32_t got = 0;
        stream->mechanism->Read(bytes + available, uint32_t(count - available), &got);
        text.Shorten(uint32_t(available) + got);
    }
    if (text.Length() == 0)
        return nullptr;
    text.SetEncoding(tag);
    return text.leak();
}

StringRecord* TextInputStreamReadLine(RuntimeObject* self, RuntimeObject* encoding)
{
    TextInputStreamObject* stream = input(self);
    if (!stream || !stream->mechanism)
        return nullptr;
    uint32_t const tag = tag_of(stream, encoding);
    TALVstring line = tag == kEncodingUTF16 ? read_utf16_line(stream, tag) : read_byte_line(stream, tag);
    return line.leak();
}

StringRecord* TextInputStreamReadAll(RuntimeObject* self, RuntimeObject* encoding)
{
    TextInputStreamObject* stream = input(self);
    if (!stream || !stream->mechanism)
        return nullptr;
    // In 64 bits: past 2 GiB the rest is cut to what one string can hold,
    // and a position beyond the end gives the empty string.
    uint64_t const length = stream->mechanism->GetLength();
    uint64_t const position = TextInputStreamGetPosition(self, 0);
    if (position >= length)
        return nullptr;
    uint64_t rest = length - position;
    int32_t count = rest > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(rest);
    return TextInputStreamRead(self, count, encoding);
}

void TextInputStreamClose(RuntimeObject* self)
{
    TextInputStreamObject* stream = input(self);
    if (!stream)
        return;
    StreamCloseMechanism(stream->mechanism, stream->lastError);
    stream->bufferPosition = stream->bufferCount = 0;
}

bool TextInputStreamEOF(RuntimeObject* self)
{
    TextInputStreamObject* stream = input(self);
    if (!stream || !stream->mechanism)
        return false;
    if (stream->bufferPosition < stream->bufferCount)
        return false;
    return stream->mechanism->IsEOF();
}

int32_t TextInputStreamLastErrorGetter(RuntimeObject* self, int32_t)
{
    TextInputStreamObject* stream = input(self);
    if (!stream) {
        ReportFailedAssertion("runFileAccess", __LINE__, "obj");
        return 0;
    }
    return stream->mechanism ? stream->mechanism->lastError : stream->lastError;
}

uint64_t TextInputStreamGetPosition(RuntimeObject* self, int32_t)
{
    TextInputStreamObject* stream = input(self);
    if (!stream || !stream->mechanism)
        return 0;
    return stream->mechanism->GetPosition() - uint64_t(stream->bufferCount) + uint64_t(stream->bufferPosition);
}

void TextInputStreamSetPosition(RuntimeObject* self, int32_t, uint64_t position)
{
    TextInputStreamObject* stream = input(self);
    if (!stream || !stream->mechanism)
        return;
    stream->mechanism->SetPosition(position);
    stream->bufferPosition = stream->bufferCount = 0;
    refill(stream);
}

} // extern "C"
