// tests/text/memory_block/memory_block_test.cpp
#include "text/memory_block/memory_block.h"

#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "tests/support/held_object.h"
#include "tests/support/raise_capture.h"
#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Adds a typed view of the held object's record, so the tests can look at data, size and
// littleEndian directly instead of trusting the accessors they are checking.
class Block : public HeldObject {
public:
    using HeldObject::HeldObject;
    MemoryBlockObject* block() const { return reinterpret_cast<MemoryBlockObject*>(get()); }
    // Copies size bytes from data, zeros included. A null object or null data gives an empty
    // string, so a comparison with expected text fails instead of crashing. Use it on blocks of
    // known size: the size field is taken as the length without a check.
    std::string bytes() const
    {
        return block() && block()->data ? std::string(reinterpret_cast<char*>(block()->data), size_t(block()->size))
                                        : std::string();
    }
};

// Returns the raw object, which the caller must put in a Block or unlock itself. The length comes
// from the std::string, so bytes after an embedded zero are copied too, provided the string was
// built with an explicit length.
RuntimeObject* block_of(std::string const& bytes)
{
    RuntimeObject* object = newMemoryBlock(int32_t(bytes.size()));
    // memcpy must not be given a null pointer even for zero bytes, so an empty string skips the
    // copy and nothing is assumed about data in a block of size 0.
    if (!bytes.empty())
        std::memcpy(reinterpret_cast<MemoryBlockObject*>(object)->data, bytes.data(), bytes.size());
    return object;
}

// Two lower-case digits per byte, high half first: the byte 0xEB becomes "eb".
std::string hex(std::string const& bytes)
{
    static char const digits[] = "0123456789abcdef";
    std::string out;
    // Reading through unsigned char keeps bytes above 0x7F positive; as a signed char, 0xEB would
    // give a negative index into digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Passes the length explicitly, so zeros inside the text survive. Calls below use
// raw_text(...).record() on the temporary, which lives until the end of the full expression and so
// outlasts the call it is passed to.
TALVstring raw_text(std::string const& bytes)
{
    return TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), kEncodingUnknown);
}

// Changes the flag and nothing else: bytes already stored stay where they are and are merely
// interpreted differently by later accesses.
void set_order(Block const& b, bool little) { b.block()->littleEndian = little; }


// The fixed-width accessors, each with a value whose bytes all differ
// (Boolean writes 1), read back as the same unsigned bits.
struct FixedWidthAccess {
    char const* name;
    int32_t width;
    // The bit pattern, zero-extended to 64 bits. The reader must return the same form for the two
    // to compare equal.
    uint64_t value;
    void (*write)(RuntimeObject*, int32_t, uint64_t);
    uint64_t (*read)(RuntimeObject*, int32_t);
};

