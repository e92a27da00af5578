// services/ole/ole_object_class.cpp
//
// The OLEObject and OLEParameter classes: their definitions and the entry
// points of their members. An OLEObject is the application's handle on an
// automation server (or, made by Operator_Lookup, a holder of one value
// that a server returned); an OLEParameter is one argument with an explicit
// type, by-reference passing, a name (its Position) or an array. Every
// failure is raised as OLEException.
#include "services/ole/ole_objects.h"

#include "arrays/array_object.h"
#include "runtime/application/application.h"
#include "runtime/application/common_globals.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/objects/objects.h"
#include "text/variant/variant_operators.h"
#include "text/variant/variant_values.h"

#include <iterator>

namespace {

// Builds the runtime class tables for two object types and forwards their members to the
// implementation object in `imp`. An entry point runs one operation there, then reads the error it
// left and raises it, so the raise must follow the operation directly. Member lookup adds a second
// role: a server result that is not an OLEObject is wrapped in a new one that holds it, and
// conversion, comparison and the operators then work on that held value. An argument object only
// stores its value or array; the argument list built for a call reads it and writes by-reference
// results back.
OLEObjectObject* ole(RuntimeObject* object) { return reinterpret_cast<OLEObjectObject*>(object); }
OLEParameterObject* parameter(RuntimeObject* object) { return reinterpret_cast<OLEParameterObject*>(object); }

TALVstring borrowed(StringRecord* text) { return TALVstring::share(text); }

// The handler signature of EventTriggered(eventName, parameters()) As Variant.
using EventTriggeredHandler = RuntimeObject* (*)(RuntimeObject* self, StringRecord* eventName,
                                                 ArrayObject* parameters);

// Carries server events to the application. The implementation object owns this callback and
// deletes it, while the callback keeps the OLEObject as m_owner to find the handler and to pass it
// as self.
class OLEObjectEventCallback final : public OleEventCallback {
public:
    using OleEventCallback::OleEventCallback;
    RuntimeObject* Fire(TALVstring const& eventName, ArrayObject* parameters) override
    {
        // The handler is looked up at each event. Without one the event gives nil, as the base
        // class's Fire does.
        auto const handler = reinterpret_cast<EventTriggeredHandler>(
            AppEventHandler(m_owner, OLEObjectDefinition(), "EventTriggered"));
        return handler ? handler(m_owner, eventName.record(), parameters) : nullptr;
    }
};

// A member name without one trailing underscore, which lets an application
// name server members that clash with the language's own words.
TALVstring lookup_name(StringRecord* memberName)
{
    // Just one underscore goes: "Print_" asks the server for "Print", and "Print__" for "Print_".
    // An empty name is tested first because the last byte is read at length - 1.
    TALVstring name = borrowed(memberName);
    uint32_t const length = name.Length();
    if (length && name.Bytes()[length - 1] == '_')
        return TALVstring::LeftBytes(name, int32_t(length - 1));
    return name;
}

// The common path of the calls that take an argument array. With `zeroBased` false, element 0 is
// skipped: an array with upper bound 2 passes elements 1 and 2, while `zeroBased` true passes 0, 1
// and 2. A nil or empty array becomes a call without arguments.
RuntimeObject* call_with_params(RuntimeObject* self, TALVstring const& name, ArrayObject* parameters,
                                bool wantResult, bool zeroBased)
{
    RuntimeObject* const result = ole(self)->imp->InvokeWithParams(name, parameters, wantResult, zeroBased);
    // When building the arguments has already raised, the implementation resets its last error to
    // 0, so this does not raise a second time.
    OLEObjectRaiseLastError(self);
    return result;
}

// Callers of the array getters get an array even after a failure; the upper bound of -1 gives it
// no elements.
ArrayObject* array_or_empty(ArrayObject* array) { return array ? array : CreateArray(1, kArrayObject, -1); }

// Gives the held value without adding a reference, so callers must not unlock it. An OLEObject
// that holds no value gives nil, and that nil is what the operators pass on as their operand.
RuntimeObject* held(RuntimeObject* self) { return ole(self)->holdsValue ? ole(self)->heldValue : nullptr; }

// The types in these tables stay null until OLEObjectDefinition fills them in, because the
// descriptors come from calls made while the class is built. Several methods share one table, so a
// change to an entry reaches each of them.
ParameterDefinition g_program_id[] = { { "programID", nullptr, 0, 0, 0, {} } };
ParameterDefinition g_program_id_new[] = {
    { "programID", nullptr, 0, 0, 0, {} },
    { "newInstance", nullptr, 0, 0, 0, {} },
};
ParameterDefinition g_name[] = { { "name", nullptr, 0, 0, 0, {} } };
ParameterDefinition g_function_params[] = {
    { "nameOfFunction", nullptr, 0, 0, 0, {} },
    { "parameters", nullptr, 0, 0, 0, {} },
};
ParameterDefinition g_name_by_value[] = {
    { "name", nullptr, 0, 0, 0, {} },
    { "byvalue", nullptr, 0, 0, 0, {} },
};
ParameterDefinition g_name_params[] = {
    { "name", nullptr, 0, 0, 0, {} },
    { "parameters", nullptr, 0, 0, 0, {} },
};
ParameterDefinition g_lookup[] = {
    { "memberName", nullptr, 0, 0, 0, {} },
    { "params", nullptr, 0, 0, 1, {} },
};
ParameterDefinition g_operand[] = { { "variant", nullptr, 0, 0, 0, {} } };

} // namespace

