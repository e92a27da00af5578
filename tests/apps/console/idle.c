/* tests/apps/console/idle.c
 *
 * DoEvents and the application's pollable objects. Ticker, a class of the
 * image's own, implements _Pollable; Plain does not. A Ticker added twice
 * is polled twice per pass (from the last record to the first) and one
 * _RemovePollableObject removes both records; a Plain can be added and
 * polling it does nothing; a Ticker that removes itself while polled does
 * not keep the others from their poll; an exception that escapes _Poll is
 * reported once on standard error, ends that pass, and the application goes
 * on running, passes included; after the report the exit code is 1. */
#include "tests/apps/common/app_output.h"
#include "tests/apps/console/console_entry.h"

void RuntimeDoEvents(struct RuntimeObject* self, int32_t milliseconds);
void* ApplicationAddPollableObject(struct RuntimeObject* self, struct RuntimeObject* item);
void ApplicationRemovePollableObject(struct RuntimeObject* self, struct RuntimeObject* item);

enum { kRemoveSelf = 1, kRaise = 2 };

typedef struct Ticker {
    struct RuntimeObject header;
    int32_t id;       /* +24 */
    int32_t action;   /* +28 */
} Ticker;

static struct RuntimeObject* g_app;
static RuntimeClass* g_ticker;

static int32_t idle_run(struct RuntimeObject* self, ArrayObject* args);

int32_t idle_entry(void)
{
    return run_console_app(idle_run, 0);
}

static void ticker_poll(struct RuntimeObject* self)
{
    Ticker* ticker = (Ticker*)self;
    print_number(TALVEX_LITERAL("  poll "), ticker->id);
    if (ticker->action == kRemoveSelf) {
        ApplicationRemovePollableObject(g_app, self);
    } else if (ticker->action == kRaise) {
        struct RuntimeObject* error = RuntimeNewObject(RuntimeLookupClass(TALVEX_LITERAL("RuntimeException")));
        RuntimeRaiseException(error);
        RuntimeUnlockObject(error);
        return;
    }
}

static void make_classes(void)
{
    g_ticker = RuntimeNewClass(0, 0, 1, 0, 0, 0);
    g_ticker->name = TALVEX_LITERAL("Ticker");
    g_ticker->objectSize = sizeof(Ticker);
    MethodEntry* poll = RuntimeNewVtable(1);
    poll[0].function = (void*)ticker_poll;
    poll[0].signature = TALVEX_LITERAL("_Poll%%o<Ticker>");
    g_ticker->interfaceTable[0].interfaceClass = RuntimeLookupClass(TALVEX_LITERAL("_Pollable"));
    g_ticker->interfaceTable[0].methodCount = 1;
    g_ticker->interfaceTable[0].methodTable = poll;
}

static struct RuntimeObject* new_ticker(int32_t id)
{
    struct RuntimeObject* object = RuntimeNewObject(g_ticker);
    ((Ticker*)object)->id = id;
    ((Ticker*)object)->action = 0;
    return object;
}

static void pass(StringRecord* title)
{
    RuntimeConsolePrint(title);
    RuntimeDoEvents(g_app, -1);
}

static int32_t idle_run(struct RuntimeObject* self, ArrayObject* args)
{
    (void)args;
    g_app = self;
    make_classes();
    struct RuntimeObject* one = new_ticker(1);
    struct RuntimeObject* two = new_ticker(2);
    RuntimeClass* plainClass = RuntimeNewClass(0, 0, 0, 0, 0, 0);
    plainClass->name = TALVEX_LITERAL("Plain");
    plainClass->objectSize = 24;
    struct RuntimeObject* plain = RuntimeNewObject(plainClass);

    ApplicationAddPollableObject(self, one);
    ApplicationAddPollableObject(self, two);
    ApplicationAddPollableObject(self, one);
    ApplicationAddPollableObject(self, plain);
    pass(TALVEX_LITERAL("pass: 1 twice, 2 once, a Plain"));
    ApplicationRemovePollableObject(self, one);
    pass(TALVEX_LITERAL("pass: 1 removed"));

    ((Ticker*)two)->action = kRemoveSelf;
    ApplicationAddPollableObject(self, one);
    struct RuntimeObject* three = new_ticker(3);
    ApplicationAddPollableObject(self, three);
    pass(TALVEX_LITERAL("pass: 2 removes itself"));
    pass(TALVEX_LITERAL("pass: without 2"));

    ((Ticker*)three)->action = kRaise;
    pass(TALVEX_LITERAL("pass: 3 raises, 1 waits for the next pass"));
    RuntimeConsolePrint(TALVEX_LITERAL("DoEvents returned"));
    pass(TALVEX_LITERAL("pass: 3 raises again, no second report"));
    ((Ticker*)three)->action = 0;
    pass(TALVEX_LITERAL("pass: 3 quiet"));

    ApplicationRemovePollableObject(self, one);
    ApplicationRemovePollableObject(self, three);
    ApplicationRemovePollableObject(self, plain);
    pass(TALVEX_LITERAL("pass: none left"));
    RuntimeUnlockObject(one);
    RuntimeUnlockObject(two);
    RuntimeUnlockObject(three);
    RuntimeUnlockObject(plain);
    RuntimeConsolePrint(TALVEX_LITERAL("Run returns"));
    return 0;
}
