#include "operations/agones.h"
#include "operations/log.h"
#include "operations/metrics.h"

#include <QDateTime>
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
    void readyOnceListeningThenHealthOnlyWhileStepsRun();

private:
    QStringList requests(QProcess& sidecar);
    QStringList received;
};

QStringList AgonesTest::requests(QProcess& sidecar) {
    while (sidecar.canReadLine())
        received << QString::fromUtf8(sidecar.readLine()).trimmed();
    return received;
}

void AgonesTest::readyOnceListeningThenHealthOnlyWhileStepsRun() {
    QTemporaryDir directory;
    configureLog(directory.filePath("grellow.log"), true);
    const quint16 port = freePort();
    AgonesSdk sdk(port, 100ms);

    // The sidecar is not up yet, and the server does not listen yet: nothing to say.
    QTest::qWait(300);
    metrics().listening = true;
    // Ready fails while nobody answers, and is tried again.
    QTest::qWait(300);

    QProcess sidecar;
    sidecar.start("/usr/bin/python3", {AGONES_SIDECAR_PATH, QString::number(port)});
    QVERIFY(sidecar.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT((sidecar.waitForReadyRead(50), !requests(sidecar).isEmpty()), 10000);
    QCOMPARE(received.first(), QString("POST /ready application/json {}"));

    // Steps run: health follows, and Ready is not said again.
    QTimer steps;
    connect(&steps, &QTimer::timeout,
            [] { metrics().lastStepEndMs = QDateTime::currentMSecsSinceEpoch(); });
    steps.start(29);
    QTRY_VERIFY_WITH_TIMEOUT((sidecar.waitForReadyRead(50), requests(sidecar).size() >= 4), 10000);
    for (const QString& request : received.mid(1))
        QCOMPARE(request, QString("POST /health application/json {}"));

    // The game stalls: no more health once the last step is over a second old.
    steps.stop();
    QTest::qWait(1300);
    const qsizetype whenStalled = requests(sidecar).size();
    QTest::qWait(600);
    sidecar.waitForReadyRead(50);
    QCOMPARE(requests(sidecar).size(), whenStalled);

    sidecar.kill();
    sidecar.waitForFinished();
    QFile log(directory.filePath("grellow.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    QVERIFY2(logged.contains("Agones: /ready failed"), logged.constData());
    QVERIFY2(logged.contains("Agones: Ready"), logged.constData());
    QCOMPARE(logged.count("Agones: /ready failed"), 1);
}

QTEST_GUILESS_MAIN(AgonesTest)
#include "agones_test.moc"
