// text/end_of_line.h
//
// The platform's line end, carriage return and line feed, as the String that
// compiled code gets from an EndOfLine converted to a String.
#pragma once

#include "runtime/talvex_abi.h"

extern "C" {
// A new string of the two bytes 13, 10, tagged ASCII. New reference.
StringRecord* RuntimeEndOfLine();
}
