#include "log.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>

namespace {

bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

QString timeStamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

} // namespace

QString escapedForLog(const QString& message) {
    const auto needsEscape = [](QChar c) { return c == u'\\' || isControl(c.unicode()); };
    if (std::none_of(message.begin(), message.end(), needsEscape))
        return message;

    static constexpr char hex[] = "0123456789abcdef";
    QString escaped;
    escaped.reserve(message.size() + 16);
    for (QChar c : message) {
        const char16_t u = c.unicode();
        if (u == u'\\')
            escaped += u"\\\\";
        else if (u == u'\n')
            escaped += u"\\n";
        else if (u == u'\r')
            escaped += u"\\r";
        else if (isControl(u)) {
            escaped += u"\\x";
            escaped += QLatin1Char(hex[u >> 4]);
            escaped += QLatin1Char(hex[u & 0xf]);
        } else
            escaped += c;
    }
    return escaped;
}

void writeLog(const QString& message) {
    QFile file(QStringLiteral("grellow.log"));
    if (!file.open(QIODevice::Append))
        return;
    const QString line = timeStamp() + u' ' + escapedForLog(message) + u'\n';
    file.write(line.toUtf8());
}
