/* tests/apps/raise/raise.c
 *
 * The raise protocol between the runtime and compiled code, end to end: an
 * exception class that the image makes itself (36-byte instances whose
 * finalizer prints, so every exception is seen to be freed exactly when its
 * last reference goes), raised into the protected regions of
 * raise_regions.S:
 * - a direct catch, with a near and a short marker: the handler's variable
 *   holds the exception, with a reference of its own;
 * - nested regions (1042, inner 1041, 1043, outer 1041), a close marker at
 *   depth 0, a handler without a variable, jumps that are no markers;
 * - a raise through a C function without handlers, which goes on after the
 *   raise before the handler runs;
 * - a frame over 4096 bytes on the path: the search stops there and the
 *   exception counts as unhandled;
 * - a clean-up region that passes the exception on, and re-raises of nil;
 * - a raise inside a function that returns a Double, many times: each
 *   handler pops ST(0) and the x87 stack stays balanced;
 * - a raise that finds no handler at all.
 * The exceptions' Stack fields are nil, so no raise builds a Stack. With no
 * unhandled-exception hook installed, an exception without a handler is a
 * reported failed assertion, after which the raise returns to its caller. */
#include "tests/apps/common/app_output.h"

typedef void (*ProtectedBody)(void* argument);

/* raise_regions.S */
RuntimeObject* raise_protected_call(ProtectedBody body, void* argument);
RuntimeObject* raise_protected_call_short(ProtectedBody body, void* argument);
int32_t raise_nested_regions(RuntimeObject* exception, int32_t where);
int32_t raise_past_stray_close(RuntimeObject* exception);
int32_t raise_without_variable(RuntimeObject* exception);
int32_t raise_past_jumps(RuntimeObject* exception, RuntimeObject** caught);
void raise_in_big_frame(void* exception);
void raise_clean_up_and_reraise(void* exception);
double raise_call_double(RuntimeObject* exception);

/* Called from raise_regions.S. */
void raise_when(RuntimeObject* exception, int32_t now);
void raise_report_big_frame(int32_t handlerRan);
void raise_report_clean_up(RuntimeObject* variable);
double raise_in_double(RuntimeObject* exception);

enum { kDoubleCalls = 1000 };

static void make_exception_class(void);
static RuntimeObject* new_exception(int32_t number);
static void check_direct_catch(StringRecord* title, RuntimeObject* (*call)(ProtectedBody, void*),
                               int32_t number);
static void check_caught(RuntimeObject* caught, RuntimeObject* exception);
static void pass_through(void* exception);
static bool x87_stack_empty(void);

static RuntimeClass* g_exception_class;
static RuntimeObject* g_raised;   /* the exception of the step under way */

void raise_entry(void)
{
    make_exception_class();

    check_direct_catch(TALVEX_LITERAL("-- a direct catch, near marker"), raise_protected_call, 1);
    check_direct_catch(TALVEX_LITERAL("-- a direct catch, short marker"),
                       raise_protected_call_short, 2);

    RuntimeConsolePrint(TALVEX_LITERAL("-- nested regions"));
    RuntimeObject* exception = new_exception(3);
    print_number(TALVEX_LITERAL("raise before the nested region, handler (2 outer, 3 inner): "),
                 raise_nested_regions(exception, 0));
    print_number(TALVEX_LITERAL("raise inside the nested region, handler (2 outer, 3 inner): "),
                 raise_nested_regions(exception, 1));
    print_number(TALVEX_LITERAL("no raise, normal path (1): "),
                 raise_nested_regions(exception, -1));
    print_number(TALVEX_LITERAL("references after the handlers released theirs: "),
                 exception->refCount);
    RuntimeUnlockObject(exception);

    RuntimeConsolePrint(TALVEX_LITERAL("-- a close marker at depth 0"));
    exception = new_exception(4);
    print_number(TALVEX_LITERAL("the handler behind it ran (2): "),
                 raise_past_stray_close(exception));
    RuntimeUnlockObject(exception);

    RuntimeConsolePrint(TALVEX_LITERAL("-- a handler without a variable"));
    exception = new_exception(5);
    print_number(TALVEX_LITERAL("the handler ran (2): "), raise_without_variable(exception));
    print_number(TALVEX_LITERAL("references: the raiser's only: "), exception->refCount);
    RuntimeUnlockObject(exception);

    RuntimeConsolePrint(TALVEX_LITERAL("-- jumps that are no markers, near and short"));
    exception = new_exception(6);
    RuntimeObject* caught = 0;
    print_number(TALVEX_LITERAL("the real handler ran (2; 99 or 97 from a decoy): "),
                 raise_past_jumps(exception, &caught));
    check_caught(caught, exception);
    RuntimeUnlockObject(exception);
    caught = 0;
    print_number(TALVEX_LITERAL("raising nil takes the normal path over the jumps (1): "),
                 raise_past_jumps(0, &caught));

    RuntimeConsolePrint(TALVEX_LITERAL("-- a raise through a C function without handlers"));
    exception = new_exception(7);
    check_caught(raise_protected_call(pass_through, exception), exception);
    RuntimeUnlockObject(exception);

    RuntimeConsolePrint(
        TALVEX_LITERAL("-- a frame over 4096 bytes between the raise and the handler"));
    exception = new_exception(8);
    caught = raise_protected_call(raise_in_big_frame, exception);
    print_flag(TALVEX_LITERAL("the caller's handler caught nothing: "), caught == 0);
    print_number(TALVEX_LITERAL("references: the raiser's only: "), exception->refCount);
    RuntimeUnlockObject(exception);

    RuntimeConsolePrint(TALVEX_LITERAL("-- a clean-up region passes the exception on"));
    exception = new_exception(9);
    g_raised = exception;
    check_caught(raise_protected_call(raise_clean_up_and_reraise, exception), exception);
    RuntimeUnlockObject(exception);

    RuntimeConsolePrint(TALVEX_LITERAL("-- nil"));
    print_flag(TALVEX_LITERAL("re-raising nil reaches no handler: "),
               raise_protected_call((ProtectedBody)(void*)RuntimeReraiseException, 0) == 0);
    print_flag(TALVEX_LITERAL("raising nil reaches no handler: "),
               raise_protected_call((ProtectedBody)(void*)RuntimeRaiseException, 0) == 0);

    RuntimeConsolePrint(TALVEX_LITERAL("-- a raise inside a function that returns a Double"));
    exception = new_exception(10);
    double sum = 0;
    int32_t handled = 0;
    for (int32_t i = 0; i < kDoubleCalls; ++i) {
        double result = raise_call_double(i % 2 ? exception : 0);
        sum += result;
        handled += result < 0;
    }
    print_number(TALVEX_LITERAL("calls: "), kDoubleCalls);
    print_number(TALVEX_LITERAL("handled raises (-1.0 each): "), handled);
    print_number(TALVEX_LITERAL("sum of the results (2.5 without a raise): "), FPToInt(sum));
    print_flag(TALVEX_LITERAL("the x87 stack is empty: "), x87_stack_empty());
    print_number(TALVEX_LITERAL("references: the raiser's only: "), exception->refCount);
    RuntimeUnlockObject(exception);

    RuntimeConsolePrint(TALVEX_LITERAL("-- a raise that finds no handler"));
    exception = new_exception(11);
    RuntimeRaiseException(exception);
    RuntimeConsolePrint(TALVEX_LITERAL("the raise returned to its caller"));
    RuntimeUnlockObject(exception);

    RuntimeConsolePrint(TALVEX_LITERAL("-- done"));
}

