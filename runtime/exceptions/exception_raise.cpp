// runtime/exceptions/exception_raise.cpp
//
// The raise entry points: a raise rebuilds the exception's Stack from the
// frames above it, tells the raise hook and dispatches; the entry points that
// create their exception hold one reference to it during the raise and
// release it afterwards (a handler that catches it holds its own). Also the
// exception classes that those entry points create, stored as they are built.
//
// Every entry point returns normally after the handler search, and so does
// every runtime function that raises: see runtime/exceptions/exception_raise.h.
#include "runtime/exceptions/exception_raise.h"

#include "runtime/objects/class_registry.h"
#include "runtime/error_reporter.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"

namespace {

constexpr int32_t kLineNilNilObjectClass = 121;
constexpr int32_t kLineNilIllegalCastClass = 147;
constexpr int32_t kLineNilOutOfBoundsClass = 162;
constexpr int32_t kLineNilRaisedClass = 707;

// The Redim slot of an array's operation table, called with the array and,
// for a one-dimensional array, the new upper bound.
constexpr uint32_t kArraySlotRedim = 4;
using ArrayRedimSlot = void (*)(void* array, int32_t upperBound);

RuntimeExceptionHook g_raise_hook = nullptr;
RuntimeClass* g_exception_class = nullptr;
RuntimeClass* g_nil_object_class = nullptr;
RuntimeClass* g_illegal_cast_class = nullptr;
RuntimeClass* g_out_of_bounds_class = nullptr;
RuntimeClass* g_function_not_found_class = nullptr;

// The exception's fields, or null for an object too small to have them.
RuntimeExceptionObject* exception_fields(RuntimeObject* exception)
{
    RuntimeClass const* theClass = exception->classPtr;
    if (!theClass || theClass->objectSize < sizeof(RuntimeExceptionObject))
        return nullptr;
    return AsExceptionObject(exception);
}

void empty_stack(ArrayObject* stack)
{
    void* const* table = reinterpret_cast<void* const* const*>(stack)[1];
    auto redim = table ? reinterpret_cast<ArrayRedimSlot>(table[kArraySlotRedim]) : nullptr;
    if (redim)
        redim(stack, -1);
}

// Sets Message (a reference of its own) and ErrorNumber of a new exception,
// raises it and releases the local reference. Nil (creation failed, and has
// raised or reported that) does nothing.
void raise_with_message(RuntimeObject* exception, TALVstring const& message, int32_t errorNumber)
{
    if (!exception)
        return;
    if (RuntimeExceptionObject* fields = exception_fields(exception)) {
        StringRecord* old = fields->message;
        fields->message = message.Retain();
        StringRecordRelease(old);
        fields->errorNumber = errorNumber;
    }
    RuntimeRaiseException(exception);
    RuntimeUnlockObject(exception);
}

void store_class(RuntimeClass*& slot, RuntimeClass* exceptionClass, int32_t lineWhenNil)
{
    if (!exceptionClass && lineWhenNil)
        ReportFailedAssertion(kExceptionModule, lineWhenNil, "exc");
    slot = exceptionClass;
}

} // namespace

extern "C" {

__attribute__((noinline)) void RuntimeRaiseException(RuntimeObject* exception)
{
    if (!exception)
        return;
    RuntimeExceptionObject* fields = exception_fields(exception);
    if (fields && fields->stack) {
        empty_stack(fields->stack);
        RuntimeWalkStackFrames(__builtin_frame_address(0), RuntimeAppendStackFrame, fields->stack);
    }
    if (g_raise_hook)
        g_raise_hook(exception);
    RuntimeDispatchException(exception);
}

void RuntimeReraiseException(RuntimeObject* exception)
{
    if (exception)
        RuntimeDispatchException(exception);
}

void RaiseExceptionClass(RuntimeClass* exceptionClass)
{
    if (!exceptionClass) {
        ReportFailedAssertion(kExceptionModule, kLineNilRaisedClass, "exclass");
        return;
    }
    RuntimeObject* exception = RuntimeNewObject(exceptionClass);
    if (!exception)
        return;   // creation failed, and has raised or reported that
    RuntimeRaiseException(exception);
    RuntimeUnlockObject(exception);
}

void RaiseNilObjectException() { RaiseExceptionClass(g_nil_object_class); }

void RuntimeNilObject() { RaiseNilObjectException(); }

void RaiseIllegalCastException() { RaiseExceptionClass(g_illegal_cast_class); }

void RaiseOutOfBoundsException() { RaiseExceptionClass(g_out_of_bounds_class); }

void RuntimeRaiseFunctionNotFoundException(StringRecord* function, StringRecord* library)
{
    TALVstring message = TALVstring::Concat(TALVstring::FromCString("Could not load "),
                                            TALVstring::share(function));
    message.Append(TALVstring::FromCString(" from "));
    message.Append(TALVstring::share(library));

    raise_with_message(RuntimeNewObject(g_function_not_found_class), message, 0);
}

void RuntimeRaiseNewException(ObjectDefinition* definition)
{
    RuntimeObject* exception = CreateInstance(definition);
    if (!exception)
        return;   // creation failed, and has raised or reported that
    RuntimeRaiseException(exception);
    RuntimeUnlockObject(exception);
}

void RuntimeRaiseExceptionWithMessage(ObjectDefinition* definition, StringRecord* message,
                                      int32_t errorNumber)
{
    raise_with_message(CreateInstance(definition), TALVstring::share(message), errorNumber);
}

void RuntimeSetRaiseHook(RuntimeExceptionHook hook) { g_raise_hook = hook; }

void RuntimeSetExceptionClass(RuntimeClass* exceptionClass)
{
    store_class(g_exception_class, exceptionClass, 0);
}

void RuntimeSetNilObjectExceptionClass(RuntimeClass* exceptionClass)
{
    store_class(g_nil_object_class, exceptionClass, kLineNilNilObjectClass);
}

void RuntimeSetIllegalCastExceptionClass(RuntimeClass* exceptionClass)
{
    store_class(g_illegal_cast_class, exceptionClass, kLineNilIllegalCastClass);
}

void RuntimeSetOutOfBoundsExceptionClass(RuntimeClass* exceptionClass)
{
    store_class(g_out_of_bounds_class, exceptionClass, kLineNilOutOfBoundsClass);
}

void RuntimeSetFunctionNotFoundExceptionClass(RuntimeClass* exceptionClass)
{
    store_class(g_function_not_found_class, exceptionClass, 0);
}

RuntimeClass* RuntimeExceptionClass() { return g_exception_class; }

RuntimeClass* RuntimeNilObjectExceptionClass() { return g_nil_object_class; }

RuntimeClass* RuntimeIllegalCastExceptionClass() { return g_illegal_cast_class; }

RuntimeClass* RuntimeOutOfBoundsExceptionClass() { return g_out_of_bounds_class; }

RuntimeClass* RuntimeFunctionNotFoundExceptionClass() { return g_function_not_found_class; }

} // extern "C"

