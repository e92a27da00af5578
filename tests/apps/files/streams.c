/* tests/apps/files/streams.c
 *
 * A BinaryStream over a String, from an image: big-endian and little-endian
 * reads of every width (64-bit results in EDX:EAX, doubles on the FPU
 * stack), a write refused with LastErrorCode 100, no handle, Close and EOF;
 * and the ResourceFork class, which answers empty. */
#include "tests/apps/common/app_output.h"
#include "tests/apps/console/console_entry.h"

/* Drives the stream and resource-fork entry points and prints each result beside a label.
   streams_entry hands streams_run to the console runner, and streams_run runs the two sections in
   turn. In binary_section one stream carries its read position, byte order and error code from
   call to call, so order matters: adding or removing a read shifts the bytes that the following
   reads see, until the position is set again. */
void BinaryStringStringCtor(struct RuntimeObject* self, StringRecord* text);
int32_t BinaryStreamReadLong(struct RuntimeObject* self);
int32_t BinaryStreamReadShort(struct RuntimeObject* self);
uint32_t BinaryStreamReadUInt16(struct RuntimeObject* self);
uint64_t BinaryStreamReadUInt64(struct RuntimeObject* self);
double BinaryStreamReadDouble(struct RuntimeObject* self);
double BinaryStreamReadFloat(struct RuntimeObject* self);
StringRecord* BinaryStreamRead(struct RuntimeObject* self, int32_t count, struct RuntimeObject* encoding);
void BinaryStreamWriteLong(struct RuntimeObject* self, int32_t value);
void BinaryStreamSetPosition(struct RuntimeObject* self, int32_t parameter, uint64_t position);
uint64_t BinaryStreamGetLength(struct RuntimeObject* self, int32_t parameter);
int32_t BinaryStreamLastErrorGetter(struct RuntimeObject* self, int32_t parameter);
int32_t BinaryStreamHandleGetter(struct RuntimeObject* self, int32_t type);
void BinaryStreamClose(struct RuntimeObject* self);
bool BinaryStreamEOF(struct RuntimeObject* self);
void boolSetter(struct RuntimeObject* object, int32_t offset, uint8_t value);
int32_t resourceForkResourceCount(struct RuntimeObject* self, StringRecord* type);
StringRecord* resourceForkGetResource(struct RuntimeObject* self, StringRecord* type, int32_t id);

/* Declared ahead of its body so that streams_entry can be the first function defined in this
   source. */
static int32_t streams_run(struct RuntimeObject* self, ArrayObject* args);

int32_t streams_entry(void)
{
    return run_console_app(streams_run, 0);
}

static void binary_section(void)
{
    RuntimeConsolePrint(TALVEX_LITERAL("-- binary"));
    struct RuntimeObject* stream = RuntimeNewObject(RuntimeLookupClass(TALVEX_LITERAL("BinaryStream")));
    /* 01 02 03 04, FF FE, 3F F8 00 00 00 00 00 00 (1.5), 3F C0 00 00 (1.5),
     * 01 .. 08, then "tail". */
    BinaryStringStringCtor(stream, TALVEX_LITERAL("\x01\x02\x03\x04\xFF\xFE\x3F\xF8\0\0\0\0\0\0\x3F\xC0\0\0"
                                                  "\x01\x02\x03\x04\x05\x06\x07\x08tail"));
    /* The pieces of the literal add up to 4 + 2 + 8 + 4 + 8 + 4 = 30 bytes; the zero bytes inside
       it count too. */
    print_number(TALVEX_LITERAL("Length: "), (int32_t)BinaryStreamGetLength(stream, 0));
    print_number(TALVEX_LITERAL("ReadLong: "), BinaryStreamReadLong(stream));
    /* FF FE read big-endian is 0xFFFE, which as a signed 16-bit value is -2. */
    print_number(TALVEX_LITERAL("ReadShort: "), BinaryStreamReadShort(stream));
    /* Multiplying by 4 turns 1.5 into 6, so the fraction is checked although only whole numbers
       are printed. */
    print_number(TALVEX_LITERAL("ReadDouble times 4: "), (int32_t)(BinaryStreamReadDouble(stream) * 4));
    print_number(TALVEX_LITERAL("ReadSingle times 4: "), (int32_t)(BinaryStreamReadFloat(stream) * 4));
    /* Read once and kept, because a second read would take the next eight bytes. The halves are
       0x01020304 (16909060) and 0x05060708 (84281096), different enough to show a swap. */
    uint64_t wide = BinaryStreamReadUInt64(stream);
    print_number(TALVEX_LITERAL("ReadUInt64 high: "), (int32_t)(wide >> 32));
    print_number(TALVEX_LITERAL("ReadUInt64 low: "), (int32_t)wide);
    /* Only the four bytes of "tail" are left, so this asks for far more than the stream can give. */
    print_text(TALVEX_LITERAL("Read(100): "), BinaryStreamRead(stream, 100, 0));

    /* Set after the big-endian reads, since the flag changes how later reads order their bytes. */
    boolSetter(stream, 28, 1); /* LittleEndian */
    /* Goes back to FF FE, the bytes ReadShort took. Little-endian and unsigned they are 0xFEFF, or
       65279. */
    BinaryStreamSetPosition(stream, 0, 4);
    print_number(TALVEX_LITERAL("little-endian ReadUInt16: "), (int32_t)BinaryStreamReadUInt16(stream));
    BinaryStreamWriteLong(stream, 1);
    print_number(TALVEX_LITERAL("LastErrorCode after Write: "), BinaryStreamLastErrorGetter(stream, 0));
    print_number(TALVEX_LITERAL("Handle(2): "), BinaryStreamHandleGetter(stream, 2));
    print_flag(TALVEX_LITERAL("EOF while open: "), BinaryStreamEOF(stream));
    BinaryStreamClose(stream);
    print_flag(TALVEX_LITERAL("EOF after Close: "), BinaryStreamEOF(stream));
    print_number(TALVEX_LITERAL("LastErrorCode after Close: "), BinaryStreamLastErrorGetter(stream, 0));
    RuntimeUnlockObject(stream);
}

static void resource_fork_section(void)
{
    RuntimeConsolePrint(TALVEX_LITERAL("-- resource fork"));
    struct RuntimeObject* fork = RuntimeNewObject(RuntimeLookupClass(TALVEX_LITERAL("ResourceFork")));
    print_number(TALVEX_LITERAL("ResourceCount: "), resourceForkResourceCount(fork, TALVEX_LITERAL("TEXT")));
    /* An empty string is a null StringRecord pointer here, so the result is compared with 0. */
    print_flag(TALVEX_LITERAL("GetResource is empty: "),
               resourceForkGetResource(fork, TALVEX_LITERAL("TEXT"), 128) == 0);
    RuntimeUnlockObject(fork);
}

static int32_t streams_run(struct RuntimeObject* self, ArrayObject* args)
{
    (void)self;
    (void)args;
    binary_section();
    resource_fork_section();
    return 0;
}
