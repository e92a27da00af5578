// runtime/exceptions/exception_raise.h
//
// The raise entry points through which every runtime function raises an
// exception into the handlers of compiled code, the hooks around a raise, the
// exception classes that the raise entry points keep, and the handler-marker
// protocol with compiled code.
//
// A raise does not leave the raising function: it walks the chain of saved
// frame pointers, finds the nearest handler marker in the compiled code that
// a return address leads to, redirects that return address to the handler
// and returns. The raising function goes on and returns a harmless value
// (nil, 0, false; 0.0 in ST(0) for a Double, which the handler pops), raising
// nothing more; every runtime function in between returns normally.
//
// Rules for every runtime function that may stand between compiled code and
// a raise (any function that compiled code calls, and whatever it calls):
//   1. It keeps an EBP frame: push ebp; mov esp, ebp. The handler search
//      follows the saved frame pointers. (The whole build keeps frame
//      pointers: cmake/i386-linux-toolchain.cmake.)
//   2. A function that compiled code calls does not realign the stack before
//      it sets up EBP: the raise redirects the return address at [EBP+4],
//      and such a prologue returns through another copy of it. Compiled code
//      keeps only 4-byte stack alignment; the runtime is built to assume 8
//      bytes at entry (CMakeLists.txt), so only a function that keeps 16-byte
//      SSE values on the stack realigns. Keep such values out of entry points
//      (move the work into a helper that the entry point calls).
//   3. Its frame stays under 4096 bytes (kLargestFrame) and is sized when it
//      is compiled (no alloca, no variable-length array): the search ends at
//      a larger frame, and the exception counts as unhandled. Large buffers
//      go to the heap.
//   4. The raise returns, and so does every function in between: nothing
//      unwinds, no C++ exception crosses a raise, destructors run as usual;
//      each function returns a harmless value once something under it has
//      raised.
// The build checks rules 2 (for the functions of the symbol table) and 3 (for
// every function of the runtime library) on the machine code:
// cmake/check_raise_rules.cmake.
//
// The handler marker, placed by the compiler after a call inside a protected
// region (all offsets from the marker's first byte):
//   +0  the normal path's jump over marker and handler: E9 rel32, or EB rel8
//       followed by three zero bytes
//   +5  u32 kind: 1041 handler, 1042 opens a nested region, 1043 closes one
//   +9  two zero bytes
//   +11 i16 offset of the exception variable from the frame pointer of the
//       function that holds the marker; 0 when the region keeps none
//   +13 the handler's first instruction (kind 1041 only)
// Compiled functions end with C9 C3 (leave, ret) or 5D C3 (pop ebp, ret);
// the marker scan stops there.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>

struct ObjectDefinition;
struct ArrayObject;
class TALVstring;

// The module name of this subsystem's reports.
inline constexpr char kExceptionModule[] = "RuntimeExceptionFoundation";

enum : uint32_t {
    kMarkerHandler = 1041,
    kMarkerOpenRegion = 1042,
    kMarkerCloseRegion = 1043,
};

// Offsets within a handler marker.
inline constexpr uint32_t kMarkerKindOffset = 5;
inline constexpr uint32_t kMarkerVariableOffset = 11;
inline constexpr uint32_t kMarkerHandlerOffset = 13;

// A frame whose caller's frame lies further above it than this ends the
// handler search.
inline constexpr uint32_t kLargestFrame = 4096;

inline RuntimeExceptionObject* AsExceptionObject(RuntimeObject* exception)
{
    return reinterpret_cast<RuntimeExceptionObject*>(exception);
}

