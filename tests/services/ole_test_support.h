// tests/services/ole_test_support.h
//
// What the OLE class tests share: a scratch registry with the test server's
// class registered under kTestClassId and the program identifier
// "Talvex.TestServer", the built-in classes, the bound OLE table, and small
// helpers for strings, Variant arrays and OLEParameters.
#pragma once

#include "arrays/array_object.h"
#include "runtime/application/common_globals.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "services/ole/ole_binding.h"
#include "services/ole/ole_objects.h"
#include "tests/services/ole_test_server.h"
#include "tests/services/scratch_registry.h"
#include "tests/support/start_up_classes.h"
#include "tests/support/string_bytes.h"
#include "text/variant/variant_conversions.h"
#include "text/variant/variant_values.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

inline constexpr CLSID kTestClassId { 0x5A1E0001, 0x7A1F, 0x4E55, { 0x90, 0x01, 0, 0, 0, 0, 0, 0x31 } };
inline constexpr char kTestProgId[] = "Talvex.TestServer";

inline std::string TextOfVariant(RuntimeObject* v) { return bytes_of(VariantToString(v)); }
inline TALVstring Str(char const* s) { return TALVstring::FromCString(s); }

// One reference, released at the end of the scope.
struct HeldObject {
    RuntimeObject* object;
    explicit HeldObject(RuntimeObject* o = nullptr) : object(o) { }
    ~HeldObject() { RuntimeUnlockObject(object); }
    HeldObject(HeldObject const&) = delete;
    HeldObject& operator=(HeldObject const&) = delete;
};

struct HeldArray {
    ArrayObject* array;
    explicit HeldArray(ArrayObject* a) : array(a) { }
    ~HeldArray() { RuntimeUnlockArray(array); }
    HeldArray(HeldArray const&) = delete;
    HeldArray& operator=(HeldArray const&) = delete;
    RuntimeObject* at(int32_t i) const
    {
        return reinterpret_cast<RuntimeObject*>(RuntimeDirectReadObjectArray(array, i));
    }
};

// A one-dimensional array of the values, taking over their references.
inline ArrayObject* VariantArray(std::initializer_list<RuntimeObject*> values)
{
    ArrayObject* const array = CreateArray(1, kArrayObject, int32_t(values.size()) - 1);
    int32_t i = 0;
    for (RuntimeObject* value : values) {
        RuntimeDirectWriteObjectArray(array, i++, reinterpret_cast<uintptr_t>(value));
        RuntimeUnlockObject(value);
    }
    return array;
}

inline RuntimeObject* TextVariant(char const* text) { return StringToVariant(Str(text).record()); }

inline OLEParameterObject* ParameterFields(RuntimeObject* p) { return reinterpret_cast<OLEParameterObject*>(p); }

// A new OLEParameter; the value's reference passes to it.
inline RuntimeObject* NewParameter(int32_t type, RuntimeObject* value, bool byRef = false, int32_t position = 0)
{
    RuntimeObject* const parameter = CreateInstance(OLEParameterDefinition());
    ParameterFields(parameter)->Type = type;
    ParameterFields(parameter)->PassByref = byRef;
    ParameterFields(parameter)->Position = position;
    OLEParameterValueSetter(parameter, value);
    RuntimeUnlockObject(value);
    return parameter;
}

class OleClassTest : public ScratchRegistryTest {
protected:
    void SetUp() override
    {
        ScratchRegistryTest::SetUp();
        StartUpClassesOnce();
        ASSERT_TRUE(OleBindLibraries());
        m_class = std::make_unique<RegisteredServerClass>(kTestClassId, kTestProgId, [this] { return Make(); });
    }
    void TearDown() override
    {
        m_class.reset();
        ScratchRegistryTest::TearDown();
    }

    // A new server with the members of the test file (see AddMembers).
    virtual TestServer* Make()
    {
        TestServer* const server = TestServer::Create(m_setup);
        AddMembers(*server);
        return server;
    }
    virtual void AddMembers(TestServer&) { }

    // A new OLEObject attached by the program identifier (or, with a
    // subclass, of that class); one reference.
    RuntimeObject* Attach(char const* programId = kTestProgId, RuntimeClass* subclass = nullptr)
    {
        RuntimeObject* const object = subclass ? RuntimeNewObject(subclass) : CreateInstance(OLEObjectDefinition());
        OLEObjectProgramIDConstructor(object, Str(programId).record());
        return object;
    }
    TestServer* Server() const { return m_class->LastMade(); }

    TestServerSetup m_setup;
    std::unique_ptr<RegisteredServerClass> m_class;
};
