// text/encodings/japanese_encodings.cpp
//
// EUC-JP and ISO-2022-JP to and from Shift_JIS, byte by byte. The system's
// conversion knows Shift_JIS (code page 932); these two reach it through
// here. Nothing is validated beyond the byte ranges below: bytes that are not
// Japanese characters pass unchanged.
#include "text/encodings/japanese_encodings.h"

#include <string>

namespace {

// The gap from 0xA0 to 0xDF keeps leads apart from half-width katakana (0xA1 to 0xDF), so the
// order of the two tests in the converters does not matter. A byte from 0xF0 up is no lead here
// and passes through alone.
bool is_shift_jis_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }
bool is_shift_jis_trail(uint8_t b) { return b >= 0x40 && b <= 0xFC; }
bool is_half_width_katakana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }

TALVstring finish(std::string const& bytes)
{
    if (bytes.empty())
        return TALVstring();
    return TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), kEncodingUnknown);
}

void put(std::string& out, BytePair pair)
{
    out += char(pair.first);
    out += char(pair.second);
}

// The ISO-2022-JP modes: single-byte (JIS-Roman or ASCII), two-byte JIS X
// 0208, half-width katakana.
enum class Mode { SingleByte, TwoByte, Katakana };

// Writes an escape only when the mode changes, so a run of characters of one kind shares a single
// escape. It must run before the character's bytes are appended.
void switch_mode(std::string& out, Mode& mode, Mode wanted)
{
    if (mode == wanted)
        return;
    mode = wanted;
    switch (wanted) {
    case Mode::SingleByte: out += "\x1B(J"; break;
    case Mode::TwoByte: out += "\x1B$B"; break;
    case Mode::Katakana: out += "\x1B(I"; break;
    }
}

} // namespace

// Two JIS rows share one Shift_JIS lead byte: an odd c1 takes the lower trail bytes (0x40 to
// 0x9E), an even one the upper (0x9F to 0xFC). For example 0x30 0x21 gives 0x88 0x9F.
BytePair JISToShiftJISPair(uint32_t c1, uint32_t c2)
{
    uint32_t second;
    // The offset grows by one at 0x60 so that no trail byte becomes 0x7F: 0x5F gives 0x7E and 0x60
    // gives 0x80.
    if (c1 & 1)
        second = c2 + (c2 < 0x60 ? 0x1F : 0x20);
    else
        second = c2 + 0x7E;
    // The second offset jumps over the half-width katakana range: row 0x5E gives lead 0x9F, row
    // 0x5F gives 0xE0.
    uint32_t first = ((c1 + 1) >> 1) + (c1 < 0x5F ? 0x70 : 0xB0);
    return { uint8_t(first), uint8_t(second) };
}

BytePair ShiftJISToJISPair(uint32_t c1, uint32_t c2)
{
    // Undoes the row pairing: a trail below 0x9F means the odd row of the two. 0x81 0x40 gives
    // 0x11 * 2 - 1 = 0x21, while 0x88 0x9F gives 0x30.
    uint32_t first = (c1 - (c1 < 0xA0 ? 0x70 : 0xB0)) * 2 - (c2 < 0x9F ? 1 : 0);
    uint32_t second;
    if (c2 < 0x80)
        second = c2 - 0x1F;
    else if (c2 < 0x9F)
        second = c2 - 0x20;
    else
        second = c2 - 0x7E;
    return { uint8_t(first), uint8_t(second) };
}

TALVstring EUCJPToShiftJIS(TALVstring const& text)
{
    uint8_t const* s = text.Bytes();
    uint32_t n = text.Length();
    std::string out;
    out.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t c = s[i];
        if (c >= 0xA1 && c <= 0xFE) {
            if (i + 1 == n) {
                out += char(c);
                break;
            }
            uint8_t d = s[++i];
            if (d >= 0xA1 && d <= 0xFE) {
                put(out, JISToShiftJISPair(c - 0x80u, d - 0x80u));
            } else {
                // The second byte is already consumed, so it is copied here and not examined again
                // as the start of another character.
                out += char(c);
                out += char(d);
            }
        } else if (c == 0x8E) {
            if (i + 1 == n) {
                out += char(c);
                break;
            }
            uint8_t d = s[++i];
            // Shift_JIS holds half-width katakana in one byte, so the 0x8E prefix is dropped: 0x8E
            // 0xB1 becomes 0xB1. Before any other byte the prefix is kept.
            if (!is_half_width_katakana(d))
                out += char(c);
            out += char(d);
        } else {
            out += char(c);
        }
    }
    return finish(out);
}

