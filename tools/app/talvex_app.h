/* tools/app/talvex_app.h
 *
 * What a test application written in C needs to become an image: the
 * runtime's entry points that it may call by name (every one of them is
 * bound by the loader through the runtime's symbol table, so only names that
 * the table carries are declared here), string literals in the image's
 * record layout, and declarations of functions of other libraries.
 *
 * Compile with the application flags of tools/TalvexApp.cmake (no PIC, no
 * jump tables, no stack protector, freestanding); every runtime call is a
 * cdecl call. The image's entry function is the first function of the first
 * source file (or the one named with ENTRY) and takes no arguments.
 *
 * Every name that no object defines is bound to the runtime by the loader:
 * code that makes gcc call its own helpers (64-bit division calls
 * __divdi3, large structure copies call memcpy) gets names that the runtime
 * does not export. Pointers cannot be stored in initialised data (the image
 * has no data fix-ups): take addresses in code.
 */
#ifndef TALVEX_APP_H
#define TALVEX_APP_H

#include "runtime/talvex_abi.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Objects and classes have the layouts of runtime/talvex_abi.h: an image
 * makes its own classes with RuntimeNewClass and fills in the header fields
 * and table entries itself, and calls method k of an object through entry k
 * of the object's method table. */
struct RuntimeObject;

/* Start-up and shutdown, in the order the entry code calls them. */
void RuntimeInit(void);
void RuntimeInitExternalClasses(void);
void RuntimeRegisterConsoleAppObject(struct RuntimeObject* app, bool isService);
void RuntimeRun(void);
int32_t RuntimeExit(void);
void TL_ApplicationQuit(int32_t status);

/* Debug builds (talvex_add_app DEBUG, which defines TALVEX_DEBUG_BUILD and
 * keeps the symbols part). The entry code starts with TALVEX_RUNTIME_INIT(),
 * which is DebugRuntimeInit in a debug build and RuntimeInit otherwise, may
 * name the IDE's address with RemoteDebuggerStartup (nil: "127.0.0.1"), and
 * puts TALVEX_LINE(n) before each statement: the line hook with the
 * statement's index in the breakpoint table, nothing in a normal build. The
 * first hook connects to the IDE and stops; RuntimeDebuggerShutdown closes
 * the connection at the end and answers RuntimeExit's exit code. */
void DebugRuntimeInit(void);
void RemoteDebuggerStartup(StringRecord* address);
void RuntimeDebuggerEntry(int32_t line);
void RuntimeDebuggerBreak(void);
int32_t RuntimeDebuggerShutdown(void);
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
 * 5 Insert (index, value), 6 Remove (index), 11 UBound (dimension). */
ArrayObject* CreateArray(int32_t dimensions, int32_t elementType, ...);
int32_t RuntimeUBound(ArrayObject* array);
void RuntimeLockArray(ArrayObject* array);
void RuntimeUnlockArray(ArrayObject* array);
/* An exception's Stack array, with a reference for the caller. */
ArrayObject* RuntimeExceptionStack(struct RuntimeObject* exception);

/* Exceptions. A raise returns to its caller: when a handler was found, the
 * return address of the frame that called into the protected region has
 * been redirected to the handler (see talvex_app_macros.inc). */
void RuntimeRaiseException(struct RuntimeObject* exception);
void RuntimeReraiseException(struct RuntimeObject* exception);
void RuntimeUnhandledException(struct RuntimeObject* exception);
void RuntimeNilObject(void);
void RaiseOutOfBoundsException(void);
void RuntimeRaiseFunctionNotFoundException(StringRecord* function, StringRecord* library);
void RaiseNilObjectException(void);

/* An exception instance is a RuntimeExceptionObject (runtime/talvex_abi.h).
 * A raise rebuilds Stack (a String array); an exception whose Stack is nil
 * raises without one. */

/* Classes. A new class starts zeroed, with its base's table entries copied
 * to the same indexes; the name, sizes, hooks and the new entries are the
 * caller's to write. CreateInstance is a second name of RuntimeNewObject. */
