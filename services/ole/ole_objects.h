// services/ole/ole_objects.h
//
// The instances of OLEObject and OLEParameter, the implementation object
// behind every OLEObject, and the event callback through which the event
// sink reaches compiled code. OLEObjectImp and OleEventSink are the
// runtime's own; only the two instance layouts are seen by compiled code.
#pragma once

#include "platform/com/com_types.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/strings/string_record.h"
#include "runtime/talvex_abi.h"
#include "services/ole/ole_binding.h"

#include <cstddef>
#include <cstdint>

class OLEObjectImp;
struct OleEventSink;

struct OLEObjectObject {
    RuntimeObject header;
    OLEObjectImp* imp;          // owned; nil only before the initializer ran
    uint8_t holdsValue;         // a value holder made by Operator_Lookup
    uint8_t reserved[3];
    RuntimeObject* heldValue;   // one reference while holdsValue is set
};
static_assert(offsetof(OLEObjectObject, imp) == 24 && offsetof(OLEObjectObject, holdsValue) == 28
              && offsetof(OLEObjectObject, heldValue) == 32 && sizeof(OLEObjectObject) == 36);

struct OLEParameterObject {
    RuntimeObject header;
    uint8_t PassByref;
    uint8_t isArray;            // set by the ValueArray assignment, cleared by Value's
    uint8_t reserved[2];
    int32_t Position;           // above 0: a named argument with DISPID Position - 1
    int32_t Type;               // a VARTYPE; 0 leaves it to the value
    RuntimeObject* Value;       // one reference, or nil
    ArrayObject* ValueArray;    // one reference, or nil: Variants of one or two dimensions
};
static_assert(offsetof(OLEParameterObject, PassByref) == 24 && offsetof(OLEParameterObject, isArray) == 25
              && offsetof(OLEParameterObject, Position) == 28 && offsetof(OLEParameterObject, Type) == 32
              && offsetof(OLEParameterObject, Value) == 36 && offsetof(OLEParameterObject, ValueArray) == 40
              && sizeof(OLEParameterObject) == 44);

// The way from the event sink back to compiled code. The base form fires
// nothing; the form an OLEObject's initializer makes fires its
// EventTriggered. The owner is not counted.
class OleEventCallback {
public:
    explicit OleEventCallback(RuntimeObject* owner) : m_owner(owner) { }
    virtual ~OleEventCallback() = default;
    // The handler's result (one reference for the caller), or nil.
    virtual RuntimeObject* Fire(TALVstring const& eventName, ArrayObject* parameters);

protected:
    RuntimeObject* m_owner;
};

class OLEObjectImp {
public:
    OLEObjectImp(OleEventCallback* callback);
    ~OLEObjectImp();   // disconnects and releases the sink, releases the server
    OLEObjectImp(OLEObjectImp const&) = delete;
    OLEObjectImp& operator=(OLEObjectImp const&) = delete;

    // Attaches to a server by program identifier (see the class file).
    bool Create(TALVstring const& programId, bool newInstance, bool fallBack);

    RuntimeObject* InvokeMethod(TALVstring const& name, bool wantResult);
    RuntimeObject* InvokeWithParams(TALVstring const& name, ArrayObject* parameters, bool wantResult,
                                    bool zeroBased);
    RuntimeObject* GetProperty(TALVstring const& name);
    // A new array of Variants (one reference), or nil.
    ArrayObject* GetPropertyArray(TALVstring const& name, ArrayObject* parameters);
    void PutProperty(TALVstring const& name, RuntimeObject* value);
    void PutPropertyByValue(TALVstring const& name, RuntimeObject* value, bool byValue);
    void PutPropertyWithParams(TALVstring const& name, ArrayObject* parameters, RuntimeObject* value,
                               bool zeroBased);
    // The server's type name without leading underscores; empty without one.
    TALVstring TypeName();

    // The server interface (borrowed), nil without a server.
    IDispatch* Server() const { return m_server; }
    // Takes over one reference of the server (the conversions' objects).
    void AdoptServer(IDispatch* server);

    int32_t LastErrorCode() const { return m_errorCode; }
    TALVstring const& LastErrorText() const { return m_errorText; }
    void SetError(int32_t code, char const* text);
    OleEventCallback* Callback() const { return m_callback; }

private:
    enum class PutForm { RetryByReference, ByValue, ByReference };

    bool CheckServer();
    // Looks the name up and invokes it, leaving the outcome as the last
    // error; the result VARIANT (when given) is prepared here and the
    // caller's to free.
    HRESULT Dispatch(TALVstring const& name, WORD flags, DISPPARAMS* parameters, VARIANT* result);
    // Dispatch with the result converted when one is wanted.
    HRESULT Call(TALVstring const& name, WORD flags, DISPPARAMS* parameters, RuntimeObject** result);
    // An assignment; RetryByReference tries DISPATCH_PROPERTYPUTREF again
    // when the server refuses an object by value.
    void Put(TALVstring const& name, ArrayObject* parameters, bool zeroBased, RuntimeObject* value, PutForm form);

