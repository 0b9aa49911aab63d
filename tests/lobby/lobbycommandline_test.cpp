/*
 * Feeds argument lists to parseLobbyCommandLine and checks what it returns. --world options become
 * a name, a WebSocket URL and a status URL, and the Agones options form a separate set with
 * defaults. A mixed or incomplete set ends in Exit with status 2 and an error naming the problem,
 * while --help ends in Exit with status 0 and usage text.
 */
#include "lobbycommandline.h"

#include <QTest>

// The lobby's options: the worlds of a list, or an Agones fleet, and nothing half-given.
class LobbyCommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void readsWorlds_data();
    void readsWorlds();
    void readsAgones();
    void refuses_data();
    void refuses();
    void answersHelp();
};

namespace {

// Prepends the program name as the first argument, so each row lists only options.
LobbyCommandLine parse(const QStringList& arguments) {
    return parseLobbyCommandLine(QStringList{"grellow-lobby"} + arguments);
}

// Writes one line per world with the name, URL and status URL separated by spaces, so a row
// compares all three at once.
QString describe(const QList<WorldAddress>& worlds) {
    QStringList described;
    for (const WorldAddress& world : worlds)
        described << world.name + ' ' + world.url.toString() + ' ' + world.statusUrl.toString();
    return described.join(u'\n');
}

// A complete Agones set without --agones-ca, which readsAgones shows is optional; refuses_data
// copies it and removes or changes one entry per row.
const QStringList agones = {"--agones-allocator", "https://192.0.2.7:443", "--agones-fleet",
                            "worlds", "--agones-cert", "client.pem", "--agones-key", "client.key",
                            "--agones-url-template", "wss://example.org/w/{name}/"};

} // namespace

void LobbyCommandLineTest::readsWorlds_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("worlds");
    const auto row = [](const QStringList& arguments, const QString& worlds) {
        QTest::addRow("%s", qPrintable(arguments.join(' '))) << arguments << worlds;
    };
    row({"--world", "blue=ws://127.0.0.1:10011/"},
        "blue ws://127.0.0.1:10011/ http://127.0.0.1:10011/status");
    row({"--world", "blue=wss://example.org/w/blue/", "--world", "green=wss://example.org/w/green"},
        "blue wss://example.org/w/blue/ https://example.org/w/blue/status\n"
        "green wss://example.org/w/green https://example.org/w/status");
    // A status URL after a comma is taken as given, even on another host.
    row({"--world", "blue=wss://example.org/w/blue/,http://10.0.0.3:10011/status"},
        "blue wss://example.org/w/blue/ http://10.0.0.3:10011/status");
}

void LobbyCommandLineTest::readsWorlds() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, worlds);
    const LobbyCommandLine result = parse(arguments);
    QVERIFY2(result.action == LobbyCommandLine::Action::Run, qPrintable(result.text));
    QCOMPARE(describe(result.options.worlds), worlds);
    QVERIFY(!result.options.agones);
}

void LobbyCommandLineTest::readsAgones() {
    const LobbyCommandLine result = parse(agones + QStringList{"--listen", "127.0.0.1:8000"});
    QVERIFY2(result.action == LobbyCommandLine::Action::Run, qPrintable(result.text));
    QVERIFY(result.options.agones);
    // When these options are left out, the namespace is "default" and two free seats are wanted in
    // a world.
    QCOMPARE(result.options.agones->nameSpace, QString("default"));
    QCOMPARE(result.options.agones->minimumFreeSeats, 2);
    QCOMPARE(result.options.listen.port, 8000);
    QVERIFY(result.options.worlds.isEmpty());
}

void LobbyCommandLineTest::refuses_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");
    const auto row = [](const QStringList& arguments, const QString& said) {
        QTest::addRow("%s", qPrintable(arguments.join(' '))) << arguments << said;
    };
    // The second column only has to appear somewhere in the error text.
    row({}, "one of the two");
    row({"--world", "blue"}, "NAME=URL");
    row({"--world", "=ws://127.0.0.1:1/"}, "NAME=URL");
    row({"--world", "b/lue=ws://127.0.0.1:1/"}, "NAME=URL");
    row({"--world", "blue=http://127.0.0.1:1/"}, "ws:// or wss://");
    row({"--world", "blue=ws:///path"}, "ws:// or wss://");
    row({"--world", "blue=ws://127.0.0.1:1/,ftp://127.0.0.1/status"}, "status URL");
    row({"--world", "blue=ws://127.0.0.1:1/", "--world", "blue=ws://127.0.0.1:2/"}, "twice");
    row({"--worlds-file", "/nonexistent/worlds"}, "cannot read");
    // --listen needs a host as well as a port; a bare port is refused.
    row({"--world", "blue=ws://127.0.0.1:1/", "--listen", "10000"}, "--listen");
    row({"--world", "blue=ws://127.0.0.1:1/", "--agones-fleet", "worlds"}, "--agones-allocator");
    row(agones + QStringList{"--world", "blue=ws://127.0.0.1:1/"}, "one of the two");
    // A plain http allocator is refused without --agones-insecure, and --agones-insecure is
    // refused with an https allocator.
    QStringList plain = agones;
    plain[1] = "http://192.0.2.7:8000";
    row(plain, "--agones-insecure");
    row(agones + QStringList{"--agones-insecure"}, "http://");
    QStringList noKey = agones;
    // Removes the option together with its value.
    noKey.remove(noKey.indexOf("--agones-key"), 2);
    row(noKey, "--agones-key");
    QStringList noName = agones;
    noName.last() = "wss://example.org/w/";
    row(noName, "{name}");
    row(agones + QStringList{"--agones-min-free", "0"}, "--agones-min-free");
}

void LobbyCommandLineTest::refuses() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    const LobbyCommandLine result = parse(arguments);
    QVERIFY(result.action == LobbyCommandLine::Action::Exit);
    QVERIFY(result.textIsError);
    QCOMPARE(result.exitStatus, 2);
    QVERIFY2(result.text.contains(said), qPrintable(result.text));
}

void LobbyCommandLineTest::answersHelp() {
    const LobbyCommandLine result = parse({"--help"});
    QVERIFY(result.action == LobbyCommandLine::Action::Exit);
    QVERIFY(!result.textIsError);
    QCOMPARE(result.exitStatus, 0);
    // Help is ordinary text with exit status 0, unlike the refusals' status 2.
    QVERIFY2(result.text.startsWith("Usage: grellow-lobby [options]\n"), qPrintable(result.text));
    for (const char* option : {"--listen", "--world", "--worlds-file", "--agones-allocator",
                               "--agones-insecure", "--agones-url-template"})
        QVERIFY2(result.text.contains(option), option);
}

// No application object is made, since only the parser runs.
QTEST_APPLESS_MAIN(LobbyCommandLineTest)
#include "lobbycommandline_test.moc"
