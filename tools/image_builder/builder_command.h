// tools/image_builder/builder_command.h
//
// The command line of talvex_image_builder, and the whole run from object
// files to the output. Everything is built in memory first and written to
// temporary files that are renamed into place only when all of them were
// written: a failed build leaves every file it was named as it was (a
// rename that fails puts the old files back). An output that names one of
// the build's inputs or another output is refused before anything is read.
//
//   talvex_image_builder (--output FILE --runtime EXE | --dat-folder DIR)
//                        [--entry FUNCTION] [--map FILE] [--resource TYPE ID FILE]...
//                        [--plugin NAME DLL]...
//                        [--option-text TEXT]... [--raw-options FILE]...
//                        [--no-symbols] [--unchecked-names]
//                        [--damage DAMAGE]... OBJECT...
//
// --help also says what each mode writes, what each option does and how the
// objects are compiled.
#pragma once

#include "tools/image_builder/image_damage.h"
#include "tools/image_builder/image_linker.h"
#include "tools/image_builder/image_parts.h"

#include <string>
#include <vector>

namespace imagetool {

struct ResourceArgument {
    std::string type;
    std::string id;
    std::string file;
    // A plug-in library: the resource holds the name's length byte, the
    // name and then the file's bytes.
    std::string pluginName;
};

// The bytes of a 'TLPl' resource for a library of that file name (1 to 255
// bytes).
Bytes EncodePluginResource(std::string const& name, Bytes const& library);

// One record of the options part, in command-line order.
struct OptionArgument {
    bool raw;            // true: `value` names a file whose bytes are copied
    std::string value;
};

struct BuilderRequest {
    std::vector<std::string> objects;
    std::string output;       // appended executable
    std::string runtime;      // the runtime executable it is copied from
    std::string datFolder;    // development-mode folder
    std::string entry;
    std::string map;          // --map: the file for the map of the code part
    std::vector<ResourceArgument> resources;
    std::vector<OptionArgument> options;
    bool symbols { true };
    NameCheck names { NameCheck::Checked };
    std::vector<Damage> damages;
};

// A BuildError for anything malformed or missing on the command line.
BuilderRequest ParseBuilderArguments(std::vector<std::string> const& arguments);

// What a build tells its user besides the parts: the notes for standard
// error (which function became the entry) and the map of the code part.
struct BuildReport {
    std::vector<std::string> notes;
    std::string map;
};

// The six parts, built from the request's objects and files.
ImageParts BuildImageParts(BuilderRequest const& request, BuildReport* report = nullptr);

// Builds and writes the output.
void RunImageBuilder(BuilderRequest const& request);

// The program: prints one error line to standard error and returns 1 on
// failure.
int ImageBuilderMain(int argc, char** argv);

} // namespace imagetool
