#include "textwriter.h"

#include <charconv>
#include <iterator>

namespace protocol {

namespace {
// 0.01 as a single-precision constant: clients have always been sent the product with it.
constexpr double displayUnitsPerWorldUnit = static_cast<double>(0.01f);
constexpr int significantDigits = 6;
} // namespace

TextWriter& TextWriter::integer(qint64 value) {
    char digits[24];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    buffer.append(digits, result.ptr - digits);
    return *this;
}

// Six significant digits as printf's %g writes them; zero never carries a sign.
TextWriter& TextWriter::coordinate(qint64 worldValue) {
    const double display = static_cast<double>(worldValue) * displayUnitsPerWorldUnit;
    if (display == 0)
        return literal("0");
    char digits[32];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), display,
                                      std::chars_format::general, significantDigits);
    buffer.append(digits, result.ptr - digits);
    return *this;
}

TextWriter& TextWriter::colour(Rgb colour) {
    static constexpr char hex[] = "0123456789abcdef";
    char text[7] = {'#'};
    const int channels[] = {redOf(colour), greenOf(colour), blueOf(colour)};
    for (int i = 0; i < 3; ++i) {
        text[1 + 2 * i] = hex[channels[i] >> 4];
        text[2 + 2 * i] = hex[channels[i] & 0xf];
    }
    buffer.append(text, sizeof text);
    return *this;
}

TextWriter& TextWriter::boolean(bool value) {
    return value ? literal("true") : literal("false");
}

} // namespace protocol
