// services/system/system_module.cpp: the System module's class tables and
// the members it serves itself.
#include "services/system/system_module.h"
#include "services/wide_units.h"

#include "platform/system/environment.h"
#include "platform/system/keyboard.h"
#include "runtime/image/declared_functions.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/strings/string_bytes.h"
#include "runtime/strings/string_record.h"
#include "runtime/windows_helpers.h"
#include "services/system/localized_strings.h"
#include "services/system/system_logger.h"
#include "services/system/system_command_line.h"

#include <cstring>
#include <iterator>
#include <vector>

// Members of other subsystems, bound where the build has them: the network
// interfaces and dial-up, and the serial ports.
#define SYSTEM_WEAK(name) extern "C" void name() __attribute__((weak, visibility("hidden")));
// Describes the System module to the runtime and serves its simpler members. Static tables list
// constants, properties and methods with the functions behind them, some of which belong to other
// subsystems and are declared weak, so their address is null where a build does not define them.
// On first use SystemClassDefinition fills in the types that only other definitions can supply,
// then hands the tables to the class builder. The functions at the end answer for environment
// variables, debug output, the mouse, the pen and the QuickTime status.
SYSTEM_WEAK(socketPPPStatus)
SYSTEM_WEAK(socketPPPConnect)
SYSTEM_WEAK(socketPPPDisconnect)
SYSTEM_WEAK(SystemGetNetworkInterfaceCount)
SYSTEM_WEAK(SystemGetNetwork)
SYSTEM_WEAK(GetNetworkInterfaceObject)
SYSTEM_WEAK(getSerialPortCount)
SYSTEM_WEAK(getSerialPort)
SYSTEM_WEAK(getSerialPortByPath)
#undef SYSTEM_WEAK
ObjectDefinition* SerialPortDefinition() __attribute__((weak));
// These two are not weak: the System definition calls them without a test, so a build has to link
// them.
extern "C" ObjectDefinition* NetworkDefinition();
extern "C" ObjectDefinition* NetworkInterfaceDefinition();

