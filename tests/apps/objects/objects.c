/* tests/apps/objects/objects.c
 *
 * The object model as an image uses it, each step proved by what it prints:
 * - classes of the image's own (the interface Named, the root class Shape
 *   that declares it, Square and Holder derived from Shape with more method
 *   slots and fields, and the unrelated Other), with initializers,
 *   destructors and finalizers written here;
 * - initializers run from the root class down (Square's sees the field that
 *   Shape's set), destructors most derived first, then the finalizers;
 * - virtual calls through the method table: overridden, inherited and new
 *   slots;
 * - type tests, casts and interface method tables, with an interface that
 *   only the base class declares, and the nil cases;
 * - a destructor that keeps its object alive (no finalizer runs, and the
 *   next release destroys it from the most derived class again);
 * - objects released inside a finalizer, finished after the outer object,
 *   the last released first.
 * The failed casts and lookups run in protected regions; while the image
 * makes no exception classes, the raise they attempt is a reported failed
 * assertion and nothing reaches the handler. */
#include "tests/apps/common/app_output.h"

typedef void (*ObjectMethod)(RuntimeObject* self);
typedef int32_t (*ObjectQuery)(RuntimeObject* self);
typedef void (*ProtectedBody)(void* argument);

/* objects_regions.S: body(argument) in a protected region; the exception
 * caught, with its reference, or nil. */
RuntimeObject* objects_protected_call(ProtectedBody body, void* argument);

/* Fields after the object header. */
enum {
    kShapeId = 24,       /* every Shape: its number, given by Shape's initializer */
    kShapeSide = 28,     /* every Shape: 10, set by Shape's initializer */
    kSquareArea = 32,    /* Square: side * side, set by Square's initializer */
    kHolderFirst = 32,   /* Holder: two objects it holds a reference to */
    kHolderSecond = 36,
};

/* Method slots. Shape has 0 and 1; Square overrides 0, inherits 1, adds 2. */
enum { kSlotDescribe = 0, kSlotArea = 1, kSlotPerimeter = 2 };

static void make_classes(void);
static RuntimeObject* new_object(RuntimeClass* theClass);
static void call_method(RuntimeObject* object, int32_t slot);
static int32_t call_query(RuntimeObject* object, int32_t slot);
static void check_isa(StringRecord* label, RuntimeObject* object, RuntimeClass* theClass);
static void failing_cast(void* argument);
static void lookup_named(void* argument);
static void run_protected(StringRecord* label, ProtectedBody body, void* argument);
static int32_t field(RuntimeObject* object, int32_t offset);
static void set_field(RuntimeObject* object, int32_t offset, int32_t value);
static RuntimeObject* object_field(RuntimeObject* object, int32_t offset);
static void set_object_field(RuntimeObject* object, int32_t offset, RuntimeObject* value);
static void print_object(StringRecord* label, RuntimeObject* object);

static RuntimeClass* g_named;
static RuntimeClass* g_shape;
static RuntimeClass* g_square;
static RuntimeClass* g_holder;
static RuntimeClass* g_other;
static int32_t g_next_id;
static int32_t g_keep_alive;       /* Square's destructor keeps its object while set */
static RuntimeObject* g_kept;      /* the object it kept */

