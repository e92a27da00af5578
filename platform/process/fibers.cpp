// platform/process/fibers.cpp: fibers over mapped stacks and the hand-written switch
// of platform/process/fiber_switch.S. Only platform/ calls POSIX directly.
#include "platform/process/fibers.h"

#include "platform/process/last_error.h"
#include "platform/process/modules.h"

#include <new>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define TALVEX_FIBER_ASAN 1
#endif

extern "C" {
void PlatformFiberSwitch(uint32_t* saveStack, uint32_t newStack);
void PlatformFiberTrampoline();
}

namespace {

constexpr SIZE_T kDefaultStackSize = 0x100000;
constexpr uint16_t kDefaultFpuControl = 0x037F;
constexpr uint32_t kDefaultMxcsr = 0x1F80;

struct PlatformFiber {
    uint32_t savedStack { 0 };   // the stack pointer while switched away
    void* mapping { nullptr };   // guard page and stack; nil for the thread's own fiber
    size_t mappingSize { 0 };
    uintptr_t stackLow { 0 };
    uintptr_t stackHigh { 0 };
    LPFIBER_START_ROUTINE start { nullptr };
    LPVOID parameter { nullptr };
    void* fakeStack { nullptr };  // the sanitizer's state while switched away
};

PlatformFiber* g_thread_fiber = nullptr;
PlatformFiber* g_current = nullptr;
PlatformFiber* g_previous = nullptr;   // the fiber that made the last switch

size_t page_size()
{
    static size_t const s_page = size_t(sysconf(_SC_PAGESIZE));
    return s_page;
}

// The sanitizer learns of a switch before it and of its end after it: its
// own records of stack bounds then follow the running fiber.
void before_switch([[maybe_unused]] PlatformFiber* from, [[maybe_unused]] PlatformFiber* to)
{
#ifdef TALVEX_FIBER_ASAN
    __sanitizer_start_switch_fiber(&from->fakeStack, reinterpret_cast<void const*>(to->stackLow),
                                   to->stackHigh - to->stackLow);
#endif
}

void after_switch([[maybe_unused]] void* fakeStack)
{
#ifdef TALVEX_FIBER_ASAN
    void const* bottom = nullptr;
    size_t size = 0;
    __sanitizer_finish_switch_fiber(fakeStack, &bottom, &size);
    // The thread's own stack bounds are first known when it is left.
    if (g_previous == g_thread_fiber && g_thread_fiber && g_thread_fiber->stackHigh == 0 && bottom) {
        g_thread_fiber->stackLow = reinterpret_cast<uintptr_t>(bottom);
        g_thread_fiber->stackHigh = g_thread_fiber->stackLow + size;
    }
#endif
}

uint16_t fpu_control()
{
    uint16_t word = kDefaultFpuControl;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}

uint32_t mxcsr()
{
    uint32_t word = kDefaultMxcsr;
    __asm__ __volatile__("stmxcsr %0" : "=m"(word));
    return word;
}

} // namespace

// The first code of every fresh fiber, called by PlatformFiberTrampoline.
extern "C" __attribute__((used, noreturn)) void PlatformFiberMain(PlatformFiber* fiber)
{
    after_switch(nullptr);
    fiber->start(fiber->parameter);
    // A start routine must not return; should one, its fiber parks for good
    // and the thread's own fiber goes on.
    for (;;)
        SwitchToFiber(g_thread_fiber);
}

LPVOID ConvertThreadToFiber(LPVOID parameter)
{
    if (g_thread_fiber)
        return g_thread_fiber;
    auto* fiber = new (std::nothrow) PlatformFiber;
    if (!fiber) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    fiber->parameter = parameter;
    g_thread_fiber = fiber;
    g_current = fiber;
    return fiber;
}

LPVOID CreateFiber(SIZE_T stackSize, LPFIBER_START_ROUTINE start, LPVOID parameter)
{
    if (!start || !g_thread_fiber) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size_t const page = page_size();
    if (stackSize == 0)
        stackSize = kDefaultStackSize;
    size_t const stack = (stackSize + page - 1) / page * page;
    if (stack < stackSize || stack + page < stack) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    size_t const total = stack + page;
    void* mapping = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                         -1, 0);
    if (mapping == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* fiber = new (std::nothrow) PlatformFiber;
    if (!fiber || mprotect(mapping, page, PROT_NONE) != 0) {
        delete fiber;
        munmap(mapping, total);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    fiber->mapping = mapping;
    fiber->mappingSize = total;
    fiber->stackLow = reinterpret_cast<uintptr_t>(mapping) + page;
    fiber->stackHigh = reinterpret_cast<uintptr_t>(mapping) + total;
    fiber->start = start;
    fiber->parameter = parameter;
    // What PlatformFiberSwitch restores: control words, EDI, ESI (the
    // fiber), EBX, EBP (0), and the return into the trampoline.
    auto* words = reinterpret_cast<uint32_t*>((fiber->stackHigh - 16) & ~uintptr_t(15)) - 7;
    words[0] = fpu_control();
    words[1] = mxcsr();
    words[2] = 0;
    words[3] = uint32_t(reinterpret_cast<uintptr_t>(fiber));
    words[4] = 0;
    words[5] = 0;
    words[6] = uint32_t(reinterpret_cast<uintptr_t>(&PlatformFiberTrampoline));
    fiber->savedStack = uint32_t(reinterpret_cast<uintptr_t>(words));
    return fiber;
}

void SwitchToFiber(LPVOID target)
{
    auto* to = static_cast<PlatformFiber*>(target);
    PlatformFiber* const from = g_current;
    if (!to || !from || to == from)
        return;
    before_switch(from, to);
    g_previous = from;
    g_current = to;
    PlatformFiberSwitch(&from->savedStack, to->savedStack);
    after_switch(from->fakeStack);
}

void DeleteFiber(LPVOID target)
{
    auto* fiber = static_cast<PlatformFiber*>(target);
    if (!fiber || fiber == g_current || fiber == g_thread_fiber)
        return;
#ifdef TALVEX_FIBER_ASAN
    // Frames that never returned leave their poison behind; the next
    // mapping at this address must start clean.
    __asan_unpoison_memory_region(reinterpret_cast<void*>(fiber->stackLow), fiber->stackHigh - fiber->stackLow);
#endif
    munmap(fiber->mapping, fiber->mappingSize);
    delete fiber;
}

LPVOID PlatformCurrentFiber() { return g_current; }

void PlatformFiberStackBounds(LPVOID target, uintptr_t* low, uintptr_t* high)
{
    auto* fiber = static_cast<PlatformFiber*>(target);
    *low = fiber && fiber->mapping ? fiber->stackLow : 0;
    *high = fiber && fiber->mapping ? fiber->stackHigh : 0;
}

PLATFORM_EXPORT("kernel32", ConvertThreadToFiber);
PLATFORM_EXPORT("kernel32", CreateFiber);
PLATFORM_EXPORT("kernel32", SwitchToFiber);
PLATFORM_EXPORT("kernel32", DeleteFiber);
