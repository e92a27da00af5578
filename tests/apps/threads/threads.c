/* tests/apps/threads/threads.c
 *
 * Language threads in a compiled application, the case chosen by the first
 * argument:
 *   (none)   three threads of priorities 1, 3 and 5 print their turns; a
 *            raise inside a thread is caught there; Kill ends a looping
 *            thread and a waiting one; recursion meets StackOverflowException
 *            inside a thread of a small stack; the lock classes' errors;
 *            timers in single and multiple mode fired by DoEvents;
 *   escape   an exception escapes a thread's Run handler: it is reported,
 *            the main thread goes on, exit code 1;
 *   mutex    a second process (forked) holds a named Mutex; this one waits
 *            for it in Enter;
 *   quit     Quit while a thread loops: the thread is killed first, then the
 *            application ends with Quit's exit code.
 * Each thread body reaches the runtime through protected calls, as compiled
 * code does, so that a raise ends the body where it happens. */
#include "tests/apps/common/app_output.h"
#include "tests/apps/console/console_entry.h"

/* threads_regions.S */
struct RuntimeObject* threads_protected_call(void (*body)(void*), void* argument);

void threadRun(struct RuntimeObject* thread);
void ThreadKill(struct RuntimeObject* thread);
/* The accessors take a parameter before the value, and each call in this file passes 0 for it. */
void ThreadSetPriority(struct RuntimeObject* thread, int32_t parameter, int32_t value);
void ThreadSetStackSize(struct RuntimeObject* thread, int32_t parameter, int32_t value);
int32_t ThreadGetState(struct RuntimeObject* thread, int32_t parameter);
void YieldToNextThread(void);
void RuntimeStackCheck(void);
struct RuntimeObject* TALVGetCurrentThread(struct RuntimeObject* app);
void RuntimeDoEvents(struct RuntimeObject* self, int32_t milliseconds);
void Semaphore_Constructor(struct RuntimeObject* semaphore, int32_t initialCount);
void Semaphore_Signal(struct RuntimeObject* semaphore);
bool Semaphore_TrySignal(struct RuntimeObject* semaphore);
void semaphore_release(struct RuntimeObject* semaphore);
void criticalsection_enter(struct RuntimeObject* section);
void criticalsection_leave(struct RuntimeObject* section);
void MutexContructor(struct RuntimeObject* mutex, StringRecord* name);
void MutexLock(struct RuntimeObject* mutex);
bool MutexTryLock(struct RuntimeObject* mutex);
void MutexUnlock(struct RuntimeObject* mutex);
void timerModeSetter(struct RuntimeObject* timer, int32_t parameter, int32_t value);
void timerPeriodSetter(struct RuntimeObject* timer, int32_t parameter, int32_t value);

int fork(void);
TALVEX_LIBRARY_FUNCTION(fork, "libc.so.6");
int waitpid(int pid, int* status, int options);
TALVEX_LIBRARY_FUNCTION(waitpid, "libc.so.6");
void _exit(int status);
TALVEX_LIBRARY_FUNCTION(_exit, "libc.so.6");
int pipe(int ends[2]);
TALVEX_LIBRARY_FUNCTION(pipe, "libc.so.6");
int read(int descriptor, void* bytes, unsigned count);
TALVEX_LIBRARY_FUNCTION(read, "libc.so.6");
int write(int descriptor, void const* bytes, unsigned count);
TALVEX_LIBRARY_FUNCTION(write, "libc.so.6");
int getpid(void);
TALVEX_LIBRARY_FUNCTION(getpid, "libc.so.6");

/* The state that the waits below take as the end of a thread. */
enum { kNotRunning = 4 };

/* A thread of the image's own subclass: Run calls the body with the
 * object, and the object carries a number for it. */
typedef struct AppThread {
    /* Must stay first: the casts between AppThread and RuntimeObject rely on both having the same
       address. This member and the next three repeat the layout of the runtime's own Thread, so
       they may not be moved or resized. */
    struct RuntimeObject header;
    void* record;          /* +24 */
    int32_t stackSize;     /* +28 */
    int32_t priority;      /* +32 */
    /* The subclass's own fields start here, after the base's at +36, with value at +40. That makes
       44 bytes with four-byte pointers, the size that threads_run gives the class. */
    void (*body)(struct AppThread* self);
    int32_t value;
} AppThread;

