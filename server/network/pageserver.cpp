/*
 * Routes one request head to its answer. A request line that readPageRequest refuses gets its
 * refusal. Then the four fixed paths are answered from the live metrics, and unlogged. After that,
 * a Monitoring socket gets 404 for every other path, and the others fall through to the
 * compiled-in client files, whose answers are logged.
 */
#include "network/pageserver.h"

#include "network/pagehttp.h"
#include "operations/metrics.h"
#include "operations/metricstext.h"
#include "websocket/requesthead.h"

#include <QDateTime>

namespace {

PageServer::Answer respond(int status, const QByteArray& extraHeaders = {},
                           const QByteArray& body = {}, bool withBody = true) {
    return {status, httpAnswer(status, extraHeaders, body, withBody)};
}

// Figures of this moment: never kept by a cache on the way.
const QByteArray liveTextHeaders = "Cache-Control: no-store\r\nContent-Type: ";

// 200 with "ok" or 503 with the failure text. The status code alone tells a probe the outcome; the
// text is there for a person reading it.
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

// The two failure texts tell apart a game that runs but has no room from one that is not running.
PageServer::Answer readiness(bool withBody) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const Metrics& m = metrics();
    return probe(m.isReady(now),
                 m.isHealthy(now) ? "the server is full\n" : "the game is not running\n", withBody);
}

// What a lobby needs to know to send players here: how many there are, how many the world takes
// (0: no cap of its own), and whether it takes one more now.
PageServer::Answer status(bool withBody) {
    const Metrics& m = metrics();
    // The JSON is built by hand; it holds only numbers and a boolean, so nothing needs escaping.
    const QByteArray body = "{\"players\":" + QByteArray::number(m.playersConnected) +
                            ",\"capacity\":" + QByteArray::number(m.maxPlayers) + ",\"ready\":" +
                            (m.isReady(QDateTime::currentMSecsSinceEpoch()) ? "true" : "false") +
                            "}\n";
    PageServer::Answer answer = respond(200, liveTextHeaders + "application/json\r\n", body, withBody);
    answer.logRequest = false;
    return answer;
}

// This content type, with version=0.0.4, marks Prometheus's text exposition format.
PageServer::Answer metricsPage(bool withBody) {
    PageServer::Answer answer =
        respond(200, liveTextHeaders + "text/plain; version=0.0.4; charset=utf-8\r\n",
                prometheusText(metrics(), readProcessFigures()), withBody);
    answer.logRequest = false;
    return answer;
}

} // namespace

// The order matters. The fixed paths come before the scope test, so every scope serves /healthz,
// /readyz and /status. /metrics is skipped only for GameWithoutMetrics, where it falls through to
// the files and, with no file of that name, gets 404.
PageServer::Answer PageServer::answer(const RequestHead& head, Scope scope) const {
    const PageRequest request = readPageRequest(head);
    if (request.refusal != 0)
        return {request.refusal, refusalAnswer(request.refusal)};
    const QByteArray& path = request.path;
    if (path == "/healthz")
        return health(request.withBody);
    if (path == "/readyz")
        return readiness(request.withBody);
    if (path == "/status")
        return status(request.withBody);
    if (path == "/metrics" && scope != Scope::GameWithoutMetrics)
        return metricsPage(request.withBody);
    // A monitoring socket never hands out the client files: any other path ends here.
    if (scope == Scope::Monitoring)
        return respond(404);
    const std::optional<PageAnswer> file = files.answer(request, head);
    if (!file)
        return respond(404);
    // A file answer keeps logRequest at its default, so page requests are logged, unlike the
    // probes and scrapes above.
    return {file->status, file->bytes};
}
