/* tools/app/recipes/byte_order.c: sets LittleEndian from C, and reads a text
 * with and without an encoding. */
#include "tools/app/talvex_app.h"

static void print_hex(char const* label, uint32_t value);
static void print_joined(StringRecord* label, StringRecord* text);

void talvex_main(void)
{
    RuntimeInit();
    RuntimeInitExternalClasses();

    /* A property by its name: the TALVGetPropValue and TALVSetPropValue
     * functions find it in the class's table (false when there is none). */
    RuntimeObject* block = newMemoryBlock(9);
    TALVSetPropValueBoolean(block, "LittleEndian", 1);
    memorySetUInt32(block, 0, 0x01020304);
    print_hex("MemoryBlock, little-endian, byte 0: &h", memoryGetUInt8(block, 0));

    /* The same property through the generic accessor that its class table
     * names, with the field's offset: LittleEndian is boolGetter and
     * boolSetter at +33 of a MemoryBlock and at +28 of a BinaryStream. */
    boolSetter(block, 33, 0);
    print_hex("MemoryBlock, big-endian, UInt32 at 0: &h", memoryGetUInt32(block, 0));

    RuntimeObject* stream = RuntimeNewObject(RuntimeLookupClass(TALVEX_LITERAL("BinaryStream")));
    BinaryStringMemoryBlockCtor(stream, block);   /* reads and writes the block's bytes */
    boolSetter(stream, 28, 1);
    print_hex("BinaryStream, little-endian, ReadUInt32: &h", BinaryStreamReadUInt32(stream));
    RuntimeUnlockObject(stream);

    /* A text read without an encoding has none (0xFFFF): joined to a UTF-8
     * text, each of its bytes becomes a character. Give the encoding to the
     * call that reads it. */
    memorySetString(block, 4, 5, TALVEX_LITERAL("café"));
    print_joined(TALVEX_LITERAL("without an encoding: "), memoryGetString(block, 4, 5, 0));
    RuntimeObject* utf8 = getTextEncoding(0x100, 0, 2);
    print_joined(TALVEX_LITERAL("with UTF-8: "), memoryGetString(block, 4, 5, utf8));
    RuntimeUnlockObject(utf8);
    RuntimeUnlockObject(block);
}

/* Prints the label and the value in hexadecimal. */
static void print_hex(char const* label, uint32_t value)
{
    StringRecord* text = StringFromCString(label);
    StringRecord* number = RuntimeHexUInt32(value);
    StringRecord* line = RuntimeAddString(text, number);
    RuntimeConsolePrint(line);
    RuntimeUnlockString(line);
    RuntimeUnlockString(number);
    RuntimeUnlockString(text);
}

/* Prints label + text and releases the text. */
static void print_joined(StringRecord* label, StringRecord* text)
{
    StringRecord* line = RuntimeAddString(label, text);
    RuntimeConsolePrint(line);
    RuntimeUnlockString(line);
    RuntimeUnlockString(text);
}
