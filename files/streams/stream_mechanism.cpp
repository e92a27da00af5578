// files/streams/stream_mechanism.cpp
//
// The typed helpers over any back end and the three back ends in memory (see
// stream_mechanism.h). Invariant of MemoryStreamMechanism: while it has a
// buffer, length <= capacity == the buffer's size, and position <= length.
#include "files/streams/stream_mechanism.h"

#include "runtime/error_reporter.h"
#include "runtime/utility.h"
#include "text/strings/end_of_line.h"

#include <cstring>

namespace {

// Spare bytes added to each growth in MemoryStreamMechanism::Write. A write that needs 100 bytes
// makes the buffer 2148, so the next 2048 appended bytes need no resize.
constexpr uint32_t kMemoryGrowthStep = 2048;

// One Write of a value, its bytes reversed first when the flag asks.
template <typename T>
bool write_value(StreamMechanism* stream, T value, bool reverse)
{
    // Reversal happens in this copy and the value goes out in a single Write, so one result covers
    // all its bytes.
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if (reverse)
        SwapBytes(bytes, sizeof(T));
    return stream->Write(bytes, sizeof(T));
}

// One Read of a value; true only when all of it came.
template <typename T>
bool read_value(StreamMechanism* stream, T* out, bool reverse)
{
    uint8_t bytes[sizeof(T)] = {};
    uint32_t got = 0;
    if (!stream->Read(bytes, sizeof(T), &got))
        return false;
    // Read may succeed with fewer bytes than asked. With 3 bytes left, a 4-byte read returns false
    // here, leaves `out` untouched, and a memory back end has still moved past those 3 bytes.
    if (got != sizeof(T))
        return false;
    if (reverse)
        SwapBytes(bytes, sizeof(T));
    std::memcpy(out, bytes, sizeof(T));
    return true;
}

// With swapBytes set and swapDoubles clear, integers are reversed but doubles keep their byte
// order.
bool doubles_reversed(StreamMechanism const* stream) { return stream->swapBytes && stream->swapDoubles; }

// Read over bytes in memory, shared by the memory and buffer back ends.
bool read_from_memory(uint8_t const* data, int32_t& position, int32_t length, uint8_t* buffer,
                      uint32_t count, uint32_t* actual)
{
    if (actual)
        *actual = 0;
    if (count == 0)
        return true;
    // Also guarantees that the subtraction below is positive before it becomes unsigned.
    if (position >= length || !data)
        return false;
    uint32_t available = uint32_t(length - position);
    uint32_t n = count < available ? count : available;
    std::memcpy(buffer, data + position, n);
    position += int32_t(n);
    if (actual)
        *actual = n;
    return true;
}

// Compares in 64 bits before narrowing: with length 10, a request of 2^32 + 3 gives 10, not 3.
// `length` must not be negative, as the cast would turn it into a huge limit.
int32_t clamped_position(uint64_t requested, int32_t length)
{
    return requested > uint64_t(uint32_t(length)) ? length : int32_t(requested);
}

} // namespace

// ---- typed helpers

bool StreamWriteShort(StreamMechanism* stream, int16_t value) { return write_value(stream, value, stream->swapBytes); }

bool StreamWriteLong(StreamMechanism* stream, int32_t value) { return write_value(stream, value, stream->swapBytes); }

bool StreamWriteDouble(StreamMechanism* stream, double value)
{
    return write_value(stream, value, doubles_reversed(stream));
}

bool StreamReadShort(StreamMechanism* stream, int16_t* out) { return read_value(stream, out, stream->swapBytes); }

bool StreamReadLong(StreamMechanism* stream, int32_t* out) { return read_value(stream, out, stream->swapBytes); }

bool StreamReadDouble(StreamMechanism* stream, double* out)
{
    return read_value(stream, out, doubles_reversed(stream));
}

bool StreamWriteLine(StreamMechanism* stream, TALVstring const& text)
{
    // Joined first so that text and line end succeed or fail as one Write.
    TALVstring line = TALVstring::Concat(text, TALVstring::adopt(RuntimeEndOfLine()));
    return stream->Write(line.Bytes(), line.Length());
}

