#include "operations/log.h"

#include "operations/metrics.h"
#include "operations/sametext.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace {

// A log line is its own head and, for a message sent to a player, the message itself, which is
// shared by every line of the same broadcast, or the pieces of a large message.
struct PendingLine {
    qsizetype headStart;
    qsizetype headLength;
    QByteArray body;
    QList<QByteArray> bodyPieces;
};

struct Pending {
    int depth = 0;
    QByteArray heads;
    std::vector<PendingLine> lines;
};

// Opened at the first line after start or after a request to reopen, so that nothing is
// created until there is something to write.
struct LogFile {
    QByteArray path = "grellow.log";
    bool logSentMessages = true;
    int fd = -1;
    bool reopenWanted = false;
};

Pending pending;
LogFile logFile;

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

// Characters that make a viewer break the line, show its text in another order than written, or
// hide part of it: the separators, every format character, and a surrogate without its pair.
bool isLayoutControl(char32_t c) {
    if (c < 0xa0)
        return false;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Separator_Line || category == QChar::Separator_Paragraph ||
           category == QChar::Other_Format || category == QChar::Other_Surrogate;
}

bool needsEscape(QChar c) {
    const char16_t u = c.unicode();
    if (u >= 0x20 && u < 0x7f)
        return u == u'\\';
    // Both halves of a pair are surrogates; a pair is judged whole when it is escaped.
    return isControl(u) || c.isSurrogate() || isLayoutControl(u);
}

// Server-made pieces are plain ASCII; anything else goes the long way through escapedForLog.
bool isPlainPrintableAscii(const QByteArray& piece) {
    return std::all_of(piece.begin(), piece.end(),
                       [](char c) { return c >= 0x20 && c < 0x7f && c != '\\'; });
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

// Opened for appending at the operating system's level: QFile would try to seek to the end,
// which fails, with a warning, when the log is a device such as /dev/null.
void openLogFileIfWanted() {
    if (logFile.fd >= 0 && !logFile.reopenWanted)
        return;
    // "-" is standard output, shared rather than reopened: a container's output may be a pipe
    // that the server's user could not open again by name.
    const int fd = logFile.path == "-" ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
                                       : ::open(logFile.path.constData(),
                                                O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // The old file stays in use until a new one is open, so that a failed reopen loses nothing.
    if (fd < 0)
        return;
    if (logFile.fd >= 0)
        ::close(logFile.fd);
    logFile.fd = fd;
    logFile.reopenWanted = false;
}

void writeFully(int fd, std::vector<iovec>& pieces) {
    const size_t chunk = IOV_MAX;
    for (size_t first = 0; first < pieces.size();) {
        const int count = static_cast<int>(std::min(chunk, pieces.size() - first));
        ssize_t written = ::writev(fd, &pieces[first], count);
        if (written < 0)
            return;
        metrics().logBytesWritten += static_cast<quint64>(written);
        // Skip what went out; a short write resumes inside the piece it stopped in.
        while (first < pieces.size() && written >= static_cast<ssize_t>(pieces[first].iov_len))
            written -= static_cast<ssize_t>(pieces[first++].iov_len);
        if (written > 0) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + written;
            pieces[first].iov_len -= static_cast<size_t>(written);
        }
    }
}

iovec pieceOf(const QByteArray& bytes) {
    return {const_cast<char*>(bytes.constData()), static_cast<size_t>(bytes.size())};
}

void writeLines(const QByteArray& heads, const std::vector<PendingLine>& lines) {
    openLogFileIfWanted();
    if (logFile.fd < 0)
        return;
    static char lineFeed = '\n';
    std::vector<iovec> pieces;
    pieces.reserve(lines.size() * 3);
    for (const PendingLine& line : lines) {
        pieces.push_back({const_cast<char*>(heads.constData() + line.headStart),
                          static_cast<size_t>(line.headLength)});
        if (!line.body.isEmpty())
            pieces.push_back(pieceOf(line.body));
        for (const QByteArray& piece : line.bodyPieces)
            if (!piece.isEmpty())
                pieces.push_back(pieceOf(piece));
        pieces.push_back({&lineFeed, 1});
    }
    writeFully(logFile.fd, pieces);
}

void flushPending() {
    if (pending.lines.empty())
        return;
    writeLines(pending.heads, pending.lines);
    pending.heads.clear();
    pending.lines.clear();
}

void addLine(const QByteArray& head, const QByteArray& body, const QList<QByteArray>& pieces = {}) {
    const qsizetype start = pending.heads.size();
    pending.heads += timeStamp();
    pending.heads += ' ';
    pending.heads += head;
    pending.lines.push_back({start, pending.heads.size() - start, body, pieces});
    if (pending.depth == 0)
        flushPending();
}

QByteArray sendHead(PlayerId id) {
    return "Server to player " + QByteArray::number(id) + ": ";
}

} // namespace

