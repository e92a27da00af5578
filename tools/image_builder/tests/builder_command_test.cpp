// tools/image_builder/tests/builder_command_test.cpp
//
// The builder as a program: its command line, both outputs, the damages of
// linked images, and that a failed build leaves nothing that looks built.
#include "tools/image_builder/tests/image_decoder.h"

#include "tools/image_builder/builder_command.h"
#include "tools/image_builder/runtime_appender.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace imagetool;
using namespace imagetool::decode;

namespace {

std::string const kEntryObject = Fixture("round_trip_entry.S.o");
std::string const kHelperObject = Fixture("round_trip_helper.c.o");

// A fresh folder for one test.
class BuilderOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::path(::testing::TempDir())
               / ("talvex_builder_" + std::to_string(getpid()) + "_"
                  + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    int run(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "talvex_image_builder");
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::testing::internal::CaptureStderr();
        int status = ImageBuilderMain(int(argv.size() - 1), argv.data());
        errors = ::testing::internal::GetCapturedStderr();
        return status;
    }

    std::string path(char const* name) const { return (folder / name).string(); }

    std::filesystem::path folder;
    std::string errors;
};

TEST_F(BuilderOutput, WritesTheSixDevelopmentFiles)
{
    WriteFileBytes(path("resource.txt"), { 'r', 's', 'c' });
    ASSERT_EQ(run({ "--dat-folder", path("app.dat"), "--resource", "TEXT", "128", path("resource.txt"),
                    "--option-text", "hello", kEntryObject, kHelperObject }), 0) << errors;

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
    EXPECT_EQ(expected.resources.size(), 14u + 3);
    EXPECT_EQ(expected.options, EncodeOptionText("hello"));
}

TEST_F(BuilderOutput, AppendsAnExecutableImage)
{
    ASSERT_EQ(run({ "--output", path("app"), "--runtime", TALVEX_LOCATOR_PROBE, "--no-symbols",
                    kEntryObject, kHelperObject }), 0) << errors;
    Bytes runtime = ReadFileBytes(TALVEX_LOCATOR_PROBE);
    Bytes file = ReadFileBytes(path("app"));
    ASSERT_GT(file.size(), runtime.size());
    std::vector<Bytes> parts = SplitImage(Bytes(file.begin() + runtime.size(), file.end()));
    EXPECT_TRUE(parts[3].empty()) << "--no-symbols leaves the symbols part empty";
    EXPECT_FALSE(parts[0].empty());
    auto permissions = std::filesystem::status(path("app")).permissions();
    EXPECT_NE(permissions & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
}

TEST_F(BuilderOutput, LinksTheRuntimesDebugFileBesideTheApplication)
{
    std::filesystem::path const probe(TALVEX_LOCATOR_PROBE);
    std::string const name = DebugLinkName(ReadFileBytes(probe.string()), probe.string());
    ASSERT_EQ(name, probe.filename().string() + ".debug") << "the probe's debug information is split";
    std::filesystem::path const debugFile = probe.parent_path() / name;

    ASSERT_EQ(run({ "--output", path("app"), "--runtime", probe.string(), kEntryObject, kHelperObject }), 0) << errors;
    EXPECT_TRUE(std::filesystem::is_symlink(folder / name));
    EXPECT_TRUE(std::filesystem::equivalent(folder / name, debugFile));
    EXPECT_EQ(errors, "");
    ASSERT_EQ(run({ "--output", path("app"), "--runtime", probe.string(), kEntryObject, kHelperObject }), 0)
        << "a second build finds the link in place: " << errors;
    EXPECT_EQ(errors, "");

    // A file of that name that is not the runtime's debug file stays as it is.
    std::filesystem::create_directories(folder / "other");
    WriteFileBytes((folder / "other" / name).string(), { 'm', 'i', 'n', 'e' });
    ASSERT_EQ(run({ "--output", (folder / "other" / "app").string(), "--runtime", probe.string(),
                    kEntryObject, kHelperObject }), 0) << errors;
    EXPECT_EQ(ReadFileBytes((folder / "other" / name).string()), (Bytes { 'm', 'i', 'n', 'e' }));
    EXPECT_NE(errors.find("is not the runtime's debug file"), std::string::npos) << errors;
}

TEST_F(BuilderOutput, MakesTheDevelopmentFolderButNotItsParent)
{
    EXPECT_EQ(run({ "--dat-folder", path("missing/app.dat"), kEntryObject, kHelperObject }), 1);
    EXPECT_NE(errors.find("the folder " + path("missing") + " does not exist"), std::string::npos) << errors;
    EXPECT_FALSE(std::filesystem::exists(path("missing")));
    ASSERT_EQ(run({ "--dat-folder", path("app.dat") + "/", kEntryObject, kHelperObject }), 0) << errors;
    EXPECT_TRUE(std::filesystem::exists(path("app.dat") + "/code.dat"));
}

TEST_F(BuilderOutput, SaysItsVersionAndTheTableItChecksAgainst)
{
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run({ "--version" }), 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("talvex_image_builder 2 (image magic 112358, the runtime's symbol table of 1492 names,", 0),
              0u) << out;
}

