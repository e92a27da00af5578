// tools/image_builder/image_map.cpp
//
// Writing the map of an image: the tables of placed sections, COMMON
// symbols and functions as gdb comments, then one add-symbol-file command
// per object that places each of its sections in its part.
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

std::string table_line(PlacedSection const& placed, char const* separator)
{
    return "# " + offset_text(placed.offset) + "  " + offset_text(placed.size) + "  " + placed.object
         + separator + placed.section + "\n";
}

// One placed section of an object and the gdb variable of its part's base.
struct ObjectSection {
    PlacedSection const* placed;
    char const* base;
};

} // namespace

std::string ImageMapText(LinkedImage const& image)
{
    std::string out;
    out += "# The image's parts: offsets from the code base and the data base, where\n"
           "# the loader placed them (loader_state().codeBase and .dataBase in the\n"
           "# runtime). In gdb:\n"
           "#     set $talvex_code = loader_state().codeBase\n"
           "#     set $talvex_data = loader_state().dataBase\n"
           "#     source THIS_FILE\n"
           "# Without gdb: crash address - code base = code offset; in the section\n"
           "# that holds it, addr2line -e OBJECT -j SECTION (code offset - start).\n"
           "#\n"
           "# code part\n"
           "# start       size        object: section\n";
    if (image.entryJump)
        out += "# " + offset_text(0) + "  " + offset_text(5) + "  a jump to the entry " + image.entry + "\n";
    for (PlacedSection const& placed : image.placedCode) {
        if (placed.size != 0)
            out += table_line(placed, ": ");
    }
    out += "#\n# data part\n# start       size        object: section\n";
    for (PlacedSection const& placed : image.placedData) {
        if (placed.size != 0)
            out += table_line(placed, ": ");
    }
    // gdb cannot be told where a COMMON symbol lies through the object: it
    // is named here only.
    for (PlacedSection const& common : image.commons)
        out += table_line(common, ": COMMON symbol ");
    out += "#\n# start       function\n";
    for (SymbolEntry const& symbol : image.symbols)
        out += "# " + offset_text(symbol.codeOffset) + "  " + symbol.name
             + (symbol.name == image.entry ? " (the entry)" : "") + "\n";

    // One command per object: its .text as the text address, every other
    // section with -s, so that gdb places the object's functions, globals
    // and lines where the image has them.
    std::map<std::string, std::vector<ObjectSection>> byObject;
    std::vector<std::string> order;
    auto collect = [&](std::vector<PlacedSection> const& placedPart, char const* base) {
        for (PlacedSection const& placed : placedPart) {
            if (placed.size == 0)
                continue;
            if (!byObject.count(placed.object))
                order.push_back(placed.object);
            byObject[placed.object].push_back(ObjectSection { &placed, base });
        }
    };
    collect(image.placedCode, "$talvex_code");
    collect(image.placedData, "$talvex_data");
    for (std::string const& object : order) {
        std::string text;
        std::string others;
        for (ObjectSection const& section : byObject[object]) {
            std::string address = std::string(section.base) + "+" + offset_text(section.placed->offset);
            if (section.placed->section == ".text" && text.empty())
                text = " " + address;
            else
                others += " -s " + section.placed->section + " " + address;
        }
        out += "add-symbol-file " + object + text + others + "\n";
    }
    return out;
}

} // namespace imagetool
