#include "log.h"

#include "sametext.h"

#include <QDateTime>
#include <algorithm>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace {

// A log line is its own head and, for a message sent to a player, the message itself, which is
// shared by every line of the same broadcast.
struct PendingLine {
    qsizetype headStart;
    qsizetype headLength;
    QByteArray body;
};

struct Pending {
    int depth = 0;
    QByteArray heads;
    std::vector<PendingLine> lines;
};

Pending pending;

bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

// The local time to the second, formatted once per second however many lines are written.
// Which second it is comes from the system clock alone: asking for the local time checks the
// time zone file each time.
const QByteArray& timeStamp() {
    static qint64 second = -1;
    static QByteArray text;
    const qint64 thisSecond = QDateTime::currentSecsSinceEpoch();
    if (thisSecond != second) {
        second = thisSecond;
        text = QDateTime::fromSecsSinceEpoch(thisSecond)
                   .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))
                   .toUtf8();
    }
    return text;
}

bool writeFully(int fd, std::vector<iovec>& pieces) {
    const size_t chunk = IOV_MAX;
    for (size_t first = 0; first < pieces.size();) {
        const int count = static_cast<int>(std::min(chunk, pieces.size() - first));
        ssize_t written = ::writev(fd, &pieces[first], count);
        if (written < 0)
            return false;
        // Skip what went out; a short write resumes inside the piece it stopped in.
        while (first < pieces.size() && written >= static_cast<ssize_t>(pieces[first].iov_len))
            written -= static_cast<ssize_t>(pieces[first++].iov_len);
        if (written > 0) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + written;
            pieces[first].iov_len -= static_cast<size_t>(written);
        }
    }
    return true;
}

void writeLines(const QByteArray& heads, const std::vector<PendingLine>& lines) {
    // Opened for appending at the operating system's level: QFile would try to seek to the end,
    // which fails, with a warning, when the log is a device such as /dev/null.
    const int fd = ::open("grellow.log", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    static char lineFeed = '\n';
    std::vector<iovec> pieces;
    pieces.reserve(lines.size() * 3);
    for (const PendingLine& line : lines) {
        pieces.push_back({const_cast<char*>(heads.constData() + line.headStart),
                          static_cast<size_t>(line.headLength)});
        if (!line.body.isEmpty())
            pieces.push_back(
                {const_cast<char*>(line.body.constData()), static_cast<size_t>(line.body.size())});
        pieces.push_back({&lineFeed, 1});
    }
    writeFully(fd, pieces);
    ::close(fd);
}

void flushPending() {
    if (pending.lines.empty())
        return;
    writeLines(pending.heads, pending.lines);
    pending.heads.clear();
    pending.lines.clear();
}

void addLine(const QByteArray& head, const QByteArray& body) {
    const qsizetype start = pending.heads.size();
    pending.heads += timeStamp();
    pending.heads += ' ';
    pending.heads += head;
    pending.lines.push_back({start, pending.heads.size() - start, body});
    if (pending.depth == 0)
        flushPending();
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
    addLine(escapedForLog(message).toUtf8(), {});
}

void writeSendLog(PlayerId id, const QString& text) {
    static SameText<QByteArray> body;
    addLine("Server to player " + QByteArray::number(id) + ": ",
            body.of(text, [](const QString& t) { return escapedForLog(t).toUtf8(); }));
}

LogBatch::LogBatch() {
    ++pending.depth;
}

LogBatch::~LogBatch() {
    if (--pending.depth == 0)
        flushPending();
}
