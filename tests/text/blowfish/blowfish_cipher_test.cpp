// tests/text/blowfish/blowfish_cipher_test.cpp
#include "text/blowfish/blowfish_cipher.h"

#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "tests/support/held_object.h"
#include "tests/support/raise_capture.h"
#include "tests/support/report_capture.h"
#include "text/memory_block/memory_block.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// Takes two digits a byte, so "0A1B" gives 0x0A, 0x1B. The i + 1 bound drops an odd last digit
// instead of reading half a byte.
std::string from_hex(std::string const& digits)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes += char(std::stoi(digits.substr(i, 2), nullptr, 16));
    return bytes;
}

// Writes the high four bits first and in capitals, the spelling the vector tables use, so results
// can be compared as plain strings.
std::string to_hex(uint8_t const* bytes, size_t count)
{
    static char const digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Holds ciphers as well as memory blocks. block() and hex() reinterpret the object without a
// check, so call them only on one that holds a memory block.
class HeldBlock : public HeldObject {
public:
    using HeldObject::HeldObject;
    MemoryBlockObject* block() const { return reinterpret_cast<MemoryBlockObject*>(get()); }
    std::string hex() const { return to_hex(block()->data, size_t(block()->size)); }
};

// A cipher keyed with the bytes of `key`.
RuntimeObject* cipher_with_key(std::string const& key)
{
    RuntimeObject* cipher = CreateInstance(BlowfishDefinition());
    // The temporary string lives until the end of this statement, so its record stays valid for
    // the whole call.
    BlowfishInitialize(cipher, TALVstring::FromBytes(key.data(), uint32_t(key.size()), kEncodingUnknown).record());
    return cipher;
}

RuntimeObject* block_of(std::string const& bytes, bool littleEndian)
{
    RuntimeObject* object = newMemoryBlock(int32_t(bytes.size()));
    auto* block = reinterpret_cast<MemoryBlockObject*>(object);
    // memcpy demands valid pointers even for a count of zero, so an empty string skips the copy.
    if (!bytes.empty())
        std::memcpy(block->data, bytes.data(), bytes.size());
    block->littleEndian = littleEndian;
    return object;
}

// Reverses each group of four bytes in place: 01234567 89ABCDEF becomes 67452301 EFCDAB89. The
// length must be a multiple of four, or the last reversal would run past the end.
std::string reverse_halves(std::string bytes)
{
    for (size_t i = 0; i < bytes.size(); i += 4)
        std::reverse(bytes.begin() + long(i), bytes.begin() + long(i) + 4);
    return bytes;
}

// One known answer. All three fields are hex digits, two a byte; plain and cipher are one block of
// eight bytes, sixteen digits.
struct Vector {
    char const* key;
    char const* plain;
    char const* cipher;
};

// The published vectors whose keys hold no zero byte (a key ends at its
// first zero byte, so the others cannot be given).
constexpr Vector kEightByteKeys[] = {
    { "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A" },
    { "1111111111111111", "1111111111111111", "2466DD878B963C9D" },
    { "0123456789ABCDEF", "1111111111111111", "61F9C3802281B096" },
    { "1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7" },
    { "FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D" },
    { "7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B" },
    { "0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0" },
    { "07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4" },
    { "3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB" },
    { "04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A" },
    { "0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918" },
    { "0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98" },
    { "43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5" },
    { "07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79" },
    { "04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3" },
    { "37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969" },
    { "1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B" },
    { "584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E" },
    { "025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD" },
    { "49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019" },
    { "4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3" },
    { "49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5" },
    { "018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778" },
    { "1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201" },
    { "1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE" },
    { "E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D" },
    { "FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC" },
    { "0123456789ABCDEF", "0000000000000000", "245946885754369A" },
    { "FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A" },
};

// The variable-key-length set: prefixes of one key, one plaintext. Byte 17
// of the key is zero, so the prefixes end at 16 bytes.
constexpr char kVariableKey[] = "F0E1D2C3B4A5968778695A4B3C2D1E0F";
constexpr char kVariablePlain[] = "FEDCBA9876543210";
// Entry n belongs to the first n + 1 bytes of kVariableKey: entry 0 to F0, entry 1 to F0E1, and
// entry 15 to all sixteen bytes.
constexpr char const* kVariableCiphers[] = {
    "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
    "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
    "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
    "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
};

// Checks one vector in both byte orders with a single keyed cipher, so the second pass also shows
// that the first left the key tables usable.
void expect_block_round_trip(std::string const& key, std::string const& plain, std::string const& cipher)
{
    HeldBlock bf(cipher_with_key(from_hex(key)));
    for (bool little : { false, true }) {
        SCOPED_TRACE(little ? "LittleEndian" : "big-endian");
        // Little-endian blocks read and write each half in reverse order.
        auto arrange = [&](std::string const& hex) {
            return little ? reverse_halves(from_hex(hex)) : from_hex(hex);
        };
        HeldBlock block(block_of(arrange(plain), little));
        // The block is changed in place, so the deciphering below starts from the ciphertext that
        // was just checked and must bring the plaintext back.
        BlowfishEncipherByBlock(bf.get(), block.get());
        // The string that arrange returns lives until the end of the statement, which keeps the
        // pointer into it valid while to_hex reads the eight bytes.
        EXPECT_EQ(block.hex(), to_hex(reinterpret_cast<uint8_t const*>(arrange(cipher).data()), 8));
        BlowfishDecipherByBlock(bf.get(), block.get());
        EXPECT_EQ(block.hex(), to_hex(reinterpret_cast<uint8_t const*>(arrange(plain).data()), 8));
    }
}

} // namespace

