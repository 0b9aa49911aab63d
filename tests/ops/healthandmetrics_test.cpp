/*
 * Tests the page server's /healthz, /readyz and /metrics answers, which read the process-wide
 * metrics() object that init resets before each test. Requests go straight through RequestHead and
 * PageServer::answer with no socket, and bodies are cut from the raw response after the blank
 * line. Health needs listening plus a recent step (0.9 s old passes, 1.5 s does not), and
 * readiness also needs room for a player. The metrics page is checked sample by sample against
 * values set on Metrics, for its Prometheus text layout, for cumulative histogram buckets and for
 * the process figures it adds.
 */
#include "operations/metrics.h"
#include "network/pageserver.h"
#include "websocket/requesthead.h"

#include <QDateTime>
#include <QTest>

namespace {

// Builds a head with only a Host header after the given request line and hands it to a fresh
// PageServer; the answer carries the status, the raw bytes and whether the request is logged.
PageServer::Answer request(const QByteArray& requestLine) {
    return PageServer().answer(RequestHead(requestLine + "\r\nHost: 127.0.0.1:10001\r\n\r\n"));
}

// Everything after the blank line that ends the headers.
QByteArray bodyOf(const QByteArray& response) {
    return response.mid(response.indexOf("\r\n\r\n") + 4);
}

// The value of the sample with exactly this name and these labels; NaN when there is none.
double valueOf(const QList<QByteArray>& lines, const QByteArray& sample) {
    // Matching the name followed by a space keeps grellow_steps from matching grellow_steps_total;
    // the first matching line wins.
    for (const QByteArray& line : lines)
        if (line.startsWith(sample + ' '))
            return line.mid(sample.size() + 1).toDouble();
    return qQNaN();
}

} // namespace

// /healthz and /metrics as the page server answers them from the server's counters.
class HealthAndMetricsTest : public QObject {
    Q_OBJECT

private slots:
    // metrics() is shared by the whole process, so each test starts from a fresh value and no
    // counts leak between tests.
    void init() { metrics() = Metrics{}; }
    void healthFollowsListeningAndSteps_data();
    void healthFollowsListeningAndSteps();
    void fullIsHealthyButNotReady_data();
    void fullIsHealthyButNotReady();
    void metricsAreInPrometheusTextFormat();
    void stepHistogramIsCumulative();
    void onlyScrapesAndHealthChecksGoUnlogged();
};

void HealthAndMetricsTest::healthFollowsListeningAndSteps_data() {
    QTest::addColumn<bool>("listening");
    QTest::addColumn<qint64>("lastStepAgoMs"); // -1: no step yet
    QTest::addColumn<int>("status");
    QTest::addRow("starting: not listening, no step") << false << qint64(-1) << 503;
    QTest::addRow("listening, no step yet") << true << qint64(-1) << 503;
    QTest::addRow("listening, step just now") << true << qint64(0) << 200;
    QTest::addRow("listening, step 0.9 s ago") << true << qint64(900) << 200;
    // The staleness limit lies between 900 and 1500 ms, so this step counts as stalled.
    QTest::addRow("stalled: step 1.5 s ago") << true << qint64(1500) << 503;
    QTest::addRow("stepping but not listening") << false << qint64(0) << 503;
}

void HealthAndMetricsTest::healthFollowsListeningAndSteps() {
    QFETCH(bool, listening);
    QFETCH(qint64, lastStepAgoMs);
    QFETCH(int, status);
    metrics().listening = listening;
    // A negative age leaves lastStepEndMs at the value init reset it to, standing for no step yet.
    if (lastStepAgoMs >= 0)
        metrics().lastStepEndMs = QDateTime::currentMSecsSinceEpoch() - lastStepAgoMs;

    const PageServer::Answer get = request("GET /healthz HTTP/1.1");
    QCOMPARE(get.status, status);
    // Each answer carries no-store, so a checker always gets the present state rather than a
    // cached one.
    QVERIFY(get.bytes.contains("\r\nCache-Control: no-store\r\n"));
    QCOMPARE(bodyOf(get.bytes).isEmpty(), false);
    // HEAD gives the same status as GET but no body.
    const PageServer::Answer head = request("HEAD /healthz HTTP/1.1");
    QCOMPARE(head.status, status);
    QVERIFY(bodyOf(head.bytes).isEmpty());
}

void HealthAndMetricsTest::fullIsHealthyButNotReady_data() {
    QTest::addColumn<bool>("running");
    QTest::addColumn<qint64>("players");
    QTest::addColumn<int>("health");
    QTest::addColumn<int>("readiness");
    // A liveness check must never kill a server for being full; only readiness says so.
    QTest::addRow("running with room") << true << qint64(9) << 200 << 200;
    // Ten players at capacity ten is full; nine leaves room.
    QTest::addRow("running and full") << true << qint64(10) << 200 << 503;
    QTest::addRow("stalled with room") << false << qint64(0) << 503 << 503;
}