// ---- Shared with the conversions

bool OleIsOLEObject(RuntimeObject* object)
{
    return object && RuntimeObjectIsaDefinition(object, OLEObjectDefinition());
}

bool OleIsOLEParameter(RuntimeObject* object)
{
    return object && RuntimeObjectIsaDefinition(object, OLEParameterDefinition());
}

// Takes over the caller's reference to `server`: the new object keeps it without adding one, or it
// is released here when there is no object to keep it. The caller must not release it afterwards.
// Event delivery is not connected on this path; only Create does that.
RuntimeObject* OleNewServerObject(IDispatch* server)
{
    RuntimeObject* const object = CreateInstance(OLEObjectDefinition());
    if (object && ole(object)->imp)
        ole(object)->imp->AdoptServer(server);
    else
        ComRelease(server);
    return object;
}

// Raises directly with code 1 and leaves the last error of any OLEObject alone. Code that fails
// this way inside an operation clears that last error, so that the entry point does not raise
// again.
void OleRaise(char const* message)
{
    TALVstring const text = TALVstring::FromCString(message);
    RuntimeRaiseExceptionWithMessage(OLEExceptionDefinition(), text.record(), 1);
}

// Code 0 means success and raises nothing. The error is read but not cleared, so it stands until
// the next operation overwrites it.
void OLEObjectRaiseLastError(RuntimeObject* object)
{
    OLEObjectImp* const imp = object ? ole(object)->imp : nullptr;
    if (!imp || imp->LastErrorCode() == 0)
        return;
    TALVstring const text = imp->LastErrorText();
    RuntimeRaiseExceptionWithMessage(OLEExceptionDefinition(), text.record(), imp->LastErrorCode());
}

