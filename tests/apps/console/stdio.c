/* tests/apps/console/stdio.c
 *
 * Standard input, output and error through their objects. Standard input
 * (stdio.input) is "a", a 0xFF byte, "c", CR LF, "def" LF, "ghi" CR, CR LF,
 * "mn" CR, then "jk", a 0xFF byte and "l": Input gives five lines (the
 * first of three bytes, the fourth empty: the CR kept after "ghi" ends a
 * line of its own); the byte after the last lone CR is kept and counts in
 * the next Read; every 0xFF byte is data. stdout and stderr give
 * the same objects on every call; text with bytes above 0x7F is written as
 * UTF-8; WriteLine of an empty text on standard error writes a line end. */
#include "tests/apps/common/app_output.h"
#include "tests/apps/console/console_entry.h"

StringRecord* RuntimeStdInputRead(struct RuntimeObject* self, int32_t count, struct RuntimeObject* encoding);
struct RuntimeObject* GetEncodingsObject(void);
struct RuntimeObject* EncodingsGetFromCode(struct RuntimeObject* self, int32_t code);
bool RuntimeStdInputEof(struct RuntimeObject* self);

static int32_t stdio_run(struct RuntimeObject* self, ArrayObject* args);

int32_t stdio_entry(void)
{
    return run_console_app(stdio_run, 0);
}

static void show(StringRecord* label, StringRecord* text)
{
    print_text(label, text);
    print_number(TALVEX_LITERAL("  bytes: "), text ? (int32_t)text->length : 0);
    RuntimeUnlockString(text);
}

static int32_t stdio_run(struct RuntimeObject* self, ArrayObject* args)
{
    (void)self;
    (void)args;
    struct RuntimeObject* in = RuntimeGetStdIn();
    show(TALVEX_LITERAL("Input: "), RuntimeConsoleInput());
    show(TALVEX_LITERAL("ReadLine: "), RuntimeStdInputReadLine(in));
    show(TALVEX_LITERAL("Input: "), RuntimeConsoleInput());
    show(TALVEX_LITERAL("Input: "), RuntimeConsoleInput());
    show(TALVEX_LITERAL("Input: "), RuntimeConsoleInput());
    struct RuntimeObject* encodings = GetEncodingsObject();
    struct RuntimeObject* utf8 = EncodingsGetFromCode(encodings, 0x08000100);
    RuntimeUnlockObject(encodings);
    StringRecord* two = RuntimeStdInputRead(in, 2, utf8);
    print_flag(TALVEX_LITERAL("Read(2) is tagged with the encoding given: "), two && two->encoding == 0x08000100);
    show(TALVEX_LITERAL("Read(2): "), two);
    RuntimeUnlockObject(utf8);
    print_flag(TALVEX_LITERAL("EOF before the rest: "), RuntimeStdInputEof(in));
    StringRecord* rest = RuntimeStdInputRead(in, 10, 0);
    print_flag(TALVEX_LITERAL("the rest starts with the byte 0xFF: "),
               rest && rest->length == 2 && StringToCString(rest)[0] == (char)0xFF);
    show(TALVEX_LITERAL("Read(10): "), rest);
    print_flag(TALVEX_LITERAL("EOF after it: "), RuntimeStdInputEof(in));
    show(TALVEX_LITERAL("Read(5) at the end: "), RuntimeStdInputRead(in, 5, 0));
    RuntimeUnlockObject(in);

    struct RuntimeObject* out = RuntimeGetStdOut();
    struct RuntimeObject* again = RuntimeGetStdOut();
    struct RuntimeObject* err = RuntimeGetStdErr();
    struct RuntimeObject* errAgain = RuntimeGetStdErr();
    print_flag(TALVEX_LITERAL("stdout is the same object: "), out == again);
    print_flag(TALVEX_LITERAL("stderr is the same object: "), err == errAgain);
    print_flag(TALVEX_LITERAL("and not stdout's: "), err != out);
    RuntimeStdOutputStreamWriteLine(out, TALVEX_LITERAL("Gr\xC3\xBC\xC3\x9F" "e"));
    RuntimeStdOutputStreamWrite(out, TALVEX_LITERAL("no line end, "));
    RuntimeStdOutputStreamWriteLine(out, TALVEX_LITERAL("then one"));
    RuntimeStdOutputStreamWrite(err, TALVEX_LITERAL("to standard error"));
    RuntimeStdOutputStreamWriteLine(err, 0);
    RuntimeStdOutFlush(out);
    RuntimeUnlockObject(out);
    RuntimeUnlockObject(again);
    RuntimeUnlockObject(err);
    RuntimeUnlockObject(errAgain);
    return 0;
}
