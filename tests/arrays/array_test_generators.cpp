// tests/arrays/array_test_generators.cpp
//
// A stand-in, for this test program only, for the Rnd generator that array
// Shuffle calls (the minimal standard Park-Miller generator, 20 bits of each
// step) with srnd to seed it. It is weak: when the runtime defines the real
// one, that is used, and the tests expect the same results from it.

#include <cstdint>

namespace {
int32_t g_seed = 0;
}

extern "C" __attribute__((weak)) double srnd(double seed)
{
    double const previous = g_seed;
    g_seed = int32_t(seed);
    return previous;
}

extern "C" __attribute__((weak)) double rnd()
{
    if (g_seed == 0)
        g_seed = 1;
    int32_t const hi = g_seed / 127773;
    int32_t const lo = g_seed % 127773;
    int32_t const t = 16807 * lo - 2836 * hi;
    g_seed = t > 0 ? t : t + 2147483647;
    return double((g_seed & 0x7FFFFFFF) & 0xFFFFF) / 1048576.0;
}