void objects_entry(void)
{
    make_classes();

    RuntimeConsolePrint(TALVEX_LITERAL("-- creation: initializers from the root class down"));
    RuntimeObject* square = new_object(g_square);
    RuntimeObject* shape = new_object(g_shape);
    RuntimeObject* other = new_object(g_other);
    print_number(TALVEX_LITERAL("a new object holds references: "), square->refCount);

    RuntimeConsolePrint(TALVEX_LITERAL("-- virtual calls through the method table"));
    call_method(square, kSlotDescribe);
    call_method(shape, kSlotDescribe);
    print_number(TALVEX_LITERAL("Square's inherited slot 1 (area): "),
                 call_query(square, kSlotArea));
    print_number(TALVEX_LITERAL("Square's own slot 2 (perimeter): "),
                 call_query(square, kSlotPerimeter));

    RuntimeConsolePrint(TALVEX_LITERAL("-- type tests"));
    check_isa(TALVEX_LITERAL("Square isa Square: "), square, g_square);
    check_isa(TALVEX_LITERAL("Square isa Shape: "), square, g_shape);
    check_isa(TALVEX_LITERAL("Shape isa Square: "), shape, g_square);
    check_isa(TALVEX_LITERAL("Square isa Named, which only Shape declares: "), square, g_named);
    check_isa(TALVEX_LITERAL("Other isa Named: "), other, g_named);
    check_isa(TALVEX_LITERAL("Other isa Shape: "), other, g_shape);
    check_isa(TALVEX_LITERAL("nil isa Shape: "), 0, g_shape);
    check_isa(TALVEX_LITERAL("Square isa nil: "), square, 0);

    RuntimeConsolePrint(TALVEX_LITERAL("-- casts"));
    RuntimeObject* cast = RuntimeCheckCast(square, g_named);
    print_flag(TALVEX_LITERAL("Square to Named gives the object: "), cast == square);
    print_number(TALVEX_LITERAL("  with a reference for the caller: "), square->refCount);
    RuntimeUnlockObject(cast);
    cast = RuntimeCheckCast(square, g_shape);
    print_flag(TALVEX_LITERAL("Square to Shape gives the object: "), cast == square);
    print_number(TALVEX_LITERAL("  with a reference for the caller: "), square->refCount);
    RuntimeUnlockObject(cast);
    cast = RuntimeCheckCast(square, 0);
    print_flag(TALVEX_LITERAL("Square to nil gives the object: "), cast == square);
    print_number(TALVEX_LITERAL("  with a reference for the caller: "), square->refCount);
    RuntimeUnlockObject(cast);
    print_object(TALVEX_LITERAL("nil to Shape: "), RuntimeCheckCast(0, g_shape));
    run_protected(TALVEX_LITERAL("Shape to Square"), failing_cast, shape);
    print_number(TALVEX_LITERAL("references of the Shape after the failed cast: "),
                 shape->refCount);

    RuntimeConsolePrint(TALVEX_LITERAL("-- interface method tables"));
    MethodEntry* table = RuntimeLookupInterfaceVtable(square, g_named);
    print_flag(TALVEX_LITERAL("Square's Named table is the one Shape declared: "),
               table == g_shape->interfaceTable[0].methodTable);
    ((ObjectMethod)table[0].function)(square);
    run_protected(TALVEX_LITERAL("Named table of nil"), lookup_named, 0);
    run_protected(TALVEX_LITERAL("Named table of Other"), lookup_named, other);

    RuntimeConsolePrint(TALVEX_LITERAL("-- nil and repeated references"));
    RuntimeLockObject(0);
    RuntimeUnlockObject(0);
    RuntimeLockUnlockObjects(0, 0);
    RuntimeConsolePrint(TALVEX_LITERAL("lock, unlock and assignment of nil do nothing"));
    RuntimeLockUnlockObjects(shape, shape);
    print_number(TALVEX_LITERAL("assigning the Shape over itself leaves references: "),
                 shape->refCount);
    RuntimeConsolePrint(TALVEX_LITERAL("assigning the Square over the Shape's only reference:"));
    RuntimeLockUnlockObjects(square, shape);
    print_number(TALVEX_LITERAL("references of the Square: "), square->refCount);
    RuntimeUnlockObject(square);

    RuntimeConsolePrint(
        TALVEX_LITERAL("-- last release: destructors most derived first, then finalizers"));
    RuntimeUnlockObject(square);
    RuntimeUnlockObject(other);
    RuntimeConsolePrint(TALVEX_LITERAL("Other has no hooks: released silently"));

    RuntimeConsolePrint(TALVEX_LITERAL("-- a destructor that keeps its object"));
    RuntimeObject* phoenix = new_object(g_square);
    g_keep_alive = 1;
    RuntimeUnlockObject(phoenix);
    g_keep_alive = 0;
    print_flag(TALVEX_LITERAL("the global holds the object: "), g_kept == phoenix);
    print_number(TALVEX_LITERAL("  with references: "), g_kept->refCount);
    RuntimeConsolePrint(TALVEX_LITERAL("releasing the kept reference:"));
    RuntimeObject* kept = g_kept;
    g_kept = 0;
    RuntimeUnlockObject(kept);

    RuntimeConsolePrint(TALVEX_LITERAL("-- objects released inside a finalizer"));
    RuntimeObject* holder = new_object(g_holder);
    RuntimeObject* first = new_object(g_square);
    RuntimeObject* second = new_object(g_square);
    set_object_field(holder, kHolderFirst, first);     /* the Holder takes over */
    set_object_field(holder, kHolderSecond, second);   /* both references */
    RuntimeUnlockObject(holder);

    RuntimeConsolePrint(TALVEX_LITERAL("-- done"));
}

