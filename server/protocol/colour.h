#pragma once

#include <QtGlobal>

namespace protocol {

// A colour packed as 0xAARRGGBB, the layout of Qt's QRgb, kept free of Qt's GUI module so that a
// server without a screen does not need it.
using Rgb = quint32;

constexpr int redOf(Rgb colour) {
    return static_cast<int>((colour >> 16) & 0xff);
}
constexpr int greenOf(Rgb colour) {
    return static_cast<int>((colour >> 8) & 0xff);
}
constexpr int blueOf(Rgb colour) {
    return static_cast<int>(colour & 0xff);
}
constexpr Rgb opaqueRgb(int red, int green, int blue) {
    return 0xff000000u | static_cast<Rgb>(red) << 16 | static_cast<Rgb>(green) << 8 |
           static_cast<Rgb>(blue);
}

// The fully saturated, fully bright colour of a hue in degrees (0-359), channel for channel as
// QColor::fromHsv(hue, 255, 255) makes it, so that players keep the colours they always had.
Rgb brightColourAtHue(int degrees);

} // namespace protocol
