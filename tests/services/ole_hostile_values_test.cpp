// tests/services/ole_hostile_values_test.cpp
//
// Values a server crafts against its client, each handed over as a property
// result, an array property result or an event argument: interfaces behind
// references, chains of by-reference VARIANTs that loop or run long,
// references to nothing, and SAFEARRAYs whose VARTYPE disagrees with their
// own description. Every row is refused with OLEException and leaves no
// reference behind, or is converted with the counts kept right; the server
// answers another call afterwards; an event argument is not refused by a
// raise but arrives as nil, and the event is delivered. One row a case, so a
// row that crashes shows alone. Last, an array a server leaves in a by-reference argument
// under another type is not written back.
#include "platform/com/ole_automation.h"
#include "services/ole/ole_conversions.h"
#include "tests/services/ole_test_support.h"
#include "tests/support/builtin_subclass.h"
#include "tests/support/raise_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

enum : DISPID { kHostile = 1, kScalar };
constexpr DISPID kChanged = 1;

// What the values of a row refer to; the server keeps it for the whole row.
struct Scene {
    TestServer* child = nullptr;   // one reference: the scene's
    IDispatch* childSlot = nullptr;
    VARIANT childVariant {};       // VT_DISPATCH, sharing the scene's reference
    VARIANT self {};               // refers to itself
    VARIANT pair[2] {};            // each refers to the other
    std::vector<VARIANT> chain;    // by-reference links ending in an Integer 5
    SAFEARRAY* kept = nullptr;     // an array the server keeps, reached by reference
    SAFEARRAY* keptSlot = nullptr;
    SAFEARRAY keptAsMade {};       // its descriptor as made, put back before it goes

    Scene()
    {
        child = TestServer::Create();
        childSlot = child->Dispatch();
        childVariant.vt = VT_DISPATCH;
        childVariant.pdispVal = child->Dispatch();
        self = VariantByRef(VT_VARIANT, &self);
        pair[0] = VariantByRef(VT_VARIANT, &pair[1]);
        pair[1] = VariantByRef(VT_VARIANT, &pair[0]);
        SAFEARRAYBOUND three { 3, 0 };
        kept = SafeArrayCreate(VT_I4, 1, &three);
        keptSlot = kept;
        keptAsMade = *kept;
    }
    ~Scene()
    {
        *kept = keptAsMade;
        SafeArrayDestroy(kept);
        child->Release();
    }
    Scene(Scene const&) = delete;
    Scene& operator=(Scene const&) = delete;

    // A VARIANT that starts a chain of `links` by-reference VARIANTs.
    VARIANT Chain(int links)
    {
        chain.assign(size_t(links) + 1, VARIANT {});
        chain.back() = VariantOfInt(5);
        for (int i = 0; i < links; ++i)
            chain[size_t(i)] = VariantByRef(VT_VARIANT, &chain[size_t(i) + 1]);
        return chain[0];
    }
};

VARIANT of_array(VARTYPE vt, SAFEARRAY* array)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    v.parray = array;
    return v;
}

// A new array of three elements of `type`, each the Integer 7 (texts "7").
SAFEARRAY* three_of(VARTYPE type)
{
    SAFEARRAYBOUND three { 3, 0 };
    SAFEARRAY* const array = SafeArrayCreate(type, 1, &three);
    for (LONG i = 0; i < 3; ++i) {
        VARIANT seven = VariantOfInt(7);
        if (type == VT_VARIANT) {
            SafeArrayPutElement(array, &i, &seven);
        } else if (type == VT_BSTR) {
            BSTR const text = SysAllocString(u"7");
            SafeArrayPutElement(array, &i, text);
            SysFreeString(text);
        } else {
            SafeArrayPutElement(array, &i, &seven.llVal);
        }
    }
    return array;
}

// A VARIANT array of one element.
SAFEARRAY* holding(VARIANT element)
{
    SAFEARRAYBOUND one { 1, 0 };
    SAFEARRAY* const array = SafeArrayCreate(VT_VARIANT, 1, &one);
    LONG index = 0;
    SafeArrayPutElement(array, &index, &element);
    return array;
}

