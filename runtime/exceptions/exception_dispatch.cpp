// runtime/exceptions/exception_dispatch.cpp
//
// The handler search of a raise: the byte scan for handler markers in the
// code after a return address, the walk of saved frame pointers, the
// redirection of a return address to a handler, the unhandled-exception
// and stack-top hooks, and the frame walk that builds an exception's Stack.
//
// A frame is a frame pointer: the caller's frame pointer at +0, the return
// address into the caller at +4. Every walk stays between its start and the
// running thread's stack top, and takes frames only while they rise, so a
// corrupt or foreign chain ends the walk instead of looping or leaving the
// stack.
#include "runtime/exceptions/exception_raise.h"

#include "runtime/error_reporter.h"
#include "runtime/image/image_loader.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"

#include <cstring>

namespace {

constexpr int32_t kLineNullCode = 358;
constexpr int32_t kLineNoStackArray = 633;
constexpr int32_t kLineNoUnhandledHook = 796;

// Slots of an array's operation table (the array's second word), called by
// number with the array first.
constexpr uint32_t kArraySlotInsert = 5;
constexpr uint32_t kArraySlotUBound = 11;

using ArrayUBoundSlot = int32_t (*)(void* array, int32_t dimension);
using ArrayInsertStringSlot = void (*)(void* array, int32_t index, StringRecord* value);

RuntimeExceptionHook g_unhandled_hook = nullptr;

// The top before the thread scheduler has set its hook.
uint32_t no_stack_top() { return 0; }

RuntimeStackTopHook g_stack_top_hook = no_stack_top;

void* array_slot(void* array, uint32_t slot)
{
    void* const* table = static_cast<void* const* const*>(array)[1];
    return table ? table[slot] : nullptr;
}

uintptr_t stack_top()
{
    return g_stack_top_hook();
}

} // namespace

extern "C" {

__attribute__((noinline)) void* RuntimeCurrentFramePointer()
{
    return *static_cast<void**>(__builtin_frame_address(0));
}

uint8_t const* RuntimeFindHandlerMarker(uint8_t const* code)
{
    if (!code) {
        ReportFailedAssertion(kExceptionModule, kLineNullCode, "ptr");
        return nullptr;
    }
    uint32_t depth = 0;
    uint8_t const* p = code;
    for (;;) {
        uint8_t const first = p[0];
        if ((first == 0xC9 || first == 0x5D) && p[1] == 0xC3)
            return nullptr;   // leave or pop ebp, then ret: the function ends here
        if (first != 0xE9 && first != 0xEB) {
            ++p;
            continue;
        }
        uint32_t kind;
        std::memcpy(&kind, p + kMarkerKindOffset, sizeof kind);
        switch (kind) {
        case kMarkerHandler:
            if (depth == 0)
                return p;
            ++p;
            break;
        case kMarkerOpenRegion:
            ++depth;
            ++p;
            break;
        case kMarkerCloseRegion:
            if (depth >= 1)
                --depth;
            ++p;
            break;
        default:
            p += first == 0xEB ? 2 : 5;   // an ordinary jump: skip the instruction
            break;
        }
    }
}

__attribute__((noinline)) void RuntimeDispatchException(RuntimeObject* exception)
{
    RuntimeDispatchExceptionFromFrame(exception, __builtin_frame_address(0));
    // Keeps the call above from becoming a jump that gives up this frame
    // before the search has read it.
    __asm__ __volatile__("" ::: "memory");
}

void RuntimeUnhandledException(RuntimeObject* exception)
{
    if (g_unhandled_hook)
        g_unhandled_hook(exception);
    else
        ReportFailedAssertion(kExceptionModule, kLineNoUnhandledHook, "0");
}

void RuntimeSetUnhandledExceptionHook(RuntimeExceptionHook hook) { g_unhandled_hook = hook; }

void RuntimeWalkStackFrames(void* start, RuntimeFrameCallback callback, void* userData)
{
    uintptr_t const top = stack_top();
    uintptr_t frame = reinterpret_cast<uintptr_t>(start);
    while (frame != 0 && frame <= top) {
        uintptr_t const saved = *reinterpret_cast<uintptr_t const*>(frame);
        if (saved == 0)
            break;
        callback(reinterpret_cast<void*>(frame), userData);
        if (saved <= frame)
            break;   // a chain that does not rise would never end
        frame = saved;
    }
}

void RuntimeAppendStackFrame(void* frame, void* array)
{
    if (!array) {
        ReportFailedAssertion(kExceptionModule, kLineNoStackArray, "userData");
        return;
    }
    TALVstring name;
    uint32_t offset = 0;
    if (!RuntimeLookupFrameMethod(frame, &name, &offset) || name.Length() == 0)
        return;
    auto ubound = reinterpret_cast<ArrayUBoundSlot>(array_slot(array, kArraySlotUBound));
    auto insert = reinterpret_cast<ArrayInsertStringSlot>(array_slot(array, kArraySlotInsert));
    if (!ubound || !insert)
        return;
    insert(array, ubound(array, 1) + 1, name.record());   // the array takes its own reference
}

} // extern "C"

bool RuntimeLookupFrameMethod(void* frame, TALVstring* name, uint32_t* offset)
{
    auto const* words = static_cast<uintptr_t const*>(frame);
    if (!words || words[0] == 0 || words[1] == 0)
        return false;
    LoaderLookupSymbol(reinterpret_cast<void const*>(words[1]), name, offset);
    return true;
}

void RuntimeDispatchExceptionFromFrame(RuntimeObject* exception, void* frame)
{
    uintptr_t const top = stack_top();
    auto* f = static_cast<uintptr_t*>(frame);
    while (f) {
        uintptr_t const here = reinterpret_cast<uintptr_t>(f);
        uintptr_t const saved = f[0];
        // The caller's frame must lie above this one, within the thread's
        // stack and no more than the largest frame away. Equal frames would
        // make the search go round for ever.
        if (saved <= here || saved > top || saved - here > kLargestFrame)
            break;
        if (uintptr_t const returnAddress = f[1]) {
            if (uint8_t const* marker
                = RuntimeFindHandlerMarker(reinterpret_cast<uint8_t const*>(returnAddress))) {
                int16_t variable;
                std::memcpy(&variable, marker + kMarkerVariableOffset, sizeof variable);
                if (variable != 0) {
                    // The variable lives in the frame of the function that
                    // holds the marker, the caller's frame.
                    std::memcpy(reinterpret_cast<void*>(saved + intptr_t(variable)), &exception,
                                sizeof exception);
                    RuntimeLockObject(exception);
                }
                f[1] = reinterpret_cast<uintptr_t>(marker + kMarkerHandlerOffset);
                return;
            }
        }
        f = reinterpret_cast<uintptr_t*>(saved);
    }
    RuntimeUnhandledException(exception);
}

RuntimeExceptionHook RuntimeGetUnhandledExceptionHook() { return g_unhandled_hook; }

void RuntimeSetStackTopHook(RuntimeStackTopHook hook) { g_stack_top_hook = hook ? hook : no_stack_top; }
