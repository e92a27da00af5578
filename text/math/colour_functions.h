// text/math/colour_functions.h
//
// Colours: a 32-bit value with red in bits 16-23, green in 8-15 and blue in
// 0-7. The RGB, HSV and CMY constructors and the component readers. Fractions
// become components by x 255 truncated toward zero and clamped to 0..255.
#pragma once

#include <cstdint>

extern "C" {
uint32_t RuntimeRGB(int32_t red, int32_t green, int32_t blue);
uint32_t RuntimeHSV(double hue, double saturation, double value);
uint32_t RuntimeCMY(double cyan, double magenta, double yellow);
int32_t readColorRed(uint32_t colour);
int32_t readColorGreen(uint32_t colour);
int32_t readColorBlue(uint32_t colour);
double readColorHue(uint32_t colour);
double readColorSaturation(uint32_t colour);
double readColorValue(uint32_t colour);
double readColorCyan(uint32_t colour);
double readColorMagenta(uint32_t colour);
double readColorYellow(uint32_t colour);
}

uint32_t ColorFromFractions(double red, double green, double blue);

struct HsvColour {
    double hue;          // 0..1
    double saturation;
    double value;
};

// Red, green and blue in 0..1.
HsvColour ColorToHSV(double red, double green, double blue);
