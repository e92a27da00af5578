// tests/services/ole_event_sink_test.cpp
//
// Server events reaching an OLEObject's EventTriggered through the event
// sink: the connection-point search, stock and type-information event
// names, the order of the arguments, the handler's result and the
// write-back of by-reference arguments, and disconnection when the object
// goes.
#include "platform/com/ole_automation.h"
#include "tests/services/ole_test_support.h"
#include "tests/support/builtin_subclass.h"
#include "tests/support/raise_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One record per event. Everything is copied out as text or flags, so the assertions can read it
// after the handler has returned and its parameters are gone.
struct Delivered {
    std::string name;
    int32_t upperBound = 0;
    std::vector<std::string> arguments;   // elements 1 to upperBound as text; "nil" for nil
    bool firstIsNil = false;
};

// What the handler saw, and what it does: stores `newFirst` in element 1
// when set, and returns `answer` (a new reference each time).
struct HandlerScript {
    std::vector<Delivered> delivered;
    // The script owns one reference to each of `newFirst` and `answer`. TearDown releases them, so
    // a test that replaces a value must unlock the old one first.
    RuntimeObject* newFirst = nullptr;
    RuntimeObject* answer = nullptr;
};
// Global because the handler is a plain function with no place for a context pointer.
HandlerScript g_script;

// Records the arguments before it stores `newFirst`, so the record shows what the server sent: a
// counter of 5 is recorded as "5" even when 42 is written back.
RuntimeObject* on_event(RuntimeObject*, StringRecord* eventName, ArrayObject* parameters)
{
    Delivered seen;
    seen.name = borrowed_bytes(eventName);
    seen.upperBound = RuntimeUBound(parameters);
    // Element 0 is read apart because the loop starts at 1; the tests expect it to be nil with and
    // without arguments.
    seen.firstIsNil = RuntimeDirectReadObjectArray(parameters, 0) == 0;
    for (int32_t i = 1; i <= seen.upperBound; ++i) {
        HeldObject element(reinterpret_cast<RuntimeObject*>(RuntimeDirectReadObjectArray(parameters, i)));
        seen.arguments.push_back(!element.object                        ? "nil"
                                 : VarType(element.object) == kVarTypeObject ? "object"
                                                                             : TextOfVariant(element.object));
    }
    g_script.delivered.push_back(seen);
    // The bound check matters: some tests fire an event without arguments while `newFirst` is
    // still set, and such an array has no element 1 to write.
    if (g_script.newFirst && seen.upperBound >= 1)
        RuntimeDirectWriteObjectArray(parameters, 1, reinterpret_cast<uintptr_t>(g_script.newFirst));
    // The caller gets a reference of its own while the script keeps its one, so the same answer
    // can serve several events. With no answer set this locks and returns nil.
    RuntimeLockObject(g_script.answer);
    return g_script.answer;
}

RuntimeClass* handling_class()
{
    // Made on the first call and shared by the tests after that. The casts drop the handler's
    // signature, so the compiler will not notice if `on_event` stops matching what the event call
    // passes.
    static RuntimeClass* const s_class = MakeBuiltinSubclass(
        OLEObjectDefinition(), "HandlingOLEObject", sizeof(OLEObjectObject),
        reinterpret_cast<void (*)(RuntimeObject*)>(reinterpret_cast<void*>(&on_event)));
    return s_class;
}

class OleEventSinkTest : public OleClassTest {
protected:
    void SetUp() override
    {
        m_setup.events = true;
        // Only DISPID 1 gets a name here. DISPID 2 stays unnamed, and a test relies on that.
        m_setup.eventNames = { { 1, u"Changed" } };
        OleClassTest::SetUp();
        g_script = HandlerScript();
    }
    void TearDown() override
    {
        // The exchange empties the global before the reference is released, so no stale pointer is
        // left for the next test.
        RuntimeUnlockObject(std::exchange(g_script.newFirst, nullptr));
        RuntimeUnlockObject(std::exchange(g_script.answer, nullptr));
        OleClassTest::TearDown();
    }
};

} // namespace

TEST_F(OleEventSinkTest, EventsArriveNamedWithTheirArgumentsInOrder)
{
    RaiseRecorder raises;
    HeldObject object(Attach(kTestProgId, handling_class()));
    // Asserted first, since without a connected sink none of the events below could arrive.
    ASSERT_EQ(Server()->ConnectedSinks(), 1);

    Server()->Fire(-600, {});
    // The argument list copies the VARIANT structure but not its string, so both share one BSTR.
    // It is cleared once, and only after the event has been fired.
    VARIANT text = VariantOfText(u"b");
    Server()->Fire(-600, { VariantOfInt(1), text, VariantOfInt(3) });
    VariantClear(&text);
    Server()->Fire(-607, {});
    Server()->Fire(1, { VariantOfInt(9) });
    Server()->Fire(-650, {});   // a DISPID without a name is ignored
    Server()->Fire(2, {});

    // Six events are fired and four arrive: -650 and 2 have no name. This is an assertion because
    // the indexing below needs all four records.
    ASSERT_EQ(g_script.delivered.size(), 4u);
    EXPECT_EQ(g_script.delivered[0].name, "Click");
    EXPECT_EQ(g_script.delivered[0].upperBound, 0);
    EXPECT_TRUE(g_script.delivered[0].firstIsNil);
    EXPECT_EQ(g_script.delivered[1].arguments, (std::vector<std::string> { "1", "b", "3" }))
        << "rgvarg[0] is the last argument";
    EXPECT_TRUE(g_script.delivered[1].firstIsNil);
    EXPECT_EQ(g_script.delivered[2].name, "MouseUp");
    EXPECT_EQ(g_script.delivered[3].name, "Changed") << "named by the event interface's type information";
    EXPECT_EQ(raises.count(), 0u);
}

