// database/results/exact_sum.h
//
// The SUM of integer terms that the grouped cursor folds exactly: while the
// magnitudes of the terms add up to at most 2^53, every partial sum, in any
// order of the terms, is an integer that a double holds exactly, so the
// double of the exact sum is what adding the terms as doubles gives in any
// order, the order of the sort among them.
#pragma once

#include <cstdint>

struct ExactIntegerSum {
    static constexpr uint64_t kBound = uint64_t(1) << 53;

    int64_t sum { 0 };
    uint64_t magnitude { 0 };   // the sum of the terms' magnitudes

    // Adds a term; false, and nothing added, when the magnitudes would pass
    // the bound, past which the sum may round differently in another order.
    bool Add(int64_t term)
    {
        uint64_t const size = term < 0 ? uint64_t(0) - uint64_t(term) : uint64_t(term);
        if (size > kBound - magnitude)
            return false;
        magnitude += size;
        sum += term;
        return true;
    }
    double Value() const { return double(sum); }
};