VARIANT of_vt(VARTYPE vt)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
}

enum class Route { Property, ArrayProperty, Event };
enum class Outcome { ChildObject, OneChildObjectElement, NullReference, ChainTooLong, ArrayOfAnotherType };

struct HostileRow {
    char const* name;
    Route route;
    VARIANT (*make)(Scene& scene);
    Outcome outcome;
};

char const* message_of(Outcome outcome)
{
    switch (outcome) {
    case Outcome::NullReference: return kOleNullReference;
    case Outcome::ChainTooLong: return kOleReferenceChainTooLong;
    case Outcome::ArrayOfAnotherType: return kOleArrayOfAnotherType;
    default: return nullptr;
    }
}

void PrintTo(HostileRow const& row, std::ostream* out) { *out << row.name; }

HostileRow const kHostileRows[] = {
    // An interface behind a reference stays its holder's.
    { "PropertyInterfaceByReference", Route::Property,
      [](Scene& s) { return VariantByRef(VT_DISPATCH, &s.childSlot); }, Outcome::ChildObject },
    { "PropertyVariantByReferenceHoldingAnInterface", Route::Property,
      [](Scene& s) { return VariantByRef(VT_VARIANT, &s.childVariant); }, Outcome::ChildObject },
    { "ArrayElementInterfaceByReference", Route::ArrayProperty,
      [](Scene& s) { return of_array(VT_ARRAY | VT_VARIANT, holding(VariantByRef(VT_DISPATCH, &s.childSlot))); },
      Outcome::OneChildObjectElement },

    // Chains of references that loop or run past the bound.
    { "PropertySelfReference", Route::Property, [](Scene& s) { return s.self; }, Outcome::ChainTooLong },
    { "PropertyTwoVariantsReferringToEachOther", Route::Property, [](Scene& s) { return s.pair[0]; },
      Outcome::ChainTooLong },
    { "PropertyChainPastTheBound", Route::Property, [](Scene& s) { return s.Chain(kOleLargestReferenceChain + 1); },
      Outcome::ChainTooLong },
    { "ArrayElementSelfReference", Route::ArrayProperty,
      [](Scene& s) { return of_array(VT_ARRAY | VT_VARIANT, holding(s.self)); }, Outcome::ChainTooLong },
    { "EventSelfReference", Route::Event, [](Scene& s) { return s.self; }, Outcome::ChainTooLong },
    { "EventChainPastTheBound", Route::Event, [](Scene& s) { return s.Chain(kOleLargestReferenceChain + 1); },
      Outcome::ChainTooLong },

    // References to nothing.
    { "ArrayPropertyArrayReferenceToNothing", Route::ArrayProperty,
      [](Scene&) { return VariantByRef(VT_ARRAY | VT_I4, nullptr); }, Outcome::NullReference },
    { "ArrayPropertyEveryTypeBitReferenceToNothing", Route::ArrayProperty, [](Scene&) { return of_vt(0xFFFF); },
      Outcome::NullReference },
    { "PropertyEveryTypeBitReferenceToNothing", Route::Property, [](Scene&) { return of_vt(0xFFFF); },
      Outcome::NullReference },
    { "PropertyIntegerReferenceToNothing", Route::Property, [](Scene&) { return VariantByRef(VT_I4, nullptr); },
      Outcome::NullReference },
    { "PropertyVariantReferenceToNothing", Route::Property,
      [](Scene&) { return VariantByRef(VT_VARIANT, nullptr); }, Outcome::NullReference },
    { "EventTextReferenceToNothing", Route::Event, [](Scene&) { return VariantByRef(VT_BSTR, nullptr); },
      Outcome::NullReference },

    // Arrays whose VARTYPE disagrees with their own description.
    { "PropertyDoublesOverBytes", Route::Property,
      [](Scene&) { return of_array(VT_ARRAY | VT_R8, three_of(VT_UI1)); }, Outcome::ArrayOfAnotherType },
    { "PropertyTextsOverIntegers", Route::Property,
      [](Scene&) { return of_array(VT_ARRAY | VT_BSTR, three_of(VT_I4)); }, Outcome::ArrayOfAnotherType },
    { "PropertyIntegersOverVariants", Route::Property,
      [](Scene&) { return of_array(VT_ARRAY | VT_I4, three_of(VT_VARIANT)); }, Outcome::ArrayOfAnotherType },
    { "ArrayPropertyShortsOverVariants", Route::ArrayProperty,
      [](Scene&) { return of_array(VT_ARRAY | VT_I2, three_of(VT_VARIANT)); }, Outcome::ArrayOfAnotherType },
    { "ArrayPropertyTextsOverIntegers", Route::ArrayProperty,
      [](Scene&) { return of_array(VT_ARRAY | VT_BSTR, three_of(VT_I4)); }, Outcome::ArrayOfAnotherType },
    { "ArrayPropertyVariantsOverTexts", Route::ArrayProperty,
      [](Scene&) { return of_array(VT_ARRAY | VT_VARIANT, three_of(VT_BSTR)); }, Outcome::ArrayOfAnotherType },
    { "EventTextsOverIntegers", Route::Event,
      [](Scene&) { return of_array(VT_ARRAY | VT_BSTR, three_of(VT_I4)); }, Outcome::ArrayOfAnotherType },
    { "PropertyDescriptorOfThreeDimensions", Route::Property,
      [](Scene& s) {
          s.kept->cDims = 3;
          return VariantByRef(VT_ARRAY | VT_I4, &s.keptSlot);
      },
      Outcome::ArrayOfAnotherType },
    { "PropertyElementsWithoutData", Route::Property,
      [](Scene& s) {
          s.kept->pvData = nullptr;
          return VariantByRef(VT_ARRAY | VT_I4, &s.keptSlot);
      },
      Outcome::ArrayOfAnotherType },
    { "ArrayPropertyElementsWithoutData", Route::ArrayProperty,
      [](Scene& s) {
          s.kept->pvData = nullptr;
          return VariantByRef(VT_ARRAY | VT_I4, &s.keptSlot);
      },
      Outcome::ArrayOfAnotherType },
};

