#pragma once

// The trail snapshot as the server first made it: every patch of every block, in table order,
// rendered whole from its points at the moment of the join. The cached snapshot must give the
// same bytes.

#include "protocol/values.h"
#include "world/patch.h"
#include "world/world.h"

#include <QString>
#include <QStringList>

inline QString wholeTrailByRendering(const Patch& patch) {
    QStringList pairs;
    for (const Position& p : patch.points)
        pairs.append(u'[' + protocol::coordinateText(p.x) + u',' + protocol::coordinateText(p.y) +
                     u']');
    const BlockCoord cell(patch.points.front());
    return QStringLiteral("{id:%1,color:'%2',blockX:%3,blockY:%4,p:[%5]}")
        .arg(QString::number(patch.id), protocol::colourText(patch.color),
             QString::number(cell.x()), QString::number(cell.y()), pairs.join(u','));
}

inline QString snapshotByRendering(const World& world) {
    QStringList trails;
    for (const auto& block : world.blocks) {
        for (const auto& patch : block.second->patches)
            trails.append(wholeTrailByRendering(*patch.second));
    }
    return QStringLiteral("({newTrails: [") + trails.join(u',') + QStringLiteral("]})");
}

// The cached whole-trail text of one patch, as a join would send it.
inline QString wholeTrailText(const Patch& patch) {
    QByteArray text(patch.text.size(), Qt::Uninitialized);
    patch.text.copyTo(text.data());
    return QString::fromUtf8(text);
}
