// tests/services/system_module_test.cpp
#include "platform/system/keyboard.h"
#include "platform/system/registry.h"
#include "platform/system/system_info.h"
#include "platform/text/nls.h"
#include "runtime/objects/objects.h"
#include "runtime/windows_helpers.h"
#include "services/registry/registry_key.h"
#include "services/system/localized_strings.h"
#include "services/system/system_logger.h"
#include "services/system/system_module.h"
#include "tests/services/scratch_registry.h"
#include "tests/support/report_capture.h"
#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {


// Binary mode hands back the bytes as stored, which matters because the callers compare carriage
// returns and bytes such as \xE9 and parse compiled catalogues. A file that cannot be opened gives
// an empty string, so a missing file shows up as a failed comparison.
std::string module_file_bytes(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string scratch_folder()
{
    // The pattern is a writable local array because mkdtemp replaces the six X characters in
    // place. The return value is copied into a string before the array goes out of scope, and a
    // failure gives an empty string.
    char pattern[] = "/tmp/talvex-system-XXXXXX";
    return mkdtemp(pattern) ? pattern : "";
}

void remove_folder(std::string const& folder)
{
    // The quotes make the path one shell word. They hold as long as the path has no quote of its
    // own, which is true of the paths from scratch_folder that the callers pass.
    std::string command = "rm -rf '" + folder + "'";
    [[maybe_unused]] int ignored = std::system(command.c_str());
}

// Both system families: NT (wide calls) and the other (ANSI calls).
class SystemFamilies : public testing::TestWithParam<bool> {
protected:
    // The parameter is true for NT, so the reported family is its negation. The cached answer is
    // dropped after the switch, otherwise a value remembered from an earlier test could decide the
    // calls.
    void SetUp() override
    {
        PlatformReportWindows9xForTesting(!GetParam());
        SystemResetWindowsNTCacheForTesting();
    }
    // The family goes back to NT and the cache is dropped again, so that a run as Windows 9x does
    // not colour the tests that follow.
    void TearDown() override
    {
        PlatformReportWindows9xForTesting(false);
        SystemResetWindowsNTCacheForTesting();
    }
};

} // namespace