int g_events = 0;
bool g_first_argument_nil = false;

RuntimeObject* count_event(RuntimeObject*, StringRecord*, ArrayObject* parameters)
{
    ++g_events;
    g_first_argument_nil = RuntimeDirectReadObjectArray(parameters, 1) == 0;
    return nullptr;
}

RuntimeClass* counting_class()
{
    static RuntimeClass* const s_class = MakeBuiltinSubclass(
        OLEObjectDefinition(), "CountingOLEObject", sizeof(OLEObjectObject),
        reinterpret_cast<void (*)(RuntimeObject*)>(reinterpret_cast<void*>(&count_event)));
    return s_class;
}

class OleHostileValues : public OleClassTest, public testing::WithParamInterface<HostileRow> {
protected:
    void SetUp() override
    {
        m_setup.events = true;
        m_setup.eventNames = { { kChanged, u"Changed" } };
        OleClassTest::SetUp();
        g_events = 0;
        g_first_argument_nil = false;
    }
    void AddMembers(TestServer& server) override
    {
        server.AddMember(u"Hostile", kHostile, [this](TestServer&, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*) {
            *result = GetParam().make(m_scene);
            return S_OK;
        });
        server.AddMember(u"Scalar", kScalar, [](TestServer&, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*) {
            *result = VariantOfInt(3);
            return S_OK;
        });
    }

    // The child's reference count once the conversion's object went.
    void ExpectTheChildOnlyHeldByTheScene() { EXPECT_EQ(m_scene.child->References(), 1); }

    Scene m_scene;
};

IDispatch* server_of(RuntimeObject* value)
{
    HeldObject object(VariantToObject(value));
    if (!OleIsOLEObject(object.object))
        return nullptr;
    OLEObjectImp* const imp = reinterpret_cast<OLEObjectObject*>(object.object)->imp;
    return imp ? imp->Server() : nullptr;
}

} // namespace

