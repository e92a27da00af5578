/* tools/app/talvex_app.h
 *
 * What a test application written in C needs to become an image: the
 * runtime's entry points that it may call by name (every name of the
 * runtime's symbol table, which the loader binds), string literals in the
 * image's record layout, and declarations of functions of other libraries.
 *
 * Compile with the application flags of tools/TalvexApp.cmake (no PIC, no
 * jump tables, no stack protector, freestanding); every runtime call is a
 * cdecl call. The image's entry function is talvex_main when an object
 * defines it, else the first function of the first source file (or the one
 * named with ENTRY or --entry), takes no arguments and is not static (the
 * builder refuses a static one).
 *
 * Every name that no object defines is bound to the runtime by the loader,
 * and the builder refuses a name that the runtime's symbol table lacks:
 * code that makes gcc call its own helpers (64-bit division calls
 * __divdi3, large structure copies call memcpy) gets such names. Pointers
 * cannot be stored in initialised data (the image has no data fix-ups):
 * take addresses in code.
 */
#ifndef TALVEX_APP_H
#define TALVEX_APP_H

#include "runtime/talvex_abi.h"
#include "tools/app/talvex_runtime_functions.h"

#include <stdbool.h>
#include <stdint.h>

/* Every runtime function of the symbol table, with the prototype of its
 * declaration in the runtime (the generated talvex_runtime_functions.h,
 * grouped by the runtime header that says what each does). The notes below
 * say how the functions that an application's own code needs fit together. */

/* Start-up and shutdown, in the order the entry code calls them:
 * RuntimeInit, RuntimeInitExternalClasses (builds the built-in classes),
 * RuntimeRegisterConsoleAppObject (the application object), RuntimeRun
 * (fires Run), RuntimeExit (the exit code); TL_ApplicationQuit ends the
 * application with a status. */

/* Debug builds (talvex_add_app DEBUG, which defines TALVEX_DEBUG_BUILD and
 * keeps the symbols part). The entry code starts with TALVEX_RUNTIME_INIT(),
 * which is DebugRuntimeInit in a debug build and RuntimeInit otherwise, may
 * name the IDE's address with RemoteDebuggerStartup (nil: "127.0.0.1"), and
 * puts TALVEX_LINE(n) before each statement: the line hook with the
 * statement's index in the breakpoint table, nothing in a normal build. The
 * first hook connects to the IDE and stops; RuntimeDebuggerShutdown closes
 * the connection at the end and answers RuntimeExit's exit code. */
#ifdef TALVEX_DEBUG_BUILD
#define TALVEX_RUNTIME_INIT() DebugRuntimeInit()
#define TALVEX_LINE(line) RuntimeDebuggerEntry(line)
#else
#define TALVEX_RUNTIME_INIT() RuntimeInit()
#define TALVEX_LINE(line) ((void)0)
#endif

/* Console applications. The image makes a subclass of ConsoleApplication
 * (RuntimeLookupClass after RuntimeInitExternalClasses) with the base's
 * table counts and hooks its events in the class's event table: entry 0 is
 * Run, entry 1 UnhandledException. */
typedef struct ConsoleAppFields {
    struct RuntimeObject header;
    int32_t exitCode;          /* +24: the process exit code */
} ConsoleAppFields;
typedef int32_t (*ConsoleRunHandler)(struct RuntimeObject* self, ArrayObject* args);
typedef void (*ConsoleUnhandledHandler)(struct RuntimeObject* self, struct RuntimeObject* error);
#define TALVEX_EVENT_RUN 0
#define TALVEX_EVENT_UNHANDLED_EXCEPTION 1

/* Arrays (runtime/talvex_abi.h): slots are called through the table, the
 * array first. Slot 0 Get (index), 1 Set (value, index), 4 Redim (bound),
 * 5 Insert (index, value), 6 Remove (index), 11 UBound (dimension).
 * CreateArray (dimensions, element type, one upper bound per dimension)
 * makes one; the element types are 0 Int32, 1 Single, 2 Double, 3 String,
 * 4 object, 5 UInt8, 6 Int8, 7 UInt16, 8 Int16, 9 UInt32, 10 UInt64,
 * 11 Int64. Get hands a String or object element over with a reference for
 * the caller; Set takes a reference of its own. RuntimeExceptionStack gives
 * an exception's Stack array with a reference for the caller. */

