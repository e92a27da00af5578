/* tests/apps/arrays/arrays.c
 *
 * Arrays as compiled code uses them, through the symbol table: CreateArray
 * called with its variable bounds, every operation called by slot number
 * through the table in the array's second word, Double elements read back
 * on the x87 stack and Int64 elements in EDX:EAX. It creates, fills, redims,
 * sorts and reads arrays of several element types, a structure array and a
 * SortWith with companions of other types, and prints what it finds. */
#include "tests/apps/common/app_output.h"

/* Three independent groups run in turn from arrays_entry, and each creates its own arrays, works
   on them and unlocks them before it returns. An operation takes a function pointer out of the
   array's methodTable with SLOT, casts it to the typedef that fits the element type and the number
   of indexes, and passes the same array again as the first argument. Results leave as labelled
   lines, so the order of the calls is the order of the output. */
StructureArray* RuntimeCreateStructureArray(int32_t dimensions, int32_t recordSize, ...);
int32_t RuntimeUBound2Param(ArrayObject* array, int32_t dimension);

enum { kInt32 = 0, kDouble = 2, kString = 3, kUInt8 = 5, kInt8 = 6, kInt64 = 11 };
/* Indexes into methodTable. The compiler can't check them against the table, so a wrong number
   calls another operation. */
enum { kGet = 0, kSet = 1, kRedim = 4, kInsert = 5, kRemove = 6, kSort = 7, kSortWith = 8, kIndexOf = 9,
       kUBound = 11, kElementSize = 15 };

typedef void (*VoidSlot)(ArrayObject*);
/* Serves kRemove as well as kRedim, since both take the array and one int32_t. */
typedef void (*RedimSlot)(ArrayObject*, int32_t);
typedef void (*RedimManySlot)(ArrayObject*, ...);
typedef void (*SortWithSlot)(ArrayObject*, ...);
typedef int32_t (*GetIntSlot)(ArrayObject*, int32_t);
/* The value comes before the index here, but InsertIntSlot takes the index first. Both have the
   same C type, so swapped arguments still compile. */
typedef void (*SetIntSlot)(ArrayObject*, int32_t, int32_t);
typedef void (*InsertIntSlot)(ArrayObject*, int32_t, int32_t);
typedef int32_t (*IndexOfIntSlot)(ArrayObject*, int32_t, int32_t);
typedef double (*GetDoubleSlot)(ArrayObject*, int32_t);
typedef void (*SetDoubleSlot)(ArrayObject*, double, int32_t);
typedef int64_t (*GetInt64Slot)(ArrayObject*, int32_t);
typedef void (*SetInt64Slot)(ArrayObject*, int64_t, int32_t);
/* The two-index forms go through the same kGet and kSet slots as the one-index forms; only the
   cast tells the compiler how many arguments to pass. */
typedef int32_t (*Get2IntSlot)(ArrayObject*, int32_t, int32_t);
typedef void (*Set2IntSlot)(ArrayObject*, int32_t, int32_t, int32_t);
typedef StringRecord* (*GetStringSlot)(ArrayObject*, int32_t);
typedef void (*SetStringSlot)(ArrayObject*, StringRecord*, int32_t);
typedef void* (*RecordAddressSlot)(StructureArray*, ...);
typedef void (*StoreRecordSlot)(StructureArray*, void const*, ...);
typedef int32_t (*SizeSlot)(ArrayObject*);

/* The cast lets a StructureArray be used too, which relies on both types having methodTable at the
   same place. */
#define SLOT(array, n) (((ArrayObject*)(array))->methodTable[n])

static void int32_arrays(void);
static void wide_arrays(void);
static void sort_with_companions(void);

void arrays_entry(void)
{
    int32_arrays();
    wide_arrays();
    sort_with_companions();
    RuntimeConsolePrint(TALVEX_LITERAL("done"));
}

static void print_ints(StringRecord* label, ArrayObject* a)
{
    /* The count is the upper bound plus 1, so an empty array with bound -1 prints 0 and skips the
       loop. */
    print_number(label, RuntimeUBound(a) + 1);
    for (int32_t i = 0; i <= RuntimeUBound(a); ++i)
        print_number(TALVEX_LITERAL("  "), ((GetIntSlot)SLOT(a, kGet))(a, i));
}

