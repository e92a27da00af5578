// files/streams/stream_handles.cpp
//
// What the three stream classes share: the handle constructor and getter
// (a stream over a file that something else opened, and the operating-system
// handle behind a stream), the handle-type constants, the optional encoding
// parameter of the read methods and closing a back end.
#include "files/streams/stream_classes.h"

#include "files/data_file/data_file.h"
#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/exceptions/exception_raise.h"
#include "text/encodings/text_encoding_objects.h"

namespace {

// The constructor on a new stream: a DataFile over the handle, or
// UnsupportedFormatException when the handle type or the handle is refused.
bool construct_over_handle(RuntimeObject* self, int32_t handle, int32_t type)
{
    if (!self) {
        ReportFailedAssertion("runFileAccess", __LINE__, "stream");
        return false;
    }
    DataFile* file = NewDataFile();
    if (!file->OpenFromHandle(handle, type)) {
        StreamMechanism::Destroy(file);
        RuntimeRaiseNewException(UnsupportedFormatExceptionDefinition());
        return false;
    }
    StreamAttachMechanism(self, file);
    return true;
}

// -1 on a closed stream: there is no back end to ask.
int32_t handle_of(RuntimeObject* self, int32_t type)
{
    if (!self) {
        ReportFailedAssertion("runFileAccess", __LINE__, "stream");
        return -1;
    }
    StreamMechanism* mechanism = StreamMechanismField(self);
    return mechanism ? mechanism->GetHandle(type) : -1;
}

} // namespace

ConstantDefinition const kStreamHandleTypeConstants[5] = {
    { 0, "HandleTypeWin32Handle", 1, "1" },
    { 0, "HandleTypeFilePointer", 1, "2" },
    { 0, "HandleTypeFileNumber", 1, "3" },
    { 0, "HandleTypeMacFileRefNum", 1, "4" },
    { 0, "HandleTypeMacFileSpecPointer", 1, "5" },
};

ParameterDefinition* StreamEncodingParameter()
{
    static ParameterDefinition s_parameter { "encoding", nullptr, kParameterOptional, 0, 0, {} };
    if (!s_parameter.type)
        s_parameter.type = TextEncodingDefinition();
    return &s_parameter;
}

void StreamCloseMechanism(StreamMechanism*& mechanism, int32_t& lastError)
{
    if (!mechanism)
        return;
    StreamMechanism* closing = mechanism;
    mechanism = nullptr;   // a re-entered close finds the stream closed
    closing->Close();
    lastError = closing->lastError;
    StreamMechanism::Destroy(closing);
}

void StreamAttachMechanism(RuntimeObject* stream, StreamMechanism* mechanism)
{
    StreamMechanism*& field = StreamMechanismField(stream);
    if (field) {
        // Constructors run on new objects; a second back end would leak the first.
        ReportFailedAssertion("runFileAccess", __LINE__, "!obj->mechanism");
        StreamMechanism::Destroy(field);
    }
    field = mechanism;
}

extern "C" {

void TextInputStreamHandleCtor(RuntimeObject* self, int32_t handle, int32_t type)
{
    if (construct_over_handle(self, handle, type)) {
        auto* stream = reinterpret_cast<TextInputStreamObject*>(self);
        stream->bufferPosition = stream->bufferCount = 0;
    }
}

void TextOutputStreamHandleCtor(RuntimeObject* self, int32_t handle, int32_t type)
{
    construct_over_handle(self, handle, type);
}

void BinaryStreamHandleCtor(RuntimeObject* self, int32_t handle, int32_t type)
{
    if (construct_over_handle(self, handle, type))
        reinterpret_cast<BinaryStreamObject*>(self)->littleEndian = 0;
}

int32_t TextInputStreamHandleGetter(RuntimeObject* self, int32_t type) { return handle_of(self, type); }

int32_t TextOutputStreamHandleGetter(RuntimeObject* self, int32_t type) { return handle_of(self, type); }

int32_t BinaryStreamHandleGetter(RuntimeObject* self, int32_t type) { return handle_of(self, type); }

} // extern "C"
