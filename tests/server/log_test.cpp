#include "operations/log.h"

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

QTEST_GUILESS_MAIN(LogTest)
#include "log_test.moc"
