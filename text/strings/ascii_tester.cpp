// text/strings/ascii_tester.cpp: the ASCII tester, four bytes at a time.
#include "text/strings/ascii_tester.h"

#include <cstring>
#include <new>

namespace {

class WordASCIITester final : public ASCIIByteTester {
public:
    bool IsASCIIRange(uint8_t const* bytes, uint32_t count) const override
    {
        uint32_t i = 0;
        for (; i + 4 <= count; i += 4) {
            uint32_t word;
            std::memcpy(&word, bytes + i, 4);
            if (word & 0x80808080u)
                return false;
        }
        for (; i < count; ++i)
            if (bytes[i] & 0x80)
                return false;
        return true;
    }
};

} // namespace

ASCIIByteTester const& GetASCIIByteTester()
{
    // Never destroyed: callers may test bytes during exit processing.
    alignas(WordASCIITester) static unsigned char storage[sizeof(WordASCIITester)];
    static WordASCIITester const* tester = new (storage) WordASCIITester();
    return *tester;
}
