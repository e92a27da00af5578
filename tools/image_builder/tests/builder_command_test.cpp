// tools/image_builder/tests/builder_command_test.cpp
//
// The builder as a program: its command line, both outputs, the damages of
// linked images, and that a build that fails or is refused changes none of
// the files it was given.
#include "tools/image_builder/tests/builder_run.h"

#include "tools/image_builder/runtime_debug_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <unistd.h>

using namespace imagetool;
using namespace imagetool::decode;

namespace {

// The order of these two matters wherever both are linked: without --entry, the entry is the first
// function of the first object, so the entry object is named before the helper.
std::string const kEntryObject = Fixture("round_trip_entry.S.o");
std::string const kHelperObject = Fixture("round_trip_helper.c.o");

// Builds twice from the same inputs, once through the command line into files and once in memory
// through BuildImageParts, and compares the two part by part. A difference points at the command
// line or the writing of the files rather than at the linking.
TEST_F(BuilderOutput, WritesTheSixDevelopmentFiles)
{
    WriteFileBytes(path("resource.txt"), { 'r', 's', 'c' });
    ASSERT_EQ(run({ "--dat-folder", path("app.dat"), "--resource", "TEXT", "128", path("resource.txt"),
                    "--option-text", "hello", kEntryObject, kHelperObject }), 0) << errors;

    // This request must say the same as the arguments above, the resource file and the option text
    // included, or the parts differ for a reason that is not the builder's. The folder name here
    // is a filler: the parts are taken from the return value, not from a folder.
    BuilderRequest request;
    request.objects = { kEntryObject, kHelperObject };
    request.datFolder = "unused";
    request.resources = { { "TEXT", "128", path("resource.txt"), "" } };
    request.options = { { false, "hello" } };
    ImageParts expected = BuildImageParts(request);
    for (PartName part : kPartOrder) {
        SCOPED_TRACE(DevelopmentFileName(part));
        EXPECT_EQ(ReadFileBytes(path("app.dat") + "/" + DevelopmentFileName(part)),
                  PartBytes(expected, part));
    }
    // The loop above still passes when both builds change in the same way, so these two lines pin
    // the encoding itself. The 3 is the length of resource.txt ('r', 's', 'c'); the other 14 bytes
    // are what the resources part holds besides the content of its one resource, 17 in all.
    EXPECT_EQ(expected.resources.size(), 14u + 3);
    EXPECT_EQ(expected.options, EncodeOptionText("hello"));
}

// The output is the runtime's bytes with the image behind them, so the length of the runtime file
// is also the offset at which the image starts.
TEST_F(BuilderOutput, AppendsAnExecutableImage)
{
    ASSERT_EQ(run({ "--output", path("app"), "--runtime", TALVEX_LOCATOR_PROBE, "--no-symbols",
                    kEntryObject, kHelperObject }), 0) << errors;
    Bytes runtime = ReadFileBytes(TALVEX_LOCATOR_PROBE);
    Bytes file = ReadFileBytes(path("app"));
    // This has to stop the test, not just fail it: with a shorter file, begin() + runtime.size()
    // below would lie past the end of the buffer, which is undefined.
    ASSERT_GT(file.size(), runtime.size());
    std::vector<Bytes> parts = SplitImage(Bytes(file.begin() + runtime.size(), file.end()));
    EXPECT_TRUE(parts[3].empty()) << "--no-symbols leaves the symbols part empty";
    EXPECT_FALSE(parts[0].empty());
    // A new executable gets rwxrwxrwx less the umask, so the bits of the group and of others
    // depend on who runs the test. The owner's bit survives the usual umasks, and it alone is
    // checked.
    auto permissions = std::filesystem::status(path("app")).permissions();
    EXPECT_NE(permissions & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
}

// Four builds with one runtime: into a folder without the debug file, again over the result,
// beside a foreign file of the same name, and beside a plain copy of the debug file. All four must
// succeed, since the debug file is a help to the debugger and not a part of the application.
TEST_F(BuilderOutput, LinksTheRuntimesDebugFileBesideTheApplication)
{
    std::filesystem::path const probe(TALVEX_LOCATOR_PROBE);
    std::string const name = DebugLinkName(ReadFileBytes(probe.string()));
    // The rest of the test builds paths from this name, so a probe whose debug information was not
    // split off stops it here, with the reason, instead of failing later on a path that makes no
    // sense.
    ASSERT_EQ(name, probe.filename().string() + ".debug") << "the probe's debug information is split";
    std::filesystem::path const debugFile = probe.parent_path() / name;

    ASSERT_EQ(run({ "--output", path("app"), "--runtime", probe.string(), kEntryObject, kHelperObject }), 0) << errors;
    // is_symlink looks at the link itself and equivalent follows it, so both are needed: the first
    // would accept a link that leads elsewhere, the second a hard link to the debug file.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / name));
    EXPECT_TRUE(std::filesystem::equivalent(folder / name, debugFile));
    EXPECT_EQ(errors, "");
    // Now both app and the link exist already. The builder has to recognise its own link as the
    // right debug file; taking it for a foreign one would put a warning into errors.
    ASSERT_EQ(run({ "--output", path("app"), "--runtime", probe.string(), kEntryObject, kHelperObject }), 0)
        << "a second build finds the link in place: " << errors;
    EXPECT_EQ(errors, "");

    // A file of that name that is not the runtime's debug file stays as it
    // is, and is named; a copy of the debug file is as good as the link.
    std::filesystem::create_directories(folder / "other");
    // Four bytes are no ELF file at all, which fixes the reason expected in the warning below: the
    // file is refused for its format, before a build id or a checksum could be compared.
    WriteFileBytes((folder / "other" / name).string(), { 'm', 'i', 'n', 'e' });
    ASSERT_EQ(run({ "--output", (folder / "other" / "app").string(), "--runtime", probe.string(),
                    kEntryObject, kHelperObject }), 0) << errors;
    EXPECT_EQ(ReadFileBytes((folder / "other" / name).string()), (Bytes { 'm', 'i', 'n', 'e' }));
    EXPECT_NE(errors.find("is not the runtime's debug file " + debugFile.string() + " (it is not an ELF32 file)"),
              std::string::npos) << errors;
    std::filesystem::create_directories(folder / "copy");
    std::filesystem::copy_file(debugFile, folder / "copy" / name);
    ASSERT_EQ(run({ "--output", (folder / "copy" / "app").string(), "--runtime", probe.string(),
                    kEntryObject, kHelperObject }), 0) << errors;
    // copy_file made a regular file, so a link here would mean that the builder had replaced a
    // good copy.
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "copy" / name));
    // The foreign file two builds ago left a warning in errors, so an empty text here also relies
    // on run() starting errors afresh for each build.
    EXPECT_EQ(errors, "");
}

