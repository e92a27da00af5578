// bench/raise_bench.cpp
//
// A raise caught by compiled code: a catching frame with a handler marker
// calls down through N plain frames, and the innermost calls
// RuntimeRaiseException. Run with N = 0, 10 and 30: the figure for 10 is the
// cost of one raise and catch across 10 frames; the slope between 0 and 30
// is the cost of one frame (its byte scan to the epilogue and the frame
// checks).
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "services/threads/thread_scheduler.h"

#include <benchmark/benchmark.h>

// RuntimeObject* BenchCatch(int32_t depth, RuntimeObject* exception)
//     Calls BenchPass(depth, exception) in a protected region whose variable
//     is at EBP-4; the handler returns the variable (the caught exception,
//     with the reference the handler got), the normal path nil.
// void BenchPass(int32_t depth, RuntimeObject* exception)
//     depth > 0: calls BenchPass(depth - 1, exception); else raises it.
asm(R"(
    .text
    .globl  BenchCatch
    .type   BenchCatch, @function
BenchCatch:
    pushl   %ebp
    movl    %esp, %ebp
    subl    $24, %esp
    movl    $0, -4(%ebp)
    movl    8(%ebp), %eax
    movl    %eax, (%esp)
    movl    12(%ebp), %eax
    movl    %eax, 4(%esp)
    call    BenchPass
    .byte   0xE9
    .long   1f - (. + 4)
    .long   1041
    .word   0
    .word   -4
    leal    -24(%ebp), %esp
    movl    -4(%ebp), %eax
    leave
    ret
1:  xorl    %eax, %eax
    leave
    ret
    .size   BenchCatch, . - BenchCatch

    .globl  BenchPass
    .type   BenchPass, @function
BenchPass:
    pushl   %ebp
    movl    %esp, %ebp
    subl    $24, %esp
    movl    12(%ebp), %ecx
    movl    8(%ebp), %eax
    testl   %eax, %eax
    jz      2f
    decl    %eax
    movl    %eax, (%esp)
    movl    %ecx, 4(%esp)
    call    BenchPass
    leave
    ret
2:  movl    %ecx, (%esp)
    call    RuntimeRaiseException
    leave
    ret
    .size   BenchPass, . - BenchPass
)");

extern "C" RuntimeObject* BenchCatch(int32_t depth, RuntimeObject* exception);

namespace {

RuntimeClass* bench_exception_class()
{
    static RuntimeClass* const theClass = [] {
        RuntimeClass* c = RuntimeNewClass(nullptr, 0, 0, 0, 0, 0);
        c->name = TALVstring::FromCString("BenchException").leak();
        c->objectSize = sizeof(RuntimeExceptionObject);
        return c;
    }();
    return theClass;
}

void BM_RaiseAndCatch(benchmark::State& state)
{
    auto const depth = int32_t(state.range(0));
    RuntimeObject* exception = RuntimeNewObject(bench_exception_class());
    for (auto _ : state) {
        RuntimeObject* caught = BenchCatch(depth, exception);
        if (caught != exception) {
            state.SkipWithError("the raise did not reach the handler");
            break;
        }
        RuntimeUnlockObject(caught);   // the handler's reference
    }
    state.counters["frames"] = double(depth + 1);
    RuntimeUnlockObject(exception);
}
BENCHMARK(BM_RaiseAndCatch)->Arg(0)->Arg(10)->Arg(30);

} // namespace

int main(int argc, char** argv)
{
    // The walks end at the stack top recorded here; every benchmark frame
    // lies below it.
    TALVInitStackChecker(0x40000, 0);
    StringLockInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
