/*
 * Tests the log file as the log module writes it: before each test configureLog points it at a
 * fresh temporary directory, writeLog and writeSendLog add lines, LogBatch groups writes, and
 * reopenLog opens the path again. messages reads a file back and drops a fixed 20-byte prefix from
 * each line, leaving the message text to compare. The tests cover escaping of characters that
 * could break a line or change its visual order, the match between piecewise and joined sent
 * messages, the switch that leaves sent messages out, the byte counter in metrics, and reopening
 * after a rename.
 */
#include "operations/log.h"
#include "operations/metrics.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The log file as an operator meets it: where it goes, what it leaves out, how it is rotated,
// how many bytes it took, and how it shows text that would mislead a viewer.
class LogFileTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void escapesCharactersThatBreakOrReorderALine_data();
    void escapesCharactersThatBreakOrReorderALine();
    void piecesMakeTheSameLineAsTheJoinedText_data();
    void piecesMakeTheSameLineAsTheJoinedText();
    void leavesOutSentMessagesWhenAsked();
    void countsTheBytesWritten();
    void reopensByNameAfterARename();

private:
    QString path() const { return directory->filePath("server.log"); }
    QStringList messages(const QString& file) const;
    // Replaced in init, so each test begins with an empty directory and no log file.
    std::unique_ptr<QTemporaryDir> directory;
};

void LogFileTest::init() {
    directory = std::make_unique<QTemporaryDir>();
    configureLog(path(), true);
}

QStringList LogFileTest::messages(const QString& file) const {
    QFile log(file);
    if (!log.open(QIODevice::ReadOnly))
        return {"missing " + file};
    QStringList result;
    for (const QByteArray& line : log.readAll().split('\n'))
        if (!line.isEmpty())
            result << QString::fromUtf8(line.mid(20));
    return result;
}

void LogFileTest::escapesCharactersThatBreakOrReorderALine_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logged");
    // Each row puts one character between a and b and names the row after its code point.
    const auto row = [](char16_t c, const QString& logged) {
        const QString message = QStringLiteral("a") + QChar(c) + QStringLiteral("b");
        QTest::addRow("U+%04X", unsigned(c)) << message << logged;
    };
    row(0x2028, "a\\u2028b");
    row(0x2029, "a\\u2029b");
    row(0x202a, "a\\u202ab");
    row(0x202e, "a\\u202eb");
    row(0x2066, "a\\u2066b");
    row(0x2069, "a\\u2069b");
    row(0x0085, "a\\x85b");
    // Every format character: the marks of direction, zero-width ones, the byte order mark.
    row(0x200e, "a\\u200eb");
    row(0x200f, "a\\u200fb");
    row(0x061c, "a\\u061cb");
    row(0x200b, "a\\u200bb");
    row(0x206a, "a\\u206ab");
    row(0xfeff, "a\\ufeffb");
    // A lone surrogate is escaped as well.
    row(0xd800, "a\\ud800b");
    // Their neighbours are ordinary text.
    row(0x2027, QStringLiteral("a\u2027b"));
    row(0x202f, QStringLiteral("a\u202fb"));
    row(0x2065, QStringLiteral("a\u2065b"));
    row(0x00e9, QStringLiteral("a\u00e9b"));
    // Beyond U+FFFF: a tag character is hidden by viewers, an emoji is text.
    QTest::addRow("U+E0041") << QStringLiteral("a\U000E0041b") << QStringLiteral("a\\U000e0041b");
    QTest::addRow("U+1F600") << QStringLiteral("a\U0001F600b") << QStringLiteral("a\U0001F600b");
}

void LogFileTest::escapesCharactersThatBreakOrReorderALine() {
    QFETCH(QString, message);
    QFETCH(QString, logged);
    QCOMPARE(escapedForLog(message), logged);
    writeLog(message);
    QCOMPARE(messages(path()), QStringList{logged});
}

void LogFileTest::piecesMakeTheSameLineAsTheJoinedText_data() {
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addRow("plain") << QList<QByteArray>{"({newTrails: [", "{id:3,p:[[1,2]]}", "]})"};
    QTest::addRow("empty pieces") << QList<QByteArray>{"", "({", "", "})", ""};
    QTest::addRow("line feed") << QList<QByteArray>{"a\nb", "c"};
    QTest::addRow("backslash") << QList<QByteArray>{"a\\", "b"};
    // These pieces split a multi-byte UTF-8 character, or put a line separator at a piece
    // boundary, and must still come out as if joined first.
    QTest::addRow("character split between pieces") << QList<QByteArray>{"caf\xc3", "\xa9"};
    QTest::addRow("paragraph separator") << QList<QByteArray>{"a\xe2\x80\xa9", "b"};
}

void LogFileTest::piecesMakeTheSameLineAsTheJoinedText() {
    QFETCH(QList<QByteArray>, pieces);
    // The same text is written whole, then in pieces inside a LogBatch, and the two lines must
    // match.
    writeSendLog(4, QString::fromUtf8(pieces.join()));
    {
        LogBatch batch;
        writeSendLog(4, pieces);
    }
    const QStringList lines = messages(path());
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[1], lines[0]);
    QVERIFY(lines[0].startsWith("Server to player 4: "));
}

void LogFileTest::leavesOutSentMessagesWhenAsked() {
    // With sent logging off, both forms of writeSendLog write nothing while writeLog still writes.
    configureLog(path(), false);
    writeSendLog(1, QString("({clientPlayerId:1})"));
    writeSendLog(1, QList<QByteArray>{"({newTrails: ", "[]})"});
    writeLog("Player 1: spacedown");
    QCOMPARE(messages(path()), QStringList{"Player 1: spacedown"});
}

void LogFileTest::countsTheBytesWritten() {
    const quint64 before = metrics().logBytesWritten;
    {
        LogBatch batch;
        for (int i = 0; i < 2000; ++i)
            writeSendLog(i, QString("({players: []})"));
    }
    writeLog("one more");
    // The counter's increase must equal the file size, which holds because the file started empty
    // in init.
    QCOMPARE(metrics().logBytesWritten - before, quint64(QFile(path()).size()));
}

void LogFileTest::reopensByNameAfterARename() {
    writeLog("before");
    // The open file follows the rename, so writes go on to .1 until reopenLog opens the name
    // again.
    QVERIFY(QFile::rename(path(), path() + ".1"));
    writeLog("still the old file");
    reopenLog();
    writeLog("after");
    QCOMPARE(messages(path() + ".1"), QStringList({"before", "still the old file"}));
    QCOMPARE(messages(path()), QStringList{"after"});
}

QTEST_GUILESS_MAIN(LogFileTest)
#include "logfile_test.moc"
