#pragma once

#include "textwriter.h"

#include <QRgb>
#include <QString>

// Every text the server sends to a client, built from the fixed templates of the wire protocol.
// Lists are passed in already joined (see listText in values.h).
namespace protocol {

QString welcome(qint64 playerId);
QString trailSnapshot(const QString& wholeTrailList);
QString worldUpdate(const QString& playerList, const QString& newTrailList);
QString playerLeft(qint64 playerId);

QString steeringHint();
QString wallDeathNotice();
QString herdDeathNotice();
QString restartHint();

QString playerObject(qint64 playerId, qint64 x, qint64 y, QRgb colour, bool alive, qint32 score);

// The fragment for a trail's first point; it alone carries the trail's colour.
QString openingTrailFragment(quint32 trailId, QRgb colour, qint32 blockX, qint32 blockY, qint64 x,
                             qint64 y);
// The fragment for every later point; blockX and blockY stay those of the trail's first point.
QString continuingTrailFragment(quint32 trailId, qint32 blockX, qint32 blockY, qint64 x, qint64 y);
QString wholeTrailObject(const QString& pointList, quint32 trailId, QRgb colour, qint32 blockX,
                         qint32 blockY);
// The point pairs [x,y] of a whole trail (points with x and y in world units), first to last,
// joined with ",".
template <typename Points> QString pointList(const Points& points) {
    TextWriter list;
    list.reserve(static_cast<qsizetype>(points.size()) * 18);
    for (const auto& point : points) {
        if (!list.isEmpty())
            list.literal(",");
        list.literal("[").coordinate(point.x).literal(",").coordinate(point.y).literal("]");
    }
    return list.text();
}

} // namespace protocol