// Signed results are cast to the unsigned type of their width before widening: Int16 0x8384 reads
// back as -31868 and would otherwise sign-extend into the upper 48 bits. The Single and Double
// patterns are ordinary finite numbers, because a NaN might not keep its bits through a
// floating-point conversion.
FixedWidthAccess const kFixedWidthAccesses[] = {
    { "UInt8", 1, 0x81, [](RuntimeObject* b, int32_t o, uint64_t v) { memorySetUInt8(b, o, uint8_t(v)); },
      [](RuntimeObject* b, int32_t o) -> uint64_t { return memoryGetUInt8(b, o); } },
    { "Byte", 1, 0x82, [](RuntimeObject* b, int32_t o, uint64_t v) { memorySetByte(b, o, int32_t(v)); },
      [](RuntimeObject* b, int32_t o) -> uint64_t { return uint64_t(memoryGetByte(b, o)); } },
    { "Boolean", 1, 1, [](RuntimeObject* b, int32_t o, uint64_t v) { memorySetBoolean(b, o, v != 0); },
      [](RuntimeObject* b, int32_t o) -> uint64_t { return memoryGetBoolean(b, o); } },
    { "Int16", 2, 0x8384, [](RuntimeObject* b, int32_t o, uint64_t v) { memorySetInt16(b, o, int16_t(v)); },
      [](RuntimeObject* b, int32_t o) -> uint64_t { return uint16_t(memoryGetInt16(b, o)); } },
    { "Short", 2, 0x8586, [](RuntimeObject* b, int32_t o, uint64_t v) { memorySetShort(b, o, int32_t(v)); },
      [](RuntimeObject* b, int32_t o) -> uint64_t { return uint64_t(memoryGetUShort(b, o)); } },
    { "Long", 4, 0x81828384, [](RuntimeObject* b, int32_t o, uint64_t v) { memorySetLong(b, o, int32_t(v)); },
      [](RuntimeObject* b, int32_t o) -> uint64_t { return uint32_t(memoryGetLong(b, o)); } },
    { "UInt32", 4, 0x85868788, [](RuntimeObject* b, int32_t o, uint64_t v) { memorySetUInt32(b, o, uint32_t(v)); },
      [](RuntimeObject* b, int32_t o) -> uint64_t { return memoryGetUInt32(b, o); } },
    { "Single", 4, 0x45464748,
      [](RuntimeObject* b, int32_t o, uint64_t v) { memorySetSingle(b, o, std::bit_cast<float>(uint32_t(v))); },
      [](RuntimeObject* b, int32_t o) -> uint64_t { return std::bit_cast<uint32_t>(float(memoryGetSingle(b, o))); } },
    { "Int64", 8, 0x8182838485868788, [](RuntimeObject* b, int32_t o, uint64_t v) { memorySetInt64(b, o, int64_t(v)); },
      [](RuntimeObject* b, int32_t o) -> uint64_t { return uint64_t(memoryGetInt64(b, o)); } },
    { "UInt64", 8, 0x9192939495969798, [](RuntimeObject* b, int32_t o, uint64_t v) { memorySetUInt64(b, o, v); },
      [](RuntimeObject* b, int32_t o) -> uint64_t { return memoryGetUInt64(b, o); } },
    { "Double", 8, 0x4142434445464748,
      [](RuntimeObject* b, int32_t o, uint64_t v) { memorySetDouble(b, o, std::bit_cast<double>(v)); },
      [](RuntimeObject* b, int32_t o) -> uint64_t { return std::bit_cast<uint64_t>(memoryGetDouble(b, o)); } },
};

// Where a block's accesses go: offset 0 at `origin`; a checked block allows
// the offsets [first, end); memory exists for the offsets [reachableFrom,
// reachableTo), the only ones tried where an access is allowed.
struct AccessPlace {
    char const* name;
    RuntimeObject* block;
    uint8_t* origin;
    // When false, first and end are not consulted and an access at any offset counts as allowed.
    bool checked;
    // Where an access of width w is expected to succeed: offset >= first and offset + w <= end.
    int64_t first, end;
    // Can be narrower than the allowed range, as for the largest record, or wider than first and
    // end suggest, as for the unchecked window.
    int64_t reachableFrom, reachableTo;
};

// The place's bytes at `offset`, summed as an address: the largest record's
// origin lies far before the memory it reaches.
uint8_t* bytes_at(AccessPlace const& place, int64_t offset)
{
    // A negative offset converts to a large unsigned value and the addition wraps round, so -5
    // gives the address five bytes before origin. Plain pointer arithmetic would be undefined this
    // far outside an array.
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(place.origin) + uintptr_t(offset));
}

// The bytes an access of `width` at `offset` writes, in the given order.
std::string value_bytes(uint64_t value, int32_t width, bool little)
{
    // Built with shifts, so the result does not depend on the host's byte order. For 0x8384 and
    // width 2, little shifts by 0 then 8 and gives 84 83; big shifts by 8 then 0 and gives 83 84.
    std::string bytes;
    for (int32_t i = 0; i < width; ++i)
        bytes += char(value >> (8 * (little ? i : width - 1 - i)));
    return bytes;
}
} // namespace

