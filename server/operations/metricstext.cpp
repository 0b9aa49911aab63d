/*
 * Renders the metrics and process figures as Prometheus text: a Writer appends each family's HELP
 * and TYPE lines and then its samples to one byte array, and is passed through the connection,
 * game and process sections in that order. Histograms come out as cumulative buckets ending in
 * +Inf, followed by _sum and _count. Process figures are written only when the system supplied
 * them, and the whole text is returned at once.
 */
#include "operations/metricstext.h"

#include <QLocale>
#include <QtGlobal>
#include <initializer_list>
#include <utility>

namespace {

// The fewest digits that read back as the same double, so 0.1 prints as 0.1 and not with a long
// tail of digits.
QByteArray shortest(double value) {
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

// One metric family: its HELP and TYPE lines, then its samples.
class Writer {
public:
    // Each family must be followed by its samples before the next family starts, since the format
    // groups a family's lines together.
    void family(const char* name, const char* type, const char* help) {
        text += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    }
    void sample(const QByteArray& nameAndLabels, double value) {
        text += nameAndLabels + ' ' + shortest(value) + '\n';
    }
    // Integers print exactly; only the double overload goes through shortest.
    void sample(const QByteArray& nameAndLabels, qint64 value) {
        text += nameAndLabels + ' ' + QByteArray::number(value) + '\n';
    }
    void sample(const QByteArray& nameAndLabels, quint64 value) {
        text += nameAndLabels + ' ' + QByteArray::number(value) + '\n';
    }
    // For a family with one unlabelled sample named as the family itself; the type of value picks
    // the sample overload.
    template <typename Value>
    void single(const char* name, const char* type, const char* help, Value value) {
        family(name, type, help);
        sample(name, value);
    }
    // A counter family with one sample per reason.
    void byReason(const char* name, const char* help,
                  std::initializer_list<std::pair<const char*, quint64>> counts) {
        family(name, "counter", help);
        // Each reason becomes a label, as in
        // grellow_connections_refused_total{reason="server_full"} 3.
        for (const auto& [reason, count] : counts)
            sample(QByteArray(name) + "{reason=\"" + reason + "\"}", count);
    }
    QByteArray text;
};

void writeHistogram(Writer& out, const char* name, const char* help, const Histogram& histogram) {
    out.family(name, "histogram", help);
    const QByteArray base(name);
    quint64 cumulative = 0;
    // counts has one more slot than bounds, and that last slot becomes the +Inf bucket; counts of
    // 2, 0, 1 and then zeros give le 0.0005 → 2, le 0.001 → 2, le 0.002 → 3, and so on up to +Inf.
    for (size_t i = 0; i < histogram.counts.size(); ++i) {
        cumulative += histogram.counts[i];
        // Bounds print in QByteArray::number's default 'g' format with six significant digits,
        // enough for 0.0005 or 0.029.
        const QByteArray bound = i < histogram.bounds.size()
                                     ? QByteArray::number(histogram.bounds[i])
                                     : QByteArray("+Inf");
        out.sample(base + "_bucket{le=\"" + bound + "\"}", cumulative);
    }
    out.sample(base + "_sum", histogram.sum);
    // The running total after the +Inf bucket, so _count is every recorded duration.
    out.sample(base + "_count", cumulative);
}

void writeConnections(Writer& out, const Metrics& m) {
    // Passed as qint64 because a bool would match all three sample overloads equally and fail to
    // compile.
    out.single("grellow_listening", "gauge", "1 while the game port accepts connections.",
               qint64{m.listening ? 1 : 0});
    out.single("grellow_connections_accepted_total", "counter", "Connections accepted.",
               m.connectionsAccepted);
    out.byReason("grellow_connections_refused_total",
                 "Connections refused, by the cap that was reached.",
                 {{"server_full", m.refusedServerFull},
                  {"world_full", m.refusedWorldFull},
                  {"per_address", m.refusedPerAddress},
                  {"too_fast", m.refusedTooFast},
                  {"pending_heads", m.refusedPendingHeads}});
    out.byReason("grellow_requests_rejected_total",
                 "Connections closed before their request was answered, by reason.",
                 {{"head_timeout", m.headsTimedOut},
                  {"head_too_large", m.headsTooLarge},
                  {"bad_proxy_header", m.badProxyHeaders},
                  {"bad_handshake", m.failedHandshakes}});
    out.byReason("grellow_clients_dropped_total", "Clients dropped, by reason.",
                 {{"not_reading", m.droppedForNotReading},
                  {"flooding", m.droppedForFlooding},
                  {"protocol_error", m.droppedForProtocolErrors}});
    out.single("grellow_players_connected", "gauge", "Players connected.", m.playersConnected);
    out.single("grellow_players_alive", "gauge", "Players alive in the world.", m.playersAlive);
    // With no callback set, the age reads as zero.
    const qint64 oldestMs = m.oldestUnreceivedMs ? m.oldestUnreceivedMs() : 0;
    out.single("grellow_oldest_unreceived_message_age_seconds", "gauge",
               "How long the oldest message a client has not yet received has waited.",
               static_cast<double>(oldestMs) / 1000);
    out.single("grellow_player_capacity", "gauge", "Player connections the server takes at most.",
               m.playerCapacity);
}

void writeGame(Writer& out, const Metrics& m) {
    out.single("grellow_steps_total", "counter", "World steps run.", m.steps);
    writeHistogram(out, "grellow_step_duration_seconds", "How long world steps took.",
                   m.stepDurations);
    writeHistogram(out, "grellow_step_lateness_seconds",
                   "How late world steps started after they were due.", m.stepLateness);
    out.single("grellow_last_step_end_timestamp_seconds", "gauge",
               "When the last step ended, in seconds since the epoch; 0 before the first.",
               static_cast<double>(m.lastStepEndMs) / 1000);
    out.single("grellow_messages_sent_total", "counter", "Messages queued for clients.",
               m.messagesSent);
    out.single("grellow_sent_bytes_total", "counter", "Frame bytes queued for clients.",
               m.bytesSent);
    out.single("grellow_compressed_plain_bytes_total", "counter",
               "Text of the messages sent compressed, as it was before compression.",
               m.compressedPlainBytes);
    out.single("grellow_compressed_frame_bytes_total", "counter",
               "Frame bytes sent in place of that text.", m.compressedFrameBytes);
    out.single("grellow_log_written_bytes_total", "counter", "Bytes written to the log file.",
               m.logBytesWritten);
    out.single("grellow_log_lines_not_written_total", "counter",
               "Lines about what clients send left out over the log's budget, and summarised.",
               m.logLinesNotWritten);
    out.single("grellow_trail_points", "gauge", "Trail points in the world.", m.trailPoints);
    out.single("grellow_worlds_started_total", "counter",
               "New worlds started at the trail point ceiling.", m.worldsStarted);
    out.family("grellow_build_info", "gauge", "The server's version and the Qt it runs on.");
    // GRELLOW_VERSION is a string literal joined to the surrounding literals at compile time,
    // while qVersion gives the Qt library the process runs against.
    out.sample(QByteArray("grellow_build_info{version=\"" GRELLOW_VERSION "\",qt=\"") + qVersion() +
                   "\"}",
               qint64{1});
}

void writeProcess(Writer& out, const ProcessFigures& p) {
    // A figure the system did not give is left out rather than shown as a false value.
    const auto optional = [&out](const char* name, const char* type, const char* help, auto value) {
        if (value >= 0)
            out.single(name, type, help, value);
    };
    // These use the standard process_ names and help texts of Prometheus client libraries.
    optional("process_cpu_seconds_total", "counter", "User and system CPU time spent in seconds.",
             p.cpuSeconds);
    optional("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
             p.residentMemoryBytes);
    optional("process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.",
             p.virtualMemoryBytes);
    optional("process_open_fds", "gauge", "Number of open file descriptors.",
             p.openFileDescriptors);
    optional("process_max_fds", "gauge", "Maximum number of open file descriptors.",
             p.maxFileDescriptors);
    optional("process_start_time_seconds", "gauge",
             "Start time of the process since unix epoch in seconds.", p.startTimeSeconds);
}

} // namespace

// The order of these calls fixes the order of families in the output, and each family is written
// exactly once.
QByteArray prometheusText(const Metrics& metrics, const ProcessFigures& process) {
    Writer out;
    writeConnections(out, metrics);
    writeGame(out, metrics);
    writeProcess(out, process);
    return out.text;
}
