/* examples/greeting.c
 *
 * The example application: it greets, shows how it was called (its program
 * name and its arguments, taken from the process command line) and ends
 * with exit code 3 through ExitProcess.
 *
 * The command line is one text, as Windows forms it: the program path
 * (quoted when it holds blanks), then the arguments, each after one blank
 * and quoted by the Windows rules where needed. The image reaches the
 * runtime's functions by name and ExitProcess as a library function of
 * kernel32; all its text is string literals and records the runtime makes. */
#include "tools/app/talvex_app.h"

StringRecord* SystemGetCommandLine(struct RuntimeObject* self);

__attribute__((stdcall, noreturn)) void ExitProcess(uint32_t exitCode);
TALVEX_LIBRARY_FUNCTION(ExitProcess, "kernel32.dll");

static void print_joined(StringRecord* label, char const* begin, char const* end);

static char g_text[1024];

/* The entry: the first function of the file. */
void greeting_main(void)
{
    RuntimeConsolePrint(TALVEX_LITERAL("Hello from the Talvex example application!"));

    StringRecord* commandLine = SystemGetCommandLine(0);   /* the System module; nil will do */
    char const* line = StringToCString(commandLine);

    /* The program path ends at the closing quote, or at the first blank. */
    char const* path = line;
    char const* pathEnd;
    char const* rest;
    if (*line == '"') {
        path = line + 1;
        for (pathEnd = path; *pathEnd && *pathEnd != '"'; ++pathEnd) { }
        rest = *pathEnd ? pathEnd + 1 : pathEnd;
    } else {
        for (pathEnd = path; *pathEnd && *pathEnd != ' ' && *pathEnd != '\t'; ++pathEnd) { }
        rest = pathEnd;
    }
    /* Its last component is the program's name. */
    char const* name = path;
    for (char const* p = path; p < pathEnd; ++p) {
        if (*p == '\\' || *p == '/')
            name = p + 1;
    }
    while (*rest == ' ' || *rest == '\t')
        ++rest;
    char const* restEnd = rest;
    while (*restEnd)
        ++restEnd;

    print_joined(TALVEX_LITERAL("Program: "), name, pathEnd);
    print_joined(TALVEX_LITERAL("Arguments: "), rest, restEnd);
    RuntimeUnlockString(commandLine);

    RuntimeConsolePrint(TALVEX_LITERAL("Goodbye: exit code 3"));
    ExitProcess(3);
}

/* Prints the label and the bytes from `begin` to `end` (at most what the
 * buffer holds) on one line. */
static void print_joined(StringRecord* label, char const* begin, char const* end)
{
    unsigned n = 0;
    for (; begin < end && n < sizeof g_text - 1; ++begin)
        g_text[n++] = *begin;
    g_text[n] = 0;
    StringRecord* text = StringFromCString(g_text);
    StringRecord* line = RuntimeAddString(label, text);
    RuntimeConsolePrint(line);
    RuntimeUnlockString(line);
    RuntimeUnlockString(text);
}