// Expected bytes from Python's struct formats '<' and '>'.
TEST(MemoryBlock, TypedRoundTripsInBothByteOrders)
{
    // The hex strings do double duty: they are the expected contents and their length fixes the
    // size of the block.
    struct Case {
        char const* little;
        char const* big;
        std::function<void(RuntimeObject*)> write;
        std::function<bool(RuntimeObject*)> readsBack;
    };
    // The Short and Byte rows pass values too wide for their field: 0x1BEEF keeps its low 16 bits
    // and 0x1FF its low 8. The floating-point values 1.5 and -2.25 are exact in binary, so
    // comparing them with == is sound.
    std::vector<Case> const cases = {
        { "eb32a4f8", "f8a432eb", [](RuntimeObject* b) { memorySetLong(b, 0, -123456789); },
          [](RuntimeObject* b) { return memoryGetLong(b, 0) == -123456789; } },
        { "efbeadde", "deadbeef", [](RuntimeObject* b) { memorySetUInt32(b, 0, 0xDEADBEEFu); },
          [](RuntimeObject* b) { return memoryGetUInt32(b, 0) == 0xDEADBEEFu; } },
        { "eb7e16820befddee", "eeddef0b82167eeb",
          [](RuntimeObject* b) { memorySetInt64(b, 0, -1234567890123456789LL); },
          [](RuntimeObject* b) { return memoryGetInt64(b, 0) == -1234567890123456789LL; } },
        { "1032547698badcfe", "fedcba9876543210",
          [](RuntimeObject* b) { memorySetUInt64(b, 0, 0xFEDCBA9876543210ULL); },
          [](RuntimeObject* b) { return memoryGetUInt64(b, 0) == 0xFEDCBA9876543210ULL; } },
        { "feff", "fffe", [](RuntimeObject* b) { memorySetInt16(b, 0, -2); },
          [](RuntimeObject* b) { return memoryGetInt16(b, 0) == -2 && memoryGetShort(b, 0) == -2; } },
        { "efbe", "beef", [](RuntimeObject* b) { memorySetShort(b, 0, 0x1BEEF); },
          [](RuntimeObject* b) { return memoryGetUShort(b, 0) == 0xBEEF && memoryGetUInt16(b, 0) == 0xBEEF; } },
        { "0000c03f", "3fc00000", [](RuntimeObject* b) { memorySetSingle(b, 0, 1.5); },
          [](RuntimeObject* b) { return memoryGetSingle(b, 0) == 1.5; } },
        { "00000000000002c0", "c002000000000000", [](RuntimeObject* b) { memorySetDouble(b, 0, -2.25); },
          [](RuntimeObject* b) { return memoryGetDouble(b, 0) == -2.25; } },
        { "ff", "ff", [](RuntimeObject* b) { memorySetByte(b, 0, 0x1FF); },
          [](RuntimeObject* b) {
              // One stored byte seen by three readers: 0xFF is 255 for the two unsigned ones and
              // -1 for the signed one.
              return memoryGetByte(b, 0) == 255 && memoryGetInt8(b, 0) == -1 && memoryGetUInt8(b, 0) == 255;
          } },
    };
    for (Case const& c : cases) {
        for (bool little : { true, false }) {
            std::string expected = little ? c.little : c.big;
            // Two hex digits make a byte, so "eb32a4f8" gives a 4-byte block. The access at offset
            // 0 then fills the block exactly and also meets its upper bound.
            Block b(newMemoryBlock(int32_t(expected.size() / 2)));
            // The order must be set before the write, which consults the flag when it lays down
            // the bytes.
            set_order(b, little);
            c.write(b.get());
            EXPECT_EQ(hex(b.bytes()), expected);
            EXPECT_TRUE(c.readsBack(b.get())) << expected;
        }
    }
}

// Covers the starting state of an owned block (zeroed, little-endian) and then refused accesses,
// which return 0 or null and leave the contents alone.
TEST(MemoryBlock, NewBlockSizeAndBounds)
{
    Block b(newMemoryBlock(4));
    EXPECT_EQ(memoryBlockGetSize(b.get(), 0), 4);
    EXPECT_EQ(hex(b.bytes()), "00000000");
    EXPECT_TRUE(b.block()->littleEndian);
    // Besides showing the default order, this puts non-zero bytes in the block, so a refused write
    // further down that changed something would be noticed.
    memorySetLong(b.get(), 0, 0x01020304);
    EXPECT_EQ(hex(b.bytes()), "04030201");

    // Must be in place before the first refused call. Each refusal is checked straight after the
    // call that caused it, so one call's raise cannot stand in for another's.
    RaiseRecorder raises;
    EXPECT_EQ(memoryGetLong(b.get(), 1), 0);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    memorySetLong(b.get(), -1, 7);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    // Offsets whose sum with the width would wrap in 32 bits.
    EXPECT_EQ(memoryGetLong(b.get(), INT32_MAX - 1), 0);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    // 2 + INT32_MAX wraps to INT32_MIN + 1 in 32 bits, which a careless comparison would find
    // smaller than the size 4.
    memorySetString(b.get(), 2, INT32_MAX, raw_text("ab").record());
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    // Still the value from the first write: neither the Long at -1 nor the oversized string left a
    // trace.
    EXPECT_EQ(hex(b.bytes()), "04030201");

    Block empty(newMemoryBlock(0));
    EXPECT_EQ(memoryGetLong(empty.get(), 0), 0);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    // Offset 0 is already outside a block of size 0, so even a read of zero bytes raises and gives
    // a null string.
    EXPECT_EQ(memoryGetString(empty.get(), 0, 0, nullptr), nullptr);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));

    // A negative length is refused even where offsets are not checked.
    uint8_t foreign[4] = {};
    // The array has no owning block, so the window has no range to check against. The array is
    // declared first and therefore outlives the window.
    Block window(PtrToMemoryBlock(foreign));
    EXPECT_EQ(memoryGetString(window.get(), 0, -1, nullptr), nullptr);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    memorySetString(window.get(), 0, -1, raw_text("ab").record());
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
}

