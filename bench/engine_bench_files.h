// bench/engine_bench_files.h: the scratch files of the database benchmarks:
// a host path a name in the run's private scratch folder (bench_scratch.h),
// removed with its journal; its Windows form is BenchWindowsPath. And the
// rows they store.
#pragma once

#include "bench/bench_scratch.h"
#include "database/storage/records_and_keys.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

// A record of an integer key (column 1) and a text (column 2), as the
// engine's table layer builds it.
inline std::vector<uint8_t> bench_record(int32_t key, TALVstring const& text)
{
    struct Row {
        int32_t key;
        StringRecord* text;
    } row { key, text.record() };
    RowColumn columns[] = { { 1, kFieldInteger, 0 }, { 2, kFieldText, 4 } };
    uint8_t* record;
    uint32_t length;
    BuildRecord(record, length, reinterpret_cast<uint8_t const*>(&row), columns, 2);
    std::vector<uint8_t> bytes(record, record + length);
    delete[] record;
    return bytes;
}

inline std::string scratch(char const* name)
{
    return BenchScratchFolder("/tmp/tlvx-bench-XXXXXX") + "/" + name;
}

inline void remove_files(std::string const& host)
{
    std::remove(host.c_str());
    std::remove((host + "-journal").c_str());
}