static void int32_arrays(void)
{
    RuntimeConsolePrint(TALVEX_LITERAL("-- Int32: append, insert, remove, sort, IndexOf"));
    /* Bound -1 makes the array empty, so the first insert below goes to index 0. */
    ArrayObject* a = CreateArray(1, kInt32, -1);
    static int32_t const values[] = { 40, -7, 13, 0, 99, 13 };
    for (int32_t i = 0; i < 6; ++i)
        ((InsertIntSlot)SLOT(a, kInsert))(a, RuntimeUBound(a) + 1, values[i]);
    ((InsertIntSlot)SLOT(a, kInsert))(a, 1, 5);
    ((RedimSlot)SLOT(a, kRemove))(a, 0);
    ((VoidSlot)SLOT(a, kSort))(a);
    /* Inserting 5 at index 1 and removing index 0 (the 40) leaves 5, -7, 13, 0, 99, 13, which
       sorts to -7, 0, 5, 13, 13, 99. */
    print_ints(TALVEX_LITERAL("sorted, elements: "), a);
    /* The 13s stand at 3 and 4, so a search starting at 4 tests that the start index itself is
       included. */
    print_number(TALVEX_LITERAL("IndexOf 13 from 4: "), ((IndexOfIntSlot)SLOT(a, kIndexOf))(a, 13, 4));
    ((RedimSlot)SLOT(a, kRedim))(a, 7);
    print_ints(TALVEX_LITERAL("redim to 7, elements: "), a);
    RuntimeUnlockArray(a);

    RuntimeConsolePrint(TALVEX_LITERAL("-- Int32 2-D: (2, 1) redimmed to (1, 2)"));
    ArrayObject* m = CreateArray(2, kInt32, 2, 1);
    /* Each value spells its own indexes, 21 for (2, 1), so a misplaced element shows after the
       redim. */
    for (int32_t i = 0; i <= 2; ++i)
        for (int32_t j = 0; j <= 1; ++j)
            ((Set2IntSlot)SLOT(m, kSet))(m, 10 * i + j, i, j);
    ((RedimManySlot)SLOT(m, kRedim))(m, 1, 2);
    print_number(TALVEX_LITERAL("dimensions: "), RuntimeUBound2Param(m, -1));
    print_number(TALVEX_LITERAL("second bound: "), RuntimeUBound2Param(m, 2));
    /* The second index is the outer loop here, the reverse of the fill, so the lines run (0, 0),
       (1, 0), (0, 1) and so on. */
    for (int32_t j = 0; j <= 2; ++j)
        for (int32_t i = 0; i <= 1; ++i)
            print_number(TALVEX_LITERAL("  "), ((Get2IntSlot)SLOT(m, kGet))(m, i, j));
    RuntimeUnlockArray(m);
}

