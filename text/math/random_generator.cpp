// text/math/random_generator.cpp
//
// Rnd and srnd over one process-wide seed, and the Random class. Rnd is the
// minimal standard generator of Park and Miller, computed by Schrage's
// method so that no product leaves 32 bits; a value is the low 20 bits of
// a step. Random keeps a table of 55 words that a lagged-Fibonacci rule
// modulo 10^8 advances (lags 24 and 55); its Gaussian is the ziggurat
// method of Marsaglia and Tsang over 128 layers.
#include "text/math/random_generator.h"

#include "platform/process/time.h"
#include "runtime/application/common_globals.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/intrinsic_types.h"

#include <cmath>
#include <ctime>
#include <iterator>

namespace {

constexpr int32_t kModulus = 2147483647;   // 2^31 - 1
constexpr int32_t kQuotient = 127773;      // kModulus / 16807
constexpr int32_t kRemainder = 2836;       // kModulus % 16807
constexpr uint32_t kTableModulus = 100000000;
constexpr uint32_t kTableMultiplier = 31415821;
constexpr int32_t kTableLag = 23;   // word i takes words i + 23 and i + 54, mod 55
constexpr int32_t kDiscardedAfterTickSeed = 7;

int32_t g_rnd_seed = 0;   // 0: seed from the tick count at the next Rnd

// A multiple of the modulus is a fixed point of the step (Rnd would give
// one value for ever); such a seed is treated as no seed at all.
int32_t usable_seed(int32_t seed) { return seed % kModulus == 0 ? 0 : seed; }

int32_t seed_from_tick_count()
{
    int32_t const seed = usable_seed(int32_t(GetTickCount() & 0x7FFFFFFF));
    return seed == 0 ? 1 : seed;
}

// Truncation toward zero to 64 bits; NaN and values beyond the range give
// the minimum, as the processor's conversion does, instead of being
// undefined.
int64_t truncate_to_int64(double value)
{
    if (!(value > -9223372036854775808.0 && value < 9223372036854775808.0))
        return INT64_MIN;
    return int64_t(value);
}

RandomObject* random_of(RuntimeObject* self) { return reinterpret_cast<RandomObject*>(self); }

// The ziggurat's layer edges x and the ratios k[i] = x[i+1] / x[i], built
// once and kept to the end of the process.
struct ZigguratTables {
    static constexpr int32_t kLayers = 128;
    static constexpr double kR = 3.442619855899;
    static constexpr double kV = 0.00991256303526217;
    double x[kLayers + 1];
    double k[kLayers];

