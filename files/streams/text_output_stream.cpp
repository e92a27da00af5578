// files/streams/text_output_stream.cpp
//
// TextOutputStream: writes a string's bytes unchanged, or a string followed
// by a line end, straight through its back end (no buffer of its own). The
// line end is the Delimiter when it is not empty, else CR LF, in the
// encoding of the line written: a UTF-16 line ends with 0D 00 0A 00.
// Write failures show in LastErrorCode and WriteError.
#include "files/streams/stream_classes.h"

#include "runtime/error_reporter.h"
#include "runtime/memory/simple_vector.h"
#include "runtime/objects/builtin_interfaces.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "text/strings/end_of_line.h"
#include "text/encodings/text_encoding.h"

#include <iterator>
#include <utility>

namespace {

TextOutputStreamObject* output(RuntimeObject* self) { return reinterpret_cast<TextOutputStreamObject*>(self); }

// Empty or nil text never reaches the back end. The result of Write is not looked at here: a
// failure is picked up later from the mechanism's lastError, through
// TextOutputStreamLastErrorGetter.
void write_bytes(StreamMechanism* mechanism, TALVstring const& text)
{
    if (text.Length())
        mechanism->Write(text.Bytes(), text.Length());
}

// CR LF in each encoding that lines were written in, converted once and
// kept until exit (a record is never replaced, so one in use stays valid):
// programs write lines of one or two encodings.
StringRecord* line_end_in(uint32_t encoding)
{
    // The cache key is the encoding tag itself, and a linear search is enough for so short a list.
    struct LineEnd {
        uint32_t encoding;
        StringRecord* text;
    };
    // Held through a pointer that is never deleted, so no destructor frees the list at exit while
    // a late stream may still be writing lines.
    static SimpleVector<LineEnd>* const s_ends = new SimpleVector<LineEnd>();
    for (uint32_t k = 0; k < s_ends->Count(); ++k)
        if (s_ends->At(k).encoding == encoding)
            return s_ends->At(k).text;
    TALVstring converted = RuntimeConvertStringEncoding(TALVstring::adopt(RuntimeEndOfLine()), encoding);
    // leak() passes the converted string's reference to the list. Callers get a borrowed record
    // and must not release it.
    s_ends->Append(LineEnd { encoding, converted.leak() });
    return s_ends->At(s_ends->Count() - 1).text;
}


ParameterDefinition g_line_parameter[] = {
    { "Line", TypeOf(IntrinsicType::String), kParameterOptional, 0, 0, {} },
};

} // namespace

ObjectDefinition* TextOutputStreamDefinition()
{
    static ObjectDefinition s_definition;
    // The class name doubles as the mark of an earlier call, so the tables below are set up once
    // and later calls get the same address.
    if (s_definition.className.Length())
        return &s_definition;
    static PropertyDefinition properties[] = {
        CLASS_TABLE_PROPERTY(0x4, "Delimiter", TypeOf(IntrinsicType::String), stringGetter, stringSetter,
                             int32_t(offsetof(TextOutputStreamObject, delimiter))),
        CLASS_TABLE_READ_ONLY(0x4, "LastErrorCode", TypeOf(IntrinsicType::Integer), TextOutputStreamLastErrorGetter),
    };
    static ParameterDefinition handle_parameters[] = {
        { "handle", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
        { "type", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
    };
    // Write and WriteLine share one optional parameter, and WriteError shares its getter with
    // LastErrorCode, so the two report the same state. Handle takes only "type", hence the table
    // pointer moved on by one.
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD("WriteLine", nullptr, g_line_parameter, 1, TextOutputStreamWriteLine),
        CLASS_TABLE_METHOD("Write", nullptr, g_line_parameter, 1, TextOutputStreamWrite),
        CLASS_TABLE_METHOD("Close", nullptr, nullptr, 0, TextOutputStreamClose),
        CLASS_TABLE_METHOD("Flush", nullptr, nullptr, 0, TextOutputStreamFlush),
        CLASS_TABLE_METHOD("WriteError", TypeOf(IntrinsicType::Boolean), nullptr, 0, TextOutputStreamLastErrorGetter),
        CLASS_TABLE_METHOD("Constructor", nullptr, handle_parameters, 2, TextOutputStreamHandleCtor),
        CLASS_TABLE_METHOD("Handle", TypeOf(IntrinsicType::Integer), handle_parameters + 1, 1,
                           TextOutputStreamHandleGetter),
    };
    DefinitionBegin(&s_definition, "TextOutputStream", sizeof(TextOutputStreamObject), nullptr);
    s_definition.initializer = CLASS_TABLE_MEMBER(TextOutputStreamInitializer);
    s_definition.finalizer = CLASS_TABLE_MEMBER(TextOutputStreamDestructor);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(properties, int32_t(std::size(properties))));
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    ClassAddConstants(&s_definition, kStreamHandleTypeConstants, int32_t(std::size(kStreamHandleTypeConstants)));
    ObjectDefinitionAddInterface(&s_definition, WriteableDefinition());
    // Set last, once the properties, methods, constants and interface are all in place.
    s_definition.built = 1;
    return &s_definition;
}