static void wide_arrays(void)
{
    RuntimeConsolePrint(TALVEX_LITERAL("-- Double and Int64 sorted; Int8 against UInt8"));
    ArrayObject* d = CreateArray(1, kDouble, 3);
    static double const doubles[] = { 2.5, -0.25, 1e6, 0.0 };
    for (int32_t i = 0; i < 4; ++i)
        ((SetDoubleSlot)SLOT(d, kSet))(d, doubles[i], i);
    ((VoidSlot)SLOT(d, kSort))(d);
    /* Scaling by 100 keeps the fractions visible in an integer print: -25, 0, 250, 100000000. The
       largest still fits an int32_t. */
    for (int32_t i = 0; i <= 3; ++i)
        print_number(TALVEX_LITERAL("  hundredths: "), FPToInt(((GetDoubleSlot)SLOT(d, kGet))(d, i) * 100.0));
    RuntimeUnlockArray(d);

    ArrayObject* w = CreateArray(1, kInt64, 2);
    ((SetInt64Slot)SLOT(w, kSet))(w, (int64_t)5 << 40, 0);
    ((SetInt64Slot)SLOT(w, kSet))(w, -((int64_t)1 << 33), 1);
    ((SetInt64Slot)SLOT(w, kSet))(w, 3, 2);
    ((VoidSlot)SLOT(w, kSort))(w);
    for (int32_t i = 0; i <= 2; ++i) {
        /* Both halves are printed because print_number takes 32 bits. In sorted order the pairs
           are -2 and 0, 0 and 3, 1280 and 0; comparing low words alone would order them
           differently. */
        int64_t const v = ((GetInt64Slot)SLOT(w, kGet))(w, i);
        print_number(TALVEX_LITERAL("  high word: "), (int32_t)(v >> 32));
        print_number(TALVEX_LITERAL("  low word: "), (int32_t)v);
    }
    RuntimeUnlockArray(w);

    ArrayObject* s8 = CreateArray(1, kInt8, 3);
    ArrayObject* u8 = CreateArray(1, kUInt8, 3);
    /* The same bytes sort differently by signedness: -128, -1, 0, 127 as Int8, and 0, 127, 128,
       255 as UInt8. */
    static int32_t const bytes[] = { 255, 127, 128, 0 };
    for (int32_t i = 0; i < 4; ++i) {
        ((SetIntSlot)SLOT(s8, kSet))(s8, bytes[i], i);
        ((SetIntSlot)SLOT(u8, kSet))(u8, bytes[i], i);
    }
    ((VoidSlot)SLOT(s8, kSort))(s8);
    ((VoidSlot)SLOT(u8, kSort))(u8);
    for (int32_t i = 0; i <= 3; ++i) {
        /* The getter is called as returning int32_t; the narrowing cast keeps the low byte and
           gives it the element's sign. */
        print_number(TALVEX_LITERAL("  Int8: "), (int8_t)((GetIntSlot)SLOT(s8, kGet))(s8, i));
        print_number(TALVEX_LITERAL("  UInt8: "), (uint8_t)((GetIntSlot)SLOT(u8, kGet))(u8, i));
    }
    RuntimeUnlockArray(s8);
    RuntimeUnlockArray(u8);
}

static void sort_with_companions(void)
{
    RuntimeConsolePrint(TALVEX_LITERAL("-- SortWith: Int32 keys, String and structure companions"));
    ArrayObject* keys = CreateArray(1, kInt32, 2);
    ArrayObject* names = CreateArray(1, kString, 2);
    /* Record size 8 holds the two int32_t of each record below; the last argument is the upper
       bound. */
    StructureArray* records = RuntimeCreateStructureArray(1, 8, 2);
    static int32_t const key[] = { 30, 10, 20 };
    StringRecord* name[3];
    name[0] = TALVEX_LITERAL("thirty");
    name[1] = TALVEX_LITERAL("ten");
    name[2] = TALVEX_LITERAL("twenty");
    for (int32_t i = 0; i < 3; ++i) {
        /* The second word is the negated key, so a record that did not move with its key is
           recognisable. */
        int32_t record[2] = { key[i], -key[i] };
        ((SetIntSlot)SLOT(keys, kSet))(keys, key[i], i);
        ((SetStringSlot)SLOT(names, kSet))(names, name[i], i);
        ((StoreRecordSlot)SLOT(records, kSet))(records, record, i);
    }
    print_number(TALVEX_LITERAL("record size: "), ((SizeSlot)SLOT(records, kElementSize))((ArrayObject*)records));
    ((SortWithSlot)SLOT(keys, kSortWith))(keys, names, records, (ArrayObject*)0);
    /* Keys, names and records must still match row by row: 10, ten, -10, then 20, twenty, -20,
       then 30, thirty, -30. */
    for (int32_t i = 0; i <= 2; ++i) {
        StringRecord* n = ((GetStringSlot)SLOT(names, kGet))(names, i);
        int32_t const* record = (int32_t const*)((RecordAddressSlot)SLOT(records, kGet))(records, i);
        print_number(TALVEX_LITERAL("  key: "), ((GetIntSlot)SLOT(keys, kGet))(keys, i));
        print_text(TALVEX_LITERAL("  name: "), n);
        print_number(TALVEX_LITERAL("  record: "), record[1]);
        /* The string read from the array is released once per round, after its last use. */
        RuntimeUnlockString(n);
    }
    RuntimeUnlockArray(keys);
    RuntimeUnlockArray(names);
    RuntimeUnlockArray((ArrayObject*)records);
}

