#include "operations/commandline.h"

#include <QCommandLineParser>
#include <functional>
#include <limits>
#include <vector>

namespace {

constexpr int usageErrorStatus = 2;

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

CommandLine exitWith(const QString& text, bool isError, int status) {
    CommandLine result;
    result.action = CommandLine::Action::Exit;
    result.text = text;
    result.textIsError = isError;
    result.exitStatus = status;
    return result;
}

CommandLine usageError(const QString& message) {
    return exitWith(QStringLiteral("grellow-server: %1 (see --help)\n").arg(message), true,
                    usageErrorStatus);
}

// Qt's usage line names "<executable_name>" until the application object exists, which is made
// after the command line is read; the server names itself.
QString helpText(const QCommandLineParser& parser) {
    const QString text = parser.helpText();
    return QStringLiteral("Usage: grellow-server [options]") + text.mid(text.indexOf(u'\n'));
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
    parser.addOption(log);
    parser.addOption(noSentLog);
    const std::vector<NumberOption> numbers = numberOptions();
    for (const NumberOption& number : numbers)
        parser.addOption(number.option);

    if (!parser.parse(arguments)) {
        QString error = parser.errorText();
        if (error.endsWith(u'.'))
            error.chop(1);
        return usageError(error);
    }
    if (parser.isSet(help))
        return exitWith(helpText(parser), false, 0);
    if (parser.isSet(version))
        return exitWith(QStringLiteral("grellow-server %1\n").arg(GRELLOW_VERSION), false, 0);
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    CommandLine result;
    result.options.logPath = parser.value(log);
    if (result.options.logPath.isEmpty())
        return usageError(QStringLiteral("--log needs a file name"));
    result.options.logSentMessages = !parser.isSet(noSentLog);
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
