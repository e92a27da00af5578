// bench/memory_block_bench.cpp
//
// Blowfish ECB over 1 MB in a MemoryBlock against OpenSSL's BF_ecb_encrypt
// over the same bytes, and 1,000,000 Int32 values written and read at
// successive offsets of a MemoryBlock against memcpy into a plain buffer.
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "text/blowfish/blowfish_cipher.h"
#include "text/memory_block/memory_block.h"

#include "bench/fixed_iterations.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// 1 << 20 is 1,048,576 bytes, exactly 131,072 Blowfish blocks of 8 bytes, so the OpenSSL loop ends
// flush with its buffer and needs no padding.
constexpr int32_t kCipherBytes = 1 << 20;
constexpr int32_t kValues = 1000000;
constexpr char kKey[] = "sixteen byte key";

void blowfish_ecb_memory_block(benchmark::State& state)
{
    RuntimeObject* cipher = CreateInstance(BlowfishDefinition());
    BlowfishInitialize(cipher, TALVstring::FromCString(kKey).record());
    RuntimeObject* block = newMemoryBlock(kCipherBytes);
    reinterpret_cast<MemoryBlockObject*>(block)->littleEndian = 0;   // the cipher's own byte order
    for (auto _ : state) {
        BlowfishEncipherByBlock(cipher, block);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kCipherBytes);
    // Both objects are used in every iteration, so they are released only after the timed loop.
    RuntimeUnlockObject(block);
    RuntimeUnlockObject(cipher);
}
BENCHMARK(blowfish_ecb_memory_block)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void blowfish_ecb_openssl(benchmark::State& state)
{
    BF_KEY key;
    // sizeof counts the terminating zero, 17 for this array, so one is taken off to pass the 16
    // characters of the key.
    BF_set_key(&key, int(sizeof kKey - 1), reinterpret_cast<unsigned char const*>(kKey));
    std::vector<unsigned char> bytes(kCipherBytes);
    for (auto _ : state) {
        // BF_ecb_encrypt takes one 8-byte block a call. Input and output are the same address, so
        // each iteration encrypts the result of the one before; Blowfish does the same rounds
        // whatever the bytes are.
        for (size_t at = 0; at < bytes.size(); at += 8)
            BF_ecb_encrypt(&bytes[at], &bytes[at], &key, BF_ENCRYPT);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kCipherBytes);
}
BENCHMARK(blowfish_ecb_openssl)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void int32_values_memory_block(benchmark::State& state)
{
    // Four bytes a value: the last one, at offset 3,999,996, fills the end of the 4,000,000-byte
    // block.
    RuntimeObject* block = newMemoryBlock(kValues * 4);
    for (auto _ : state) {
        for (int32_t i = 0; i < kValues; ++i)
            memorySetLong(block, i * 4, i);
        int32_t sum = 0;
        for (int32_t i = 0; i < kValues; ++i)
            sum += memoryGetLong(block, i * 4);
        // Handing over the sum keeps the compiler from dropping the reads as unused.
        benchmark::DoNotOptimize(sum);
    }
    RuntimeUnlockObject(block);
}
BENCHMARK(int32_values_memory_block)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

void int32_values_memcpy(benchmark::State& state)
{
    std::vector<unsigned char> bytes(size_t(kValues) * 4);
    for (auto _ : state) {
        // memcpy of four bytes needs no int32_t alignment and breaks no aliasing rule; the index
        // is widened to size_t before the multiplication.
        for (int32_t i = 0; i < kValues; ++i)
            std::memcpy(&bytes[size_t(i) * 4], &i, 4);
        int32_t sum = 0;
        for (int32_t i = 0; i < kValues; ++i) {
            int32_t value;
            std::memcpy(&value, &bytes[size_t(i) * 4], 4);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(int32_values_memcpy)->Unit(benchmark::kMillisecond)->Apply(IterationsFromEnvironment);

} // namespace

BENCHMARK_MAIN();
