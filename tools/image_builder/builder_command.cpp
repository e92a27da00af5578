// tools/image_builder/builder_command.cpp
//
// Command-line parsing and the order of the build: read the objects, link,
// damage what was asked for, encode the parts, then write either the
// development-mode folder or the appended executable.
#include "tools/image_builder/builder_command.h"

#include "plugins/loading/plugin_file_name.h"
#include "tools/image_builder/image_linker.h"
#include "tools/image_builder/image_map.h"
#include "tools/image_builder/runtime_appender.h"
#include "tools/image_builder/runtime_debug_file.h"
#include "tools/image_builder/runtime_symbol_names.h"
#include "tools/image_builder/staged_files.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace imagetool {

namespace {

// Raised when what the builder makes of the same objects changes: 2 reaches
// an entry anywhere in its section through a jump and checks the names of
// external calls.
constexpr char kBuilderVersion[] = "2";

// Appended to the messages for command lines whose shape is wrong: a missing value, an unknown
// option, a bad combination of modes, no objects. Messages about a value that was given but
// refused, such as a resource id, come without it. --help prints it ahead of kHelp.
constexpr char kUsage[] =
    "usage: talvex_image_builder (--output FILE --runtime EXE | --dat-folder DIR)\n"
    "           [--entry FUNCTION] [--map FILE] [--resource TYPE ID FILE]...\n"
    "           [--plugin NAME DLL]...\n"
    "           [--option-text TEXT]...\n"
    "           [--raw-options FILE]... [--no-symbols] [--unchecked-names]\n"
    "           [--damage DAMAGE]... OBJECT...\n";

// What --help adds to the usage: the two modes, every option, and how the
// objects must be compiled (the flags that tools/TalvexApp.cmake uses).
constexpr char kHelp[] =
    "\n"
    "Links i386 ELF objects (.o files of C or assembly) into an application image.\n"
    "\n"
    "Every output is written to a temporary file beside it and renamed into place\n"
    "only when the whole build succeeded; a failed build changes no file. An output\n"
    "that names an input or another output is refused. A build killed while it\n"
    "renames leaves each output old or new; in a --dat-folder it leaves the file\n"
    "build.incomplete, and the runtime refuses the folder until a build finishes.\n"
    "Builds into one --dat-folder take turns through its file build.lock and the\n"
    "folder itself: a second build waits until the first has finished (and says\n"
    "so), also where build.lock was deleted meanwhile, and the runtime refuses the\n"
    "folder while a build replaces its files. A file written over an\n"
    "old one keeps the old one's mode; a new application gets rwxrwxrwx less the\n"
    "umask, as a linker's output does.\n"
    "\n"
    "Modes:\n"
    "  --output FILE --runtime EXE\n"
    "      write FILE, a copy of the runtime executable EXE (build/talvex) with the\n"
    "      image appended: a program that runs by itself. EXE must be the runtime\n"
    "      itself, not an application. Do not strip FILE: stripping drops the image.\n"
    "  --dat-folder DIR\n"
    "      write the image as the six files import.dat, code.dat, data.dat,\n"
    "      rsrc.dat, options.dat and symbols.dat into DIR; the runtime executable\n"
    "      started in DIR (its current folder) loads them.\n"
    "\n"
    "Options:\n"
    "  --version                the builder's version and the symbol table it checks\n"
    "                           names against\n"
    "  --entry FUNCTION         the entry function, any function of the objects\n"
    "                           (default: talvex_main if an object defines it, else\n"
    "                           the first function of the first object); it takes\n"
    "                           no arguments and is not static (the protected call\n"
    "                           of a regions object is no entry)\n"
    "  --map FILE               write the map of the image: where each object's\n"
    "                           sections, COMMON symbols and functions lie from the\n"
    "                           code and data bases, as a gdb script that adds their\n"
    "                           symbols and lines\n"
    "  --resource TYPE ID FILE  a resource of four-character type TYPE and id ID\n"
    "                           (0 to 65535) holding the bytes of FILE\n"
    "  --plugin NAME DLL        a plug-in library, installed as the file NAME in the\n"
    "                           application's folder (no '/', '\\' or ':')\n"
    "  --option-text TEXT       an options record with the application text TEXT\n"
    "  --raw-options FILE       the bytes of FILE as options records\n"
    "  --no-symbols             no symbols part (the method names of stack texts)\n"
    "  --unchecked-names        accept calls of names that no object defines, the\n"
    "                           runtime's symbol table lacks and no\n"
    "                           TALVEX_LIBRARY_FUNCTION declares (the loader then\n"
    "                           reports them when the image loads)\n"
    "  --damage DAMAGE          damage the image on purpose, for the loader's tests\n"
    "                           (tools/image_builder/image_damage.h lists them)\n"
    "\n"
    "Compile every C source with these flags, the top of the runtime's source\n"
    "tree on the include path (for tools/app/talvex_app.h):\n"
    "  gcc -m32 -O0 -fno-omit-frame-pointer -fno-pic -fno-pie -fno-jump-tables\n"
    "      -fno-stack-protector -fcf-protection=none -ffreestanding -fno-builtin\n"
    "      -fno-asynchronous-unwind-tables -Wall -Wextra\n"
    "      -Werror=implicit-function-declaration -I SOURCE_ROOT -c FILE.c -o FILE.o\n"
    "A function that no object defines is a runtime function, declared with its\n"
    "C prototype (tools/app/talvex_app.h) and bound by name when the image loads;\n"
    "a name that the runtime's symbol table lacks is refused. A function of\n"
    "another library is declared with TALVEX_LIBRARY_FUNCTION. The warning flags\n"
    "are not needed for the image, but make an undeclared name fail to compile.\n"
    "docs/own-application.md, \"Building an application of your own\", says why\n"
    "each flag is needed.\n";

// Runs twice for each resource: ParseBuilderArguments calls it only for the refusal and drops the
// number, so that a bad id stops the build before any object is read, and BuildImageParts calls it
// again for the number itself.
uint16_t parse_id(ResourceArgument const& resource)
{
    std::string const& text = resource.id;
    // The length and digit tests must stay ahead of std::stoul, which throws its own exceptions on
    // text without digits or out of range. After them it sees one to five digits, at most 99999,
    // so only the last test is left to refuse 65536 and above. Leading zeros count towards the
    // length: "00128" is 128, but "000128" is refused.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos
        || std::stoul(text) > 0xFFFF)
        throw BuildError("--resource " + resource.type + " " + text + ": the id must be 0 to 65535");
    return uint16_t(std::stoul(text));
}

