// tools/image_builder/image_map.h
//
// The map of an image (--map FILE): where each section of each object, each
// COMMON symbol and each function lies, as offsets from the code base or
// the data base, the addresses at which the loader placed the two parts
// (the runtime keeps them in loader_state().codeBase and .dataBase). The
// file is a gdb script: its table lines are comments, and its commands add
// each object's symbols and lines at their place, code and data alike, once
// gdb knows the bases as $talvex_code and $talvex_data:
//
//     (gdb) set $talvex_code = loader_state().codeBase
//     (gdb) set $talvex_data = loader_state().dataBase
//     (gdb) source app.map
//
// Without gdb, a crash address minus the code base is a code offset; the
// section whose range holds it names the object, and the offset into that
// section gives the source line: addr2line -e OBJECT -j SECTION OFFSET.
// Objects are named as the command line gave them.
#pragma once

#include "tools/image_builder/linked_image.h"

#include <string>

namespace imagetool {

std::string ImageMapText(LinkedImage const& image);

} // namespace imagetool
