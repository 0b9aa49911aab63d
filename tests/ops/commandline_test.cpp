/*
 * Checks parseCommandLine, which turns the server's arguments into a CommandLine carrying an
 * action, an exit status, a text and ServerOptions. Each accepted row builds its expected options
 * by changing a default ServerOptions, and both sides are flattened by describe into one string,
 * so a single QCOMPARE shows every field that differs. Refused arguments must give Exit with
 * status 2 and a one-line error naming the option, while help and version give Exit with status 0.
 * The built executable is also run, to see that a bad value ends it before it writes anything to
 * its working directory.
 */
#include "operations/commandline.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {

QString describe(const ListenAddress& a) {
    return QStringLiteral("%1 port %2").arg(a.address.toString()).arg(a.port);
}

// Puts every ServerOptions field into one line in a fixed order; expected and actual both pass
// through here, so a field left out of this text would go unchecked by parses.
QString describe(const ServerOptions& o) {
    QStringList listen;
    for (const ListenAddress& address : o.listen)
        listen << describe(address);
    QStringList trusted;
    for (const auto& [address, prefix] : o.trustedProxies)
        trusted << QStringLiteral("%1/%2").arg(address.toString()).arg(prefix);
    // An unset metricsListen shows as empty brackets, which keeps it apart from any set address.
    return QStringLiteral("listen [%1], metrics [%2], trusted [%3], ")
               .arg(listen.join(", "), o.metricsListen ? describe(*o.metricsListen) : QString(),
                    trusted.join(", ")) +
           QStringLiteral("port %1, log %2, sent %3, connections %4, per address %5, messages %6, "
                          "lag %7, compression %8, ceiling %9")
               .arg(o.port)
               .arg(o.logPath)
               .arg(o.logSentMessages)
               .arg(o.maxConnections)
               .arg(o.maxConnectionsPerAddress)
               .arg(o.maxMessagesPerSecond)
               .arg(o.maxLagMs)
               .arg(o.compressionLevel)
               .arg(o.trailPointCeiling) +
           QStringLiteral(", snapshot rate %1, behind snapshot %2, new per address %3, heads %4, "
                          "log budget %5, players %6")
               .arg(o.minSnapshotBytesPerSecond)
               .arg(o.maxBytesBehindSnapshot)
               .arg(o.maxNewConnectionsPerAddress)
               .arg(o.maxPendingHeads)
               .arg(o.logBudgetBytesPerSecond)
               .arg(o.maxPlayers);
}

// The first entry is the program name, as in a process's own argument list, so test rows give only
// the options themselves.
CommandLine parse(const QStringList& arguments) {
    return parseCommandLine(QStringList{"grellow-server"} + arguments);
}

} // namespace

// Each _data slot adds rows named after their arguments, and QtTest runs the matching slot once
// per row.
class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void parses_data();
    void parses();
    void rejectsBadValues_data();
    void rejectsBadValues();
    void answersHelpAndVersion();
    void executableExitsOnABadValueBeforeListening();
};

