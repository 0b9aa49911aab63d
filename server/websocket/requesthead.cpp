/*
 * Parses a request head once into its trimmed first line and a list of fields with lowercase names
 * and trimmed values. value returns the first field with a given name, and values joins all of
 * them with commas.
 */
#include "websocket/requesthead.h"

RequestHead::RequestHead(const QByteArray& bytes)
    : raw(bytes) {
    const QList<QByteArray> lines = bytes.split('\n');
    line = lines.first().trimmed();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& text = lines[i];
        const qsizetype colon = text.indexOf(':');
        // Lines with no colon, or with the colon first, are skipped. Trimming also drops each
        // line's carriage return.
        if (colon > 0)
            fields.append({text.left(colon).trimmed().toLower(), text.mid(colon + 1).trimmed()});
    }
}

QByteArray RequestHead::value(const QByteArray& lowercaseName) const {
    for (const Field& field : fields)
        if (field.name == lowercaseName)
            return field.value;
    return {};
}

QByteArray RequestHead::values(const QByteArray& lowercaseName) const {
    QByteArray joined;
    bool first = true;
    for (const Field& field : fields) {
        if (field.name != lowercaseName)
            continue;
        if (!first)
            joined += ',';
        joined += field.value;
        first = false;
    }
    return joined;
}