extern "C" {
using RuntimeExceptionHook = void (*)(RuntimeObject* exception);
using RuntimeFrameCallback = void (*)(void* frame, void* userData);

// Fills the exception's Stack, calls the raise hook, dispatches; nil is
// ignored. An exception without a Stack array raises with no Stack.
void RuntimeRaiseException(RuntimeObject* exception);
// Dispatches again without changing Stack; nil does nothing.
void RuntimeReraiseException(RuntimeObject* exception);
// Creates an instance of the class, raises it and releases the local
// reference. A nil class is reported and nothing is raised: raising
// NilObjectException for it would come back here with the same nil class.
void RaiseExceptionClass(RuntimeClass* exceptionClass);
void RaiseNilObjectException();
// The entry point that compiled code calls on a nil object: raises
// NilObjectException.
void RuntimeNilObject();
void RaiseIllegalCastException();
void RaiseOutOfBoundsException();
// Raise a new instance of the class of an exception class definition
// (CreateInstance); the second form sets Message (a reference of its own) and
// ErrorNumber first.
void RuntimeRaiseNewException(ObjectDefinition* definition);
void RuntimeRaiseExceptionWithMessage(ObjectDefinition* definition, StringRecord* message,
                                      int32_t errorNumber);
// Raises FunctionNotFoundException with the message "Could not load " +
// function + " from " + library. The arguments are borrowed.
void RuntimeRaiseFunctionNotFoundException(StringRecord* function, StringRecord* library);
// Hands an exception that found no handler to the unhandled-exception hook.
void RuntimeUnhandledException(RuntimeObject* exception);

void RuntimeSetRaiseHook(RuntimeExceptionHook hook);
void RuntimeSetUnhandledExceptionHook(RuntimeExceptionHook hook);

// The classes the raise entry points create, stored when they are built.
void RuntimeSetExceptionClass(RuntimeClass* exceptionClass);
void RuntimeSetNilObjectExceptionClass(RuntimeClass* exceptionClass);
void RuntimeSetIllegalCastExceptionClass(RuntimeClass* exceptionClass);
void RuntimeSetOutOfBoundsExceptionClass(RuntimeClass* exceptionClass);
void RuntimeSetFunctionNotFoundExceptionClass(RuntimeClass* exceptionClass);
// The classes stored, nil until they are set. Object creation asks for the
// NilObjectException class before raising a nil-object exception, since
// creating that exception with no class would come back to the same raise.
RuntimeClass* RuntimeExceptionClass();
RuntimeClass* RuntimeNilObjectExceptionClass();
RuntimeClass* RuntimeIllegalCastExceptionClass();
RuntimeClass* RuntimeOutOfBoundsExceptionClass();
RuntimeClass* RuntimeFunctionNotFoundExceptionClass();

// The frame pointer of the caller, where stack walks start.
void* RuntimeCurrentFramePointer();
// The first handler marker of the enclosing region in the code that follows
// `code` (a return address), or null when the function's epilogue comes
// first. Reads bytes, not instructions: every E9 or EB byte may begin a
// marker.
uint8_t const* RuntimeFindHandlerMarker(uint8_t const* code);
// Searches the frame chain from the dispatcher's own frame for a handler
// and redirects its frame's return address to it; without one, hands the
// exception to RuntimeUnhandledException.
void RuntimeDispatchException(RuntimeObject* exception);
// Calls the callback for `start` and each saved frame after it, while the
// frames rise, stay at or below the running thread's stack top and have a
// caller.
void RuntimeWalkStackFrames(void* start, RuntimeFrameCallback callback, void* userData);
// The walk's callback that builds Stack: appends the name of the frame's
// application method to the String array `array`.
void RuntimeAppendStackFrame(void* frame, void* array);
}

// The application method that the frame's return address lies in: false when
// the frame has no caller or no return address; otherwise the image's
// symbols are asked (the name stays as it was when they have no answer) and
// the result is true.
bool RuntimeLookupFrameMethod(void* frame, TALVstring* name, uint32_t* offset);

// The handler search of RuntimeDispatchException, starting at `frame` (a
// frame pointer: the caller's frame pointer at +0, the return address at +4).
void RuntimeDispatchExceptionFromFrame(RuntimeObject* exception, void* frame);

RuntimeExceptionHook RuntimeGetUnhandledExceptionHook();

// Where the running thread's stack ends: every frame walk (the handler
// search, the walk that builds Stack) stays at or below it. The thread
// scheduler, which knows the running thread, sets the hook while the
// process's static objects are built. A raise may come before that; with no
// hook the top is 0, so every walk ends at its start and the exception is
// unhandled, as it is for a thread whose stack top has not been recorded.
// A nil hook brings that answer back.
using RuntimeStackTopHook = uint32_t (*)();
void RuntimeSetStackTopHook(RuntimeStackTopHook hook);