// A runtime in rt/ appended to out/app: what the builder says of a runtime
// that gives a debugger nothing, naming the files where they are, and that
// a debug file beside the runtime that is not its own (another build's, or
// one whose bytes are not those the runtime's debug link checks) is not
// linked beside the application, where gdb would refuse it ("CRC
// mismatch") and show the runtime as addresses only.
TEST_F(BuilderOutput, WarnsOfARuntimeThatGivesADebuggerNoSymbolsAndBuildsAllTheSame)
{
    namespace fs = std::filesystem;
    fs::path const probe(TALVEX_LOCATOR_PROBE);
    std::string const name = probe.filename().string() + ".debug";
    fs::path const probeDebug = probe.parent_path() / name;
    // The runtime and the output lie in different folders, so that the debug file found beside the
    // runtime and the one linked beside the application are two paths, and the checks below can
    // tell them apart.
    std::string const runtime = (folder / "rt" / probe.filename()).string();
    std::string const debugFile = (folder / "rt" / name).string();
    std::string const output = (folder / "out" / "app").string();
    std::string const besideOutput = (folder / "out" / name).string();
    // The runtime's own debug file with one zero byte at its end. It is still an ELF file with the
    // right build id, so just the comparison of the CRC-32 can refuse it; a file made up from
    // nothing would fail an earlier check.
    Bytes longer = ReadFileBytes(probeDebug.string());
    longer.push_back(0);
    std::string const notBeside = "links to the debug file " + name + ", which is not beside it";
    // Ends at the open bracket on purpose: what follows in the warning is the reason, which
    // differs from case to case and is matched by itself through Case::reason.
    std::string const notOwn = "links to the debug file " + name + ", and " + debugFile
                             + " beside it is not the runtime's (";
    std::string const putBeside = "put the debug file of the build that made it at " + debugFile
                                + " and build again, or at " + besideOutput;
    std::string const putInPlace = "put the debug file of the build that made the runtime in its place and build "
                                   "again, or at " + besideOutput;
    // A warning is checked in three pieces: said right after the runtime's path, reason anywhere
    // behind that, and remedy as the end of the text. The values inside the reason, such as the
    // build id, are thereby left open, as they change with the build of the probe.
    struct Case {
        char const* why;
        // Called in the loop and not while the table is filled, because rt/ is emptied and made
        // anew before each case. The functions hold references to the paths above, which must
        // therefore outlive the table.
        std::function<void()> lay;   // makes rt/ and what is in it
        std::string said;            // the warning after "the runtime RT ", up to its reason's end; "" for none
        std::string reason;          // what the warning says in between
        std::string remedy;          // what it ends with
        bool linked;                 // the debug file is linked beside the application
    };
    // The cases run from no trace of debug information to all of it. The two that expect silence
    // differ in linked: a good copy beside the runtime is linked beside the application, while a
    // runtime that holds its debug information has no separate file to link.
    Case const cases[] = {
        { "a runtime stripped of its debug information",
          [&] { fs::copy_file(TALVEX_LOCATOR_PROBE_STRIPPED, runtime); },
          "has no debug information and no link to a debug file (.gnu_debuglink)", "",
          "append to the runtime it was stripped from", false },
        { "a copy whose debug file stayed behind, as strip -o makes",
          [&] { fs::copy_file(probe, runtime); }, notBeside, "", putBeside, false },
        { "another build's debug file beside it",
          [&] {
              fs::copy_file(probe, runtime);
              // A genuine debug file, but of another program: it passes the check of the format
              // and fails on the build id. The CRC-32 would differ as well, so the expected reason
              // also fixes which of the two is reported.
              fs::create_symlink(std::string(TALVEX_RUNTIME) + ".debug", debugFile);
          },
          notOwn, "its build id is ", putInPlace, false },
        { "its debug file, changed: a byte more",
          [&] {
              fs::copy_file(probe, runtime);
              WriteFileBytes(debugFile, longer);
          },
          notOwn, "its CRC-32 is 0x", putInPlace, false },
        { "a file that is no debug file under its name",
          [&] {
              fs::copy_file(probe, runtime);
              WriteFileBytes(debugFile, { 'm', 'i', 'n', 'e' });
          },
          notOwn, "it is not an ELF32 file)", putInPlace, false },
        { "a copy of its own debug file beside it",
          [&] {
              fs::copy_file(probe, runtime);
              fs::copy_file(probeDebug, debugFile);
          },
          "", "", "", true },
        { "a runtime that holds its debug information",
          [&] { fs::copy_file(TALVEX_LOCATOR_PROBE_UNSPLIT, runtime); }, "", "", "", false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        // Without this a debug file or a link from the case before would still be there, and
        // copy_file would throw on the runtime that exists already. remove_all does not follow
        // links, so the debug file that a link in these folders leads to stays.
        fs::remove_all(folder / "rt");
        fs::remove_all(folder / "out");
        fs::create_directories(folder / "rt");
        fs::create_directories(folder / "out");
        c.lay();
        ASSERT_EQ(run({ "--output", output, "--runtime", runtime, kEntryObject, kHelperObject }), 0) << errors;
        EXPECT_TRUE(fs::exists(output));
        // symlink_status does not follow the link, so a link that leads nowhere counts as present
        // too. Plain exists() on the path would call it missing and let a wrong link pass where
        // none is expected.
        EXPECT_EQ(fs::exists(fs::symlink_status(besideOutput)), c.linked);
        // An empty said stands for a build without a warning: errors must then be empty as a
        // whole, and there are no pieces to look for.
        if (c.said.empty()) {
            EXPECT_EQ(errors, "");
            continue;
        }
        std::string const start = "talvex_image_builder: warning: the runtime " + runtime + " " + c.said;
        std::string const end = ", so a debugger finds no symbols of the runtime in " + output + ": " + c.remedy
                              + "\n";
        EXPECT_EQ(errors.substr(0, start.size()), start) << errors;
        // The search begins behind the fixed start, so a reason is not found by chance in the
        // runtime's path or the words before it. An empty reason matches at once, as long as
        // errors is at least as long as start.
        EXPECT_NE(errors.find(c.reason, start.size()), std::string::npos) << errors;
        // The sizes are unsigned: with errors shorter than end, the difference below would wrap
        // round to a huge position and substr would throw instead of showing the text.
        ASSERT_GE(errors.size(), end.size());
        EXPECT_EQ(errors.substr(errors.size() - end.size()), end) << errors;
    }
}

// The folder named by --dat-folder is made, one level and no more: a missing parent is more likely
// a mistyped path, and nothing of it may be left behind.
TEST_F(BuilderOutput, MakesTheDevelopmentFolderButNotItsParent)
{
    EXPECT_EQ(run({ "--dat-folder", path("missing/app.dat"), kEntryObject, kHelperObject }), 1);
    EXPECT_NE(errors.find("the folder " + path("missing") + " does not exist"), std::string::npos) << errors;
    EXPECT_FALSE(std::filesystem::exists(path("missing")));
    // The slash at the end is the point here: std::filesystem takes the parent of "app.dat/" to be
    // "app.dat" itself, which does not exist yet, so a check of the parent on the path as given
    // would refuse this folder.
    ASSERT_EQ(run({ "--dat-folder", path("app.dat") + "/", kEntryObject, kHelperObject }), 0) << errors;
    EXPECT_TRUE(std::filesystem::exists(path("app.dat") + "/code.dat"));
}

// The text goes to standard output, not into errors, hence the capture around the run. rfind with
// position 0 compares the beginning alone, so what follows the count of names may change freely.
TEST_F(BuilderOutput, SaysItsVersionAndTheTableItChecksAgainst)
{
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run({ "--version" }), 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("talvex_image_builder 2 (image magic 112358, the runtime's symbol table of 1492 names,", 0),
              0u) << out;
}