// The runtime installs a plug-in as the file of its name in the
// application's folder: a name that is no plain file name there is refused
// now, not when the application starts.
void check_plugin_name(std::string const& name)
{
    // An empty name must not get through: an empty pluginName is what marks a plain --resource in
    // the request. The upper limit fits the single length byte that EncodePluginResource writes.
    if (name.empty() || name.size() > kPluginFileNameMaxLength)
        throw BuildError("--plugin " + name + ": the name must have 1 to 255 bytes");
    if (!PluginFileNameIsUsable(reinterpret_cast<uint8_t const*>(name.data()), name.size()))
        throw BuildError("--plugin " + name + ": the name is the library's file name in the "
                         "application's folder, without a folder, '\\', '/' or ':'");
    // Neither name contains a separator or a colon, so each is tested for by itself.
    if (name == "." || name == "..")
        throw BuildError("--plugin " + name + ": the name names a folder, not a library file");
}

// Every file that the build reads, and every file that it writes.
std::vector<NamedFile> input_files(BuilderRequest const& request)
{
    std::vector<NamedFile> inputs;
    if (!request.runtime.empty())
        inputs.push_back({ request.runtime, "the --runtime" });
    for (std::string const& object : request.objects)
        inputs.push_back({ object, "the object" });
    // Plug-ins and plain resources share one list, and only a non-empty pluginName tells them
    // apart; here it just chooses the wording for a message.
    for (ResourceArgument const& resource : request.resources)
        inputs.push_back({ resource.file, resource.pluginName.empty() ? "the --resource file"
                                                                      : "the --plugin file" });
    for (OptionArgument const& option : request.options) {
        // The value is a path only for --raw-options. For --option-text it is the text itself and
        // must not be compared with output paths.
        if (option.raw)
            inputs.push_back({ option.value, "the --raw-options file" });
    }
    return inputs;
}

