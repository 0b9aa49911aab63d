#include "operations/log.h"
#include "operations/logbudget.h"
#include "operations/receivedlog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class LogTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void appendsStampedLines();
    void batchWritesEverythingInOrderAtItsEnd();
    void broadcastLinesShareOneEscapedText();
    void receivedMessagesAreCutAndBudgeted();
    void theBudgetCountsWhatItLeavesOut();

private:
    QStringList messages() const;
    std::unique_ptr<QTemporaryDir> directory;
};

void LogTest::init() {
    directory = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(directory->path()));
    configureLog(directory->filePath("grellow.log"), true);
}

QStringList LogTest::messages() const {
    QFile file(directory->filePath("grellow.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray content = file.readAll();
    if (!content.isEmpty() && !content.endsWith('\n'))
        return {"unterminated last line"};
    QStringList result;
    static const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d ");
    for (const QByteArray& line : content.chopped(content.isEmpty() ? 0 : 1).split('\n')) {
        const QString text = QString::fromUtf8(line);
        result << (stamp.match(text).hasMatch() ? text.mid(20) : "unstamped: " + text);
    }
    return result;
}

void LogTest::appendsStampedLines() {
    {
        QFile existing(directory->filePath("grellow.log"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("2000-01-01T00:00:00 earlier\n");
    }
    writeLog("one");
    writeLog(QString::fromUtf8("tab\there \\ and \u00e9"));
    QCOMPARE(messages(),
             QStringList({"earlier", "one", QString::fromUtf8("tab\\x09here \\\\ and \u00e9")}));
}

void LogTest::batchWritesEverythingInOrderAtItsEnd() {
    QStringList expected;
    {
        LogBatch outer;
        writeLog("first");
        {
            LogBatch inner;
            // More lines than one vectored write takes.
            for (int i = 0; i < 3000; ++i) {
                writeLog(QString("line %1").arg(i));
                expected << QString("line %1").arg(i);
            }
        }
        QVERIFY(messages().isEmpty());
    }
    expected.prepend("first");
    QCOMPARE(messages(), expected);
    writeLog("after");
    QCOMPARE(messages().last(), QString("after"));
}

void LogTest::broadcastLinesShareOneEscapedText() {
    const QString update = "({players: [], newTrails: []})";
    const QString other = "a\nb";
    {
        LogBatch batch;
        for (PlayerId id : {3, 1, 2})
            writeSendLog(id, update);
        writeSendLog(7, other);
        writeSendLog(8, QString("%1").arg(update));
    }
    QCOMPARE(messages(), QStringList({"Server to player 3: ({players: [], newTrails: []})",
                                      "Server to player 1: ({players: [], newTrails: []})",
                                      "Server to player 2: ({players: [], newTrails: []})",
                                      "Server to player 7: a\\nb",
                                      "Server to player 8: ({players: [], newTrails: []})"}));
}

// What clients send is logged whole while it is short, cut when it is long, and past the budget
// counted per player and summed up before the player's next line that fits; so are the other
// lines a player causes. A player that leaves past the budget hands its count to the budget's
// own, which comes out before the next line that fits. The budget refills within a second.
void LogTest::receivedMessagesAreCutAndBudgeted() {
    // Room for the first three lines of player 1 and no more, within the test's few milliseconds.
    const QString command = "leftdown";
    const qint64 lineBytes = logText("Player 1: " + command).size() + logLineOverhead;
    LogBudget budget(3 * lineBytes + 10);
    ReceivedLog log(budget);
    for (int i = 0; i < 3; ++i)
        log.message(1, command);
    log.message(1, QString(5000, u'\x01'));
    log.line(1, "Player 1 is now called \"Ada\"", 4);
    log.message(2, "spacedown");
    log.pong(1, 42);
    QTest::qSleep(1100);
    log.message(1, command);
    log.playerLeft(2, "Player 2 disconnected");
    QTest::qSleep(1100);
    log.playerLeft(1, "Player 1 disconnected");
    QCOMPARE(
        messages(),
        QStringList({"Player 1: leftdown", "Player 1: leftdown", "Player 1: leftdown",
                     "Player 1: 3 more lines not logged, 5.0 kB received", "Player 1: leftdown",
                     "Past the log budget: 2 more lines not logged", "Player 1 disconnected"}));

    // A long message is cut to its first characters and its length.
    LogBudget ample(1 << 20);
    ReceivedLog(ample).message(3, QString(4096, u'\x01') + "tail");
    const QString cut = "Player 3: " + QString("\\x01").repeated(32) +
                        QString::fromUtf8("\u2026 (4100 characters)");
    QCOMPARE(messages().last(), cut);
}

// What is left out when nothing else comes is written at the end, budget or not.
void LogTest::theBudgetCountsWhatItLeavesOut() {
    LogBudget budget(80); // room for one page request line
    budget.write("Page request from 192.0.2.1: GET / HTTP/1.1 200");
    budget.write("Page request from 192.0.2.1: GET / HTTP/1.1 200");
    budget.leftOut(3);
    QVERIFY(!budget.tryWrite({"Client connected from 192.0.2.1"}));
    budget.flush();
    budget.flush();
    QCOMPARE(messages(), QStringList({"Page request from 192.0.2.1: GET / HTTP/1.1 200",
                                      "Past the log budget: 4 more lines not logged"}));
}

QTEST_GUILESS_MAIN(LogTest)
#include "log_test.moc"
