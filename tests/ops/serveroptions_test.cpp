/*
 * Starts the real server through ServerProcess with command-line options and checks their effects
 * from outside: which port a WebSocket client reaches, which file or standard output receives the
 * log, and whether lines for sent messages appear. Every test calls terminate before it inspects
 * the whole log, so the log already ends with the Stopped listening line.
 */
#include "serverprocess.h"
#include "testclient.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

// The options as the running server takes them: where it listens, where it logs, what it logs.
class ServerOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void listensOnTheGivenPortAndLogsToTheGivenFile();
    void leavesOutSentMessagesWhenAsked();
    void logsToStandardOutputForADash();
};

void ServerOptionsTest::listensOnTheGivenPortAndLogsToTheGivenFile() {
    ServerProcess server;
    // The logs directory must exist before start, because the server is given a path inside it.
    QVERIFY(QDir(server.workingDirectory()).mkdir("logs"));
    server.process().setArguments({"--port", "10002", "--log", "logs/server.log"});
    server.process().start();
    QFile log(server.workingDirectory() + "/logs/server.log");
    // Readiness is judged by the log file gaining content, with up to 20 s allowed for the server
    // to come up.
    QTRY_VERIFY_WITH_TIMEOUT(log.size() > 0, 20000);

    QWebSocket client;
    QSignalSpy welcomed(&client, &QWebSocket::textMessageReceived);
    client.open(QUrl("ws://127.0.0.1:10002/"));
    QVERIFY(welcomed.wait(10000));
    // The server's first text frame to a new client is the welcome naming its player id, which is
    // 1 for the first client.
    QCOMPARE(welcomed.first().first().toString(), QString("({clientPlayerId:1})"));
    client.close();
    QVERIFY(server.terminate());

    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    QVERIFY2(logged.contains(" Server is listening on port 10002 at all TCP devices\n"),
             logged.constData());
    QVERIFY(logged.contains(" Server to player 1: ({clientPlayerId:1})\n"));
    QVERIFY(logged.endsWith(" Stopped listening\n"));
    // When --log is given, no file appears under the default log name in the working directory.
    QVERIFY(!QFile::exists(server.workingDirectory() + "/grellow.log"));
}

void ServerOptionsTest::leavesOutSentMessagesWhenAsked() {
    ServerProcess server;
    server.process().setArguments({"--no-sent-log"});
    QVERIFY(server.start());
    TestClient client;
    QVERIFY(client.connectToServer());
    // Waiting for five messages makes sure the session is in play before the key is sent.
    QTRY_VERIFY(client.messages.size() >= 5); // welcome, trail snapshot, world updates
    client.send("spacedown");
    // Received messages are still logged under --no-sent-log; only the server's own sends are
    // dropped.
    QTRY_VERIFY(server.logMessages().contains("Player 1: spacedown"));
    client.close();
    QTRY_VERIFY(server.logMessages().contains("Player 1 disconnected"));
    QVERIFY(server.terminate());

    // The welcome's line, which names the player after its address, is left out with the rest.
    const QStringList messages = server.logMessages();
    const qsizetype connected = messages.indexOf("Client connected from 127.0.0.1");
    QVERIFY(connected >= 0);
    // value() returns an empty string past the end of the list, so a missing next line fails the
    // comparison instead of reading out of range.
    QCOMPARE(messages.value(connected + 1), QString("Player 1 connected"));
    for (const QString& message : messages)
        QVERIFY2(!message.startsWith("Server to player"), qPrintable(message));
}

// As in a container, whose output is collected by the platform.
void ServerOptionsTest::logsToStandardOutputForADash() {
    ServerProcess server;
    server.process().setArguments({"--log", "-"});
    server.process().start();
    // 10001 is the port the server listens on when no --port is given.
    QTRY_VERIFY_WITH_TIMEOUT(server.standardOutput().contains("Server is listening on port 10001"),
                             20000);
    QVERIFY(server.terminate());
    QVERIFY2(server.standardOutput().endsWith(" Stopped listening\n"),
             qPrintable(server.standardOutput()));
    // Logging to standard output must leave the working directory without any files.
    QVERIFY(QDir(server.workingDirectory()).isEmpty());
}

QTEST_GUILESS_MAIN(ServerOptionsTest)
#include "serveroptions_test.moc"