    TALVstring m_errorText;
    int32_t m_errorCode = 0;
    int32_t m_refCount = 1;
    OleEventSink* m_sink;            // COM reference held
    OleEventCallback* m_callback;    // owned
    IDispatch* m_server = nullptr;   // one reference held
};

// Offers the sink to the server's connection points (the first that
// accepts it serves); creates and releases the sink object.
OleEventSink* OleEventSinkCreate(OLEObjectImp* owner);
void OleEventSinkConnect(OleEventSink* sink);
void OleEventSinkDisconnect(OleEventSink* sink);
void OleEventSinkRelease(OleEventSink* sink);
// The name the sink gives an event's DISPID; empty when it has none.
TALVstring OleEventSinkEventName(OleEventSink* sink, DISPID dispid);
// The sink as the IDispatch that servers call.
IDispatch* OleEventSinkDispatch(OleEventSink* sink);

extern "C" {
ObjectDefinition* OLEObjectDefinition();
ObjectDefinition* OLEParameterDefinition();

// The entry points of OLEObject's members; the object comes first. Those
// that reach the server end by raising the last error.
void OLEObjectConstructor(RuntimeObject* self);
void OLEObjectDestructor(RuntimeObject* self);
void OLEObjectProgramIDConstructor(RuntimeObject* self, StringRecord* programID);
void OLEObjectNewInstanceConstructor(RuntimeObject* self, StringRecord* programID, uint8_t newInstance);
RuntimeObject* OLEObjectInvoke(RuntimeObject* self, StringRecord* name);
void OLEObjectInvokeNoReturnValue(RuntimeObject* self, StringRecord* name);
RuntimeObject* OLEObjectInvokeWithParams(RuntimeObject* self, StringRecord* nameOfFunction, ArrayObject* parameters);
void OLEObjectInvokeWithParamsNoReturnValue(RuntimeObject* self, StringRecord* nameOfFunction,
                                            ArrayObject* parameters);
RuntimeObject* OLEObjectPropertyGetter(RuntimeObject* self, StringRecord* name);
void OLEObjectPropertySetter(RuntimeObject* self, StringRecord* name, RuntimeObject* value);
void OLEObjectPropertySetterWithValue(RuntimeObject* self, StringRecord* name, uint8_t byvalue, RuntimeObject* value);
void OLEObjectPropertySetterWithParameters(RuntimeObject* self, StringRecord* name, ArrayObject* parameters,
                                           RuntimeObject* value);
ArrayObject* OLEObjectPropertyArrayGetter(RuntimeObject* self, StringRecord* name);
ArrayObject* OLEObjectPropertyArrayWithParametersGetter(RuntimeObject* self, StringRecord* name,
                                                        ArrayObject* parameters);
void OLEObjectNoReturnOperatorLookup(RuntimeObject* self, StringRecord* memberName, ArrayObject* params);
RuntimeObject* OLEObjectOperatorLookup(RuntimeObject* self, StringRecord* memberName, ArrayObject* params);
void OLEObjectOperatorLookupSetterWithParameters(RuntimeObject* self, StringRecord* memberName, ArrayObject* params,
                                                 RuntimeObject* value);
RuntimeObject* OLEObjectOperatorConvert(RuntimeObject* self);
int32_t OLEObjectOperatorCompare(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorAdd(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorAddRight(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorSubtract(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorSubtractRight(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorMultiply(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorMultiplyRight(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorDivide(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorDivideRight(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorIntegerDivide(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorIntegerDivideRight(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorModulo(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorModuloRight(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorNegate(RuntimeObject* self);
RuntimeObject* OLEObjectOperatorAnd(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorOr(RuntimeObject* self, RuntimeObject* variant);
RuntimeObject* OLEObjectOperatorNot(RuntimeObject* self);
StringRecord* OLEObjectTypeName(RuntimeObject* self);

void OLEParameterDestructor(RuntimeObject* self);
RuntimeObject* OLEParameterValueGetter(RuntimeObject* self);
void OLEParameterValueSetter(RuntimeObject* self, RuntimeObject* value);
void OLEParameterValueArraySetter(RuntimeObject* self, ArrayObject* array);
}

// The class's OLEObject and OLEParameter records, for the conversions.
bool OleIsOLEObject(RuntimeObject* object);
bool OleIsOLEParameter(RuntimeObject* object);
// A new OLEObject without constructor holding the server (the reference
// passes to it); one reference for the caller.
RuntimeObject* OleNewServerObject(IDispatch* server);

// Raises the object's last error as OLEException when its code is not 0.
void OLEObjectRaiseLastError(RuntimeObject* object);
// Raises OLEException with error number 1.
void OleRaise(char const* message);