TEST_P(OleHostileValues, AreRefusedOrConvertedWithTheirCountsKept)
{
    HostileRow const& row = GetParam();
    RaiseRecorder raises;
    HeldObject object(Attach(kTestProgId, counting_class()));
    ASSERT_EQ(Server()->ConnectedSinks(), 1);
    int32_t const serverReferences = Server()->References();

    switch (row.route) {
    case Route::Property: {
        HeldObject value(OLEObjectPropertyGetter(object.object, Str("Hostile").record()));
        if (row.outcome == Outcome::ChildObject) {
            EXPECT_EQ(server_of(value.object), m_scene.child->Dispatch());
        } else {
            EXPECT_EQ(value.object, nullptr);
        }
        break;
    }
    case Route::ArrayProperty: {
        HeldArray values(OLEObjectPropertyArrayGetter(object.object, Str("Hostile").record()));
        ASSERT_NE(values.array, nullptr);
        if (row.outcome == Outcome::OneChildObjectElement) {
            ASSERT_EQ(RuntimeUBound(values.array), 0);
            HeldObject element(values.at(0));
            EXPECT_EQ(server_of(element.object), m_scene.child->Dispatch());
        } else {
            EXPECT_EQ(RuntimeUBound(values.array), -1) << "a refused result is an empty array";
        }
        break;
    }
    case Route::Event: {
        VARIANT argument = row.make(m_scene);
        Server()->Fire(kChanged, { argument });
        EXPECT_EQ(g_events, 1) << "an event with a refused argument is delivered";
        EXPECT_TRUE(g_first_argument_nil) << "the refused argument arrives as nil";
        if (!(argument.vt & VT_BYREF))
            VariantClear(&argument);
        break;
    }
    }

    char const* const message = row.route == Route::Event ? nullptr : message_of(row.outcome);
    if (message) {
        EXPECT_TRUE(raises.takeOnly({ "OLEException", message, 1 }));
    } else {
        EXPECT_EQ(raises.count(), 0u);
    }
    ExpectTheChildOnlyHeldByTheScene();
    EXPECT_EQ(Server()->References(), serverReferences);
    HeldObject after(OLEObjectPropertyGetter(object.object, Str("Scalar").record()));
    EXPECT_EQ(VariantToInt32(after.object), 3) << "the server still answers";
    EXPECT_EQ(raises.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, OleHostileValues, testing::ValuesIn(kHostileRows),
                         [](testing::TestParamInfo<HostileRow> const& info) { return std::string(info.param.name); });

namespace {

// A server that replaces a by-reference array argument with texts.
class OleHostileWriteBack : public OleClassTest {
protected:
    void AddMembers(TestServer& server) override
    {
        server.AddMember(u"Replace", kHostile, [](TestServer&, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*) {
            SAFEARRAY*& array = *static_cast<SAFEARRAY**>(p->rgvarg[0].byref);
            SafeArrayDestroy(array);
            array = three_of(VT_BSTR);
            return S_OK;
        });
    }
};

} // namespace

// The array a server left in a by-reference argument is read back only as
// the type the argument went as; one of another type is refused, and the
// parameter's array keeps every value it had.
TEST_F(OleHostileWriteBack, AnArrayOfAnotherTypeIsNotWrittenBack)
{
    RaiseRecorder raises;
    HeldObject object(Attach());
    HeldArray values(VariantArray({ Int32ToVariant(1), Int32ToVariant(2), Int32ToVariant(3) }));
    HeldObject parameter(NewParameter(VT_I4, nullptr, true));
    OLEParameterValueArraySetter(parameter.object, values.array);
    HeldArray arguments(VariantArray({ nullptr, (RuntimeLockObject(parameter.object), parameter.object) }));
    OLEObjectInvokeWithParamsNoReturnValue(object.object, Str("Replace").record(), arguments.array);
    EXPECT_TRUE(raises.takeOnly({ "OLEException", kOleArrayOfAnotherType, 1 }));
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(VariantToInt32(HeldObject(values.at(i)).object), 1 + i);
}