RuntimeClass* RuntimeNewClass(RuntimeClass* base, int32_t methodCount, int32_t interfaceCount,
                              int32_t eventCount, int32_t accessorCount, int32_t propertyCount);
MethodEntry* RuntimeNewVtable(int32_t count);

/* Plug-in functions by entry name ("Class.Method declaration",
 * "Class.Property.Get", a global method's declaration; case ignored), or 0. */
void* RuntimeLookupPluginEntrypoint(StringRecord* name);

/* Objects: a new object holds one reference, which the caller owns. */
struct RuntimeObject* RuntimeNewObject(RuntimeClass* theClass);
struct RuntimeObject* CreateInstance(RuntimeClass* theClass);

/* The built-in class of that name, ignoring case, once
 * RuntimeInitExternalClasses has built them; nil for any other name. */
RuntimeClass* RuntimeLookupClass(StringRecord* name);
void RuntimeLockObject(struct RuntimeObject* object);
void RuntimeUnlockObject(struct RuntimeObject* object);
void RuntimeLockUnlockObjects(struct RuntimeObject* newObject, struct RuntimeObject* oldObject);

/* Type tests and casts. A cast gives the object with a reference for the
 * caller, or nil; failed casts and interface lookups raise. */
bool RuntimeObjectIsa(struct RuntimeObject* object, RuntimeClass* theClass);
struct RuntimeObject* RuntimeCheckCast(struct RuntimeObject* object, RuntimeClass* theClass);
MethodEntry* RuntimeLookupInterfaceVtable(struct RuntimeObject* object,
                                          RuntimeClass* interfaceClass);

/* Numeric conversions: truncating toward zero. */
int32_t FPToInt(double value);

/* Strings at the boundary: records are borrowed as arguments, and a
 * returned record carries one reference that the caller releases. */
void RuntimeLockString(StringRecord* s);
void RuntimeUnlockString(StringRecord* s);
void RuntimeLockUnlockStrings(StringRecord* newString, StringRecord* oldString);
StringRecord* RuntimeAddString(StringRecord* a, StringRecord* b);
StringRecord* RuntimeGetStructureString(void const* structure, int32_t offset, int32_t size);
void RuntimeSetStructureString(void* structure, int32_t offset, int32_t size, StringRecord* s);
StringRecord* RuntimeGetStructureContents(void const* address, int32_t count);
char const* StringToCString(StringRecord* s);
uint8_t const* StringToPString(StringRecord* s);
StringRecord* StringFromCString(char const* text);
StringRecord* StringFromPString(uint8_t const* text);
uint16_t* StringToWString(StringRecord* s);
void LockWString(uint16_t* buffer);
void UnlockWString(uint16_t* buffer);
void SwapWStringLocks(uint16_t* newBuffer, uint16_t* oldBuffer);
StringRecord* StringFromWString(uint16_t const* text);
uint32_t StringToOSType(StringRecord* s);
StringRecord* StringFromOSType(uint32_t code);

/* Console output and input. `Print` is RuntimeConsolePrint; standard error
 * is reached through its stream object (RuntimeConsolePrintError has no
 * name in the symbol table). */
void RuntimeConsolePrint(StringRecord* s);
StringRecord* RuntimeConsoleInput(void);
struct RuntimeObject* RuntimeGetStdIn(void);
struct RuntimeObject* RuntimeGetStdOut(void);
struct RuntimeObject* RuntimeGetStdErr(void);
void RuntimeStdOutputStreamWriteLine(struct RuntimeObject* stream, StringRecord* s);
void RuntimeStdOutputStreamWrite(struct RuntimeObject* stream, StringRecord* s);
void RuntimeStdOutFlush(struct RuntimeObject* stream);
StringRecord* RuntimeStdInputReadLine(struct RuntimeObject* stream);

#ifdef __cplusplus
}
#endif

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
