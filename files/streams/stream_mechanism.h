// files/streams/stream_mechanism.h
//
// The byte back end under every stream object and several internal users,
// the typed read and write helpers over any back end, and the three back ends
// that live in memory: a growable buffer (MemoryStreamMechanism), read-only
// bytes owned by someone else (BufferStreamMechanism) and read-only bytes of
// a String (StringStreamMechanism).
//
// Contract of every back end: Read stores the number of bytes delivered
// through `actual` when given (0 first, so a failing read leaves 0); a count
// of 0 succeeds with 0 delivered. Write moves all `count` bytes or fails.
// Close ends the use of the medium and tells whether everything written
// reached it; after Close only destruction may follow. Positions and lengths
// are byte counts from the start. lastError keeps the code of the last failed
// operation and is never cleared by a later success.
#pragma once

#include "runtime/memory/memory.h"
#include "runtime/strings/string_record.h"

#include <cstdint>

class StreamMechanism {
public:
    StreamMechanism() = default;
    StreamMechanism(StreamMechanism const&) = delete;
    StreamMechanism& operator=(StreamMechanism const&) = delete;

    // Slots in their fixed order.
    virtual ~StreamMechanism() = default;                                     // 0
    virtual bool Read(uint8_t* buffer, uint32_t count, uint32_t* actual) = 0;  // 1
    virtual bool Write(uint8_t const* buffer, uint32_t count) = 0;             // 2
    virtual bool Close() = 0;                                                  // 3
    // EOF in the slot table; the C library owns that name as a macro.
    virtual bool IsEOF() = 0;                                                  // 4
    virtual bool SetPosition(uint64_t position) = 0;                           // 5
    virtual uint64_t GetLength() = 0;                                          // 6
    virtual bool SetLength(uint64_t length) = 0;                               // 7
    virtual uint64_t GetPosition() = 0;                                        // 8
    virtual void Flush() { }                                                   // 9
    virtual void SetSwapBytes() { swapBytes = 1; }                             // 10
    virtual void ClearSwapBytes() { swapBytes = 0; }                           // 11
    // The operating-system handle of a handle type; -1 when there is none.
    virtual int32_t GetHandle(int32_t /*type*/) { return -1; }                 // 12

    // Destroys a back end made with new; nil is ignored.
    static void Destroy(StreamMechanism* mechanism) { delete mechanism; }

    int32_t lastError { 0 };
    uint32_t swapBytes { 0 };   // the typed helpers reverse multi-byte values
    uint8_t swapDoubles { 0 };  // doubles too, when swapBytes is also set
};

// ---- typed helpers: one Read or one Write of the whole value

bool StreamWriteShort(StreamMechanism* stream, int16_t value);
bool StreamWriteLong(StreamMechanism* stream, int32_t value);
bool StreamWriteDouble(StreamMechanism* stream, double value);
// False when Read fails; else true only when the whole value came.
bool StreamReadShort(StreamMechanism* stream, int16_t* out);
bool StreamReadLong(StreamMechanism* stream, int32_t* out);
bool StreamReadDouble(StreamMechanism* stream, double* out);
// The text's bytes and CR LF in one Write.
bool StreamWriteLine(StreamMechanism* stream, TALVstring const& text);
// 1 to 5 bytes: 6 bits and a sign bit in the first, 7 bits in each further
// byte, 0x80 on every byte that has a successor.
bool StreamWriteCompactInteger(StreamMechanism* stream, int32_t value);
// Reads one byte a call; false when any byte cannot be read.
bool StreamReadCompactInteger(StreamMechanism* stream, int32_t* out);

// ---- back ends in memory

// A growable buffer that the mechanism owns; its owner reads the bytes
// written from `buffer` (the first GetLength bytes). Grows to the needed size
// plus 2048 bytes at a time.
class MemoryStreamMechanism : public StreamMechanism {
public:
    ~MemoryStreamMechanism() override;
    bool Read(uint8_t* buffer, uint32_t count, uint32_t* actual) override;
    bool Write(uint8_t const* buffer, uint32_t count) override;
    bool Close() override { return !writeFailed; }
    bool IsEOF() override { return position >= length; }
    bool SetPosition(uint64_t position) override;
    uint64_t GetLength() override { return uint64_t(uint32_t(length)); }
    bool SetLength(uint64_t length) override;
    uint64_t GetPosition() override { return uint64_t(uint32_t(position)); }

    uint32_t capacity { 0 };
    int32_t position { 0 };
    int32_t length { 0 };
    bool writeFailed { false };
    bool ownsBuffer { true };
    Handle* buffer { nullptr };
};

// A read-only view of bytes that belong to someone else.
class BufferStreamMechanism : public StreamMechanism {
public:
    bool Read(uint8_t* buffer, uint32_t count, uint32_t* actual) override;
    bool Write(uint8_t const* buffer, uint32_t count) override;   // an internal error
    bool Close() override { return true; }
    bool IsEOF() override { return position >= length; }
    bool SetPosition(uint64_t position) override;
    uint64_t GetLength() override { return uint64_t(uint32_t(length)); }
    bool SetLength(uint64_t length) override;                     // an internal error
    uint64_t GetPosition() override { return uint64_t(uint32_t(position)); }

    uint8_t const* data { nullptr };
    int32_t position { 0 };
    int32_t length { 0 };
};

// Reads the bytes of a String in place; holds one reference on it until
// Close. Writes and length changes fail with lastError 100.
class StringStreamMechanism : public BufferStreamMechanism {
public:
    ~StringStreamMechanism() override { Close(); }
    bool Write(uint8_t const* buffer, uint32_t count) override;
    bool SetLength(uint64_t length) override;
    bool Close() override;

    TALVstring text;
};

inline constexpr int32_t kStringStreamWriteError = 100;

void BufferStreamMechanismSetBuffer(BufferStreamMechanism* stream, void const* data, int32_t length);
StringStreamMechanism* StringStreamMechanismConstructor();
void StringStreamMechanismSetString(StringStreamMechanism* stream, StringRecord* text);