void configureLog(const QString& path, bool logSentMessages) {
    flushPending();
    logFile.path = QFile::encodeName(path);
    logFile.logSentMessages = logSentMessages;
    logFile.reopenWanted = true;
}

void reopenLog() {
    flushPending();
    logFile.reopenWanted = true;
}

QString escapedForLog(const QString& message) {
    if (std::none_of(message.begin(), message.end(), needsEscape))
        return message;

    static constexpr char hex[] = "0123456789abcdef";
    const auto appendHex = [](QString& out, char32_t value, int digits) {
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
            out += QLatin1Char(hex[(value >> shift) & 0xf]);
    };
    QString escaped;
    escaped.reserve(message.size() + 16);
    for (qsizetype i = 0; i < message.size(); ++i) {
        const QChar c = message[i];
        char32_t u = c.unicode();
        const bool pair =
            c.isHighSurrogate() && i + 1 < message.size() && message[i + 1].isLowSurrogate();
        if (pair)
            u = QChar::surrogateToUcs4(c, message[i + 1]);
        if (u == u'\\') {
            escaped += u"\\\\";
        } else if (u == u'\n') {
            escaped += u"\\n";
        } else if (u == u'\r') {
            escaped += u"\\r";
        } else if (isControl(u)) {
            escaped += u"\\x";
            appendHex(escaped, u, 2);
        } else if (isLayoutControl(u)) {
            escaped += u > 0xffff ? u"\\U" : u"\\u";
            appendHex(escaped, u, u > 0xffff ? 8 : 4);
        } else {
            escaped += c;
            if (pair)
                escaped += message[i + 1];
        }
        if (pair)
            ++i;
    }
    return escaped;
}

QByteArray logText(const QString& message) {
    return escapedForLog(message).toUtf8();
}

void writeLogText(const QByteArray& text) {
    addLine(text, {});
}

void writeLog(const QString& message) {
    writeLogText(logText(message));
}

QString cutForLog(const QString& text, qsizetype kept) {
    if (text.size() <= kept)
        return text;
    // A cut never splits a pair of surrogates, which would log half a character.
    const qsizetype cut = text[kept - 1].isHighSurrogate() ? kept - 1 : kept;
    return text.left(cut) + QStringLiteral("\u2026 (%1 characters)").arg(text.size());
}

void writeSendLog(PlayerId id, const QString& text) {
    if (!logFile.logSentMessages)
        return;
    static SameText<QByteArray> body;
    addLine(sendHead(id),
            body.of(text, [](const QString& t) { return escapedForLog(t).toUtf8(); }));
}

void writeBroadcastLog(const QString& description) {
    if (logFile.logSentMessages)
        addLine("Server to event players: " + escapedForLog(description).toUtf8(), {});
}

void writeSendLog(PlayerId id, const QList<QByteArray>& utf8Pieces) {
    if (!logFile.logSentMessages)
        return;
    if (std::all_of(utf8Pieces.begin(), utf8Pieces.end(), isPlainPrintableAscii)) {
        addLine(sendHead(id), {}, utf8Pieces);
        return;
    }
    addLine(sendHead(id), escapedForLog(QString::fromUtf8(utf8Pieces.join())).toUtf8());
}

LogBatch::LogBatch() {
    ++pending.depth;
}

LogBatch::~LogBatch() {
    if (--pending.depth == 0)
        flushPending();
}
