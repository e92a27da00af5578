// tests/runtime/exception_raise_test.cpp
#include "runtime/exceptions/exception_raise.h"

#include "runtime/image/image_loader.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "services/threads/thread_scheduler.h"
#include "tests/support/raise_capture.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// tests/runtime/raise_caller.S
extern "C" {
using Callee = void (*)(void*);
// Exercises raising from the scan of code bytes up to the return into a handler. The first tests
// feed hand-made code bytes and a frame chain laid out in a vector to the scan, the dispatcher and
// the walk; the middle ones check hooks, entry points and reports. The last ones go through the
// assembly callers declared here, where CallCatchingNear and CallCatchingShort return 1 after a
// normal return and 2 from the handler. A RaiseRecorder collects exceptions that no handler took,
// so an empty recorder after a raise means it was redirected.
int32_t CallCatchingNear(Callee callee, void* argument, RuntimeObject** caught);
int32_t CallCatchingShort(Callee callee, void* argument, RuntimeObject** caught);
void PassThrough(void* call);
double CallCatchingDouble(double (*callee)(void*), void* argument);
extern uint8_t const RaiseCallerCodeStart[];
extern uint8_t const RaiseCallerCodeEnd[];
}

namespace {

// Reaches the assembly routine PassThrough by address, so the order of the two fields is part of
// the agreement with that code.
struct PassThroughCall {
    Callee callee;
    void* argument;
};

// Counts finalizer runs over the whole program, so a test sets it to 0 before relying on it.
int g_finalized = 0;

// The message field is emptied before its string is released, so it never holds a released
// pointer. Stack is left alone: the arrays attached by these tests are local fakes that the
// runtime does not own.
void finalize_exception(RuntimeObject* exception)
{
    ++g_finalized;
    StringRecordRelease(std::exchange(AsExceptionObject(exception)->message, nullptr));
}

RuntimeClass* exception_class(char const* name, RuntimeObjectHook initializer = nullptr)
{
    RuntimeClass* theClass = RuntimeNewClass(nullptr, 0, 0, 0, 0, 0);
    // leak passes the string's reference on to the class, so the name outlives the temporary.
    theClass->name = TALVstring::FromCString(name).leak();
    // RuntimeNewObject needs the full size here, or message, error number and stack would lie
    // outside the instance.
    theClass->objectSize = sizeof(RuntimeExceptionObject);
    theClass->initializer = initializer;
    theClass->finalizer = finalize_exception;
    return theClass;
}

// Built on first use and shared from then on, so tests can compare class pointers.
RuntimeClass* test_class()
{
    static RuntimeClass* const theClass = exception_class("TestException");
    return theClass;
}

// Stands in for a one-dimensional String array: the array's operation table
// at its second word, with the three slots a raise uses.
struct FakeStringArray {
    // Must stay in the first 4-byte word, so that table falls into the second, where the runtime
    // looks for it. The members after table are bookkeeping for the tests.
    int32_t refCount = 1;
    void* const* table = kTable;
    int redims = 0;
    std::vector<std::string> names;

