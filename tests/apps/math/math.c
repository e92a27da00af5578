/* tests/apps/math/math.c
 *
 * The math globals, Rnd, the Random class and the bit operations as
 * compiled code calls them through the symbol table: Double results taken
 * from the x87 stack, UInt64 results from EDX:EAX, Double and UInt64
 * arguments pushed as two words each. It prints what it receives as whole
 * numbers (scaled where the value has a fraction). */
#include "tests/apps/common/app_output.h"

/* Calls the numeric entry points with fixed arguments and prints results that can be compared as
   whole numbers. math_entry runs four independent sections, each releasing the arrays or objects
   it creates. Where a result is random and unseeded, the section prints whether it keeps a
   property instead of its value. 64-bit results go through print_words, which splits them into two
   printable halves. */
double RuntimeSqrt(double value);
double RuntimeRound(double value);
double RuntimeACos(double value);
double RuntimePow(double base, double exponent);
int32_t RuntimeSign(double value);
double RuntimeMax(double a, double b, ArrayObject* more);
double RuntimeMin(double a, double b, ArrayObject* more);
double rnd(void);
uint64_t BitwiseAnd(uint64_t value, uint64_t value2);
uint64_t RuntimeBitwiseOr(uint64_t value1, uint64_t value2, ArrayObject* more);
uint64_t RuntimeBitwiseShiftLeft(uint64_t value, int32_t shift, int32_t numBits);
uint64_t RuntimeBitwiseShiftRight(uint64_t value, int32_t shift, int32_t numBits);
uint64_t RuntimeOnesCompliment(uint64_t value);
void RandomSeedSetter(RuntimeObject* self, int32_t parameter, double seed);
double doubleGetter(RuntimeObject* self, int32_t offset);
double RandomNumber(RuntimeObject* self);
int32_t RandomNumberInRangeMinMax(RuntimeObject* self, int32_t minRange, int32_t maxRange);
double RandomGaussian(RuntimeObject* self);

/* kDouble and kUInt64 are element types for CreateArray, kSet is the index of the store method in
   an array's method table, and kSeedOffset is the byte offset of the seed in a Random object. */
enum { kDouble = 2, kUInt64 = 10, kSet = 1, kSeedOffset = 248 };
/* The value's type has to match the array's element type: it takes two stack words, and a wrong
   signature would misplace the index that follows it. */
typedef void (*SetDoubleSlot)(ArrayObject*, double, int32_t);
typedef void (*SetUInt64Slot)(ArrayObject*, uint64_t, int32_t);
/* Yields an untyped table entry, which the caller must cast to the matching slot type before
   calling it. */
#define SLOT(array, n) (((ArrayObject*)(array))->methodTable[n])

static void math_globals(void);
static void rnd_values(void);
static void bit_operations(void);
static void random_class(void);

/* The image's entry: the first function of the first source. */
void math_entry(void)
{
    math_globals();
    rnd_values();
    bit_operations();
    random_class();
    RuntimeConsolePrint(TALVEX_LITERAL("done"));
}

/* The label names the high word only. Each half prints as signed, so 0xFFFFFFFF shows as -1. */
static void print_words(StringRecord* label, uint64_t value)
{
    print_number(label, (int32_t)(value >> 32));
    print_number(TALVEX_LITERAL("  low word: "), (int32_t)value);
}

static void math_globals(void)
{
    RuntimeConsolePrint(TALVEX_LITERAL("-- math globals"));
    print_number(TALVEX_LITERAL("Sqrt(2) millionths: "), FPToInt(RuntimeSqrt(2) * 1e6));
    /* A tie tells the rounding rules apart: away from zero gives -3, to even gives -2. */
    print_number(TALVEX_LITERAL("Round(-2.5): "), FPToInt(RuntimeRound(-2.5)));
    print_number(TALVEX_LITERAL("Pow(2, 30): "), FPToInt(RuntimePow(2, 30)));
    /* Negative zero equals zero but has its sign bit set, so this shows whether the sign comes
       from the value or from the bit. */
    print_number(TALVEX_LITERAL("Sign(-0.0): "), RuntimeSign(-0.0));
    double const nan = RuntimeACos(1.5);
    /* NaN is the one value that differs from itself; 1.5 lies outside the cosine's range of -1 to
       1. */
    print_flag(TALVEX_LITERAL("ACos(1.5) is NaN: "), nan != nan);

    /* The last argument is the highest index, not the count, so this array has elements 0 and 1. */
    ArrayObject* more = CreateArray(1, kDouble, 1);
    ((SetDoubleSlot)SLOT(more, kSet))(more, 5.25, 0);
    ((SetDoubleSlot)SLOT(more, kSet))(more, -3.5, 1);
    /* Both extremes are in the array, giving 525 and -350. If the extra values were ignored, the
       results would be 200 and 100. */
    print_number(TALVEX_LITERAL("Max(1, 2, 5.25, -3.5) hundredths: "), FPToInt(RuntimeMax(1, 2, more) * 100));
    print_number(TALVEX_LITERAL("Min(1, 2, 5.25, -3.5) hundredths: "), FPToInt(RuntimeMin(1, 2, more) * 100));
    RuntimeUnlockArray(more);
}