TALVstring ISO2022JPToShiftJIS(TALVstring const& text)
{
    uint8_t const* s = text.Bytes();
    uint32_t n = text.Length();
    std::string out;
    out.reserve(n);
    Mode mode = Mode::SingleByte;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t c = s[i];
        if (c == 0x1B) {
            if (i + 1 == n) {
                out += char(c);
                break;
            }
            uint8_t d = s[++i];
            if (d == '(' || d == '$') {
                if (i + 1 == n)
                    break;   // an escape cut off by the end writes nothing more
                uint8_t e = s[++i];
                // After '$' the third byte is consumed but does not affect the mode; after '('
                // only 'I' selects katakana.
                mode = d == '$' ? Mode::TwoByte : (e == 'I' ? Mode::Katakana : Mode::SingleByte);
            } else {
                mode = d == 'K' ? Mode::TwoByte : Mode::SingleByte;
            }
        } else if (c == '\r' || c == '\n') {
            // A line end returns to single-byte mode without an escape, so an unclosed mode cannot
            // spill into the next line.
            mode = Mode::SingleByte;
            out += char(c);
        } else if (mode == Mode::TwoByte) {
            if (i + 1 == n) {
                out += char(c);
                break;
            }
            put(out, JISToShiftJISPair(c, s[++i]));
        } else if (mode == Mode::Katakana) {
            out += char(uint8_t(c + 0x80));
        } else {
            out += char(c);
        }
    }
    return finish(out);
}

TALVstring ShiftJISToEUCJP(TALVstring const& text)
{
    uint8_t const* s = text.Bytes();
    uint32_t n = text.Length();
    std::string out;
    out.reserve(n + n / 2);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t c = s[i];
        if (is_shift_jis_lead(c)) {
            if (i + 1 == n) {
                out += char(c);
                break;
            }
            uint8_t d = s[++i];
            if (is_shift_jis_trail(d)) {
                BytePair jis = ShiftJISToJISPair(c, d);
                // EUC-JP is the JIS pair with the high bit set on both bytes: 0x88 0x9F becomes
                // 0x30 0x21, then 0xB0 0xA1.
                put(out, { uint8_t(jis.first + 0x80), uint8_t(jis.second + 0x80) });
            } else {
                put(out, { c, d });
            }
        } else if (is_half_width_katakana(c)) {
            out += '\x8E';
            out += char(c);
        } else {
            out += char(c);
        }
    }
    return finish(out);
}

TALVstring ShiftJISToISO2022JP(TALVstring const& text)
{
    uint8_t const* s = text.Bytes();
    uint32_t n = text.Length();
    std::string out;
    out.reserve(n + 8);
    Mode mode = Mode::SingleByte;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t c = s[i];
        if (c == '\r' || c == '\n') {
            // The escape goes out before the line end, so each line closes in single-byte mode,
            // matching the reset in ISO2022JPToShiftJIS.
            switch_mode(out, mode, Mode::SingleByte);
            out += char(c);
        } else if (is_shift_jis_lead(c)) {
            if (i + 1 == n) {
                out += char(c);
                break;
            }
            uint8_t d = s[++i];
            if (is_shift_jis_trail(d)) {
                switch_mode(out, mode, Mode::TwoByte);
                put(out, ShiftJISToJISPair(c, d));
            } else {
                put(out, { c, d });
            }
        } else if (is_half_width_katakana(c)) {
            switch_mode(out, mode, Mode::Katakana);
            // Katakana mode carries 7-bit codes, so 0xB1 is written as 0x31.
            out += char(uint8_t(c - 0x80));
        } else {
            switch_mode(out, mode, Mode::SingleByte);
            out += char(c);
        }
    }
    // The text must end in single-byte mode so that whatever is appended later reads correctly. A
    // lone 0xB1 becomes ESC ( I, 0x31, ESC ( J.
    if (mode != Mode::SingleByte)
        out += "\x1B(J";
    return finish(out);
}
