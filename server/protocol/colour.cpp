#include "colour.h"

namespace protocol {

namespace {

// QColor holds channels in 16 bits, rounded in single precision, and divides them by 257 with
// rounding to get 8.
int eightBitsOf(float fraction) {
    const int biased = static_cast<int>(fraction * 65535.0f + 0.5f) + 128;
    return (biased - (biased >> 8)) >> 8;
}

} // namespace

// Around the colour wheel in six sectors of 60 degrees: in each, one channel is full, one is
// empty and the third rises or falls with the angle into the sector.
Rgb brightColourAtHue(int degrees) {
    // From hundredths of a degree, as QColor holds the hue.
    const float sixths = static_cast<float>(degrees * 100) / 6000.0f;
    const int sector = static_cast<int>(sixths);
    const float into = sixths - static_cast<float>(sector);
    const int rising = eightBitsOf(into);
    const int falling = eightBitsOf(1.0f - into);
    switch (sector) {
    case 0:
        return opaqueRgb(255, rising, 0);
    case 1:
        return opaqueRgb(falling, 255, 0);
    case 2:
        return opaqueRgb(0, 255, rising);
    case 3:
        return opaqueRgb(0, falling, 255);
    case 4:
        return opaqueRgb(rising, 0, 255);
    default:
        return opaqueRgb(255, 0, falling);
    }
}

} // namespace protocol