// The object's bytes with the alignment of its section `name` set to
// `alignment`. (An assembler that aligns a section so far also places its
// bytes so far into the file: such an object is made here.)
Bytes with_section_alignment(Bytes bytes, std::string const& name, uint32_t alignment)
{
    // Fixed offsets of a little-endian ELF32 file: in the file header, 32 holds where the section
    // headers start, 48 their count and 50 the index of the section with their names. A section
    // header is 40 bytes long.
    uint32_t const table = ReadLE32(bytes.data() + 32);
    uint32_t const count = ReadLE16(bytes.data() + 48);
    // Finds the section names: the file offset of a section lies 16 bytes into its header. With
    // the names in section 5, that field is at table + 5 * 40 + 16, which is table + 216.
    uint8_t const* names = bytes.data() + ReadLE32(bytes.data() + table + ReadLE16(bytes.data() + 50) * 40 + 16);
    // Starts at 1 because ELF reserves section header 0, which describes no section.
    for (uint32_t i = 1; i < count; ++i) {
        uint8_t* header = bytes.data() + table + i * 40;
        if (name == reinterpret_cast<char const*>(names + ReadLE32(header))) {
            // Offset 32 in a section header is the alignment. Nothing is moved, so the object
            // stays as small as it was while claiming an alignment that its layout does not have.
            // bytes is a copy, so the caller's buffer is not changed.
            WriteLE32(header + 32, alignment);
            return bytes;
        }
    }
    // A fixture that lost the section has to fail here; returned unchanged, it would link without
    // an error and the case built on it would fail with no hint of the cause.
    throw std::runtime_error("no section " + name);
}

