/* tests/apps/variant/variant.c
 *
 * Variants and a Dictionary as compiled code uses them, through the symbol
 * table: values boxed by the boxing entry points (Doubles and 64-bit values
 * pushed as two words), read back through the unboxing entry points
 * (Doubles from the x87 stack, 64-bit values from EDX:EAX), combined by
 * the operators, and stored as keys and values of a Dictionary made from
 * its class record; then listed through Keys and by index. A Collection
 * holds Variants too. Run with LC_ALL=C. The entry comes first in the code. */
#include "tests/apps/common/app_output.h"

/* Drives the runtime's Variant, Dictionary and Collection entry points and prints what each call
   gives back; a wrong result shows up as different console text, not as a failed check.
   variant_entry sets up the classes, then runs three sections in a fixed order that share no
   values. A box, an operator result or a fetched element comes with a reference that the section
   must unlock, while converted strings go through print_owned, which releases them. The prototypes
   are written out by hand, and C linkage does not compare them with the definitions, so a changed
   signature must be changed here too. */
struct RuntimeObject* intToVariant(int32_t value);
struct RuntimeObject* Int64ToVariant(int64_t value);
struct RuntimeObject* doubleToVariant(double value);
struct RuntimeObject* stringToVariant(StringRecord* text);
struct RuntimeObject* booleanToVariant(bool value);
/* Takes a 64-bit integer and not a double, so the caller passes the raw stored amount. */
struct RuntimeObject* CurrencyToVariant(int64_t value);
int32_t VariantToInt32(struct RuntimeObject* v);
int64_t VariantToInt64(struct RuntimeObject* v);
double VariantToDouble(struct RuntimeObject* v);
StringRecord* VariantToString(struct RuntimeObject* v);
int32_t VarType(struct RuntimeObject* v);
int32_t VariantHash(struct RuntimeObject* v);
bool VariantEqual(struct RuntimeObject* a, struct RuntimeObject* b);
int32_t VariantCompare(struct RuntimeObject* a, struct RuntimeObject* b);
struct RuntimeObject* VariantAdd(struct RuntimeObject* a, struct RuntimeObject* b);
struct RuntimeObject* VariantMultiply(struct RuntimeObject* a, struct RuntimeObject* b);
bool RuntimeIsNumeric(struct RuntimeObject* v);
StringRecord* StringStrVariant(struct RuntimeObject* v);
StringRecord* runCStr(struct RuntimeObject* v);
StringRecord* RuntimeHexVariant(struct RuntimeObject* v);

void dictionaryValueSetter(struct RuntimeObject* d, struct RuntimeObject* key, struct RuntimeObject* value);
struct RuntimeObject* dictionaryValueGetter(struct RuntimeObject* d, struct RuntimeObject* key);
struct RuntimeObject* DictionaryLookup(struct RuntimeObject* d, struct RuntimeObject* key,
                                       struct RuntimeObject* defaultValue);
bool dictionaryHasKey(struct RuntimeObject* d, struct RuntimeObject* key);
void dictionaryRemove(struct RuntimeObject* d, struct RuntimeObject* key);
/* The second argument of the count and bin getters is passed as 0 throughout this program. */
int32_t dictionaryCount(struct RuntimeObject* d, int32_t parameter);
int32_t dictionaryGetBins(struct RuntimeObject* d, int32_t parameter);
struct RuntimeObject* dictionaryKey(struct RuntimeObject* d, int32_t index);
struct RuntimeObject* dictionaryValueByIndex(struct RuntimeObject* d, int32_t index);
ArrayObject* dictionaryKeys(struct RuntimeObject* d);

void collectionAdd(struct RuntimeObject* c, struct RuntimeObject* value, StringRecord* key);
struct RuntimeObject* collectionItem(struct RuntimeObject* c, StringRecord* key);

static void print_owned(StringRecord* label, StringRecord* text);
static void print_variant(StringRecord* label, struct RuntimeObject* v);
static void values(void);
static void dictionary(void);
static void collection(void);

/* The class setup runs before the sections because dictionary() and collection() find their
   classes by name. The closing "done" line shows that the run got through all three sections, so
   output that stops earlier points to the section that ended it. */
void variant_entry(void)
{
    RuntimeInitExternalClasses();
    values();
    dictionary();
    collection();
    RuntimeConsolePrint(TALVEX_LITERAL("done"));
}

/* Boxes one value of each of five types, then reads, combines and converts them. The five boxes
   stay locked to the end because later lines use them again as operands. */