// The paths are gathered from the request alone, before anything is built, so that RunImageBuilder
// can compare them with the inputs first.
std::vector<NamedFile> output_files(BuilderRequest const& request)
{
    std::vector<NamedFile> outputs;
    if (!request.output.empty())
        outputs.push_back({ request.output, "--output" });
    // Adds one path for each part in a --dat-folder build, and nothing in an --output build, where
    // the folder is empty.
    for (PartName part : kPartOrder) {
        if (!request.datFolder.empty())
            outputs.push_back({ (std::filesystem::path(request.datFolder) / DevelopmentFileName(part)).string(),
                                "the --dat-folder file" });
    }
    if (!request.map.empty())
        outputs.push_back({ request.map, "--map" });
    return outputs;
}

// Stages the application, a copy of the runtime with the image appended,
// with the mode a linker gives its output: the old application's, else
// rwxrwxrwx less the umask. Answers the runtime's debug file to link beside
// the application once it is in place, when there is one that is the
// runtime's own. A runtime that gives a debugger nothing gives an
// application that a debugger shows as addresses only: the build goes on,
// and says so.
DebugFileIdentity stage_appended(StagedFiles& files, BuilderRequest const& request, Bytes const& image,
                                 std::vector<std::string>& warnings)
{
    // The runtime is read once, and the same bytes serve both the debug file check and the copy
    // that becomes the application.
    Bytes runtime = ReadFileBytes(request.runtime);
    // Has to come before AppendImage, which is handed the runtime's bytes by std::move; afterwards
    // this vector's contents can't be relied on.
    RuntimeDebugFileCheck debugFile = CheckRuntimeDebugFile(runtime, request.runtime, request.output);
    if (!debugFile.warning.empty())
        warnings.push_back(debugFile.warning);
    AppendedImage appended = AppendImage(std::move(runtime), request.runtime, image);
    // The last of three damage passes over the same list. This one works on the finished file, so
    // it has to run after the image is appended and before the bytes are staged.
    DamageAppendedFile(appended, request.damages);
    files.Add(request.output, appended.file, kExecutableFilePermissions);
    return debugFile.linked;
}

} // namespace

// The layout is one length byte, the name without a terminator, then the library's bytes up to the
// end. For the name "a.dll" and a library of 3 bytes the result has 1 + 5 + 3 = 9 bytes: out[0] is
// 5, the name fills 1 to 5 and the library starts at 6. An empty library gives just the length and
// the name.
Bytes EncodePluginResource(std::string const& name, Bytes const& library)
{
    // Checked here as well as on the command line, because a length above 255 would be cut to its
    // low byte in out[0]: 256 would be stored as 0.
    if (name.empty() || name.size() > 255)
        throw BuildError("a plug-in name must have 1 to 255 bytes: " + name);
    Bytes out(1 + name.size() + library.size());
    out[0] = uint8_t(name.size());
    std::copy(name.begin(), name.end(), out.begin() + 1);
    std::copy(library.begin(), library.end(), out.begin() + 1 + std::ptrdiff_t(name.size()));
    return out;
}

