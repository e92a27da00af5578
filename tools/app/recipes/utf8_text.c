/* tools/app/recipes/utf8_text.c: converts a UTF-16 text to UTF-8 and shows both. */
#include "tools/app/talvex_app.h"

static void show(char const* label, StringRecord* text);

void talvex_main(void)
{
    RuntimeInit();
    RuntimeInitExternalClasses();
    /* Base 0x100 is Unicode; format 0 is UTF-16, format 2 UTF-8. Each call
     * makes a new TextEncoding object, with a reference for the caller. */
    RuntimeObject* utf16 = getTextEncoding(0x100, 0, 0);
    RuntimeObject* utf8 = getTextEncoding(0x100, 0, 2);

    /* A UTF-16 text, as every element of Run's args array is. */
    StringRecord* wide = StringConvertEncoding(TALVEX_LITERAL("café"), utf16);
    show("UTF-16", wide);

    /* A new UTF-8 record whose StringToCString is the text as a C string. */
    StringRecord* narrow = StringConvertEncoding(wide, utf8);
    show("UTF-8", narrow);
    StringRecord* copy = StringFromCString(StringToCString(narrow));
    RuntimeConsolePrint(copy);
    RuntimeUnlockString(copy);

    RuntimeUnlockString(narrow);
    RuntimeUnlockString(wide);
    RuntimeUnlockObject(utf8);
    RuntimeUnlockObject(utf16);
}

static char g_line[128];

static void append(unsigned* at, char const* text)
{
    while (*text && *at < sizeof g_line - 1)
        g_line[(*at)++] = *text++;
}

/* A line: the label, the encoding, StringLen (bytes), StringDBCSLen
 * (characters by the encoding) and the bytes in hexadecimal. */
static void show(char const* label, StringRecord* text)
{
    static char const digits[] = "0123456789ABCDEF";
    unsigned at = 0;
    append(&at, label);
    append(&at, ": encoding &h");
    StringRecord* number = RuntimeHex((int32_t)text->encoding);
    append(&at, StringToCString(number));
    RuntimeUnlockString(number);
    append(&at, ", StringLen ");
    number = StringStrInt32(StringLen(text));
    append(&at, StringToCString(number));
    RuntimeUnlockString(number);
    append(&at, ", StringDBCSLen ");
    number = StringStrInt32(StringDBCSLen(text));
    append(&at, StringToCString(number));
    RuntimeUnlockString(number);
    append(&at, ":");
    for (uint32_t i = 0; i < text->length && at + 3 < sizeof g_line; ++i) {
        uint8_t byte = text->data[1 + i];   /* data[0] is the length byte */
        g_line[at++] = ' ';
        g_line[at++] = digits[byte >> 4];
        g_line[at++] = digits[byte & 15];
    }
    g_line[at] = 0;
    StringRecord* line = StringFromCString(g_line);
    RuntimeConsolePrint(line);
    RuntimeUnlockString(line);
}
