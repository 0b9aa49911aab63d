#include "operations/commandline.h"

#include <QCommandLineParser>
#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace {

// One option that takes a whole number within bounds and stores it in the options.
struct NumberOption {
    QCommandLineOption option;
    qint64 minimum;
    qint64 maximum;
    std::function<void(ServerOptions&, qint64)> store;
};

std::vector<NumberOption> numberOptions() {
    const ServerOptions defaults;
    const auto option = [](const char* name, const QString& description, qint64 value) {
        return QCommandLineOption(QString::fromLatin1(name),
                                  description + QStringLiteral(" (default %1).").arg(value),
                                  QStringLiteral("n"), QString::number(value));
    };
    constexpr qint64 intMax = std::numeric_limits<int>::max();
    return {
        {option("port", "TCP port for players, pages, health and metrics", defaults.port), 1, 65535,
         [](ServerOptions& o, qint64 v) { o.port = static_cast<quint16>(v); }},
        {option("max-connections",
                "Simultaneous connections; 0: the open-files limit less a reserve",
                defaults.maxConnections),
         0, intMax, [](ServerOptions& o, qint64 v) { o.maxConnections = static_cast<int>(v); }},
        {option("max-players",
                "Players in this world at once; more are told that it is full. 0: no cap",
                defaults.maxPlayers),
         0, intMax, [](ServerOptions& o, qint64 v) { o.maxPlayers = static_cast<int>(v); }},
        {option("max-connections-per-address",
                "Simultaneous connections from one client address (loopback is not capped)",
                defaults.maxConnectionsPerAddress),
         1, intMax,
         [](ServerOptions& o, qint64 v) { o.maxConnectionsPerAddress = static_cast<int>(v); }},
        {option("max-messages-per-second",
                "Messages a client may send within one second before it is dropped for flooding",
                defaults.maxMessagesPerSecond),
         1, intMax,
         [](ServerOptions& o, qint64 v) { o.maxMessagesPerSecond = static_cast<int>(v); }},
        {option("max-lag-ms",
                "How long a client's oldest unsent message may wait before it is dropped",
                defaults.maxLagMs),
         1, intMax, [](ServerOptions& o, qint64 v) { o.maxLagMs = static_cast<int>(v); }},
        {option("min-snapshot-rate",
                "Bytes a second at which a joining client must at least read its trail snapshot",
                defaults.minSnapshotBytesPerSecond),
         1, std::numeric_limits<qint64>::max(),
         [](ServerOptions& o, qint64 v) { o.minSnapshotBytesPerSecond = v; }},
        {option("max-behind-snapshot",
                "Bytes that may queue behind a trail snapshot the client is still reading",
                defaults.maxBytesBehindSnapshot),
         1, std::numeric_limits<qint64>::max(),
         [](ServerOptions& o, qint64 v) { o.maxBytesBehindSnapshot = v; }},
        {option("max-new-connections-per-address",
                "New connections from one client address in a second (loopback is not limited)",
                defaults.maxNewConnectionsPerAddress),
         1, intMax,
         [](ServerOptions& o, qint64 v) { o.maxNewConnectionsPerAddress = static_cast<int>(v); }},
        {option("max-pending-heads",
                "Connections still sending their request head, all addresses together",
                defaults.maxPendingHeads),
         1, intMax, [](ServerOptions& o, qint64 v) { o.maxPendingHeads = static_cast<int>(v); }},
        {option("log-budget",
                "Bytes a second of log lines that clients can cause; past it they are summarised",
                defaults.logBudgetBytesPerSecond),
         1, std::numeric_limits<qint64>::max(),
         [](ServerOptions& o, qint64 v) { o.logBudgetBytesPerSecond = v; }},
        {option("compression-level", "permessage-deflate level 0-9; 0 switches it off",
                defaults.compressionLevel),
         0, 9, [](ServerOptions& o, qint64 v) { o.compressionLevel = static_cast<int>(v); }},
        {option("trail-point-ceiling",
                "A new world begins when the world holds more trail points than this",
                defaults.trailPointCeiling),
         1, std::numeric_limits<qint64>::max(),
         [](ServerOptions& o, qint64 v) { o.trailPointCeiling = v; }},
    };
}

// A network in CIDR notation, or one address (a network of one).
std::optional<QPair<QHostAddress, int>> parseNetwork(const QString& text) {
    if (!text.contains(u'/')) {
        const QHostAddress address(text);
        if (address.isNull())
            return std::nullopt;
        return qMakePair(address, address.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32);
    }
    const QPair<QHostAddress, int> network = QHostAddress::parseSubnet(text);
    if (network.first.isNull())
        return std::nullopt;
    return network;
}

// Letters, digits and hyphens, as the names of the headers proxies set are written.
bool isHeaderName(const QString& text) {
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
               u == '-';
    });
}