// Makes one pass over the arguments, then checks what can only be judged once all are known, so
// options and objects may come in any order. A repeated --output, --runtime, --dat-folder, --entry
// or --map replaces the earlier value, while resources, plug-ins, option records, damages and
// objects add up in command-line order.
BuilderRequest ParseBuilderArguments(std::vector<std::string> const& arguments)
{
    BuilderRequest request;
    size_t i = 0;
    // Takes the argument after the option and moves i onto it, so that the loop's own step goes
    // past it. The value is taken whatever it looks like: "--output --map" sets the output to a
    // file named "--map".
    auto value = [&](std::string const& option) -> std::string const& {
        if (i + 1 >= arguments.size())
            throw BuildError(option + " needs a value\n" + kUsage);
        return arguments[++i];
    };
    for (; i < arguments.size(); ++i) {
        std::string const& argument = arguments[i];
        if (argument == "--output") {
            request.output = value(argument);
        } else if (argument == "--runtime") {
            request.runtime = value(argument);
        } else if (argument == "--dat-folder") {
            request.datFolder = value(argument);
        } else if (argument == "--entry") {
            request.entry = value(argument);
        } else if (argument == "--map") {
            request.map = value(argument);
        } else if (argument == "--resource") {
            // The last value is at i + 3, which must be a valid index: with i = 0, four arguments
            // are enough and three are refused. The type and id are checked after the loop.
            if (i + 3 >= arguments.size())
                throw BuildError("--resource needs a type, an id and a file\n" + std::string(kUsage));
            request.resources.push_back({ arguments[i + 1], arguments[i + 2], arguments[i + 3], "" });
            i += 3;
        } else if (argument == "--plugin") {
            // Plug-in libraries are numbered from 128 in command-line order;
            // the runtime does not read the id.
            if (i + 2 >= arguments.size())
                throw BuildError("--plugin needs a library name and a file\n" + std::string(kUsage));
            check_plugin_name(arguments[i + 1]);
            std::string const& name = arguments[i + 1];
            // Counts only the plug-ins already in the list, so plain resources between them leave
            // no gap: a plug-in, a resource and another plug-in give the plug-ins the ids 128 and
            // 129.
            size_t plugins = 0;
            for (ResourceArgument const& r : request.resources)
                plugins += !r.pluginName.empty();
            request.resources.push_back(
                { "TLPl", std::to_string(128 + plugins), arguments[i + 2], name });
            i += 2;
        } else if (argument == "--option-text") {
            request.options.push_back({ false, value(argument) });
        } else if (argument == "--raw-options") {
            request.options.push_back({ true, value(argument) });
        } else if (argument == "--unchecked-names") {
            request.names = NameCheck::Unchecked;
        } else if (argument == "--no-symbols") {
            request.symbols = false;
        } else if (argument == "--damage") {
            request.damages.push_back(ParseDamage(value(argument)));
        } else if (argument.size() > 1 && argument[0] == '-') {
            // Anything longer than one character that starts with '-' is taken for an option, so
            // an object file with such a name has to be given with a folder, as in "./-a.o". A
            // lone "-" goes on to the objects.
            throw BuildError("unknown option " + argument + "\n" + kUsage);
        } else {
            request.objects.push_back(argument);
        }
    }
    bool appended = !request.output.empty() || !request.runtime.empty();
    // Equal values mean that both modes were asked for (true and true) or neither (false and
    // false), and both cases are refused. An empty value, as in --output "", counts as not given.
    if (appended == !request.datFolder.empty())
        throw BuildError("give either --output with --runtime, or --dat-folder\n" + std::string(kUsage));
    // Reached with appended set only when --dat-folder is absent; it refuses one half of the pair
    // without the other. RunImageBuilder relies on this when it picks the mode by datFolder alone.
    if (appended && (request.output.empty() || request.runtime.empty()))
        throw BuildError("--output and --runtime go together\n" + std::string(kUsage));
    if (request.objects.empty())
        throw BuildError("no object files given\n" + std::string(kUsage));
    // Damage to the appended file is applied only in stage_appended, which a --dat-folder build
    // doesn't call; without this refusal the request would have no effect there.
    for (Damage const& damage : request.damages) {
        if (!appended && NeedsAppendedFile(damage))
            throw BuildError("--damage " + damage.text + " needs an appended image (--output)");
    }
    // Both results are dropped; the calls are made for their checks, and BuildImageParts converts
    // the values again.
    for (ResourceArgument const& resource : request.resources) {
        FourCharCode(resource.type);
        parse_id(resource);
    }
    return request;
}

