/*
 * Renders a Summary as a single-line JSON object through a small builder whose calls chain. Each
 * call first writes its key, preceded by "{" for the first field and "," for the rest, and finish
 * adds the closing brace. Fields appear in the output in the order toJson calls them.
 */
#include "summary.hpp"

#include <cstdio>
#include <sstream>

namespace loadgen {

namespace {

class JsonLine {
public:
    // Streams the value unchanged, with no quotes: numbers appear as they are, and a const char*
    // such as "true" or "false" becomes a bare JSON literal. A value meant as a JSON string must
    // go through text instead.
    template <class T>
    JsonLine& field(const char* name, const T& value)
    {
        key(name);
        out_ << value;
        return *this;
    }

    // Prints a fixed number of decimals via snprintf: 12.3456 with 2 decimals gives 12.35.
    JsonLine& number(const char* name, double value, int decimals)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        key(name);
        out_ << text;
        return *this;
    }

    template <class T>
    JsonLine& optional(const char* name, const std::optional<T>& value, int decimals = 0)
    {
        // A missing value becomes JSON null. A present one is converted to double and printed with
        // the given decimals, so KiB counts with the default 0 print as whole numbers.
        if (!value) {
            key(name);
            out_ << "null";
            return *this;
        }
        return number(name, static_cast<double>(*value), decimals);
    }

    JsonLine& text(const char* name, const std::string& value)
    {
        // Only fixed identifiers go through here, so no escaping is needed.
        key(name);
        out_ << '"' << value << '"';
        return *this;
    }

    // {1, 2, 3} is written as [1,2,3], and an empty vector as [].
    JsonLine& list(const char* name, const std::vector<long>& values)
    {
        key(name);
        out_ << '[';
        for (std::size_t i = 0; i < values.size(); ++i)
            out_ << (i ? "," : "") << values[i];
        out_ << ']';
        return *this;
    }

    std::string finish() { return out_.str() + "}"; }

private:
    void key(const char* name)
    {
        // first_ is the only state shared between calls, and it decides whether the opening brace
        // or a comma comes first.
        out_ << (first_ ? "{" : ",") << '"' << name << "\":";
        first_ = false;
    }

    std::ostringstream out_;
    bool first_ = true;
};

} // namespace

std::string toJson(const Summary& s)
{
    // deflate_offered goes through field with a const char*, so it is written as a bare true or
    // false; reader and protocol use text and come out quoted. Share and gap values carry the
    // decimals chosen here, and optional server readings become null when they were not taken. The
    // events counters come from the nested s.events.
    return JsonLine()
        .field("n", s.clients)
        .text("reader", s.reader)
        .field("deflate_offered", s.deflateOffered ? "true" : "false")
        .field("connected", s.connected)
        .field("deflate_clients", s.deflateClients)
        .text("protocol", s.protocol)
        .field("event_clients", s.eventClients)
        .field("failed_connect", s.failedToConnect)
        .field("disconnected", s.disconnected)
        .number("duration_s", s.durationSeconds, 3)
        .number("ups_min", s.updatesPerSecondMin, 3)
        .number("ups_median", s.updatesPerSecondMedian, 3)
        .number("ups_max", s.updatesPerSecondMax, 3)
        .number("gap_p50_ms", s.gapP50Ms, 2)
        .number("gap_p99_ms", s.gapP99Ms, 2)
        .number("gap_max_ms", s.gapMaxMs, 2)
        .field("gaps", s.gapCount)
        .field("bytes_total", s.bytesTotal)
        .number("bytes_per_player_s", s.bytesPerPlayerPerSecond, 0)
        .field("server_pid", s.serverPid)
        .optional("server_cpu_share", s.serverCpuShare, 4)
        .optional("server_rss_start_kb", s.serverRssStartKib)
        .optional("server_rss_end_kb", s.serverRssEndKib)
        .optional("server_rss_max_kb", s.serverRssMaxKib)
        .list("server_rss_samples_kb", s.serverRssSamplesKib)
        .number("loadgen_cpu_share", s.loadgenCpuShare, 4)
        .number("loadgen_user_s", s.loadgenUserSeconds, 3)
        .number("loadgen_sys_s", s.loadgenSystemSeconds, 3)
        .field("deaths", s.deaths)
        .field("respawns", s.respawns)
        .field("commands_sent", s.commandsSent)
        .field("decode_errors", s.events.decodeErrors)
        .field("verify_clients", s.verifyingClients)
        .field("verify_steps", s.events.stepsChecked)
        .field("verify_mismatches", s.events.checkMismatches)
        .field("verify_step_problems", s.events.stepProblems)
        .field("verify_resyncs", s.events.resyncs)
        .field("verify_final_states", s.events.finalStates)
        .field("verify_final_players_differing", s.events.finalPlayersDiffering)
        .field("verify_final_trails_differing", s.events.finalTrailsDiffering)
        .field("verify_final_trail_points", s.events.finalTrailPoints)
        .finish();
}

} // namespace loadgen
