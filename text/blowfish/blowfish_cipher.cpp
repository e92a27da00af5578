// text/blowfish/blowfish_cipher.cpp
//
// The _Blowfish class: the key schedule, the 16-round Feistel network over
// one 64-bit block held as two 32-bit halves, and ECB over MemoryBlocks.
// The tables live in the object; a new object's tables are zero until a key
// is set (the object is zero-filled when it is created).
#include "text/blowfish/blowfish_cipher.h"

#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/strings/string_record.h"
#include "text/memory_block/memory_block.h"

#include <cstring>
#include <iterator>

namespace {

// Encrypts and decrypts 8-byte blocks with a key-dependent set of tables. BlowfishInitialize has
// to run first: it derives the tables from the key, and the other entry points only read them. The
// methods on two halves and the methods on a MemoryBlock end in the same pair of routines,
// encipher and decipher. A MemoryBlock is changed in place, and no state passes from one 8-byte
// block to the next, so equal blocks give equal output. The class definition that exposes these
// methods is built on first use.
constexpr char kModule[] = "BlowFish";

// The cast checks nothing: the object must be an instance of the class defined below, whose size
// covers the tables.
BlowfishObject* as_cipher(RuntimeObject* object) { return reinterpret_cast<BlowfishObject*>(object); }

using class_tables::fn;

// Each byte of x, highest first, picks an entry from its own box. The sums wrap modulo 2^32, and
// the grouping ((a + b) ^ c) + d is part of the cipher, because addition and XOR do not commute
// with each other.
inline uint32_t round_function(BlowfishObject const* c, uint32_t x)
{
    return ((c->s[0][x >> 24] + c->s[1][(x >> 16) & 0xFF]) ^ c->s[2][(x >> 8) & 0xFF]) + c->s[3][x & 0xFF];
}

inline void encipher(BlowfishObject const* c, uint32_t& left, uint32_t& right)
{
    uint32_t l = left;
    uint32_t r = right;
    // Each pass does two rounds with the roles of l and r exchanged, which saves swapping the
    // halves after every round.
    for (int i = 0; i < 16; i += 2) {
        l ^= c->p[i];
        r ^= round_function(c, l);
        r ^= c->p[i + 1];
        l ^= round_function(c, r);
    }
    // The halves leave crossed over: left comes from r and right from l. Decipher relies on this,
    // as its first XOR with p[17] turns left back into r.
    left = r ^ c->p[17];
    right = l ^ c->p[16];
}

inline void decipher(BlowfishObject const* c, uint32_t& left, uint32_t& right)
{
    uint32_t l = left;
    uint32_t r = right;
    // Runs the same rounds with the p words in reverse, 17 down to 2, leaving p[1] and p[0] for
    // the final step. The boxes are used unchanged.
    for (int i = 17; i > 1; i -= 2) {
        l ^= c->p[i];
        r ^= round_function(c, l);
        r ^= c->p[i - 1];
        l ^= round_function(c, r);
    }
    left = r ^ c->p[0];
    right = l ^ c->p[1];
}

// Starts again from the constant tables, so nothing of an earlier key remains. The length must not
// be 0: the index would then never return to the start and would run past the key.
void set_key(BlowfishObject* c, uint8_t const* key, uint32_t length)
{
    std::memcpy(c->s, kBlowfishInitialS, sizeof c->s);
    uint32_t at = 0;
    for (int i = 0; i < kBlowfishPWords; ++i) {
        uint32_t word = 0;
        for (int k = 0; k < 4; ++k) {
            // Key bytes go in highest first and repeat without a break across words: "abc" gives
            // 0x61626361, then 0x62636162.
            word = word << 8 | key[at];
            at = at + 1 == length ? 0 : at + 1;
        }
        c->p[i] = kBlowfishInitialP[i] ^ word;
    }
    // This pair is never reset. Each result is the input of the next encryption, which already
    // uses the entries replaced so far, so the order of the two loops below is fixed.
    uint32_t l = 0;
    uint32_t r = 0;
    for (int i = 0; i < kBlowfishPWords; i += 2) {
        encipher(c, l, r);
        c->p[i] = l;
        c->p[i + 1] = r;
    }
    for (auto& box : c->s) {
        for (int i = 0; i < 256; i += 2) {
            encipher(c, l, r);
            box[i] = l;
            box[i + 1] = r;
        }
    }
}

// Copying through memcpy lets the word start at any address, with no need for alignment.
inline uint32_t load(uint8_t const* at, bool swap)
{
    uint32_t word;
    std::memcpy(&word, at, 4);
    return swap ? __builtin_bswap32(word) : word;
}

inline void store(uint8_t* at, uint32_t word, bool swap)
{
    if (swap)
        word = __builtin_bswap32(word);
    std::memcpy(at, &word, 4);
}

// Each 8-byte block is two words in the block's byte order, left half first.
template <void (*Cipher)(BlowfishObject const*, uint32_t&, uint32_t&)>
void each_block(RuntimeObject* self, RuntimeObject* object, char const* message)
{
    auto* block = reinterpret_cast<MemoryBlockObject*>(object);
    // Nil and a block without data are ignored without a raise.
    if (!block || !block->data)
        return;
    int32_t size = memoryBlockGetSize(object, 0);
    // Checked before any byte changes, so a bad size leaves the data whole. The loop below depends
    // on it too: with 12 bytes, steps of 8 would jump over the end and never equal it.
    if (size % 8 != 0) {
        RuntimeRaiseExceptionWithMessage(UnsupportedFormatExceptionDefinition(),
                                         TALVstring::FromCString(message).record(), 0);
        return;
    }
    BlowfishObject const* cipher = as_cipher(self);
    // The words follow the byte order of the block, so the same bytes encrypt differently when its
    // littleEndian setting differs.
    bool swap = block->littleEndian != MemoryBlockHostIsLittleEndian();
    for (uint8_t* at = block->data; at != block->data + size; at += 8) {
        uint32_t left = load(at, swap);
        uint32_t right = load(at + 4, swap);
        Cipher(cipher, left, right);
        store(at, left, swap);
        store(at + 4, right, swap);
    }
}

ParameterDefinition g_key[] = {
    { "init", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
};
// Passed by reference because the results are written back into the caller's two variables.
ParameterDefinition g_halves[] = {
    { "xl", TypeOf(IntrinsicType::Integer), kParameterByRef, 0, 0, {} },
    { "xr", TypeOf(IntrinsicType::Integer), kParameterByRef, 0, 0, {} },
};
ParameterDefinition g_block[] = {
    { "block", nullptr, 0, 0, 0, {} },   // MemoryBlock, set when built
};

#define BF_METHOD(name, params, count, function) CLASS_TABLE_METHOD(name, nullptr, params, count, function)

// Encipher and Decipher appear twice each; the parameter lists tell the overloads apart.
MethodDefinition g_methods[] = {
    BF_METHOD("Constructor", g_key, 1, BlowfishInitialize),
    BF_METHOD("Encipher", g_halves, 2, BlowfishEncipher),
    BF_METHOD("Encipher", g_block, 1, BlowfishEncipherByBlock),
    BF_METHOD("Decipher", g_halves, 2, BlowfishDecipher),
    BF_METHOD("Decipher", g_block, 1, BlowfishDecipherByBlock),
};

} // namespace

ObjectDefinition* BlowfishDefinition()
{
    static ObjectDefinition s_definition;
    // A class name that is already set means an earlier call has filled in the definition, so the
    // methods are not added twice.
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "_Blowfish", sizeof(BlowfishObject), nullptr);
    // The type comes from a function call, so it is filled in here, before the methods that use
    // this parameter are added.
    g_block[0].type = MemoryBlockDefinition();
    ClassAddMethods(&s_definition, g_methods, int32_t(std::size(g_methods)));
    s_definition.built = 1;
    return &s_definition;
}

