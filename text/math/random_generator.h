// text/math/random_generator.h
//
// The process-wide Rnd generator (the minimal standard multiplicative
// generator, 20 bits of each step) with srnd to seed it, and the Random
// class: its own additive lagged-Fibonacci generator modulo 10^8 and a
// ziggurat Gaussian. The Rnd seed and the ziggurat tables are shared without
// a lock: one cooperative thread runs at a time.
#pragma once

#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

#include <cstddef>
#include <cstdint>

inline constexpr int32_t kRandomTableSize = 55;

// A Random object: the header, the additive table, the index of the word
// drawn last and the seed the table was filled from.
struct RandomObject {
    RuntimeObject header;
    uint32_t words[kRandomTableSize];   // +24
    uint16_t index;                     // +244
    uint16_t padding;
    double seed;                        // +248
};
static_assert(sizeof(RandomObject) == 256);
static_assert(offsetof(RandomObject, words) == 24);
static_assert(offsetof(RandomObject, index) == 244);
static_assert(offsetof(RandomObject, seed) == 248);

extern "C" {
// The next Rnd value in [0, 1); a seed of 0 is first replaced from the tick
// count.
double rnd();
// Sets the Rnd seed to the seed truncated toward zero to 32 bits; returns
// the previous seed.
double srnd(double seed);
// One step of the Rnd generator on the process seed: the new seed, masked
// to 31 bits.
int32_t RndNextSeed();

// (p1 q0 + p0 q1) mod 10^4 * 10^4 + p0 q0, mod 10^8, with p = p1 10^4 + p0.
uint32_t RandomMultiplyMod(uint32_t p, uint32_t q);
void RandomFillTable(RandomObject* self);

void RandomConstructor(RuntimeObject* self);
void RandomSeedSetter(RuntimeObject* self, int32_t parameter, double seed);
double RandomNumber(RuntimeObject* self);
int32_t RandomNumberLessThan(RuntimeObject* self, int32_t range);
int32_t RandomNumberInRangeMinMax(RuntimeObject* self, int32_t minRange, int32_t maxRange);
double RandomGaussian(RuntimeObject* self);
// Stores a new seed from the clock; the table is refilled only by the Seed
// setter and by the constructor.
void RandomizeSeed(RuntimeObject* self);
}

ObjectDefinition* RandomDefinition();
