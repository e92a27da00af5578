// database/results/result_cursors.h
//
// The cursors a SELECT puts above its join: the ORDER BY cursor, which
// reads its source to the end and serves the rows sorted; the projection
// cursor, which folds groups of source rows into one row of COUNT(*), AVG,
// SUM, MIN and MAX values; the grouped cursor, which folds them as they
// come; and the cursor above either of these two that moves by groups.
#pragma once

#include "database/results/select_list.h"
#include "runtime/talvex_abi.h"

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
void SortTakesPlainPathForTesting(bool plain);
// Sets the value bytes that one run of every later sort holds in memory
// (0 restores the 640,000 of a sort), for tests that reach many runs and
// merges with small rows. A row longer than a run is sorted whole, alone
// in its run.
void SortRunBudgetForTesting(int32_t bytes);
// Keeps a reference to `source`, whose columns are laid out like the list.
RuntimeObject* ProjectionResultCursor(RuntimeObject* source, SelectColumn const* columns,
                                      int32_t keyCount, SortKey const* keys, int32_t hiddenCount);
// Whether the grouped cursor may serve a GROUP BY (or an ORDER BY with
// aggregates) of this select list and these keys: one key, ascending or
// descending, on a plain column; every plain column of the whole list that
// column; no AVG. The cursor then declines on the way the values it cannot
// serve as the sort would (see GroupedResultCursor).
bool GroupedResultTakes(SelectColumn const* columns, int32_t keyCount, SortKey const* keys);
// Makes every later GROUP BY go through the sort: the reference the
// grouped cursor is tested against.
void GroupByTakesPlainPathForTesting(bool plain);
// Reads `source` to its end and folds its rows into groups as they come,
// serving what ProjectionResultCursor over the sorted source would serve.
// Nil with `declined` set when a row leaves what it can serve that way:
// the statement must then be run again through the sort.
RuntimeObject* GroupedResultCursor(RuntimeObject* source, SelectColumn const* columns,
                                   SortKey const* keys, int32_t hiddenCount, bool& declined);
// Takes over the reference to `groups`, a set made by the projection or
// the grouped cursor for the statement `sql` of `database`, and serves its
// rows: MoveNext goes on over them, MoveFirst, MovePrevious and MoveLast
// run the statement again and stand on its first group, the one before,
// or its last.
RuntimeObject* GroupMovesCursor(RuntimeObject* groups, RuntimeObject* database, StringRecord* sql);
