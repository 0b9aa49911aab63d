#include "values.h"

#include <charconv>

namespace protocol {

namespace {
constexpr double displayUnitsPerWorldUnit = static_cast<double>(0.01f);
constexpr int significantDigits = 6;
} // namespace

QString coordinateText(qint64 worldValue) {
    const double display = static_cast<double>(worldValue) * displayUnitsPerWorldUnit;
    if (display == 0)
        return QStringLiteral("0");
    char digits[32];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), display,
                                      std::chars_format::general, significantDigits);
    return QString::fromLatin1(digits, result.ptr - digits);
}

QString colourText(QRgb colour) {
    static constexpr char hex[] = "0123456789abcdef";
    const int channels[] = {qRed(colour), qGreen(colour), qBlue(colour)};
    QString text(7, u'#');
    for (int i = 0; i < 3; ++i) {
        text[1 + 2 * i] = QLatin1Char(hex[channels[i] >> 4]);
        text[2 + 2 * i] = QLatin1Char(hex[channels[i] & 0xf]);
    }
    return text;
}

QString booleanText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString listText(const QStringList& items) {
    return items.join(u',');
}

} // namespace protocol
