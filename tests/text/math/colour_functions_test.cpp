// Tests of the colour constructors and component readers; the HSV figures
// were worked out with Python's colorsys and truncated to components.
#include "text/math/colour_functions.h"

#include <gtest/gtest.h>

namespace {

// Checks that colours are packed as 0xRRGGBB and taken apart again into RGB, HSV and CMY parts.
// The constructors bring inputs outside the range back into it and truncate fractions; the HSV and
// CMY readers return fractions, not bytes.
TEST(ColourFunctions, Constructors)
{
    // 300 is limited to FF and -5 to 00, while 128 is 80.
    EXPECT_EQ(RuntimeRGB(300, -5, 128), 0xFF0080u);
    struct HsvCase {
        double h, s, v;
        uint32_t colour;
    };
    HsvCase const cases[] = {
        { 0.0, 1.0, 1.0, 0xFF0000u },
        { 1.0, 1.0, 1.0, 0xFF0000u },   // hue 1 wraps to 0
        { -0.2, 1.0, 1.0, 0xFF0000u },
        { 0.5, 0.0, 0.5, 0x7F7F7Fu },
        { 0.7, 0.0, 0.999, 0xFEFEFEu },  // truncated, not rounded
        { 1.0 / 3.0, 1.0, 1.0, 0x00FF00u },
        { 0.6, 0.5, 0.8, 0x668ECCu },    // colorsys
        { 0.9, 0.25, 0.6, 0x997289u },   // colorsys
    };
    for (auto const& c : cases)
        EXPECT_EQ(RuntimeHSV(c.h, c.s, c.v), c.colour) << c.h << ' ' << c.s << ' ' << c.v;
    EXPECT_EQ(RuntimeCMY(0, 0, 0), 0xFFFFFFu);
    // Yellow 0.5 leaves 127.5 for blue, truncated to 7F.
    EXPECT_EQ(RuntimeCMY(1, 0, 0.5), 0x00FF7Fu);
}

TEST(ColourFunctions, ComponentReaders)
{
    // The top byte, 0x12, must not show up in any component.
    EXPECT_EQ(readColorRed(0x12345678u), 0x34);
    EXPECT_EQ(readColorGreen(0x12345678u), 0x56);
    EXPECT_EQ(readColorBlue(0x12345678u), 0x78);
    EXPECT_DOUBLE_EQ(readColorHue(0x00FF00u), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(readColorHue(0xFF00FFu), 5.0 / 6.0);
    EXPECT_EQ(readColorSaturation(0x808080u), 0.0);
    EXPECT_EQ(readColorHue(0x808080u), 0.0);
    EXPECT_DOUBLE_EQ(readColorValue(0x000080u), 128.0 / 255.0);
    // The largest component is CC (204) and the smallest 66 (102), so saturation is (204 - 102) /
    // 204 = 0.5.
    EXPECT_DOUBLE_EQ(readColorSaturation(0x6684CCu), 0.5);
    EXPECT_EQ(readColorCyan(0x00FFFFu), 1.0);
    EXPECT_EQ(readColorMagenta(0x00FFFFu), 0.0);
    EXPECT_DOUBLE_EQ(readColorYellow(0x000080u), 127.0 / 255.0);
}

} // namespace