TEST(MemoryBlock, WindowBlocksAndSize)
{
    // Each element is its index plus one, so a value read back tells which element was reached:
    // window offset 5 is parent[7], which holds 8.
    uint8_t parent[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    Block window(PtrToMemoryBlock(parent + 2));
    EXPECT_EQ(memoryBlockGetSize(window.get(), 0), kMemoryBlockSizeUnknown);
    EXPECT_EQ(memoryGetByte(window.get(), 5), 8);
    // The window is little-endian by default, so the low byte BB goes to parent[2] and AA to
    // parent[3], straight into the array.
    memorySetShort(window.get(), 0, 0xAABB);
    EXPECT_EQ(parent[2], 0xBB);
    EXPECT_EQ(parent[3], 0xAA);
    EXPECT_EQ(memoryBlockGetPtr(window.get()), parent + 2);
    // With no known size there is no range to slice, and the result is null.
    EXPECT_EQ(MemoryBlockLeftB(window.get(), 2), nullptr);

    Block b(block_of("\x01\x02\x03\x04"));
    // Growing keeps the old bytes and zeroes the added ones; shrinking keeps the leading bytes.
    memoryBlockSetSize(b.get(), 0, 8);
    EXPECT_EQ(hex(b.bytes()), "0102030400000000");
    memoryBlockSetSize(b.get(), 0, 2);
    EXPECT_EQ(hex(b.bytes()), "0102");
    RaiseRecorder raises;
    // A negative size is refused before anything changes, so the two bytes are still there
    // afterwards.
    memoryBlockSetSize(b.get(), 0, -1);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    EXPECT_EQ(hex(b.bytes()), "0102");

    // Ptr reads a window onto the address stored.
    Block holder(newMemoryBlock(4));
    // The stored value is the window's address, not its contents. The test relies on an address
    // fitting in the holder's 4 bytes.
    memorySetPtr(holder.get(), 0, window.get());
    Block read(memoryGetPtr(holder.get(), 0));
    EXPECT_EQ(memoryBlockGetPtr(read.get()), parent + 2);
}

// Offsets count from 0 and a slice is clipped to the block. When nothing is left the result is
// null, not an empty block.
TEST(MemoryBlock, SlicesAgainstByteSlicing)
{
    std::string const bytes = "0123456789";
    Block b(block_of(bytes));
    struct Case {
        char const* what;
        // Filled while the table is built, so all the slices exist before the loop starts, and the
        // loop takes them over one by one.
        RuntimeObject* result;
        char const* expected;   // nil for a nil result
    };
    // MidB(-2, 5) covers offsets -2 to 2, and clipping leaves 0 to 2, "012". MidB(8, max) has an
    // end beyond 32 bits and must still clip to 10. MidB(min, max) ends at -1, before the block,
    // so it is null.
    Case const cases[] = {
        { "MidB(-2, 5)", MemoryBlockMidB3(b.get(), -2, 5), "012" },
        { "MidB(10)", MemoryBlockMidB2(b.get(), 10), nullptr },
        { "MidB(3)", MemoryBlockMidB2(b.get(), 3), "3456789" },
        { "MidB(4, 3)", MemoryBlockMidB3(b.get(), 4, 3), "456" },
        { "MidB(8, max)", MemoryBlockMidB3(b.get(), 8, INT32_MAX), "89" },
        { "MidB(min, max)", MemoryBlockMidB3(b.get(), INT32_MIN, INT32_MAX), nullptr },
        { "RightB(20)", MemoryBlockRightB(b.get(), 20), "0123456789" },
        { "RightB(3)", MemoryBlockRightB(b.get(), 3), "789" },
        { "LeftB(0)", MemoryBlockLeftB(b.get(), 0), nullptr },
        { "LeftB(4)", MemoryBlockLeftB(b.get(), 4), "0123" },
    };
    for (Case const& c : cases) {
        // Wrapped before the check so the object is held whichever branch runs. A null result
        // where text is expected turns into an empty string and fails the comparison.
        Block result(c.result);
        if (!c.expected)
            EXPECT_EQ(c.result, nullptr) << c.what;
        else
            EXPECT_EQ(result.bytes(), c.expected) << c.what;
    }
}

// Covers the three narrow text layouts (length byte, fixed field, zero-terminated) and then
// two-byte units in both orders.
TEST(MemoryBlock, Texts)
{
    RaiseRecorder raises;
    // Exactly one length byte plus three characters; the 3-byte block below is one short for the
    // same text.
    Block four(newMemoryBlock(4));
    memorySetPString(four.get(), 0, raw_text("abc").record());
    // The literal is split because a, b and c are hex digits and would otherwise be taken into the
    // \x escape.
    EXPECT_EQ(four.bytes(), std::string("\x03" "abc"));
    EXPECT_EQ(bytes_of(memoryGetPString(four.get(), 0)), "abc");
    Block three(newMemoryBlock(3));
    memorySetPString(three.get(), 0, raw_text("abc").record());
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));

    Block five(newMemoryBlock(5));
    // Three characters in a field of five leave two zeros behind them. The explicit length in the
    // expected string keeps those zeros in the comparison.
    memorySetString(five.get(), 0, 5, raw_text("xyz").record());
    EXPECT_EQ(five.bytes(), std::string("xyz\0\0", 5));
    // A read with a length returns that many bytes, zeros included, whereas the C string read on
    // the next line stops at the first zero.
    EXPECT_EQ(bytes_of(memoryGetString(five.get(), 1, 3, nullptr)), std::string("yz\0", 3));
    EXPECT_EQ(bytes_of(memoryGetCString(five.get(), 0)), "xyz");
    // The text and its terminating zero take offsets 1 to 3, leaving the x in front of them
    // untouched.
    memorySetCString(five.get(), 1, raw_text("hi").record());
    EXPECT_EQ(five.bytes(), std::string("xhi\0\0", 5));
    // "four" needs five bytes with its terminator, so starting at 1 it would end at 6 in a block
    // of 5.
    memorySetCString(five.get(), 1, raw_text("four").record());
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));

    // WString: units in the block's order; a last odd byte is never read.
    Block wide(block_of(std::string("h\0i\0", 4) + "!"));
    TALVstring got = TALVstring::adopt(memoryGetWString(wide.get(), 0));
    EXPECT_EQ(got.Encoding(), 0x100u);
    EXPECT_EQ(std::string(got.CString(), got.Length()), std::string("h\0i\0", 4));
    // One byte remains at offset 4, less than a whole unit, so the text is empty.
    EXPECT_EQ(TALVstring::adopt(memoryGetWString(wide.get(), 4)).Length(), 0u);
    Block big(newMemoryBlock(6));
    set_order(big, false);
    // Each character becomes a two-byte unit, high byte first here, followed by a zero unit: 00 61
    // 00 62 00 00 fills the six bytes.
    memorySetWString(big.get(), 0, TALVstring::FromCString("ab").record());
    EXPECT_EQ(big.bytes(), std::string("\0a\0b\0\0", 6));
    // Read back in the same order: each unit is swapped as it is read.
    TALVstring back = TALVstring::adopt(memoryGetWString(big.get(), 0));
    EXPECT_EQ(back.Encoding(), 0x100u);
    // The returned text has its low bytes first although the block is big-endian, and its length
    // leaves out the terminating unit.
    EXPECT_EQ(std::string(back.CString(), back.Length()), std::string("a\0b\0", 4));
    // The bytes are laid down by hand, so the reader is tested without help from the writer. 20 AC
    // is U+20AC, 00 21 is "!", and the zero unit ends the text.
    Block bigEndian(block_of(std::string("\x20\xAC\0!\0\0", 6)));
    set_order(bigEndian, false);
    EXPECT_EQ(TALVstring::adopt(memoryGetWString(bigEndian.get(), 0)).ToUTF8().CString(),
              std::string("\xE2\x82\xAC!"));
}