TEST_F(BuilderOutput, AFailedBuildLeavesNoOutput)
{
    WriteFileBytes(path("app"), { 'o', 'l', 'd' });
    EXPECT_EQ(run({ "--output", path("app"), "--runtime", TALVEX_LOCATOR_PROBE,
                    Fixture("reject_data_pointer/rejections.S.o") }), 1);
    EXPECT_NE(errors.find("talvex_image_builder: error: "), std::string::npos) << errors;
    EXPECT_FALSE(std::filesystem::exists(path("app")));
}

TEST(BuilderCommand, RefusesMalformedCommandLines)
{
    struct Case { std::vector<std::string> arguments; char const* message; char const* why; };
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
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        try {
            ParseBuilderArguments(c.arguments);
            ADD_FAILURE() << "accepted";
        } catch (BuildError const& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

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
    Bytes encoded = EncodePluginResource("ab.dll", Bytes { 'M', 'Z' });
    EXPECT_EQ(encoded, (Bytes { 6, 'a', 'b', '.', 'd', 'l', 'l', 'M', 'Z' }));
}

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
    std::vector<uint32_t> const chain = WalkChain(sound.code, records.front().offset);
    ASSERT_EQ(chain.size(), 3u);
    uint32_t const codeSize = uint32_t(sound.code.size());

    {
        SCOPED_TRACE("cyclic-chain: the last site links back to the first");
        ImageParts parts = build("cyclic-chain");
        EXPECT_EQ(ReadLE32(parts.code.data() + chain.back()), chain.front());
        EXPECT_THROW(WalkChain(parts.code, records.front().offset), std::runtime_error);
    }
    {
        SCOPED_TRACE("chain-out-of-range: the last site links past the code");
        ImageParts parts = build("chain-out-of-range");
        EXPECT_EQ(ReadLE32(parts.code.data() + chain.back()), codeSize);
    }
    {
        SCOPED_TRACE("fixup-out-of-range: the first address record names the code size");
        std::vector<DecodedImport> damaged = DecodeImports(build("fixup-out-of-range").imports);
        auto first = std::find_if(damaged.begin(), damaged.end(),
                                  [](auto const& r) { return r.kind != 1 && r.kind != 4; });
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
            uint8_t const* record = parts.data.data() + ReadLE32(parts.code.data() + r.offset);
            overflowing += ReadLE32(record + 12) == 0x7FFFFFF0u && ReadLE32(record + 8) == 0x7FFFFFF2u;
        }
        EXPECT_GE(overflowing, 1);
    }
    {
        SCOPED_TRACE("unknown-import-kinds: skippable bytes first, the records unchanged");
        ImageParts parts = build("unknown-import-kinds");
        EXPECT_EQ(Bytes(parts.imports.begin(), parts.imports.begin() + 3), (Bytes { 0x00, 0x06, 0xFF }));
        EXPECT_EQ(Bytes(parts.imports.begin() + 3, parts.imports.end()), sound.imports);
    }
}

} // namespace