extern "C" {

ObjectDefinition* OLEObjectDefinition()
{
    static ObjectDefinition s_definition;
    // The class name serves as the mark that building has begun. Later calls return the same
    // definition, and so does a call made while the tables are still being filled.
    if (s_definition.className.Length())
        return &s_definition;
    // The outcome is not checked here: Create binds the libraries again and reports a failure as
    // an error of its own, so the class can be built without them.
    OleBindLibraries();
    DefinitionBegin(&s_definition, "OLEObject", sizeof(OLEObjectObject), nullptr);
    ObjectDefinition* const variant = VariantDefinition();
    // Static because the parameter and method tables keep its address after this function returns.
    static ArrayTypeDescriptor s_variant_array;
    s_variant_array.kind = kTypeKindArray;
    s_variant_array.elementType = variant;
    s_variant_array.dimensions = 1;
    TypeDescriptor const* const text = TypeOf(IntrinsicType::String);
    TypeDescriptor const* const boolean = TypeOf(IntrinsicType::Boolean);
    g_program_id[0].type = text;
    g_program_id_new[0].type = text;
    g_program_id_new[1].type = boolean;
    g_name[0].type = text;
    g_function_params[0].type = text;
    g_function_params[1].type = &s_variant_array;
    g_name_by_value[0].type = text;
    g_name_by_value[1].type = boolean;
    g_name_params[0].type = text;
    g_name_params[1].type = &s_variant_array;
    g_lookup[0].type = text;
    // Declared with the element type Variant, not the array descriptor used by the other parameter
    // lists, although the lookup entry points receive an ArrayObject.
    g_lookup[1].type = variant;
    g_operand[0].type = variant;
// Binary operators share one shape: one Variant operand, a Variant result. The Right forms are for
// an OLEObject standing on the right of the operator.
#define OLE_OPERATOR(name, function) \
    CLASS_TABLE_METHOD(name, variant, g_operand, 1, function)
    // Rows with the same name are overloads told apart by their parameters or by having a result,
    // so Invoke and Operator_Lookup each have a separate row for calls whose result is dropped.
    // The Right rows of And and Or reuse the plain functions, which put the held value first in
    // either case.
    MethodDefinition const methods[] = {
        CLASS_TABLE_METHOD("OLEObject", nullptr, g_program_id, 1, OLEObjectProgramIDConstructor),
        CLASS_TABLE_METHOD("OLEObject", nullptr, g_program_id_new, 2, OLEObjectNewInstanceConstructor),
        CLASS_TABLE_METHOD("Invoke", variant, g_name, 1, OLEObjectInvoke),
        CLASS_TABLE_METHOD("Invoke", nullptr, g_name, 1, OLEObjectInvokeNoReturnValue),
        CLASS_TABLE_METHOD("Invoke", variant, g_function_params, 2, OLEObjectInvokeWithParams),
        CLASS_TABLE_METHOD("Invoke", nullptr, g_function_params, 2, OLEObjectInvokeWithParamsNoReturnValue),
        CLASS_TABLE_ACCESS("Value", variant, g_name, 1, OLEObjectPropertyGetter, OLEObjectPropertySetter),
        CLASS_TABLE_SETTER("Value", variant, g_name_by_value, 2, OLEObjectPropertySetterWithValue),
        CLASS_TABLE_SETTER("Value", variant, g_name_params, 2, OLEObjectPropertySetterWithParameters),
        CLASS_TABLE_METHOD("ValueArray", &s_variant_array, g_name, 1, OLEObjectPropertyArrayGetter),
        CLASS_TABLE_METHOD("ValueArray", &s_variant_array, g_name_params, 2,
                           OLEObjectPropertyArrayWithParametersGetter),
        CLASS_TABLE_METHOD("Operator_Lookup", nullptr, g_lookup, 2, OLEObjectNoReturnOperatorLookup),
        CLASS_TABLE_METHOD("Operator_Lookup", &s_definition, g_lookup, 2, OLEObjectOperatorLookup),
        CLASS_TABLE_SETTER("Operator_Lookup", variant, g_lookup, 2, OLEObjectOperatorLookupSetterWithParameters),
        CLASS_TABLE_METHOD("Operator_Convert", variant, nullptr, 0, OLEObjectOperatorConvert),
        CLASS_TABLE_METHOD("Operator_Compare", TypeOf(IntrinsicType::Integer), g_operand, 1, OLEObjectOperatorCompare),
        OLE_OPERATOR("Operator_Add", OLEObjectOperatorAdd),
        OLE_OPERATOR("Operator_AddRight", OLEObjectOperatorAddRight),
        OLE_OPERATOR("Operator_Subtract", OLEObjectOperatorSubtract),
        OLE_OPERATOR("Operator_SubtractRight", OLEObjectOperatorSubtractRight),
        OLE_OPERATOR("Operator_Multiply", OLEObjectOperatorMultiply),
        OLE_OPERATOR("Operator_MultiplyRight", OLEObjectOperatorMultiplyRight),
        OLE_OPERATOR("Operator_Divide", OLEObjectOperatorDivide),
        OLE_OPERATOR("Operator_DivideRight", OLEObjectOperatorDivideRight),
        OLE_OPERATOR("Operator_IntegerDivide", OLEObjectOperatorIntegerDivide),
        OLE_OPERATOR("Operator_IntegerDivideRight", OLEObjectOperatorIntegerDivideRight),
        OLE_OPERATOR("Operator_Modulo", OLEObjectOperatorModulo),
        OLE_OPERATOR("Operator_ModuloRight", OLEObjectOperatorModuloRight),
        CLASS_TABLE_METHOD("Operator_Negate", variant, nullptr, 0, OLEObjectOperatorNegate),
        OLE_OPERATOR("Operator_And", OLEObjectOperatorAnd),
        OLE_OPERATOR("Operator_AndRight", OLEObjectOperatorAnd),
        OLE_OPERATOR("Operator_Or", OLEObjectOperatorOr),
        OLE_OPERATOR("Operator_OrRight", OLEObjectOperatorOr),
        CLASS_TABLE_METHOD("Operator_Not", variant, nullptr, 0, OLEObjectOperatorNot),
        CLASS_TABLE_METHOD("TypeName", text, nullptr, 0, OLEObjectTypeName),
    };
#undef OLE_OPERATOR
    // Stops the build when a row is added or lost without this count being changed too.
    static_assert(std::size(methods) == 35);
    static EventDefinition events[] = {
        { 0x4, "EventTriggered", "eventName as string, parameters() as variant", "variant", nullptr, 0 },
    };
    // The initializer creates `imp`. Both program ID constructors use `imp` without making it, so
    // the initializer has to run before them.
    s_definition.initializer = CLASS_TABLE_MEMBER(OLEObjectConstructor);
    s_definition.finalizer = CLASS_TABLE_MEMBER(OLEObjectDestructor);
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    ClassAddEvents(&s_definition, events, int32_t(std::size(events)));
    s_definition.built = 1;
    return &s_definition;
}

ObjectDefinition* OLEParameterDefinition()
{
    static ObjectDefinition s_definition;
    // The same build-once test as in OLEObjectDefinition.
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "OLEParameter", sizeof(OLEParameterObject), nullptr);
    ObjectDefinition* const variant = VariantDefinition();
    // Two descriptors exist so that ValueArray can be declared for arrays of one and of two
    // dimensions; both declarations lead to the same setter.
    static ArrayTypeDescriptor s_one_dimension;
    s_one_dimension.kind = kTypeKindArray;
    s_one_dimension.elementType = variant;
    s_one_dimension.dimensions = 1;
    static ArrayTypeDescriptor s_two_dimensions;
    s_two_dimensions.kind = kTypeKindArray;
    s_two_dimensions.elementType = variant;
    s_two_dimensions.dimensions = 2;
    // These properties read and write the object's fields directly by offset, so nothing is
    // checked on assignment; the values are interpreted when a call is built. A Position above 0
    // makes the argument a named one with the DISPID Position - 1, so 1 names DISPID 0; 0 or less
    // leaves it positional.
    static PropertyDefinition properties[] = {
        CLASS_TABLE_PROPERTY(0x4, "PassByref", TypeOf(IntrinsicType::Boolean), boolGetter, boolSetter,
                             int32_t(offsetof(OLEParameterObject, PassByref))),
        CLASS_TABLE_PROPERTY(0x4, "Position", TypeOf(IntrinsicType::Integer), intGetter, intSetter,
                             int32_t(offsetof(OLEParameterObject, Position))),
        CLASS_TABLE_PROPERTY(0x4, "Type", TypeOf(IntrinsicType::Integer), intGetter, intSetter,
                             int32_t(offsetof(OLEParameterObject, Type))),
    };
    MethodDefinition const methods[] = {
        CLASS_TABLE_ACCESS("Value", variant, nullptr, 0, OLEParameterValueGetter, OLEParameterValueSetter),
        CLASS_TABLE_SETTER("ValueArray", &s_one_dimension, nullptr, 0, OLEParameterValueArraySetter),
        CLASS_TABLE_SETTER("ValueArray", &s_two_dimensions, nullptr, 0, OLEParameterValueArraySetter),
    };
    // The values are the VARTYPE numbers of Automation written as text, for example 8 for VT_BSTR
    // and 3 for VT_I4. Type is cast straight to VARTYPE when an array is read back, so they must
    // keep these numbers.
    static ConstantDefinition constants[] = {
        { 0x4, "ParamTypeNull", 1, "1" },           { 0x4, "ParamTypeSignedChar", 1, "16" },
        { 0x4, "ParamTypeChar", 1, "17" },          { 0x4, "ParamTypeSignedShort", 1, "2" },
        { 0x4, "ParamTypeUnsignedShort", 1, "18" }, { 0x4, "ParamTypeSignedLong", 1, "3" },
        { 0x4, "ParamTypeUnsignedLong", 1, "19" },  { 0x4, "ParamTypeSingle", 1, "4" },
        { 0x4, "ParamTypeDouble", 1, "5" },         { 0x4, "ParamTypeSigned64bit", 1, "20" },
        { 0x4, "ParamTypeUnsigned64bit", 1, "21" }, { 0x4, "ParamTypeBoolean", 1, "11" },
        { 0x4, "ParamTypeString", 1, "8" },
    };
    s_definition.finalizer = CLASS_TABLE_MEMBER(OLEParameterDestructor);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(properties, int32_t(std::size(properties))));
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    ClassAddConstants(&s_definition, constants, int32_t(std::size(constants)));
    s_definition.built = 1;
    return &s_definition;
}