TEST(Blowfish, PublishedEightByteKeyVectors)
{
    for (Vector const& v : kEightByteKeys) {
        // The vectors share one expectation, so the key in the trace tells which of them failed.
        SCOPED_TRACE(v.key);
        expect_block_round_trip(v.key, v.plain, v.cipher);
    }
}

TEST(Blowfish, PublishedVariableKeyLengthVectors)
{
    std::string const key = kVariableKey;
    for (size_t length = 1; length <= std::size(kVariableCiphers); ++length) {
        SCOPED_TRACE(length);
        // A byte is two digits, hence 2 * length: length 3 takes "F0E1D2" and is checked against
        // entry 2.
        expect_block_round_trip(key.substr(0, 2 * length), kVariablePlain, kVariableCiphers[length - 1]);
    }
}

TEST(Blowfish, IntegerPairsMatchOpenSSLWithSixteenByteKeys)
{
    // A fixed seed gives the same keys and values on every run, so a failure can be repeated.
    std::mt19937 random(18);
    for (int trial = 0; trial < 20; ++trial) {
        std::string key(16, '\0');
        // The remainder is 0 to 254, so the byte is 1 to 255. A zero byte would end the key early
        // here, while OpenSSL is told the length and would use all sixteen bytes.
        for (char& c : key)
            c = char(1 + random() % 255);   // no zero byte
        BF_KEY reference;
        BF_set_key(&reference, 16, reinterpret_cast<unsigned char const*>(key.data()));
        HeldBlock bf(cipher_with_key(key));
        for (int i = 0; i < 8; ++i) {
            BF_LONG expected[2] = { static_cast<BF_LONG>(random()), static_cast<BF_LONG>(random()) };
            // The halves are copied before BF_encrypt runs, because it overwrites expected with
            // the ciphertext.
            int32_t xl = int32_t(expected[0]);
            int32_t xr = int32_t(expected[1]);
            BF_encrypt(expected, &reference);
            BlowfishEncipher(bf.get(), &xl, &xr);
            EXPECT_EQ(uint32_t(xl), expected[0]);
            EXPECT_EQ(uint32_t(xr), expected[1]);
            // Each side deciphers its own ciphertext from the step above. The halves are compared
            // as 32-bit numbers, so no byte order comes into it.
            BF_decrypt(expected, &reference);
            BlowfishDecipher(bf.get(), &xl, &xr);
            EXPECT_EQ(uint32_t(xl), expected[0]);
            EXPECT_EQ(uint32_t(xr), expected[1]);
        }
    }
}