void RegisterTextOutputStreamClass() { RegisterIntrinsicClass(TextOutputStreamDefinition()); }

extern "C" {

void TextOutputStreamInitializer(RuntimeObject* self) { output(self)->lastError = 0; }

void TextOutputStreamDestructor(RuntimeObject* self)
{
    // Closing comes before the delimiter is released; the exchange leaves the field null, so no
    // stale pointer remains in the object.
    TextOutputStreamClose(self);
    StringRecordRelease(std::exchange(output(self)->delimiter, nullptr));
}

// No conversion and no line end: the bytes go out in whatever encoding the string has. Without a
// back end the call does nothing and leaves lastError as it was.
void TextOutputStreamWrite(RuntimeObject* self, StringRecord* text)
{
    TextOutputStreamObject* stream = output(self);
    if (!stream || !stream->mechanism)
        return;
    write_bytes(stream->mechanism, TALVstring::share(text));
}

// Text and line end go out as two separate writes, and the second is tried even if the first
// failed. An empty line writes its line end alone. With no Delimiter, "ab" in UTF-16 gives 61 00
// 62 00 0D 00 0A 00.
void TextOutputStreamWriteLine(RuntimeObject* self, StringRecord* text)
{
    TextOutputStreamObject* stream = output(self);
    if (!stream || !stream->mechanism)
        return;
    BorrowedString const borrowed(text);
    TALVstring const& line = borrowed.text();
    write_bytes(stream->mechanism, line);
    // A nil line has no encoding to follow, so its line end is written as ASCII.
    uint32_t const target = line.IsNil() ? kEncodingASCII : line.Encoding();
    if (StringRecordLength(stream->delimiter) == 0) {
        StringRecord* const end = line_end_in(target);
        // A conversion that gave no text leaves nothing to write.
        if (uint32_t const length = StringRecordLength(end))
            stream->mechanism->Write(reinterpret_cast<uint8_t const*>(StringRecordCString(end)), length);
        return;
    }
    TALVstring delimiter = TALVstring::share(stream->delimiter);
    // A delimiter of unknown encoding has no source to convert from and goes out as it is, as does
    // one already in the line's encoding. Otherwise it is converted for this line: a UTF-8 ";"
    // after a UTF-16 line becomes 3B 00. The result is not cached, since the property can change
    // between lines.
    if (delimiter.Encoding() == kEncodingUnknown || delimiter.Encoding() == target)
        write_bytes(stream->mechanism, delimiter);
    else
        write_bytes(stream->mechanism, RuntimeConvertStringEncoding(delimiter, target));
}

void TextOutputStreamClose(RuntimeObject* self)
{
    TextOutputStreamObject* stream = output(self);
    if (stream)
        StreamCloseMechanism(stream->mechanism, stream->lastError);
}

// Unlike the write methods, a missing back end is reported as a failed assertion here, not passed
// over.
void TextOutputStreamFlush(RuntimeObject* self)
{
    TextOutputStreamObject* stream = output(self);
    if (!stream) {
        ReportFailedAssertion("runFileAccess", __LINE__, "obj");
        return;
    }
    if (!stream->mechanism) {
        ReportFailedAssertion("runFileAccess", __LINE__, "obj->mechanism");
        return;
    }
    stream->mechanism->Flush();
}

int32_t TextOutputStreamLastErrorGetter(RuntimeObject* self, int32_t)
{
    TextOutputStreamObject* stream = output(self);
    if (!stream) {
        ReportFailedAssertion("runFileAccess", __LINE__, "obj");
        return 0;
    }
    // While a back end is attached its own error counts; without one the answer is the stream's
    // field, which the initializer zeroes and Close hands to StreamCloseMechanism.
    return stream->mechanism ? stream->mechanism->lastError : stream->lastError;
}

} // extern "C"
