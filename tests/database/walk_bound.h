// tests/database/walk_bound.h: a bound on the steps of a walk whose end a
// fault could keep from coming (a cursor that loses its place and starts
// again, meeting the rows it changed as new ones): the walk stops and the
// test fails, instead of running for ever. Files are bounded as well
// (tests/database/bounded_files.cpp).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

// The bound of a walk over a whole table of the tests: none holds as many rows.
inline constexpr size_t kRowsBound = 1000000;

class WalkBound {
public:
    explicit WalkBound(size_t steps) : m_left(steps) { }
    // True while steps remain; the first step past the bound fails the test.
    bool step()
    {
        if (m_left) {
            --m_left;
            return true;
        }
        ADD_FAILURE() << "the walk did not end within its bound";
        return false;
    }

private:
    size_t m_left;
};
