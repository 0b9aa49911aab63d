#include "operations/agones.h"

#include "operations/log.h"
#include "operations/metrics.h"

#include <QDateTime>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>

namespace {

// Agones checks health every few seconds (periodSeconds, 5 by default), and the allocator should
// learn of a player within about a second, as the SDK itself passes counters on once a second.
constexpr std::chrono::milliseconds defaultTick(500);
// Long enough for players between two rounds or a restart of the page not to lose the world.
constexpr std::chrono::milliseconds defaultEmptyBeforeReady(60000);
// The sidecar answers at once; one that does not is as good as absent.
constexpr std::chrono::milliseconds requestTimeout(1500);

} // namespace

AgonesSdk* AgonesSdk::fromEnvironment(QObject* parent) {
    if (!qEnvironmentVariableIsSet("AGONES_SDK_HTTP_PORT"))
        return nullptr;
    bool ok = false;
    const uint port = qEnvironmentVariable("AGONES_SDK_HTTP_PORT").toUInt(&ok);
    if (!ok || port == 0 || port > 65535) {
        writeLog(QStringLiteral("Agones: AGONES_SDK_HTTP_PORT is not a port: %1")
                     .arg(qEnvironmentVariable("AGONES_SDK_HTTP_PORT")));
        return nullptr;
    }
    return new AgonesSdk(static_cast<quint16>(port), {defaultTick, defaultEmptyBeforeReady}, parent);
}

AgonesSdk::AgonesSdk(quint16 port, Timing timing, QObject* parent)
    : QObject(parent)
    , port(port)
    , emptyBeforeReady(timing.emptyBeforeReady)
    , network(new QNetworkAccessManager(this))
    , timer(new QTimer(this)) {
    // The sidecar is on this host: no proxy from the environment may stand between.
    network->setProxy(QNetworkProxy::NoProxy);
    connect(timer, &QTimer::timeout, this, &AgonesSdk::onTick);
    timer->start(timing.tick);
}

void AgonesSdk::onTick() {
    tellLifecycle();
    if (ready)
        tellPlayers();
}

void AgonesSdk::tellLifecycle() {
    if (lifecycle.pending)
        return;
    if (!ready) {
        if (metrics().listening)
            send(lifecycle, "POST", QStringLiteral("/ready"), QByteArrayLiteral("{}"), [this] {
                writeLog(QStringLiteral("Agones: Ready"));
                ready = true;
            });
    } else if (metrics().isHealthy(QDateTime::currentMSecsSinceEpoch())) {
        // Health is liveness: a full server is healthy, and Agones must not replace it.
        send(lifecycle, "POST", QStringLiteral("/health"), QByteArrayLiteral("{}"), [] {});
    }
}

void AgonesSdk::tellPlayers() {
    // The SDK refuses a count above the capacity (OUT_OF_RANGE); a world at its cap is full, which
    // is what the allocator needs to know.
    const PlayersCounter now{std::min(metrics().playersConnected, metrics().playerCapacity),
                             metrics().playerCapacity};
    if (!counter.pending && now != told) {
        // The SDK's REST gateway takes 64-bit numbers as strings.
        const QByteArray body = QStringLiteral(R"({"count":"%1","capacity":"%2"})")
                                    .arg(now.count)
                                    .arg(now.capacity)
                                    .toLatin1();
        send(counter, "PATCH", QStringLiteral("/v1beta1/counters/players"), body,
             [this, now] { told = now; });
    }
    if (allocation.pending)
        return;
    if (metrics().playersConnected > 0) {
        empty.invalidate();
        if (!allocated)
            send(allocation, "POST", QStringLiteral("/allocate"), QByteArrayLiteral("{}"), [this] {
                writeLog(QStringLiteral("Agones: Allocated"));
                allocated = true;
            });
    } else if (allocated) {
        if (!empty.isValid())
            empty.start();
        else if (empty.elapsed() >= emptyBeforeReady.count())
            send(allocation, "POST", QStringLiteral("/ready"), QByteArrayLiteral("{}"), [this] {
                writeLog(QStringLiteral("Agones: Ready again, without players"));
                allocated = false;
                empty.invalidate();
            });
    }
}

void AgonesSdk::shutdown() {
    timer->stop();
    Call call;
    QNetworkReply* reply =
        send(call, "POST", QStringLiteral("/shutdown"), QByteArrayLiteral("{}"),
             [] { writeLog(QStringLiteral("Agones: Shutdown")); });
    QEventLoop answered;
    connect(reply, &QNetworkReply::finished, &answered, &QEventLoop::quit);
    answered.exec();
}

QNetworkReply* AgonesSdk::send(Call& call, const QByteArray& verb, const QString& path,
                               const QByteArray& body, std::function<void()> onSuccess) {
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(static_cast<int>(requestTimeout.count()));
    QNetworkReply* reply = network->sendCustomRequest(request, verb, body);
    call.pending = true;
    connect(reply, &QNetworkReply::finished, this, [&call, reply, path, onSuccess] {
        reply->deleteLater();
        call.pending = false;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status == 200) {
            call.failureLogged = false;
            onSuccess();
            return;
        }
        // Once per run of failures: the sidecar often starts after the game server.
        if (!call.failureLogged)
            writeLog(QStringLiteral("Agones: %1 failed (%2); trying again")
                         .arg(path, reply->errorString()));
        call.failureLogged = true;
    });
    return reply;
}
