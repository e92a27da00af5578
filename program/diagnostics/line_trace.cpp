// program/diagnostics/line_trace.cpp
//
// The line trace: the first traced line creates (or empties) "trace.log" in
// the current directory; every line is written to it with CR LF as it
// comes. The holder of the file is a shutdown object; when the shutdown list
// is emptied it goes, and the file object stays, so the file is open until
// the process ends and nothing written is lost.
#include "files/data_file/data_file.h"
#include "files/streams/stream_mechanism.h"
#include "runtime/application/idle_pass.h"
#include "runtime/strings/string_record.h"

namespace {

class LineTraceHolder final : public ShutdownObject {
public:
    LineTraceHolder() : m_file(NewDataFile())
    {
        TALVstring const name = TALVstring::FromCString("trace.log", kEncodingASCII);
        m_file->Create(name.record());
    }
    ~LineTraceHolder() override;

    void Write(TALVstring const& line) { StreamWriteLine(m_file, line); }

private:
    DataFile* m_file;   // never deleted: the trace stays open to the end
};

// Out of line, so that the holder's vtable has a home.
LineTraceHolder::~LineTraceHolder() = default;

LineTraceHolder* g_trace = nullptr;

} // namespace

extern "C" void lineTrace(StringRecord* text)
{
    if (!g_trace)
        g_trace = new LineTraceHolder;
    g_trace->Write(TALVstring::share(text));
}