// Each row starts from a default ServerOptions and applies only the change its arguments should
// make, so every other field is checked to keep its default too.
void CommandLineTest::parses_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    const auto row = [](const QStringList& arguments,
                        const std::function<void(ServerOptions&)>& change) {
        ServerOptions expected;
        change(expected);
        // The "args: " prefix gives the empty argument list a non-empty row name.
        QTest::addRow("%s", qPrintable(arguments.join(' ').prepend("args: ")))
            << arguments << describe(expected);
    };
    // No arguments must give exactly the defaults.
    row({}, [](ServerOptions&) {});
    row({"--port", "8080"}, [](ServerOptions& o) { o.port = 8080; });
    // The --name=value form works as well as a separate value; 1 and 65535 are the ends of the
    // port range, with 0 and 65536 refused below.
    row({"--port=1"}, [](ServerOptions& o) { o.port = 1; });
    row({"--port", "65535"}, [](ServerOptions& o) { o.port = 65535; });
    row({"--log", "/var/log/grellow/grellow.log", "--no-sent-log"}, [](ServerOptions& o) {
        o.logPath = "/var/log/grellow/grellow.log";
        o.logSentMessages = false;
    });
    // Zero is accepted here, whereas several other limits below refuse 0.
    row({"--max-connections", "0"}, [](ServerOptions& o) { o.maxConnections = 0; });
    row({"--max-connections", "5000"}, [](ServerOptions& o) { o.maxConnections = 5000; });
    row({"--max-players", "20"}, [](ServerOptions& o) { o.maxPlayers = 20; });
    row({"--max-connections-per-address", "2"},
        [](ServerOptions& o) { o.maxConnectionsPerAddress = 2; });
    row({"--max-messages-per-second", "30"}, [](ServerOptions& o) { o.maxMessagesPerSecond = 30; });
    row({"--max-lag-ms", "500"}, [](ServerOptions& o) { o.maxLagMs = 500; });
    row({"--compression-level", "0"}, [](ServerOptions& o) { o.compressionLevel = 0; });
    row({"--compression-level", "9"}, [](ServerOptions& o) { o.compressionLevel = 9; });
    // 5000000000 is above 2^32, so this row checks that the ceiling is parsed without being cut to
    // 32 bits.
    row({"--trail-point-ceiling", "5000000000"},
        [](ServerOptions& o) { o.trailPointCeiling = 5000000000; });
    // Repeated --listen options add addresses in order; an IPv6 address is written in brackets,
    // and the brackets are not part of the stored address.
    row({"--listen", "127.0.0.1:10001", "--listen", "[::1]:10002"}, [](ServerOptions& o) {
        o.listen = {{QHostAddress("127.0.0.1"), 10001}, {QHostAddress("::1"), 10002}};
    });
    row({"--listen", "[::]:80"}, [](ServerOptions& o) { o.listen = {{QHostAddress("::"), 80}}; });
    row({"--metrics-listen", "10.0.0.5:9100"},
        [](ServerOptions& o) { o.metricsListen = ListenAddress{QHostAddress("10.0.0.5"), 9100}; });
    // A proxy given without /prefix is stored with prefix 32, a single IPv4 address.
    row({"--trusted-proxy", "10.0.0.0/8", "--trusted-proxy", "2001:db8::/32", "--trusted-proxy",
         "192.0.2.1"},
        [](ServerOptions& o) {
            o.trustedProxies = {{QHostAddress("10.0.0.0"), 8},
                                {QHostAddress("2001:db8::"), 32},
                                {QHostAddress("192.0.2.1"), 32}};
        });
    row({"--min-snapshot-rate", "1000", "--max-behind-snapshot", "65536"}, [](ServerOptions& o) {
        o.minSnapshotBytesPerSecond = 1000;
        o.maxBytesBehindSnapshot = 65536;
    });
    row({"--max-new-connections-per-address", "5", "--max-pending-heads", "20"},
        [](ServerOptions& o) {
            o.maxNewConnectionsPerAddress = 5;
            o.maxPendingHeads = 20;
        });
    row({"--log-budget", "4096"}, [](ServerOptions& o) { o.logBudgetBytesPerSecond = 4096; });
    // The last of a repeated option counts, as with most Unix programs.
    row({"--port", "1", "--port", "2"}, [](ServerOptions& o) { o.port = 2; });
}

// The action is checked first, with the parser's text as the failure message, so a refused row
// shows the parser's own error instead of a string mismatch.
void CommandLineTest::parses() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const CommandLine result = parse(arguments);
    QVERIFY2(result.action == CommandLine::Action::Run, qPrintable(result.text));
    QCOMPARE(describe(result.options), expected);
}

// Each row pairs bad arguments with text the error must contain; a missing value, an unknown
// option or a stray argument only needs a bare word such as port or 10001, leaving the exact
// wording to the parser.
void CommandLineTest::rejectsBadValues_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");
    const auto row = [](const QStringList& arguments, const QString& named) {
        QTest::addRow("%s", qPrintable(arguments.join(' ').prepend("args: ")))
            << arguments << named;
    };
    row({"--port", "0"}, "--port");
    row({"--port", "65536"}, "--port");
    row({"--port", "ten"}, "--port");
    row({"--port", ""}, "--port");
    row({"--port"}, "port");
    row({"--compression-level", "10"}, "--compression-level");
    row({"--compression-level", "-1"}, "--compression-level");
    row({"--max-lag-ms", "0"}, "--max-lag-ms");
    row({"--max-connections", "1.5"}, "--max-connections");
    row({"--max-connections", "-3"}, "--max-connections");
    // A value this large must be refused rather than wrapped or truncated.
    row({"--max-connections-per-address", "99999999999"}, "--max-connections-per-address");
    row({"--max-players", "-1"}, "--max-players");
    row({"--max-messages-per-second", "0"}, "--max-messages-per-second");
    row({"--trail-point-ceiling", "0"}, "--trail-point-ceiling");
    row({"--min-snapshot-rate", "0"}, "--min-snapshot-rate");
    row({"--max-new-connections-per-address", "0"}, "--max-new-connections-per-address");
    row({"--max-pending-heads", "0"}, "--max-pending-heads");
    row({"--log-budget", "0"}, "--log-budget");
    row({"--log", ""}, "--log");
    row({"--listen", "10001"}, "--listen");
    // An IPv6 address without brackets is refused, as are brackets around an IPv4 address and a
    // host name in place of an address.
    row({"--listen", "::1:10001"}, "--listen");
    row({"--listen", "[127.0.0.1]:10001"}, "--listen");
    row({"--listen", "localhost:10001"}, "--listen");
    // Port 0 and 70000 are out of range for a listen address just as for --port.
    row({"--listen", "127.0.0.1:0"}, "--listen");
    row({"--listen", "127.0.0.1:70000"}, "--listen");
    row({"--metrics-listen", "9100"}, "--metrics-listen");
    // A prefix above 32 is refused for IPv4, and a name is refused since only addresses are taken.
    row({"--trusted-proxy", "10.0.0.0/33"}, "--trusted-proxy");
    row({"--trusted-proxy", "proxy.example"}, "--trusted-proxy");
    row({"--players", "3"}, "players");
    // --help-all is refused like any other unknown option, as is the positional 10001 below.
    row({"--help-all"}, "help-all");
    row({"10001"}, "10001");
}

