// platform/command_line.cpp: the process command line, formed once from
// /proc/self/cmdline and kept in its ANSI and UTF-16 forms.
#include "platform/command_line.h"

#include "platform/nls.h"
#include "platform/paths.h"

#include <cstdio>

namespace {

struct CommandLine {
    bool formed = false;
    std::string ansi;
    std::u16string wide;
};

// Made on first use and never destroyed: the line stays valid through the
// exit processing too.
CommandLine& storage()
{
    static CommandLine* s_line = new CommandLine;
    return *s_line;
}

// The host's arguments, each a zero-terminated run in the file; none when the
// file cannot be read.
std::vector<std::string> host_arguments()
{
    std::vector<std::string> arguments;
    FILE* file = fopen("/proc/self/cmdline", "rb");
    if (!file)
        return arguments;
    std::string contents;
    char chunk[1024];   // frames stay well under 4096 bytes
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        contents.append(chunk, n);
    fclose(file);
    size_t start = 0;
    while (start < contents.size()) {
        size_t end = contents.find('\0', start);
        if (end == std::string::npos)
            end = contents.size();
        arguments.emplace_back(contents, start, end - start);
        start = end + 1;
    }
    return arguments;
}

// The path mapping's Windows form (drive C: is the host's root), as UTF-8.
std::string windows_path(std::string const& path)
{
    std::u16string form = PlatformWindowsPathFromHost(path);
    if (form.empty())
        return std::string();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, form.data(), int(form.size()), nullptr, 0,
                                    nullptr, nullptr);
    std::string result(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, form.data(), int(form.size()), result.data(), bytes,
                            nullptr, nullptr);
    return result;
}

bool needs_quotes(std::string const& text)
{
    return text.empty() || text.find_first_of(" \t\"") != std::string::npos;
}

// The Windows splitting rules read the program path up to the next quote,
// without escapes, so the path is only enclosed. (A Windows path holds no
// quote; a host path that does cannot be given back exactly.)
void append_program(std::string& line, std::string const& path)
{
    std::string form = windows_path(path);
    if (needs_quotes(form))
        line += '"' + form + '"';
    else
        line += form;
}

// An argument in quotes: backslashes count only before a quote, where each
// one is doubled and the quote escaped; those before the closing quote are
// doubled too.
void append_argument(std::string& line, std::string const& argument)
{
    if (!needs_quotes(argument)) {
        line += argument;
        return;
    }
    line += '"';
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            line.append(backslashes * 2 + 1, '\\');
            line += '"';
        } else {
            line.append(backslashes, '\\');
            line += c;
        }
        backslashes = 0;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
}

void set_line(std::string const& utf8)
{
    CommandLine& stored = storage();
    stored.wide.clear();
    stored.ansi.clear();
    if (!utf8.empty()) {
        int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
        stored.wide.resize(size_t(units));
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), stored.wide.data(), units);
    }
    if (!stored.wide.empty()) {
        int bytes = WideCharToMultiByte(CP_ACP, 0, stored.wide.data(), int(stored.wide.size()),
                                        nullptr, 0, nullptr, nullptr);
        stored.ansi.resize(size_t(bytes));
        WideCharToMultiByte(CP_ACP, 0, stored.wide.data(), int(stored.wide.size()),
                            stored.ansi.data(), bytes, nullptr, nullptr);
    }
    stored.formed = true;
}

CommandLine& line()
{
    if (!storage().formed)
        set_line(PlatformFormCommandLine(host_arguments()));
    return storage();
}

} // namespace

std::string PlatformFormCommandLine(std::vector<std::string> const& arguments)
{
    std::string result;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i == 0) {
            append_program(result, arguments[0]);
            continue;
        }
        result += ' ';
        append_argument(result, arguments[i]);
    }
    return result;
}

LPSTR GetCommandLineA() { return line().ansi.data(); }

LPWSTR GetCommandLineW() { return line().wide.data(); }

void PlatformSetCommandLineForTesting(char const* utf8Line)
{
    if (utf8Line)
        set_line(utf8Line);
    else
        storage().formed = false;
}