/* The 40 bytes of fields cover the runtime's own Timer data behind the 24-byte header, which puts
   fired at +64. The timer's mode lies inside them, at +28. */
typedef struct AppTimer {
    struct RuntimeObject header;
    uint8_t fields[40];
    int32_t fired;
} AppTimer;

/* The application object, set in threads_run before a case starts; TALVGetCurrentThread and
   RuntimeDoEvents need it. */
static struct RuntimeObject* g_app;
/* Both classes are built once in threads_run, before the first new_thread or timer uses them. */
static RuntimeClass* g_thread_class;
static RuntimeClass* g_timer_class;
/* One letter for each turn, in the order in which the threads and the main thread got them. At
   most 255 letters are kept, so the last byte stays free for the terminator. */
static char g_turns[256];
static int g_turn_count;
/* The section that waiter blocks on. It is global because enter_section is called with a null
   argument. */
static struct RuntimeObject* g_section;

static int32_t threads_run(struct RuntimeObject* self, ArrayObject* args);

int32_t threads_entry(void)
{
    return run_console_app(threads_run, 0);
}

/* The Run handler of the subclass. It reads body from the object, so body has to be set before
   threadRun; when body returns, Run is over. */
static void thread_run_event(struct RuntimeObject* self)
{
    AppThread* thread = (AppThread*)self;
    thread->body(thread);
}

static void timer_action_event(struct RuntimeObject* self)
{
    ++((AppTimer*)self)->fired;
}

/* Builds a class with exactly the base's table sizes, so it adds no methods or events of its own,
   and then replaces the name, the instance size and the first event. The size has to cover the
   base's fields as well as the new ones. */
static RuntimeClass* subclass(StringRecord* baseName, StringRecord* name, int32_t size, void* event)
{
    RuntimeClass* base = RuntimeLookupClass(baseName);
    RuntimeClass* theClass = RuntimeNewClass(base, base->methodCount, base->interfaceCount, base->eventCount,
                                             base->accessorCount, base->propertyCount);
    theClass->name = name;
    theClass->objectSize = size;
    /* Slot 0 is the one event that these subclasses handle: Run for a Thread, the action for a
       Timer. */
    theClass->eventTable[0].vector = event;
    return theClass;
}

/* Makes the thread but does not start it, so that a caller can still change it, as overflow_stack
   does with the stack size. The caller owns the reference. */
static AppThread* new_thread(void (*body)(AppThread*), int32_t priority, int32_t value)
{
    AppThread* thread = (AppThread*)RuntimeNewObject(g_thread_class);
    thread->body = body;
    thread->value = value;
    ThreadSetPriority(&thread->header, 0, priority);
    return thread;
}

/* Constructors with arguments are left to the caller: Semaphore and Mutex objects get theirs in a
   separate call, while a CriticalSection is used as it comes. */
static struct RuntimeObject* new_object(StringRecord* className)
{
    return RuntimeNewObject(RuntimeLookupClass(className));
}

/* Gives up the turn on every pass so that the thread can run to its end. The loop has no limit, so
   it suits only threads that end by themselves. */
static void wait_for_end(AppThread* thread)
{
    while (ThreadGetState(&thread->header, 0) != kNotRunning)
        YieldToNextThread();
}

/* Takes over the exception's reference, so the caller must not touch it afterwards. Nil means that
   the protected call ended without a raise and prints "nothing". The message may be nil too and is
   then left out. */
static void print_caught(StringRecord* label, struct RuntimeObject* exception)
{
    if (!exception) {
        print_text(label, TALVEX_LITERAL("nothing"));
        return;
    }
    print_text(label, exception->classPtr->name);
    RuntimeExceptionObject* fields = (RuntimeExceptionObject*)exception;
    if (fields->message)
        print_text(TALVEX_LITERAL("  message: "), fields->message);
    print_number(TALVEX_LITERAL("  error number: "), fields->errorNumber);
    RuntimeUnlockObject(exception);
}

/* Gives YieldToNextThread the signature that threads_protected_call expects. A Kill reaches a
   yielding thread as an exception out of this call. */
