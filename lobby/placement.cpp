#include "placement.h"

#include <QRegularExpression>

bool isWorldName(const QString& name) {
    // A DNS label's characters and length, as Kubernetes names are made of, and dots and
    // underscores, which are as harmless in a path.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,62}$"));
    return pattern.match(name).hasMatch();
}

QString unavailableNotice(const QString& world, Unavailable why) {
    if (!isWorldName(world))
        return QStringLiteral("That world is not running");
    return why == Unavailable::Full ? QStringLiteral("World %1 is full").arg(world)
                                    : QStringLiteral("World %1 is not running").arg(world);
}
