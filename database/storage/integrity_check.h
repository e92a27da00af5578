// database/storage/integrity_check.h
//
// A full check of a database file's trees: every page well formed, keys in
// order within and across leaves, each separator a bound of its child's
// entries, every leaf of a tree at the same depth, no page reached twice,
// catalog roots inside the file, and every index record of sys$blob
// referring to live records.
#pragma once

#include "database/storage/engine_file.h"

#include <map>
#include <string>

// Key columns by table storage name; tables not listed are checked in
// record-id order.
using KeyColumnsByTable = std::map<std::string, std::vector<uint8_t>>;

// Empty when the file is sound, else the first fault found.
std::string CheckEngineFile(EngineFile* file, KeyColumnsByTable const& keyColumns = {});