static void call_yield(void* unused)
{
    (void)unused;
    YieldToNextThread();
}

/* ---- turns by priority */

static void turn_taker(AppThread* self)
{
    /* Writing the letter before the yield makes the buffer a record of the scheduling order.
       Undisturbed, the three threads add 3 * 12 = 36 letters. */
    for (int i = 0; i < 12; ++i) {
        if (g_turn_count < (int)sizeof g_turns - 1)
            g_turns[g_turn_count++] = (char)self->value;
        if (threads_protected_call(call_yield, 0))
            return;
    }
}

static void show_turns(void)
{
    AppThread* a = new_thread(turn_taker, 1, 'a');
    AppThread* b = new_thread(turn_taker, 3, 'b');
    AppThread* c = new_thread(turn_taker, 5, 'c');
    threadRun(&a->header);
    threadRun(&b->header);
    threadRun(&c->header);
    /* The main thread takes turns as well and notes an 'm' for each, until all three threads have
       ended. How many there are depends on how often the scheduler comes back to it. */
    while (ThreadGetState(&a->header, 0) != kNotRunning || ThreadGetState(&b->header, 0) != kNotRunning
           || ThreadGetState(&c->header, 0) != kNotRunning) {
        if (g_turn_count < (int)sizeof g_turns - 1)
            g_turns[g_turn_count++] = 'm';
        YieldToNextThread();
    }
    /* g_turn_count stops at 255, so the terminator lands on the last byte at worst. */
    g_turns[g_turn_count] = 0;
    StringRecord* turns = StringFromCString(g_turns);
    print_text(TALVEX_LITERAL("turns (a=1, b=3, c=5, m=main): "), turns);
    RuntimeUnlockString(turns);
    RuntimeUnlockObject(&a->header);
    RuntimeUnlockObject(&b->header);
    RuntimeUnlockObject(&c->header);
}

/* ---- raises inside threads */

static void raise_bounds(void* unused)
{
    (void)unused;
    RaiseOutOfBoundsException();
}

/* The raise ends only raise_bounds; the protected call returns the exception and this body goes on
   to its next line. */
static void catcher(AppThread* self)
{
    (void)self;
    print_caught(TALVEX_LITERAL("caught in the thread: "), threads_protected_call(raise_bounds, 0));
    /* Returns a reference that has to be released, even though it is compared only by address. */
    struct RuntimeObject* current = TALVGetCurrentThread(g_app);
    print_flag(TALVEX_LITERAL("CurrentThread is the thread: "), current == &self->header);
    RuntimeUnlockObject(current);
}

/* Has no exit but an exception out of the yield, which is how Kill and Quit end it. Returning
   after the print lets Run finish. */
static void looper(AppThread* self)
{
    (void)self;
    for (;;) {
        struct RuntimeObject* exception = threads_protected_call(call_yield, 0);
        if (exception) {
            print_caught(TALVEX_LITERAL("the looping thread ends by "), exception);
            return;
        }
    }
}

static void enter_section(void* unused)
{
    (void)unused;
    criticalsection_enter(g_section);
}

/* Runs while the main thread holds g_section, so the enter blocks until Kill raises out of it. Had
   the section been free, this would print "nothing". */
static void waiter(AppThread* self)
{
    (void)self;
    print_caught(TALVEX_LITERAL("the waiting thread ends by "), threads_protected_call(enter_section, 0));
}

static void kill_threads(void)
{
    AppThread* catching = new_thread(catcher, 5, 0);
    threadRun(&catching->header);
    wait_for_end(catching);
    RuntimeUnlockObject(&catching->header);

    AppThread* looping = new_thread(looper, 5, 0);
    threadRun(&looping->header);
    /* Gives the looping thread a turn before the Kill, so that it is ended inside its loop. */
    YieldToNextThread();
    ThreadKill(&looping->header);
    print_number(TALVEX_LITERAL("after Kill the looping thread's state is "), ThreadGetState(&looping->header, 0));
    RuntimeUnlockObject(&looping->header);

    g_section = new_object(TALVEX_LITERAL("CriticalSection"));
    /* Taken before the waiter starts; otherwise the waiter would enter at once and there would be
       no waiting thread to kill. */
    criticalsection_enter(g_section);
    AppThread* waiting = new_thread(waiter, 5, 0);
    threadRun(&waiting->header);
    /* Shows the state of a blocked thread, to compare with the one printed after the Kill. */
    print_number(TALVEX_LITERAL("the waiting thread's state is "), ThreadGetState(&waiting->header, 0));
    ThreadKill(&waiting->header);
    print_number(TALVEX_LITERAL("after Kill the waiting thread's state is "), ThreadGetState(&waiting->header, 0));
    criticalsection_leave(g_section);   /* its queue no longer holds the killed thread */
    RuntimeConsolePrint(TALVEX_LITERAL("the section was left with nobody waiting"));
    RuntimeUnlockObject(&waiting->header);
    RuntimeUnlockObject(g_section);
}

