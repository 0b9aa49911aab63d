/*
 * Runs the lobby binary in Agones mode against a Python script that answers the allocator's REST
 * calls over mutual TLS, with certificates that a shell script makes in a temporary directory.
 * initTestCase makes the certificates, starts the script with a state file, reads the script's two
 * ports from its output and then starts the lobby. Each allocates row rewrites that state file,
 * asks the lobby's /where and then checks the script's stdout for requests of the wrong shape. A
 * second lobby, given a different CA, must fail every allocation.
 */
#include "httpget.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

// The real lobby in Agones mode against a stand-in of the Allocator Service written from its
// documented REST shapes, over mutual TLS with certificates made for the test. No cluster runs
// here.
class LobbyAgonesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void allocates_data();
    void allocates();
    void refusesAnAllocatorItCannotTrust();

private:
    // Starts a lobby on the given port that uses ca as its Agones CA, the client key pair from the
    // test directory and a world URL template pointing at statusPort. Returns true once /where
    // gets any nonzero status within 20 seconds, so a lobby answering 503 still counts as started.
    bool startLobby(QProcess& lobby, const QString& ca, quint16 port);
    QTemporaryDir directory;
    QProcess allocator;
    QProcess lobby;
    quint16 allocatorPort = 0;
    quint16 statusPort = 0;
    quint16 lobbyPort = 0;
};

namespace {

// Listens on port 0 so the system picks a free loopback port; the probe closes when it leaves
// scope, which leaves the port open for a process to take.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

QUrl whereUrl(quint16 port, const QString& query) {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/where%2").arg(port).arg(query));
}

} // namespace

void LobbyAgonesTest::initTestCase() {
    // The certificate script must exit 0 before anything else starts, because every file passed
    // below, and other-ca.pem, is read from its directory.
    QCOMPARE(QProcess::execute("bash", {CERTIFICATES_SCRIPT, directory.path()}), 0);
    QFile state(directory.filePath("state.json"));
    QVERIFY(state.open(QIODevice::WriteOnly));
    state.write("{}");
    state.close();
    allocator.start("python3", {"-B", AGONES_ALLOCATOR_PATH, state.fileName(),
                                directory.filePath("server.pem"), directory.filePath("server.key"),
                                directory.filePath("ca.pem")});
    // The script prints its listening port as the last word of its first line and its status port
    // as the last word of its second; each read waits for a whole line.
    QTRY_VERIFY_WITH_TIMEOUT(allocator.canReadLine(), 30000);
    allocatorPort = static_cast<quint16>(allocator.readLine().split(' ').last().trimmed().toUInt());
    QTRY_VERIFY_WITH_TIMEOUT(allocator.canReadLine(), 10000);
    statusPort = static_cast<quint16>(allocator.readLine().split(' ').last().trimmed().toUInt());
    lobbyPort = freePort();
    QVERIFY(startLobby(lobby, directory.filePath("ca.pem"), lobbyPort));
}

bool LobbyAgonesTest::startLobby(QProcess& process, const QString& ca, quint16 port) {
    process.start(GRELLOW_LOBBY_PATH,
                  {"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--agones-allocator",
                   QStringLiteral("https://127.0.0.1:%1").arg(allocatorPort), "--agones-fleet",
                   "worlds", "--agones-cert", directory.filePath("client.pem"), "--agones-key",
                   directory.filePath("client.key"), "--agones-ca", ca, "--agones-url-template",
                   QStringLiteral("ws://127.0.0.1:%1/{name}/").arg(statusPort)});
    return process.waitForStarted() &&
           QTest::qWaitFor([&] { return httpGet(whereUrl(port, "")).status != 0; }, 20000);
}

void LobbyAgonesTest::cleanupTestCase() {
    for (QProcess* process : {&lobby, &allocator}) {
        process->kill();
        process->waitForFinished();
    }
}

