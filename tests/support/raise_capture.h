// tests/support/raise_capture.h
//
// Raising in unit tests. A raise walks the saved frame pointers upward and
// scans the code that each return address leads to for handler markers; a
// unit test has no compiled handler, and from a test that walk would reach
// the test framework's own code. A RaiseRecorder ends every walk below the
// function that created it (it sets the running thread's stack top just
// under that function's frame, so that function's code is never scanned) and
// installs an unhandled-exception hook that records each exception, so a test
// asserts both the value a runtime function returned and what it raised:
//
//     TEST(Arrays, UBoundOfNilRaises)
//     {
//         RaiseRecorder raises;
//         EXPECT_EQ(RuntimeUBound(nullptr), 0);
//         EXPECT_TRUE(raises.takeOnly("NilObjectException"));
//     }
//
// or, with a lambda:
//
//     auto call = CallRecordingRaises([&] { return RuntimeUBound(nullptr); });
//     EXPECT_EQ(call.value, 0);
//     EXPECT_EQ(call.raised, (std::vector<RaisedException> { { "NilObjectException", "", 0 } }));
//
// Rules:
// - Create the RaiseRecorder in the function that calls the raising runtime
//   functions (the test body), not in a fixture or a helper; or put the calls
//   in a CallRecordingRaises lambda. Optimised, the lambda is inlined into the
//   frame of CallRecordingRaises and its code is never scanned; unoptimised
//   (the sanitizer build) it keeps a frame of its own, which is walked like
//   compiled code, as is test code that the runtime calls back (an
//   initializer or event handler written in the test). Keep marker bytes
//   (the kinds 1041 to 1043) out of such code: write them as data.
// - Take every exception you expect (take, takeOnly): exceptions still
//   recorded when the recorder goes fail the test.
// - While a recorder is alive, exception classes that nothing has set yet
//   (RuntimeException, NilObjectException, IllegalCastException,
//   OutOfBoundsException, FunctionNotFoundException) are set to the
//   built-in classes of those names, so the raise entry points work before
//   start-up has registered them; ExceptionClasses::AsTheyAre leaves them
//   unset. Classes, hooks and the stack top come back when the recorder goes.
// - Recorders nest: the innermost one records.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

struct RaisedException {
    std::string className;
    std::string message;
    int32_t errorNumber { 0 };

    bool operator==(RaisedException const&) const = default;
};

std::ostream& operator<<(std::ostream& out, RaisedException const& raised);

enum class ExceptionClasses { StandIns, AsTheyAre };

class RaiseRecorder {
public:
    // Never inlined: the boundary is the frame of the function that calls it.
    [[gnu::noinline]] explicit RaiseRecorder(
        ExceptionClasses classes = ExceptionClasses::StandIns);
    ~RaiseRecorder();
    RaiseRecorder(RaiseRecorder const&) = delete;
    RaiseRecorder& operator=(RaiseRecorder const&) = delete;

    std::vector<RaisedException> const& raised() const { return m_raised; }
    size_t count() const { return m_raised.size(); }
    // Returns the exceptions recorded so far and forgets them.
    std::vector<RaisedException> take();
    // True when exactly one exception has been recorded, of that class (and
    // with that message and number); the record is forgotten either way.
    bool takeOnly(char const* className);
    bool takeOnly(RaisedException const& expected);

    void add(RaisedException raised) { m_raised.push_back(std::move(raised)); }

private:
    std::vector<RaisedException> m_raised;
    RaiseRecorder* m_outer;
    uint32_t m_savedStackTop;
    void (*m_savedHook)(RuntimeObject*);
    RuntimeClass* m_savedClasses[5];
};

template <typename Result>
struct RecordedCall {
    Result value;
    std::vector<RaisedException> raised;
};

template <>
struct RecordedCall<void> {
    std::vector<RaisedException> raised;
};

// Calls f with a RaiseRecorder of its own and returns f's result with the
// exceptions raised. Where the compiler inlines, everything f calls is
// inlined here (flatten), so the walks end right below this frame.
template <typename F>
[[gnu::noinline, gnu::flatten]] auto CallRecordingRaises(F&& f)
    -> RecordedCall<std::invoke_result_t<F&>>
{
    RaiseRecorder recorder;
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        f();
        return { recorder.take() };
    } else {
        auto value = f();
        return { std::move(value), recorder.take() };
    }
}
