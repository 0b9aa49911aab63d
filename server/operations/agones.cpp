#include "operations/agones.h"

#include "operations/log.h"
#include "operations/metrics.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

// Agones checks health every few seconds (periodSeconds, 5 by default); telling it twice as often
// keeps one lost request from counting as a failure.
constexpr std::chrono::milliseconds defaultTick(2000);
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
    return new AgonesSdk(static_cast<quint16>(port), defaultTick, parent);
}

AgonesSdk::AgonesSdk(quint16 port, std::chrono::milliseconds tick, QObject* parent)
    : QObject(parent)
    , port(port)
    , network(new QNetworkAccessManager(this))
    , timer(new QTimer(this)) {
    // The sidecar is on this host: no proxy from the environment may stand between.
    network->setProxy(QNetworkProxy::NoProxy);
    connect(timer, &QTimer::timeout, this, &AgonesSdk::onTick);
    timer->start(tick);
}

void AgonesSdk::onTick() {
    if (requestPending)
        return;
    if (!ready) {
        if (metrics().listening)
            post(QStringLiteral("/ready"));
    } else if (metrics().isHealthy(QDateTime::currentMSecsSinceEpoch())) {
        // Health is liveness: a full server is healthy, and Agones must not replace it.
        post(QStringLiteral("/health"));
    }
}

void AgonesSdk::post(const QString& path) {
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(static_cast<int>(requestTimeout.count()));
    QNetworkReply* reply = network->post(request, QByteArrayLiteral("{}"));
    requestPending = true;
    connect(reply, &QNetworkReply::finished, this, [this, reply, path] {
        reply->deleteLater();
        requestPending = false;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status == 200) {
            failureLogged = false;
            if (!ready)
                writeLog(QStringLiteral("Agones: Ready"));
            ready = true;
            return;
        }
        // Once per run of failures: the sidecar often starts after the game server.
        if (!failureLogged)
            writeLog(QStringLiteral("Agones: %1 failed (%2); trying again")
                         .arg(path, reply->errorString()));
        failureLogged = true;
    });
}