TEST(Blowfish, KeyLengthsAtTheEndsOfTheSchedule)
{
    // Enciphers one fixed pair under a fresh cipher. The result serves as a fingerprint of the key
    // tables: equal pairs show that two keys were scheduled alike.
    auto encipher = [](std::string const& key) {
        HeldBlock bf(cipher_with_key(key));
        int32_t xl = 0x01234567;
        int32_t xr = int32_t(0x89ABCDEF);
        BlowfishEncipher(bf.get(), &xl, &xr);
        return std::pair(xl, xr);
    };
    // Blowfish mixes the key into eighteen 32-bit subkeys, and 18 * 4 = 72 bytes. Bytes after the
    // 72nd therefore change nothing, while the 72nd itself still counts.
    std::string seventyTwo;
    for (int i = 0; i < 72; ++i)
        seventyTwo += char('A' + i % 26);
    EXPECT_EQ(encipher(seventyTwo + "beyond the schedule"), encipher(seventyTwo));
    // With 71 bytes the key starts over one byte early: the last place gets the first byte, 'A',
    // instead of the 72nd, 'T', so the result must differ.
    EXPECT_NE(encipher(seventyTwo.substr(0, 71)), encipher(seventyTwo));
    // A short key is repeated until the subkeys are filled, so four bytes must act like the same
    // four written out 18 times, 72 bytes in all.
    std::string four = "k3y!";
    std::string repeated;
    for (int i = 0; i < 18; ++i)
        repeated += four;
    EXPECT_EQ(encipher(four), encipher(repeated));
    // The key ends at its first zero byte.
    EXPECT_EQ(encipher(std::string("abc\0def", 7)), encipher("abc"));
}

TEST(Blowfish, EmptyKeysAreReportedAndLeaveZeroTables)
{
    // Both keys count as empty: one has no bytes, the other has four but begins with the zero byte
    // that ends a key.
    for (std::string const& key : { std::string(), std::string("\0abc", 4) }) {
        // The recorder must be alive before the cipher is keyed, since the report comes during
        // that call and would otherwise fail the test.
        ReportRecorder reports;
        HeldBlock bf(cipher_with_key(key));
        // An ASSERT, because the next line takes element 0 and must not run on an empty list.
        ASSERT_EQ(reports.count(), 1u);
        CapturedReport report = reports.take()[0];
        EXPECT_EQ(report.module, "BlowFish");
        EXPECT_EQ(report.condition, "initStr");
        EXPECT_EQ(report.message, "Cannot initialize blowfish with an empty string");
        // With zero tables every round is the identity, so only the final
        // exchange of the halves shows.
        int32_t xl = 1;
        int32_t xr = 2;
        BlowfishEncipher(bf.get(), &xl, &xr);
        EXPECT_EQ(xl, 2);
        EXPECT_EQ(xr, 1);
    }
}

TEST(Blowfish, BlocksOfOtherSizes)
{
    HeldBlock bf(cipher_with_key("secret"));
    RaiseRecorder raises;
    // Twelve bytes are one whole block and half of another, so a call that worked through the data
    // before checking the size would show in the text.
    HeldBlock twelve(block_of("twelve bytes", false));
    BlowfishEncipherByBlock(bf.get(), twelve.get());
    EXPECT_TRUE(raises.takeOnly({ "UnsupportedFormatException",
                                  "The data being encrypted must be in multiples of 8 bytes", 0 }));
    BlowfishDecipherByBlock(bf.get(), twelve.get());
    EXPECT_TRUE(raises.takeOnly({ "UnsupportedFormatException",
                                  "The data being decrypted must be in multiples of 8 bytes", 0 }));
    // Both refused calls must leave all twelve bytes as they were, the first whole block included.
    // The length is given because the data is not taken to end in a zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(twelve.block()->data), 12), "twelve bytes");

    // Zero is a multiple of eight, so an empty block is accepted, and so is a nil one; neither may
    // raise.
    HeldBlock empty(newMemoryBlock(0));
    BlowfishEncipherByBlock(bf.get(), empty.get());
    BlowfishEncipherByBlock(bf.get(), nullptr);
    EXPECT_EQ(raises.count(), 0u);

    // Several blocks are enciphered each on its own.
    HeldBlock two(block_of(std::string("samesame") + "samesame", false));
    BlowfishEncipherByBlock(bf.get(), two.get());
    // Eight bytes are sixteen digits, so this compares the two enciphered blocks. Equal plaintext
    // must give equal ciphertext, as nothing is chained from one block to the next. The last check
    // rules out a call that did nothing, which would leave the halves equal too.
    EXPECT_EQ(two.hex().substr(0, 16), two.hex().substr(16));
    EXPECT_NE(two.hex().substr(0, 16), to_hex(reinterpret_cast<uint8_t const*>("samesame"), 8));
}