// ---- OLEObject

void OLEObjectConstructor(RuntimeObject* self)
{
    // The callback passes to the implementation object, whose destructor deletes it.
    ole(self)->imp = new OLEObjectImp(new OLEObjectEventCallback(self));
}

void OLEObjectDestructor(RuntimeObject* self)
{
    OLEObjectObject* const object = ole(self);
    // The implementation goes first: its destructor disconnects the event sink and releases the
    // server before the held value is given up.
    delete std::exchange(object->imp, nullptr);
    if (object->holdsValue)
        RuntimeUnlockObject(std::exchange(object->heldValue, nullptr));
    object->holdsValue = 0;
}

// Attaches to a running instance of the server if there is one and otherwise starts a new one. An
// empty program ID succeeds without a server; later calls then raise "No automation server
// present".
void OLEObjectProgramIDConstructor(RuntimeObject* self, StringRecord* programID)
{
    if (!ole(self)->imp->Create(borrowed(programID), false, true))
        OLEObjectRaiseLastError(self);
}

// Either starts a new instance or, when `newInstance` is false, accepts only one that is already
// running. Unlike the constructor with the program ID alone, it does not fall back to starting
// one.
void OLEObjectNewInstanceConstructor(RuntimeObject* self, StringRecord* programID, uint8_t newInstance)
{
    if (!ole(self)->imp->Create(borrowed(programID), newInstance == 1, false))
        OLEObjectRaiseLastError(self);
}

