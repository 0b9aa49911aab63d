#include "operations/agones.h"
#include "operations/log.h"
#include "operations/metrics.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// The SDK calls against a stand-in for the sidecar (its REST API as Agones documents it).
class AgonesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void readyOnceListeningThenHealthOnlyWhileStepsRun();
    void playersCounterAndAllocatedFollowThePlayers();
    void lateAndFailingSidecarIsCaughtUp();

private:
    void startSidecar(quint16 port, const QStringList& options = {});
    QStringList requests();
    QStringList requestsStartingWith(const QString& start);
    QByteArray logged() const;

    QTemporaryDir directory;
    QProcess sidecar;
    QStringList received;
    QTimer steps;
};

void AgonesTest::init() {
    configureLog(directory.filePath("grellow.log"), true);
    metrics() = Metrics();
    received.clear();
    connect(&steps, &QTimer::timeout,
            [] { metrics().lastStepEndMs = QDateTime::currentMSecsSinceEpoch(); });
}

void AgonesTest::cleanup() {
    steps.stop();
    steps.disconnect();
    sidecar.kill();
    sidecar.waitForFinished();
    QFile::remove(directory.filePath("grellow.log"));
}

void AgonesTest::startSidecar(quint16 port, const QStringList& options) {
    sidecar.start("/usr/bin/python3", QStringList{AGONES_SIDECAR_PATH, QString::number(port)} + options);
    QVERIFY(sidecar.waitForStarted());
}

QStringList AgonesTest::requests() {
    sidecar.waitForReadyRead(50);
    while (sidecar.canReadLine())
        received << QString::fromUtf8(sidecar.readLine()).trimmed();
    return received;
}

QStringList AgonesTest::requestsStartingWith(const QString& start) {
    return requests().filter(QRegularExpression("^" + QRegularExpression::escape(start)));
}

QByteArray AgonesTest::logged() const {
    QFile log(directory.filePath("grellow.log"));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

void AgonesTest::readyOnceListeningThenHealthOnlyWhileStepsRun() {
    const quint16 port = freePort();
    AgonesSdk sdk(port, {100ms, 1h});

    // The sidecar is not up yet, and the server does not listen yet: nothing to say.
    QTest::qWait(300);
    metrics().listening = true;
    // Ready fails while nobody answers, and is tried again.
    QTest::qWait(300);

    startSidecar(port);
    QTRY_VERIFY_WITH_TIMEOUT(!requests().isEmpty(), 10000);
    QCOMPARE(received.first(), QString("POST /ready application/json {}"));

    // Steps run: health follows, and Ready is not said again.
    steps.start(29);
    QTRY_VERIFY_WITH_TIMEOUT(requestsStartingWith("POST /health").size() >= 3, 10000);
    QCOMPARE(requestsStartingWith("POST /ready").size(), 1);
    QVERIFY(requestsStartingWith("POST /health").contains("POST /health application/json {}"));

    // The game stalls: no more health once the last step is over a second old.
    steps.stop();
    QTest::qWait(1300);
    const qsizetype whenStalled = requestsStartingWith("POST /health").size();
    QTest::qWait(600);
    QCOMPARE(requestsStartingWith("POST /health").size(), whenStalled);

    QVERIFY2(logged().contains("Agones: Ready"), logged().constData());
    QCOMPARE(logged().count("Agones: /ready failed"), 1);
}

// The counter as the SDK keeps it (count and capacity as strings, never above the capacity);
// Allocated with the first player, Ready again once empty for a while; Shutdown at the end.
void AgonesTest::playersCounterAndAllocatedFollowThePlayers() {
    const quint16 port = freePort();
    startSidecar(port);
    metrics().listening = true;
    metrics().playerCapacity = 5;
    steps.start(29);
    AgonesSdk sdk(port, {100ms, 2s});
    const QString patch = "PATCH /v1beta1/counters/players application/json ";

    QTRY_VERIFY_WITH_TIMEOUT(requests().contains(patch + R"({"count":"0","capacity":"5"})"), 10000);
    QVERIFY(requestsStartingWith("POST /allocate").isEmpty());

    metrics().playersConnected = 3;
    QTRY_VERIFY_WITH_TIMEOUT(requests().contains(patch + R"({"count":"3","capacity":"5"})"), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(requestsStartingWith("POST /allocate").size(), 1, 3000);

    // More connections than the cap (counted before the cap turns them away): the world is
    // full, and the SDK would refuse a count of 7 out of range.
    metrics().playersConnected = 7;
    QTRY_VERIFY_WITH_TIMEOUT(requests().contains(patch + R"({"count":"5","capacity":"5"})"), 3000);
    QVERIFY(!requests().join('\n').contains(R"("count":"7")"));

    metrics().playersConnected = 0;
    QTRY_COMPARE_WITH_TIMEOUT(requestsStartingWith(patch).size(), 4, 3000);
    QCOMPARE(requestsStartingWith(patch).last(), patch + R"({"count":"0","capacity":"5"})");
    // Unchanged numbers are not sent again. An allocated world that stays empty is Ready again,
    // for the fleet to scale away; a player brings it back to Allocated.
    QTest::qWait(300);
    QCOMPARE(requestsStartingWith(patch).size(), 4);
    QCOMPARE(requestsStartingWith("POST /ready").size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(requestsStartingWith("POST /ready").size(), 2, 5000);
    QCOMPARE(requestsStartingWith("POST /allocate").size(), 1);
    metrics().playersConnected = 1;
    QTRY_COMPARE_WITH_TIMEOUT(requestsStartingWith("POST /allocate").size(), 2, 3000);

    sdk.shutdown();
    QCOMPARE(requests().last(), QString("POST /shutdown application/json {}"));
    QVERIFY2(logged().contains("Agones: Allocated"), logged().constData());
    QVERIFY2(logged().contains("Agones: Shutdown"), logged().constData());
}

// A sidecar that starts late and then answers errors: every call is tried again until the
// counter holds the players.
void AgonesTest::lateAndFailingSidecarIsCaughtUp() {
    const quint16 port = freePort();
    metrics().listening = true;
    metrics().playerCapacity = 20;
    metrics().playersConnected = 2;
    steps.start(29);
    AgonesSdk sdk(port, {100ms, 1h});

    QTest::qWait(500);
    startSidecar(port, {"--fail", "6"});
    QNetworkAccessManager network;
    const QUrl counterUrl(QString("http://127.0.0.1:%1/v1beta1/counters/players").arg(port));
    QTRY_VERIFY_WITH_TIMEOUT(requestsStartingWith("POST /allocate").size() >= 1 &&
                                 requestsStartingWith("PATCH").size() >= 1,
                             10000);
    QByteArray counter;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QNetworkReply* reply = network.get(QNetworkRequest(counterUrl));
            QSignalSpy done(reply, &QNetworkReply::finished);
            done.wait(2000);
            counter = reply->readAll();
            reply->deleteLater();
            return counter == R"({"name": "players", "count": "2", "capacity": "20"})";
        }(),
        10000);
    QTRY_VERIFY_WITH_TIMEOUT(logged().contains("Agones: Allocated"), 5000);
    QVERIFY2(logged().contains("Agones: /ready failed"), logged().constData());
}

QTEST_GUILESS_MAIN(AgonesTest)
#include "agones_test.moc"
