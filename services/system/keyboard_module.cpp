// services/system/keyboard_module.cpp: the Keyboard module and its tables.
#include "services/system/keyboard_module.h"

#include "platform/system/keyboard.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/strings/string_record.h"
#include "runtime/windows_helpers.h"
#include "text/encodings/text_encoding.h"

#include <cstring>
#include <iterator>

namespace {

// Answers whether keys are held down, gives keys their display names and turns key names into
// virtual-key codes. KeyboardDefinition builds the class from the property and method tables,
// whose rows lead to the getters and methods below. Key codes from 0 to 127 are Macintosh codes
// translated through kKeyCodes, while larger ones carry a Windows code in their upper half. The
// Async getters ask Windows for the key's state at the moment of the call; the plain ones test the
// stored sEventModifiers. These four constants are the masks both kinds of getter take as their
// parameter.
constexpr uint16_t kModifierCommand = 0x100;
constexpr uint16_t kModifierShift = 0x200;
constexpr uint16_t kModifierOption = 0x800;
constexpr uint16_t kModifierControl = 0x1000;
// Marks a key code without a Windows counterpart. The table is signed so that this value stays
// distinct from the real codes, which are all positive.
constexpr int16_t kNone = -1;

// The modifiers of the last event; nothing here receives events, so 0.
uint16_t sEventModifiers = 0;

// Macintosh key code to Windows virtual-key code.
constexpr int16_t kKeyCodes[128] = {
    0x41, 0x53, 0x44, 0x46, 0x48, 0x47, 0x5A, 0x58,                    // 0-7
    0x43, 0x56, kNone, 0x42, 0x51, 0x57, 0x45, 0x52,                   // 8-15
    0x59, 0x54, 0x31, 0x32, 0x33, 0x34, 0x36, 0x35,                    // 16-23
    0xBB, 0x39, 0x37, 0xBD, 0x38, 0x30, 0xDD, 0x4F,                    // 24-31
    0x55, 0xDB, 0x49, 0x50, 0x0D, 0x4C, 0x4A, 0xDE,                    // 32-39
    0x4B, 0xBA, 0xDC, 0xBC, 0xBF, 0x4E, 0x4D, 0xBE,                    // 40-47
    0x09, 0x20, 0xC0, 0x08, kNone, 0x1B, kNone, 0x5B,                  // 48-55
    0xA0, 0x14, 0xA4, 0xA2, 0xA1, 0xA5, 0xA3, kNone,                   // 56-63
    kNone, 0x6E, kNone, 0x6A, kNone, 0x6B, kNone, 0x90,                // 64-71
    kNone, kNone, kNone, 0x6F, 0x0D, kNone, 0x6D, kNone,               // 72-79
    kNone, kNone, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65,                  // 80-87
    0x66, 0x67, kNone, 0x68, 0x69, kNone, kNone, kNone,                // 88-95
    0x74, 0x75, 0x76, 0x72, 0x77, 0x78, kNone, 0x7A,                   // 96-103
    kNone, 0x2C, kNone, 0x91, kNone, 0x79, kNone, 0x7B,                // 104-111
    kNone, 0x13, 0x2D, 0x24, 0x21, 0x2E, 0x73, 0x23,                   // 112-119
    0x71, 0x22, 0x70, 0x25, 0x27, 0x28, 0x26, kNone,                   // 120-127
};

// Pairs a Macintosh key code with its display name. The name is stored inline, so it can have at
// most 11 characters plus the terminator; "PrintScreen" and "Pause/Break" fill it exactly.
struct FixedName {
    uint32_t code;
    char name[12];
};
constexpr FixedName sKeyNames[] = {
    { 53, "Esc" },       { 48, "Tab" },        { 57, "CapsLock" },    { 56, "Shift" },
    { 59, "Control" },   { 58, "Alt" },        { 55, "Win" },         { 60, "Shift(R)" },
    { 61, "Alt(R)" },    { 62, "Control(R)" }, { 36, "Enter" },       { 49, "Space" },
    { 52, "Enter" },     { 63, "Fn" },         { 51, "Backspace" },   { 114, "Insert" },
    { 115, "Home" },     { 116, "PageUp" },    { 117, "Delete" },     { 119, "End" },
    { 121, "PageDown" }, { 122, "F1" },        { 120, "F2" },         { 99, "F3" },
    { 118, "F4" },       { 96, "F5" },         { 97, "F6" },          { 98, "F7" },
    { 100, "F8" },       { 101, "F9" },        { 109, "F10" },        { 103, "F11" },
    { 111, "F12" },      { 105, "PrintScreen" }, { 107, "ScrollLock" }, { 113, "Pause/Break" },
    { 71, "NumLock" },   { 75, "KP/" },        { 81, "" },            { 67, "KP*" },
    { 89, "KP7" },       { 91, "KP8" },        { 92, "KP9" },         { 78, "KP-" },
    { 86, "KP4" },       { 87, "KP5" },        { 88, "KP6" },         { 69, "KP+" },
    { 83, "KP1" },       { 84, "KP2" },        { 85, "KP3" },         { 82, "KP0" },
    { 65, "KP." },       { 76, "Enter" },      { 126, "Up" },         { 123, "Left" },
    { 125, "Down" },     { 124, "Right" },
};
static_assert(std::size(sKeyNames) == 58);
static_assert(sizeof(FixedName) == 16);

// Pairs a name with a Windows virtual-key code, not with a Macintosh code as FixedName does.
struct NamedKey {
    char const* name;
    uint16_t code;
};
// The names of ConvertStringToWin32KeyCode besides letters and digits.
constexpr NamedKey kKeyMap[] = {
    { "Space", 0x20 },       { "Enter", 0x0D },      { "Return", 0x0D },      { "Esc", 0x1B },
    { "Escape", 0x1B },      { "Left Arrow", 0x25 }, { "Right Arrow", 0x27 }, { "Up Arrow", 0x26 },
    { "Down Arrow", 0x28 },  { "Left", 0x25 },       { "Right", 0x27 },       { "Up", 0x26 },
    { "Down", 0x28 },        { "F1", 0x70 },         { "F2", 0x71 },          { "F3", 0x72 },
    { "F4", 0x73 },          { "F5", 0x74 },         { "F6", 0x75 },          { "F7", 0x76 },
    { "F8", 0x77 },          { "F9", 0x78 },         { "F10", 0x79 },         { "F11", 0x7A },
    { "F12", 0x7B },         { "F13", 0x2C },        { "Print Screen", 0x2C }, { "F14", 0x91 },
    { "Scroll Lock", 0x91 }, { "F15", 0x13 },        { "Pause", 0x13 },       { "Insert", 0x2D },
    { "Help", 0x2D },        { "Home", 0x24 },       { "Page Up", 0x21 },     { "Delete", 0x2E },
    { "Del", 0x2E },         { "End", 0x23 },        { "Page Down", 0x22 },   { "Tab", 0x09 },
    { "Backspace", 0x08 },   { "`", 0xC0 },          { ".", 0xBE },           { "-", 0xBD },
    { "]", 0xDD },           { "[", 0xDB },          { "=", 0xBB },           { "\\", 0xDC },
    { "/", 0xBF },           { "*", 0x6A },          { "+", 0x6B },           { ",", 0xBC },
    { ";", 0xBA },           { "'", 0xDE },
};

// GetAsyncKeyState sets the top bit of its 16-bit signed result while the key is down, so a
// negative value means pressed. The low bit is ignored by this test.
bool key_down(int virtualKey) { return GetAsyncKeyState(virtualKey) < 0; }

// Compares without regard to ASCII case, folding a to z by subtracting 32 ('a' 97 becomes 'A' 65).
// Other bytes, including those of multi-byte UTF-8 characters, must match exactly. Checking the
// lengths first keeps the loop inside both texts.
bool same_text(std::string_view a, char const* b)
{
    size_t length = std::strlen(b);
    if (a.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = char(x - 32);
        if (y >= 'a' && y <= 'z')
            y = char(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// Every key property is a Boolean read through one of the two getters, the
// parameter naming the key.
TypeDescriptor const* const g_boolean = TypeOf(IntrinsicType::Boolean);

// The last value in a row is handed to the getter: a modifier mask, or -1 and -2 for the two menu
// shortcut keys. CommandKey and OSKey share 0x100, and OptionKey and AltKey share 0x800, so the
// names in each pair give the same answer.
PropertyDefinition g_properties[] = {
    CLASS_TABLE_READ_ONLY_AT(0x4, "ShiftKey", g_boolean, modifierKeyGetter, 0x200),
    CLASS_TABLE_READ_ONLY_AT(0x8004, "CommandKey", g_boolean, modifierKeyGetter, 0x100),
    CLASS_TABLE_READ_ONLY_AT(0x4, "OSKey", g_boolean, modifierKeyGetter, 0x100),
    CLASS_TABLE_READ_ONLY_AT(0x4, "ControlKey", g_boolean, modifierKeyGetter, 0x1000),
    CLASS_TABLE_READ_ONLY_AT(0x8004, "OptionKey", g_boolean, modifierKeyGetter, 0x800),
    CLASS_TABLE_READ_ONLY_AT(0x4, "AltKey", g_boolean, modifierKeyGetter, 0x800),
    CLASS_TABLE_READ_ONLY_AT(0x4, "AsyncShiftKey", g_boolean, asyncModifierKeyGetter, 0x200),
    CLASS_TABLE_READ_ONLY_AT(0x8004, "AsyncCommandKey", g_boolean, asyncModifierKeyGetter, 0x100),
    CLASS_TABLE_READ_ONLY_AT(0x4, "AsyncOSKey", g_boolean, asyncModifierKeyGetter, 0x100),
    CLASS_TABLE_READ_ONLY_AT(0x4, "AsyncControlKey", g_boolean, asyncModifierKeyGetter, 0x1000),
    CLASS_TABLE_READ_ONLY_AT(0x8004, "AsyncOptionKey", g_boolean, asyncModifierKeyGetter, 0x800),
    CLASS_TABLE_READ_ONLY_AT(0x4, "AsyncAltKey", g_boolean, asyncModifierKeyGetter, 0x800),
    CLASS_TABLE_READ_ONLY_AT(0x4, "MenuShortcutKey", g_boolean, modifierKeyGetter, -1),
    CLASS_TABLE_READ_ONLY_AT(0x4, "AlternateMenuShortcutKey", g_boolean, modifierKeyGetter, -2),
    CLASS_TABLE_READ_ONLY_AT(0x4, "AsyncMenuShortcutKey", g_boolean, asyncModifierKeyGetter, -1),
    CLASS_TABLE_READ_ONLY_AT(0x4, "AsyncAlternateMenuShortcutKey", g_boolean, asyncModifierKeyGetter, -2),
};

// Shared by both methods below, since each takes a single Integer key code.
ParameterDefinition g_key_code[] = {
    { "KeyCode", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
};

MethodDefinition g_methods[] = {
    CLASS_TABLE_METHOD("AsyncKeyDown", TypeOf(IntrinsicType::Boolean), g_key_code, 1, keyboardAsyncKeyDown),
    CLASS_TABLE_METHOD("KeyName", TypeOf(IntrinsicType::String), g_key_code, 1, keyboardKeyName),
};

} // namespace

ObjectDefinition* KeyboardDefinition()
{
    static ObjectDefinition s_definition;
    // A class name that is already set shows that an earlier call filled the static record, so the
    // members are added only once.
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "_Keyboard", sizeof(RuntimeObject), nullptr);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(g_properties, int32_t(std::size(g_properties))));
    ClassAddMethods(&s_definition, g_methods, int32_t(std::size(g_methods)));
    s_definition.built = 1;
    return &s_definition;
}

extern "C" {

RuntimeObject* getKeyboardObject() { return CreateInstance(KeyboardDefinition()); }

bool modifierKeyGetter(RuntimeObject*, int32_t parameter)
{
    // The negative selectors must be handled before the mask test: -1 converted to unsigned has
    // every bit set and would match any modifier.
    if (parameter == -1)
        return menuModifierKeyGetter(false);
    if (parameter == -2)
        return alternateMenuShortcutKeyGetter(false);
    return (sEventModifiers & uint32_t(parameter)) != 0;
}

bool asyncModifierKeyGetter(RuntimeObject*, int32_t parameter)
{
    switch (parameter) {
    case kModifierCommand:
        // Windows has separate codes for the left (0x5B) and right (0x5C) Windows keys and none
        // for either, so both are asked. The codes for Shift, Alt and Control used below already
        // cover both sides.
        return key_down(0x5B) || key_down(0x5C);
    case kModifierShift:
        return key_down(0x10);
    case kModifierOption:
        return key_down(0x12);
    case kModifierControl:
        return key_down(0x11);
    case -1:
        return menuModifierKeyGetter(true);
    case -2:
        return alternateMenuShortcutKeyGetter(true);
    default:
        return false;
    }
}

// The menu shortcut key is Control here. The call goes back to the matching getter with a positive
// mask, so it cannot return to this method and recurse.
bool menuModifierKeyGetter(bool async)
{
    return async ? asyncModifierKeyGetter(nullptr, kModifierControl) : modifierKeyGetter(nullptr, kModifierControl);
}

// The alternate menu shortcut key is Shift, resolved the same way as the Control case above.
bool alternateMenuShortcutKeyGetter(bool async)
{
    return async ? asyncModifierKeyGetter(nullptr, kModifierShift) : modifierKeyGetter(nullptr, kModifierShift);
}

// Gives the virtual-key code for a key code, or -1 when there is none. Up to 127 the table
// decides: 0 gives 0x41, the A key. Above that, the upper 16 bits hold the virtual-key code plus
// one: 0x00420000 gives 0x42 - 1 = 0x41. Codes from 128 to 65535 have an empty upper half and so
// give -1.
int32_t ConvertToWin32KeyCode(int32_t keyCode)
{
    uint32_t code = uint32_t(keyCode);
    if (code <= 127)
        return kKeyCodes[code];
    return int32_t(code >> 16) - 1;
}

bool keyboardAsyncKeyDown(RuntimeObject*, int32_t keyCode)
{
    // Negative codes must stop here, because the conversion treats its input as unsigned and would
    // read a large upper half from them.
    if (keyCode < 0) {
        RaiseOutOfBoundsException();
        return false;
    }
    // The mask turns an unmapped -1 into 0xFFFF, which lies outside the virtual-key range of 1 to
    // 254.
    return key_down(ConvertToWin32KeyCode(keyCode) & 0xFFFF);
}

// Searches the fixed names and passes ownership of a new string to the caller. Null means the code
// is not listed; code 81 is listed, but with an empty name.
StringRecord* keyboardFixedKeyName(int32_t keyCode)
{
    for (FixedName const& entry : sKeyNames)
        if (entry.code == uint32_t(keyCode))
            return TALVstring::FromCString(entry.name, kEncodingASCII).leak();
    return nullptr;
}

StringRecord* keyboardKeyName(RuntimeObject*, int32_t keyCode)
{
    TALVstring fixed = TALVstring::adopt(keyboardFixedKeyName(keyCode));
    // Testing the length treats an unlisted code and an empty fixed name alike: both go on to ask
    // Windows for a name.
    if (fixed.Length())
        return fixed.leak();
    int16_t virtualKey = int16_t(ConvertToWin32KeyCode(keyCode) & 0xFFFF);
    // GetKeyNameText expects the scan code in bits 16 to 23, as in a key message's lParam.
    // MapVirtualKey with type 0 supplies it from the virtual-key code, so a scan code of 0x1E
    // becomes 0x001E0000.
    LONG parameter = LONG(MapVirtualKeyA(UINT(int32_t(virtualKey)), 0) << 16);
    TALVstring name;
    if (SystemIsWindowsNT()) {
        char16_t buffer[32] = {};
        // The size of 32 includes the terminator, so longer names are cut to 31 characters. A
        // count of 0 means no name was found and gives an empty string.
        int count = GetKeyNameTextW(parameter, buffer, 32);
        name.SetUTF16(buffer, uint32_t(count > 0 ? count : 0));
    } else {
        char buffer[32] = {};
        int count = GetKeyNameTextA(parameter, buffer, 32);
        // The ANSI call returns bytes in the system code page, so they are tagged with that
        // encoding rather than taken as UTF-8.
        name = TALVstring::FromBytes(buffer, uint32_t(count > 0 ? count : 0), GetSystemEncoding());
    }
    return name.leak();
}

// Maps a key name to its virtual-key code, ignoring ASCII case: "a" gives 0x41, "7" gives 0x37 and
// "f5" gives 0x74. Unknown, empty and nil names give 0.
uint32_t ConvertStringToWin32KeyCode(StringRecord* name)
{
    TALVstring text = TALVstring::share(name).ToUTF8();
    // The view points into text's buffer, so text must stay alive and unchanged while key is in
    // use.
    std::string_view key(text.IsNil() ? "" : text.CString(), text.Length());
    if (key.size() == 1) {
        char c = key[0];
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
        // For letters and digits the virtual-key code equals the uppercase ASCII code, so no table
        // is needed. Other single characters, such as ";", fall through to kKeyMap.
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return uint32_t(uint8_t(c));
    }
    for (NamedKey const& entry : kKeyMap)
        if (same_text(key, entry.name))
            return entry.code;
    return 0;
}

} // extern "C"
