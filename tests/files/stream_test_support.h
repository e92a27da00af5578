// tests/files/stream_test_support.h: stream objects over files of a scratch
// folder, and the strings they return as bytes with their tag.
#pragma once

#include "files/data_file/data_file.h"
#include "files/streams/stream_classes.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <string>

// A string result taken over from a runtime function.
struct Text {
    explicit Text(StringRecord* record) : handle(TALVstring::adopt(record)) { }
    std::string bytes() const { return bytes_of(handle); }
    uint32_t tag() const { return handle.record() ? handle.record()->encoding : 0; }
    TALVstring handle;
};

// A new stream object of the class whose back end is a DataFile on `path`
// opened with `access`; nil (after a failed expectation) when it cannot open.
inline RuntimeObject* stream_on_file(ObjectDefinition* definition, TALVstring const& path, int32_t access,
                                     bool create = false)
{
    DataFile* file = NewDataFile();
    bool opened = create ? file->Create(path.record()) : file->Open(path.record(), access);
    EXPECT_TRUE(opened) << "error " << file->lastError;
    if (!opened) {
        StreamMechanism::Destroy(file);
        return nullptr;
    }
    RuntimeObject* stream = CreateInstance(definition);
    StreamAttachMechanism(stream, file);
    return stream;
}

// Releases the stream object at the end of a scope.
struct StreamObject {
    explicit StreamObject(RuntimeObject* object) : object(object) { }
    ~StreamObject() { RuntimeUnlockObject(object); }
    StreamObject(StreamObject const&) = delete;
    StreamObject& operator=(StreamObject const&) = delete;
    operator RuntimeObject*() const { return object; }
    RuntimeObject* object;
};
