/*
 * Scans a raw request head line by line and returns the trimmed value of the first header whose
 * lowercased name matches.
 */
#include "requesthead.h"

#include <QList>

QByteArray headerValue(const QByteArray& head, const QByteArray& lowercaseName) {
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == lowercaseName)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}