RuntimeObject* OLEObjectInvoke(RuntimeObject* self, StringRecord* name)
{
    // Asks for a method or property with a result first. If that fails, the member is called again
    // as a plain method without one, and only the second outcome counts: a server may thus see two
    // calls, and nil can come back with nothing raised.
    RuntimeObject* const result = ole(self)->imp->InvokeMethod(borrowed(name), true);
    OLEObjectRaiseLastError(self);
    return result;
}

void OLEObjectInvokeNoReturnValue(RuntimeObject* self, StringRecord* name)
{
    // Calls the member as a method only, with no property read and no second attempt.
    ole(self)->imp->InvokeMethod(borrowed(name), false);
    OLEObjectRaiseLastError(self);
}

RuntimeObject* OLEObjectInvokeWithParams(RuntimeObject* self, StringRecord* nameOfFunction, ArrayObject* parameters)
{
    // Uses the one-based convention: the arguments start at element 1.
    return call_with_params(self, borrowed(nameOfFunction), parameters, true, false);
}

void OLEObjectInvokeWithParamsNoReturnValue(RuntimeObject* self, StringRecord* nameOfFunction,
                                            ArrayObject* parameters)
{
    call_with_params(self, borrowed(nameOfFunction), parameters, false, false);
}

RuntimeObject* OLEObjectPropertyGetter(RuntimeObject* self, StringRecord* name)
{
    RuntimeObject* const result = ole(self)->imp->GetProperty(borrowed(name));
    OLEObjectRaiseLastError(self);
    return result;
}

void OLEObjectPropertySetter(RuntimeObject* self, StringRecord* name, RuntimeObject* value)
{
    // Assigns by value first. If the server refuses and the value was converted to a server
    // interface (VT_DISPATCH), the assignment is repeated by reference, and the error of that
    // second attempt is the one raised.
    ole(self)->imp->PutProperty(borrowed(name), value);
    OLEObjectRaiseLastError(self);
}

void OLEObjectPropertySetterWithValue(RuntimeObject* self, StringRecord* name, uint8_t byvalue, RuntimeObject* value)
{
    // The caller picks the form, so there is no second attempt: `byvalue` true sends a property
    // put, false a put by reference.
    ole(self)->imp->PutPropertyByValue(borrowed(name), value, byvalue == 1);
    OLEObjectRaiseLastError(self);
}

void OLEObjectPropertySetterWithParameters(RuntimeObject* self, StringRecord* name, ArrayObject* parameters,
                                           RuntimeObject* value)
{
    // Arguments start at element 1, and the value travels ahead of them in the same list. A nil or
    // empty array makes this a plain property assignment.
    ole(self)->imp->PutPropertyWithParams(borrowed(name), parameters, value, false);
    OLEObjectRaiseLastError(self);
}