TEST(MemoryBlock, Colours)
{
    Block b(newMemoryBlock(4));
    // Sixteen-bit colour keeps five bits per channel: FF, 80 and 00 become 31, 16 and 0, packed as
    // 0x7C00 + 0x200 = 0x7E00. Reading shifts each channel back up by three, so red returns as F8
    // because its low bits are gone.
    memorySetColor(b.get(), 0, 16, 0xFF8000);
    EXPECT_EQ(memoryGetUInt16(b.get(), 0), 0x7E00);
    EXPECT_EQ(memoryGetColor(b.get(), 0, 16), 0xF88000u);
    // Three bytes, lowest first in little order. The comparison takes six hex digits and so leaves
    // out the fourth byte.
    memorySetColor(b.get(), 0, 24, 0x112233);
    EXPECT_EQ(hex(b.bytes()).substr(0, 6), "332211");
    EXPECT_EQ(memoryGetColor(b.get(), 0, 24), 0x112233u);
    // The same three bytes are now read high byte first, so 33 22 11 gives 0x332211.
    set_order(b, false);
    EXPECT_EQ(memoryGetColor(b.get(), 0, 24), 0x332211u);
    // Read at depth 32 in little order the bytes form 0x8000FF00, and the result drops the top
    // byte. The explicit length is needed because the literal begins with a zero. Depth 8 gives 0.
    Block c(block_of(std::string("\x00\xFF\x00\x80", 4)));
    EXPECT_EQ(memoryGetColor(c.get(), 0, 32), 0x00FF00u);
    EXPECT_EQ(memoryGetColor(c.get(), 0, 8), 0u);
}

