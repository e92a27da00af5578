// tools/image_builder/image_map.h
//
// The map of an image's code part (--map FILE): where each section of each
// object and each function lies, as offsets from the code base, the address
// at which the loader placed the code (the runtime keeps it in
// loader_state().codeBase). The file is a gdb script: its table lines are
// comments, and its commands add each object's symbols and lines at their
// place once gdb knows the code base as $talvex_code:
//
//     (gdb) set $talvex_code = loader_state().codeBase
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