/* ---- Called from the regions ---- */

void raise_when(RuntimeObject* exception, int32_t now)
{
    if (now)
        RuntimeRaiseException(exception);
}

void raise_report_big_frame(int32_t handlerRan)
{
    if (handlerRan)
        RuntimeConsolePrint(TALVEX_LITERAL("the large frame's own handler ran"));
    else
        RuntimeConsolePrint(TALVEX_LITERAL("the large frame goes on after the raise"));
}

void raise_report_clean_up(RuntimeObject* variable)
{
    print_flag(TALVEX_LITERAL("the clean-up region's variable holds the exception: "),
               variable == g_raised);
    print_number(TALVEX_LITERAL("  references: "), variable->refCount);
    RuntimeConsolePrint(TALVEX_LITERAL("  it cleans up and re-raises"));
}

/* A raising function that returns a Double: 0.0 would do, any value is
 * left in ST(0) for the handler to pop. */
double raise_in_double(RuntimeObject* exception)
{
    RuntimeRaiseException(exception);
    return 2.5;
}

/* ---- The exception class ---- */

static void exception_finalizer(RuntimeObject* self)
{
    print_number(TALVEX_LITERAL("AppException finalizer: error number "),
                 ((RuntimeExceptionObject*)self)->errorNumber);
}

static void make_exception_class(void)
{
    g_exception_class = RuntimeNewClass(0, 0, 0, 0, 0, 0);
    g_exception_class->name = TALVEX_LITERAL("AppException");
    g_exception_class->objectSize = sizeof(RuntimeExceptionObject);
    g_exception_class->finalizer = exception_finalizer;
}

static RuntimeObject* new_exception(int32_t number)
{
    RuntimeObject* exception = RuntimeNewObject(g_exception_class);
    ((RuntimeExceptionObject*)exception)->errorNumber = number;
    return exception;
}

/* ---- Steps ---- */

static void check_direct_catch(StringRecord* title, RuntimeObject* (*call)(ProtectedBody, void*),
                               int32_t number)
{
    RuntimeConsolePrint(title);
    RuntimeObject* exception = new_exception(number);
    RuntimeObject* caught = call((ProtectedBody)(void*)RuntimeRaiseException, exception);
    check_caught(caught, exception);
    RuntimeExceptionObject const* fields = (RuntimeExceptionObject const*)exception;
    print_flag(TALVEX_LITERAL("Message and Stack stay nil: "), !fields->message && !fields->stack);
    RuntimeUnlockObject(exception);
}

/* The handler's variable holds the exception with a reference of its own
 * besides the raiser's; releasing it leaves the raiser's. */
static void check_caught(RuntimeObject* caught, RuntimeObject* exception)
{
    print_flag(TALVEX_LITERAL("the handler's variable holds the exception: "), caught == exception);
    print_number(TALVEX_LITERAL("references: the raiser's and the variable's: "),
                 exception->refCount);
    RuntimeUnlockObject(caught);
}

static void pass_through(void* exception)
{
    RuntimeConsolePrint(TALVEX_LITERAL("the C function raises"));
    RuntimeRaiseException((RuntimeObject*)exception);
    RuntimeConsolePrint(TALVEX_LITERAL("the C function goes on after the raise and returns"));
}

/* True when no x87 register is in use: every tag empty, the top at 0, no
 * stack fault. A handler that left a value behind fills the stack within
 * eight raises. */
static bool x87_stack_empty(void)
{
    struct { uint32_t control, status, tags, rest[4]; } environment;
    __asm__ __volatile__("fnstenv %0\n\tfldenv %0" : "+m"(environment));
    uint32_t const status = environment.status & 0xFFFF;
    return (environment.tags & 0xFFFF) == 0xFFFF && ((status >> 11) & 7) == 0
        && (status & 0x40) == 0;
}