void LobbyAgonesTest::allocates_data() {
    QTest::addColumn<QByteArray>("servers");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("world"); // empty: every world is full
    QTest::addColumn<QString>("notice");
    // Builds one JSON member of the state file with a fixed capacity of 20; for example,
    // server("b", "Allocated", 17) gives
    // "b":{"fleet":"worlds","state":"Allocated","count":17,"capacity":20}.
    const auto server = [](const char* name, const char* state, int count, const char* fleet = "worlds") {
        return QByteArray("\"") + name + "\":{\"fleet\":\"" + fleet + "\",\"state\":\"" + state +
               "\",\"count\":" + QByteArray::number(count) + ",\"capacity\":20}";
    };
    const auto servers = [](const QList<QByteArray>& list) { return '{' + list.join(',') + '}'; };
    QTest::newRow("the fullest allocated world with room")
        << servers({server("a", "Allocated", 5), server("b", "Allocated", 17), server("c", "Ready", 0)})
        << "" << "b" << "";
    // b has 19 of 20 seats taken, so one seat is free, which is below the lobby's default of two.
    // The emptier a is chosen instead.
    QTest::newRow("an allocated world needs a margin free")
        << servers({server("a", "Allocated", 5), server("b", "Allocated", 19), server("c", "Ready", 0)})
        << "" << "a" << "";
    QTest::newRow("a Ready world when no allocated one has room")
        << servers({server("b", "Allocated", 19), server("c", "Ready", 0)}) << "" << "c" << "";
    // d is Ready but belongs to fleet other, not the worlds fleet the lobby asks for, so no server
    // fits.
    QTest::newRow("nothing fits")
        << servers({server("b", "Allocated", 20), server("d", "Ready", 0, "other")}) << "" << ""
        << "";
    // A friend's link is followed to b at 19 of 20, although the margin keeps b out of a choice
    // nobody asked for.
    QTest::newRow("a friend's world with room")
        << servers({server("a", "Allocated", 5), server("b", "Allocated", 19)}) << "?world=b" << "b"
        << "";
    QTest::newRow("a friend's world full")
        << servers({server("a", "Allocated", 5), server("b", "Allocated", 20)}) << "?world=b" << "a"
        << "World b is full";
    QTest::newRow("a friend's world gone")
        << servers({server("a", "Allocated", 5)}) << "?world=zz" << "a"
        << "World zz is not running";
}

void LobbyAgonesTest::allocates() {
    QFETCH(QByteArray, servers);
    QFETCH(QString, query);
    QFETCH(QString, world);
    QFETCH(QString, notice);
    QFile state(directory.filePath("state.json"));
    QVERIFY(state.open(QIODevice::WriteOnly));
    // Overwriting the file the script was started with changes the game servers for each row
    // without restarting the script.
    state.write(servers);
    state.close();

    const HttpAnswer answer = httpGet(whereUrl(lobbyPort, query));
    const QJsonObject json = QJsonDocument::fromJson(answer.body).object();
    // An empty world column means every world is full, and the body must hold exactly these two
    // keys.
    if (world.isEmpty()) {
        QCOMPARE(answer.status, 503);
        QCOMPARE(json, QJsonObject({{"full", true}, {"message", "Every world is full"}}));
    } else {
        QCOMPARE(answer.status, 200);
        QCOMPARE(json.value("world").toString(), world);
        // The url comes from the lobby's template, with {name} replaced by the chosen world.
        QCOMPARE(json.value("url").toString(),
                 QStringLiteral("ws://127.0.0.1:%1/%2/").arg(statusPort).arg(world));
        QCOMPARE(json.value("notice").toString(), notice);
    }
    // The stand-in prints every request that is not of the documented shape.
    QVERIFY2(!allocator.readAllStandardOutput().contains("bad request"), "request shape");
}

// A service whose certificate the given CA did not sign is not asked.
void LobbyAgonesTest::refusesAnAllocatorItCannotTrust() {
    QProcess untrusting;
    const quint16 port = freePort();
    QVERIFY(startLobby(untrusting, directory.filePath("other-ca.pem"), port));
    // The lobby still answers, but it cannot place anyone once the allocator's certificate fails
    // its check.
    QCOMPARE(httpGet(whereUrl(port, "")).status, 503);
    // readAllStandardOutput drains what it returns, so the output is gathered across polls and
    // shown as the failure message.
    QByteArray output;
    QTRY_VERIFY2_WITH_TIMEOUT((output += untrusting.readAllStandardOutput())
                                  .contains("Agones: allocation failed"),
                              output.constData(), 10000);
    untrusting.kill();
    untrusting.waitForFinished();
}

QTEST_GUILESS_MAIN(LobbyAgonesTest)
#include "lobbyagones_test.moc"