void HealthAndMetricsTest::fullIsHealthyButNotReady() {
    QFETCH(bool, running);
    QFETCH(qint64, players);
    QFETCH(int, health);
    QFETCH(int, readiness);
    metrics().listening = true;
    // Five seconds ago is well past the staleness limit, standing for a stalled game.
    metrics().lastStepEndMs = QDateTime::currentMSecsSinceEpoch() - (running ? 0 : 5000);
    metrics().playerCapacity = 10;
    metrics().playersConnected = players;
    QCOMPARE(request("GET /healthz HTTP/1.1").status, health);
    const PageServer::Answer ready = request("GET /readyz HTTP/1.1");
    QCOMPARE(ready.status, readiness);
    // Readiness probes are not written to the request log.
    QVERIFY(!ready.logRequest);
    // The body tells the two causes of 503 apart.
    if (readiness == 503)
        QCOMPARE(bodyOf(ready.bytes),
                 QByteArray(running ? "the server is full\n" : "the game is not running\n"));
}

// Each counter gets a distinct value, so a sample wired to the wrong field shows up as a mismatch.
void HealthAndMetricsTest::metricsAreInPrometheusTextFormat() {
    Metrics& m = metrics();
    m.listening = true;
    m.connectionsAccepted = 12;
    m.refusedServerFull = 2;
    m.refusedPerAddress = 3;
    m.refusedTooFast = 10;
    m.refusedPendingHeads = 11;
    m.headsTimedOut = 5;
    m.headsTooLarge = 6;
    m.badProxyHeaders = 7;
    m.badForwardedAddresses = 14;
    m.failedHandshakes = 8;
    m.compressedPlainBytes = 3000;
    m.compressedFrameBytes = 1000;
    // The callback is read when the page is built; 1500 ms appears as 1.5 seconds.
    m.oldestUnreceivedMs = [] { return qint64{1500}; };
    m.playerCapacity = 800;
    m.logLinesNotWritten = 13;
    m.droppedForNotReading = 1;
    m.droppedForFlooding = 2;
    m.droppedForProtocolErrors = 4;
    m.playersConnected = 9;
    m.playersAlive = 7;
    m.messagesSent = 1000;
    // A value above 2^32, to check that the counter is printed in full.
    m.bytesSent = 123456789012;
    m.logBytesWritten = 77;
    m.trailPoints = 5000;
    m.worldsStarted = 1;
    // One step of 2 ms, late by 0.5 ms, which feeds the duration and lateness histograms and
    // grellow_steps_total.
    m.recordStep(0.002, 0.0005);

    const PageServer::Answer answer = request("GET /metrics HTTP/1.1");
    QCOMPARE(answer.status, 200);
    QVERIFY(
        answer.bytes.contains("\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"));
    const QList<QByteArray> lines = bodyOf(answer.bytes).split('\n');
    // The body ends in a newline, so split leaves an empty last item, which the family check below
    // skips.
    QVERIFY(bodyOf(answer.bytes).endsWith('\n'));
    for (const char* sample :
         {"grellow_listening 1", "grellow_connections_accepted_total 12",
          "grellow_connections_refused_total{reason=\"server_full\"} 2",
          "grellow_connections_refused_total{reason=\"per_address\"} 3",
          "grellow_connections_refused_total{reason=\"too_fast\"} 10",
          "grellow_connections_refused_total{reason=\"pending_heads\"} 11",
          "grellow_requests_rejected_total{reason=\"head_timeout\"} 5",
          "grellow_requests_rejected_total{reason=\"head_too_large\"} 6",
          "grellow_requests_rejected_total{reason=\"bad_proxy_header\"} 7",
          "grellow_requests_rejected_total{reason=\"bad_forwarded_address\"} 14",
          "grellow_requests_rejected_total{reason=\"bad_handshake\"} 8",
          "grellow_compressed_plain_bytes_total 3000", "grellow_compressed_frame_bytes_total 1000",
          "grellow_oldest_unreceived_message_age_seconds 1.5",
          "grellow_player_capacity 800", "grellow_log_lines_not_written_total 13",
          "grellow_clients_dropped_total{reason=\"not_reading\"} 1",
          "grellow_clients_dropped_total{reason=\"flooding\"} 2",
          "grellow_clients_dropped_total{reason=\"protocol_error\"} 4",
          "grellow_players_connected 9", "grellow_players_alive 7", "grellow_steps_total 1",
          "grellow_messages_sent_total 1000", "grellow_sent_bytes_total 123456789012",
          "grellow_log_written_bytes_total 77", "grellow_trail_points 5000",
          "grellow_worlds_started_total 1"})
        QVERIFY2(lines.contains(sample), sample);
    // A lateness of 0.0005 counts in the le="0.0005" bucket, because each bucket holds values less
    // than or equal to its bound.
    QCOMPARE(valueOf(lines, "grellow_step_lateness_seconds_sum"), 0.0005);
    QCOMPARE(valueOf(lines, "grellow_step_lateness_seconds_bucket{le=\"0.0005\"}"), 1.0);
    // Build info is a constant 1 that carries the server version and the running Qt version as
    // labels.
    QVERIFY(lines.contains("grellow_build_info{version=\"" GRELLOW_VERSION "\",qt=\"" +
                           QByteArray(qVersion()) + "\"} 1"));
    m.oldestUnreceivedMs = nullptr;
    // Every sample belongs to a family announced with its type, counters end in _total.
    QByteArray family;
    // Tracks the family of the latest TYPE line: every sample must start with that name, and a
    // counter family must end in _total.
    for (const QByteArray& line : lines) {
        if (line.startsWith("# TYPE ")) {
            const QList<QByteArray> words = line.split(' ');
            family = words[2];
            QVERIFY2(words[3] != "counter" || family.endsWith("_total"), line.constData());
        } else if (!line.isEmpty() && !line.startsWith('#')) {
            QVERIFY2(line.startsWith(family), line.constData());
        }
    }
    // The process's own figures are there and plausible.
    const auto value = [&lines](const QByteArray& name) { return valueOf(lines, name); };
    // The bounds are loose, since these figures come from the running test process.
    QVERIFY(value("process_resident_memory_bytes") > 1e6);
    QVERIFY(value("process_open_fds") >= 3);
    QVERIFY(value("process_max_fds") >= value("process_open_fds"));
    QVERIFY(value("process_cpu_seconds_total") >= 0);
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
    // The start time must lie within the last ten minutes and not in the future, allowing a second
    // for rounding.
    QVERIFY(value("process_start_time_seconds") > now - 600);
    QVERIFY(value("process_start_time_seconds") <= now + 1);
}

