// bench/encoding_bench.cpp
//
// Converting 1 MB through RuntimeConvertStringEncoding (Latin-1 to UTF-8,
// UTF-8 to UTF-16, Shift_JIS to UTF-8) against one iconv() call on the same
// bytes with a descriptor opened beforehand; goal: at most 1.5 times
// iconv's time. And CompareStringW on short ASCII texts against strcmp after
// folding both to lower case, per call, reported.
#include "platform/text/nls.h"
#include "runtime/strings/string_record.h"
#include "text/encodings/text_encoding.h"

#include "bench/fixed_iterations.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

namespace {

constexpr size_t kSize = 1 << 20;

// Each character is one byte, so the final resize may cut the sample anywhere and still leave
// valid text.
std::string latin1_text()
{
    std::string s;
    // The literal is split after \xE9 and \xE7 because a hex escape takes in every hex digit that
    // follows: "\xE9e" would be read as one oversized escape.
    char const sample[] = "Caf\xE9 cr\xE8me br\xFBl\xE9" "e, na\xEFve fa\xE7" "ade. ";
    while (s.size() < kSize)
        s += sample;
    s.resize(kSize);
    return s;
}

// Characters take one to three bytes here, so the text is not cut to kSize. The loop stops while a
// whole sample still fits, leaving the text slightly shorter.
std::string utf8_text()
{
    std::string s;
    char const sample[] = "Caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC 12, \xE6\x97\xA5\xE6\x9C\xAC. ";
    while (s.size() + sizeof sample < kSize)
        s += sample;
    return s;
}

std::string shift_jis_text()
{
    std::string s;
    // Mixes two-byte characters, ASCII and the one-byte kana B1 and B2. In 96 7B the second byte
    // lies in the ASCII range, so a converter must track lead bytes.
    char const sample[] = "\x82\xA0\x93\xFA\x96\x7B\x8C\xEA abc \xB1\xB2 ";
    while (s.size() + sizeof sample < kSize)
        s += sample;
    return s;
}

// Two records of the same text take turns, so that the one-entry cache
// never hits.
void convert(benchmark::State& state, std::string const& bytes, uint32_t from, uint32_t to)
{
    TALVstring sources[2] = { TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), from),
                              TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), from) };
    int turn = 0;
    for (auto _ : state) {
        TALVstring result = RuntimeConvertStringEncoding(sources[turn], to);
        turn ^= 1;
        benchmark::DoNotOptimize(result.record());
    }
    // Counts input bytes, as through_iconv does, so the two rates compare whatever the output
    // size.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void through_iconv(benchmark::State& state, std::string const& bytes, char const* from, char const* to)
{
    iconv_t cd = iconv_open(to, from);
    // Four times the input is ample for these pairs: Latin-1 to UTF-8 and UTF-8 to UTF-16 at most
    // double it, and a one-byte kana becomes three bytes of UTF-8.
    std::vector<char> out(bytes.size() * 4);
    for (auto _ : state) {
        // A call without input puts the descriptor back in its initial state, so no iteration
        // depends on the last.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // iconv advances both pointers and counts down both sizes, so all four are set afresh each
        // time. It does not write to the input, hence the cast.
        char* in = const_cast<char*>(bytes.data());
        size_t left = bytes.size();
        char* o = out.data();
        size_t room = out.size();
        iconv(cd, &in, &left, &o, &room);
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void latin1_to_utf8(benchmark::State& s) { convert(s, latin1_text(), 0x0201, kEncodingUTF8); }
void latin1_to_utf8_iconv(benchmark::State& s) { through_iconv(s, latin1_text(), "ISO-8859-1", "UTF-8"); }
void utf8_to_utf16(benchmark::State& s) { convert(s, utf8_text(), kEncodingUTF8, kEncodingUTF16); }
// Naming the byte order keeps iconv from putting a byte-order mark in front.
void utf8_to_utf16_iconv(benchmark::State& s) { through_iconv(s, utf8_text(), "UTF-8", "UTF-16LE"); }
void shift_jis_to_utf8(benchmark::State& s) { convert(s, shift_jis_text(), 0x0A01, kEncodingUTF8); }
void shift_jis_to_utf8_iconv(benchmark::State& s) { through_iconv(s, shift_jis_text(), "CP932", "UTF-8"); }

BENCHMARK(latin1_to_utf8)->Unit(benchmark::kMillisecond);
BENCHMARK(latin1_to_utf8_iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(utf8_to_utf16)->Unit(benchmark::kMillisecond);
BENCHMARK(utf8_to_utf16_iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(shift_jis_to_utf8)->Unit(benchmark::kMillisecond);
BENCHMARK(shift_jis_to_utf8_iconv)->Unit(benchmark::kMillisecond);

// Apart from case, the first 11 characters agree, so a comparison has to run to the end of the
// shorter text before it can decide.
char16_t const kA[] = u"Hello World";
char16_t const kB[] = u"hello world!";

void compare_string_w(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, kA, 11, kB, 12));
}
BENCHMARK(compare_string_w)->Apply(IterationsFromEnvironment);

void strcmp_folded(benchmark::State& state)
{
    char const a[] = "Hello World";
    char const b[] = "hello world!";
    for (auto _ : state) {
        char x[16], y[16];
        // sizeof counts the terminator, which tolower leaves at 0, so strcmp finds its end. The
        // texts take 12 and 13 of the 16 bytes.
        for (size_t i = 0; i < sizeof a; ++i)
            x[i] = char(std::tolower(uint8_t(a[i])));
        for (size_t i = 0; i < sizeof b; ++i)
            y[i] = char(std::tolower(uint8_t(b[i])));
        benchmark::DoNotOptimize(std::strcmp(x, y));
    }
}
BENCHMARK(strcmp_folded)->Apply(IterationsFromEnvironment);

} // namespace

BENCHMARK_MAIN();