TEST(MemoryBlock, OperatorsAndConversions)
{
    Block a(block_of("\x01\x02\x03"));
    Block b(block_of("\x01\x02\x05"));
    Block shorter(block_of("\x01\x02"));
    // The result is the difference at the first unequal byte, 3 - 5. The next case has no unequal
    // byte, so the shorter block sorts first; null sorts before a block.
    EXPECT_EQ(MemoryBlockCompareOperator(a.get(), b.get()), -2);
    EXPECT_EQ(MemoryBlockCompareOperator(shorter.get(), a.get()), -1);
    EXPECT_EQ(MemoryBlockCompareOperator(a.get(), a.get()), 0);
    EXPECT_EQ(MemoryBlockCompareOperator(nullptr, a.get()), -1);
    EXPECT_EQ(MemoryBlockCompareOperator(a.get(), nullptr), 1);

    // Adding null still makes a new object with a copy of the bytes, so a caller may change the
    // sum without touching the operand.
    Block sum(MemoryBlockAddOperator(shorter.get(), nullptr));
    EXPECT_EQ(sum.bytes(), "\x01\x02");
    EXPECT_NE(sum.get(), shorter.get());
    Block both(MemoryBlockAddOperator(shorter.get(), a.get()));
    EXPECT_EQ(both.bytes(), "\x01\x02\x01\x02\x03");

    EXPECT_EQ(bytes_of(MemoryBlockToStringOperator(a.get())), "\x01\x02\x03");
    // Replaces the contents of the existing object, taking it from 3 bytes to 5.
    MemoryBlockFromStringOperator(a.get(), raw_text("hello").record());
    EXPECT_EQ(a.bytes(), "hello");
    EXPECT_EQ(memoryBlockGetSize(a.get(), 0), 5);
    // The constructor turns a negative size into 0, unlike memoryBlockSetSize, which raises for
    // one.
    memoryBlockNewConstructor(a.get(), -3);
    EXPECT_EQ(memoryBlockGetSize(a.get(), 0), 0);
}

