#pragma once

#include "colour.h"

#include <QString>
#include <QStringList>

namespace protocol {

// A world coordinate as clients see it: the value times 0.01 (as a single-precision constant),
// written with six significant digits like printf's %g.
QString coordinateText(qint64 worldValue);

// "#rrggbb" in lowercase; the alpha byte is not sent.
QString colourText(Rgb colour);

// The separator of every list in a message: items joined by "," with no spaces.
QString listText(const QStringList& items);

} // namespace protocol
