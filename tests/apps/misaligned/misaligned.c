/* tests/apps/misaligned/misaligned.c
 *
 * Compiled code keeps the stack only 4-byte aligned. Calls entry points of
 * the string, object, raise, resource and output parts of the runtime with
 * ESP 4, 8 and 12 bytes off a 16-byte boundary (misaligned_call.S) and
 * prints what they give back: a runtime function that kept SSE values in
 * stack slots it took to be aligned would fault here. A raise from a
 * misaligned call must still reach the handler after that call. */
#include "tests/apps/common/app_output.h"

/* Repeats the same five groups of runtime calls at three stack offsets. Each group packs its
   arguments into an array of 32-bit words and goes through call, which reports and releases any
   exception; raise uses misaligned_call directly because it expects one. The groups share g_class,
   which objects creates on the first pass and raise then needs, so objects has to run before
   raise. */
uint32_t misaligned_call(void* function, int32_t offset, int32_t count, uint32_t const* arguments,
                         RuntimeObject** caught);
uint32_t misaligned_probe(void);
StringRecord* RuntimeGetTextFileFromResourceManager(int32_t id);

static uint32_t call(void* function, int32_t offset, int32_t count, uint32_t const* arguments);
static void strings(int32_t offset);
static void objects(int32_t offset);
static void raise(int32_t offset);
static void resources(int32_t offset);
static void output(int32_t offset);

/* Made once and kept for all the passes. */
static RuntimeClass* g_class;
static int32_t g_finalized;

/* Each argument is one stack word. Pointers fit because the image is 32-bit; a Double or 64-bit
   integer would need two entries. */
#define ARGUMENT(value) ((uint32_t)(value))
#define FUNCTION(name) ((void*)(name))

void misaligned_entry(void)
{
    /* The offsets are 4, 8 and 12; 16 would be aligned again. */
    for (int32_t offset = 4; offset <= 12; offset += 4) {
        /* The number comes from the probe and not from the loop, so the heading shows the offset
           the callee really had. */
        print_number(TALVEX_LITERAL("-- ESP below a 16-byte boundary by "),
                     (int32_t)call(FUNCTION(misaligned_probe), offset, 0, 0));
        strings(offset);
        objects(offset);
        raise(offset);
        resources(offset);
        output(offset);
    }
    RuntimeConsolePrint(TALVEX_LITERAL("-- done"));
}

/* A misaligned call that must not raise. */
static uint32_t call(void* function, int32_t offset, int32_t count, uint32_t const* arguments)
{
    /* Starts as null so that a call without a raise can be told from one with it. */
    RuntimeObject* caught = 0;
    uint32_t result = misaligned_call(function, offset, count, arguments, &caught);
    if (caught) {
        RuntimeConsolePrint(TALVEX_LITERAL("unexpected raise"));
        RuntimeUnlockObject(caught);
    }
    return result;
}

static void strings(int32_t offset)
{
    uint32_t pair[2] = { ARGUMENT(TALVEX_LITERAL("joined ")), ARGUMENT(TALVEX_LITERAL("text")) };
    /* Pointers come back as a plain 32-bit result and are cast to their type here. */
    StringRecord* joined = (StringRecord*)call(FUNCTION(RuntimeAddString), offset, 2, pair);
    print_text(TALVEX_LITERAL("RuntimeAddString: "), joined);

    uint32_t one[1] = { ARGUMENT(joined) };
    uint16_t* wide = (uint16_t*)call(FUNCTION(StringToWString), offset, 1, one);
    /* The slot keeps the wide string through the next two calls: one converts it back, the other
       releases it. */
    one[0] = ARGUMENT(wide);
    StringRecord* back = (StringRecord*)call(FUNCTION(StringFromWString), offset, 1, one);
    print_text(TALVEX_LITERAL("StringToWString and back: "), back);
    RuntimeUnlockString(back);
    call(FUNCTION(UnlockWString), offset, 1, one);

    /* joined is still held here, and is released only after the C string taken from it has been
       copied. */
    one[0] = ARGUMENT(joined);
    char const* bytes = (char const*)call(FUNCTION(StringToCString), offset, 1, one);
    one[0] = ARGUMENT(bytes);
    StringRecord* copy = (StringRecord*)call(FUNCTION(StringFromCString), offset, 1, one);
    print_text(TALVEX_LITERAL("StringToCString and back: "), copy);
    RuntimeUnlockString(copy);

    /* The slot last held the C string, so it must be set to joined again before the release. */
    one[0] = ARGUMENT(joined);
    call(FUNCTION(RuntimeUnlockString), offset, 1, one);
}

