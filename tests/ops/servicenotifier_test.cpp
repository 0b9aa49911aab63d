#include "operations/metrics.h"
#include "operations/servicenotifier.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// What systemd hears from a Type=notify service: READY=1, WATCHDOG=1 while the game runs and only
// then, STOPPING=1; on a socket named by path or in the abstract namespace.
class ServiceNotifierTest : public QObject {
    Q_OBJECT

private slots:
    void tellsTheServiceManager_data();
    void tellsTheServiceManager();
};

namespace {

// systemd's end of the conversation: a datagram socket bound to the name.
class Listener {
public:
    explicit Listener(const QByteArray& name) {
        descriptor = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
        if (name.startsWith('@'))
            address.sun_path[0] = '\0';
        bound = ::bind(descriptor, reinterpret_cast<sockaddr*>(&address),
                       static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                              static_cast<size_t>(name.size()))) == 0;
    }
    ~Listener() { ::close(descriptor); }

    // Every datagram that has arrived since the last call.
    QList<QByteArray> received() {
        QList<QByteArray> datagrams;
        char buffer[512];
        ssize_t size;
        while ((size = ::recv(descriptor, buffer, sizeof buffer, 0)) > 0)
            datagrams << QByteArray(buffer, size);
        return datagrams;
    }

    bool bound = false;

private:
    int descriptor;
};

void markGameRunning(bool running) {
    metrics().listening = running;
    metrics().lastStepEndMs = running ? QDateTime::currentMSecsSinceEpoch() : 0;
}

} // namespace

void ServiceNotifierTest::tellsTheServiceManager_data() {
    QTest::addColumn<bool>("abstract");
    QTest::addRow("a path") << false;
    QTest::addRow("an abstract name") << true;
}

void ServiceNotifierTest::tellsTheServiceManager() {
    QFETCH(bool, abstract);
    QTemporaryDir directory;
    const QByteArray name = abstract ? "@grellow-notify-" + QByteArray::number(::getpid())
                                     : directory.filePath("notify").toLocal8Bit();
    Listener systemd(name);
    QVERIFY(systemd.bound);
    markGameRunning(false);
    ServiceNotifier notifier(name, std::chrono::milliseconds(20));

    notifier.ready();
    QList<QByteArray> heard;
    QTRY_VERIFY(!(heard += systemd.received()).isEmpty());
    QVERIFY2(heard.first().split('\n').contains("READY=1"), heard.first().constData());
    QTest::qWait(100);
    QVERIFY2(systemd.received().isEmpty(), "no watchdog while the game does not run");

    markGameRunning(true);
    heard.clear();
    QTRY_VERIFY((heard += systemd.received()).contains("WATCHDOG=1"));

    notifier.stopping();
    // A local datagram is there as soon as it is sent.
    heard = systemd.received();
    QVERIFY(!heard.isEmpty());
    QVERIFY(heard.last().split('\n').contains("STOPPING=1"));
    QTest::qWait(100);
    QVERIFY2(systemd.received().isEmpty(), "no watchdog once stopping");
    markGameRunning(false);
}

QTEST_GUILESS_MAIN(ServiceNotifierTest)
#include "servicenotifier_test.moc"
