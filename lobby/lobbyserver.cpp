#include "lobbyserver.h"

#include "lobbylog.h"
#include "placement.h"
#include "network/pagehttp.h"
#include "websocket/requesthead.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace {

// As at a world's door: a browser's head is well under 2 KiB and comes within a round trip.
constexpr qint64 maximumHeadSize = 8 * 1024;
constexpr int headDeadlineMs = 2000;
// Every page load opens a few connections, each answered at once; more than this at a time is
// not players but someone knocking.
constexpr int maximumOpen = 1024;
// An answer that waits on the Allocator Service waits no longer than this.
constexpr int answerDeadlineMs = 10000;

const QByteArray jsonHeaders = "Cache-Control: no-store\r\nContent-Type: application/json\r\n";

QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray whereAnswer(const std::optional<Placement>& placement, bool withBody) {
    if (!placement)
        return httpAnswer(503, jsonHeaders,
                          json({{"full", true}, {"message", "Every world is full"}}), withBody);
    QJsonObject body{{"world", placement->world},
                     {"url", placement->url.toString(QUrl::FullyEncoded)}};
    if (!placement->notice.isEmpty())
        body.insert("notice", placement->notice);
    return httpAnswer(200, jsonHeaders, json(body), withBody);
}

// A name that is not a world's is passed on as it is, to be told that no such world runs.
QString queryValue(const QUrlQuery& query, const char* key) {
    return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

} // namespace

LobbyServer::LobbyServer(Placer& placer, QObject* parent)
    : QObject(parent)
    , placer(placer)
    , server(new QTcpServer(this)) {
    connect(server, &QTcpServer::newConnection, this, &LobbyServer::onNewConnection);
}

bool LobbyServer::listen(const ListenAddress& address) {
    if (server->listen(address.address, address.port))
        return true;
    lastError = server->errorString();
    return false;
}

void LobbyServer::onNewConnection() {
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        if (open >= maximumOpen) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++open;
        connect(socket, &QObject::destroyed, this, [this] { --open; });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, &QTcpSocket::abort);
        deadline->start(headDeadlineMs);
        connect(socket, &QTcpSocket::readyRead, this,
                [this, socket, deadline] { inspect(socket, deadline); });
    }
}

// Once the head is whole, the same deadline bounds the answer.
void LobbyServer::inspect(QTcpSocket* socket, QTimer* deadline) {
    const QByteArray buffered = socket->peek(maximumHeadSize);
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffered.size() >= maximumHeadSize)
            socket->abort();
        return;
    }
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    deadline->start(answerDeadlineMs);
    answer(socket, RequestHead(socket->read(end + 4)));
}

void LobbyServer::answer(QTcpSocket* socket, const RequestHead& head) {
    const PageRequest request = readPageRequest(head);
    QByteArray bytes;
    if (request.refusal != 0) {
        bytes = refusalAnswer(request.refusal);
    } else if (request.path == "/where") {
        answerWhere(socket, request.query, request.withBody);
        return;
    } else if (request.path == "/healthz") {
        bytes = httpAnswer(200, "Cache-Control: no-store\r\nContent-Type: text/plain\r\n", "ok\n",
                           request.withBody);
    } else {
        const std::optional<PageAnswer> file = files.answer(request, head);
        bytes = file ? file->bytes : httpAnswer(404);
    }
    socket->write(bytes);
    socket->disconnectFromHost();
}

// The answer may come later, by when the browser may have gone.
void LobbyServer::answerWhere(QTcpSocket* socket, const QByteArray& query, bool withBody) {
    const QUrlQuery items(QString::fromLatin1(query));
    QPointer<QTcpSocket> waiting(socket);
    placer.place(queryValue(items, "world"), queryValue(items, "refused"),
                 [waiting, withBody](const std::optional<Placement>& placement) {
                     if (!waiting)
                         return;
                     waiting->write(whereAnswer(placement, withBody));
                     waiting->disconnectFromHost();
                 });
}
