#include "network/requesthead.h"

#include <QList>

namespace {

QList<QByteArray> valuesOf(const QByteArray& head, const QByteArray& lowercaseName) {
    QList<QByteArray> values;
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == lowercaseName)
            values.append(line.mid(colon + 1).trimmed());
    }
    return values;
}

} // namespace

QByteArray headerValue(const QByteArray& head, const QByteArray& lowercaseName) {
    const QList<QByteArray> values = valuesOf(head, lowercaseName);
    return values.isEmpty() ? QByteArray() : values.first();
}

QByteArray headerValues(const QByteArray& head, const QByteArray& lowercaseName) {
    return valuesOf(head, lowercaseName).join(',');
}
