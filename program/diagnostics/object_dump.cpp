// program/diagnostics/object_dump.cpp
//
// DebugDumpObjects: writes to the file at the given path (created or
// emptied) the bytes the small-block pool has handed out, the number of live
// objects, and each live object's class name, a line each with CR LF.
#include "files/data_file/data_file.h"
#include "files/streams/stream_mechanism.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/objects.h"
#include "runtime/objects/runtime_introspection.h"
#include "runtime/strings/string_record.h"

#include <string>

extern "C" void debugDumpObjects(StringRecord* path)
{
    DataFile* file = NewDataFile();
    file->Create(path);
    std::string const used = std::to_string(SmallBlockBytesInUse()) + " used in heap1";
    StreamWriteLine(file, TALVstring::FromCString(used.c_str()));
    RuntimeObject* runtime = RuntimeDebugInstance();
    int32_t const count = RuntimeDebugObjectCount(runtime, 0);
    std::string const objects = std::to_string(count) + " objects";
    StreamWriteLine(file, TALVstring::FromCString(objects.c_str()));
    for (int32_t index = 0; index < count; ++index)
        StreamWriteLine(file, TALVstring::adopt(RuntimeDebugObjectClass(runtime, index)));
    RuntimeUnlockObject(runtime);
    StreamMechanism::Destroy(file);
}