static void values(void)
{
    RuntimeConsolePrint(TALVEX_LITERAL("-- values"));
    struct RuntimeObject* one = intToVariant(1);
    struct RuntimeObject* half = doubleToVariant(2.5);
    /* Close to the lower end of the signed 64-bit range (about -9.22e18), so neither 32-bit half
       alone can carry it. */
    struct RuntimeObject* big = Int64ToVariant(-9000000000000000000ll);
    struct RuntimeObject* text = stringToVariant(TALVEX_LITERAL("12"));
    struct RuntimeObject* money = CurrencyToVariant(125000);
    print_number(TALVEX_LITERAL("VarType Integer: "), VarType(one));
    print_number(TALVEX_LITERAL("VarType Double: "), VarType(half));
    print_number(TALVEX_LITERAL("VarType Int64: "), VarType(big));
    print_number(TALVEX_LITERAL("VarType String: "), VarType(text));
    print_number(TALVEX_LITERAL("VarType Currency: "), VarType(money));
    /* Nil is a null pointer and not a box, so there is nothing to unlock for it. */
    print_number(TALVEX_LITERAL("VarType nil: "), VarType(0));
    /* 2.5 has an exact binary form, so comparing with == is sound here; a value such as 0.1 could
       differ after a change of precision. */
    print_flag(TALVEX_LITERAL("Double back from the x87 stack: "), VariantToDouble(half) == 2.5);
    print_flag(TALVEX_LITERAL("Int64 back in EDX:EAX: "), VariantToInt64(big) == -9000000000000000000ll);
    print_number(TALVEX_LITERAL("String 12 as Integer: "), VariantToInt32(text));
    print_variant(TALVEX_LITERAL("Currency as String: "), money);
    print_variant(TALVEX_LITERAL("Double as String: "), half);

    /* An Integer and a Double: the sum 3.5 survives only if the result is not cut down to an
       Integer, which is why the type is printed next to the value. */
    struct RuntimeObject* sum = VariantAdd(one, half);
    print_number(TALVEX_LITERAL("1 + 2.5, VarType: "), VarType(sum));
    print_variant(TALVEX_LITERAL("1 + 2.5: "), sum);
    /* A String on the left and an Integer on the right: joining the texts would give 121 and
       adding the numbers 13, so the printed line tells which rule the operator applied. */
    struct RuntimeObject* joined = VariantAdd(text, one);
    print_variant(TALVEX_LITERAL("\"12\" + 1: "), joined);
    /* The exact square is 81 followed by 36 zeros, far beyond 64 bits, so this line shows how the
       operator treats an overflow. */
    struct RuntimeObject* product = VariantMultiply(big, big);
    print_variant(TALVEX_LITERAL("Int64 square, low 64 bits: "), product);
    print_number(TALVEX_LITERAL("Compare 1 with 2.5: "), VariantCompare(one, half));
    print_number(TALVEX_LITERAL("Compare nil with 1: "), VariantCompare(0, one));
    print_flag(TALVEX_LITERAL("IsNumeric \"12\": "), RuntimeIsNumeric(text));
    print_owned(TALVEX_LITERAL("Str(2.5): "), StringStrVariant(half));
    print_owned(TALVEX_LITERAL("CStr(2.5): "), runCStr(half));
    /* The text must be read as a number first: decimal 12 is C in hexadecimal. */
    print_owned(TALVEX_LITERAL("Hex(\"12\"): "), RuntimeHexVariant(text));
    /* Operator results are boxes of their own, so they are unlocked in addition to their operands. */
    RuntimeUnlockObject(product);
    RuntimeUnlockObject(joined);
    RuntimeUnlockObject(sum);
    RuntimeUnlockObject(money);
    RuntimeUnlockObject(text);
    RuntimeUnlockObject(big);
    RuntimeUnlockObject(half);
    RuntimeUnlockObject(one);
}

/* Fills a Dictionary with 100 numeric keys and one String key, then reads it by key, by default,
   by index and through its key array. The numeric keys are the multiples of 7 from 0 to 693, which
   leaves known gaps for the lookups that must miss. */