TEST_F(OleEventSinkTest, HandlersWriteByReferenceArgumentsAndResults)
{
    RaiseRecorder raises;
    HeldObject object(Attach(kTestProgId, handling_class()));
    g_script.newFirst = Int32ToVariant(42);

    int32_t counter = 5;
    Server()->Fire(1, { VariantByRef(VT_I4, &counter) });
    EXPECT_EQ(counter, 42);
    EXPECT_EQ(g_script.delivered.back().arguments, std::vector<std::string> { "5" });

    VARIANT held = VariantOfInt(5);
    Server()->Fire(1, { VariantByRef(VT_VARIANT, &held) });
    EXPECT_EQ(held.vt, VT_I4) << "a referenced VARIANT keeps its own type";
    EXPECT_EQ(held.lVal, 42);

    RuntimeUnlockObject(g_script.newFirst);
    g_script.newFirst = TextVariant("new");
    BSTR text = SysAllocString(u"old");
    Server()->Fire(1, { VariantByRef(VT_BSTR, &text) });
    EXPECT_EQ(std::u16string(text), u"new") << "the old BSTR was freed and replaced";
    // The sink changed the pointer in `text` through the reference, so this frees the new string,
    // not "old".
    SysFreeString(text);

    VARIANT result = VariantOfInt(7);
    Server()->Fire(1, {}, &result);
    EXPECT_EQ(result.lVal, 7) << "a nil answer leaves the server's result";
    g_script.answer = Int32ToVariant(11);
    Server()->Fire(1, {}, &result);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 11);
    EXPECT_EQ(raises.count(), 0u);
}

TEST_F(OleEventSinkTest, ByReferenceArgumentsAreStoredInTheirOwnType)
{
    RaiseRecorder raises;
    HeldObject object(Attach(kTestProgId, handling_class()));
    // The handler stores `newFirst`; the argument refers to the start of a
    // buffer whose bytes after the value's own size must stay untouched.
    alignas(8) uint8_t buffer[16];
    // Takes over the reference to `newFirst` and releases the previous one. Only the bytes after
    // `size` are filled with the pattern; for VT_BOOL those are bytes 2 to 15. The value's own
    // bytes stay from the call before, so storing false is tested over a stored true.
    auto fire = [&](RuntimeObject* newFirst, VARTYPE type, size_t size) {
        RuntimeUnlockObject(std::exchange(g_script.newFirst, newFirst));
        std::memset(buffer + size, 0xA5, sizeof buffer - size);
        Server()->Fire(1, { VariantByRef(type, buffer) });
        for (size_t i = size; i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], 0xA5) << "stored past the value, at byte " << i;
    };
    // The argument only selects the type to read. Copying the bytes out avoids reading the byte
    // buffer through a pointer of another type.
    auto value = [&](auto zero) {
        std::memcpy(&zero, buffer, sizeof zero);
        return zero;
    };
    std::memset(buffer, 0, sizeof buffer);
    fire(BooleanToVariant(true), VT_BOOL, 2);
    EXPECT_EQ(value(VARIANT_BOOL()), VARIANT_TRUE) << "true is -1";
    fire(BooleanToVariant(false), VT_BOOL, 2);
    EXPECT_EQ(value(VARIANT_BOOL()), VARIANT_FALSE);
    fire(Int32ToVariant(0x12345), VT_I2, 2);
    EXPECT_EQ(value(int16_t()), 0x2345) << "the low 16 bits";
    fire(DoubleToVariant(0.1), VT_R4, 4);
    EXPECT_EQ(value(float()), 0.1f) << "single precision";
    fire(DoubleToVariant(0.1), VT_R8, 8);
    EXPECT_EQ(value(double()), 0.1);

    // An OLEObject gives its server's interface with a reference of its
    // own; any other value leaves the argument as it was.
    std::memset(buffer, 0, sizeof buffer);
    int32_t const before = Server()->References();
    // `fire` hands its value to the script, which releases it later. This extra reference keeps
    // the one held by `object` intact.
    RuntimeLockObject(object.object);
    fire(object.object, VT_DISPATCH, sizeof(IDispatch*));
    EXPECT_EQ(value(static_cast<IDispatch*>(nullptr)), Server()->Dispatch());
    EXPECT_EQ(Server()->References(), before + 1);
    fire(Int32ToVariant(3), VT_DISPATCH, sizeof(IDispatch*));
    EXPECT_EQ(value(static_cast<IDispatch*>(nullptr)), Server()->Dispatch());
    EXPECT_EQ(Server()->References(), before + 1);
    // The buffer holds a bare interface pointer with a counted reference, which nothing else would
    // release.
    Server()->Release();
    EXPECT_EQ(raises.count(), 0u);
}