TEST_P(SystemFamilies, EnvironmentVariablesReadWholeAndWriteBack)
{
    // The value is 5,003 characters long and its end differs from the rest, so a read cut off at a
    // fixed buffer size loses "end" and fails the comparison.
    std::string long_value(5000, 'x');
    long_value += "end";
    setenv("TALVEX_SYSTEM_LONG", long_value.c_str(), 1);
    setenv("TALVEX_SYSTEM_SHORT", "value one", 1);
    unsetenv("TALVEX_SYSTEM_MISSING");
    struct Case { char const* name; std::string expected; };
    // The rows cover a short value, a long one, a missing variable and an empty name; the last two
    // both expect an empty string. PATH is checked for null first because a std::string cannot be
    // built from a null pointer.
    Case const cases[] = {
        { "TALVEX_SYSTEM_SHORT", "value one" }, { "TALVEX_SYSTEM_LONG", long_value },
        { "TALVEX_SYSTEM_MISSING", "" },        { "", "" },
        { "PATH", std::getenv("PATH") ? std::getenv("PATH") : "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(bytes_of(TALVstring::adopt(SystemGetEnvVariable(nullptr, str(c.name).record())).ToUTF8()), c.expected)
            << c.name;

    SystemSetEnvVariable(nullptr, str("TALVEX_SYSTEM_SET").record(), str("new").record());
    // Reading with getenv proves that the write reached the environment of the process; the line
    // after it reads the same value back through the service.
    EXPECT_STREQ(std::getenv("TALVEX_SYSTEM_SET"), "new");
    EXPECT_EQ(bytes_of(TALVstring::adopt(SystemGetEnvVariable(nullptr, str("TALVEX_SYSTEM_SET").record())).ToUTF8()),
              "new");
    SystemSetEnvVariable(nullptr, str("TALVEX_SYSTEM_SET").record(), str("").record());
    ASSERT_NE(std::getenv("TALVEX_SYSTEM_SET"), nullptr) << "an empty value keeps the variable";
    EXPECT_STREQ(std::getenv("TALVEX_SYSTEM_SET"), "");
    // Nothing is checked after this call. The test needs only that an empty name lets it return.
    SystemSetEnvVariable(nullptr, str("").record(), str("ignored").record());
}

// Bool() yields false and true, so a TEST_P of this suite runs once as Windows 9x and once as NT.
INSTANTIATE_TEST_SUITE_P(NTAndNot, SystemFamilies, testing::Bool());

TEST(SystemModule, FixedAnswersOfAConsole)
{
    EXPECT_EQ(getMouseX(nullptr, 0), 0);
    EXPECT_EQ(getMouseY(nullptr, 0), 0);
    EXPECT_EQ(systemPixel(nullptr, 3, 4), 0u);
    EXPECT_EQ(systemGetKeyScript(nullptr, 0), 0);
    EXPECT_EQ(SystemGetPenPressure(nullptr, 0), 0.0);
    EXPECT_EQ(SystemGetPenType(nullptr, 0), 0);
    // The indexes sit on and just outside both ends of the range 0 to 31, and the answer has to be
    // false on either side.
    for (int32_t index : { -1, 0, 31, 32 })
        EXPECT_FALSE(SystemGetPenButton(nullptr, index));
    // The start value differs from the expected 0, so the check after the call proves that a
    // failing call still writes its result.
    int32_t result = 77;
    EXPECT_FALSE(systemGestalt(nullptr, str("sysv").record(), &result));
    EXPECT_EQ(result, 0);
    // A null name together with a null result pointer has to be answered with false and without a
    // write through the pointer.
    EXPECT_FALSE(systemGestalt(nullptr, nullptr, nullptr));
    RuntimeObject* quicktime = systemGetQTInstallStatus(nullptr, 0);
    ASSERT_NE(quicktime, nullptr);
    EXPECT_FALSE(QTInstalledGetter(quicktime, 0));
    // The reference is given back only after the getter has run, since the getter still needs the
    // object.
    RuntimeUnlockObject(quicktime);
    RuntimeObject* module = getSystemObject();
    ASSERT_NE(module, nullptr);
    RuntimeUnlockObject(module);
}

TEST(SystemModule, MouseDownAsksForThePrimaryButton)
{
    EXPECT_FALSE(getMouseDown(nullptr, 0));
    // 2 and 1 are the Windows virtual key codes VK_RBUTTON and VK_LBUTTON. The right button stays
    // down when the left one is pressed, so the second answer must come from the left one.
    PlatformSetKeyDownForTesting(2, true);
    EXPECT_FALSE(getMouseDown(nullptr, 0)) << "the right button is not the primary one";
    PlatformSetKeyDownForTesting(1, true);
    EXPECT_TRUE(getMouseDown(nullptr, 0));
    // The simulated keys outlast the test body, so they are released here for the tests that
    // follow.
    PlatformReleaseAllKeysForTesting();
}

TEST(SystemModule, DebugLogGoesToTheDebugOutput)
{
    std::string folder = scratch_folder();
    std::string output = folder + "/debug.txt";
    setenv("TALVEX_DEBUG_OUTPUT", output.c_str(), 1);
    SystemDebugLogger(nullptr, str("first").record());
    // The empty message sits between two others so that a stray blank line would show: the file
    // must hold two lines, not three.
    SystemDebugLogger(nullptr, str("").record());
    SystemDebugLogger(nullptr, str("second").record());
    unsetenv("TALVEX_DEBUG_OUTPUT");
    EXPECT_EQ(module_file_bytes(output), "first\nsecond\n");
    remove_folder(folder);
}

// ---- System.Log

namespace {

// Moves the home folder, the configuration folder and the log socket into one scratch folder, so
// that logging touches neither the real desktop nor the machine's own log. The socket path is set
// but nobody listens there until a test calls listen(), and that call decides whether a message
// reaches the socket or the desktop file.
class SystemLogTest : public ScratchRegistryTest {
protected:
    void SetUp() override
    {
        ScratchRegistryTest::SetUp();
        m_home = scratch_folder();
        m_saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", m_home.c_str(), 1);
        // Unset and empty are different states of an environment variable. The flag lets TearDown
        // unset it again instead of leaving an empty value behind.
        m_had_config = std::getenv("XDG_CONFIG_HOME") != nullptr;
        m_saved_config = m_had_config ? std::getenv("XDG_CONFIG_HOME") : "";
        setenv("XDG_CONFIG_HOME", (m_home + "/.config").c_str(), 1);
        mkdir((m_home + "/Desktop").c_str(), 0700);
        m_socket_path = m_home + "/log.sock";
        setenv("TALVEX_SYSLOG_SOCKET", m_socket_path.c_str(), 1);
    }
    void TearDown() override
    {
        // The value -1 means that listen() never ran, so there is no descriptor to close.
        if (m_receiver >= 0)
            close(m_receiver);
        unsetenv("TALVEX_SYSLOG_SOCKET");
        setenv("HOME", m_saved_home.c_str(), 1);
        if (m_had_config)
            setenv("XDG_CONFIG_HOME", m_saved_config.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        // The scratch folder goes after the variables that point into it have been put back, and
        // the base fixture is torn down last, in the reverse of SetUp.
        remove_folder(m_home);
        ScratchRegistryTest::TearDown();
    }
    // A system log that listens at the socket.
    void listen()
    {
        // A datagram socket keeps message boundaries, so one recv in received() returns one log
        // message.
        m_receiver = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_socket_path.c_str());
        // A failing ASSERT leaves only this helper; the test that called it goes on, and its later
        // checks then fail as well.
        ASSERT_EQ(bind(m_receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    std::string received()
    {
        char buffer[2048];
        // MSG_DONTWAIT makes an empty queue an immediate error instead of a wait. That error
        // becomes an empty string, which is how the tests prove that nothing was sent.
        ssize_t got = recv(m_receiver, buffer, sizeof buffer, MSG_DONTWAIT);
        return got > 0 ? std::string(buffer, size_t(got)) : std::string();
    }
    std::string fallback_file() const { return m_home + "/Desktop/" + bytes_of(SystemLogSourceName().ToUTF8()) + ".log"; }

    std::string m_home, m_saved_home, m_saved_config, m_socket_path;
    bool m_had_config = false;
    int m_receiver { -1 };
};

} // namespace

TEST(SystemLogLevels, NamesAndEventTypes)
{
    struct Case { int32_t level; char const* name; uint16_t type; };
    // The types are the Windows event log values: 1 error, 2 warning, 4 information, 0 success.
    // The rows 999 and 42 lie below the known levels and fall back to information.
    Case const cases[] = {
        { 1000, "Emergency", 1 }, { 1003, "Error", 1 },       { 1004, "Warning", 2 }, { 1005, "Notice", 4 },
        { 1007, "Debug", 4 },     { 1008, "Success", 0 },     { 42, "Unknown Level", 4 },
        { 999, "Unknown Level", 4 },
    };
    for (auto const& c : cases) {
        EXPECT_STREQ(SystemLogLevelName(c.level), c.name);
        EXPECT_EQ(SystemLogEventType(c.level), c.type) << c.level;
    }
    EXPECT_EQ(bytes_of(SystemLogSourceName().ToUTF8()), "services_tests") << "no three-letter extension here";
}

TEST_F(SystemLogTest, ReachesTheSystemLogUnderTheApplicationsSource)
{
    listen();
    SystemLogger(nullptr, 1004, str("disk low").record());
    // The number in brackets is a syslog priority: facility 1 (user) times 8 plus the severity. A
    // warning has severity 4, so 8 + 4 = 12; the success below gives 8 + 5 = 13 and the unknown
    // level 8 + 6 = 14.
    EXPECT_EQ(received(), "<12>services_tests: disk low");
    SystemLogger(nullptr, 1003, str("").record());
    EXPECT_EQ(received(), "") << "an empty message logs nothing";
    SystemLogger(nullptr, 1008, str("done").record());
    EXPECT_EQ(received(), "<13>services_tests: done");
    SystemLogger(nullptr, 42, str("odd").record());
    EXPECT_EQ(received(), "<14>services_tests: odd");

    // The source was registered with the values of "Userenv".
    RegistryKey source;
    // The test never creates this key itself, so finding it proves that the logging above
    // registered the source.
    ASSERT_TRUE(RegistryKeyOpen(
        &source, str("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application\\services_tests"),
        false));
    // 7 is 1 + 2 + 4, the bits for error, warning and information events.
    EXPECT_EQ(RegistryKeyGetDWordValue(&source, str("TypesSupported")), 7);
    EXPECT_EQ(RegistryKeyValueKind(&source, str("EventMessageFile")), kRegistryKindString);
    RegistryKeyDestructor(&source);
    // A message taken by the socket must not be written to the desktop as well.
    EXPECT_FALSE(std::ifstream(fallback_file()).good());
}

TEST_F(SystemLogTest, WithoutRightsTheSourceIsUserenv)
{
    // With the machine part of the registry read-only the source cannot be registered, so the
    // messages go out under "Userenv". Level 1000 is an error, severity 3, hence the priority 8 +
    // 3 = 11.
    PlatformRegistrySetMachineWritableForTesting(0);
    listen();
    SystemLogger(nullptr, 1000, str("no rights").record());
    EXPECT_EQ(received(), "<11>Userenv: no rights");
}

TEST_F(SystemLogTest, WithoutASystemLogMessagesGoToTheDesktopFile)
{
    SystemLogger(nullptr, 1004, str("disk low").record());
    SystemLogger(nullptr, 1006, str("").record());
    SystemLogger(nullptr, 42, str("odd \xE9").record());
    // An entry is the level name, a colon, the text and a single carriage return. The empty
    // message in between leaves no entry, and the byte \xE9 is stored as it came.
    EXPECT_EQ(module_file_bytes(fallback_file()), "Warning: disk low\rUnknown Level: odd \xE9\r");
}

// The file is the desktop folder's child: where the user-dirs file puts the
// desktop, and nowhere when the user has none.
TEST_F(SystemLogTest, TheDesktopFileFollowsTheDesktopFolder)
{
    std::string const desk = m_home + "/Schreibtisch";
    mkdir((m_home + "/.config").c_str(), 0700);
    mkdir(desk.c_str(), 0700);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // logger runs. $HOME is written literally and stands for the scratch home.
    std::ofstream(m_home + "/.config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
    SystemLogger(nullptr, 1005, str("moved").record());
    std::string const name = bytes_of(SystemLogSourceName().ToUTF8()) + ".log";
    EXPECT_EQ(module_file_bytes(desk + "/" + name), "Notice: moved\r");
    EXPECT_FALSE(std::ifstream(fallback_file()).good());

    // rmdir removes only an empty folder, so the log file has to go first. The configured desktop
    // is then missing while the Desktop folder of the fixture still exists, and the message must
    // not be diverted there.
    std::remove((desk + "/" + name).c_str());
    rmdir(desk.c_str());
    ReportRecorder reports;
    SystemLogger(nullptr, 1005, str("nowhere").record());
    EXPECT_EQ(reports.count(), 0u) << "no desktop here is no fault";
    EXPECT_FALSE(std::ifstream(fallback_file()).good());
}

// ---- _GetLocalizedString

namespace {

// A catalogue made by msgfmt from (key, translation) pairs.
std::string make_catalogue(std::string const& folder, std::string const& name, char const* endianness,
                           std::vector<std::pair<std::string, std::string>> const& pairs)
{
    std::string po = folder + "/" + name + ".po";
    std::ofstream out(po);
    // The entry with the empty key is the catalogue's header. It declares UTF-8 and counts as an
    // entry of its own, so two pairs give a count of 3.
    out << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    // Keys and translations are written without escaping, so the callers must not pass quotes or
    // backslashes.
    for (auto const& [key, value] : pairs)
        out << "msgid \"" << key << "\"\nmsgstr \"" << value << "\"\n\n";
    // Closing flushes the text to disk before msgfmt, a separate process, reads it.
    out.close();
    std::string mo = folder + "/" + name;
    std::string command = std::string("msgfmt --endianness=") + endianness + " -o '" + mo + "' '" + po + "'";
    return std::system(command.c_str()) == 0 ? mo : "";
}

std::string locale_text(LCTYPE item)
{
    char buffer[16] = {};
    // 0x400 is LOCALE_USER_DEFAULT. The buffer starts zeroed, so a call that writes nothing gives
    // an empty string.
    GetLocaleInfoA(0x400, item, buffer, sizeof buffer);
    return buffer;
}

} // namespace

TEST(LocalizedStrings, CataloguesOfBothByteOrdersRead)
{
    std::string folder = scratch_folder();
    for (char const* order : { "big", "little" }) {
        SCOPED_TRACE(order);
        std::string mo = make_catalogue(folder, std::string(order) + ".mo", order,
                                        { { "ok", "D'accord" }, { "Cancel", "Annuler \xC3\xA9" } });
        ASSERT_FALSE(mo.empty());
        LocalizedCatalogue catalogue;
        ASSERT_TRUE(ParseMessageCatalogue(module_file_bytes(mo), catalogue));
        EXPECT_EQ(catalogue.Count(), 3u) << "the header entry too";
        EXPECT_EQ(bytes_of(catalogue.Find(str("OK")).ToUTF8()), "D'accord") << "keys ignore case";
        EXPECT_EQ(bytes_of(catalogue.Find(str("cancel")).ToUTF8()), "Annuler \xC3\xA9");
        EXPECT_TRUE(catalogue.Find(str("Other")).IsNil());
    }
    remove_folder(folder);
}

TEST(LocalizedStrings, DamagedCataloguesAreRefusedWithoutReadingPastThem)
{
    std::string folder = scratch_folder();
    std::string good = module_file_bytes(make_catalogue(folder, "x.mo", "little", { { "a", "b" } }));
    ASSERT_GE(good.size(), 28u);
    // Overwrites four bytes of a copy, lowest byte first, to match the little-endian catalogue:
    // 0x10000000 at offset 8 becomes 00 00 00 10.
    auto with_word = [&](size_t at, uint32_t value) {
        std::string bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    // The header keeps the offset of the table of original strings at byte 12. Its two low bytes
    // are enough for a file this small. A table entry is a length followed by an offset, which is
    // why the cases below damage both originals and originals + 4.
    uint32_t originals = uint8_t(good[12]) | uint32_t(uint8_t(good[13])) << 8;
    std::string const damaged[] = {
        good.substr(0, 12),                       // no header
        with_word(8, 0x10000000),                 // a count the file cannot hold
        with_word(16, 0xFFFFFFF0),                // translations table beyond the end
        with_word(originals + 4, 0xFFFFFFFF),     // a string offset beyond the end
        with_word(originals, 0x7FFFFFFF),         // a string length beyond the end
    };
    for (auto const& bytes : damaged) {
        LocalizedCatalogue catalogue;
        EXPECT_FALSE(ParseMessageCatalogue(bytes, catalogue));
        EXPECT_EQ(catalogue.Count(), 0u);
    }
    remove_folder(folder);
}

TEST(LocalizedStrings, TheCountryCatalogueWinsOverTheLanguageOne)
{
    std::string folder = scratch_folder();
    // One byte of content is enough, because the search is judged by the path it returns and not
    // by what the file holds.
    std::ofstream(folder + "/de.mo") << "x";
    EXPECT_EQ(FindMessageCatalogue(folder, "de", "AT"), folder + "/de.mo");
    std::ofstream(folder + "/de_AT.mo") << "x";
    EXPECT_EQ(FindMessageCatalogue(folder, "de", "AT"), folder + "/de_AT.mo");
    EXPECT_EQ(FindMessageCatalogue(folder, "fr", "FR"), "");
    EXPECT_EQ(FindMessageCatalogue(folder, "../de", "AT"), "") << "a name, not a path";
    remove_folder(folder);
}

TEST(LocalizedStrings, LookupsUseTheUsersCatalogueOrTheDefault)
{
    std::string folder = scratch_folder();
    // The catalogue is named after the locale of whoever runs the test; language "de" and country
    // "AT" would give de_AT.mo.
    std::string language = locale_text(LOCALE_SISO639LANGNAME);
    std::string country = locale_text(LOCALE_SISO3166CTRYNAME);
    ASSERT_FALSE(language.empty());
    make_catalogue(folder, language + "_" + country + ".mo", "big", { { "Hello", "Servus" } });

    SystemLocalizedStringsResetForTesting(folder);
    EXPECT_EQ(bytes_of(TALVstring::adopt(SystemGetLocalizedString(nullptr, str("hello").record(), str("dflt").record()))
                           .ToUTF8()),
              "Servus");
    EXPECT_EQ(bytes_of(TALVstring::adopt(SystemGetLocalizedString(nullptr, str("Bye").record(), str("dflt").record()))
                           .ToUTF8()),
              "dflt");

    SystemLocalizedStringsResetForTesting(folder + "/missing");
    EXPECT_EQ(bytes_of(TALVstring::adopt(SystemGetLocalizedString(nullptr, str("Hello").record(), str("as is").record()))
                           .ToUTF8()),
              "as is");
    // The lookup is turned away from the scratch folder before the folder is removed.
    SystemLocalizedStringsResetForTesting("");
    remove_folder(folder);
}
