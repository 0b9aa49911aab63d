/*
 * Places a player in a world of an Agones fleet. place chooses between following a world named in
 * a friend's link and asking the Allocator Service for any world. follow reads the named world's
 * /status and falls back to allocate, with a notice saying why, when that world is not ready or
 * gives no usable answer. allocate posts the body built by allocationRequest and hands the
 * server's name, with its URL from the template, to done. Each path ends with done being called
 * from a reply's finished handler.
 */
#include "agonesallocator.h"

#include "lobbylog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslKey>

namespace {

// The allocator answers within a second when it has a world, and a player waits for this one.
constexpr int allocationTimeoutMs = 5000;
// The named world's /status gets less time than an allocation, since a failed status read still
// leads on to an allocation.
constexpr int statusTimeoutMs = 2000;
// The Allocator Service's answer when nothing matches the selectors.
constexpr int nothingFits = 429;

// The PEM text is read as an RSA key first and then as an EC key; nullopt when the file cannot be
// opened or neither reading gives a key.
std::optional<QSslKey> readKey(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray pem = file.readAll();
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec}) {
        QSslKey key(pem, algorithm);
        if (!key.isNull())
            return key;
    }
    return std::nullopt;
}

// The fleet's worlds in one state; the players counter's selector only where it says something.
QJsonObject selector(const QString& fleet, const char* state, qint64 minimumFreeSeats) {
    QJsonObject selector{{"matchLabels", QJsonObject{{"agones.dev/fleet", fleet}}},
                         {"gameServerState", state}};
    // minAvailable goes out as a decimal string, so 2 becomes "2"; zero or less leaves the counter
    // out, which is how the READY selector asks for no free seats.
    if (minimumFreeSeats > 0)
        selector.insert("counters", QJsonObject{{"players", QJsonObject{{"minAvailable",
                                                                          QString::number(
                                                                              minimumFreeSeats)}}}});
    return selector;
}

} // namespace

QJsonObject allocationRequest(const QString& nameSpace, const QString& fleet,
                              qint64 minimumFreeSeats) {
    // The selectors are tried in order, so a READY world is taken, and becomes Allocated, only
    // when no ALLOCATED world has enough free seats.
    return {{"namespace", nameSpace},
            {"gameServerSelectors",
             QJsonArray{selector(fleet, "ALLOCATED", minimumFreeSeats), selector(fleet, "READY", 0)}},
            {"scheduling", "Packed"},
            // Ascending puts the least capacity free first: players fill a world before the next.
            {"priorities",
             QJsonArray{QJsonObject{{"type", "Counter"}, {"key", "players"}, {"order", "Ascending"}}}}};
}

// An answer that is not JSON, has no gameServerName, or names something isWorldName rejects gives
// an empty string, which allocate treats as a failed allocation.
QString allocatedName(const QByteArray& answer) {
    const QString name =
        QJsonDocument::fromJson(answer).object().value(QLatin1String("gameServerName")).toString();
    return isWorldName(name) ? name : QString();
}

AgonesAllocator* AgonesAllocator::create(const AgonesOptions& options, QString& error,
                                         QObject* parent) {
    // In insecure mode the default configuration is kept but never used, because allocate sets it
    // on a request only over TLS.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!options.insecure) {
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(options.certificatePath);
        const std::optional<QSslKey> key = readKey(options.keyPath);
        if (certificates.isEmpty() || !key) {
            error = QStringLiteral("cannot read the client certificate %1 or its key %2")
                        .arg(options.certificatePath, options.keyPath);
            return nullptr;
        }
        // Only the first certificate in the file is sent as the client's own.
        tls.setLocalCertificate(certificates.first());
        tls.setPrivateKey(*key);
        // Without a CA path, the default CA set is what the service's certificate is checked
        // against.
        if (!options.caPath.isEmpty()) {
            const QList<QSslCertificate> authorities = QSslCertificate::fromPath(options.caPath);
            if (authorities.isEmpty()) {
                error = QStringLiteral("cannot read the CA certificate %1").arg(options.caPath);
                return nullptr;
            }
            tls.setCaCertificates(authorities);
        }
    }
    return new AgonesAllocator(options, tls, parent);
}

AgonesAllocator::AgonesAllocator(const AgonesOptions& options, const QSslConfiguration& tls,
                                 QObject* parent)
    : QObject(parent)
    , options(options)
    , tls(tls)
    , network(new QNetworkAccessManager(this)) {
    // The service is reached directly, as its certificate names it.
    network->setProxy(QNetworkProxy::NoProxy);
}

QUrl AgonesAllocator::urlOf(const QString& world) const {
    return QUrl(QString(options.urlTemplate).replace(QStringLiteral("{name}"), world));
}

void AgonesAllocator::place(const QString& asked, const QString& refused, const Done& done) {
    // An empty name means there is no link to follow: a plain allocation with no notice. A world
    // just refused is reported full, and a name isWorldName rejects is reported not running; both
    // then allocate elsewhere.
    if (asked.isEmpty())
        allocate(QString(), done);
    else if (asked == refused || !isWorldName(asked))
        allocate(unavailableNotice(asked, asked == refused ? Unavailable::Full
                                                           : Unavailable::NotRunning),
                 done);
    else
        follow(asked, done);
}

// The world's own word on its room, asked where a browser would reach it.
void AgonesAllocator::follow(const QString& asked, const Done& done) {
    QNetworkRequest request(statusUrlOf(urlOf(asked)));
    request.setTransferTimeout(statusTimeoutMs);
    QNetworkReply* reply = network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, asked, done] {
        // deleteLater rather than delete, because the reply is still emitting finished while this
        // handler runs.
        reply->deleteLater();
        const QJsonObject status = QJsonDocument::fromJson(reply->readAll()).object();
        // Answered means no network error, HTTP 200 and a boolean ready field. A world that
        // answers but is not ready counts as full; any other outcome counts as not running.
        const bool answered = reply->error() == QNetworkReply::NoError &&
                              reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 &&
                              status.value(QLatin1String("ready")).isBool();
        if (answered && status.value(QLatin1String("ready")).toBool()) {
            done(Placement{asked, urlOf(asked), QString()});
            return;
        }
        allocate(unavailableNotice(asked, answered ? Unavailable::Full : Unavailable::NotRunning),
                 done);
    });
}

void AgonesAllocator::allocate(const QString& notice, const Done& done) {
    QUrl url = options.allocator;
    // The path is set here, which is why the command line takes the allocator's URL only as
    // scheme, host and port.
    url.setPath(QStringLiteral("/gameserverallocation"));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(allocationTimeoutMs);
    if (!options.insecure)
        request.setSslConfiguration(tls);
    const QByteArray body = QJsonDocument(allocationRequest(options.nameSpace, options.fleet,
                                                            options.minimumFreeSeats))
                                .toJson(QJsonDocument::Compact);
    QNetworkReply* reply = network->post(request, body);
    connect(reply, &QNetworkReply::finished, this, [this, reply, notice, done] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString name = status == 200 ? allocatedName(reply->readAll()) : QString();
        if (!name.isEmpty()) {
            done(Placement{name, urlOf(name), notice});
            return;
        }
        // A 429 means no world matched the selectors and is expected, so it is not logged; every
        // failure, logged or not, reaches done as nullopt.
        if (status != nothingFits)
            writeLobbyLog(QStringLiteral("Agones: allocation failed: %1")
                              .arg(status == 200 ? QStringLiteral("no game server named in the answer")
                                                 : reply->errorString()));
        done(std::nullopt);
    });
}