// Low bits go first. 300 has low six bits 0x2C and 4 above them, giving AC 04; -300 adds the sign
// bit and gives EC 04. INT32_MIN becomes 80 80 80 80 10.
bool StreamWriteCompactInteger(StreamMechanism* stream, int32_t value)
{
    uint32_t magnitude;
    uint8_t sign = 0;
    // Negating INT32_MIN would overflow, so it is kept out of this branch.
    if (value < 0 && value != INT32_MIN) {
        magnitude = uint32_t(-value);
        sign = 0x40;
    } else {
        magnitude = uint32_t(value);   // -2^31 is the magnitude 2^31 without a sign
    }
    uint8_t bytes[5];
    uint32_t count = 0;
    uint8_t in_hand = uint8_t((magnitude & 0x3F) | sign);
    // Each byte is held back until it is known whether another follows, because only then can its
    // 0x80 bit be decided. The shifts are 6, 13, 20 and 27, so at most five bytes are stored.
    for (uint32_t shift = 6; shift < 32 && (magnitude >> shift) != 0; shift += 7) {
        bytes[count++] = uint8_t(in_hand | 0x80);
        in_hand = uint8_t((magnitude >> shift) & 0x7F);
    }
    bytes[count++] = in_hand;
    return stream->Write(bytes, count);
}

// Reverses StreamWriteCompactInteger: AC 04 gives 0x2C + (4 << 6) = 300. On failure `out` is
// unchanged, but bytes already read stay consumed.
bool StreamReadCompactInteger(StreamMechanism* stream, int32_t* out)
{
    uint8_t byte = 0;
    uint32_t got = 0;
    if (!stream->Read(&byte, 1, &got) || got != 1)
        return false;
    int32_t sign = (byte & 0x40) ? -1 : 1;
    uint32_t value = byte & 0x3F;
    for (uint32_t shift = 6; byte & 0x80; shift += 7) {
        if (!stream->Read(&byte, 1, &got) || got != 1)
            return false;
        // Shifting a 32-bit value by 32 or more is undefined, so further bytes are read but add
        // nothing.
        if (shift < 32)
            value |= uint32_t(byte & 0x7F) << shift;   // bits beyond the 32nd drop out
    }
    *out = value == 0x80000000u ? INT32_MIN : int32_t(value) * sign;
    return true;
}

// ---- MemoryStreamMechanism

MemoryStreamMechanism::~MemoryStreamMechanism()
{
    // With ownsBuffer false the handle outlives the mechanism.
    if (ownsBuffer && buffer)
        HandleDispose(buffer);
}

bool MemoryStreamMechanism::Write(uint8_t const* bytes, uint32_t count)
{
    // A failure is permanent: it also makes Close return false, so a caller may write repeatedly
    // and check once at the end.
    if (writeFailed)
        return false;
    // A length set before the first write has no buffer behind it yet: the
    // buffer is made here in every case, so that such a write is not lost.
    if (!buffer) {
        buffer = HandleNew(0);
        ownsBuffer = true;
        capacity = 0;
    }
    if (!buffer) {
        writeFailed = true;
        return false;
    }
    uint64_t end = uint64_t(uint32_t(position)) + count;
    // The larger of write end and current length. After SetLength(100) without a buffer, a 4-byte
    // write at 0 needs 100 bytes, so the whole stated length gets storage.
    uint64_t needed = end > uint64_t(uint32_t(length)) ? end : uint64_t(uint32_t(length));
    // Leaves room for the growth step, so the grown size still fits in an int32_t.
    if (needed > uint64_t(INT32_MAX) - kMemoryGrowthStep) {
        writeFailed = true;
        return false;
    }
    if (needed > capacity) {
        uint32_t grown = uint32_t(needed) + kMemoryGrowthStep;
        uint32_t old_size = HandleSize(buffer);
        HandleResize(buffer, grown);
        // Success of the resize is judged by the resulting size.
        if (HandleSize(buffer) != grown) {
            writeFailed = true;   // the bytes could not be kept: every later write fails
            return false;
        }
        // Clears the added bytes, so parts of the length not yet written read as zeros.
        std::memset(static_cast<uint8_t*>(buffer->block) + old_size, 0, grown - old_size);
        capacity = grown;
    }
    // Overwriting inside the existing data leaves the length alone.
    if (end > uint64_t(uint32_t(length)))
        length = int32_t(end);
    if (count)
        std::memcpy(static_cast<uint8_t*>(buffer->block) + position, bytes, count);
    position += int32_t(count);
    return true;
}

