// database/storage/integrity_check.h
//
// A full check of a database file's trees: every page well formed, keys in
// order within and across leaves and no two live entries of a tree with
// equal keys, each separator a bound of its child's entries, every leaf of a
// tree at the same depth, catalog roots inside the file, no record with two
// fields of one column or (where the table's columns are given) a field of a
// column it lacks, every index record of sys$blob referring to live records,
// and every page of the file reached by exactly one tree, once.
#pragma once

#include "database/storage/engine_file.h"

#include <map>
#include <set>
#include <string>

// Key columns by table storage name; tables not listed are checked in
// record-id order.
using KeyColumnsByTable = std::map<std::string, std::vector<uint8_t>>;
// The column ids of each table by storage name; the fields of tables not
// listed are not matched against their columns.
using ColumnIdsByTable = std::map<std::string, std::set<uint8_t>>;

// Empty when the file is sound. Else the faults, separated by "; ": the
// first fault of each tree (its storage name, or "catalog", first), then
// every page reached more than once and every page no tree reaches, in runs
// ("pages 4 to 9 reached by no tree").
std::string CheckEngineFile(EngineFile* file, KeyColumnsByTable const& keyColumns = {},
                            ColumnIdsByTable const& columnIds = {});