/* ---- The classes' own functions ---- */

static void shape_initializer(RuntimeObject* self)
{
    set_field(self, kShapeId, ++g_next_id);
    set_field(self, kShapeSide, 10);
    print_number(TALVEX_LITERAL("Shape initializer: #"), field(self, kShapeId));
}

static void square_initializer(RuntimeObject* self)
{
    int32_t side = field(self, kShapeSide);
    set_field(self, kSquareArea, side * side);
    print_number(TALVEX_LITERAL("Square initializer: the side that Shape's set: "), side);
}

static void shape_destructor(RuntimeObject* self)
{
    print_number(TALVEX_LITERAL("Shape destructor #"), field(self, kShapeId));
}

static void square_destructor(RuntimeObject* self)
{
    print_number(TALVEX_LITERAL("Square destructor #"), field(self, kShapeId));
    if (g_keep_alive) {
        RuntimeConsolePrint(TALVEX_LITERAL("  it stores the object in a global"));
        RuntimeLockObject(self);
        g_kept = self;
    }
}

static void shape_finalizer(RuntimeObject* self)
{
    print_number(TALVEX_LITERAL("Shape finalizer #"), field(self, kShapeId));
}

static void square_finalizer(RuntimeObject* self)
{
    print_number(TALVEX_LITERAL("Square finalizer #"), field(self, kShapeId));
}

static void holder_finalizer(RuntimeObject* self)
{
    print_number(TALVEX_LITERAL("Holder finalizer #"), field(self, kShapeId));
    RuntimeConsolePrint(TALVEX_LITERAL("  releases the two objects it holds"));
    RuntimeUnlockObject(object_field(self, kHolderFirst));
    RuntimeUnlockObject(object_field(self, kHolderSecond));
    RuntimeLockObject(self);
    print_number(TALVEX_LITERAL("  locking itself leaves references: "), self->refCount);
}

static void shape_describe(RuntimeObject* self)
{
    print_number(TALVEX_LITERAL("Shape's Describe: #"), field(self, kShapeId));
}

static void square_describe(RuntimeObject* self)
{
    print_number(TALVEX_LITERAL("Square's Describe: #"), field(self, kShapeId));
}

static int32_t shape_area(RuntimeObject* self)
{
    return field(self, kShapeSide) * field(self, kShapeSide);
}

static int32_t square_perimeter(RuntimeObject* self)
{
    return 4 * field(self, kShapeSide);
}

static void shape_name(RuntimeObject* self)
{
    print_text(TALVEX_LITERAL("Named's method, Shape's function, called for a "),
               self->classPtr->name);
}

/* ---- Set-up ---- */

static RuntimeClass* new_class(RuntimeClass* base, StringRecord* name, uint32_t size,
                               int32_t methods, int32_t interfaces)
{
    RuntimeClass* theClass = RuntimeNewClass(base, methods, interfaces, 0, 0, 0);
    theClass->name = name;   /* the literal's one reference, for ever */
    theClass->objectSize = size;
    return theClass;
}

