// text/variant/variant_class.cpp
//
// The built-in Variant class: its members are called with the Variant as
// the receiver (which may be nil) and forward to the entry points of the
// boxed values, the conversions and the operators. It is never
// instantiated: a Variant is the object it refers to.
#include "text/variant/variant_values.h"

#include "runtime/objects/class_definitions.h"
#include "text/dates/date_class.h"
#include "text/variant/variant_conversions.h"
#include "text/variant/variant_operators.h"

#include <iterator>

namespace {

// Builds the definition of the Variant class on the first call of VariantDefinition and hands out
// the same object afterwards. The static tables here hold the shared operand, the properties and
// the constants; the method table is made inside the function, because its types come from other
// definitions. The one operand entry serves each operator that takes an argument, and its type
// stays null until the definition it points to exists. Members are attached in a fixed order, and
// the definition is marked built last.
ParameterDefinition g_operand[] = { { "variant", nullptr, 0, 0, 0, {} } };

// An operator takes its one operand or nothing.
int32_t parameter_count(ParameterDefinition const* parameters) { return parameters ? 1 : 0; }

// The parameter count is worked out from the pointer, so the two cannot disagree: operand gives 1,
// as for Operator_Add, and nullptr gives 0, as for Operator_Negate.
#define METHOD(name, result, parameters, function) \
    CLASS_TABLE_METHOD(name, result, parameters, parameter_count(parameters), function)

// Entries without setters: each names just the function that computes the value from the receiver,
// so nothing is stored for them in an instance.
PropertyDefinition g_properties[] = {
    CLASS_TABLE_READ_ONLY(0x4, "Type", TypeOf(IntrinsicType::Integer), VarType),
    CLASS_TABLE_READ_ONLY(0x4, "IsNumeric", TypeOf(IntrinsicType::Boolean), RuntimeIsNumeric),
    CLASS_TABLE_READ_ONLY(0x4, "IsNull", TypeOf(IntrinsicType::Boolean), IsNull),
    CLASS_TABLE_READ_ONLY(0x4, "Hash", TypeOf(IntrinsicType::Integer), VariantHash),
};

// Values are written as decimal text. The numbers have gaps, such as 5 to 7 and 11 to 16, so a new
// constant needs its own number and cannot be counted on from its neighbour.
ConstantDefinition const g_constants[] = {
    { 0x4, "TypeNil", 0, "0" },      { 0x4, "TypeInteger", 0, "2" }, { 0x4, "TypeLong", 0, "3" },
    { 0x4, "TypeSingle", 0, "4" },   { 0x4, "TypeDouble", 0, "5" },  { 0x4, "TypeDate", 0, "7" },
    { 0x4, "TypeString", 0, "8" },   { 0x4, "TypeObject", 0, "9" },  { 0x4, "TypeBoolean", 0, "11" },
    { 0x4, "TypeColor", 0, "16" },
};

} // namespace

extern "C" ObjectDefinition* VariantDefinition()
{
    static ObjectDefinition s_definition;
    // A non-empty class name marks the definition as begun, not as finished. A call that arrives
    // while the method table below is fetching other definitions gets this same pointer back
    // instead of starting a second build.
    if (s_definition.className.Length())
        return &s_definition;
    // The size is that of the bare header, since the class adds no fields of its own.
    DefinitionBegin(&s_definition, "Variant", sizeof(RuntimeObject), nullptr);
    ObjectDefinition* const variant = &s_definition;
    // Has to happen before the method table is handed over, because its operator entries share
    // this one parameter and would otherwise describe an operand without a type.
    g_operand[0].type = variant;
    TypeDescriptor const* const integer = TypeOf(IntrinsicType::Integer);
    ParameterDefinition* const operand = g_operand;
    // Where operand order matters, the Right name has a function of its own, such as
    // VariantSubtractRight, since 10 - 3 and 3 - 10 differ. Multiply, And and Or register one
    // function under both names. Int32Value and IntegerValue likewise share VariantToInt32.
    MethodDefinition const methods[] = {
        METHOD("Equals", TypeOf(IntrinsicType::Boolean), operand, VariantEqual),
        METHOD("Int32Value", integer, nullptr, VariantToInt32),
        METHOD("UInt32Value", TypeOf(IntrinsicType::UInt32), nullptr, VariantToUInt32),
        METHOD("Int64Value", TypeOf(IntrinsicType::Int64), nullptr, VariantToInt64),
        METHOD("UInt64Value", TypeOf(IntrinsicType::UInt64), nullptr, VariantToUInt64),
        METHOD("IntegerValue", integer, nullptr, VariantToInt32),
        METHOD("ColorValue", TypeOf(IntrinsicType::Color), nullptr, VariantToColor),
        METHOD("SingleValue", TypeOf(IntrinsicType::Single), nullptr, VariantToSingle),
        METHOD("DoubleValue", TypeOf(IntrinsicType::Double), nullptr, VariantToDouble),
        METHOD("ObjectValue", ObjectClassDefinition(), nullptr, VariantToObject),
        METHOD("StringValue", TypeOf(IntrinsicType::String), nullptr, VariantToString),
        METHOD("BooleanValue", TypeOf(IntrinsicType::Boolean), nullptr, VariantToBoolean),
        METHOD("DateValue", DateDefinition(), nullptr, VariantToDate),
        METHOD("Operator_Compare", integer, operand, VariantCompare),
        METHOD("Operator_Add", variant, operand, VariantAdd),
        METHOD("Operator_Subtract", variant, operand, VariantSubtract),
        METHOD("Operator_Multiply", variant, operand, VariantMultiply),
        METHOD("Operator_Divide", variant, operand, VariantDivide),
        METHOD("Operator_IntegerDivide", variant, operand, VariantIntegerDivide),
        METHOD("Operator_Modulo", variant, operand, VariantModulo),
        METHOD("Operator_Negate", variant, nullptr, VariantNegate),
        METHOD("Operator_Power", variant, operand, VariantPower),
        METHOD("Operator_AddRight", variant, operand, VariantAddRight),
        METHOD("Operator_SubtractRight", variant, operand, VariantSubtractRight),
        METHOD("Operator_MultiplyRight", variant, operand, VariantMultiply),
        METHOD("Operator_DivideRight", variant, operand, VariantDivideRight),
        METHOD("Operator_IntegerDivideRight", variant, operand, VariantIntegerDivideRight),
        METHOD("Operator_ModuloRight", variant, operand, VariantModuloRight),
        METHOD("Operator_PowerRight", variant, operand, VariantPowerRight),
        METHOD("Operator_And", variant, operand, VariantAnd),
        METHOD("Operator_AndRight", variant, operand, VariantAnd),
        METHOD("Operator_Or", variant, operand, VariantOr),
        METHOD("Operator_OrRight", variant, operand, VariantOr),
        METHOD("Operator_Not", variant, nullptr, VariantNot),
    };
    // Adding or dropping a method fails the build until this number is changed too, which guards
    // against an entry lost by accident.
    static_assert(std::size(methods) == 34);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(g_properties, int32_t(std::size(g_properties))));
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    ClassAddConstants(&s_definition, g_constants, int32_t(std::size(g_constants)));
    // Set only after properties, methods and constants are attached, so the flag never covers a
    // half-filled definition.
    s_definition.built = 1;
    return &s_definition;
}