TEST(MemoryBlock, WindowsIntoABlockShareItsBytesSafely)
{
    RaiseRecorder raises;
    // Held as a raw pointer, not in a Block, because the test itself releases it while the windows
    // are still alive.
    RuntimeObject* parent = block_of("\x01\x02\x03\x04\x05\x06");
    // An address is all that is passed in, yet the window is tied to the owning block. It starts
    // at byte 2 of 6, so its valid offsets are -2 to 3, even though its reported size is unknown.
    Block window(PtrToMemoryBlock(static_cast<uint8_t*>(memoryBlockGetPtr(parent)) + 2));
    EXPECT_EQ(memoryBlockGetSize(window.get(), 0), kMemoryBlockSizeUnknown);
    EXPECT_EQ(memoryGetByte(window.get(), -2), 1);   // before the window, inside the block
    EXPECT_EQ(memoryGetByte(window.get(), 3), 6);
    memorySetByte(window.get(), 0, 0x33);
    EXPECT_EQ(reinterpret_cast<MemoryBlockObject*>(parent)->data[2], 0x33);

    // Outside the block's bytes: raised, nothing read or written.
    EXPECT_EQ(memoryGetLong(window.get(), 1), 0);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    // Window offset -3 is one byte before the start of the block.
    memorySetByte(window.get(), -3, 9);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    // No zero follows in the block, so the text ends with the block's last byte.
    EXPECT_EQ(bytes_of(memoryGetCString(window.get(), 0)), "\x33\x04\x05\x06");

    // A window of the window shares the same bytes.
    Block holder(newMemoryBlock(4));
    memorySetPtr(holder.get(), 0, window.get());
    Block second(memoryGetPtr(holder.get(), 0));
    EXPECT_EQ(memoryGetByte(second.get(), 1), 4);

    // Resizing and then destroying the block leave the windows their bytes.
    memoryBlockSetSize(parent, 0, 64);
    memorySetByte(parent, 2, 0x77);
    EXPECT_EQ(memoryGetByte(window.get(), 0), 0x33);
    // Gives up the test's reference to the parent. The six original bytes must stay alive for as
    // long as a window uses them.
    RuntimeUnlockObject(parent);
    EXPECT_EQ(memoryGetByte(second.get(), 3), 6);
    // Offset 4 is byte 6 of the shared bytes, one past their end. The bound remains that of the
    // original six, although the parent had grown to 64.
    memoryGetByte(second.get(), 4);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));

    // A window turned into an owned block lets go of the shared bytes.
    memoryBlockSetSize(second.get(), 0, 2);
    EXPECT_EQ(memoryBlockGetSize(second.get(), 0), 2);
    EXPECT_EQ(memoryGetByte(window.get(), 1), 4);
}

