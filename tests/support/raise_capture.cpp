// tests/support/raise_capture.cpp
#include "tests/support/raise_capture.h"

#include "runtime/objects/class_registry.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "services/threads/thread_scheduler.h"
#include "tests/support/report_capture.h"
#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

namespace {

// The innermost live recorder, null when there is none. Each recorder keeps the previous value in
// m_outer and puts it back, so recorders must go in the reverse order of their creation.
RaiseRecorder* g_current = nullptr;

// The hook the recorder installs. It copies name, message and number into a RaisedException, so
// the record outlives the exception object.
void record_raise(RuntimeObject* exception)
{
    if (!g_current || !exception)
        return;
    RaisedException raised;
    if (RuntimeClass const* theClass = exception->classPtr) {
        raised.className = borrowed_bytes(theClass->name);
        // Instances too small to hold the exception fields are recorded by class name alone, with
        // an empty message and number 0.
        if (theClass->objectSize >= sizeof(RuntimeExceptionObject)) {
            raised.message = borrowed_bytes(AsExceptionObject(exception)->message);
            raised.errorNumber = AsExceptionObject(exception)->errorNumber;
        }
    }
    g_current->add(std::move(raised));
}

// The built-in exception classes, built once (building them sets them too;
// the recorder puts back what was set before it).
RuntimeClass* const* stand_ins()
{
    // The lambda runs at the first call only; the array is static too, so the returned pointer
    // stays good.
    static RuntimeClass* const* classes = [] {
        static RuntimeClass* made[5];
        made[0] = LookupObjectDefinition(RuntimeExceptionDefinition());
        made[1] = LookupObjectDefinition(NilObjectExceptionDefinition());
        made[2] = LookupObjectDefinition(IllegalCastExceptionDefinition());
        made[3] = LookupObjectDefinition(OutOfBoundsExceptionDefinition());
        made[4] = LookupObjectDefinition(FunctionNotFoundExceptionDefinition());
        return made;
    }();
    return classes;
}

using ClassGetter = RuntimeClass* (*)();
using ClassSetter = void (*)(RuntimeClass*);
// Index i means the same class here, in kSetters, in stand_ins() and in m_savedClasses; a class
// added or moved must change in all of them.
constexpr ClassGetter kGetters[5] = {
    RuntimeExceptionClass, RuntimeNilObjectExceptionClass, RuntimeIllegalCastExceptionClass,
    RuntimeOutOfBoundsExceptionClass, RuntimeFunctionNotFoundExceptionClass,
};
constexpr ClassSetter kSetters[5] = {
    RuntimeSetExceptionClass, RuntimeSetNilObjectExceptionClass,
    RuntimeSetIllegalCastExceptionClass, RuntimeSetOutOfBoundsExceptionClass,
    RuntimeSetFunctionNotFoundExceptionClass,
};

void set_classes(RuntimeClass* const* classes)
{
    ReportRecorder setterReports;   // setting nil back is reported; that is expected here
    for (size_t i = 0; i < 5; ++i) {
        if (kGetters[i]() != classes[i])
            kSetters[i](classes[i]);
    }
}

} // namespace

std::ostream& operator<<(std::ostream& out, RaisedException const& raised)
{
    return out << raised.className << " (message \"" << raised.message << "\", error number "
               << raised.errorNumber << ")";
}

RaiseRecorder::RaiseRecorder(ExceptionClasses classes)
    : m_outer(g_current)
    , m_savedStackTop(ThreadCurrentRecord()->mStackTop)
    , m_savedHook(RuntimeGetUnhandledExceptionHook())
{
    // The frame of the function that called us: walks stop at the first
    // frame whose caller it is, so its code is never scanned.
    auto callerFrame = *static_cast<uintptr_t*>(__builtin_frame_address(0));
    // The first word of this constructor's frame is the caller's saved frame pointer. One less
    // puts the caller's frame just above the top: a frame at 0x1000 gives 0xFFF.
    ThreadCurrentRecord()->mStackTop = uint32_t(callerFrame) - 1;

    // Read before stand_ins() can run, since building the classes sets them and would hide which
    // were unset.
    for (size_t i = 0; i < 5; ++i)
        m_savedClasses[i] = kGetters[i]();
    if (classes == ExceptionClasses::StandIns) {
        RuntimeClass* chosen[5];
        for (size_t i = 0; i < 5; ++i)
            chosen[i] = m_savedClasses[i] ? m_savedClasses[i] : stand_ins()[i];
        set_classes(chosen);
    }
    RuntimeSetUnhandledExceptionHook(record_raise);
    g_current = this;
}

RaiseRecorder::~RaiseRecorder()
{
    g_current = m_outer;
    RuntimeSetUnhandledExceptionHook(m_savedHook);
    // Compares with what is set now, so it also undoes classes that stand_ins() set while
    // building.
    set_classes(m_savedClasses);
    ThreadCurrentRecord()->mStackTop = m_savedStackTop;
    for (RaisedException const& raised : m_raised)
        ADD_FAILURE() << "exception raised and not taken: " << raised;
}

// Leaves m_raised empty, so the destructor reports only what was raised later.
std::vector<RaisedException> RaiseRecorder::take() { return std::exchange(m_raised, {}); }

bool RaiseRecorder::takeOnly(char const* className)
{
    // Taken before the check, so a mismatch returns false and is not reported again by the
    // destructor.
    auto raised = take();
    return raised.size() == 1 && raised[0].className == className;
}

bool RaiseRecorder::takeOnly(RaisedException const& expected)
{
    auto raised = take();
    // Compares message and number too, so an expected empty message fails against one with text.
    return raised.size() == 1 && raised[0] == expected;
}
