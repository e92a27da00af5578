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