static void dictionary(void)
{
    RuntimeConsolePrint(TALVEX_LITERAL("-- Dictionary"));
    RuntimeClass* dictionaryClass = RuntimeLookupClass(TALVEX_LITERAL("Dictionary"));
    print_flag(TALVEX_LITERAL("Dictionary class found: "), dictionaryClass != 0);
    /* Nothing has been created yet, so there is nothing to release; the Collection section still
       runs after this return. */
    if (!dictionaryClass)
        return;
    struct RuntimeObject* d = RuntimeNewObject(dictionaryClass);
    /* Read while the Dictionary is empty, to be set against the count of bins after 101 entries. */
    print_number(TALVEX_LITERAL("BinCount: "), dictionaryGetBins(d, 0));
    for (int32_t i = 0; i < 100; ++i) {
        struct RuntimeObject* key = intToVariant(i * 7);
        struct RuntimeObject* value = doubleToVariant(i + 0.5);
        dictionaryValueSetter(d, key, value);
        /* The Dictionary has to hold references of its own, since both boxes are given up here and
           the entries are still read after the loop. */
        RuntimeUnlockObject(value);
        RuntimeUnlockObject(key);
    }
    struct RuntimeObject* name = stringToVariant(TALVEX_LITERAL("Name"));
    struct RuntimeObject* who = stringToVariant(TALVEX_LITERAL("Talvex"));
    dictionaryValueSetter(d, name, who);
    print_number(TALVEX_LITERAL("Count: "), dictionaryCount(d, 0));
    print_number(TALVEX_LITERAL("BinCount after growth: "), dictionaryGetBins(d, 0));

    /* The key was stored as "Name"; asking with other letter case prints Talvex only if key
       comparison ignores case. */
    struct RuntimeObject* upper = stringToVariant(TALVEX_LITERAL("NAME"));
    struct RuntimeObject* found = dictionaryValueGetter(d, upper);
    print_variant(TALVEX_LITERAL("Value(\"NAME\"): "), found);
    /* A new box with an equal number, so the hit depends on the value and not on the box's
       address. 49 is 7 * 7, stored at i = 7, so its value is 7.5. */
    struct RuntimeObject* key49 = intToVariant(49);
    struct RuntimeObject* value49 = dictionaryValueGetter(d, key49);
    print_variant(TALVEX_LITERAL("Value(49): "), value49);
    /* 50 is not a multiple of 7, so no entry has this key. */
    struct RuntimeObject* missing = intToVariant(50);
    struct RuntimeObject* fallback = DictionaryLookup(d, missing, who);
    /* Compares addresses: the default must come back as the very same box and not as a copy. The
       result still carries its own reference, so fallback and who are both unlocked below. */
    print_flag(TALVEX_LITERAL("Lookup(50) gives the default: "), fallback == who);
    print_flag(TALVEX_LITERAL("HasKey(50): "), dictionaryHasKey(d, missing));

    /* Key 0 was the first one stored, so its removal shows whether index 0 moves on to another
       entry. */
    struct RuntimeObject* zero = intToVariant(0);
    dictionaryRemove(d, zero);
    struct RuntimeObject* first = dictionaryKey(d, 0);
    print_variant(TALVEX_LITERAL("Key(0) after removing 0: "), first);
    ArrayObject* keys = dictionaryKeys(d);
    print_number(TALVEX_LITERAL("UBound(Keys): "), RuntimeUBound(keys));
    /* The elements are borrowed from the array: elements[1] is printed without being unlocked, and
       must be read before the array is released. */
    struct RuntimeObject** elements = (struct RuntimeObject**)keys->buffer;
    print_variant(TALVEX_LITERAL("Keys(1): "), elements[1]);
    /* The last index of the key array also serves as the last index of the Dictionary: 101 entries
       less the removed one leave 100, so a key for each gives 99. */
    struct RuntimeObject* lastValue = dictionaryValueByIndex(d, RuntimeUBound(keys));
    print_variant(TALVEX_LITERAL("last value: "), lastValue);
    RuntimeUnlockArray(keys);

    RuntimeUnlockObject(lastValue);
    RuntimeUnlockObject(first);
    RuntimeUnlockObject(zero);
    RuntimeUnlockObject(fallback);
    RuntimeUnlockObject(missing);
    RuntimeUnlockObject(value49);
    RuntimeUnlockObject(key49);
    RuntimeUnlockObject(found);
    RuntimeUnlockObject(upper);
    RuntimeUnlockObject(who);
    RuntimeUnlockObject(name);
    RuntimeUnlockObject(d);
}

/* Stores one Boolean under a text key and fetches it with other letter case. The fetched item has
   a reference of its own, so it is unlocked as well as the box that was added. */
static void collection(void)
{
    RuntimeConsolePrint(TALVEX_LITERAL("-- Collection"));
    struct RuntimeObject* c = RuntimeNewObject(RuntimeLookupClass(TALVEX_LITERAL("Collection")));
    struct RuntimeObject* yes = booleanToVariant(true);
    collectionAdd(c, yes, TALVEX_LITERAL("flag"));
    struct RuntimeObject* item = collectionItem(c, TALVEX_LITERAL("FLAG"));
    print_variant(TALVEX_LITERAL("Item(\"FLAG\"): "), item);
    RuntimeUnlockObject(item);
    RuntimeUnlockObject(yes);
    RuntimeUnlockObject(c);
}

/* Prints a text that the call gave us, and releases it. */
static void print_owned(StringRecord* label, StringRecord* text)
{
    print_text(label, text);
    /* Only the text is released; the label stays the caller's, which here is a literal. */
    RuntimeUnlockString(text);
}

/* The string made by the conversion is released by print_owned; v stays the caller's and can be
   used again afterwards. */
static void print_variant(StringRecord* label, struct RuntimeObject* v)
{
    print_owned(label, VariantToString(v));
}
