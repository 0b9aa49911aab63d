/*
 * Turns the arguments into Options by table lookup. Value options map to setters that parse and
 * range-check, bare flags map to actions, and -h or --help ends parsing with the usage text. A
 * value comes either after '=' in the same argument or as the next argument. The check that ties
 * options together runs only after every argument is read, so --protocol may come after --verify
 * or --record.
 */
#include "options.hpp"

#include <charconv>
#include <functional>
#include <map>

namespace loadgen {

namespace {

// Printed for --help and appended to every error; its stated defaults match the initializers in
// Options.
const char* const kUsage = R"(usage: grellow-loadgen [options]
Opens N WebSocket players against a server on this machine, plays, and prints one JSON
summary line on stdout after the measuring window. Progress goes to stderr.

  -n, --clients N          players to connect (50)
      --host ADDRESS       server address, loopback only (127.0.0.1)
      --port PORT          server port (10001)
      --duration SECONDS   measuring window (60)
      --warmup SECONDS     play before the window opens, after the last connect (10)
      --batch N            connections opened together (50)
      --batch-pause-ms MS  pause after each batch has connected (100)
      --connect-timeout S  give up on a connection after this long (10)
      --server-pid PID     process whose CPU time and RSS to report (none)
      --reader raw|beast   raw: own frame parser after Beast's handshake (default);
                           beast: Beast's websocket read path
      --no-deflate         do not offer permessage-deflate (offered by default, as
                           browsers do; used when the server agrees)
      --protocol text|events
                           text: the text protocol (default); events: offer the
                           event protocol (grellow.v1), text where it is refused
      --verify N           with --protocol events: N clients rebuild the whole world,
                           check it against every step's check value and, after the
                           window, against a last world state from the server (0)
      --record FILE        with --protocol events: write the step messages one client
                           gets in the window to FILE, for bench/limit and the peer
      --seed N             seed for the players' key presses (1)
  -h, --help               this text
)";

// Succeeds only if the whole text is one number of type T: "12x" fails on the leftover x, ""
// fails, "-5" fails for an unsigned T, and a value outside T's range fails too.
template <class T>
bool parseNumber(const std::string& text, T& value)
{
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && ptr == end;
}

} // namespace

std::optional<Options> parseOptions(const std::vector<std::string>& arguments, std::string& message)
{
    Options options;
    using Setter = std::function<bool(const std::string&)>;
    // Each setter writes straight into options and returns false for a bad value. "--clients 0"
    // parses as a number but fails the > 0 check, and the whole parse is then abandoned.
    const std::map<std::string, Setter> setters = {
        {"--clients", [&](const std::string& v) { return parseNumber(v, options.clients) && options.clients > 0; }},
        {"--host", [&](const std::string& v) { options.host = v == "localhost" ? "127.0.0.1" : v; return true; }},
        {"--port", [&](const std::string& v) { return parseNumber(v, options.port) && options.port > 0; }},
        {"--duration", [&](const std::string& v) { return parseNumber(v, options.durationSeconds) && options.durationSeconds > 0; }},
        {"--warmup", [&](const std::string& v) { return parseNumber(v, options.warmupSeconds) && options.warmupSeconds >= 0; }},
        {"--batch", [&](const std::string& v) { return parseNumber(v, options.batchSize) && options.batchSize > 0; }},
        {"--batch-pause-ms", [&](const std::string& v) { return parseNumber(v, options.batchPauseMs) && options.batchPauseMs >= 0; }},
        {"--connect-timeout", [&](const std::string& v) { return parseNumber(v, options.connectTimeoutSeconds) && options.connectTimeoutSeconds > 0; }},
        {"--server-pid", [&](const std::string& v) { return parseNumber(v, options.serverPid) && options.serverPid > 0; }},
        {"--reader", [&](const std::string& v) {
             if (v != "raw" && v != "beast")
                 return false;
             options.readPath = v == "raw" ? ReadPath::Raw : ReadPath::Beast;
             return true;
         }},
        {"--seed", [&](const std::string& v) { return parseNumber(v, options.seed); }},
        {"--protocol", [&](const std::string& v) {
             if (v != "text" && v != "events")
                 return false;
             options.protocol = v == "text" ? Protocol::Text : Protocol::Events;
             return true;
         }},
        {"--record", [&](const std::string& v) { options.recordFile = v; return !v.empty(); }},
        {"--verify", [&](const std::string& v) { return parseNumber(v, options.verifyingClients) && options.verifyingClients >= 0; }},
    };

    // Flags are looked up before any '=' split, so "--no-deflate=x" is not a flag: it splits into
    // name --no-deflate and value x, has no setter, and is reported as a bad option.
    const std::map<std::string, std::function<void()>> flags = {
        {"--no-deflate", [&] { options.offerDeflate = false; }},
    };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        if (name == "-h" || name == "--help") {
            message = kUsage;
            return std::nullopt;
        }
        if (const auto flag = flags.find(name); flag != flags.end()) {
            flag->second();
            continue;
        }
        // Only the exact argument -n is renamed, and this happens before the '=' split, so -n
        // takes its value from the next argument; "-n=5" splits into the name -n, which has no
        // setter.
        if (name == "-n")
            name = "--clients";
        std::string value;
        // "--port=8080" splits into the name --port and the value 8080; "--host=" gives an empty
        // value, which the setter decides on.
        if (const auto equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        } else if (setters.contains(name) && i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            message = "grellow-loadgen: missing value or unknown option " + name + "\n" + kUsage;
            return std::nullopt;
        }
        const auto setter = setters.find(name);
        // A name with '=' that matches no option reaches here with no setter.
        if (setter == setters.end() || !setter->second(value)) {
            message = "grellow-loadgen: bad option " + name + " " + value + "\n" + kUsage;
            return std::nullopt;
        }
    }
    if ((options.verifyingClients > 0 || !options.recordFile.empty()) && options.protocol != Protocol::Events) {
        message = std::string("grellow-loadgen: --verify and --record need --protocol events\n") + kUsage;
        return std::nullopt;
    }
    return options;
}

} // namespace loadgen
