// tests/text/math/random_generator_test.cpp
#include "text/math/random_generator.h"

#include "platform/process/time.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/objects/objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// ---- Rnd ----

// The minimal standard step in 64-bit arithmetic, as the reference.
int64_t park_miller(int64_t seed) { return seed * 16807 % 2147483647; }

TEST(Rnd, MinimalStandardSequenceFromSeedOne)
{
    srnd(1);
    EXPECT_EQ(RndNextSeed(), 16807);
    EXPECT_EQ(RndNextSeed(), 282475249);
    // Two values are already drawn and this loop drops 9,997 more, so the next one is number
    // 10,000.
    for (int i = 3; i < 10000; ++i)
        RndNextSeed();
    EXPECT_EQ(RndNextSeed(), 1043618065) << "the 10,000th value";

    srnd(1);
    // rnd takes one step and divides the low 20 bits of the new seed by 2^20, which keeps the
    // result at 0 or above and below 1.
    EXPECT_EQ(rnd(), (16807 & 0xFFFFF) / 1048576.0);
    EXPECT_EQ(rnd(), (282475249 & 0xFFFFF) / 1048576.0);
}

TEST(Rnd, SrndTruncatesToThirtyTwoBitsAndReturnsThePreviousSeed)
{
    struct Case { double seed; double stored; char const* why; };
    Case const cases[] = {
        { 42.9, 42, "truncated toward zero" },
        { -42.9, -42, "negative, toward zero" },
        { 4294967296.0 + 7, 7, "low 32 bits" },
        { 1e12, -727379968, "1e12 is 0xE8D4A51000: low 32 bits as a signed number" },
        { std::nan(""), 0, "NaN seeds nothing" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        srnd(c.seed);
        // srnd returns the seed it replaces, so this second call reads back what the first one
        // stored.
        EXPECT_EQ(srnd(1), c.stored);
    }
}

TEST(Rnd, ReproducibleUnderSrndAndAgreesWithTheReference)
{
    for (int32_t seed : { 1, 123456789, -5, 2147483646, int32_t(0x80000000) }) {
        SCOPED_TRACE(seed);
        srnd(seed);
        std::vector<double> first;
        for (int i = 0; i < 100; ++i)
            first.push_back(rnd());
        int64_t reference = seed;
        // Seeding again restarts the sequence, so each draw below is checked against both the
        // first run and the reference.
        srnd(seed);
        for (int i = 0; i < 100; ++i) {
            reference = park_miller(reference);
            // In C++ the remainder takes the sign of the dividend: seed -5 steps to -84035, and
            // adding the modulus gives 2147399612.
            if (reference <= 0)
                reference += 2147483647;   // negative seeds come back into range after one step
            double const value = rnd();
            ASSERT_EQ(value, first[size_t(i)]) << "same seed, same sequence, draw " << i;
            ASSERT_EQ(value, double(reference & 0xFFFFF) / 1048576.0) << "draw " << i;
            ASSERT_GE(value, 0.0);
            ASSERT_LT(value, 1.0);
        }
    }
}

TEST(Rnd, SeedZeroReseedsFromTheTickCountAndDiscardsSeven)
{
    srnd(0);
    // The tick that rnd reads is not visible from here, so the count is taken before and after the
    // draw, and the loop below tries each tick in between.
    uint32_t const before = GetTickCount() & 0x7FFFFFFF;
    double const value = rnd();
    uint32_t const after = GetTickCount() & 0x7FFFFFFF;
    // Reads the state that the draw left behind, and puts a fixed seed in its place.
    int64_t const seedAfter = int64_t(srnd(1));
    bool found = false;
    for (uint32_t tick = before; tick <= after && !found; ++tick) {
        // A seed of 0 would stay 0 at every step, so a tick count of 0 stands for 1.
        int64_t s = tick == 0 ? 1 : tick;
        for (int i = 0; i < 8; ++i)
            s = park_miller(s);
        // Seed and value must both match for the same tick; eight steps are the seven discarded
        // ones and the one that gives the value.
        found = s == seedAfter && value == double(s & 0xFFFFF) / 1048576.0;
    }
    EXPECT_TRUE(found) << "the eighth step from the tick count gives the first value";
}

TEST(Rnd, MultiplesOfTheModulusDoNotStickTheGenerator)
{
    // Such a seed is a fixed point of the step: every Rnd would be the same.
    for (double seed : { 2147483647.0, -2147483647.0 }) {
        SCOPED_TRACE(seed);
        srnd(seed);
        // This call returns the 0 stored by the first and stores the same seed again, so the draws
        // below start from seed 0.
        EXPECT_EQ(srnd(seed), 0.0) << "taken as no seed";
        double const a = rnd();
        double const b = rnd();
        double const c = rnd();
        // Three draws are compared because only 20 bits of the seed reach the value, so two
        // neighbours could be equal by chance.
        EXPECT_FALSE(a == b && b == c);
    }
    srnd(1);
}

// ---- Random ----

// The additive generator as a stream: draw n is s(n) = s(n-1) + s(n-32)
// mod 10^8, where s(0) is word 0 of the filled table and s(-31) .. s(-1)
// are words 24 .. 54 (words 1 .. 23 are overwritten before they are read).
// The table is filled with plain 64-bit products.
class ReferenceRandom {
public:
    explicit ReferenceRandom(double seed)
    {
        uint32_t words[kRandomTableSize];
        // Going through int64_t keeps the low 32 bits of a negative seed: -1 becomes 4294967295.
        // Converting a negative double straight to uint32_t would be undefined.
        words[0] = uint32_t(int64_t(seed));
        for (int i = 1; i < kRandomTableSize; ++i)
            words[i] = uint32_t((uint64_t(words[i - 1]) * 31415821 + 1) % 100000000);
        // Words 24 to 54 are 31 values, and word 0 behind them makes 32, so the first draw finds
        // word 24 exactly 32 places back.
        m_stream.assign(words + 24, words + kRandomTableSize);
        m_stream.push_back(words[0]);
    }
    explicit ReferenceRandom(uint32_t const (&words)[kRandomTableSize])
    {
        m_stream.assign(words + 24, words + kRandomTableSize);
        m_stream.push_back(words[0]);
    }
    // The first draw is word 0 plus word 24, modulo 10^8. Word 0 may be as large as 4294967295, so
    // the sum needs 64 bits. Each result is appended and serves as the previous value of the next
    // draw.
    double next()
    {
        size_t const n = m_stream.size();
        uint64_t const value = (m_stream[n - 1] + m_stream[n - 32]) % 100000000;
        m_stream.push_back(value);
        return double(value) / 1e8;
    }

private:
    std::vector<uint64_t> m_stream;
};

// Holds one reference to a new instance and gives it up in the destructor; a copy would release
// the same object twice, so handles stay uncopied locals. fields gives the tests direct access to
// the seed, the index and the words.
struct RandomHandle {
    RandomHandle() : object(CreateInstance(RandomDefinition())) { }
    ~RandomHandle() { RuntimeUnlockObject(object); }
    RandomObject* fields() const { return reinterpret_cast<RandomObject*>(object); }
    RuntimeObject* object;
};

TEST(RandomClass, MultiplyModIsTheProductModuloTenToTheEighth)
{
    uint32_t const values[] = { 0, 1, 9999, 10000, 31415821, 99999999, 123456789, 4294967295u };
    for (uint32_t p : values)
        for (uint32_t q : { 31415821u, 1u, 99999999u }) {
            if (p > 99999999 && q > 31415821)
                continue;   // p1 q0 + p0 q1 would leave 32 bits; the table never asks
            // The expected value comes from a 64-bit product. For example, 99999999 times itself
            // is 9999999800000001, which leaves 1.
            EXPECT_EQ(RandomMultiplyMod(p, q), uint32_t(uint64_t(p) * q % 100000000)) << p << " " << q;
        }
}

TEST(RandomClass, KnownSequenceForASeed)
{
    RandomHandle random;
    for (double seed : { 1.0, 0.0, 12345.0, 4294967295.0, -1.0, -123456789.0, 1e15 + 3 }) {
        SCOPED_TRACE(seed);
        RandomSeedSetter(random.object, 0, seed);
        // The property keeps the whole double, while the table starts from its low 32 bits only:
        // seeds -1 and 4294967295 read back differently but give the same numbers.
        EXPECT_EQ(doubleGetter(random.object, int32_t(offsetof(RandomObject, seed))), seed);
        // An index at the table's end is the state a fresh fill leaves;
        // GaussianTailPassesOverDrawsOfZero sets it by hand after writing its own words.
        EXPECT_EQ(random.fields()->index, kRandomTableSize);
        ReferenceRandom reference(seed);
        // 500 draws go through the 55 words about nine times, so the refills are checked as well
        // as the first pass.
        for (int i = 0; i < 500; ++i) {
            double const expected = reference.next();
            ASSERT_EQ(RandomNumber(random.object), expected) << "draw " << i + 1;
        }
    }
}

TEST(RandomClass, ConstructorSeedsFromTheClockAndFillsTheTable)
{
    RandomHandle first;
    double const seed = first.fields()->seed;
    EXPECT_EQ(seed, std::trunc(seed));
    EXPECT_LT(std::fabs(seed), 4294967295.0);
    // The clock's seed cannot be known beforehand, so the reference is built from the one the
    // object reports; 60 draws then run past one full table.
    ReferenceRandom reference(seed);
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(RandomNumber(first.object), reference.next());
}

TEST(RandomClass, RandomizeSeedStoresASeedButLeavesTheTable)
{
    RandomHandle random;
    RandomSeedSetter(random.object, 0, 777);
    ReferenceRandom reference(777);
    EXPECT_EQ(RandomNumber(random.object), reference.next());
    // Unlike the setter, this leaves words and index alone, so afterwards the stored seed no
    // longer describes the sequence in progress.
    RandomizeSeed(random.object);
    EXPECT_NE(random.fields()->seed, 777.0);
    EXPECT_EQ(RandomNumber(random.object), reference.next()) << "the sequence goes on";
}

TEST(RandomClass, LessThanAndInRangeStayInBounds)
{
    RandomHandle random;
    RandomSeedSetter(random.object, 0, 2024);
    ReferenceRandom reference(2024);
    bool seen[3] = {};
    for (int i = 0; i < 3000; ++i) {
        int32_t const below = RandomNumberLessThan(random.object, 10);
        // Each bounded call uses up one draw, and the reference must take one as well to stay in
        // step.
        ASSERT_EQ(below, int32_t(10 * reference.next()));
        ASSERT_GE(below, 0);
        ASSERT_LE(below, 9);
        int32_t const inRange = RandomNumberInRangeMinMax(random.object, 5, 7);
        // 5 to 7 is three values, 7 + 1 - 5: the largest draw, 0.99999999, gives 2 after
        // truncation and so 7.
        ASSERT_EQ(inRange, 5 + int32_t(3 * reference.next()));
        ASSERT_GE(inRange, 5);
        ASSERT_LE(inRange, 7);
        seen[inRange - 5] = true;
        // The product has to be truncated before the lower bound is added: -3 + 2.7 truncated as a
        // whole would be 0, above the upper bound.
        int32_t const negative = RandomNumberInRangeMinMax(random.object, -3, -1);
        // The negative range also takes a draw; without this step the reference would lag behind
        // in the next round.
        reference.next();
        ASSERT_GE(negative, -3);
        ASSERT_LE(negative, -1);
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]) << "both bounds are reached";
    EXPECT_EQ(RandomNumberInRangeMinMax(random.object, 4, 4), 4);
}

