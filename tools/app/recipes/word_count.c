/* tools/app/recipes/word_count.c: counts the words of standard input. */
#include "tools/app/talvex_app.h"

/* A helper first: the entry is talvex_main all the same. */
static bool is_word_char(uint8_t c) { return c > ' '; }

static int32_t count_words(StringRecord* line)
{
    int32_t words = 0;
    bool inside = false;
    for (uint32_t i = 0; line && i < line->length; ++i) {
        bool word = is_word_char(line->data[1 + i]);   /* data[0] is the length byte */
        words += word && !inside;
        inside = word;
    }
    return words;
}

void talvex_main(void)
{
    RuntimeInit();
    RuntimeObject* input = RuntimeGetStdIn();
    int32_t words = 0;
    while (!RuntimeStdInputEof(input)) {
        StringRecord* line = RuntimeStdInputReadLine(input);
        words += count_words(line);
        RuntimeUnlockString(line);
    }
    RuntimeUnlockObject(input);
    StringRecord* text = StringStrInt32(words);
    RuntimeConsolePrint(text);
    RuntimeUnlockString(text);
}

/* Another entry for the same objects: --entry word_count_usage. */
void word_count_usage(void)
{
    RuntimeInit();
    RuntimeConsolePrint(TALVEX_LITERAL("usage: word_count < FILE"));
}
