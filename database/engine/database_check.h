// database/engine/database_check.h
//
// The integrity check of a whole built-in database: the file's trees with
// the key columns and column ids that the schema gives every table, so that
// equal keys in a tree, fields of columns a table lacks and repeated fields
// are found as well as malformed pages.
#pragma once

#include "database/storage/catalog_and_rows.h"

#include <string>

// Empty when the database is sound, else its faults (CheckEngineFile).
std::string CheckEngineDatabase(EngineDatabase* database);