// The cases share one folder, and each depends on those before it having changed nothing: app,
// app.map and d/code.dat must still hold "old" when a later case names them. The folder is
// compared before and after each run, so the first case that breaks this is the one that fails.
TEST_F(BuilderOutput, RefusesAndLeavesEveryFileItWasGivenAsItWas)
{
    namespace fs = std::filesystem;
    // The inputs are copies inside the test's folder, beside the outputs of
    // an earlier build, so that every file a case names is watched.
    fs::copy_file(TALVEX_LOCATOR_PROBE, path("rt"));
    fs::create_symlink(path("rt"), path("rt_link"));
    fs::create_hard_link(path("rt"), path("rt_hard"));
    // Copies a fixture into the test's folder and returns the path of the copy. Overwriting is
    // needed because data_pointer is asked for by three cases, and a second plain copy_file would
    // throw.
    auto input = [&](std::string const& fixture, char const* name) {
        fs::copy_file(Fixture(fixture), path(name), fs::copy_options::overwrite_existing);
        return path(name);
    };
    std::string const entry = input("round_trip_entry.S.o", "entry.o");
    std::string const helper = input("round_trip_helper.c.o", "helper.o");
    std::string const choice = input("entry_choice/entry_choice.c.o", "choice.o");
    std::string const regions = input("fuzz/hello_world_regions.S.o", "regions.o");
    std::string const hello = input("fuzz/hello_world.c.o", "hello.o");
    // The fixtures are all called rejections.S.o and differ by their folder, so each copy is named
    // after its folder instead; otherwise they would overwrite one another. The copies are made
    // while the table below is filled, before the first look at the folder's contents.
    auto reject = [&](char const* name) {
        return input(std::string("reject_") + name + "/rejections.S.o", (std::string(name) + ".o").c_str());
    };
    // 0x20000000 is twice the 0x10000000 bytes that a data part may have. From any smaller offset
    // but zero, rounding up to that alignment passes the bound although the section adds no byte,
    // so a check of sizes alone would miss it. The case links the helper first.
    WriteFileBytes(path("aligned_empty.o"),
                   with_section_alignment(ReadFileBytes(choice), ".bss", 0x20000000));
    WriteFileBytes(path("app"), { 'o', 'l', 'd' });
    WriteFileBytes(path("app.map"), { 'o', 'l', 'd' });
    fs::create_directories(folder / "d");
    WriteFileBytes(path("d/code.dat"), { 'o', 'l', 'd' });
    // The file exists, so that the plug-in case below is refused for the folder in the name and
    // not for a file that cannot be read.
    WriteFileBytes(path("x.dll"), { 'M', 'Z' });
    std::string const rt = path("rt");
    fs::create_hard_link(helper, path("helper_hard"));

    struct Case { std::vector<std::string> arguments; std::string message; char const* why; };
    // Two cases worth tracing: function_size_wraps starts at 0x3 with 0xffffffff bytes, and the
    // sum 0x100000002 is 0x2 in 32 bits, which looks like an end inside the section. And
    // new/../new/./code.dat comes down to new/code.dat; neither file exists yet, so no inode can
    // show that they are one and the paths have to be compared.
    Case const cases[] = {
        { { "--output", path("app"), "--runtime", rt, "--map", path("app"), entry, helper },
          "--map " + path("app") + " is the same file as --output " + path("app"),
          "a map over the image" },
        { { "--dat-folder", path("d"), "--map", path("d/code.dat"), entry, helper },
          "--map " + path("d/code.dat") + " is the same file as the --dat-folder file",
          "a map over a development file" },
        { { "--dat-folder", path("new"), "--map", path("new/../new/./code.dat"), entry, helper },
          "is the same file as the --dat-folder file", "the same path, written another way, of files to come" },
        { { "--output", rt, "--runtime", rt, reject("data_pointer") }, "--output " + rt + " is the --runtime",
          "an output over the runtime, with an object that fails" },
        { { "--output", path("rt_link"), "--runtime", rt, entry, helper }, "is the --runtime " + rt,
          "a link to the runtime is the runtime" },
        { { "--output", path("rt_hard"), "--runtime", rt, entry, helper }, "is the --runtime " + rt,
          "a hard link to the runtime is the runtime: one file by device and inode only" },
        { { "--dat-folder", path("d"), "--map", path("helper_hard"), entry, helper },
          "--map " + path("helper_hard") + " is the object " + helper,
          "a hard link to an object is the object" },
        { { "--output", entry, "--runtime", rt, entry, helper }, "--output " + entry + " is the object",
          "an output over an object" },
        { { "--dat-folder", path("d"), "--map", helper, entry, helper }, "--map " + helper + " is the object",
          "a map over an object" },
        { { "--output", path("app"), "--runtime", rt, "--resource", "TEXT", "1", path("app"), entry, helper },
          "is the --resource file", "an output over a resource" },
        { { "--output", path("app"), "--runtime", rt, "--map", path("app.map"), reject("data_pointer") },
          "stores the address of reject_entry in data", "a failed build keeps the earlier image and map" },
        { { "--dat-folder", path("d"), reject("data_pointer") }, "stores the address of reject_entry in data",
          "a failed build keeps the earlier development files" },
        { { "--output", path("app"), "--runtime", rt, "--map", path("missing/app.map"), entry, helper },
          path("missing/app.map") + ": cannot be written",
          "a map that cannot be written keeps the image as it was" },
        { { "--dat-folder", path("made"), "--map", path("missing/app.map"), entry, helper },
          "cannot be written", "a folder made for the files goes again" },
        { { "--dat-folder", path("d"), "--map", path("d"), entry, helper }, path("d") + ": is a folder",
          "a map that would replace a folder, after the development files" },
        { { "--dat-folder", path("d"), reject("data_addend_past_part") },
          path("data_addend_past_part.o") + ": .text+0x4: the address of section .data with "
              "addend 0x1000 is offset 0x1000, outside the data part of 0x4 bytes",
          "a data address whose addend reaches past the data" },
        { { "--dat-folder", path("d"), reject("code_addend_past_part") },
          "the address of symbol reject_entry with addend 0x100000 is offset 0x100000, outside the code part",
          "a code address whose addend reaches past the code" },
        { { "--dat-folder", path("d"), helper, path("aligned_empty.o") },
          "the data part would exceed 0x10000000 bytes at " + path("aligned_empty.o")
              + ": .bss (0x0 bytes aligned to 0x20000000)",
          "an empty section aligned past the bound" },
        { { "--dat-folder", path("d"), reject("aligned_common") },
          path("aligned_common.o") + ": the data part would exceed 0x10000000 bytes at COMMON symbol "
              "reject_common (0x4 bytes aligned to 0x20000000)",
          "a COMMON symbol aligned past the bound" },
        { { "--dat-folder", path("d"), reject("function_past_section") },
          path("function_past_section.o") + ": function reject_far at .text+0x1000",
          "a function past the end of its section" },
        { { "--dat-folder", path("d"), reject("function_size_past_section") },
          path("function_size_past_section.o") + ": function reject_long at .text+0x3 of ",
          "a function that starts inside its section and ends past it" },
        { { "--dat-folder", path("d"), reject("function_size_wraps") },
          path("function_size_wraps.o") + ": function reject_wrapping at .text+0x3 of 0xffffffff bytes "
              "runs past the end of its section",
          "a function whose end wraps round to a place inside its section" },
        { { "--dat-folder", path("d"), "--plugin", "sub/x.dll", path("x.dll"), entry, helper },
          "--plugin sub/x.dll: the name is the library's file name", "a plug-in in a folder" },
        { { "--dat-folder", path("d"), "--entry", "is_word_char", choice },
          "the entry function is_word_char of " + choice + " is static", "a static entry" },
        { { "--dat-folder", path("d"), regions, hello },
          "the entry would be hello_world_protected_call, the first function of " + regions
              + ", which holds a handler region",
          "the regions object first" },
        { { "--dat-folder", path("d"), "--entry", "hello_world_protected_call", hello, regions },
          "the entry function hello_world_protected_call of " + regions + " holds a handler region",
          "a regions function named as the entry" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        // Taken anew for each case, after all inputs are laid out, so that a failure is charged to
        // the run that caused it.
        auto const before = FolderContents(folder);
        EXPECT_EQ(run(c.arguments), 1);
        // The error has to be the very first text, so a warning printed ahead of it fails the case
        // too.
        EXPECT_EQ(errors.rfind("talvex_image_builder: error: ", 0), 0u) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_EQ(FolderContents(folder), before) << "the files given, and no others";
    }
}

// The map is given through a link. The new file must be renamed over the file that the link leads
// to; renamed over the link, it would leave the old bytes in real/ and a plain file in the link's
// place.
TEST_F(BuilderOutput, ReplacesAnEarlierOutputWholeAndKeepsItsLink)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder / "real");
    WriteFileBytes(path("real/app.map"), { 'o', 'l', 'd' });
    fs::create_symlink(path("real/app.map"), path("app.map"));
    ASSERT_EQ(run({ "--dat-folder", path("d"), "--map", path("app.map"), kEntryObject, kHelperObject }), 0)
        << errors;
    EXPECT_TRUE(fs::is_symlink(path("app.map"))) << "the link stays; the file it leads to is replaced";
    // Read by the real path and not through the link, which shows that the bytes arrived in the
    // linked file itself.
    Bytes map = ReadFileBytes(path("real/app.map"));
    EXPECT_EQ(std::string(map.begin(), map.begin() + 6), "# The ");
    std::set<std::string> names;
    for (auto const& item : fs::recursive_directory_iterator(folder))
        names.insert(item.path().filename().string());
    // The names are compared as a full set, so a leftover temporary file or mark fails here.
    // app.map stands for two entries, the link and the file in real/, as a set keeps equal names
    // once. build.lock is expected: a lock file stays after a finished run.
    EXPECT_EQ(names, (std::set<std::string> { "real", "app.map", "d", "code.dat", "data.dat", "import.dat",
                                              "symbols.dat", "rsrc.dat", "options.dat", "build.lock" }))
        << "no temporary file is left";
}