// Every refusal must be an error text of exactly one line ending in a newline, with exit status 2.
void CommandLineTest::rejectsBadValues() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    const CommandLine result = parse(arguments);
    QVERIFY(result.action == CommandLine::Action::Exit);
    QCOMPARE(result.exitStatus, 2);
    QVERIFY(result.textIsError);
    QVERIFY2(result.text.endsWith('\n') && result.text.count('\n') == 1, qPrintable(result.text));
    QVERIFY2(result.text.contains(named), qPrintable(result.text));
}

// Help must name each option and begin with the usage line; then every --name in the help text is
// fed back to the parser alone, which must not call it unknown, so help and parser stay in step.
void CommandLineTest::answersHelpAndVersion() {
    const CommandLine help = parse({"--help"});
    QVERIFY(help.action == CommandLine::Action::Exit);
    QCOMPARE(help.exitStatus, 0);
    QVERIFY(!help.textIsError);
    for (const char* option :
         {"--port", "--log", "--no-sent-log", "--max-connections", "--max-connections-per-address",
          "--max-messages-per-second", "--max-lag-ms", "--compression-level",
          "--trail-point-ceiling", "--listen", "--metrics-listen", "--trusted-proxy",
          "--min-snapshot-rate", "--max-behind-snapshot", "--max-new-connections-per-address",
          "--max-pending-heads", "--log-budget", "--version"})
        QVERIFY2(help.text.contains(QLatin1String(option)), option);
    QVERIFY2(help.text.startsWith("Usage: grellow-server [options]\n"), qPrintable(help.text));
    // Every option the help names is one the server takes.
    const QRegularExpression optionName(QStringLiteral("--[a-z-]+"));
    for (const QRegularExpressionMatch& named : optionName.globalMatch(help.text)) {
        const CommandLine result = parse({named.captured()});
        QVERIFY2(!result.text.contains("Unknown option"), qPrintable(result.text));
    }

    const CommandLine version = parse({"--version"});
    QVERIFY(version.action == CommandLine::Action::Exit);
    QCOMPARE(version.exitStatus, 0);
    QVERIFY(version.text.startsWith("grellow-server "));
}

// The process itself: the error on standard error, nothing logged, nothing opened.
void CommandLineTest::executableExitsOnABadValueBeforeListening() {
    // The working directory is an empty temporary one, so a log file or any other file the server
    // created would make it non-empty.
    QTemporaryDir directory;
    QProcess server;
    server.setWorkingDirectory(directory.path());
    // 12 is above the accepted compression range of 0 to 9, so the server must exit with status 2
    // before it listens.
    server.start(GRELLOW_SERVER_PATH, {"--compression-level", "12"});
    QVERIFY(server.waitForFinished(20000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 2);
    const QByteArray error = server.readAllStandardError();
    QVERIFY2(error.count('\n') == 1 && error.contains("--compression-level"), error.constData());
    QVERIFY(server.readAllStandardOutput().isEmpty());
    QVERIFY(QDir(directory.path()).isEmpty());

    // The same QProcess is started again: --help must print to standard output and exit 0, still
    // without creating files.
    server.start(GRELLOW_SERVER_PATH, {"--help"});
    QVERIFY(server.waitForFinished(20000));
    QCOMPARE(server.exitCode(), 0);
    QVERIFY(server.readAllStandardOutput().contains("--max-lag-ms"));
    QVERIFY(QDir(directory.path()).isEmpty());
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "commandline_test.moc"
