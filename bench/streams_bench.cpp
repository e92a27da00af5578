// bench/streams_bench.cpp
//
// The stream classes over DataFile against the C library's buffered streams
// on the same files: reading a 100 MB text file line by line
// (TextInputStream.ReadLine against getline), writing 1,000,000 lines
// (TextOutputStream.WriteLine against fputs), and reading 10,000,000 Int32
// values (BinaryStream.ReadLong against fread of the same bytes). The files
// live in a scratch folder under /tmp made once per run.
//
// ReadLine reads ahead 1,024 bytes at a time, which alone costs more than
// the C library's larger buffer; the rest is the line scan and the string
// made for each line (goal: at most 2.5 times getline). WriteLine and ReadLong are far behind their peers by
// design: a TextOutputStream keeps no buffer of its own and writes the text
// and the line end as two writes of the back end, each a system call, and a
// BinaryStream keeps no read-ahead, so every ReadLong is a read of its own.
// Those ratios measure system calls, not the streams' own work.
#include "bench/bench_scratch.h"
#include "files/data_file/data_file.h"
#include "files/streams/stream_classes.h"
#include "platform/files/paths.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"

#include "bench/fixed_iterations.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t kTextBytes = 100u << 20;
constexpr int kLines = 1000000;
constexpr int kIntegers = 10000000;

std::string const& scratch() { return BenchScratchFolder("/tmp/tlvx-bench-XXXXXX"); }

std::string host(char const* name) { return scratch() + "/" + name; }

// Lines of 20 to 120 bytes, CR LF ended, up to the size.
std::string const& text_file()
{
    static std::string s_path = [] {
        std::string path = host("text.txt");
        FILE* out = fopen(path.c_str(), "wb");
        std::string line;
        size_t written = 0;
        for (int i = 0; written < kTextBytes; ++i) {
            line.assign(size_t(20 + (i * 37) % 100), char('a' + i % 26));
            line += "\r\n";
            fwrite(line.data(), 1, line.size(), out);
            written += line.size();
        }
        fclose(out);
        return path;
    }();
    return s_path;
}

std::string const& integer_file()
{
    static std::string s_path = [] {
        std::string path = host("integers.bin");
        FILE* out = fopen(path.c_str(), "wb");
        for (int32_t i = 0; i < kIntegers; ++i)
            fwrite(&i, sizeof i, 1, out);
        fclose(out);
        return path;
    }();
    return s_path;
}

RuntimeObject* stream_on(ObjectDefinition* definition, std::string const& path, bool create)
{
    DataFile* file = NewDataFile();
    TALVstring windows = BenchWindowsPath(path);
    if (!(create ? file->Create(windows.record()) : file->Open(windows.record(), kDataFileReadOnly))) {
        StreamMechanism::Destroy(file);
        return nullptr;
    }
    RuntimeObject* stream = CreateInstance(definition);
    StreamAttachMechanism(stream, file);
    return stream;
}

void text_input_stream_read_line(benchmark::State& state)
{
    std::string const& path = text_file();
    for (auto _ : state) {
        RuntimeObject* stream = stream_on(TextInputStreamDefinition(), path, false);
        size_t bytes = 0;
        while (!TextInputStreamEOF(stream)) {
            TALVstring line = TALVstring::adopt(TextInputStreamReadLine(stream, nullptr));
            bytes += line.Length();
        }
        benchmark::DoNotOptimize(bytes);
        RuntimeUnlockObject(stream);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTextBytes));
}
BENCHMARK(text_input_stream_read_line)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void getline_read_line(benchmark::State& state)
{
    std::string const& path = text_file();
    for (auto _ : state) {
        FILE* in = fopen(path.c_str(), "rb");
        char* line = nullptr;
        size_t capacity = 0;
        size_t bytes = 0;
        ssize_t length;
        while ((length = getline(&line, &capacity, in)) >= 0)
            bytes += size_t(length);
        free(line);
        fclose(in);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTextBytes));
}
BENCHMARK(getline_read_line)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void text_output_stream_write_line(benchmark::State& state)
{
    TALVstring line = TALVstring::FromCString("a line of forty bytes, more or less....", kEncodingUTF8);
    std::string path = host("lines.txt");
    for (auto _ : state) {
        RuntimeObject* stream = stream_on(TextOutputStreamDefinition(), path, true);
        for (int i = 0; i < kLines; ++i)
            TextOutputStreamWriteLine(stream, line.record());
        RuntimeUnlockObject(stream);
    }
}
BENCHMARK(text_output_stream_write_line)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void fputs_write_line(benchmark::State& state)
{
    std::string path = host("lines-c.txt");
    for (auto _ : state) {
        FILE* out = fopen(path.c_str(), "wb");
        for (int i = 0; i < kLines; ++i)
            fputs("a line of forty bytes, more or less....\r\n", out);
        fclose(out);
    }
}
BENCHMARK(fputs_write_line)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void binary_stream_read_long(benchmark::State& state)
{
    std::string const& path = integer_file();
    for (auto _ : state) {
        RuntimeObject* stream = stream_on(BinaryStreamDefinition(), path, false);
        reinterpret_cast<BinaryStreamObject*>(stream)->littleEndian = 1;
        int64_t sum = 0;
        for (int i = 0; i < kIntegers; ++i)
            sum += BinaryStreamReadLong(stream);
        benchmark::DoNotOptimize(sum);
        RuntimeUnlockObject(stream);
    }
}
BENCHMARK(binary_stream_read_long)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void fread_read_long(benchmark::State& state)
{
    std::string const& path = integer_file();
    for (auto _ : state) {
        FILE* in = fopen(path.c_str(), "rb");
        int64_t sum = 0;
        int32_t value;
        for (int i = 0; i < kIntegers; ++i) {
            if (fread(&value, sizeof value, 1, in) == 1)
                sum += value;
        }
        fclose(in);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(fread_read_long)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

} // namespace

BENCHMARK_MAIN();