/* srnd is not in the symbol table: Rnd seeds itself from the tick count. */
static void rnd_values(void)
{
    RuntimeConsolePrint(TALVEX_LITERAL("-- Rnd"));
    bool inRange = true;
    bool whole = true;
    for (int32_t i = 0; i < 100; ++i) {
        double const value = rnd();
        inRange = inRange && value >= 0 && value < 1;
        /* 1048576 is 2^20, and scaling by a power of two is exact, so the comparison fails only if
           finer bits remain. For example, 0.5 becomes 524288. */
        whole = whole && value * 1048576 == FPToInt(value * 1048576);
    }
    print_flag(TALVEX_LITERAL("100 values in [0, 1): "), inRange);
    print_flag(TALVEX_LITERAL("each a whole number of 2^-20: "), whole);
}

static void bit_operations(void)
{
    RuntimeConsolePrint(TALVEX_LITERAL("-- bit operations"));
    /* The result is 0x0F0000000000000F: high word 251658240, low word 15. */
    print_words(TALVEX_LITERAL("BitwiseAnd high word: "),
                BitwiseAnd(0xFF000000000000FFull, 0x0F0000000000000Full));
    ArrayObject* more = CreateArray(1, kUInt64, 0);
    ((SetUInt64Slot)SLOT(more, kSet))(more, 0x8000000000000000ull, 0);
    /* 1 and 2 give the low word 3, and the array's value sets only the top bit, so the high word
       prints as -2147483648. */
    print_words(TALVEX_LITERAL("BitOr(1, 2, &h8000000000000000) high word: "), RuntimeBitwiseOr(1, 2, more));
    RuntimeUnlockArray(more);
    /* Bit 40 is bit 8 of the high word, so the words are 256 and 0. A shift done in 32 bits could
       not give this. */
    print_words(TALVEX_LITERAL("ShiftLeft(1, 40, 48) high word: "), RuntimeBitwiseShiftLeft(1, 40, 48));
    /* The value is already wider than the eight bits asked for; a shift without a width limit
       would give 0x1FF0. */
    print_words(TALVEX_LITERAL("ShiftLeft(&h1FF, 4, 8) high word: "), RuntimeBitwiseShiftLeft(0x1FF, 4, 8));
    print_words(TALVEX_LITERAL("ShiftRight(&hF0, 4, 32) high word: "), RuntimeBitwiseShiftRight(0xF0, 4, 32));
    print_words(TALVEX_LITERAL("OnesComplement(0) high word: "), RuntimeOnesCompliment(0));
}

static void random_class(void)
{
    RuntimeConsolePrint(TALVEX_LITERAL("-- Random"));
    /* Must come before the lookup, which finds built-in classes only once they have been made. */
    RuntimeInitExternalClasses();
    RuntimeClass* randomClass = RuntimeLookupClass(TALVEX_LITERAL("Random"));
    print_flag(TALVEX_LITERAL("found: "), randomClass != 0);
    if (!randomClass)
        return;
    RuntimeObject* random = RuntimeNewObject(randomClass);
    /* A fixed seed makes the numbers below repeatable. They come from one sequence, so an extra
       draw would change those after it. */
    RandomSeedSetter(random, kSeedOffset, 1);
    print_number(TALVEX_LITERAL("Seed: "), FPToInt(doubleGetter(random, kSeedOffset)));
    /* Eight decimals of a value below 1 still fit in 32 bits; adding 0.5 rounds to the nearest
       unit. */
    for (int32_t i = 0; i < 3; ++i)
        print_number(TALVEX_LITERAL("  Number, in 10^-8: "), FPToInt(RandomNumber(random) * 1e8 + 0.5));
    print_number(TALVEX_LITERAL("InRange(5, 7): "), RandomNumberInRangeMinMax(random, 5, 7));
    double const gaussian = RandomGaussian(random);
    print_flag(TALVEX_LITERAL("Gaussian within 10: "), gaussian > -10 && gaussian < 10);
    RuntimeUnlockObject(random);
}