/* ---- the stack checker */

static int32_t g_depth;
/* Each level of recurse overwrites this with the result of its own check, so it ends up holding
   the exception that stopped the descent. deep prints and releases it. */
static struct RuntimeObject* g_overflow;

static void check_stack(void* unused)
{
    (void)unused;
    RuntimeStackCheck();
}

/* Checks the stack before going a level deeper, so the exception comes back at the deepest level
   and the others simply return. With at least 200 bytes a level, a stack of 65536 bytes is used up
   in fewer than 328 levels. */
static void recurse(int32_t depth)
{
    volatile char frame[200];
    frame[0] = (char)depth;
    g_overflow = threads_protected_call(check_stack, 0);
    if (g_overflow) {
        g_depth = depth;
        return;
    }
    /* frame is read after this call, so it is not a tail call that could reuse the frame: each
       level keeps its 200 bytes on the stack. */
    recurse(depth + 1);
    (void)frame[0];
}

static void deep(AppThread* self)
{
    (void)self;
    recurse(1);
    /* A lower bound rather than an exact depth, since the bytes used by a level depend on how the
       code is compiled. */
    print_flag(TALVEX_LITERAL("deep recursion stopped: "), g_depth > 50);
    print_caught(TALVEX_LITERAL("the recursion met "), g_overflow);
}

static void overflow_stack(void)
{
    AppThread* thread = new_thread(deep, 5, 0);
    /* Set before threadRun, because the thread needs its stack from the moment it starts. */
    ThreadSetStackSize(&thread->header, 0, 65536);
    threadRun(&thread->header);
    wait_for_end(thread);
    RuntimeUnlockObject(&thread->header);
}

/* ---- lock errors */

static struct RuntimeObject* g_lock;

/* This and the next three functions give the lock calls the signature for a protected call. They
   work on g_lock, which must hold an object of the matching class at that moment. */
static void release_semaphore(void* unused)
{
    (void)unused;
    semaphore_release(g_lock);
}

static void leave_section(void* unused)
{
    (void)unused;
    criticalsection_leave(g_lock);
}

static void unlock_mutex(void* unused)
{
    (void)unused;
    MutexUnlock(g_lock);
}

static void bad_count(void* unused)
{
    (void)unused;
    Semaphore_Constructor(g_lock, 0);
}

static void lock_errors(void)
{
    g_lock = new_object(TALVEX_LITERAL("Semaphore"));
    /* With a count of 2, Signal takes the first unit, the next TrySignal the second, and the one
       after that finds none left. The labels count Signal as the first. */
    Semaphore_Constructor(g_lock, 2);
    Semaphore_Signal(g_lock);
    print_flag(TALVEX_LITERAL("second TrySignal: "), Semaphore_TrySignal(g_lock));
    print_flag(TALVEX_LITERAL("third TrySignal: "), Semaphore_TrySignal(g_lock));
    /* These give back the two units taken, so the count is at its initial 2 again and one more
       Release is an error. */
    semaphore_release(g_lock);
    semaphore_release(g_lock);
    print_caught(TALVEX_LITERAL("a third Release: "), threads_protected_call(release_semaphore, 0));
    /* Runs the constructor a second time on the same object, which is not used again after this
       except to be released. */
    print_caught(TALVEX_LITERAL("initialCount 0: "), threads_protected_call(bad_count, 0));
    RuntimeUnlockObject(g_lock);

    g_lock = new_object(TALVEX_LITERAL("CriticalSection"));
    print_caught(TALVEX_LITERAL("Leave without Enter: "), threads_protected_call(leave_section, 0));
    RuntimeUnlockObject(g_lock);

    g_lock = new_object(TALVEX_LITERAL("Mutex"));
    /* A null name makes a Mutex without a name, for this process alone. */
    MutexContructor(g_lock, 0);
    print_caught(TALVEX_LITERAL("Mutex Leave without Enter: "), threads_protected_call(unlock_mutex, 0));
    print_flag(TALVEX_LITERAL("Mutex TryEnter: "), MutexTryLock(g_lock));
    /* The owner asks again while it still holds the Mutex; the two Unlocks below answer the two
       TryLocks. */
    print_flag(TALVEX_LITERAL("Mutex TryEnter again by its owner: "), MutexTryLock(g_lock));
    MutexUnlock(g_lock);
    MutexUnlock(g_lock);
    RuntimeUnlockObject(g_lock);
}