static void finalizer(RuntimeObject* self)
{
    (void)self;
    ++g_finalized;
}

static void objects(int32_t offset)
{
    if (!g_class) {
        uint32_t counts[6] = { 0, 0, 0, 0, 0, 0 };
        g_class = (RuntimeClass*)call(FUNCTION(RuntimeNewClass), offset, 6, counts);
        g_class->name = TALVEX_LITERAL("MisalignedThing");
        /* raise stores an error number in objects of this class, so they need the full exception
           size; a plain object's size would let that write run past the end. */
        g_class->objectSize = sizeof(RuntimeExceptionObject);
        g_class->finalizer = finalizer;
    }
    uint32_t one[1] = { ARGUMENT(g_class) };
    RuntimeObject* object = (RuntimeObject*)call(FUNCTION(RuntimeNewObject), offset, 1, one);
    uint32_t isa[2] = { ARGUMENT(object), ARGUMENT(g_class) };
    /* A bool result fills only the low byte of EAX and the rest may be leftovers, so 0x12345600
       must count as false. */
    print_flag(TALVEX_LITERAL("RuntimeNewObject, RuntimeObjectIsa: "),
               object && (call(FUNCTION(RuntimeObjectIsa), offset, 2, isa) & 0xFF) != 0);
    one[0] = ARGUMENT(object);
    call(FUNCTION(RuntimeLockObject), offset, 1, one);
    print_number(TALVEX_LITERAL("references after RuntimeLockObject: "), object->refCount);
    /* raise also finalizes objects of this class, so the total grows between passes and only the
       difference counts. */
    int32_t before = g_finalized;
    /* Two releases match the reference from creation and the one from RuntimeLockObject; the
       object must not be used after the second. */
    call(FUNCTION(RuntimeUnlockObject), offset, 1, one);
    call(FUNCTION(RuntimeUnlockObject), offset, 1, one);
    print_number(TALVEX_LITERAL("finalized by the last RuntimeUnlockObject: "),
                 g_finalized - before);
}

static void raise(int32_t offset)
{
    /* Created by a direct call, so only the raise itself is misaligned. The offset serves as its
       error number, which makes the passes distinguishable. */
    RuntimeObject* exception = RuntimeNewObject(g_class);
    ((RuntimeExceptionObject*)exception)->errorNumber = offset;
    uint32_t one[1] = { ARGUMENT(exception) };
    RuntimeObject* caught = 0;
    /* Going through call would report this raise as unexpected and release the exception before it
       could be checked. */
    misaligned_call(FUNCTION(RuntimeRaiseException), offset, 1, one, &caught);
    print_flag(TALVEX_LITERAL("RuntimeRaiseException reached the handler: "),
               caught == exception);
    if (caught) {
        print_number(TALVEX_LITERAL("  its error number: "),
                     ((RuntimeExceptionObject*)caught)->errorNumber);
        /* Gives back the handler's reference; the release below gives back the one from creation,
           which kept the exception valid for the comparison. */
        RuntimeUnlockObject(caught);
    }
    RuntimeUnlockObject(exception);
}

static void resources(int32_t offset)
{
    uint32_t one[1] = { 128 };
    StringRecord* text =
        (StringRecord*)call(FUNCTION(RuntimeGetTextFileFromResourceManager), offset, 1, one);
    print_text(TALVEX_LITERAL("RuntimeGetTextFileFromResourceManager: "), text);
    /* The text belongs to the caller, so each pass releases its own copy. */
    RuntimeUnlockString(text);
}

/* Standard error has no entry point of its own: output is
 * RuntimeConsolePrint. */
static void output(int32_t offset)
{
    uint32_t one[1] = { ARGUMENT(TALVEX_LITERAL("RuntimeConsolePrint")) };
    /* This function returns nothing, so the word that call hands back is ignored. */
    call(FUNCTION(RuntimeConsolePrint), offset, 1, one);
}
