/*
 * Checks PageServer's answers to request heads without any network, by building a RequestHead from
 * raw bytes and inspecting the Answer's status and raw bytes. One table covers methods, paths,
 * HTTP versions and malformed request lines; another covers which paths each Scope serves. A third
 * test takes the ETag from a first answer and sends it back to get a 304. Every row uses a fresh
 * PageServer, except the ETag test, which reuses one so both answers come from the same server.
 */
#include "network/pageserver.h"
#include "websocket/requesthead.h"

#include <QTest>
#include <tuple>

class PageServerTest : public QObject {
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void revalidatesWithTheEtag();
    void servesMetricsOnlyWhereTheyBelong_data();
    void servesMetricsOnlyWhereTheyBelong();
};

void PageServerTest::answers_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("hasBody");
    // Each row appends a Host header and the blank line that ends the head, and is named by its
    // request line, so a failing row shows which request it was.
    const auto row = [](const QByteArray& requestLine, int status, const QByteArray& type,
                        bool hasBody) {
        QTest::addRow("%s", requestLine.constData())
            << requestLine + "\r\nHost: 127.0.0.1:10001\r\n\r\n"
            << status << type << hasBody;
    };
    row("GET / HTTP/1.1", 200, "text/html; charset=utf-8", true);
    row("GET /?server=127.0.0.1:10001 HTTP/1.1", 200, "text/html; charset=utf-8", true);
    // HEAD expects the same Content-Type as GET but no bytes after the blank line.
    row("HEAD / HTTP/1.1", 200, "text/html; charset=utf-8", false);
    row("GET /index.html HTTP/1.0", 200, "text/html; charset=utf-8", true);
    row("GET /style.css HTTP/1.1", 200, "text/css; charset=utf-8", true);
    row("GET /js/main.js HTTP/1.1", 200, "text/javascript; charset=utf-8", true);
    row("GET /favicon.svg HTTP/1.1", 200, "image/svg+xml", true);
    row("GET /status HTTP/1.1", 200, "application/json", true);
    row("HEAD /status HTTP/1.1", 200, "application/json", false);
    // Only the client's own paths exist; nothing is resolved against a directory.
    row("GET /nothing HTTP/1.1", 404, "", false);
    // Dot segments, percent-encoded dots and a doubled slash all answer 404, the same as an
    // unknown path.
    row("GET /../CMakeLists.txt HTTP/1.1", 404, "", false);
    row("GET /js/../index.html HTTP/1.1", 404, "", false);
    row("GET /%2e%2e/CMakeLists.txt HTTP/1.1", 404, "", false);
    row("GET /files.txt HTTP/1.1", 404, "", false);
    row("GET //etc/passwd HTTP/1.1", 404, "", false);
    // DELETE on /index.html answers 405 although GET on that path answers 200, so the method alone
    // decides this status.
    row("POST / HTTP/1.1", 405, "", false);
    row("DELETE /index.html HTTP/1.1", 405, "", false);
    // A request line without a version, or a single word, answers 400.
    row("GET /", 400, "", false);
    row("hello", 400, "", false);
}

void PageServerTest::answers() {
    QFETCH(QByteArray, head);
    QFETCH(int, status);
    QFETCH(QByteArray, type);
    QFETCH(bool, hasBody);

    const PageServer::Answer answer = PageServer().answer(RequestHead(head));
    QCOMPARE(answer.status, status);
    // Index of the blank line that ends the headers; a status line must come before it, so a
    // position of 0 or -1 fails.
    const qsizetype end = answer.bytes.indexOf("\r\n\r\n");
    QVERIFY(end > 0);
    // Keeping the two bytes after end leaves the last header's CRLF, so "\r\nContent-Type:
    // ...\r\n" matches even when Content-Type is the last header.
    const QByteArray headers = answer.bytes.left(end + 2);
    // The answer's status line is HTTP/1.1 even for the HTTP/1.0 row.
    QVERIFY(headers.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '));
    // Every answer, errors included, must carry Connection: close; the leading CRLF keeps the
    // match from landing in the status line.
    QVERIFY(headers.contains("\r\nConnection: close"));
    if (!type.isEmpty())
        QVERIFY(headers.contains("\r\nContent-Type: " + type + "\r\n"));
    // A body exists exactly when bytes go past the four of the blank line.
    QCOMPARE(answer.bytes.size() > end + 4, hasBody);
}

void PageServerTest::revalidatesWithTheEtag() {
    const PageServer pages;
    const QByteArray first = pages.answer(RequestHead("GET / HTTP/1.1\r\n\r\n")).bytes;
    // Skips the six characters of "ETag: "; the value runs to the next carriage return.
    const qsizetype at = first.indexOf("ETag: ") + 6;
    const QByteArray etag = first.mid(at, first.indexOf('\r', at) - at);
    // Requires a tag longer than two bytes.
    QVERIFY(etag.size() > 2);
    const PageServer::Answer again =
        pages.answer(RequestHead("GET / HTTP/1.1\r\nIf-None-Match: " + etag + "\r\n\r\n"));
    QCOMPARE(again.status, 304);
    // The 304 ends at the blank line, so it carries no body.
    QVERIFY(again.bytes.endsWith("\r\n\r\n"));
    // A tag that does not match gets the full 200 again.
    QCOMPARE(pages.answer(RequestHead("GET / HTTP/1.1\r\nIf-None-Match: \"other\"\r\n\r\n")).status,
             200);
}

// With --metrics-listen the metrics leave the players' port for a socket of their own, which
// serves nothing else; health stays on both, for a load balancer in front of the game.
void PageServerTest::servesMetricsOnlyWhereTheyBelong_data() {
    QTest::addColumn<PageServer::Scope>("scope");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("served");
    using Scope = PageServer::Scope;
    // Each tuple gives the row label, the scope, and whether "/" and "/metrics" are served in that
    // scope; /healthz and /status are expected in every scope.
    for (const auto& [label, scope, page, metricsPage] :
         {std::tuple{"everything", Scope::Everything, true, true},
          std::tuple{"game without metrics", Scope::GameWithoutMetrics, true, false},
          std::tuple{"monitoring", Scope::Monitoring, false, true}}) {
        QTest::addRow("%s: /", label) << scope << QByteArray("/") << page;
        QTest::addRow("%s: /metrics", label) << scope << QByteArray("/metrics") << metricsPage;
        QTest::addRow("%s: /healthz", label) << scope << QByteArray("/healthz") << true;
        QTest::addRow("%s: /status", label) << scope << QByteArray("/status") << true;
    }
}

void PageServerTest::servesMetricsOnlyWhereTheyBelong() {
    QFETCH(PageServer::Scope, scope);
    QFETCH(QByteArray, path);
    QFETCH(bool, served);
    const RequestHead head("GET " + path + " HTTP/1.1\r\n\r\n");
    const PageServer::Answer answer = PageServer().answer(head, scope);
    // Any status other than 404 counts as served, so this check tells only whether the path exists
    // in the scope.
    QCOMPARE(answer.status != 404, served);
}

// No application object is created, since the tests call PageServer directly and need no event
// loop.
QTEST_APPLESS_MAIN(PageServerTest)
#include "pageserver_test.moc"
