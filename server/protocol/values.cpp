/*
 * One-off message values, written through a throwaway TextWriter so their text matches per-step
 * fragments exactly.
 */
#include "values.h"

#include "textwriter.h"

namespace protocol {

QString coordinateText(qint64 worldValue) {
    return TextWriter().coordinate(worldValue).text();
}

QString colourText(Rgb colour) {
    return TextWriter().colour(colour).text();
}

QString listText(const QStringList& items) {
    return items.join(u',');
}

} // namespace protocol
