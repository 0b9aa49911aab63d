#pragma once

#include "bytewriter.h"

#include <QByteArray>
#include <QtGlobal>

namespace protocol::binary {

// The points of one trail as the world state codes them, kept complete as the trail's points
// come in, so that a join copies them rather than coding a million points while the game
// waits: the first point whole, then for each later point how much its step differs from the
// step before. A head that keeps its heading repeats its step, so a straight stretch costs two
// bytes a point.
class TrailPoints {
public:
    void addPoint(qint64 x, qint64 y);

    const QByteArray& bytes() const { return out.data(); }
    quint64 count() const { return points; }
    void squeeze() { out.squeeze(); }

private:
    ByteWriter out;
    quint64 points = 0;
    qint64 lastX = 0;
    qint64 lastY = 0;
    qint64 stepX = 0;
    qint64 stepY = 0;
};

} // namespace protocol::binary