namespace {


// Takes the function as a pointer because a weak definition may be null; the type is then nil.
ObjectDefinition* definition_or_nil(ObjectDefinition* (*creator)()) { return creator ? creator() : nullptr; }

// The values are given as text. The log levels 1000 to 1008 have to stay in step with
// SystemLogLevelName and SystemLogEventType, which work from the same numbers.
ConstantDefinition g_constants[] = {
    { 0, "PPPNoConnection", 1, "0" },          { 0, "PPPConnectionClosing", 1, "3" },
    { 0, "PPPConnectionOpening", 1, "4" },     { 0, "PPPConnected", 1, "5" },
    { 0, "PenTypeNone", 1, "0" },              { 0, "PenTypeTip", 1, "1" },
    { 0, "PenTypeEraser", 1, "2" },            { 0, "LogLevelEmergency", 1, "1000" },
    { 0, "LogLevelAlert", 1, "1001" },         { 0, "LogLevelCritical", 1, "1002" },
    { 0, "LogLevelError", 1, "1003" },         { 0, "LogLevelWarning", 1, "1004" },
    { 0, "LogLevelNotice", 1, "1005" },        { 0, "LogLevelInformation", 1, "1006" },
    { 0, "LogLevelDebug", 1, "1007" },         { 0, "LogLevelSuccess", 1, "1008" },
};

// The order matters, as two entries are reached by index further down. Quicktime and Network start
// with a null type because their class definitions are not available as constants; the System
// definition sets them before the table is used.
PropertyDefinition g_properties[] = {
    CLASS_TABLE_READ_ONLY(4, "SerialPortCount", TypeOf(IntrinsicType::Integer), getSerialPortCount),
    CLASS_TABLE_READ_ONLY(0, "MouseX", TypeOf(IntrinsicType::Integer), getMouseX),
    CLASS_TABLE_READ_ONLY(0, "MouseY", TypeOf(IntrinsicType::Integer), getMouseY),
    CLASS_TABLE_READ_ONLY(0, "MouseDown", TypeOf(IntrinsicType::Boolean), getMouseDown),
    CLASS_TABLE_PROPERTY_EXTRA(0, "KeyScript", TypeOf(IntrinsicType::Integer), systemGetKeyScript, systemSetKeyScript,
                               0, 0xFFFFFF7F),
    CLASS_TABLE_READ_ONLY(5, "PPPStatus", TypeOf(IntrinsicType::Integer), socketPPPStatus),
    CLASS_TABLE_READ_ONLY(1, "Quicktime", nullptr, systemGetQTInstallStatus),
    CLASS_TABLE_READ_ONLY(0x84, "NetworkInterfaceCount", TypeOf(IntrinsicType::Integer),
                          SystemGetNetworkInterfaceCount),
    CLASS_TABLE_READ_ONLY(1, "PenPressure", TypeOf(IntrinsicType::Double), SystemGetPenPressure),
    CLASS_TABLE_READ_ONLY(1, "PenType", TypeOf(IntrinsicType::Integer), SystemGetPenType),
    CLASS_TABLE_READ_ONLY(5, "Network", nullptr, SystemGetNetwork),
};
// Counted from 0 in the table above: SerialPortCount is 0, so Quicktime is 6 and Network is 10. A
// property inserted before either one shifts its index, and the class type would land on the wrong
// entry.
constexpr int kQuicktimeProperty = 6;
constexpr int kNetworkProperty = 10;

// Shared by the SerialPort overload that takes a number and by PenButtonPushed.
ParameterDefinition g_index[] = { { "Index", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} } };
ParameterDefinition g_path[] = { { "path", TypeOf(IntrinsicType::String), 0, 0, 0, {} } };
// The by-reference result matches the int32_t pointer that systemGestalt writes through.
ParameterDefinition g_gestalt[] = {
    { "code", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
    { "result", TypeOf(IntrinsicType::Integer), kParameterByRef, 0, 0, {} },
};
ParameterDefinition g_pixel[] = {
    { "x", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
    { "y", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
};
ParameterDefinition g_user_interaction[] = {
    { "UserInteraction", TypeOf(IntrinsicType::Boolean), kParameterOptional, 0, 0, {} },
};
ParameterDefinition g_optional_index[] = {
    { "Index", TypeOf(IntrinsicType::Integer), kParameterOptional, 0, 0, {} },
};
ParameterDefinition g_name[] = { { "Name", TypeOf(IntrinsicType::String), 0, 0, 0, {} } };
ParameterDefinition g_log[] = {
    { "level", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
    { "msg", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
};
ParameterDefinition g_message[] = { { "msg", TypeOf(IntrinsicType::String), 0, 0, 0, {} } };
ParameterDefinition g_function_library[] = {
    { "functionName", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
    { "libraryName", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
};
ParameterDefinition g_localized[] = {
    { "name", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
    { "defaultValue", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
};

// SerialPort appears twice, told apart by its parameter: a number or a path. As with the
// properties, some return types are filled in by index, so new methods belong after
// GetNetworkInterface unless the constants below change too. The parameter count in each entry has
// to match its parameter table.
MethodDefinition g_methods[] = {
    CLASS_TABLE_METHOD_FLAGS("SerialPort", nullptr, g_index, 1, getSerialPort, 4, 0),
    CLASS_TABLE_METHOD_FLAGS("SerialPort", nullptr, g_path, 1, getSerialPortByPath, 4, 0),
    CLASS_TABLE_METHOD_FLAGS("Gestalt", TypeOf(IntrinsicType::Boolean), g_gestalt, 2, systemGestalt, 4, 0xFFFFFF7F),
    CLASS_TABLE_METHOD_FLAGS("CommandLine", TypeOf(IntrinsicType::String), nullptr, 0, SystemGetCommandLine, 4, 0),
    CLASS_TABLE_METHOD_FLAGS("Pixel", TypeOf(IntrinsicType::Color), g_pixel, 2, systemPixel, 0, 0),
    CLASS_TABLE_METHOD_FLAGS("PPPConnect", nullptr, g_user_interaction, 1, socketPPPConnect, 4, 0),
    CLASS_TABLE_METHOD_FLAGS("PPPDisconnect", nullptr, nullptr, 0, socketPPPDisconnect, 4, 0),
    CLASS_TABLE_METHOD_FLAGS("GetNetworkInterface", nullptr, g_optional_index, 1, GetNetworkInterfaceObject, 4, 0),
    CLASS_TABLE_METHOD_FLAGS("PenButtonPushed", TypeOf(IntrinsicType::Boolean), g_index, 1, SystemGetPenButton, 0, 0),
    CLASS_TABLE_ACCESS("EnvironmentVariable", TypeOf(IntrinsicType::String), g_name, 1, SystemGetEnvVariable,
                       SystemSetEnvVariable),
    CLASS_TABLE_METHOD_FLAGS("Log", nullptr, g_log, 2, SystemLogger, 4, 0),
    CLASS_TABLE_METHOD_FLAGS("DebugLog", nullptr, g_message, 1, SystemDebugLogger, 4, 0),
    CLASS_TABLE_METHOD_FLAGS("IsFunctionAvailable", TypeOf(IntrinsicType::Boolean), g_function_library, 2,
                             IsFunctionAvailable, 4,
              0),
    CLASS_TABLE_METHOD_FLAGS("_GetLocalizedString", TypeOf(IntrinsicType::String), g_localized, 2,
                             SystemGetLocalizedString, 4, 0),
};
// Both SerialPort overloads return the same class, so both entries are patched.
constexpr int kSerialPortMethods[] = { 0, 1 };
constexpr int kNetworkInterfaceMethod = 7;

PropertyDefinition g_quicktime_properties[] = {
    CLASS_TABLE_READ_ONLY(5, "Installed", TypeOf(IntrinsicType::Boolean), QTInstalledGetter),
};

} // namespace

ObjectDefinition* QuicktimeInstallStatusDefinition()
{
    static ObjectDefinition s_definition;
    // A class name that is already set marks the definition as begun, so later calls return the
    // same object and do not add the members twice.
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "_QuicktimeInstallStatus", 24, nullptr);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(g_quicktime_properties, 1));
    // Set last, once the members are in place.
    s_definition.built = 1;
    return &s_definition;
}

// Builds the System class once. The null types in the tables have to be replaced before
// ClassBuildProperties and ClassAddMethods receive those tables.
ObjectDefinition* SystemClassDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "_SystemClass", sizeof(RuntimeObject), nullptr);
    g_properties[kQuicktimeProperty].type = QuicktimeInstallStatusDefinition();
    g_properties[kNetworkProperty].type = NetworkDefinition();
    // Where the serial port subsystem is not in the build, these return types stay nil.
    for (int index : kSerialPortMethods)
        g_methods[index].returnType = definition_or_nil(SerialPortDefinition);
    g_methods[kNetworkInterfaceMethod].returnType = NetworkInterfaceDefinition();
    ClassAddConstants(&s_definition, g_constants, int32_t(std::size(g_constants)));
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(g_properties, int32_t(std::size(g_properties))));
    ClassAddMethods(&s_definition, g_methods, int32_t(std::size(g_methods)));
    s_definition.built = 1;
    return &s_definition;
}

extern "C" {

// Each call creates an instance, but the definition behind it is built only once.
RuntimeObject* getSystemObject() { return CreateInstance(SystemClassDefinition()); }

StringRecord* SystemGetEnvVariable(RuntimeObject*, StringRecord* name)
{
    // An empty name is answered with an empty string, without asking the system.
    TALVstring key = TALVstring::share(name);
    if (key.Length() == 0)
        return TALVstring::FromCString("").leak();
    // A value of any length: the size is asked for first, and asked again
    // should the variable grow in between.
    if (SystemIsWindowsNT()) {
        std::u16string wide_name = WideUnitsOf(key);
        std::vector<char16_t> buffer(1024);
        DWORD length;
        // When the value fits, the call returns its length without the terminator, which is below
        // the buffer size; otherwise it returns the size needed, terminator included. A value of
        // 2000 units first gives 2001, the buffer grows to 2001, and the second call gives 2000
        // and ends the loop. The comparison has to include equality, since a length equal to the
        // size leaves no room for the terminator.
        while ((length = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), DWORD(buffer.size())))
               >= buffer.size())
            buffer.resize(length);
        TALVstring value;
        value.SetUTF16(buffer.data(), length);
        // A length of 0 covers an unset variable as well as an empty one; both give the empty
        // string.
        return length ? value.leak() : TALVstring::FromCString("").leak();
    }
    std::string narrow_name = BytesOf(key);
    std::vector<char> buffer(1024);
    DWORD length;
    // Same loop as above, counted in bytes.
    while ((length = GetEnvironmentVariableA(narrow_name.c_str(), buffer.data(), DWORD(buffer.size())))
           >= buffer.size())
        buffer.resize(length);
    return TALVstring::FromBytes(buffer.data(), length, kEncodingASCII).leak();
}

void SystemSetEnvVariable(RuntimeObject*, StringRecord* name, StringRecord* value)
{
    TALVstring key = TALVstring::share(name);
    TALVstring text = TALVstring::share(value);
    if (key.Length() == 0)
        return;
    if (SystemIsWindowsNT()) {
        std::u16string wide_name = WideUnitsOf(key), wide_value = WideUnitsOf(text);
        // An empty value is passed as a pointer to an empty string, not as null, which this call
        // takes as a request to remove the variable.
        SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str());
    } else {
        // The temporary strings live until the end of the statement, so both pointers are good for
        // the whole call.
        SetEnvironmentVariableA(BytesOf(key).c_str(), BytesOf(text).c_str());
    }
}

void SystemDebugLogger(RuntimeObject*, StringRecord* message)
{
    TALVstring text = TALVstring::share(message);
    if (text.Length())
        OutputDebugStringA(text.CString());
}

bool getMouseDown(RuntimeObject*, int32_t)
{
    // GetAsyncKeyState reports physical buttons. If the user has swapped them, the primary button
    // is the right one, virtual key 2, instead of the left one, virtual key 1.
    int button = GetSystemMetrics(23) ? 2 : 1;
    // The top bit says that the button is down at this moment; the other bits are masked off.
    return (GetAsyncKeyState(button) & 0x8000) != 0;
}

int32_t getMouseX(RuntimeObject*, int32_t) { return 0; }
int32_t getMouseY(RuntimeObject*, int32_t) { return 0; }
int32_t systemGetKeyScript(RuntimeObject*, int32_t) { return 0; }
void systemSetKeyScript(RuntimeObject*, int32_t, int32_t) { }
uint32_t systemPixel(RuntimeObject*, int32_t, int32_t) { return 0; }

bool systemGestalt(RuntimeObject*, StringRecord*, int32_t* result)
{
    // The result is cleared even though the answer is false, so the caller's variable has a
    // defined value. A null pointer is accepted.
    if (result)
        *result = 0;
    return false;
}

double SystemGetPenPressure(RuntimeObject*, int32_t) { return 0.0; }
int32_t SystemGetPenType(RuntimeObject*, int32_t) { return 0; }

bool SystemGetPenButton(RuntimeObject*, int32_t index)
{
    constexpr uint32_t kButtons = 0;   // no pen here
    // The range test comes before the shift, because shifting a 32-bit value by 32 or more, or by
    // a negative count, is undefined. With no button bits set, the answer is false for any index.
    return index >= 0 && index <= 31 && (kButtons & (1u << index)) != 0;
}

RuntimeObject* systemGetQTInstallStatus(RuntimeObject*, int32_t)
{
    // The returned object has the single property Installed, which QTInstalledGetter answers with
    // false.
    return CreateInstance(QuicktimeInstallStatusDefinition());
}

bool QTInstalledGetter(RuntimeObject*, int32_t) { return false; }

} // extern "C"