/* ---- timers */

static void timers(void)
{
    AppTimer* single = (AppTimer*)RuntimeNewObject(g_timer_class);
    AppTimer* multiple = (AppTimer*)RuntimeNewObject(g_timer_class);
    AppTimer* off = (AppTimer*)RuntimeNewObject(g_timer_class);
    /* Each period is set before its mode, so a timer already has its interval when the mode turns
       it on. */
    timerPeriodSetter(&single->header, 0, 20);
    timerModeSetter(&single->header, 0, 1);
    timerPeriodSetter(&multiple->header, 0, 10);
    timerModeSetter(&multiple->header, 0, 2);
    /* Gets the shortest period but no mode, so a count above 0 would show that a timer fires
       without being turned on. */
    timerPeriodSetter(&off->header, 0, 1);
    /* Stops at the fourth firing or after 1000 calls, so a timer that never fires gives a wrong
       count in the output and not a hang. */
    for (int i = 0; i < 1000 && multiple->fired < 4; ++i)
        RuntimeDoEvents(g_app, 5);
    for (int i = 0; i < 1000 && single->fired < 1; ++i)
        RuntimeDoEvents(g_app, 5);
    /* Waits longer than the single timer's period of 20, so a second firing, which that mode rules
       out, would have time to show up in the count. */
    RuntimeDoEvents(g_app, 30);
    RuntimeDoEvents(g_app, 1);
    print_number(TALVEX_LITERAL("single timer fired: "), single->fired);
    /* Reads the mode straight from the object at +28, four bytes into AppTimer's fields, to show
       what the runtime left there after the single firing. */
    print_number(TALVEX_LITERAL("single timer mode now: "), *(int32_t*)((char*)single + 28));
    print_flag(TALVEX_LITERAL("multiple timer fired at least 4 times: "), multiple->fired >= 4);
    print_number(TALVEX_LITERAL("timer in mode off fired: "), off->fired);
    RuntimeUnlockObject(&single->header);
    RuntimeUnlockObject(&multiple->header);
    RuntimeUnlockObject(&off->header);
}

/* ---- an exception that escapes a thread */

static void escaper(AppThread* self)
{
    (void)self;
    RuntimeConsolePrint(TALVEX_LITERAL("the thread raises"));
    /* Raised outside any protected call, unlike in catcher, so nothing in the body stops it and it
       leaves the Run handler. */
    RaiseOutOfBoundsException();
}

static void escape(void)
{
    AppThread* thread = new_thread(escaper, 5, 0);
    threadRun(&thread->header);
    /* Ends even though the body never returned normally: a thread whose exception escaped also
       reaches kNotRunning. */
    wait_for_end(thread);
    RuntimeConsolePrint(TALVEX_LITERAL("the main thread goes on"));
    RuntimeUnlockObject(&thread->header);
}

/* ---- a Mutex held by another process */