    ZigguratTables()
    {
        double f = std::exp(-0.5 * kR * kR);
        x[0] = kV / f;
        x[1] = kR;
        x[kLayers] = 0;
        for (int32_t i = 2; i < kLayers; ++i) {
            x[i] = std::sqrt(-2 * std::log(kV / x[i - 1] + f));
            f = std::exp(-0.5 * x[i] * x[i]);
        }
        for (int32_t i = 0; i < kLayers; ++i)
            k[i] = x[i + 1] / x[i];
    }
};

// Kept out of line: the table loops, inlined, would make the Gaussian's
// frame realign the stack for vector spills.
[[gnu::noinline]] ZigguratTables const& ziggurat_tables()
{
    static ZigguratTables const s_tables;
    return s_tables;
}

// A draw for a logarithm: 0 (one draw in 10^8) is drawn again, so that the
// tail never takes the logarithm of 0 and returns an infinity.
double nonzero_number(RuntimeObject* self)
{
    double value;
    do
        value = RandomNumber(self);
    while (value == 0);
    return value;
}

double ziggurat_tail(RuntimeObject* self, double u)
{
    double a;
    double b;
    do {
        a = std::log(nonzero_number(self)) / ZigguratTables::kR;
        b = std::log(nonzero_number(self));
    } while (-2 * b < a * a);
    return u < 0 ? a - ZigguratTables::kR : ZigguratTables::kR - a;
}

PropertyDefinition g_properties[] = {
    CLASS_TABLE_PROPERTY(0x4, "Seed", TypeOf(IntrinsicType::Double), doubleGetter, RandomSeedSetter,
                         int32_t(offsetof(RandomObject, seed))),
};

ParameterDefinition g_less_than_parameters[] = {
    { "range", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
};

ParameterDefinition g_in_range_parameters[] = {
    { "minRange", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
    { "maxRange", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
};

MethodDefinition g_methods[] = {
    CLASS_TABLE_METHOD("Number", TypeOf(IntrinsicType::Double), nullptr, 0, RandomNumber),
    CLASS_TABLE_METHOD("LessThan", TypeOf(IntrinsicType::Integer), g_less_than_parameters, 1, RandomNumberLessThan),
    CLASS_TABLE_METHOD("InRange", TypeOf(IntrinsicType::Integer), g_in_range_parameters, 2, RandomNumberInRangeMinMax),
    CLASS_TABLE_METHOD("Gaussian", TypeOf(IntrinsicType::Double), nullptr, 0, RandomGaussian),
    CLASS_TABLE_METHOD("RandomizeSeed", nullptr, nullptr, 0, RandomizeSeed),
};

} // namespace

ObjectDefinition* RandomDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "Random", sizeof(RandomObject), nullptr);
    s_definition.initializer = CLASS_TABLE_MEMBER(RandomConstructor);
    ObjectDefinitionSetMembers(&s_definition,
                               ClassBuildProperties(g_properties, int32_t(std::size(g_properties))));
    ClassAddMethods(&s_definition, g_methods, int32_t(std::size(g_methods)));
    s_definition.built = 1;
    return &s_definition;
}

extern "C" {

// ---- Rnd ----

int32_t RndNextSeed()
{
    int32_t const hi = g_rnd_seed / kQuotient;
    int32_t const lo = g_rnd_seed % kQuotient;
    int32_t const t = 16807 * lo - kRemainder * hi;
    g_rnd_seed = t > 0 ? t : t + kModulus;
    return g_rnd_seed & 0x7FFFFFFF;
}

double rnd()
{
    if (g_rnd_seed == 0) {
        g_rnd_seed = seed_from_tick_count();
        for (int32_t i = 0; i < kDiscardedAfterTickSeed; ++i)
            rnd();
    }
    return double(RndNextSeed() & 0xFFFFF) / 1048576.0;
}

double srnd(double seed)
{
    double const previous = g_rnd_seed;
    g_rnd_seed = usable_seed(int32_t(uint32_t(uint64_t(truncate_to_int64(seed)))));
    return previous;
}

// ---- Random ----

uint32_t RandomMultiplyMod(uint32_t p, uint32_t q)
{
    uint32_t const p1 = p / 10000;
    uint32_t const p0 = p % 10000;
    uint32_t const q1 = q / 10000;
    uint32_t const q0 = q % 10000;
    return ((p1 * q0 + p0 * q1) % 10000 * 10000 + p0 * q0) % kTableModulus;
}

void RandomFillTable(RandomObject* self)
{
    self->words[0] = uint32_t(uint64_t(truncate_to_int64(self->seed)));
    for (int32_t i = 1; i < kRandomTableSize; ++i)
        self->words[i] = (RandomMultiplyMod(self->words[i - 1], kTableMultiplier) + 1) % kTableModulus;
}

void RandomConstructor(RuntimeObject* self)
{
    random_of(self)->index = kRandomTableSize;
    RandomizeSeed(self);
    RandomFillTable(random_of(self));
}

void RandomSeedSetter(RuntimeObject* self, int32_t, double seed)
{
    RandomObject* const random = random_of(self);
    random->seed = seed;
    random->index = kRandomTableSize;
    RandomFillTable(random);
}

double RandomNumber(RuntimeObject* self)
{
    RandomObject* const random = random_of(self);
    int32_t const index = (random->index + 1) % kRandomTableSize;
    random->index = uint16_t(index);
    // Summed in 64 bits: word 0 holds the seed's low 32 bits, which may be
    // near 2^32, and a 32-bit sum would wrap before the reduction.
    uint64_t const sum = uint64_t(random->words[(index + kTableLag) % kRandomTableSize]) +
                         random->words[(index + kRandomTableSize - 1) % kRandomTableSize];
    random->words[index] = uint32_t(sum % kTableModulus);
    return random->words[index] / double(kTableModulus);
}

int32_t RandomNumberLessThan(RuntimeObject* self, int32_t range)
{
    return int32_t(range * RandomNumber(self));
}

int32_t RandomNumberInRangeMinMax(RuntimeObject* self, int32_t minRange, int32_t maxRange)
{
    // The span in 64 bits: maxRange + 1 - minRange leaves 32 bits for wide
    // ranges, and the result stays between the two bounds.
    int64_t const span = int64_t(maxRange) + 1 - minRange;
    return int32_t(int64_t(double(span) * RandomNumber(self)) + minRange);
}

double RandomGaussian(RuntimeObject* self)
{
    ZigguratTables const& tables = ziggurat_tables();
    for (;;) {
        double const u = 2 * RandomNumber(self) - 1;
        int32_t const i = int32_t(ZigguratTables::kLayers * RandomNumber(self));
        // |u| by a subtraction: a sign mask kept in a vector register would
        // be spilled to an aligned slot, and the frame would realign.
        double const magnitude = u < 0 ? 0.0 - u : u;
        if (magnitude < tables.k[i])
            return u * tables.x[i];
        if (i == 0)
            return ziggurat_tail(self, u);
        double const z = u * tables.x[i];
        // The layer's top and bottom densities over the density at z: a
        // point drawn between them lies under the curve below 1.
        double const top = std::exp(-0.5 * (tables.x[i + 1] * tables.x[i + 1] - z * z));
        double const bottom = std::exp(-0.5 * (tables.x[i] * tables.x[i] - z * z));
        if (top + RandomNumber(self) * (bottom - top) < 1)
            return z;
    }
}

void RandomizeSeed(RuntimeObject* self)
{
    int64_t s = truncate_to_int64(RuntimeMicroseconds());
    s ^= int64_t(std::time(nullptr));
    random_of(self)->seed = double(s % 4294967295LL);
}

} // extern "C"
