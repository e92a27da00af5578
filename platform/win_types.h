// platform/win_types.h
//
// The basic types, constants and calling-convention marks of the Win32
// stand-in. Written for this project; only what the runtime uses is here.
// UTF-16 units are char16_t: wchar_t is 32 bits on this platform.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef uint16_t LANGID;
typedef char16_t WCHAR;
typedef void* HANDLE;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef size_t SIZE_T;

#define TRUE 1
#define FALSE 0

// Functions that the runtime exports to images under Win32 names use the
// Win32 calling convention.
#define WINAPI __attribute__((stdcall))

// The answers of the wait functions.
enum : DWORD {
    WAIT_OBJECT_0 = 0,
    WAIT_ABANDONED = 0x80,
    WAIT_TIMEOUT = 0x102,
    WAIT_FAILED = 0xFFFFFFFF,
    INFINITE = 0xFFFFFFFF,
};

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(intptr_t(-1)))
