#include "operations/metricstext.h"

#include <QLocale>

namespace {

QByteArray shortest(double value) {
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

// One metric family: its HELP and TYPE lines, then its samples.
class Writer {
public:
    void family(const char* name, const char* type, const char* help) {
        text += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    }
    void sample(const QByteArray& nameAndLabels, double value) {
        text += nameAndLabels + ' ' + shortest(value) + '\n';
    }
    void sample(const QByteArray& nameAndLabels, qint64 value) {
        text += nameAndLabels + ' ' + QByteArray::number(value) + '\n';
    }
    void sample(const QByteArray& nameAndLabels, quint64 value) {
        text += nameAndLabels + ' ' + QByteArray::number(value) + '\n';
    }
    template <typename Value>
    void single(const char* name, const char* type, const char* help, Value value) {
        family(name, type, help);
        sample(name, value);
    }
    QByteArray text;
};

void writeStepHistogram(Writer& out, const Metrics& m) {
    out.family("grellow_step_duration_seconds", "histogram", "How long world steps took.");
    quint64 cumulative = 0;
    for (size_t i = 0; i < m.stepDurationCounts.size(); ++i) {
        cumulative += m.stepDurationCounts[i];
        const QByteArray bound = i < Metrics::stepBuckets.size()
                                     ? QByteArray::number(Metrics::stepBuckets[i])
                                     : QByteArray("+Inf");
        out.sample("grellow_step_duration_seconds_bucket{le=\"" + bound + "\"}", cumulative);
    }
    out.sample("grellow_step_duration_seconds_sum", m.stepDurationSum);
    out.sample("grellow_step_duration_seconds_count", cumulative);
}

void writeGame(Writer& out, const Metrics& m) {
    out.single("grellow_listening", "gauge", "1 while the game port accepts connections.",
               qint64{m.listening ? 1 : 0});
    out.single("grellow_connections_accepted_total", "counter", "Connections accepted.",
               m.connectionsAccepted);
    out.single("grellow_connections_refused_total", "counter", "Connections refused over any cap.",
               m.connectionsRefused);
    out.single("grellow_connections_refused_too_fast_total", "counter",
               "Connections refused over the per-address rate of new connections.",
               m.connectionsRefusedTooFast);
    out.single("grellow_connections_refused_pending_heads_total", "counter",
               "Connections refused over a cap on connections still sending their request head.",
               m.connectionsRefusedPendingHeads);
    out.family("grellow_clients_dropped_total", "counter", "Clients dropped, by reason.");
    out.sample("grellow_clients_dropped_total{reason=\"not_reading\"}", m.droppedForNotReading);
    out.sample("grellow_clients_dropped_total{reason=\"flooding\"}", m.droppedForFlooding);
    out.sample("grellow_clients_dropped_total{reason=\"protocol_error\"}",
               m.droppedForProtocolErrors);
    out.single("grellow_players_connected", "gauge", "Players connected.", m.playersConnected);
    out.single("grellow_players_alive", "gauge", "Players alive in the world.", m.playersAlive);
    out.single("grellow_player_capacity", "gauge", "Player connections the server takes at most.",
               m.playerCapacity);
    out.single("grellow_steps_total", "counter", "World steps run.", m.steps);
    writeStepHistogram(out, m);
    out.single("grellow_step_lateness_seconds_total", "counter",
               "How late steps started after they were due, summed.", m.stepLatenessSum);
    out.single("grellow_last_step_end_timestamp_seconds", "gauge",
               "When the last step ended, in seconds since the epoch; 0 before the first.",
               static_cast<double>(m.lastStepEndMs) / 1000);
    out.single("grellow_messages_sent_total", "counter", "Messages queued for clients.",
               m.messagesSent);
    out.single("grellow_sent_bytes_total", "counter", "Frame bytes queued for clients.",
               m.bytesSent);
    out.single("grellow_log_written_bytes_total", "counter", "Bytes written to the log file.",
               m.logBytesWritten);
    out.single("grellow_log_lines_not_written_total", "counter",
               "Lines about what clients send left out over the log's budget, and summarised.",
               m.logLinesNotWritten);
    out.single("grellow_trail_points", "gauge", "Trail points in the world.", m.trailPoints);
    out.single("grellow_worlds_started_total", "counter",
               "New worlds started at the trail point ceiling.", m.worldsStarted);
}

void writeProcess(Writer& out, const ProcessFigures& p) {
    // A figure the system did not give is left out rather than shown as a false value.
    const auto optional = [&out](const char* name, const char* type, const char* help, auto value) {
        if (value >= 0)
            out.single(name, type, help, value);
    };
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

QByteArray prometheusText(const Metrics& metrics, const ProcessFigures& process) {
    Writer out;
    writeGame(out, metrics);
    writeProcess(out, process);
    return out.text;
}
