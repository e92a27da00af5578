// tools/image_builder/image_map.cpp
//
// Writing the map of the code part: the table of placed sections and
// functions as gdb comments, then one add-symbol-file command per object.
#include "tools/image_builder/image_map.h"

#include <cstdio>
#include <map>
#include <vector>

namespace imagetool {

namespace {

std::string offset_text(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", value);
    return text;
}

} // namespace

std::string ImageMapText(LinkedImage const& image)
{
    std::string out;
    out += "# The code part of the image: offsets from the code base, where the loader\n"
           "# placed the code (loader_state().codeBase in the runtime). In gdb:\n"
           "#     set $talvex_code = loader_state().codeBase\n"
           "#     source THIS_FILE\n"
           "# Without gdb: crash address - code base = code offset; in the section\n"
           "# that holds it, addr2line -e OBJECT -j SECTION (code offset - start).\n"
           "#\n"
           "# start       size        object: section\n";
    if (image.entryJump)
        out += "# " + offset_text(0) + "  " + offset_text(5) + "  a jump to the entry " + image.entry + "\n";
    for (PlacedCode const& placed : image.placedCode)
        if (placed.size != 0)
            out += "# " + offset_text(placed.codeOffset) + "  " + offset_text(placed.size) + "  "
             + placed.object + ": " + placed.section + "\n";
    out += "#\n# start       function\n";
    for (SymbolEntry const& symbol : image.symbols)
        out += "# " + offset_text(symbol.codeOffset) + "  " + symbol.name
             + (symbol.name == image.entry ? " (the entry)" : "") + "\n";

    // One command per object: its .text as the text address, its other
    // code sections with -s.
    std::map<std::string, std::vector<PlacedCode const*>> byObject;
    std::vector<std::string> order;
    for (PlacedCode const& placed : image.placedCode) {
        if (placed.size == 0)
            continue;
        if (!byObject.count(placed.object))
            order.push_back(placed.object);
        byObject[placed.object].push_back(&placed);
    }
    for (std::string const& object : order) {
        std::string text;
        std::string others;
        for (PlacedCode const* placed : byObject[object]) {
            std::string address = "$talvex_code+" + offset_text(placed->codeOffset);
            if (placed->section == ".text" && text.empty())
                text = " " + address;
            else
                others += " -s " + placed->section + " " + address;
        }
        out += "add-symbol-file " + object + text + others + "\n";
    }
    return out;
}

} // namespace imagetool
