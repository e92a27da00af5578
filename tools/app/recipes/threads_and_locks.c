/* tools/app/recipes/threads_and_locks.c: worker threads made from C share a
 * Dictionary under a CriticalSection; a Semaphore lets two of them work at
 * once, and a Mutex is tried while another thread holds it. */
#include "tools/app/talvex_app.h"

/* An object of our subclass of Thread: Thread's own fields, then ours. */
typedef struct Worker {
    RuntimeObject header;
    uint8_t threadFields[12];   /* +24: the running record, StackSize, Priority */
    int32_t number;             /* +36 */
} Worker;

enum { kThreadNotRunning = 4, kWorkers = 3, kRounds = 5 };

static RuntimeObject* g_shared;    /* the Dictionary: "total", and one key a worker */
static RuntimeObject* g_section;   /* the CriticalSection that guards "total" */
static RuntimeObject* g_slots;     /* a Semaphore of two */
static RuntimeObject* g_mutex;
static int32_t g_working, g_most_working;

static void worker_run(RuntimeObject* self);
static void print_number(char const* label, int32_t value);

void talvex_main(void)
{
    RuntimeInit();
    RuntimeInitExternalClasses();

    /* The subclass: Thread's tables, our size, and Run (event 0) hooked. */
    RuntimeClass* thread = RuntimeLookupClass(TALVEX_LITERAL("Thread"));
    RuntimeClass* workerClass = RuntimeNewClass(thread, thread->methodCount, thread->interfaceCount,
                                                thread->eventCount, thread->accessorCount,
                                                thread->propertyCount);
    workerClass->name = TALVEX_LITERAL("Worker");
    workerClass->objectSize = sizeof(Worker);
    workerClass->eventTable[0].vector = (void*)worker_run;

    /* A Dictionary, a CriticalSection and a Mutex are ready when made; a
     * Semaphore's Constructor takes its count (1 without it). */
    g_shared = RuntimeNewObject(RuntimeLookupClass(TALVEX_LITERAL("Dictionary")));
    g_section = RuntimeNewObject(RuntimeLookupClass(TALVEX_LITERAL("CriticalSection")));
    g_slots = RuntimeNewObject(RuntimeLookupClass(TALVEX_LITERAL("Semaphore")));
    Semaphore_Constructor(g_slots, 2);
    g_mutex = RuntimeNewObject(RuntimeLookupClass(TALVEX_LITERAL("Mutex")));
    MutexContructor(g_mutex, TALVEX_LITERAL("threads_and_locks recipe"));
    MutexLock(g_mutex);   /* the main thread holds it while the workers run */

    /* Run starts each thread at once; it runs until it yields or waits. */
    Worker* workers[kWorkers];
    for (int32_t i = 0; i < kWorkers; ++i) {
        workers[i] = (Worker*)RuntimeNewObject(workerClass);
        workers[i]->number = i + 1;
        threadRun(&workers[i]->header);
    }
    for (int32_t i = 0; i < kWorkers; ++i)
        while (ThreadGetState(&workers[i]->header, 0) != kThreadNotRunning)
            YieldToNextThread();
    MutexUnlock(g_mutex);

    /* Keys and values are Variants; DictionaryLookup gives the value with a
     * reference of its own, or the default. */
    RuntimeObject* key = stringToVariant(TALVEX_LITERAL("total"));
    RuntimeObject* total = DictionaryLookup(g_shared, key, 0);
    print_number("total: ", VariantToInt32(total));
    RuntimeUnlockObject(total);
    RuntimeUnlockObject(key);
    print_number("keys: ", dictionaryCount(g_shared, 0));
    print_number("most workers at once: ", g_most_working);
    for (int32_t i = 1; i <= kWorkers; ++i) {
        key = intToVariant(i);
        RuntimeObject* result = DictionaryLookup(g_shared, key, 0);
        StringRecord* text = VariantToString(result);
        RuntimeConsolePrint(text);
        RuntimeUnlockString(text);
        RuntimeUnlockObject(result);
        RuntimeUnlockObject(key);
    }

    for (int32_t i = 0; i < kWorkers; ++i)
        RuntimeUnlockObject(&workers[i]->header);
    RuntimeUnlockObject(g_mutex);
    RuntimeUnlockObject(g_slots);
    RuntimeUnlockObject(g_section);
    RuntimeUnlockObject(g_shared);
}

/* Each worker adds 1 to "total" kRounds times, yielding inside the section
 * between its read and its write: no other worker enters meanwhile, so no
 * addition is lost. */
static void worker_run(RuntimeObject* self)
{
    Worker* worker = (Worker*)self;
    Semaphore_Signal(g_slots);   /* takes a slot; waits while both are taken */
    if (++g_working > g_most_working)
        g_most_working = g_working;
    bool mutexFree = MutexTryLock(g_mutex);   /* false: the main thread holds it */
    for (int32_t round = 0; round < kRounds; ++round) {
        criticalsection_enter(g_section);
        RuntimeObject* key = stringToVariant(TALVEX_LITERAL("total"));
        RuntimeObject* zero = intToVariant(0);
        RuntimeObject* before = DictionaryLookup(g_shared, key, zero);
        YieldToNextThread();
        RuntimeObject* after = intToVariant(VariantToInt32(before) + 1);
        dictionaryValueSetter(g_shared, key, after);   /* takes references of its own */
        RuntimeUnlockObject(after);
        RuntimeUnlockObject(before);
        RuntimeUnlockObject(zero);
        RuntimeUnlockObject(key);
        criticalsection_leave(g_section);
        YieldToNextThread();
    }
    if (mutexFree)
        MutexUnlock(g_mutex);
    --g_working;
    semaphore_release(g_slots);   /* gives the slot back */

    RuntimeObject* key = intToVariant(worker->number);
    StringRecord* number = StringStrInt32(worker->number);
    StringRecord* text = RuntimeAddString(TALVEX_LITERAL("worker "), number);
    RuntimeUnlockString(number);
    StringRecord* line = RuntimeAddString(text, mutexFree ? TALVEX_LITERAL(": done, and it had the mutex")
                                                          : TALVEX_LITERAL(": done; the mutex was held"));
    RuntimeObject* value = stringToVariant(line);
    dictionaryValueSetter(g_shared, key, value);
    RuntimeUnlockObject(value);
    RuntimeUnlockString(line);
    RuntimeUnlockString(text);
    RuntimeUnlockObject(key);
}

/* Prints the label and the number. */
static void print_number(char const* label, int32_t value)
{
    StringRecord* text = StringFromCString(label);
    StringRecord* number = StringStrInt32(value);
    StringRecord* line = RuntimeAddString(text, number);
    RuntimeConsolePrint(line);
    RuntimeUnlockString(line);
    RuntimeUnlockString(number);
    RuntimeUnlockString(text);
}