static void contend(void)
{
    /* The name is this process's own, so parallel runs never meet. */
    char name[32] = "talvex_app_mutex_";
    int pid = getpid();
    /* The length of "talvex_app_mutex_", so the digits overwrite its terminator. Ten digits at
       most bring the name to 27 characters, within the 32 bytes. */
    int n = 17;
    char digits[12];
    int d = 0;
    do {
        /* The digits come out last one first: 1234 is stored as 4, 3, 2, 1, and the loop below
           copies them backwards. The do loop gives a pid of 0 one digit as well. */
        digits[d++] = (char)('0' + pid % 10);
        pid /= 10;
    } while (pid);
    while (d)
        name[n++] = digits[--d];
    name[n] = 0;
    /* Made before the fork, so both processes use the same name; a getpid in the child would give
       another one. */
    StringRecord* text = StringFromCString(name);
    /* The child holds the Mutex until this process has looked. */
    int locked[2], looked[2];
    char byte = 0;
    /* The pipes have to exist before the fork for both processes to share them. One byte through
       each is the whole signal; its value is not looked at. */
    if (pipe(locked) != 0 || pipe(looked) != 0)
        return;
    int child = fork();
    if (child == 0) {
        struct RuntimeObject* held = new_object(TALVEX_LITERAL("Mutex"));
        MutexContructor(held, text);
        MutexLock(held);
        /* Sent only once the Mutex is held, so the parent cannot look too early. The read that
           follows keeps it held until the parent has looked. */
        write(locked[1], &byte, 1);
        read(looked[0], &byte, 1);
        MutexUnlock(held);
        /* Ends the child here, without the exit handlers and buffered output it inherited, and
           keeps it from running on into the parent's part. */
        _exit(0);
    }
    read(locked[0], &byte, 1);
    struct RuntimeObject* mutex = new_object(TALVEX_LITERAL("Mutex"));
    MutexContructor(mutex, text);
    /* A failed TryLock is the proof that the other process holds the Mutex. If it succeeds after
       all, it is undone at once, so that the lock below starts from the same state. */
    bool held = !MutexTryLock(mutex);
    if (!held)
        MutexUnlock(mutex);
    print_flag(TALVEX_LITERAL("the other process holds the Mutex: "), held);
    /* Has to come before MutexLock: the child keeps the Mutex until this byte arrives, so in the
       other order each process would wait for the other. */
    write(looked[1], &byte, 1);
    MutexLock(mutex);
    RuntimeConsolePrint(TALVEX_LITERAL("entered once the other process left"));
    MutexUnlock(mutex);
    int status = -1;
    waitpid(child, &status, 0);
    /* This is the raw wait status, which is 0 for a child that ended with _exit(0). It stays -1 if
       waitpid fails. */
    print_number(TALVEX_LITERAL("the other process ended with "), status);
    RuntimeUnlockObject(mutex);
    RuntimeUnlockString(text);
}

/* The setup comes first because every case needs the thread class. An argument that matches none
   of the three names runs the full set, just as no argument does. */
static int32_t threads_run(struct RuntimeObject* self, ArrayObject* args)
{
    g_app = self;
    g_thread_class = subclass(TALVEX_LITERAL("Thread"), TALVEX_LITERAL("AppThread"), sizeof(AppThread),
                              (void*)thread_run_event);
    g_timer_class = subclass(TALVEX_LITERAL("Timer"), TALVEX_LITERAL("AppTimer"), sizeof(AppTimer),
                             (void*)timer_action_event);
    char const* mode = console_argument(args, 1);
    if (same_text(mode, "escape")) {
        escape();
    } else if (same_text(mode, "mutex")) {
        contend();
    } else if (same_text(mode, "quit")) {
        AppThread* looping = new_thread(looper, 5, 0);
        threadRun(&looping->header);
        RuntimeConsolePrint(TALVEX_LITERAL("Quit while a thread loops"));
        /* The call comes back here, so the thread's state after Quit can still be printed. The
           looping thread reports its own end through looper. */
        TL_ApplicationQuit(3);
        print_number(TALVEX_LITERAL("after Quit the looping thread's state is "),
                     ThreadGetState(&looping->header, 0));
        RuntimeUnlockObject(&looping->header);
    } else {
        show_turns();
        kill_threads();
        overflow_stack();
        lock_errors();
        timers();
    }
    /* Each case comes back to this line, even contend when it gives up for lack of a pipe. The
       forked child does not: it has left through _exit. */
    RuntimeConsolePrint(TALVEX_LITERAL("Run returns"));
    /* 0 in every case; the exit codes of the escape and quit cases do not come from this value. */
    return 0;
}
