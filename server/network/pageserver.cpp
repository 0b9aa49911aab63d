#include "network/pageserver.h"

#include "operations/metrics.h"
#include "operations/metricstext.h"
#include "websocket/requesthead.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

const QString resourceRoot = QStringLiteral(":/client");

// The page runs only its own files and talks only to game servers over WebSocket.
const QByteArray securityHeaders =
    "X-Content-Type-Options: nosniff\r\n"
    "Content-Security-Policy: default-src 'self'; connect-src 'self' ws: wss:\r\n";

QByteArray contentType(const QString& suffix) {
    static const QHash<QString, QByteArray> types = {
        {"html", "text/html; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"ico", "image/x-icon"},
    };
    return types.value(suffix, "application/octet-stream");
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 503:
        return "Service Unavailable";
    }
    return "Error";
}

PageServer::Answer respond(int status, const QByteArray& extraHeaders = {},
                           const QByteArray& body = {}, bool withBody = true) {
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                       "\r\nContent-Length: " + QByteArray::number(body.size()) +
                       "\r\nConnection: close\r\n" + extraHeaders + "\r\n";
    if (withBody)
        bytes += body;
    return {status, bytes};
}

// Figures of this moment: never kept by a cache on the way.
const QByteArray liveTextHeaders = "Cache-Control: no-store\r\nContent-Type: ";

PageServer::Answer probe(bool passed, const QByteArray& failure, bool withBody) {
    PageServer::Answer answer =
        respond(passed ? 200 : 503, liveTextHeaders + "text/plain; charset=utf-8\r\n",
                passed ? "ok\n" : failure, withBody);
    answer.logRequest = false;
    return answer;
}

PageServer::Answer health(bool withBody) {
    return probe(metrics().isHealthy(QDateTime::currentMSecsSinceEpoch()),
                 "the game is not running\n", withBody);
}

PageServer::Answer readiness(bool withBody) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const Metrics& m = metrics();
    return probe(m.isReady(now),
                 m.isHealthy(now) ? "the server is full\n" : "the game is not running\n", withBody);
}

PageServer::Answer metricsPage(bool withBody) {
    PageServer::Answer answer =
        respond(200, liveTextHeaders + "text/plain; version=0.0.4; charset=utf-8\r\n",
                prometheusText(metrics(), readProcessFigures()), withBody);
    answer.logRequest = false;
    return answer;
}

} // namespace

PageServer::PageServer() {
    QDirIterator files(resourceRoot, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = file.readAll();
        const QByteArray etag =
            '"' + QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex().left(16) +
            '"';
        const QByteArray path = file.fileName().mid(resourceRoot.size()).toUtf8();
        pages.insert(path, {content, contentType(QFileInfo(file).suffix()), etag});
    }
    if (pages.contains("/index.html"))
        pages.insert("/", pages.value("/index.html"));
}

PageServer::Answer PageServer::answer(const RequestHead& head, Scope scope) const {
    const QList<QByteArray> request = head.requestLine().split(' ');
    if (request.size() != 3 || !request[2].startsWith("HTTP/1."))
        return respond(400);
    const QByteArray& method = request[0];
    if (method != "GET" && method != "HEAD")
        return respond(405, "Allow: GET, HEAD\r\n");

    const qsizetype query = request[1].indexOf('?');
    const QByteArray path = query < 0 ? request[1] : request[1].left(query);
    if (path == "/healthz")
        return health(method == "GET");
    if (path == "/readyz")
        return readiness(method == "GET");
    if (path == "/metrics" && scope != Scope::GameWithoutMetrics)
        return metricsPage(method == "GET");
    if (scope == Scope::Monitoring)
        return respond(404);
    const auto page = pages.constFind(path);
    if (page == pages.cend())
        return respond(404);

    // The files change only with the executable, so browsers may keep them but must ask
    // whether they are still current.
    const QByteArray headers = "Content-Type: " + page->type +
                               "\r\nCache-Control: no-cache\r\nETag: " + page->etag + "\r\n" +
                               securityHeaders;
    if (head.value("if-none-match") == page->etag)
        return respond(304, headers, page->content, false);
    return respond(200, headers, page->content, method == "GET");
}
