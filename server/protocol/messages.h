#pragma once

#include "colour.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Every text the server sends to a client, built from the fixed templates of the wire protocol.
// Lists are passed in already joined (see listText in values.h).
namespace protocol {

QString welcome(qint64 playerId);
// The trail snapshot as pieces of UTF-8 to be sent as one message, made from lists of
// whole-trail objects in which every object has a "," in front of it. The lists are shared, not
// copied, all but the first, whose leading "," must go.
class TrailSnapshot {
public:
    TrailSnapshot();
    void append(const QByteArray& commaLedList);
    QList<QByteArray> finish();

private:
    QList<QByteArray> pieces;
};
QString worldUpdate(const QString& playerList, const QString& newTrailList);
QString playerLeft(qint64 playerId);

QString steeringHint();
QString wallDeathNotice();
QString herdDeathNotice();
QString restartHint();
// Sent to every player just before the server closes all connections and clears the world.
QString newWorldNotice();

QString playerObject(qint64 playerId, qint64 x, qint64 y, Rgb colour, bool alive, qint32 score);

// The fragment for a trail's first point; it alone carries the trail's colour.
QString openingTrailFragment(quint32 trailId, Rgb colour, qint32 blockX, qint32 blockY, qint64 x,
                             qint64 y);
// The fragment for every later point; blockX and blockY stay those of the trail's first point.
QString continuingTrailFragment(quint32 trailId, qint32 blockX, qint32 blockY, qint64 x, qint64 y);

} // namespace protocol