    static FakeStringArray* of(void* array) { return static_cast<FakeStringArray*>(array); }
    // An upper bound of n leaves n + 1 names, so -1 resizes to 0 and empties the array. The call
    // count lets a test tell a raise, which empties Stack, from a re-raise, which does not.
    static void redim(void* array, int32_t upperBound)
    {
        ++of(array)->redims;
        of(array)->names.resize(size_t(upperBound + 1));
    }
    // Copies the text, so no reference to value is taken or released. The index may run from 0 up
    // to the current number of names.
    static void insert(void* array, int32_t index, StringRecord* value)
    {
        auto& names = of(array)->names;
        names.insert(names.begin() + index, std::string(StringRecordCString(value)));
    }
    // Three names give 2 and an empty array gives -1; a dimension other than 1 also gives -1.
    static int32_t ubound(void* array, int32_t dimension)
    {
        return dimension == 1 ? int32_t(of(array)->names.size()) - 1 : -1;
    }
    static void* const kTable[16];
};

// The position is what counts: Redim is slot 4, Insert slot 5 and UBound slot 11. Slots 12 to 15
// are not listed and become null, so a raise that used another slot would call address 0.
void* const FakeStringArray::kTable[16] = {
    nullptr, nullptr, nullptr, nullptr, reinterpret_cast<void*>(&redim),
    reinterpret_cast<void*>(&insert), nullptr, nullptr, nullptr, nullptr, nullptr,
    reinterpret_cast<void*>(&ubound),
};

ArrayObject* as_array(FakeStringArray* array) { return reinterpret_cast<ArrayObject*>(array); }

// ---- code after a return address, padded so that the scan never reads
// beyond a buffer

using Bytes = std::vector<uint8_t>;

// Builds a 13-byte marker: the jump and its operand in bytes 0 to 4, the kind in bytes 5 to 8 with
// the low byte first, two zeros, then the variable's signed frame offset in bytes 11 and 12. An
// offset of -16 becomes F0 FF.
Bytes marker(uint32_t kind, uint8_t jump = 0xE9, int16_t variable = 0)
{
    Bytes m = { jump, 0x0E, 0, 0, 0 };
    // A short jump takes only 2 bytes, so its distance is one byte and the three zeros after it
    // are filler that keeps the kind at byte 5.
    if (jump == 0xEB)
        m[1] = 0x0D;
    for (int i = 0; i < 4; ++i)
        m.push_back(uint8_t(kind >> (8 * i)));
    m.insert(m.end(), { 0, 0, uint8_t(variable), uint8_t(uint16_t(variable) >> 8) });
    return m;
}

// Joins the pieces and closes them with leave, ret, which stops a scan that found nothing. The 14
// zeros behind it leave room to read a whole 13-byte marker even from the last bytes of the code.
Bytes code(std::initializer_list<Bytes> pieces)
{
    Bytes all;
    for (Bytes const& piece : pieces)
        all.insert(all.end(), piece.begin(), piece.end());
    all.insert(all.end(), { 0xC9, 0xC3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    return all;
}

} // namespace

TEST(HandlerMarkerScan, FindsTheEnclosingHandlerBeforeTheEpilogue)
{
    struct Case {
        Bytes bytes;
        int found;   // offset of the marker, or -1
        char const* why;
    };
    // Offsets follow from the 13-byte marker: open, handler, close and handler lie at 0, 13, 26
    // and 39, and the one at 13 is inside the opened region, so 39 is the answer. In the skipped
    // near jump, the EB at byte 1 has the handler kind 5 bytes on, at byte 6; a scan that moved by
    // 1 instead of 5 would wrongly report offset 1.
    Case const cases[] = {
        { code({ { 0xE9, 0x0E, 0, 0, 0, 0x11, 0x04, 0, 0, 0, 0, 0xF0, 0xFF } }), 0,
          "the compiler's near form, right at the return address" },
        { code({ { 0xEB, 0x0D, 0, 0, 0, 0x11, 0x04, 0, 0, 0, 0, 0xFC, 0xFF } }), 0,
          "the guarded call's short form" },
        { code({ { 0x90, 0x8B, 0xC0 }, marker(kMarkerHandler) }), 3,
          "the marker may follow later in the function" },
        { code({ marker(kMarkerOpenRegion), marker(kMarkerHandler), marker(kMarkerCloseRegion),
                 marker(kMarkerHandler) }),
          39, "the inner region's handler is passed over for the outer one" },
        { code({ marker(kMarkerCloseRegion), marker(kMarkerHandler) }), 13,
          "a close at depth 0 is passed over" },
        { code({ { 0xE9, 0xEB, 0, 0, 0, 0, 0x11, 0x04, 0, 0, 0, 0, 0, 0 } }), -1,
          "a near jump with another word is skipped whole: the EB inside it is no marker" },
        { code({ { 0xEB, 0 }, marker(kMarkerHandler) }), 2,
          "a short jump with another word is skipped by 2, not 5" },
        { code({ { 0xC9, 0xC3 }, marker(kMarkerHandler) }), -1, "leave, ret ends the function" },
        { code({ { 0x5D, 0xC3 }, marker(kMarkerHandler) }), -1, "pop ebp, ret ends it too" },
        { code({ { 0xC9, 0x90, 0x5D, 0x90 }, marker(kMarkerHandler) }), 4,
          "leave or pop ebp without a ret is no epilogue" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        uint8_t const* found = RuntimeFindHandlerMarker(c.bytes.data());
        EXPECT_EQ(found ? int(found - c.bytes.data()) : -1, c.found);
    }
}

TEST(HandlerMarkerScan, NullCodeIsReported)
{
    ReportRecorder reports;
    EXPECT_EQ(RuntimeFindHandlerMarker(nullptr), nullptr);
    // The number is the line that the report carries, and it has to match exactly, so a change to
    // the reported line needs a change here.
    EXPECT_TRUE(reports.takeAssertion(kExceptionModule, 358));
}

// A frame chain laid out in a buffer: frame i is the address of word i, its
// caller's frame in word i, its return address in word i + 1.
class FakeFrames : public ::testing::Test {
protected:
    static constexpr size_t kChainEnd = SIZE_MAX;   // a saved frame pointer of 0

    // Must not be resized once frames are laid out, because they hold addresses of its elements.
    std::vector<uintptr_t> words = std::vector<uintptr_t>(4096, 0);

    uintptr_t address(size_t i) { return reinterpret_cast<uintptr_t>(&words[i]); }
    void frame(size_t i, size_t caller, void const* returnAddress)
    {
        words[i] = caller == kChainEnd ? 0 : address(caller);
        words[i + 1] = reinterpret_cast<uintptr_t>(returnAddress);
    }
    // The record keeps the stack top as 32 bits, so the buffer's addresses must fit in 4 bytes.
    // Dispatch and walk both take their upper limit from it.
    void set_top(size_t i) { ThreadCurrentRecord()->mStackTop = uint32_t(address(i)); }
};

TEST_F(FakeFrames, DispatchRedirectsTheFirstHandlerInReach)
{
    // Only this code names a variable, at offset -16; the next one has offset 0, which means that
    // nothing is stored.
    Bytes const handler = code({ marker(kMarkerHandler, 0xE9, -16) });
    Bytes const noVariable = code({ marker(kMarkerHandler, 0xEB, 0) });
    Bytes const plain = code({ { 0x90, 0x90 } });
    struct Link {
        size_t frame, caller;
        // The code that the frame returns into. It therefore belongs to the function whose frame
        // is caller, and a marker's variable is counted from that frame.
        Bytes const* code;
    };
    struct Case {
        std::vector<Link> chain;   // the first frame is where the search starts
        size_t top;
        int redirected;            // the frame whose return address leads to the handler; -1 unhandled
        char const* why;
    };
    // Frames are word indices and a word has 4 bytes. From 100 to 1124 are 1024 words, or 4096
    // bytes, the longest step accepted; 1125 makes 4100 and ends the search. The stack top is
    // inclusive: with a caller at 200, a top of 200 still finds the handler and 199 does not.
    Case const cases[] = {
        { { { 100, 200, &handler } }, 3000, 100, "a handler in the caller takes it" },
        { { { 100, 200, &noVariable } }, 3000, 100, "a handler without a variable" },
        { { { 100, 200, &plain }, { 200, 300, &handler } }, 3000, 200,
          "code without a marker passes the search on" },
        { { { 100, 200, nullptr }, { 200, 300, &handler } }, 3000, 200,
          "a zero return address is passed over" },
        { { { 100, 1124, &handler } }, 3000, 100, "a caller 4096 bytes up is still searched" },
        { { { 100, 1125, &handler } }, 3000, -1, "a caller 4100 bytes up ends the search" },
        { { { 300, 200, &handler } }, 3000, -1, "a caller below the frame ends the search" },
        { { { 100, 100, &handler } }, 3000, -1, "a frame that is its own caller ends the search" },
        { { { 100, 200, &handler } }, 200, 100, "a caller at the stack top is searched" },
        { { { 100, 200, &handler } }, 199, -1, "a caller above the stack top ends the search" },
        { { { 100, kChainEnd, &handler } }, 3000, -1, "a saved frame pointer of 0 ends the chain" },
    };
    RaiseRecorder raises(ExceptionClasses::AsTheyAre);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        // Clears what the case before left behind, including an exception pointer in a variable's
        // word. The check that a marker without a variable stores nothing relies on finding 0
        // there.
        std::fill(words.begin(), words.end(), 0);
        for (Link const& link : c.chain)
            frame(link.frame, link.caller, link.code ? link.code->data() : nullptr);
        set_top(c.top);
        RuntimeObject* exception = RuntimeNewObject(test_class());

        RuntimeDispatchExceptionFromFrame(exception, &words[c.chain[0].frame]);

        if (c.redirected < 0) {
            EXPECT_TRUE(raises.takeOnly("TestException"));
            // Unhandled, the exception keeps only the raiser's reference, and each return address
            // in the chain must be as it was laid out.
            EXPECT_EQ(exception->refCount, 1);
            for (Link const& link : c.chain)
                EXPECT_EQ(words[link.frame + 1], uintptr_t(link.code ? link.code->data() : nullptr));
        } else {
            EXPECT_EQ(raises.count(), 0u);
            // The expected frame has to be part of the case's chain, as the result is dereferenced
            // directly.
            Link const& hit = *std::find_if(c.chain.begin(), c.chain.end(),
                                            [&](Link const& l) { return l.frame == size_t(c.redirected); });
            // The new return address lies 13 bytes on, just behind the marker, where the handler's
            // own code begins.
            EXPECT_EQ(words[hit.frame + 1], uintptr_t(hit.code->data() + 13));
            bool const stores = hit.code == &handler;
            // The variable lies 16 bytes below the frame of the function that
            // holds the marker: word caller - 4.
            EXPECT_EQ(words[hit.caller - 4], stores ? uintptr_t(exception) : 0u);
            EXPECT_EQ(exception->refCount, stores ? 2 : 1) << "the variable holds a reference";
            // Gives back the reference that the dispatcher stored in the variable; the raiser's
            // own is released below for both outcomes.
            if (stores)
                RuntimeUnlockObject(exception);
        }
        RuntimeUnlockObject(exception);
    }
}

TEST_F(FakeFrames, WalkCallsBackForRisingFramesBelowTheTop)
{
    struct Case {
        std::vector<std::pair<size_t, size_t>> chain;   // frame, caller
        size_t start, top;
        std::vector<size_t> visited;
        char const* why;
    };
    // Visited frames must rise from the start and stay at or below the top. With a top of 25,
    // frames 10 and 20 are visited and 30 is not. In the chain 10, 20, 5 the last link leads back
    // to 10, so following a falling caller would never end.
    Case const cases[] = {
        { { { 10, 20 }, { 20, 30 }, { 30, kChainEnd } }, 10, 3000, { 10, 20 },
          "a frame whose saved frame pointer is 0 is not visited" },
        { { { 10, 20 }, { 20, 30 }, { 30, 40 } }, 10, 25, { 10, 20 },
          "frames above the stack top are not visited" },
        { { { 10, 20 }, { 20, 20 } }, 10, 3000, { 10, 20 },
          "a frame that is its own caller ends the walk" },
        { { { 10, 20 }, { 20, 5 }, { 5, 10 } }, 10, 3000, { 10, 20 },
          "a caller below the start ends the walk" },
        { { { 10, 20 } }, 10, 9, {}, "a start above the top visits nothing" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        std::fill(words.begin(), words.end(), 0);
        // The return addresses are null on purpose: unlike the handler search, the walk goes by
        // saved frame pointers alone.
        for (auto [at, caller] : c.chain)
            frame(at, caller, nullptr);
        set_top(c.top);
        std::vector<uintptr_t> visited;
        // The callback is a plain function pointer, so the lambda captures nothing and gets its
        // list through the data argument.
        RuntimeWalkStackFrames(&words[c.start], [](void* f, void* data) {
            static_cast<std::vector<uintptr_t>*>(data)->push_back(uintptr_t(f));
        }, &visited);
        std::vector<uintptr_t> expected;
        for (size_t i : c.visited)
            expected.push_back(address(i));
        EXPECT_EQ(visited, expected);
    }
}

TEST_F(FakeFrames, StackFrameLookupNeedsACallerAndAReturnAddress)
{
    EXPECT_EQ(RuntimeCurrentFramePointer(), __builtin_frame_address(0)) << "the caller's frame";
    // Frame 10 has a caller and a return address, 30 has no caller and 40 no return address, so
    // the lookup succeeds for 10 alone.
    frame(10, 20, RaiseCallerCodeStart);
    frame(30, kChainEnd, RaiseCallerCodeStart);
    frame(40, 50, nullptr);
    TALVstring name;
    // True says that the frame could be looked up, not that a name was found, so a caller has to
    // check the name for nil as well.
    EXPECT_TRUE(RuntimeLookupFrameMethod(&words[10], &name, nullptr));
    EXPECT_TRUE(name.IsNil()) << "no image symbols: no name";
    EXPECT_FALSE(RuntimeLookupFrameMethod(&words[30], &name, nullptr));
    EXPECT_FALSE(RuntimeLookupFrameMethod(&words[40], &name, nullptr));

    ReportRecorder reports;
    RuntimeAppendStackFrame(&words[10], nullptr);
    EXPECT_TRUE(reports.takeAssertion(kExceptionModule, 633));
}

namespace {

std::vector<std::string> g_events;
// Lets raise_hook, which receives only the exception, see the recorder of the running test. It has
// to be set before the hook is installed.
RaiseRecorder* g_recorder = nullptr;
FakeStringArray* g_stack = nullptr;

// Writes down the state at the moment of the call. One Redim and 0 unhandled prove that the hook
// runs after Stack was emptied and before the exception is dispatched.
void raise_hook(RuntimeObject* exception)
{
    auto* stack = reinterpret_cast<FakeStringArray*>(AsExceptionObject(exception)->stack);
    g_events.push_back("raise hook after " + std::to_string(stack ? stack->redims : 0)
                       + " Redim, " + std::to_string(g_recorder->count()) + " unhandled");
}

} // namespace

TEST(Raise, EmptiesStackThenCallsTheRaiseHookThenDispatches)
{
    FakeStringArray stack;
    // A leftover name, so that an empty list after the raise shows real clearing.
    stack.names = { "from an earlier raise" };
    RuntimeObject* exception = RuntimeNewObject(test_class());
    AsExceptionObject(exception)->stack = as_array(&stack);
    RaiseRecorder raises(ExceptionClasses::AsTheyAre);
    g_recorder = &raises;
    g_events.clear();
    RuntimeSetRaiseHook(raise_hook);

    RuntimeRaiseException(exception);
    EXPECT_EQ(g_events, std::vector<std::string> { "raise hook after 1 Redim, 0 unhandled" });
    EXPECT_TRUE(raises.takeOnly("TestException"));
    EXPECT_TRUE(stack.names.empty()) << "no frame of this raise lies in an image's code";

    stack.names = { "kept" };
    RuntimeReraiseException(exception);
    EXPECT_TRUE(raises.takeOnly("TestException"));
    EXPECT_EQ(stack.redims, 1) << "a re-raise keeps Stack";
    EXPECT_EQ(stack.names, std::vector<std::string> { "kept" });
    EXPECT_EQ(g_events.size(), 1u) << "a re-raise is no new raise for the hook";

    RuntimeRaiseException(nullptr);
    RuntimeReraiseException(nullptr);
    EXPECT_EQ(raises.count(), 0u) << "nil raises nothing";
    EXPECT_EQ(g_events.size(), 1u);

    // The hook reads g_recorder, which points at a local of this test, so it must be removed
    // before the test returns.
    RuntimeSetRaiseHook(nullptr);
    // The fake lives in this function's frame, so it is detached before the object is released.
    AsExceptionObject(exception)->stack = nullptr;
    EXPECT_EQ(exception->refCount, 1);
    RuntimeUnlockObject(exception);
}

TEST(Raise, EntryPointsRaiseANewInstanceAndReleaseIt)
{
    // Other tests finalize exceptions too, so the count starts afresh here.
    g_finalized = 0;
    RaiseRecorder raises(ExceptionClasses::AsTheyAre);
    RaiseExceptionClass(test_class());
    EXPECT_TRUE(raises.takeOnly({ "TestException", "", 0 }));
    EXPECT_EQ(g_finalized, 1) << "unhandled, the exception goes with the raiser's reference";

    // Runs the lambda with a recorder and returns both its value and the raises in order. With no
    // handler in reach, each entry point returns to the lambda, which goes on to the next raise
    // and finally to 7.
    auto call = CallRecordingRaises([] {
        RaiseNilObjectException();
        RaiseIllegalCastException();
        RaiseOutOfBoundsException();
        return 7;
    });
    EXPECT_EQ(call.value, 7) << "the raising code goes on";
    EXPECT_EQ(call.raised, (std::vector<RaisedException> { { "NilObjectException", "", 0 },
                                                           { "IllegalCastException", "", 0 },
                                                           { "OutOfBoundsException", "", 0 } }));
}

TEST(Raise, FunctionNotFoundNamesTheFunctionAndTheLibrary)
{
    TALVstring const function = TALVstring::FromCString("MessageBoxW");
    TALVstring const library = TALVstring::FromCString("user32.dll");
    auto call = CallRecordingRaises(
        [&] { RuntimeRaiseFunctionNotFoundException(function.record(), library.record()); });
    EXPECT_EQ(call.raised,
              (std::vector<RaisedException> {
                  { "FunctionNotFoundException", "Could not load MessageBoxW from user32.dll", 0 } }));
    EXPECT_EQ(function.record()->refCount, 1) << "the arguments are borrowed";
}

TEST(Raise, NilClassIsReportedAndRaisesNothing)
{
    ReportRecorder reports;
    RaiseRecorder raises;   // stand-ins for the classes that nothing has set
    RaiseExceptionClass(nullptr);
    EXPECT_TRUE(reports.takeAssertion(kExceptionModule, 707));
    EXPECT_EQ(raises.count(), 0u) << "not a NilObjectException for the missing class";

    // The class is shared by the whole program, so it is saved here and put back at the end.
    RuntimeClass* const illegalCast = RuntimeIllegalCastExceptionClass();
    RuntimeSetIllegalCastExceptionClass(nullptr);
    // Setting nil makes a report of its own. It is dropped here so that the next check sees only
    // the report of the raise.
    reports.take();
    RaiseIllegalCastException();
    EXPECT_TRUE(reports.takeAssertion(kExceptionModule, 707));
    EXPECT_EQ(raises.count(), 0u);
    RuntimeSetIllegalCastExceptionClass(illegalCast);
}

TEST(Raise, UnhandledWithoutAHookIsReported)
{
    // With a hook installed, the exception would go to the hook and no report would appear.
    ASSERT_EQ(RuntimeGetUnhandledExceptionHook(), nullptr);
    ReportRecorder reports;
    RuntimeObject* exception = RuntimeNewObject(test_class());
    RuntimeUnhandledException(exception);
    EXPECT_TRUE(reports.takeAssertion(kExceptionModule, 796));

    // With no stack top recorded, the search ends at the first frame.
    uint32_t const savedTop = ThreadCurrentRecord()->mStackTop;
    ThreadCurrentRecord()->mStackTop = 0;
    RuntimeRaiseException(exception);
    // Put back before the checks, so that a failing one cannot leave the thread without a stack
    // top.
    ThreadCurrentRecord()->mStackTop = savedTop;
    EXPECT_TRUE(reports.takeAssertion(kExceptionModule, 796));
    EXPECT_EQ(exception->refCount, 1);
    RuntimeUnlockObject(exception);
}

TEST(ExceptionClasses, SettersStoreTheClassAndReportNilForThreeOfThem)
{
    struct Case {
        void (*set)(RuntimeClass*);
        RuntimeClass* (*get)();
        int32_t lineWhenNil;   // 0: no report
        char const* why;
    };
    // Three setters report nil under a line of their own, while the first and the last accept it
    // in silence. All five store it.
    static constexpr Case cases[] = {
        { RuntimeSetExceptionClass, RuntimeExceptionClass, 0, "RuntimeException" },
        { RuntimeSetNilObjectExceptionClass, RuntimeNilObjectExceptionClass, 121, "NilObjectException" },
        { RuntimeSetIllegalCastExceptionClass, RuntimeIllegalCastExceptionClass, 147, "IllegalCastException" },
        { RuntimeSetOutOfBoundsExceptionClass, RuntimeOutOfBoundsExceptionClass, 162, "OutOfBoundsException" },
        { RuntimeSetFunctionNotFoundExceptionClass, RuntimeFunctionNotFoundExceptionClass, 0,
          "FunctionNotFoundException" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        ReportRecorder reports;
        RuntimeClass* const saved = c.get();
        c.set(test_class());
        EXPECT_EQ(c.get(), test_class());
        c.set(nullptr);
        EXPECT_EQ(c.get(), nullptr) << "nil is stored all the same";
        if (c.lineWhenNil)
            EXPECT_TRUE(reports.takeAssertion(kExceptionModule, c.lineWhenNil));
        else
            EXPECT_EQ(reports.count(), 0u);
        c.set(saved);
    }
}

namespace {

// Kept out of line so that it has a frame of its own; that frame is where the walk starts, and so
// the first to be listed.
[[gnu::noinline]] std::vector<uintptr_t> frames_walked_from_here()
{
    std::vector<uintptr_t> frames;
    RuntimeWalkStackFrames(__builtin_frame_address(0), [](void* frame, void* data) {
        static_cast<std::vector<uintptr_t>*>(data)->push_back(uintptr_t(frame));
    }, &frames);
    return frames;
}

} // namespace

TEST(RaiseCapture, WalksEndBelowTheRecordersCreator)
{
    auto const here = uintptr_t(__builtin_frame_address(0));
    RaiseRecorder raises;
    EXPECT_EQ(frames_walked_from_here().size(), 1u) << "the helper's frame, not this test's";

    // Optimised, the lambda is inlined into the call's frame; unoptimised it
    // keeps one frame of its own. The walk never reaches this test.
    auto call = CallRecordingRaises([] { return frames_walked_from_here(); });
    EXPECT_GE(call.value.size(), 1u);
    EXPECT_LE(call.value.size(), 2u);
    // The stack grows down, so frames of called functions have lower addresses than this test's
    // frame.
    for (uintptr_t frame : call.value)
        EXPECT_LT(frame, here);
}

// ---- raises that return into a handler of code shaped like compiled code

namespace {

// Shows that a raise is no jump. Dispatch only rewrites a return address, so the functions below
// it finish normally, and the handler starts when the last of them returns.
bool g_went_on = false;

[[gnu::noinline]] void raise_from_runtime_function(RuntimeObject* exception)
{
    RuntimeRaiseException(exception);
    g_went_on = true;
}

// Puts two C++ frames between the raise and the assembly caller. The search has to pass over the
// inner frame, which returns into this function, and redirect the outer one, which returns to the
// marked code.
[[gnu::noinline]] void raise_two_frames_down(void* exception)
{
    raise_from_runtime_function(static_cast<RuntimeObject*>(exception));
    __asm__ __volatile__("" ::: "memory");   // keeps this frame in the chain
}

void return_normally(void*) { }

[[gnu::noinline]] void raise_nil_object(void*)
{
    RaiseNilObjectException();
    g_went_on = true;
}

// Runs as the class initializer, so an instance the runtime creates by itself already has g_stack
// attached when the raise empties and fills Stack.
void attach_stack(RuntimeObject* exception)
{
    AsExceptionObject(exception)->stack = as_array(g_stack);
}

// Returns its result on the x87 stack. After a redirected raise it still runs to its end and
// leaves 0.0 there, which the handler has to pop.
[[gnu::noinline]] double raise_returning_double(void* exception)
{
    RuntimeRaiseException(static_cast<RuntimeObject*>(exception));
    return 0.0;
}

double return_double(void*) { return 2.5; }

// fnstenv stores seven 32-bit words, the third holding the tag word in its low half, with two bits
// per register and 11 for empty. It also masks the floating-point exceptions, so fldenv loads the
// saved state back.
uint16_t x87_tag_word()
{
    uint32_t environment[7];
    __asm__ __volatile__("fnstenv %0" : "=m"(environment));
    __asm__ __volatile__("fldenv %0" : : "m"(environment));
    return uint16_t(environment[2]);
}

// A symbols part naming functions of raise_caller.S, which stands for the
// image's code.
Bytes symbols_part(std::vector<std::pair<void const*, char const*>> methods)
{
    // Entries go out in rising address order, whatever order the caller lists them in. Names are
    // written in the same order, which keeps the running name offsets right.
    std::sort(methods.begin(), methods.end());
    Bytes part;
    auto put32 = [&](uint32_t value) {
        for (int i = 0; i < 4; ++i)
            part.push_back(uint8_t(value >> (8 * i)));
    };
    // The part is a count, one pair of code offset and name offset per method, then the
    // zero-terminated names. Two methods take 4 + 2 * 8 = 20 bytes before the names. If
    // Window1.Open sorts first, its name is at offset 0 and App.Run at 13, counted from the start
    // of the names.
    put32(uint32_t(methods.size()));
    uint32_t nameOffset = 0;
    for (auto const& [address, name] : methods) {
        put32(uint32_t(static_cast<uint8_t const*>(address) - RaiseCallerCodeStart));
        put32(nameOffset);
        nameOffset += uint32_t(std::strlen(name)) + 1;
    }
    for (auto const& method : methods)
        part.insert(part.end(), method.second, method.second + std::strlen(method.second) + 1);
    return part;
}

} // namespace

TEST(RaiseIntoCompiledCode, ReturnsIntoTheHandlerWithTheExceptionInItsVariable)
{
    using Caller = int32_t (*)(Callee, void*, RuntimeObject**);
    struct Form {
        Caller call;
        char const* why;
    };
    static constexpr Form forms[] = {
        { CallCatchingNear, "near marker" },
        { CallCatchingShort, "short marker" },
    };
    RaiseRecorder raises(ExceptionClasses::AsTheyAre);
    for (Form const& form : forms) {
        SCOPED_TRACE(form.why);
        RuntimeObject* exception = RuntimeNewObject(test_class());
        RuntimeObject* caught = nullptr;
        EXPECT_EQ(form.call(return_normally, exception, &caught), 1) << "the normal path";
        EXPECT_EQ(caught, nullptr);

        g_went_on = false;
        // The return address of raise_two_frames_down is replaced, so the same call that gave 1
        // above now comes back through the handler with 2.
        EXPECT_EQ(form.call(raise_two_frames_down, exception, &caught), 2) << "the handler";
        EXPECT_TRUE(g_went_on) << "the raising function goes on after the raise";
        EXPECT_EQ(caught, exception);
        EXPECT_EQ(exception->refCount, 2) << "one reference for the handler's variable";
        RuntimeUnlockObject(caught);
        RuntimeUnlockObject(exception);
    }
    EXPECT_EQ(raises.count(), 0u) << "nothing went unhandled";
}

TEST(RaiseIntoCompiledCode, StackNamesTheApplicationMethodsInnermostFirst)
{
    Bytes const symbols = symbols_part({ { reinterpret_cast<void const*>(PassThrough), "Window1.Open" },
                                         { reinterpret_cast<void const*>(CallCatchingNear), "App.Run" } });
    auto* const codeStart = const_cast<uint8_t*>(RaiseCallerCodeStart);
    uint32_t const codeSize = uint32_t(RaiseCallerCodeEnd - RaiseCallerCodeStart);
    // Declares the assembly code to be the application's image. Frames that return into this range
    // are named in Stack; the C++ functions of the test lie outside it and leave no entry.
    LoaderSetImageForTesting(codeStart, codeSize, nullptr, 0, symbols.data(), uint32_t(symbols.size()));

    FakeStringArray stack;
    g_stack = &stack;
    static RuntimeClass* const nilObject = exception_class("NilObjectException", attach_stack);
    RaiseRecorder raises(ExceptionClasses::AsTheyAre);
    // RaiseNilObjectException creates its instance from this class, so the initializer attaches
    // the fake Stack without the test ever holding the exception before the raise.
    RuntimeSetNilObjectExceptionClass(nilObject);

    // The region's code calls a method, which calls a runtime function that
    // raises NilObjectException.
    PassThroughCall inner { raise_nil_object, nullptr };
    RuntimeObject* caught = nullptr;
    g_went_on = false;
    EXPECT_EQ(CallCatchingNear(PassThrough, &inner, &caught), 2);
    EXPECT_TRUE(g_went_on);
    ASSERT_NE(caught, nullptr);
    EXPECT_EQ(caught->classPtr, nilObject);
    EXPECT_EQ(caught->refCount, 1) << "the raiser has released its own reference";
    EXPECT_EQ(stack.names, (std::vector<std::string> { "Window1.Open", "App.Run" }));
    RuntimeUnlockObject(caught);

    // An image without a symbols part raises with an empty Stack.
    LoaderSetImageForTesting(codeStart, codeSize, nullptr, 0, nullptr, 0);
    // The first exception has been released, so the pointer is cleared before the variable is used
    // again.
    caught = nullptr;
    EXPECT_EQ(CallCatchingNear(PassThrough, &inner, &caught), 2);
    EXPECT_TRUE(stack.names.empty());
    EXPECT_EQ(stack.redims, 2) << "each raise emptied Stack first";
    RuntimeUnlockObject(caught);

    // Other tests count on there being no image, such as the lookup that expects a nil name.
    LoaderSetImageForTesting(nullptr, 0, nullptr, 0, nullptr, 0);
    g_stack = nullptr;
}

TEST(RaiseIntoCompiledCode, HandlerPopsTheDoubleOfARaisingFunction)
{
    RaiseRecorder raises(ExceptionClasses::AsTheyAre);
    RuntimeObject* exception = RuntimeNewObject(test_class());
    EXPECT_EQ(CallCatchingDouble(return_double, nullptr), 2.5) << "the normal path";
    // Eight values left on the x87 stack would overflow it, and every later
    // result would be a NaN.
    int wrong = 0;
    for (int i = 0; i < 10000; ++i) {
        // Only the handler's path gives -1.0: a normal return gives 2.5, the raising function
        // leaves 0.0, and a NaN compares unequal, so an overflowed x87 stack is counted as well.
        if (CallCatchingDouble(raise_returning_double, exception) != -1.0)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(x87_tag_word(), 0xFFFF) << "every x87 register is empty";
    EXPECT_EQ(exception->refCount, 1) << "a region without a variable takes no reference";
    EXPECT_EQ(raises.count(), 0u);
    RuntimeUnlockObject(exception);
}