static void make_classes(void)
{
    g_named = new_class(0, TALVEX_LITERAL("Named"), 24, 1, 0);
    g_named->isAnInterface = 1;
    g_named->methodTable[0].signature = TALVEX_LITERAL("Name%%o<Named>");

    g_shape = new_class(0, TALVEX_LITERAL("Shape"), 32, 2, 1);
    g_shape->initializer = shape_initializer;
    g_shape->destructor = shape_destructor;
    g_shape->finalizer = shape_finalizer;
    g_shape->methodTable[kSlotDescribe].function = (void*)shape_describe;
    g_shape->methodTable[kSlotDescribe].signature = TALVEX_LITERAL("Describe%%o<Shape>");
    g_shape->methodTable[kSlotArea].function = (void*)shape_area;
    g_shape->methodTable[kSlotArea].signature = TALVEX_LITERAL("Area%i4%o<Shape>");
    MethodEntry* named = RuntimeNewVtable(1);
    named[0].function = (void*)shape_name;
    named[0].signature = TALVEX_LITERAL("Name%%o<Shape>");
    g_shape->interfaceTable[0].interfaceClass = g_named;
    g_shape->interfaceTable[0].methodCount = 1;
    g_shape->interfaceTable[0].methodTable = named;

    /* Square and Holder inherit the interface entry; Square overrides slot 0
     * and adds slot 2. */
    g_square = new_class(g_shape, TALVEX_LITERAL("Square"), 36, 3, 1);
    g_square->initializer = square_initializer;
    g_square->destructor = square_destructor;
    g_square->finalizer = square_finalizer;
    g_square->methodTable[kSlotDescribe].function = (void*)square_describe;
    g_square->methodTable[kSlotPerimeter].function = (void*)square_perimeter;
    g_square->methodTable[kSlotPerimeter].signature = TALVEX_LITERAL("Perimeter%i4%o<Square>");

    g_holder = new_class(g_shape, TALVEX_LITERAL("Holder"), 40, 2, 1);
    g_holder->finalizer = holder_finalizer;

    g_other = new_class(0, TALVEX_LITERAL("Other"), 24, 0, 0);
}

/* ---- Steps ---- */

static RuntimeObject* new_object(RuntimeClass* theClass)
{
    print_text(TALVEX_LITERAL("new "), theClass->name);
    return RuntimeNewObject(theClass);
}

static void call_method(RuntimeObject* object, int32_t slot)
{
    ((ObjectMethod)object->methodTable[slot].function)(object);
}

static int32_t call_query(RuntimeObject* object, int32_t slot)
{
    return ((ObjectQuery)object->methodTable[slot].function)(object);
}

static void check_isa(StringRecord* label, RuntimeObject* object, RuntimeClass* theClass)
{
    print_flag(label, RuntimeObjectIsa(object, theClass));
}

static void failing_cast(void* argument)
{
    RuntimeObject* cast = RuntimeCheckCast((RuntimeObject*)argument, g_square);
    print_object(TALVEX_LITERAL("  the cast gives: "), cast);
    RuntimeUnlockObject(cast);
}

static void lookup_named(void* argument)
{
    MethodEntry* table = RuntimeLookupInterfaceVtable((RuntimeObject*)argument, g_named);
    print_flag(TALVEX_LITERAL("  the lookup gives nil: "), table == 0);
}

static void run_protected(StringRecord* label, ProtectedBody body, void* argument)
{
    print_text(TALVEX_LITERAL("in a protected region: "), label);
    RuntimeObject* caught = objects_protected_call(body, argument);
    if (caught) {
        print_text(TALVEX_LITERAL("  the handler caught a "), caught->classPtr->name);
        RuntimeUnlockObject(caught);
    } else {
        RuntimeConsolePrint(TALVEX_LITERAL("  no exception reached the handler"));
    }
}

/* ---- Fields and output ---- */

static int32_t field(RuntimeObject* object, int32_t offset)
{
    return *(int32_t*)((char*)object + offset);
}

static void set_field(RuntimeObject* object, int32_t offset, int32_t value)
{
    *(int32_t*)((char*)object + offset) = value;
}

static RuntimeObject* object_field(RuntimeObject* object, int32_t offset)
{
    return *(RuntimeObject**)((char*)object + offset);
}

static void set_object_field(RuntimeObject* object, int32_t offset, RuntimeObject* value)
{
    *(RuntimeObject**)((char*)object + offset) = value;
}


static void print_object(StringRecord* label, RuntimeObject* object)
{
    if (!object) {
        print_text(label, TALVEX_LITERAL("nil"));
        return;
    }
    StringRecord* text = RuntimeAddString(label, TALVEX_LITERAL("object #"));
    print_number(text, field(object, kShapeId));
    RuntimeUnlockString(text);
}