ArrayObject* OLEObjectPropertyArrayGetter(RuntimeObject* self, StringRecord* name)
{
    // The implementation gives nil unless the property is a one-dimensional array with at least
    // one element that can be converted. A single value or a two-dimensional array therefore
    // reaches the caller as an empty array.
    ArrayObject* const result = ole(self)->imp->GetPropertyArray(borrowed(name), nullptr);
    OLEObjectRaiseLastError(self);
    return array_or_empty(result);
}

ArrayObject* OLEObjectPropertyArrayWithParametersGetter(RuntimeObject* self, StringRecord* name,
                                                        ArrayObject* parameters)
{
    ArrayObject* const result = ole(self)->imp->GetPropertyArray(borrowed(name), parameters);
    OLEObjectRaiseLastError(self);
    return array_or_empty(result);
}

void OLEObjectNoReturnOperatorLookup(RuntimeObject* self, StringRecord* memberName, ArrayObject* params)
{
    // Lookup arguments start at element 0, unlike those of Invoke: an upper bound of 1 passes two
    // arguments here and one there.
    call_with_params(self, lookup_name(memberName), params, false, true);
}

// Reads or calls a member and always answers with an OLEObject or nil, as the declared type
// requires. A server object comes back as itself; another value, say 5, comes back inside a new
// holder, which Operator_Convert or an operator then turns into 5 again.
RuntimeObject* OLEObjectOperatorLookup(RuntimeObject* self, StringRecord* memberName, ArrayObject* params)
{
    RuntimeObject* const result = call_with_params(self, lookup_name(memberName), params, true, true);
    if (!result)
        return nullptr;
    if (OleIsOLEObject(result)) {
        OLEObjectObject* const object = ole(result);
        // An object returned as itself must not also hold a value, or conversion and the operators
        // would use that value in place of the object.
        if (object->holdsValue) {
            RuntimeUnlockObject(std::exchange(object->heldValue, nullptr));
            object->holdsValue = 0;
        }
        return result;
    }
    RuntimeObject* const holder = CreateInstance(OLEObjectDefinition());
    if (!holder) {
        // Without a holder nobody else would release the reference that the call returned.
        RuntimeUnlockObject(result);
        return nullptr;
    }
    // This flag, and not a test of heldValue for nil, is what marks a holder. The destructor
    // releases the value only when it is set.
    ole(holder)->holdsValue = 1;
    ole(holder)->heldValue = result;   // the call's reference
    return holder;
}

void OLEObjectOperatorLookupSetterWithParameters(RuntimeObject* self, StringRecord* memberName, ArrayObject* params,
                                                 RuntimeObject* value)
{
    // Uses the zero-based convention of the other lookups and the same retry by reference as a
    // plain property assignment.
    ole(self)->imp->PutPropertyWithParams(lookup_name(memberName), params, value, true);
    OLEObjectRaiseLastError(self);
}

RuntimeObject* OLEObjectOperatorConvert(RuntimeObject* self)
{
    if (ole(self)->holdsValue) {
        // The caller receives a reference of its own, since the holder keeps and later releases
        // its own one.
        RuntimeLockObject(ole(self)->heldValue);
        return ole(self)->heldValue;
    }
    return ObjectToVariant(self);
}

int32_t OLEObjectOperatorCompare(RuntimeObject* self, RuntimeObject* variant)
{
    if (ole(self)->holdsValue)
        return VariantCompare(ole(self)->heldValue, variant);
    // An object that holds no value is compared as a Variant of itself. That Variant is made just
    // for the comparison and must be unlocked here, while a held value is only borrowed and must
    // not be.
    RuntimeObject* const own = ObjectToVariant(self);
    int32_t const result = VariantCompare(own, variant);
    RuntimeUnlockObject(own);
    return result;
}