// Calls the parser directly, with no program run and no build, so the files named here need not
// exist: a refusal has to come from the text of the arguments alone.
TEST(BuilderCommand, RefusesMalformedCommandLines)
{
    struct Case { std::vector<std::string> arguments; char const* message; char const* why; };
    // Three cases break off inside an option and name no object either (--resource without a file,
    // --entry without a value, --plugin without a file). They expect the complaint about the
    // option, so it must come before the one about missing objects. The limits are tried from
    // outside: 70000 against 65535, and names of 0 and 256 bytes against 1 to 255.
    Case const cases[] = {
        { { "a.o" }, "give either --output with --runtime, or --dat-folder", "no output" },
        { { "--dat-folder", "d", "--output", "o", "--runtime", "r", "a.o" }, "give either", "two outputs" },
        { { "--output", "o", "a.o" }, "--output and --runtime go together", "no runtime" },
        { { "--dat-folder", "d" }, "no object files", "nothing to link" },
        { { "--dat-folder", "d", "--frobnicate", "a.o" }, "unknown option --frobnicate", "a typo" },
        { { "--dat-folder", "d", "--resource", "TEXT", "1" }, "needs a type, an id and a file",
          "short triple" },
        { { "--dat-folder", "d", "--resource", "TEXTS", "1", "f", "a.o" }, "exactly four characters",
          "long type" },
        { { "--dat-folder", "d", "--resource", "TEXT", "70000", "f", "a.o" }, "0 to 65535", "id too big" },
        { { "--dat-folder", "d", "--damage", "scramble", "a.o" }, "unknown damage", "unknown damage" },
        { { "--dat-folder", "d", "--damage", "bad-magic", "a.o" }, "needs an appended image",
          "no magic in dat mode" },
        { { "--dat-folder", "d", "--damage", "truncate=0", "a.o" }, "at least one byte", "nothing to cut" },
        { { "--dat-folder", "d", "--damage", "huge-part=stack", "a.o" }, "names no part", "unknown part" },
        { { "--dat-folder", "d", "--damage", "fixup-overlap=4", "a.o" }, "needs 1, 2 or 3 bytes",
          "words 4 bytes apart do not overlap" },
        { { "--dat-folder", "d", "--damage", "held-offset=stack", "a.o" }, "names data or code",
          "held offsets lie in data or code" },
        { { "--dat-folder", "d", "--damage", "locator-size=4", "a.o" }, "needs an appended image",
          "no locator in dat mode" },
        { { "--dat-folder", "d", "--entry" }, "--entry needs a value", "missing value" },
        { { "--dat-folder", "d", "--plugin", "x.dll" }, "needs a library name and a file",
          "a plug-in without its file" },
        { { "--dat-folder", "d", "--plugin", "", "f", "a.o" }, "1 to 255 bytes", "an empty name" },
        { { "--dat-folder", "d", "--plugin", std::string(256, 'n'), "f", "a.o" }, "1 to 255 bytes",
          "a name longer than its length byte" },
        { { "--dat-folder", "d", "--plugin", "sub/x.dll", "f", "a.o" }, "without a folder", "a folder" },
        { { "--dat-folder", "d", "--plugin", "sub\\x.dll", "f", "a.o" }, "without a folder",
          "a Windows folder" },
        { { "--dat-folder", "d", "--plugin", "c:x.dll", "f", "a.o" }, "without a folder", "a drive" },
        { { "--dat-folder", "d", "--plugin", "..", "f", "a.o" }, "names a folder", "the parent folder" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        try {
            // Returning at all is the failure. It is recorded without leaving the loop, so the
            // remaining cases still run; an exception of another type than BuildError is not
            // caught here and fails the test.
            ParseBuilderArguments(c.arguments);
            ADD_FAILURE() << "accepted";
        } catch (BuildError const& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

// A plug-in is turned into a resource at its place among the --resource options, with an id
// counted up from 128. Here the order is plug-in, TEXT, plug-in, so the second plug-in is at index
// 2 but has id 129, not 130.
TEST(BuilderCommand, PluginsBecomeNumberedLibraryResources)
{
    BuilderRequest request = ParseBuilderArguments(
        { "--dat-folder", "d", "--plugin", "one.dll", "a", "--resource", "TEXT", "5", "t", "--plugin",
          "two.dll", "b", "x.o" });
    ASSERT_EQ(request.resources.size(), 3u);
    EXPECT_EQ(request.resources[0].type, "TLPl");
    EXPECT_EQ(request.resources[0].id, "128");
    EXPECT_EQ(request.resources[2].id, "129") << "only plug-ins count";
    EXPECT_EQ(request.resources[2].pluginName, "two.dll");
    // The encoding is a length byte, the name and then the file's bytes as they are: 6 for
    // "ab.dll", its six characters, 'M' and 'Z', 9 bytes together. The one length byte is why the
    // parser refuses names over 255 bytes.
    Bytes encoded = EncodePluginResource("ab.dll", Bytes { 'M', 'Z' });
    EXPECT_EQ(encoded, (Bytes { 6, 'a', 'b', '.', 'd', 'l', 'l', 'M', 'Z' }));
}

// Links the same two objects once undamaged and once for each damage. Offsets found in the
// undamaged image are used to look into the damaged ones, which works as long as a damage changes
// words in place and moves nothing.
TEST(BuilderCommand, DamagesLinkedImagesForTheLoadersTests)
{
    auto build = [](char const* damage) {
        BuilderRequest request;
        request.objects = { kEntryObject, kHelperObject };
        request.datFolder = "unused";
        if (damage)
            request.damages.push_back(ParseDamage(damage));
        return BuildImageParts(request);
    };
    ImageParts const sound = build(nullptr);
    std::vector<DecodedImport> const records = DecodeImports(sound.imports);
    ASSERT_EQ(records.front().kind, 1) << "chains come first; the first is RuntimeInit's";
    // In a chain the import record gives the first site, and the word in the code at a site gives
    // the offset of the next. The tests of the last site below rest on this, and the exact length
    // 3 makes sure that first and last are different sites.
    std::vector<uint32_t> const chain = WalkChain(sound.code, records.front().offset);
    ASSERT_EQ(chain.size(), 3u);
    uint32_t const codeSize = uint32_t(sound.code.size());

    {
        SCOPED_TRACE("cyclic-chain: the last site links back to the first");
        ImageParts parts = build("cyclic-chain");
        EXPECT_EQ(ReadLE32(parts.code.data() + chain.back()), chain.front());
        // Shows that the damaged chain really is endless for a reader: WalkChain must notice the
        // cycle and throw, where a plain walk would not come back.
        EXPECT_THROW(WalkChain(parts.code, records.front().offset), std::runtime_error);
    }
    {
        SCOPED_TRACE("chain-out-of-range: the last site links past the code");
        ImageParts parts = build("chain-out-of-range");
        // The code size is the smallest offset outside the code, as the last byte lies at codeSize
        // - 1. A loader that compares with > instead of >= would let exactly this value through.
        EXPECT_EQ(ReadLE32(parts.code.data() + chain.back()), codeSize);
    }
    {
        SCOPED_TRACE("fixup-out-of-range: the first address record names the code size");
        std::vector<DecodedImport> damaged = DecodeImports(build("fixup-out-of-range").imports);
        auto first = std::find_if(damaged.begin(), damaged.end(),
                                  [](auto const& r) { return r.kind != 1 && r.kind != 4; });
        // Must stop the test when no such record is found, as the next line reads through the
        // iterator and end() cannot be read.
        ASSERT_NE(first, damaged.end());
        EXPECT_EQ(first->offset, codeSize);
    }
    {
        SCOPED_TRACE("literal-overflow: one literal claims far more bytes than the data part");
        ImageParts parts = build("literal-overflow");
        int overflowing = 0;
        for (DecodedImport const& r : records) {
            if (r.kind != 5)
                continue;
            // Two steps lead to a literal: the import record gives a place in the code, and the
            // word there gives the literal's offset in the data part. The places come from the
            // undamaged records, the words from the damaged image.
            uint8_t const* record = parts.data.data() + ReadLE32(parts.code.data() + r.offset);
            // Both fields must be changed together, the one at 8 being 2 more than the one at 12.
            // The comparison adds 1 or 0 per import record, not per literal, so two places in the
            // code that name the same literal count twice; hence at least one is asked for below,
            // not exactly one.
            overflowing += ReadLE32(record + 12) == 0x7FFFFFF0u && ReadLE32(record + 8) == 0x7FFFFFF2u;
        }
        EXPECT_GE(overflowing, 1);
    }
    {
        SCOPED_TRACE("unknown-import-kinds: skippable bytes first, the records unchanged");
        ImageParts parts = build("unknown-import-kinds");
        EXPECT_EQ(Bytes(parts.imports.begin(), parts.imports.begin() + 3), (Bytes { 0x00, 0x06, 0xFF }));
        // The records behind the three added bytes must match the undamaged ones byte for byte, so
        // a loader that skips the added bytes correctly ends up with the same imports, and any
        // other result is a fault of the skipping.
        EXPECT_EQ(Bytes(parts.imports.begin() + 3, parts.imports.end()), sound.imports);
    }
}

} // namespace