/* Exceptions. A raise returns to its caller, which must return at once:
 * when a handler was found, the return address of the frame that called
 * into the protected region has been redirected to the handler (see
 * talvex_app_macros.inc). An exception instance is a RuntimeExceptionObject
 * (runtime/talvex_abi.h). A raise rebuilds Stack (a String array); an
 * exception whose Stack is nil raises without one. */

/* Classes. A new class (RuntimeNewClass) starts zeroed, with its base's
 * table entries copied to the same indexes; the name, sizes, hooks and the
 * new entries are the caller's to write. The name CreateInstance binds
 * RuntimeNewObject: a new object holds one reference, which the caller
 * owns. RuntimeLookupClass finds a built-in class by name, ignoring case,
 * once RuntimeInitExternalClasses has built them. A cast gives the object
 * with a reference for the caller, or nil; failed casts and interface
 * lookups raise. */

/* Strings at the boundary: records are borrowed as arguments, and a
 * returned record carries one reference that the caller releases with
 * RuntimeUnlockString. */

/* Encodings. A text read with a nil encoding argument (memoryGetString,
 * socketRead, SocketReadAll, BinaryStreamRead) has none (0xFFFF): joined to
 * a UTF-8 text each byte becomes a character. Pass the UTF-8 object,
 * getTextEncoding(0x100, 0, 2), to read UTF-8 text. */

/* Properties of built-in objects: by name with TALVGetPropValue<Type> and
 * TALVSetPropValue<Type> (false when the class has none of that name), or
 * through the accessors of the class's table with the parameter it hands
 * them: the field's byte offset for the generic accessors (boolGetter,
 * intGetter, ...), 0 for an accessor of one property. LittleEndian is
 * boolGetter/boolSetter at +33 of a MemoryBlock and +28 of a BinaryStream
 * (tools/app/recipes/byte_order.c, which CI runs, shows both). */

/* Sockets, timers and sleeping. Sockets connect, send and receive only in
 * the idle pass: C code polls with RuntimeDoEvents(0, milliseconds), one
 * idle pass and then a sleep of that many milliseconds (-1: none), in a
 * loop with a bound of its own. RuntimeDoEvents is also the sleep of a
 * plain entry; AppSleepCurrentThread wants the application object
 * (getAppObject()) and reports a failed assertion for nil. */

/* Console output and input. `Print` is RuntimeConsolePrint; standard error
 * is reached through its stream object (RuntimeGetStdErr and
 * RuntimeStdOutputStreamWriteLine). */

/* A string literal, as an expression of type StringRecord*: a record
 * {refCount 1, data 0, bufferSize n + 2, length n, encoding} followed by the
 * length byte (n, or 255 from 256 bytes on), the n bytes and a zero byte, in
 * the literal section that the builder places in the data part; the loader
 * fills in the data word. Each use is its own record, as a compiler would
 * emit it. The text must not be empty: the empty string is nil.
 *
 *     RuntimeConsolePrint(TALVEX_LITERAL("Hello"));
 */
#define TALVEX_LITERAL(text) TALVEX_LITERAL_ENCODED(text, kEncodingUTF8)

#define TALVEX_LITERAL_ENCODED(text, encodingValue)                                          \
    (__extension__({                                                                         \
        _Static_assert(sizeof(text) > 1, "the empty string is nil, not a literal");          \
        static struct {                                                                      \
            StringRecord header;                                                             \
            uint8_t lengthByte;                                                              \
            char bytes[sizeof(text)];                                                        \
        } talvex_literal __attribute__((section(".talvex_strings"), aligned(4), used)) = {   \
            { 1, 0, sizeof(text) + 1, sizeof(text) - 1, (encodingValue) },                   \
            sizeof(text) - 1 > 255 ? 255 : sizeof(text) - 1,                                 \
            text                                                                             \
        };                                                                                   \
        &talvex_literal.header;                                                              \
    }))

/* Declares that `function` is a function of the library `library` (a
 * string literal, the name as the loader loads it, e.g. "libc.so.6"): calls
 * to it become one chain that the loader binds with the library's symbol.
 * Write it at file scope, next to the function's own prototype. Only calls
 * bind; taking the function's address is refused by the builder.
 *
 *     int puts(char const*);
 *     TALVEX_LIBRARY_FUNCTION(puts, "libc.so.6");
 */
#define TALVEX_LIBRARY_FUNCTION(function, library)                                            \
    __asm__(".pushsection .talvex_libfuncs,\"\",@progbits\n\t"                                \
            ".asciz \"" #function "\"\n\t"                                                    \
            ".asciz \"" library "\"\n\t"                                                      \
            ".popsection")

#endif /* TALVEX_APP_H */