// Mended: an argument the conversions refuse raised OLEException inside the
// sink and the event was not delivered. It now arrives as nil beside the
// others, converted as ever; nothing raises and nothing is written back
// through it, even when the handler stores a value in its element.
TEST_F(OleEventSinkTest, ARefusedArgumentArrivesAsNilAndTheEventIsDelivered)
{
    RaiseRecorder raises;
    HeldObject object(Attach(kTestProgId, handling_class()));
    g_script.newFirst = Int32ToVariant(42);
    VARIANT self;
    // The VARIANT refers to itself, so following the reference never reaches a value.
    self = VariantByRef(VT_VARIANT, &self);
    VARIANT const selfBefore = self;
    int32_t counter = 5;

    Server()->Fire(1, { self, VariantByRef(VT_I4, &counter), VariantOfInt(3) });
    Server()->Fire(1, { VariantByRef(VT_BSTR, nullptr), VariantOfInt(3) });

    ASSERT_EQ(g_script.delivered.size(), 2u);
    EXPECT_EQ(g_script.delivered[0].arguments, (std::vector<std::string> { "nil", "5", "3" }))
        << "a reference chain that loops";
    EXPECT_EQ(g_script.delivered[1].arguments, (std::vector<std::string> { "nil", "3" }))
        << "a reference to nothing";
    EXPECT_EQ(std::memcmp(&self, &selfBefore, sizeof self), 0) << "nothing written back";
    // The handler writes only element 1, the refused argument. The counter is element 2, so its
    // own 5 goes back.
    EXPECT_EQ(counter, 5) << "the others are written back with their own values";
    EXPECT_EQ(raises.count(), 0u);
}

TEST_F(OleEventSinkTest, WithoutAHandlerArgumentsComeBackUnchanged)
{
    RaiseRecorder raises;
    // Attached without the handling class: the sink still connects, but no script handler runs.
    HeldObject object(Attach());
    ASSERT_EQ(Server()->ConnectedSinks(), 1);
    int32_t counter = 5;
    BSTR text = SysAllocString(u"same");
    VARIANT result = VariantOfInt(7);
    Server()->Fire(1, { VariantByRef(VT_I4, &counter), VariantByRef(VT_BSTR, &text) }, &result);
    EXPECT_EQ(counter, 5);
    EXPECT_EQ(std::u16string(text), u"same");
    EXPECT_EQ(result.lVal, 7);
    SysFreeString(text);
    EXPECT_EQ(raises.count(), 0u);
}

TEST_F(OleEventSinkTest, TheObjectDisconnectsWhenItGoes)
{
    RaiseRecorder raises;
    TestServer* server = nullptr;
    {
        HeldObject object(Attach(kTestProgId, handling_class()));
        server = Server();
        // Keeps the server alive after the object has gone, so its counts can still be read.
        server->AddRef();
        EXPECT_EQ(server->ConnectedSinks(), 1);
    }
    EXPECT_EQ(server->ConnectedSinks(), 0);
    EXPECT_EQ(server->References(), 1) << "only the test's own reference is left";
    // A sink still connected would add a record here.
    server->Fire(-600, {});
    EXPECT_TRUE(g_script.delivered.empty());
    server->Release();
}

class OleConnectionSearch : public OleClassTest { };

TEST_F(OleConnectionSearch, TheFirstAcceptingPointOfAtMostAHundredServes)
{
    // The refusing points come before the accepting one. With 2 refusing, the third attempt
    // connects; with 150, the search ends after 100 and never reaches the accepting point.
    struct Case { int refusing; bool accepting; TYPEKIND kind; int attempts; int connected; char const* why; };
    static constexpr Case cases[] = {
        { 2, true, TKIND_DISPATCH, 3, 1, "refusing points are passed over" },
        { 150, true, TKIND_DISPATCH, 100, 0, "only the first hundred are tried" },
        { 0, true, TKIND_INTERFACE, 1, 0, "the sink serves dispatch event interfaces only" },
        { 0, false, TKIND_DISPATCH, 0, 0, "no points, no events" },
    };
    // Shared by all the cases, so a raise in one also fails the check in those after it.
    RaiseRecorder raises;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        m_setup.events = true;
        m_setup.refusingPoints = c.refusing;
        m_setup.acceptingPoint = c.accepting;
        m_setup.eventKind = c.kind;
        // Declared inside the loop, so each case's object goes before the next is attached.
        HeldObject object(Attach());
        EXPECT_EQ(raises.count(), 0u) << "a failed connection does not fail the creation";
        EXPECT_EQ(Server()->AdviseAttempts(), c.attempts);
        EXPECT_EQ(Server()->ConnectedSinks(), c.connected);
    }
}