void HealthAndMetricsTest::stepHistogramIsCumulative() {
    for (double seconds : {0.0001, 0.003, 0.003, 0.029, 0.2})
        metrics().recordStep(seconds, 0);
    const QList<QByteArray> lines = bodyOf(request("GET /metrics HTTP/1.1").bytes).split('\n');
    QList<QByteArray> histogram;
    // _sum is left out here and compared on its own as a floating-point sum.
    for (const QByteArray& line : lines)
        if (line.startsWith("grellow_step_duration_seconds") && !line.contains("_sum "))
            histogram << line;
    QCOMPARE(histogram, QList<QByteArray>({
                            "grellow_step_duration_seconds_bucket{le=\"0.0005\"} 1",
                            "grellow_step_duration_seconds_bucket{le=\"0.001\"} 1",
                            "grellow_step_duration_seconds_bucket{le=\"0.002\"} 1",
                            "grellow_step_duration_seconds_bucket{le=\"0.005\"} 3",
                            "grellow_step_duration_seconds_bucket{le=\"0.01\"} 3",
                            "grellow_step_duration_seconds_bucket{le=\"0.015\"} 3",
                            "grellow_step_duration_seconds_bucket{le=\"0.02\"} 3",
                            "grellow_step_duration_seconds_bucket{le=\"0.029\"} 4",
                            "grellow_step_duration_seconds_bucket{le=\"0.05\"} 4",
                            "grellow_step_duration_seconds_bucket{le=\"0.1\"} 4",
                            "grellow_step_duration_seconds_bucket{le=\"+Inf\"} 5",
                            "grellow_step_duration_seconds_count 5",
                        }));
    QCOMPARE(valueOf(lines, "grellow_step_duration_seconds_sum"),
             0.0001 + 0.003 + 0.003 + 0.029 + 0.2);
}

// Only an exact GET of /metrics or /healthz goes unlogged; a trailing slash or another method is
// logged like any other request.
void HealthAndMetricsTest::onlyScrapesAndHealthChecksGoUnlogged() {
    QVERIFY(!request("GET /metrics HTTP/1.1").logRequest);
    QVERIFY(!request("GET /healthz HTTP/1.1").logRequest);
    QVERIFY(request("GET / HTTP/1.1").logRequest);
    QVERIFY(request("GET /metrics/ HTTP/1.1").logRequest);
    QVERIFY(request("POST /metrics HTTP/1.1").logRequest);
}

QTEST_GUILESS_MAIN(HealthAndMetricsTest)
#include "healthandmetrics_test.moc"
