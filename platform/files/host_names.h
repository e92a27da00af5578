// platform/files/host_names.h: one host name (a path component) in its
// Windows form and back.
//
// A host name is any bytes but '/' and zero; a Windows name is UTF-16 that
// holds none of \ : * ? " < > | and no control character. A host name's
// valid UTF-8 becomes the same characters in UTF-16, but each byte that a
// Windows name cannot hold as it stands, a character of that list, a
// control character 0x01-0x1F or a byte that is not part of well-formed
// UTF-8, becomes its own code point of the private use area, U+F000 plus
// the byte ("a\b" is "a" U+F05C "b", the byte 0xE9 alone is U+F0E9). Those
// code points, and only they, are the escapes; a host name that holds one
// of them as UTF-8 has each of its three bytes escaped in turn, so that no
// two host names share a Windows form. Going back, each escape becomes its
// byte again, so a listed name leads to exactly the file it came from.
#pragma once

#include <string>
#include <string_view>

// The Windows form of one host name.
std::u16string PlatformWindowsNameFromHost(std::string_view name);

// The host form of one Windows name; false when it holds a lone surrogate.
bool PlatformHostNameFromWindows(std::u16string_view name, std::string& host);

// Whether the code point stands for one byte of a host name.
bool PlatformIsHostByteEscape(char32_t codePoint);
