// database/classes/record_set_updates.h
//
// The SQL texts that the database classes write for engines without the
// slot that would do the work: the UPDATE statements of RecordSet.Update.
#pragma once

#include "database/engine_interface.h"
#include "database/sql_literals.h"
#include "runtime/strings/string_record.h"

#include <vector>

// One "UPDATE [table] SET [column] = value, ... WHERE condition" per table
// (compared without case) and row condition (compared byte for byte), in
// the order the statements run: the group made last first. Within a
// statement the columns keep the list's order. Nodes whose identifier has
// no "!" are left out.
std::vector<TALVstring> BuildUpdateStatements(ColumnUpdate const* updates);
