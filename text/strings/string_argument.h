// text/strings/string_argument.h
//
// An argument of a text-form string function in the source's encoding. It
// is converted unless either encoding is "no particular encoding" (0xFFFF);
// then its bytes are taken as they are, on a copy tagged like the source, so
// that no search converts the source behind the caller's positions.
#pragma once

#include "runtime/strings/string_record.h"
#include "text/encodings/text_encoding.h"

inline TALVstring InSourceEncoding(TALVstring const& argument, TALVstring const& source)
{
    uint32_t target = source.Encoding();
    uint32_t own = argument.Encoding();
    if (argument.IsNil() || own == target)
        return argument;
    if (own == kEncodingUnknown || target == kEncodingUnknown)
        return TALVstring::FromBytes(argument.Bytes(), argument.Length(), target);
    return RuntimeConvertStringEncoding(argument, target);
}
