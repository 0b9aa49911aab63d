/*
 * Builds the text-protocol messages as object literals wrapped in parentheses: fixed messages are
 * constants, short ones are filled from templates by fillTemplate, and player objects and trail
 * fragments are written piece by piece with TextWriter into a reserved buffer. TrailSnapshot
 * assembles one large message from byte lists: construct it, append the lists, then call finish
 * once.
 */
#include "messages.h"

#include "template.h"
#include "textwriter.h"
#include "values.h"

namespace protocol {

namespace {
QString number(qint64 value) {
    return QString::number(value);
}
} // namespace

QString welcome(qint64 playerId) {
    return fillTemplate(u"({clientPlayerId:%1})", {number(playerId)});
}

// ({newTrails: [%1]}), with %1 the whole-trail objects of every trail joined by ","
TrailSnapshot::TrailSnapshot() {
    static const QByteArray opening = QByteArrayLiteral("({newTrails: [");
    pieces.append(opening);
}

void TrailSnapshot::append(const QByteArray& commaLedList) {
    if (commaLedList.isEmpty())
        return;
    // Only the first list after the opening piece loses its leading comma: lists ",{a},{b}" and
    // ",{c}" give pieces "{a},{b}" and ",{c}" between the brackets. With no lists appended, the
    // result is an empty array.
    pieces.append(pieces.size() == 1 ? commaLedList.sliced(1) : commaLedList);
}

QList<QByteArray> TrailSnapshot::finish() {
    static const QByteArray closing = QByteArrayLiteral("]})");
    pieces.append(closing);
    // The pieces are moved out, so the snapshot is used up once finish returns.
    return std::move(pieces);
}

QString worldUpdate(const QString& playerList, const QString& newTrailList) {
    return fillTemplate(u"({players: [%1], newTrails: [%2]})", {playerList, newTrailList});
}

QString playerLeft(qint64 playerId) {
    return fillTemplate(u"({playerDisconnected:%1})", {number(playerId)});
}

QString steeringHint() {
    return QStringLiteral("({serverMessage:'Steer with left and right arrows'})");
}

QString wallDeathNotice() {
    return QStringLiteral("({serverMessage:'Press space to restart',deathByWall:true})");
}

QString herdDeathNotice() {
    return QStringLiteral("({serverMessage:'Press space to restart',deathBySheep:true})");
}

QString restartHint() {
    return QStringLiteral("({serverMessage:'Press space to restart'})");
}

QString newWorldNotice() {
    return QStringLiteral("({serverMessage:'A new world begins',newWorld:true})");
}

// {id:%1,pos:[%2,%3],alive:%5,color:'%4',score:%6}
QString playerObject(qint64 playerId, qint64 x, qint64 y, Rgb colour, bool alive, qint32 score) {
    TextWriter object;
    object.reserve(72);
    object.literal("{id:").integer(playerId).literal(",pos:[").coordinate(x).literal(",");
    object.coordinate(y).literal("],alive:").boolean(alive).literal(",color:'").colour(colour);
    object.literal("',score:").integer(score).literal("}");
    return object.text();
}

QString openingTrailFragment(quint32 trailId, Rgb colour, qint32 blockX, qint32 blockY, qint64 x,
                             qint64 y) {
    // Placeholders are numbered by their place in the value list, not by their order in the text:
    // %3 is the trail id, while %1 and %2 are the point.
    return fillTemplate(u"{id:%3,color:'%4',blockX:%5,blockY:%6,p:[[%1,%2]]}",
                        {coordinateText(x), coordinateText(y), number(trailId), colourText(colour),
                         number(blockX), number(blockY)});
}

// {id:%3,blockX:%4,blockY:%5,p:[[%1,%2]]}
QString continuingTrailFragment(quint32 trailId, qint32 blockX, qint32 blockY, qint64 x, qint64 y) {
    TextWriter fragment;
    fragment.reserve(56);
    fragment.literal("{id:").integer(trailId).literal(",blockX:").integer(blockX);
    fragment.literal(",blockY:").integer(blockY).literal(",p:[[").coordinate(x).literal(",");
    fragment.coordinate(y).literal("]]}");
    return fragment.text();
}

} // namespace protocol
