/* runtime/talvex_abi.h
 *
 * The data layouts that compiled application code shares with the runtime.
 * Included by the runtime (C++) and by test applications (C), so it is plain
 * C. Every offset that compiled code relies on is checked at compile time.
 */
#ifndef TALVEX_ABI_H
#define TALVEX_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define TALVEX_STATIC_ASSERT(condition, why) static_assert(condition, why)
extern "C" {
#else
#define TALVEX_STATIC_ASSERT(condition, why) _Static_assert(condition, why)
#endif

/* One reference-counted text value; nil is the empty string. The data area
 * holds a length byte (255 for 256 bytes or more), the text bytes and a zero
 * byte; records built by the runtime and the literals of an image both keep
 * it right behind the header, at +20. */
typedef struct StringRecord {
    int32_t refCount;     /* +0: freed when a release brings it to 0 */
    uint8_t* data;        /* +4: always the record's address + 20 */
    uint32_t bufferSize;  /* +8: allocated text length + 2; never changes */
    uint32_t length;      /* +12: text bytes */
    uint32_t encoding;    /* +16: text encoding value of the bytes */
} StringRecord;

TALVEX_STATIC_ASSERT(sizeof(void*) == 4, "the shared layouts are those of i386");
TALVEX_STATIC_ASSERT(sizeof(StringRecord) == 20, "string record header");
TALVEX_STATIC_ASSERT(offsetof(StringRecord, refCount) == 0, "refCount at +0");
TALVEX_STATIC_ASSERT(offsetof(StringRecord, data) == 4, "data at +4");
TALVEX_STATIC_ASSERT(offsetof(StringRecord, bufferSize) == 8, "bufferSize at +8");
TALVEX_STATIC_ASSERT(offsetof(StringRecord, length) == 12, "length at +12");
TALVEX_STATIC_ASSERT(offsetof(StringRecord, encoding) == 16, "encoding at +16");

#define TALVEX_STRING_DATA_OFFSET 20

/* Objects and class records. Compiled code makes its classes with
 * RuntimeNewClass and then writes the header fields and table entries at the
 * offsets below, calls virtual method k of an object through entry k of the
 * object's method table (object first, then the arguments), and reads the
 * object's event table. All words are 32 bits. */
typedef struct RuntimeClass RuntimeClass;
typedef struct RuntimeObject RuntimeObject;

/* Initializer, destructor and finalizer: called with the object only. */
typedef void (*RuntimeObjectHook)(RuntimeObject* object);

/* A virtual method, an accessor, or a method of an interface table. */
typedef struct MethodEntry {
    void* function;           /* +0: called with the object first */
    StringRecord* signature;  /* +4: the method's signature text */
} MethodEntry;

/* An event: its number is its index; a subclass's follow its superclass's. */
typedef struct EventTableEntry {
    void* vector;             /* +0: the installed handler, or nil */
    StringRecord* name;       /* +4 */
} EventTableEntry;

/* A property: "Name%code%", the field offset that the generic accessors take
 * as their parameter, and the two functions. Either function word may hold
 * the default-accessor value, which stands for the generic accessor of the
 * property's type; the setter is nil for a read-only property. */
typedef struct RuntimeProperty {
    StringRecord* signature;  /* +0 */
    int32_t fieldOffset;      /* +4 */
    void* getter;             /* +8 */
    void* setter;             /* +12 */
#ifdef __cplusplus
    static constexpr uintptr_t kDefaultAccessor = 1;
#endif
} RuntimeProperty;

#define TALVEX_DEFAULT_ACCESSOR ((void*)1)

/* The functions with which a class implements one interface, in the order of
 * the interface's methods. */
typedef struct InterfaceEntry {
    RuntimeClass* interfaceClass;  /* +0 */
    int32_t methodCount;           /* +4 */
    MethodEntry* methodTable;      /* +8 */
} InterfaceEntry;

/* The header of every instance; the class's fields follow it, so a class
 * without fields has objectSize 24. */
struct RuntimeObject {
    MethodEntry* methodTable;      /* +0: the class's method table */
    RuntimeClass* classPtr;        /* +4 */
    EventTableEntry* eventTable;   /* +8: the class's table or a private copy */
    int32_t refCount;              /* +12: 1 at creation */
    RuntimeObject* previous;       /* +16: live-object list, nil at the head */
    RuntimeObject* next;           /* +20 */
};

/* One block: this header, then the interface entries (in place, from +68),
 * the method entries, the event entries, the accessor entries and the
 * property entries. The four table pointers point into the block. */
struct RuntimeClass {
    RuntimeClass* parent;          /* +0: nil for a root class */
    StringRecord* name;            /* +4: one reference held */
    RuntimeClass* next;            /* +8: class list, newest first */
    uint32_t objectSize;           /* +12: header included */
    uint8_t isAnInterface;         /* +16: compiled code writes only this byte */
    uint8_t isAnInterfaceUnused[3];
    RuntimeObjectHook initializer; /* +20 */
    RuntimeObjectHook destructor;  /* +24 */
    RuntimeObjectHook finalizer;   /* +28 */
    int32_t methodCount;           /* +32 */
    MethodEntry* methodTable;      /* +36 */
    int32_t eventCount;            /* +40 */
    EventTableEntry* eventTable;   /* +44 */
    int32_t accessorCount;         /* +48 */
    MethodEntry* accessorTable;    /* +52 */
    int32_t propertyCount;         /* +56 */
    RuntimeProperty* propertyTable;/* +60 */
    int32_t interfaceCount;        /* +64 */
    InterfaceEntry interfaceTable[]; /* +68 */
};

TALVEX_STATIC_ASSERT(sizeof(MethodEntry) == 8, "method entry");
TALVEX_STATIC_ASSERT(offsetof(MethodEntry, signature) == 4, "method signature at +4");
TALVEX_STATIC_ASSERT(sizeof(EventTableEntry) == 8, "event entry");
TALVEX_STATIC_ASSERT(offsetof(EventTableEntry, name) == 4, "event name at +4");
TALVEX_STATIC_ASSERT(sizeof(RuntimeProperty) == 16, "property entry");
TALVEX_STATIC_ASSERT(offsetof(RuntimeProperty, fieldOffset) == 4, "field offset at +4");
TALVEX_STATIC_ASSERT(offsetof(RuntimeProperty, getter) == 8, "getter at +8");
TALVEX_STATIC_ASSERT(offsetof(RuntimeProperty, setter) == 12, "setter at +12");
TALVEX_STATIC_ASSERT(sizeof(InterfaceEntry) == 12, "interface entry");
TALVEX_STATIC_ASSERT(offsetof(InterfaceEntry, methodCount) == 4, "interface method count at +4");
TALVEX_STATIC_ASSERT(offsetof(InterfaceEntry, methodTable) == 8, "interface method table at +8");

TALVEX_STATIC_ASSERT(sizeof(RuntimeObject) == 24, "object header");
TALVEX_STATIC_ASSERT(offsetof(RuntimeObject, methodTable) == 0, "method table at +0");
TALVEX_STATIC_ASSERT(offsetof(RuntimeObject, classPtr) == 4, "classPtr at +4");
TALVEX_STATIC_ASSERT(offsetof(RuntimeObject, eventTable) == 8, "eventTable at +8");
TALVEX_STATIC_ASSERT(offsetof(RuntimeObject, refCount) == 12, "refCount at +12");
TALVEX_STATIC_ASSERT(offsetof(RuntimeObject, previous) == 16, "previous at +16");
TALVEX_STATIC_ASSERT(offsetof(RuntimeObject, next) == 20, "next at +20");

TALVEX_STATIC_ASSERT(sizeof(RuntimeClass) == 68, "class record header");
TALVEX_STATIC_ASSERT(offsetof(RuntimeClass, parent) == 0, "parent at +0");
TALVEX_STATIC_ASSERT(offsetof(RuntimeClass, name) == 4, "name at +4");
TALVEX_STATIC_ASSERT(offsetof(RuntimeClass, next) == 8, "next at +8");
TALVEX_STATIC_ASSERT(offsetof(RuntimeClass, objectSize) == 12, "objectSize at +12");
TALVEX_STATIC_ASSERT(offsetof(RuntimeClass, isAnInterface) == 16, "isAnInterface at +16");
TALVEX_STATIC_ASSERT(offsetof(RuntimeClass, initializer) == 20, "initializer at +20");
TALVEX_STATIC_ASSERT(offsetof(RuntimeClass, destructor) == 24, "destructor at +24");
TALVEX_STATIC_ASSERT(offsetof(RuntimeClass, finalizer) == 28, "finalizer at +28");
TALVEX_STATIC_ASSERT(offsetof(RuntimeClass, methodCount) == 32, "methodCount at +32");
TALVEX_STATIC_ASSERT(offsetof(RuntimeClass, methodTable) == 36, "method table at +36");
TALVEX_STATIC_ASSERT(offsetof(RuntimeClass, eventCount) == 40, "eventCount at +40");
TALVEX_STATIC_ASSERT(offsetof(RuntimeClass, eventTable) == 44, "event table at +44");
TALVEX_STATIC_ASSERT(offsetof(RuntimeClass, accessorCount) == 48, "accessor count at +48");
TALVEX_STATIC_ASSERT(offsetof(RuntimeClass, accessorTable) == 52, "accessor table at +52");
TALVEX_STATIC_ASSERT(offsetof(RuntimeClass, propertyCount) == 56, "propertyCount at +56");
TALVEX_STATIC_ASSERT(offsetof(RuntimeClass, propertyTable) == 60, "property table at +60");
TALVEX_STATIC_ASSERT(offsetof(RuntimeClass, interfaceCount) == 64, "interfaceCount at +64");
TALVEX_STATIC_ASSERT(offsetof(RuntimeClass, interfaceTable) == 68, "interface table at +68");

/* A RuntimeException instance: the object header and three fields, in this
 * order. Every exception class descends from it; instances are 36 bytes. */
typedef struct ArrayObject ArrayObject;
typedef struct RuntimeExceptionObject {
    RuntimeObject header;
    int32_t errorNumber;     /* +24 */
    StringRecord* message;   /* +28: one reference held; nil is empty */
    ArrayObject* stack;      /* +32: String array of the raise's method names, one reference held */
} RuntimeExceptionObject;

TALVEX_STATIC_ASSERT(sizeof(RuntimeExceptionObject) == 36, "exception instance");
TALVEX_STATIC_ASSERT(offsetof(RuntimeExceptionObject, errorNumber) == 24, "ErrorNumber at +24");
TALVEX_STATIC_ASSERT(offsetof(RuntimeExceptionObject, message) == 28, "Message at +28");
TALVEX_STATIC_ASSERT(offsetof(RuntimeExceptionObject, stack) == 32, "Stack at +32");

/* An array value: the operation table of its element type and shape, the
 * element buffer (first index fastest) and one upper bound per dimension
 * (-1: the dimension is empty). Compiled code takes the table from the
 * second word and calls its sixteen slots by number, the array first. */
struct ArrayObject {
    int32_t refCount;             /* +0: 1 at creation */
    void* const* methodTable;     /* +4: 16 slots */
    void* buffer;                 /* +8: nil when the array has no storage */
    int32_t dimensions;           /* +12: fixed for the array's life */
    int32_t bufferLength;         /* +16: bytes; at least the bytes in use */
    int32_t growthIncrement;      /* +20: elements Insert adds to a full buffer */
    int32_t upperBounds[];        /* +24: one per dimension, first dimension first */
};

TALVEX_STATIC_ASSERT(sizeof(struct ArrayObject) == 24, "array header before the bounds");
TALVEX_STATIC_ASSERT(offsetof(struct ArrayObject, methodTable) == 4, "table at +4");
TALVEX_STATIC_ASSERT(offsetof(struct ArrayObject, buffer) == 8, "buffer at +8");
TALVEX_STATIC_ASSERT(offsetof(struct ArrayObject, dimensions) == 12, "dimensions at +12");
TALVEX_STATIC_ASSERT(offsetof(struct ArrayObject, bufferLength) == 16, "bufferLength at +16");
TALVEX_STATIC_ASSERT(offsetof(struct ArrayObject, growthIncrement) == 20, "growthIncrement at +20");
TALVEX_STATIC_ASSERT(offsetof(struct ArrayObject, upperBounds) == 24, "upper bounds from +24");

/* A structure array: fixed-size records of plain data, first index fastest,
 * under the one structure-array table. The first three words are those of
 * every array; the record size comes before the dimension count. */
typedef struct StructureArray {
    int32_t refCount;             /* +0: 1 at creation */
    void* const* methodTable;     /* +4: the structure-array table */
    void* buffer;                 /* +8: the records, nil when there are none */
    int32_t recordSize;           /* +12: bytes of one record */
    int32_t dimensions;           /* +16 */
    int32_t bufferLength;         /* +20: bytes */
    int32_t growthIncrement;      /* +24: records Insert adds to a full buffer */
    int32_t upperBounds[];        /* +28: one per dimension */
} StructureArray;

TALVEX_STATIC_ASSERT(sizeof(StructureArray) == 28, "structure array header before the bounds");
TALVEX_STATIC_ASSERT(offsetof(StructureArray, buffer) == 8, "records at +8");
TALVEX_STATIC_ASSERT(offsetof(StructureArray, recordSize) == 12, "recordSize at +12");
TALVEX_STATIC_ASSERT(offsetof(StructureArray, dimensions) == 16, "dimensions at +16");
TALVEX_STATIC_ASSERT(offsetof(StructureArray, bufferLength) == 20, "bufferLength at +20");
TALVEX_STATIC_ASSERT(offsetof(StructureArray, growthIncrement) == 24, "growthIncrement at +24");
TALVEX_STATIC_ASSERT(offsetof(StructureArray, upperBounds) == 28, "upper bounds from +28");

/* A view of a one-dimensional object array as an array of one class: every
 * slot forwards to the wrapped array, and stores refuse other classes. */
typedef struct ArrayCastWrapper {
    int32_t refCount;             /* +0: 1 at creation */
    void* const* methodTable;     /* +4: the cast-wrapper table */
    void* buffer;                 /* +8: the wrapped buffer when wrapped; never kept current */
    ArrayObject* wrappedArray;    /* +12: one reference held */
    RuntimeClass* castClass;      /* +16 */
} ArrayCastWrapper;

TALVEX_STATIC_ASSERT(sizeof(ArrayCastWrapper) == 20, "cast wrapper");
TALVEX_STATIC_ASSERT(offsetof(ArrayCastWrapper, buffer) == 8, "buffer copy at +8");
TALVEX_STATIC_ASSERT(offsetof(ArrayCastWrapper, wrappedArray) == 12, "wrapped array at +12");
TALVEX_STATIC_ASSERT(offsetof(ArrayCastWrapper, castClass) == 16, "cast class at +16");

/* Text encoding values that every string carries. */
#ifdef __cplusplus
constexpr uint32_t kEncodingUnknown = 0xFFFF;
constexpr uint32_t kEncodingASCII = 0x600;
constexpr uint32_t kEncodingUTF8 = 0x08000100;
constexpr uint32_t kEncodingUTF16 = 0x100;
constexpr uint32_t kEncodingMacRoman = 0x0;
constexpr uint32_t kEncodingWindowsLatin1 = 0x500;
#else
#define kEncodingUnknown 0xFFFFu
#define kEncodingASCII 0x600u
#define kEncodingUTF8 0x08000100u
#define kEncodingUTF16 0x100u
#define kEncodingMacRoman 0x0u
#define kEncodingWindowsLatin1 0x500u
#endif

#ifdef __cplusplus
}
#endif

#endif /* TALVEX_ABI_H */