CommandLine usageError(const QString& message) {
    return CommandLine::usageError(QStringLiteral("grellow-server"), message);
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The authoritative server of the Grellow trail game."));
    // Qt's own help option also takes --help-all, which promises Qt's options; they are not taken.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on commandline options."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption log(
        QStringLiteral("log"),
        QStringLiteral("Log file, reopened by name on SIGHUP; - for standard output (default "
                       "grellow.log in the working directory)."),
        QStringLiteral("file"), ServerOptions().logPath);
    const QCommandLineOption noSentLog(
        QStringLiteral("no-sent-log"),
        QStringLiteral(
            "Leave the \"Server to player\" lines out of the log (most of its volume)."));
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("Listen on ADDRESS:PORT ([::1]:10001 for IPv6) instead of every address on "
                       "--port; repeat for more."),
        QStringLiteral("address:port"));
    const QCommandLineOption metricsListen(
        QStringLiteral("metrics-listen"),
        QStringLiteral("Answer /metrics on ADDRESS:PORT only, not where players connect."),
        QStringLiteral("address:port"));
    const QCommandLineOption trustedProxy(
        QStringLiteral("trusted-proxy"),
        QStringLiteral("Take the client's address from the PROXY protocol and from the "
                       "forwarded header on connections from this network (CIDR, or one "
                       "address); repeat for more."),
        QStringLiteral("network"));
    const QCommandLineOption forwardedHeader(
        QStringLiteral("forwarded-header"),
        QStringLiteral("The header in which the trusted proxies name the client: X-Forwarded-For, "
                       "or one holding a single address such as X-Real-IP (default %1).")
            .arg(QString::fromLatin1(ServerOptions().forwardedHeader)),
        QStringLiteral("name"), QString::fromLatin1(ServerOptions().forwardedHeader));
    const QCommandLineOption fairRespawn(
        QStringLiteral("fair-respawn"),
        QStringLiteral("Start a new life where no trail is within reach, beside the nearest "
                       "living player or another of the crowd, rather than heading anywhere."));
    parser.addOption(log);
    parser.addOption(noSentLog);
    parser.addOption(fairRespawn);
    parser.addOption(listen);
    parser.addOption(metricsListen);
    parser.addOption(trustedProxy);
    parser.addOption(forwardedHeader);
    const std::vector<NumberOption> numbers = numberOptions();
    for (const NumberOption& number : numbers)
        parser.addOption(number.option);

    if (const std::optional<ExitText> exit =
            answerCommonOptions(parser, arguments, QStringLiteral("grellow-server"), help, version,
                                QStringLiteral(GRELLOW_VERSION)))
        return CommandLine::exitWith(*exit);

    CommandLine result;
    result.options.logPath = parser.value(log);
    if (result.options.logPath.isEmpty())
        return usageError(QStringLiteral("--log needs a file name"));
    result.options.logSentMessages = !parser.isSet(noSentLog);
    result.options.fairRespawn = parser.isSet(fairRespawn);
    for (const QString& value : parser.values(listen)) {
        const std::optional<ListenAddress> address = parseListenAddress(value);
        if (!address)
            return usageError(
                QStringLiteral("--listen takes ADDRESS:PORT, as 0.0.0.0:10001 or [::]:10001, not '%1'")
                    .arg(value));
        result.options.listen.append(*address);
    }
    if (parser.isSet(metricsListen)) {
        result.options.metricsListen = parseListenAddress(parser.value(metricsListen));
        if (!result.options.metricsListen)
            return usageError(QStringLiteral("--metrics-listen takes ADDRESS:PORT, not '%1'")
                                  .arg(parser.value(metricsListen)));
    }
    for (const QString& value : parser.values(trustedProxy)) {
        const std::optional<QPair<QHostAddress, int>> network = parseNetwork(value);
        if (!network)
            return usageError(
                QStringLiteral("--trusted-proxy takes a network such as 10.0.0.0/8, not '%1'")
                    .arg(value));
        result.options.trustedProxies.append(*network);
    }
    const QString header = parser.value(forwardedHeader);
    if (!isHeaderName(header))
        return usageError(
            QStringLiteral("--forwarded-header takes a header name such as X-Real-IP, not '%1'")
                .arg(header));
    result.options.forwardedHeader = header.toLatin1();
    for (const NumberOption& number : numbers) {
        const QString name = number.option.names().first();
        bool ok = false;
        const qint64 value = parser.value(number.option).toLongLong(&ok);
        if (!ok || value < number.minimum || value > number.maximum)
            return usageError(QStringLiteral("--%1 must be a whole number from %2 to %3, not '%4'")
                                  .arg(name)
                                  .arg(number.minimum)
                                  .arg(number.maximum)
                                  .arg(parser.value(number.option)));
        number.store(result.options, value);
    }
    return result;
}
