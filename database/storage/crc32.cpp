// database/storage/crc32.cpp: CRC-32 with zlib's values, folded by
// carry-less multiplication where the processor has it.
//
// The folding works in the reflected domain of the polynomial: four 128-bit
// lanes take 64 bytes a step, each lane multiplied forward by x^512 modulo
// the polynomial (the constants k1, k2) and the next bytes added; then the
// lanes fold into one (x^128: k3, k4), the 16-byte blocks left fold into it
// the same way, 128 bits fold to 64 and then 32 (k4, k5) and a Barrett
// reduction gives the remainder. Each constant is x to a power modulo the
// polynomial, bit-reflected and shifted by one, as the multiplication of
// reflected operands needs.
#include "database/storage/crc32.h"

#include <zlib.h>

#include <emmintrin.h>
#include <wmmintrin.h>

namespace {

constexpr size_t kFoldFrom = 64;

inline __m128i load(uint8_t const* at)
{
    return _mm_loadu_si128(reinterpret_cast<__m128i const*>(at));
}

// A lane multiplied forward by the distance that `k` holds (its low half
// times the low constant, its high half times the high one), with the bytes
// that meet it there added.
__attribute__((target("pclmul"))) inline __m128i forward(__m128i lane, __m128i k, __m128i next)
{
    __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
    __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// `count` is at least 64 and a multiple of 16; `crc` is the running
// remainder, not inverted.
__attribute__((target("pclmul"))) uint32_t fold(uint32_t crc, uint8_t const* bytes, size_t count)
{
    __m128i const k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    __m128i const k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    __m128i const k5 = _mm_set_epi64x(0, 0x0163cd6124);
    __m128i const polyMu = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    __m128i const low32 = _mm_setr_epi32(-1, 0, -1, 0);

    __m128i a = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(int(crc)));
    __m128i b = load(bytes + 16);
    __m128i c = load(bytes + 32);
    __m128i d = load(bytes + 48);
    bytes += 64;
    count -= 64;
    for (; count >= 64; bytes += 64, count -= 64) {
        a = forward(a, k1k2, load(bytes));
        b = forward(b, k1k2, load(bytes + 16));
        c = forward(c, k1k2, load(bytes + 32));
        d = forward(d, k1k2, load(bytes + 48));
    }
    a = forward(a, k3k4, b);
    a = forward(a, k3k4, c);
    a = forward(a, k3k4, d);
    for (; count >= 16; bytes += 16, count -= 16)
        a = forward(a, k3k4, load(bytes));

    // 128 bits to 64: the low half forward by 64 bits (k4) onto the high.
    a = _mm_xor_si128(_mm_srli_si128(a, 8), _mm_clmulepi64_si128(a, k3k4, 0x10));
    // 64 to 32, with 32 zero bits appended.
    a = _mm_xor_si128(_mm_srli_si128(a, 4), _mm_clmulepi64_si128(_mm_and_si128(a, low32), k5, 0x00));
    // Barrett: the quotient by mu, times the polynomial, taken off.
    __m128i quotient = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(a, low32), polyMu, 0x10), low32);
    a = _mm_xor_si128(a, _mm_clmulepi64_si128(quotient, polyMu, 0x00));
    return uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(a, 4)));
}

bool processor_folds()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul");
}

}   // namespace

bool Crc32Folds()
{
    static bool const folds = processor_folds();
    return folds;
}

uint32_t Crc32(uint32_t crc, uint8_t const* bytes, size_t count)
{
    if (count >= kFoldFrom && Crc32Folds()) {
        size_t folded = count & ~size_t(15);
        crc = ~fold(~crc, bytes, folded);
        bytes += folded;
        count -= folded;
    }
    return count ? uint32_t(crc32_z(crc, bytes, count)) : crc;
}