// Goes from objects to linked image to encoded parts, with a damage pass after each of the last
// two stages. The report may be null, and then notes and map text are not collected. Writes no
// output itself; that is left to RunImageBuilder.
ImageParts BuildImageParts(BuilderRequest const& request, BuildReport* report)
{
    std::vector<ElfObject> objects;
    for (std::string const& path : request.objects)
        objects.push_back(LoadElfObject(path));
    LinkedImage linked = LinkObjects(objects, LinkOptions { request.entry, request.names });
    // Comes before the map, the import records and the symbols are made, so all of these describe
    // the image as damaged.
    DamageLinkedImage(linked, request.damages);
    if (report) {
        report->notes = linked.notes;
        // Made here while the linked image is still whole, since its code and data are moved out
        // further down.
        if (!request.map.empty())
            report->map = ImageMapText(linked);
    }

    ImageParts parts;
    parts.imports = EncodeImportRecords(linked);
    if (request.symbols)
        parts.symbols = EncodeSymbols(linked.symbols);
    std::vector<ResourceInput> resources;
    for (ResourceArgument const& resource : request.resources) {
        Bytes data = ReadFileBytes(resource.file);
        if (!resource.pluginName.empty())
            data = EncodePluginResource(resource.pluginName, data);
        resources.push_back({ FourCharCode(resource.type), parse_id(resource), std::move(data) });
    }
    parts.resources = EncodeResources(resources);
    // Records are joined in command-line order with nothing put between them, so --option-text and
    // --raw-options may be mixed and their order is kept.
    for (OptionArgument const& option : request.options) {
        Bytes record = option.raw ? ReadFileBytes(option.value) : EncodeOptionText(option.value);
        parts.options.insert(parts.options.end(), record.begin(), record.end());
    }
    // Moved rather than copied, which is why this stands after the last use of the linked image.
    parts.code = std::move(linked.code);
    parts.data = std::move(linked.data);
    // Sees the parts in their encoded form, so it must follow every encoding step above.
    DamageParts(parts, request.damages);
    return parts;
}

// Expects a request that passed ParseBuilderArguments, with exactly one mode set. All parts are
// built first, then every output is staged in one StagedFiles, and a single Commit puts them in
// place; an exception before that leaves the function with nothing committed.
void RunImageBuilder(BuilderRequest const& request)
{
    // Stands first so that a clash of paths is refused before the objects are read.
    CheckOutputsAreNotInputs(input_files(request), output_files(request));
    BuildReport report;
    ImageParts parts = BuildImageParts(request, &report);
    StagedFiles files;
    DebugFileIdentity debugFile;
    std::vector<std::string> warnings;
    if (!request.datFolder.empty())
        StageDevelopmentFiles(files, request.datFolder, parts);
    else
        debugFile = stage_appended(files, request, SerializeImage(parts), warnings);
    // Joins the same set as the image, so that the map and the image it describes are committed
    // together.
    if (!request.map.empty())
        files.Add(request.map, Bytes(report.map.begin(), report.map.end()));
    files.Commit();
    std::vector<std::string>& notes = report.notes;
    // Only an --output build has a debug file to link, and only after Commit does the application
    // stand at its path. In a --dat-folder build debugFile keeps its default value and isn't used.
    if (!request.output.empty()) {
        std::string note = LinkDebugFileBeside(request.runtime, request.output, debugFile);
        if (!note.empty())
            notes.push_back(note);
    }
    // Printed only after the commit, so a build that throws earlier shows its error without these
    // lines.
    for (std::string const& note : notes)
        std::fprintf(stderr, "talvex_image_builder: note: %s\n", note.c_str());
    for (std::string const& warning : warnings)
        std::fprintf(stderr, "talvex_image_builder: warning: %s\n", warning.c_str());
}

// Answers the exit status: 0 for a finished build, --help or --version, and 1 for any
// std::exception, which covers failures of the standard library as well as BuildError.
int ImageBuilderMain(int argc, char** argv)
{
    // Drops the program's name. With nothing after it the list is empty, and ParseBuilderArguments
    // refuses it for giving no mode.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // Recognized only as the sole argument. Beside others, --help, -h and --version reach
    // ParseBuilderArguments, which refuses them as unknown options unless they stand as another
    // option's value.
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
        std::printf("talvex_image_builder %s (image magic %s, the runtime's symbol table of %zu names,"
                    " digest %08x)\n", kBuilderVersion, kImageMagic, RuntimeSymbolNameCount(),
                    RuntimeSymbolNamesDigest());
        return 0;
    }
    try {
        RunImageBuilder(ParseBuilderArguments(arguments));
        return 0;
    } catch (std::exception const& error) {
        // Nothing was changed: every output is renamed into place only
        // once the whole build has succeeded, and a rename that fails puts
        // every old output back.
        std::fprintf(stderr, "talvex_image_builder: error: %s\n", error.what());
    }
    return 1;
}

} // namespace imagetool