// In the plain operators the held value is the left operand.
RuntimeObject* OLEObjectOperatorAdd(RuntimeObject* self, RuntimeObject* v) { return VariantAdd(held(self), v); }
// In the Right forms the held value is the right operand. The order matters where operands cannot
// be swapped: with 5 held and 2 given, Subtract computes 5 - 2 = 3 and SubtractRight 2 - 5 = -3.
RuntimeObject* OLEObjectOperatorAddRight(RuntimeObject* self, RuntimeObject* v) { return VariantAdd(v, held(self)); }
RuntimeObject* OLEObjectOperatorSubtract(RuntimeObject* self, RuntimeObject* v)
{
    return VariantSubtract(held(self), v);
}
RuntimeObject* OLEObjectOperatorSubtractRight(RuntimeObject* self, RuntimeObject* v)
{
    return VariantSubtract(v, held(self));
}
RuntimeObject* OLEObjectOperatorMultiply(RuntimeObject* self, RuntimeObject* v)
{
    return VariantMultiply(held(self), v);
}
RuntimeObject* OLEObjectOperatorMultiplyRight(RuntimeObject* self, RuntimeObject* v)
{
    return VariantMultiply(v, held(self));
}
RuntimeObject* OLEObjectOperatorDivide(RuntimeObject* self, RuntimeObject* v) { return VariantDivide(held(self), v); }
RuntimeObject* OLEObjectOperatorDivideRight(RuntimeObject* self, RuntimeObject* v)
{
    return VariantDivide(v, held(self));
}
RuntimeObject* OLEObjectOperatorIntegerDivide(RuntimeObject* self, RuntimeObject* v)
{
    return VariantIntegerDivide(held(self), v);
}
RuntimeObject* OLEObjectOperatorIntegerDivideRight(RuntimeObject* self, RuntimeObject* v)
{
    return VariantIntegerDivide(v, held(self));
}
RuntimeObject* OLEObjectOperatorModulo(RuntimeObject* self, RuntimeObject* v) { return VariantModulo(held(self), v); }
RuntimeObject* OLEObjectOperatorModuloRight(RuntimeObject* self, RuntimeObject* v)
{
    return VariantModulo(v, held(self));
}
RuntimeObject* OLEObjectOperatorNegate(RuntimeObject* self) { return VariantNegate(held(self)); }
// Also registered as Operator_AndRight, so the held value comes first even when the OLEObject
// stands on the right; Operator_Or is shared in the same way.
RuntimeObject* OLEObjectOperatorAnd(RuntimeObject* self, RuntimeObject* v) { return VariantAnd(held(self), v); }
RuntimeObject* OLEObjectOperatorOr(RuntimeObject* self, RuntimeObject* v) { return VariantOr(held(self), v); }
RuntimeObject* OLEObjectOperatorNot(RuntimeObject* self) { return VariantNot(held(self)); }

// The name comes from the server's type information with its leading underscores removed, and is
// empty without a server or type information. leak() hands the string's reference to the caller,
// as a bare StringRecord cannot release it.
StringRecord* OLEObjectTypeName(RuntimeObject* self) { return ole(self)->imp->TypeName().leak(); }

// ---- OLEParameter

void OLEParameterDestructor(RuntimeObject* self)
{
    OLEParameterObject* const p = parameter(self);
    // Both fields are released whatever isArray says, because setting one of them leaves the other
    // in place.
    RuntimeUnlockObject(std::exchange(p->Value, nullptr));
    RuntimeUnlockArray(std::exchange(p->ValueArray, nullptr));
}

RuntimeObject* OLEParameterValueGetter(RuntimeObject* self)
{
    // The returned reference is the caller's own. After a call with a by-reference argument this
    // is the value the server left, written back when the argument list is destroyed.
    RuntimeLockObject(parameter(self)->Value);
    return parameter(self)->Value;
}

void OLEParameterValueSetter(RuntimeObject* self, RuntimeObject* value)
{
    OLEParameterObject* const p = parameter(self);
    // Makes the parameter a single value again. An array set earlier stays stored until it is
    // replaced or the parameter is destroyed.
    p->isArray = 0;
    // The new value is locked before the old one is unlocked, so assigning the value already
    // stored cannot free it in between.
    RuntimeLockObject(value);
    RuntimeUnlockObject(std::exchange(p->Value, value));
}

// Serves arrays of one and of two dimensions. The array is shared, not copied, so by-reference
// results are written into the caller's own array after the call.
void OLEParameterValueArraySetter(RuntimeObject* self, ArrayObject* array)
{
    OLEParameterObject* const p = parameter(self);
    p->isArray = 1;
    // Locked before the old array is released, for the same reason as in the value setter.
    RuntimeLockArray(array);
    RuntimeUnlockArray(std::exchange(p->ValueArray, array));
}

} // extern "C"
