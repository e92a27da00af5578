// database/results/stand_on_row.h
//
// How a set that moves back by running its statement again finds the row to
// stand on: the plain SELECT set steps its join, the folded sets their
// groups. The fresh run may hold fewer rows than the one before it (rows
// deleted, an insert rolled back): a set then stands on the fresh run's last
// row, never at its end while the run has rows.
#pragma once

#include <cstdint>
#include <limits>

// A target beyond any run: the last row.
inline constexpr int32_t kLastRow = std::numeric_limits<int32_t>::max();

// Runs the statement again and stands on its row `target` (0 the first), or
// on its last row when the run has no row `target`, or at its end when the
// run has no row at all. `run` runs the statement again and tells whether
// the fresh run stands on its first row; `step` moves on by one row and
// tells whether there was one. A step past the last row cannot be taken
// back, so the row before it is reached by a second run.
template <typename Run, typename Step>
void StandOnRow(int32_t target, Run&& run, Step&& step)
{
    if (!run())
        return;
    for (int32_t at = 0; at < target; ++at) {
        if (step())
            continue;
        if (!run())
            return;
        for (int32_t i = 0; i < at && step(); ++i) {
        }
        return;
    }
}
