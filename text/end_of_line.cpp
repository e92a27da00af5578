// text/end_of_line.cpp: the line end as a fresh String.
#include "text/end_of_line.h"

#include "runtime/strings/string_record.h"

StringRecord* RuntimeEndOfLine()
{
    return TALVstring::FromBytes("\r\n", 2, kEncodingASCII).leak();
}
