// text/math/colour_functions.cpp
//
// Colour constructors and component readers.
#include "text/math/colour_functions.h"

#include <algorithm>
#include <cmath>

namespace {

// Converts between packed 32-bit colours and their RGB, HSV and CMY components. Constructors that
// take fractions end in ColorFromFractions, which scales and limits each component before combine
// packs it; RuntimeRGB limits its integers with clamp_component instead. The readers extract bytes
// by shift and mask, and the HSV readers redo the whole conversion on each call.
int32_t clamp_component(int32_t component) { return std::clamp(component, 0, 255); }

// A fraction x 255, truncated and clamped; NaN gives 0.
int32_t component_of(double fraction)
{
    double const scaled = fraction * 255.0;
    // Written as a negation so that NaN, which fails every comparison, also leaves before the
    // integer cast.
    if (!(scaled > 0.0))
        return 0;
    // Tested before the cast, because converting an infinity or a huge double to int32_t is
    // undefined.
    if (scaled >= 255.0)
        return 255;
    return static_cast<int32_t>(scaled);
}

// Does no masking: each component must already be 0 to 255, or it would spill into its neighbours.
uint32_t combine(int32_t red, int32_t green, int32_t blue)
{
    return static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8
           | static_cast<uint32_t>(blue);
}

int32_t red_of(uint32_t colour) { return (colour >> 16) & 0xFF; }
int32_t green_of(uint32_t colour) { return (colour >> 8) & 0xFF; }
int32_t blue_of(uint32_t colour) { return colour & 0xFF; }

HsvColour hsv_of(uint32_t colour)
{
    return ColorToHSV(red_of(colour) / 255.0, green_of(colour) / 255.0, blue_of(colour) / 255.0);
}

} // namespace

uint32_t ColorFromFractions(double red, double green, double blue)
{
    return combine(component_of(red), component_of(green), component_of(blue));
}

HsvColour ColorToHSV(double red, double green, double blue)
{
    double const max = std::max({ red, green, blue });
    double const min = std::min({ red, green, blue });
    double const delta = max - min;
    HsvColour hsv { 0.0, max == 0.0 ? 0.0 : delta / max, max };
    // Greys and black stop here with hue 0; their delta is 0 and would be a divisor below.
    if (hsv.saturation == 0.0)
        return hsv;
    double hue;
    // Exact comparison works because max is a copy of one of the three. Each branch measures hue
    // in sixths of the circle.
    if (red == max)
        hue = (green - blue) / delta;
    else if (green == max)
        hue = 2.0 + (blue - red) / delta;
    else
        hue = 4.0 + (red - green) / delta;
    hue /= 6.0;
    // Reds leaning to blue come out negative: (1, 0, 0.5) gives -0.5 / 6, which wraps to about
    // 0.917.
    if (hue < 0.0)
        hue += 1.0;
    hsv.hue = hue;
    return hsv;
}

extern "C" {

uint32_t RuntimeRGB(int32_t red, int32_t green, int32_t blue)
{
    return combine(clamp_component(red), clamp_component(green), clamp_component(blue));
}

uint32_t RuntimeHSV(double hue, double saturation, double value)
{
    if (saturation == 0.0)
        return ColorFromFractions(value, value, value);
    // A hue outside [0, 1), or NaN, becomes 0 and is not wrapped, so 1.25 acts as 0.
    if (!(hue >= 0.0 && hue < 1.0))
        hue = 0.0;
    int const sector = static_cast<int>(hue * 6.0);
    // f is the position inside the sector. Hue 0.25 with saturation and value 1 gives sector 1, f
    // 0.5, q 0.5 and p 0, so the components are 127, 255, 0.
    double const f = hue * 6.0 - sector;
    double const p = (1.0 - saturation) * value;
    double const q = (1.0 - saturation * f) * value;
    double const t = (1.0 - (1.0 - f) * saturation) * value;
    switch (sector) {
    case 0: return ColorFromFractions(value, t, p);
    case 1: return ColorFromFractions(q, value, p);
    case 2: return ColorFromFractions(p, value, t);
    case 3: return ColorFromFractions(p, q, value);
    case 4: return ColorFromFractions(t, p, value);
    case 5: return ColorFromFractions(value, p, q);
    default: return 0;
    }
}

uint32_t RuntimeCMY(double cyan, double magenta, double yellow)
{
    return ColorFromFractions(1.0 - cyan, 1.0 - magenta, 1.0 - yellow);
}

int32_t readColorRed(uint32_t colour) { return red_of(colour); }
int32_t readColorGreen(uint32_t colour) { return green_of(colour); }
int32_t readColorBlue(uint32_t colour) { return blue_of(colour); }
double readColorHue(uint32_t colour) { return hsv_of(colour).hue; }
double readColorSaturation(uint32_t colour) { return hsv_of(colour).saturation; }
double readColorValue(uint32_t colour) { return hsv_of(colour).value; }
// Truncation shows in a round trip: cyan 0.5 is stored as red 127 and reads back as 128 / 255,
// about 0.502.
double readColorCyan(uint32_t colour) { return (255 - red_of(colour)) / 255.0; }
double readColorMagenta(uint32_t colour) { return (255 - green_of(colour)) / 255.0; }
double readColorYellow(uint32_t colour) { return (255 - blue_of(colour)) / 255.0; }

} // extern "C"
