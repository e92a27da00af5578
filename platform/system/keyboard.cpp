// platform/system/keyboard.cpp: the stand-in's key state and key names. A terminal
// delivers keys as input text, not as key states, so every key reads as up
// unless a test holds it down. Scan codes and names are those of a US
// keyboard.
#include "platform/system/keyboard.h"

#include "platform/process/modules.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <string>

namespace {

std::bitset<256> g_down;

struct KeyScan {
    uint8_t virtualKey;
    uint8_t scanCode;
    char const* name;
};

// Keys with a scan code of their own; letters and digits are added by rule.
constexpr KeyScan kKeys[] = {
    { 0x08, 0x0E, "Backspace" }, { 0x09, 0x0F, "Tab" },      { 0x0D, 0x1C, "Enter" },
    { 0x10, 0x2A, "Shift" },     { 0x11, 0x1D, "Ctrl" },     { 0x12, 0x38, "Alt" },
    { 0x13, 0x45, "Pause" },     { 0x14, 0x3A, "Caps Lock" }, { 0x1B, 0x01, "Esc" },
    { 0x20, 0x39, "Space" },     { 0x21, 0x49, "Page Up" },  { 0x22, 0x51, "Page Down" },
    { 0x23, 0x4F, "End" },       { 0x24, 0x47, "Home" },     { 0x25, 0x4B, "Left" },
    { 0x26, 0x48, "Up" },        { 0x27, 0x4D, "Right" },    { 0x28, 0x50, "Down" },
    { 0x2C, 0x37, "Prnt Scrn" }, { 0x2D, 0x52, "Insert" },   { 0x2E, 0x53, "Delete" },
    { 0x5B, 0x5B, "Left Windows" }, { 0x5C, 0x5C, "Right Windows" },
    { 0x60, 0x52, "Num 0" },     { 0x61, 0x4F, "Num 1" },    { 0x62, 0x50, "Num 2" },
    { 0x63, 0x51, "Num 3" },     { 0x64, 0x4B, "Num 4" },    { 0x65, 0x4C, "Num 5" },
    { 0x66, 0x4D, "Num 6" },     { 0x67, 0x47, "Num 7" },    { 0x68, 0x48, "Num 8" },
    { 0x69, 0x49, "Num 9" },     { 0x6A, 0x37, "Num *" },    { 0x6B, 0x4E, "Num +" },
    { 0x6D, 0x4A, "Num -" },     { 0x6E, 0x53, "Num Del" },  { 0x6F, 0x35, "Num /" },
    { 0x70, 0x3B, "F1" },        { 0x71, 0x3C, "F2" },       { 0x72, 0x3D, "F3" },
    { 0x73, 0x3E, "F4" },        { 0x74, 0x3F, "F5" },       { 0x75, 0x40, "F6" },
    { 0x76, 0x41, "F7" },        { 0x77, 0x42, "F8" },       { 0x78, 0x43, "F9" },
    { 0x79, 0x44, "F10" },       { 0x7A, 0x57, "F11" },      { 0x7B, 0x58, "F12" },
    { 0x90, 0x45, "Num Lock" },  { 0x91, 0x46, "Scroll Lock" },
    { 0xA0, 0x2A, "Shift" },     { 0xA1, 0x36, "Right Shift" }, { 0xA2, 0x1D, "Ctrl" },
    { 0xA3, 0x1D, "Right Ctrl" }, { 0xA4, 0x38, "Alt" },     { 0xA5, 0x38, "Right Alt" },
    { 0xBA, 0x27, ";" },         { 0xBB, 0x0D, "=" },        { 0xBC, 0x33, "," },
    { 0xBD, 0x0C, "-" },         { 0xBE, 0x34, "." },        { 0xBF, 0x35, "/" },
    { 0xC0, 0x29, "`" },         { 0xDB, 0x1A, "[" },        { 0xDC, 0x2B, "\\" },
    { 0xDD, 0x1B, "]" },         { 0xDE, 0x28, "'" },
};

// The rows of a US keyboard by scan code, for the letters and digits.
constexpr char kDigitRow[] = "1234567890";                 // scan 0x02 to 0x0B
constexpr char kLetterRows[][11] = { "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM" };
constexpr uint8_t kLetterRowStart[] = { 0x10, 0x1E, 0x2C };

UINT scan_of_character(char c)
{
    if (char const* at = std::strchr(kDigitRow, c))
        return UINT(0x02 + (at - kDigitRow));
    for (int row = 0; row < 3; ++row)
        if (char const* at = std::strchr(kLetterRows[row], c))
            return UINT(kLetterRowStart[row] + (at - kLetterRows[row]));
    return 0;
}

// The name of a scan code; the first table entry of that code wins, except
// that letters and digits take their character.
std::string name_of_scan(UINT scan)
{
    if (scan >= 0x02 && scan <= 0x0B)
        return std::string(1, kDigitRow[scan - 0x02]);
    for (int row = 0; row < 3; ++row) {
        size_t length = std::strlen(kLetterRows[row]);
        if (scan >= kLetterRowStart[row] && scan < kLetterRowStart[row] + length)
            return std::string(1, kLetterRows[row][scan - kLetterRowStart[row]]);
    }
    for (KeyScan const& key : kKeys)
        if (key.scanCode == scan)
            return key.name;
    return {};
}

} // namespace

int16_t GetAsyncKeyState(int virtualKey)
{
    return virtualKey >= 0 && virtualKey < 256 && g_down[size_t(virtualKey)] ? int16_t(0x8000) : 0;
}

UINT MapVirtualKeyA(UINT code, UINT mapType)
{
    if (mapType != 0 || code > 0xFF)
        return 0;
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z'))
        return scan_of_character(char(code));
    for (KeyScan const& key : kKeys)
        if (key.virtualKey == code)
            return key.scanCode;
    return 0;
}

int GetKeyNameTextA(LONG keyParameter, LPSTR buffer, int size)
{
    std::string name = name_of_scan((uint32_t(keyParameter) >> 16) & 0xFF);
    if (!buffer || size <= 0)
        return 0;
    size_t count = std::min(name.size(), size_t(size - 1));
    std::memcpy(buffer, name.data(), count);
    buffer[count] = 0;
    return int(count);
}

int GetKeyNameTextW(LONG keyParameter, LPWSTR buffer, int size)
{
    std::string name = name_of_scan((uint32_t(keyParameter) >> 16) & 0xFF);
    if (!buffer || size <= 0)
        return 0;
    size_t count = std::min(name.size(), size_t(size - 1));
    for (size_t i = 0; i < count; ++i)
        buffer[i] = char16_t(uint8_t(name[i]));
    buffer[count] = 0;
    return int(count);
}

void PlatformSetKeyDownForTesting(int virtualKey, bool down)
{
    if (virtualKey >= 0 && virtualKey < 256)
        g_down[size_t(virtualKey)] = down;
}

void PlatformReleaseAllKeysForTesting() { g_down.reset(); }

PLATFORM_EXPORT("user32", GetAsyncKeyState);
PLATFORM_EXPORT("user32", MapVirtualKeyA);
PLATFORM_EXPORT("user32", GetKeyNameTextA);
PLATFORM_EXPORT("user32", GetKeyNameTextW);

int GetSystemMetrics(int) { return 0; }

PLATFORM_EXPORT("user32", GetSystemMetrics);
