// bench/threads_bench.cpp
//
// The cost of a thread switch. FiberHandOff: two fibers hand the processor
// to each other through SwitchToFiber; ContextHandOff: the same hand-off
// through swapcontext (which makes a system call for the signal mask on
// every switch). Each iteration is one switch; the ratio of the two figures
// is what the hand-written switch saves. ThreadsYielding: Thread objects
// that each yield 1,000 times, through the whole scheduler (selection over
// the run list, the switch, the freeing of ended records); the figure per
// iteration is one switch.
#include "platform/process/fibers.h"
#include "program/builtin_tables/builtin_class_groups.h"
#include "runtime/application/application.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "services/threads/thread_classes.h"
#include "services/threads/thread_scheduler.h"

#include <benchmark/benchmark.h>

#include <ucontext.h>
#include <vector>

namespace {

void* g_main_fiber = nullptr;
void* g_partner = nullptr;

void WINAPI partner_fiber(void*)
{
    for (;;)
        SwitchToFiber(g_main_fiber);
}

void FiberHandOff(benchmark::State& state)
{
    g_main_fiber = ConvertThreadToFiber(nullptr);
    if (!g_partner)
        g_partner = CreateFiber(0x10000, partner_fiber, nullptr);
    for (auto _ : state)
        SwitchToFiber(g_partner);   // there and back: two switches
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(FiberHandOff);

ucontext_t g_main_context;
ucontext_t g_partner_context;

void partner_context()
{
    for (;;)
        swapcontext(&g_partner_context, &g_main_context);
}

void ContextHandOff(benchmark::State& state)
{
    static std::vector<char> s_stack(0x10000);
    getcontext(&g_partner_context);
    g_partner_context.uc_stack.ss_sp = s_stack.data();
    g_partner_context.uc_stack.ss_size = s_stack.size();
    g_partner_context.uc_link = nullptr;
    makecontext(&g_partner_context, partner_context, 0);
    for (auto _ : state)
        swapcontext(&g_main_context, &g_partner_context);
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(ContextHandOff);

struct BenchThread {
    ThreadObject thread;
    int32_t yields;
};

void yielder(RuntimeObject* self)
{
    for (int32_t i = 0; i < reinterpret_cast<BenchThread*>(self)->yields; ++i)
        YieldToNextThread();
}

void ThreadsYielding(benchmark::State& state)
{
    RuntimeInitExternalClasses();
    RuntimeClass* base = LookupObjectDefinition(ThreadDefinition());
    RuntimeClass* theClass
        = RuntimeNewClass(base, base->methodCount, 0, base->eventCount, base->accessorCount, base->propertyCount);
    theClass->name = TALVstring::FromCString("BenchThread").leak();
    theClass->objectSize = sizeof(BenchThread);
    theClass->eventTable[0].vector = reinterpret_cast<void*>(yielder);
    int32_t const count = int32_t(state.range(0));
    for (auto _ : state) {
        std::vector<RuntimeObject*> threads;
        for (int32_t i = 0; i < count; ++i) {
            RuntimeObject* t = RuntimeNewObject(theClass);
            reinterpret_cast<BenchThread*>(t)->yields = 1000;
            ThreadSetPriority(t, 0, 1);
            ThreadSetStackSize(t, 0, 0x10000);
            threadRun(t);
            threads.push_back(t);
        }
        while (HasMultipleThreads())
            YieldToNextThread();
        for (RuntimeObject* t : threads)
            RuntimeUnlockObject(t);
    }
    state.SetItemsProcessed(state.iterations() * count * 1000);
}
BENCHMARK(ThreadsYielding)->Arg(10)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
