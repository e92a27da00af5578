// database/results/result_cursors.h
//
// The cursors a SELECT puts above its join: the ORDER BY cursor, which
// reads its source to the end and serves the rows sorted, and the
// projection cursor, which folds groups of source rows into one row of
// COUNT(*), AVG, SUM, MIN and MAX values.
#pragma once

#include "database/sql/sql_select.h"

// The ORDER BY cursor serves at most this many source columns.
inline constexpr int32_t kMaxSortedColumns = 128;

// Reads `source` to its end; keeps no reference to it. The last
// `hiddenCount` source columns take part in the sort but are not shown.
// Nil when the sorted rows could not be kept in temporary files (none can
// be made, or a write fails): every file made is gone again.
RuntimeObject* SortedResultCursor(RuntimeObject* source, int32_t keyCount, SortKey const* keys,
                                  int32_t hiddenCount);
// Makes every later sort compare whole rows and merge each run into the
// rows before it, as it does where its values differ in kind: the
// reference its quicker paths are tested against.
void SortTakesPlainPath(bool plain);
// The value bytes that one run of a sort holds in memory: 640,000, or what
// a test set for every later sort (0 restores it) to reach many runs and
// merges with small rows.
int32_t SortRunBudget();
void SortRunBudgetForTesting(int32_t bytes);
// Keeps a reference to `source`, whose columns are laid out like the list.
RuntimeObject* ProjectionResultCursor(RuntimeObject* source, SelectColumn const* columns,
                                      int32_t keyCount, SortKey const* keys, int32_t hiddenCount);
// Whether the grouped cursor can serve a GROUP BY of this select list: one
// group column, every plain column that column, no AVG.
bool GroupedResultTakes(SelectColumn const* columns, int32_t keyCount, SortKey const* keys);
// Reads `source` to its end and folds its rows into groups as they come,
// serving what ProjectionResultCursor over the sorted source would serve.
// Nil with `declined` set when a row leaves what it can serve that way:
// the statement must then be run again through the sort.
RuntimeObject* GroupedResultCursor(RuntimeObject* source, SelectColumn const* columns,
                                   SortKey const* keys, int32_t hiddenCount, bool& declined);