bool MemoryStreamMechanism::Read(uint8_t* out, uint32_t count, uint32_t* actual)
{
    // Without a buffer (a length set before any write) nothing is read.
    uint8_t const* data = buffer ? static_cast<uint8_t const*>(buffer->block) : nullptr;
    return read_from_memory(data, position, length, out, count, actual);
}

bool MemoryStreamMechanism::SetPosition(uint64_t p)
{
    // A request past the end is cut to the length and still succeeds, so seeking never opens a
    // gap.
    position = clamped_position(p, length);
    return true;
}

bool MemoryStreamMechanism::SetLength(uint64_t n)
{
    if (n > uint64_t(INT32_MAX))
        return false;
    // Without a buffer only the length is recorded, and the first Write allocates for it. Growth
    // here is exact, without the spare step, and shrinking keeps the capacity.
    if (buffer && n > capacity) {
        uint32_t old_size = HandleSize(buffer);
        HandleResize(buffer, uint32_t(n));
        // Returns before length and position change; unlike in Write, writeFailed is not set.
        if (HandleSize(buffer) != uint32_t(n))
            return false;
        std::memset(static_cast<uint8_t*>(buffer->block) + old_size, 0, uint32_t(n) - old_size);
        capacity = uint32_t(n);
    }
    length = int32_t(n);
    // Keeps position <= length after a cut, which Read and the seek rely on.
    if (position > length)
        position = length;
    return true;
}

// ---- BufferStreamMechanism

bool BufferStreamMechanism::Read(uint8_t* out, uint32_t count, uint32_t* actual)
{
    return read_from_memory(data, position, length, out, count, actual);
}

bool BufferStreamMechanism::Write(uint8_t const*, uint32_t)
{
    // Reported as an assertion, with lastError unchanged; StringStreamMechanism overrides this to
    // set an error code instead.
    ReportFailedAssertion("file", __LINE__, "0");
    return false;
}

bool BufferStreamMechanism::SetPosition(uint64_t p)
{
    position = clamped_position(p, length);
    return true;
}

bool BufferStreamMechanism::SetLength(uint64_t)
{
    ReportFailedAssertion("file", __LINE__, "0");
    return false;
}

// Only the pointer is kept, so the bytes must outlive their use by the stream. A negative length
// becomes 0, as clamped_position requires.
void BufferStreamMechanismSetBuffer(BufferStreamMechanism* stream, void const* data, int32_t length)
{
    stream->data = static_cast<uint8_t const*>(data);
    stream->length = length < 0 ? 0 : length;
    stream->position = 0;
}

// ---- StringStreamMechanism

bool StringStreamMechanism::Write(uint8_t const*, uint32_t)
{
    lastError = kStringStreamWriteError;
    return false;
}

bool StringStreamMechanism::SetLength(uint64_t)
{
    lastError = kStringStreamWriteError;
    return false;
}

bool StringStreamMechanism::Close()
{
    text = TALVstring();   // data, position and length stay; nothing reads them now
    return true;
}

StringStreamMechanism* StringStreamMechanismConstructor() { return new StringStreamMechanism; }

void StringStreamMechanismSetString(StringStreamMechanism* stream, StringRecord* text)
{
    // Stored before its bytes are taken, because `data` must point into the string that the stream
    // itself holds. A nil text gives null data, from which a nonzero read returns false.
    stream->text = TALVstring::share(text);
    BufferStreamMechanismSetBuffer(stream, text ? stream->text.Bytes() : nullptr, int32_t(stream->text.Length()));
}