extern "C" {

void BlowfishInitialize(RuntimeObject* self, StringRecord* key)
{
    TALVstring text = TALVstring::share(key);
    // The key ends at its first zero byte; a key that starts with one is as
    // empty as a nil text (and taking its bytes cyclically would divide by 0).
    uint32_t length = uint32_t(strnlen(text.CString(), text.Length()));
    // An empty key is reported and the tables stay as they were, so an earlier key remains in
    // force.
    if (length == 0) {
        ReportFailedAssertion(kModule, __LINE__, "initStr", "Cannot initialize blowfish with an empty string");
        return;
    }
    // Bytes beyond the longest key are ignored, so two keys that differ only after that point give
    // the same tables.
    set_key(as_cipher(self), text.Bytes(), std::min(length, kBlowfishLongestKey));
}

void BlowfishEncipher(RuntimeObject* self, int32_t* xl, int32_t* xr)
{
    // The conversion to unsigned keeps the bits and makes the right shifts in the round function
    // bring in zeros.
    uint32_t left = uint32_t(*xl);
    uint32_t right = uint32_t(*xr);
    encipher(as_cipher(self), left, right);
    *xl = int32_t(left);
    *xr = int32_t(right);
}

void BlowfishDecipher(RuntimeObject* self, int32_t* xl, int32_t* xr)
{
    uint32_t left = uint32_t(*xl);
    uint32_t right = uint32_t(*xr);
    decipher(as_cipher(self), left, right);
    *xl = int32_t(left);
    *xr = int32_t(right);
}

void BlowfishEncipherByBlock(RuntimeObject* self, RuntimeObject* block)
{
    each_block<encipher>(self, block, "The data being encrypted must be in multiples of 8 bytes");
}

void BlowfishDecipherByBlock(RuntimeObject* self, RuntimeObject* block)
{
    each_block<decipher>(self, block, "The data being decrypted must be in multiples of 8 bytes");
}

} // extern "C"
