// tests/runtime/read_buffer_test.cpp: ReadBuffer against a plain string that
// drops what is read at once, across the points where the buffer compacts.
#include "runtime/memory/read_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Buffer = ReadBuffer<SimpleVector<uint8_t>>;

std::string unread_of(Buffer const& buffer)
{
    auto const* data = reinterpret_cast<char const*>(buffer.Items().Data());
    return buffer.Unread() ? std::string(data + buffer.ReadPosition(), buffer.Unread()) : std::string();
}

void append(Buffer& buffer, std::string const& bytes)
{
    if (bytes.empty())
        return;
    uint8_t* room = buffer.AppendSlots(uint32_t(bytes.size()));
    ASSERT_NE(room, nullptr);
    std::memcpy(room, bytes.data(), bytes.size());
}

} // namespace

// Each step appends some bytes, then takes some: the unread bytes must be
// the plain string's after every step, whether the take stops short of the
// compaction point, lands on it (as many read as are left), passes it or
// empties the buffer.
TEST(ReadBuffer, KeepsTheUnreadBytesAcrossCompactions)
{
    struct Step { uint32_t arrive; uint32_t take; };
    struct Case { char const* why; std::vector<Step> steps; };
    Case const cases[] = {
        { "one short of as many read as left", { { 10, 4 }, { 0, 0 }, { 3, 2 } } },
        { "as many read as left", { { 10, 5 }, { 0, 1 }, { 4, 3 } } },
        { "one past it", { { 10, 6 }, { 2, 3 } } },
        { "to the last byte, then again", { { 7, 6 }, { 0, 1 }, { 5, 5 }, { 1, 0 } } },
        { "reads of one byte over arrivals that grow the room", { { 1, 1 }, { 33, 1 }, { 64, 1 }, { 0, 1 }, { 200, 1 } } },
        { "nothing arrives, nothing is taken", { { 0, 0 } } },
    };
    uint8_t next = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        Buffer buffer;
        std::string plain;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            std::string arrived;
            for (uint32_t k = 0; k < c.steps[i].arrive; ++k)
                arrived += char(next++);
            append(buffer, arrived);
            plain += arrived;
            ASSERT_LE(c.steps[i].take, buffer.Unread());
            std::string const taken = unread_of(buffer).substr(0, c.steps[i].take);
            buffer.Advance(c.steps[i].take);
            EXPECT_EQ(taken, plain.substr(0, c.steps[i].take));
            plain.erase(0, c.steps[i].take);
            EXPECT_EQ(unread_of(buffer), plain);
            // Fewer read bytes are kept than unread ones; none once all are read.
            EXPECT_TRUE(plain.empty() ? buffer.ReadPosition() == 0 : buffer.ReadPosition() < plain.size());
        }
        buffer.Compact();
        EXPECT_EQ(buffer.ReadPosition(), 0u);
        EXPECT_EQ(unread_of(buffer), plain);
    }
}
