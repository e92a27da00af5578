// database/sql_literals.h
//
// Values written into SQL text as literals: the one place where quotes are
// doubled, so that no value can change what a statement does. The database
// classes use it for the statements they compose, the built-in engine for
// the row conditions it hands out.
#pragma once

#include "runtime/strings/string_record.h"

// The value's bytes with every `quote` doubled (UTF-16 text as UTF-8).
TALVstring DoubledQuotes(StringRecord* value, char quote);
TALVstring DoubledQuotes(TALVstring const& value, char quote);
// The value as an SQL string literal: in single quotes, each "'" doubled.
TALVstring QuotedSQLLiteral(StringRecord* value);
TALVstring QuotedSQLLiteral(TALVstring const& value);
