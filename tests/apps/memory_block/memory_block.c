/* tests/apps/memory_block/memory_block.c
 *
 * MemoryBlock, _Blowfish and the styled-text classes as an image reaches
 * them: the classes are found by name once the built-in classes are made,
 * and their entry points are bound by name:
 * - a new 8-byte block stores a Long little-endian and reads it back;
 * - a cipher made from the class found by name enciphers a pair and
 *   deciphers it back;
 * - a styled text with one CR has two paragraphs, and bold on the second
 *   gives two runs. */
#include "tests/apps/common/app_output.h"

/* Entry points of the classes, bound through the symbol table. */
struct RuntimeObject* newMemoryBlock(int32_t bytes);
int32_t memoryBlockGetSize(struct RuntimeObject* block, int32_t parameter);
void memorySetLong(struct RuntimeObject* block, int32_t offset, int32_t value);
int32_t memoryGetLong(struct RuntimeObject* block, int32_t offset);
int32_t memoryGetByte(struct RuntimeObject* block, int32_t offset);
void BlowfishInitialize(struct RuntimeObject* self, StringRecord* key);
void BlowfishEncipher(struct RuntimeObject* self, int32_t* xl, int32_t* xr);
void BlowfishDecipher(struct RuntimeObject* self, int32_t* xl, int32_t* xr);
void StyledTextSetter(struct RuntimeObject* self, StringRecord* text);
void StyledTextSetBold(struct RuntimeObject* self, int32_t start, int32_t length, bool value);
int32_t StyledTextParagraphCountGetter(struct RuntimeObject* self);
int32_t StyledTextRunCountGetter(struct RuntimeObject* self);

static void check_class(StringRecord* label, StringRecord* name);

void memory_block_entry(void)
{
    RuntimeInitExternalClasses();
    check_class(TALVEX_LITERAL("MemoryBlock is a built-in class: "), TALVEX_LITERAL("MemoryBlock"));
    check_class(TALVEX_LITERAL("_Blowfish is a built-in class: "), TALVEX_LITERAL("_Blowfish"));
    check_class(TALVEX_LITERAL("StyledText is a built-in class: "), TALVEX_LITERAL("StyledText"));
    check_class(TALVEX_LITERAL("StyleRun is a built-in class: "), TALVEX_LITERAL("StyleRun"));
    check_class(TALVEX_LITERAL("Paragraph is a built-in class: "), TALVEX_LITERAL("Paragraph"));
    check_class(TALVEX_LITERAL("Range is a built-in class: "), TALVEX_LITERAL("Range"));

    struct RuntimeObject* block = newMemoryBlock(8);
    print_number(TALVEX_LITERAL("block size: "), memoryBlockGetSize(block, 0));
    memorySetLong(block, 4, 0x01020304);
    print_number(TALVEX_LITERAL("first byte of the Long: "), memoryGetByte(block, 4));
    print_flag(TALVEX_LITERAL("the Long reads back: "), memoryGetLong(block, 4) == 0x01020304);
    RuntimeUnlockObject(block);

    struct RuntimeObject* cipher = CreateInstance(RuntimeLookupClass(TALVEX_LITERAL("_Blowfish")));
    BlowfishInitialize(cipher, TALVEX_LITERAL("secret key"));
    int32_t xl = 1;
    int32_t xr = 2;
    BlowfishEncipher(cipher, &xl, &xr);
    print_flag(TALVEX_LITERAL("enciphered pair differs: "), xl != 1 || xr != 2);
    BlowfishDecipher(cipher, &xl, &xr);
    print_number(TALVEX_LITERAL("deciphered left: "), xl);
    print_number(TALVEX_LITERAL("deciphered right: "), xr);
    RuntimeUnlockObject(cipher);

    struct RuntimeObject* styled = CreateInstance(RuntimeLookupClass(TALVEX_LITERAL("StyledText")));
    StyledTextSetter(styled, TALVEX_LITERAL("one\rtwo"));
    print_number(TALVEX_LITERAL("paragraphs: "), StyledTextParagraphCountGetter(styled));
    StyledTextSetBold(styled, 4, 3, true);
    print_number(TALVEX_LITERAL("style runs: "), StyledTextRunCountGetter(styled));
    RuntimeUnlockObject(styled);
    RuntimeConsolePrint(TALVEX_LITERAL("-- done"));
}

static void check_class(StringRecord* label, StringRecord* name)
{
    print_flag(label, RuntimeLookupClass(name) != 0);
}