TEST(RandomClass, InRangeOverTheWholeIntegerRangeDoesNotWrap)
{
    // maxRange + 1 - minRange is 2^32 here: in 32 bits it would be 0 and
    // every draw would give minRange.
    RandomHandle random;
    RandomSeedSetter(random.object, 0, 99);
    int negatives = 0;
    int positives = 0;
    for (int i = 0; i < 200; ++i) {
        int32_t const value = RandomNumberInRangeMinMax(random.object, INT32_MIN, INT32_MAX);
        (value < 0 ? negatives : positives) += 1;
    }
    // About 100 of the 200 draws should fall on each side, so 50 is a wide margin, and the fixed
    // seed makes the counts repeat from run to run.
    EXPECT_GT(negatives, 50);
    EXPECT_GT(positives, 50);
}

// erfc keeps its precision far below zero, where 1 + erf would cancel almost to nothing.
double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

TEST(RandomClass, GaussianIsStandardNormal)
{
    RandomHandle random;
    RandomSeedSetter(random.object, 0, 31337);
    constexpr int kDraws = 200000;
    std::vector<double> draws(kDraws);
    double sum = 0;
    int tail = 0;
    for (double& draw : draws) {
        draw = RandomGaussian(random.object);
        ASSERT_TRUE(std::isfinite(draw));
        sum += draw;
        tail += std::fabs(draw) > 3.442619855899;
    }
    double const mean = sum / kDraws;
    double squares = 0;
    for (double draw : draws)
        squares += (draw - mean) * (draw - mean);
    // Dividing by n - 1 allows for the mean having been estimated from the same draws.
    double const variance = squares / (kDraws - 1);
    EXPECT_NEAR(mean, 0.0, 0.015) << "about seven standard errors";
    EXPECT_NEAR(variance, 1.0, 0.02) << "about six standard errors";

    // Kolmogorov-Smirnov: 1.95 / sqrt(n) is the 0.1 % critical value.
    std::sort(draws.begin(), draws.end());
    double distance = 0;
    for (int i = 0; i < kDraws; ++i) {
        double const cdf = normal_cdf(draws[size_t(i)]);
        // At the i-th sorted draw the observed distribution jumps from i / n to (i + 1) / n, so
        // the gap to the curve is measured on both sides of the jump. This needs the sorted order.
        distance = std::max({ distance, cdf - double(i) / kDraws, double(i + 1) / kDraws - cdf });
    }
    EXPECT_LT(distance, 1.95 / std::sqrt(double(kDraws)));
    // Beyond r the tail sampler answers: 2 (1 - Phi(r)) of the draws, about 115.
    EXPECT_GT(tail, 60);
    EXPECT_LT(tail, 180);
}

TEST(RandomClass, GaussianTailPassesOverDrawsOfZero)
{
    // All words 0 but word 40: draws 1 to 16 are 0 (u = -1 and layer 0
    // send the draw to the tail), draws 17 and 18 are 10^-8. A logarithm of
    // a draw of 0 would make the result an infinity.
    RandomHandle random;
    RandomObject* fields = random.fields();
    std::memset(fields->words, 0, sizeof fields->words);
    // Draw 17 adds word 40 to draw 16, 0 + 1; draw 18 adds word 41, which is 0, and stays at 1,
    // hence 10^-8 for both.
    fields->words[40] = 1;
    fields->index = kRandomTableSize;
    double const r = 3.442619855899;
    // a is about -5.351, so the expected result is about -8.793, negative because u is.
    double const a = std::log(1e-8) / r;
    EXPECT_NEAR(RandomGaussian(random.object), a - r, 1e-12);
}

} // namespace
