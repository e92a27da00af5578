// platform/system/command_line.cpp: the process command line, formed once from
// /proc/self/cmdline and kept in its ANSI and UTF-16 forms.
#include "platform/system/command_line.h"

#include "platform/files/paths.h"
#include "platform/process/modules.h"
#include "platform/text/nls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

// The arguments of a line by the backslash and quote rules (2n backslashes
// and a quote give n backslashes and toggle quoting, 2n + 1 give n and a
// literal quote; inside quotes a doubled quote is a literal quote).
void split_arguments(char16_t const* p, std::vector<std::u16string>& words)
{
    for (;;) {
        while (is_blank(*p))
            ++p;
        if (!*p)
            break;
        std::u16string word;
        bool quoted = false;
        while (*p && (quoted || !is_blank(*p))) {
            if (*p == u'\\') {
                size_t backslashes = 0;
                while (*p == u'\\') {
                    ++backslashes;
                    ++p;
                }
                if (*p == u'"') {
                    word.append(backslashes / 2, u'\\');
                    if (backslashes % 2) {
                        word += u'"';
                        ++p;
                    }
                } else {
                    word.append(backslashes, u'\\');
                }
                continue;
            }
            if (*p == u'"') {
                if (quoted && p[1] == u'"') {
                    word += u'"';
                    p += 2;
                    continue;
                }
                quoted = !quoted;
                ++p;
                continue;
            }
            word += *p++;
        }
        words.push_back(word);
    }
}

// The words of a line: the program path by its own rule, then the arguments.
std::vector<std::u16string> split_line(char16_t const* p)
{
    std::vector<std::u16string> words;
    std::u16string program;
    if (*p == u'"') {
        for (++p; *p && *p != u'"'; ++p)
            program += *p;
        if (*p)
            ++p;
    } else {
        for (; *p && !is_blank(*p); ++p)
            program += *p;
    }
    words.push_back(program);
    split_arguments(p, words);
    return words;
}

} // namespace

std::vector<std::u16string> PlatformSplitArguments(std::u16string const& parameters)
{
    std::vector<std::u16string> words;
    split_arguments(parameters.c_str(), words);
    return words;
}

LPWSTR* CommandLineToArgvW(LPCWSTR line, int* count)
{
    if (!count)
        return nullptr;
    std::vector<std::u16string> words;
    if (!line || !*line) {
        WCHAR path[1024];
        DWORD length = GetModuleFileNameW(nullptr, path, 1024);
        words.emplace_back(reinterpret_cast<char16_t const*>(path), length);
    } else {
        words = split_line(reinterpret_cast<char16_t const*>(line));
    }
    size_t units = 0;
    for (auto const& word : words)
        units += word.size() + 1;
    size_t const pointers = sizeof(LPWSTR) * (words.size() + 1);
    auto* block = static_cast<char*>(std::malloc(pointers + units * sizeof(WCHAR)));
    if (!block)
        return nullptr;
    auto* list = reinterpret_cast<LPWSTR*>(block);
    auto* text = reinterpret_cast<WCHAR*>(block + pointers);
    for (size_t i = 0; i < words.size(); ++i) {
        list[i] = text;
        std::memcpy(text, words[i].data(), words[i].size() * sizeof(WCHAR));
        text += words[i].size();
        *text++ = 0;
    }
    list[words.size()] = nullptr;
    *count = int(words.size());
    return list;
}

void* LocalFree(void* block)
{
    std::free(block);
    return nullptr;
}

PLATFORM_EXPORT("shell32", CommandLineToArgvW);
PLATFORM_EXPORT("kernel32", GetCommandLineW);
PLATFORM_EXPORT("kernel32", GetCommandLineA);
PLATFORM_EXPORT("kernel32", LocalFree);
