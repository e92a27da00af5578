// program/diagnostics/line_trace.cpp
//
// The line trace: the first traced line creates (or empties) "trace.log" in
// the current directory; every line is written to it with CR LF as it
// comes. The holder of the file is a shutdown object; when the shutdown list
// is emptied it goes, and the file object stays, so the file is open until
// the process ends and nothing written is lost: a line traced after that
// makes a new holder, which writes on to the same file.
#include "files/data_file/data_file.h"
#include "files/streams/stream_mechanism.h"
#include "runtime/application/shutdown_list.h"
#include "runtime/strings/string_record.h"

namespace {

// The file outlives its holder: made by the first traced line of the
// process and never deleted, so that the trace stays open to the end.
DataFile* g_trace_file = nullptr;

class LineTraceHolder final : public ShutdownObject {
public:
    LineTraceHolder()
    {
        if (g_trace_file)
            return;   // a holder made after the shutdown list went writes on
        g_trace_file = NewDataFile();
        TALVstring const name = TALVstring::FromCString("trace.log", kEncodingASCII);
        g_trace_file->Create(name.record());
    }
    ~LineTraceHolder() override;

    void Write(TALVstring const& line) { StreamWriteLine(g_trace_file, line); }
};

LineTraceHolder* g_trace = nullptr;

// Out of line, so that the holder's vtable has a home. The next traced
// line makes a new holder rather than reach this one.
LineTraceHolder::~LineTraceHolder() { g_trace = nullptr; }

} // namespace

extern "C" void lineTrace(StringRecord* text)
{
    if (!g_trace)
        g_trace = new LineTraceHolder;
    g_trace->Write(TALVstring::share(text));
}