// The in-place way for owned blocks in the host's byte order against the
// plain bound (offset >= 0 and offset + width <= size, worked out in 64
// bits) at each of its edges, for every fixed-width accessor in both byte
// orders: a raise of OutOfBoundsException with nothing written and 0 read
// where the bound fails, the value's bytes in the block's order where it
// holds. Owned blocks of sizes 0 to 13, a window into an owned block
// (checked against the block's bytes), a window onto foreign memory (not
// checked, negative offsets included), nil, and a record of the largest size
// whose last 16 bytes exist, for the offsets next to INT32_MAX.
TEST(MemoryBlock, InPlaceAccessesKeepThePlainBoundAtEveryEdge)
{
    // The sizes lie below, at and above the access widths 1, 2, 4 and 8, so some blocks are too
    // small for an access at any offset.
    Block empty(newMemoryBlock(0)), three(newMemoryBlock(3)), four(newMemoryBlock(4)), eight(newMemoryBlock(8)),
        thirteen(newMemoryBlock(13)), owner(newMemoryBlock(16));
    uint8_t* ownerBytes = owner.block()->data;
    // Five bytes precede the window in its 16-byte owner and eleven follow from its start, which
    // gives the range [-5, 11) in the table.
    Block shared(PtrToMemoryBlock(ownerBytes + 5));
    uint8_t foreign[24] = {};
    Block window(PtrToMemoryBlock(foreign + 8));
    uint8_t tail[16] = {};
    // Built on the stack and never put in a Block, so nothing tries to release a record the
    // runtime did not create.
    MemoryBlockObject largest {};
    largest.size = INT32_MAX;
    largest.sizeKnown = 1;
    // Places offset INT32_MAX - 16 on tail[0], and so the last valid offset, INT32_MAX - 1, on
    // tail[15]. The address is worked out as an integer because it lies far outside the array.
    largest.data = reinterpret_cast<uint8_t*>(uintptr_t(tail) - uintptr_t(INT32_MAX - 16));
    auto* largestBlock = reinterpret_cast<RuntimeObject*>(&largest);
    // Copies the data pointer and size as they are now; this holds because none of these blocks is
    // resized during the test.
    auto owned = [](char const* name, Block const& b) {
        int32_t const size = b.block()->size;
        return AccessPlace { name, b.get(), b.block()->data, true, 0, size, 0, size };
    };
    AccessPlace const places[] = {
        owned("size 0", empty), owned("size 3", three), owned("size 4", four), owned("size 8", eight),
        owned("size 13", thirteen),
        { "window into a block", shared.get(), ownerBytes + 5, true, -5, 11, -5, 11 },
        { "window onto foreign memory", window.get(), foreign + 8, false, 0, 0, -8, 16 },
        { "nil", nullptr, nullptr, true, 0, 0, 0, 0 },
        { "largest size", largestBlock, largest.data, true, 0, INT32_MAX, INT32_MAX - 16, INT32_MAX },
    };

    RaiseRecorder raises;
    for (AccessPlace const& place : places) {
        for (FixedWidthAccess const& access : kFixedWidthAccesses) {
            int32_t const w = access.width;
            // Candidates on both sides of each limit, worked out in 64 bits. For a Long in the
            // block of size 4, end - w is 0 and must succeed, while end - w + 1 is 1 and must
            // raise.
            int64_t const edges[] = { INT32_MIN, INT32_MIN + 1, -w, -1, 0, 1, place.first - 1, place.first,
                                      place.first + 1, place.end - w - 1, place.end - w, place.end - w + 1,
                                      place.end - 3, place.end - 1, place.end, place.reachableFrom,
                                      place.reachableTo - w, INT32_MAX - w, INT32_MAX - w + 1, INT32_MAX };
            for (int64_t edge : edges) {
                if (edge < INT32_MIN || edge > INT32_MAX)
                    continue;
                int32_t const offset = int32_t(edge);
                // The rule the accessors are measured against. Widening before the addition keeps
                // INT32_MAX + w from wrapping to a negative number.
                bool const allowed = !place.checked || (offset >= place.first && offset + int64_t(w) <= place.end);
                bool const reachable = offset >= place.reachableFrom && offset + int64_t(w) <= place.reachableTo;
                // The accessor would really touch such an address, and the test owns no memory
                // there: offset 0 of the largest record is one example.
                if (allowed && !reachable)
                    continue;
                for (bool little : { true, false }) {
                    if (place.block)
                        reinterpret_cast<MemoryBlockObject*>(place.block)->littleEndian = little;
                    std::string const where = std::string(place.name) + ", " + access.name + " at " +
                                              std::to_string(offset) + (little ? ", little" : ", big");
                    // A copy of everything reachable, not just the bytes addressed, so that a
                    // stray write beside the target shows up too. An empty range is never turned
                    // into a pointer.
                    std::string const before =
                        place.reachableTo > place.reachableFrom
                            ? std::string(reinterpret_cast<char*>(bytes_at(place, place.reachableFrom)),
                                          size_t(place.reachableTo - place.reachableFrom))
                            : std::string();
                    // Both calls run before anything is checked, which is why a refused offset is
                    // expected to leave exactly two raises.
                    access.write(place.block, offset, access.value);
                    uint64_t const read = access.read(place.block, offset);
                    if (allowed) {
                        EXPECT_EQ(raises.count(), 0u) << where;
                        // Empties the recorder even if the count was wrong, so one failure does
                        // not spill into later offsets.
                        raises.take();
                        EXPECT_EQ(read, access.value) << where;
                        // Looks at memory directly, because a write and a read that shared the
                        // same mistake would still agree with each other.
                        EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(bytes_at(place, offset)), size_t(w))),
                                  hex(value_bytes(access.value, w, little))) << where;
                        // Restores the zeros, so the comparison with before at the end of the
                        // round holds for allowed writes too and proves the neighbouring bytes
                        // were left alone.
                        std::memset(bytes_at(place, offset), 0, size_t(w));
                    } else {
                        EXPECT_EQ(raises.take(),
                                  (std::vector<RaisedException> { { "OutOfBoundsException", "", 0 },
                                                                  { "OutOfBoundsException", "", 0 } })) << where;
                        // The reachable bytes are zero at this point, so the unchanged-memory
                        // check below is what shows that the refused write stored nothing.
                        EXPECT_EQ(read, 0u) << where;
                    }
                    std::string const after =
                        place.reachableTo > place.reachableFrom
                            ? std::string(reinterpret_cast<char*>(bytes_at(place, place.reachableFrom)),
                                          size_t(place.reachableTo - place.reachableFrom))
                            : std::string();
                    EXPECT_EQ(hex(after), hex(before)) << where;
                }
            }
        }
    }
}
