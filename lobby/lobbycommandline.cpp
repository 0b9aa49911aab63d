/*
 * Turns the lobby's arguments into LobbyOptions, or into an early exit carrying the help text, the
 * version text or a usage error for the first problem found. Worlds come from repeated --world
 * options followed by the lines of --worlds-file; each is parsed by parseWorld and rejected if its
 * name was already given. The Agones options are read only when --agones-allocator is set and are
 * then checked together by agonesProblem. Exactly one source of worlds must be given, a list or a
 * fleet. statusUrlOf is also used by the allocator to reach a world's /status from the URL a
 * browser uses.
 */
#include "lobbycommandline.h"

#include "placement.h"

#include <QCommandLineParser>
#include <QFile>
#include <QSet>

namespace {

LobbyCommandLine usageError(const QString& message) {
    return LobbyCommandLine::usageError(QStringLiteral("grellow-lobby"), message);
}

// A ws or wss URL with a host and no user info or fragment; a path and a query are allowed.
bool isWebSocketUrl(const QUrl& url) {
    return url.isValid() && (url.scheme() == u"ws" || url.scheme() == u"wss") &&
           !url.host().isEmpty() && url.userInfo().isEmpty() && !url.hasFragment();
}

// Used for status URLs and for the allocator; a path is allowed here, and agonesProblem restricts
// it separately for the allocator.
bool isHttpUrl(const QUrl& url) {
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") &&
           !url.host().isEmpty();
}

// NAME=URL, or NAME=URL,STATUS_URL; an error text when it is not one.
std::optional<WorldAddress> parseWorld(const QString& text, QString& error) {
    // With no '=' indexOf gives -1 and left(-1) returns the whole text; the test equals <= 0
    // rejects that case as well as an empty name.
    const qsizetype equals = text.indexOf(u'=');
    const QString name = text.left(equals);
    if (equals <= 0 || !isWorldName(name)) {
        error = QStringLiteral("a world is NAME=URL, its name letters, digits, '.', '_' and '-', "
                               "not '%1'")
                    .arg(text);
        return std::nullopt;
    }
    // split always returns at least one part, so first() is safe; a third comma-separated part
    // makes the entry invalid.
    const QStringList urls = text.mid(equals + 1).split(u',');
    // StrictMode makes a malformed URL invalid instead of being repaired, so isValid can catch it.
    WorldAddress world{name, QUrl(urls.first(), QUrl::StrictMode), {}};
    if (urls.size() > 2 || !isWebSocketUrl(world.url)) {
        error = QStringLiteral("world %1 needs a ws:// or wss:// URL, not '%2'")
                    .arg(name, text.mid(equals + 1));
        return std::nullopt;
    }
    world.statusUrl = urls.size() == 2 ? QUrl(urls[1], QUrl::StrictMode) : statusUrlOf(world.url);
    if (!isHttpUrl(world.statusUrl)) {
        error = QStringLiteral("world %1 needs an http:// or https:// status URL, not '%2'")
                    .arg(name, urls.value(1));
        return std::nullopt;
    }
    return world;
}

// One NAME=URL a line; blank lines and lines starting with # are skipped.
std::optional<QStringList> worldsInFile(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("cannot read --worlds-file %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QStringList lines;
    // Text mode turns \r\n into \n, so splitting on \n is enough; trimming comes before the #
    // test, so an indented # line is still a comment.
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(u'#'))
            lines << trimmed;
    }
    return lines;
}

// The Agones options make sense together or not at all.
std::optional<QString> agonesProblem(const AgonesOptions& agones) {
    const QUrl& allocator = agones.allocator;
    // Only an empty path or '/' is accepted, because allocate sets /gameserverallocation itself.
    if (!isHttpUrl(allocator) || (allocator.path() != QString() && allocator.path() != u"/"))
        return QStringLiteral("--agones-allocator takes https://HOST[:PORT], not '%1'")
            .arg(allocator.toString());
    // The scheme and --agones-insecure must agree both ways: http needs the flag and https refuses
    // it.
    if (allocator.scheme() == u"http" && !agones.insecure)
        return QStringLiteral("--agones-allocator is plain http: the Allocator Service takes "
                              "mutual TLS, or give --agones-insecure");
    if (allocator.scheme() == u"https" && agones.insecure)
        return QStringLiteral("--agones-insecure goes with an http:// allocator");
    if (!agones.insecure && (agones.certificatePath.isEmpty() || agones.keyPath.isEmpty()))
        return QStringLiteral("mutual TLS with the Allocator Service needs --agones-cert and "
                              "--agones-key");
    if (agones.fleet.isEmpty())
        return QStringLiteral("--agones-fleet names the fleet to allocate from");
    const QUrl example(QString(agones.urlTemplate).replace(QStringLiteral("{name}"),
                                                           QStringLiteral("world")));
    if (!agones.urlTemplate.contains(QStringLiteral("{name}")) || !isWebSocketUrl(example))
        return QStringLiteral("--agones-url-template takes a ws:// or wss:// URL with {name}, "
                              "not '%1'")
            .arg(agones.urlTemplate);
    return std::nullopt;
}

} // namespace

QUrl statusUrlOf(const QUrl& webSocketUrl) {
    QUrl url = webSocketUrl;
    url.setScheme(webSocketUrl.scheme() == u"wss" ? QStringLiteral("https") : QStringLiteral("http"));
    url.setQuery(QString());
    return url.resolved(QUrl(QStringLiteral("status")));
}

LobbyCommandLine parseLobbyCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves the Grellow page and tells each player which world to play in: one of a list, "
        "or one an Agones fleet allocates."));
    // The help option is added by hand, so it is answered below through helpTextOf and exitWith
    // rather than by the parser itself.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on commandline options."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    // Adds an option to the parser and returns it for the later isSet and value calls; without a
    // valueName the option is a flag that takes no value.
    const auto option = [&parser](const char* name, const char* description,
                                  const char* valueName = nullptr) {
        const QCommandLineOption added =
            valueName ? QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(description),
                                           QString::fromLatin1(valueName))
                      : QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(description));
        parser.addOption(added);
        return added;
    };
    const QCommandLineOption listen =
        option("listen", "Listen on ADDRESS:PORT ([::1]:10000 for IPv6; default *:10000).",
               "address:port");
    const QCommandLineOption world =
        option("world",
               "A world: NAME=URL with the WebSocket URL a browser reaches it at, or "
               "NAME=URL,STATUS_URL where its /status is not beside it; repeat for more.",
               "name=url");
    const QCommandLineOption worldsFile =
        option("worlds-file", "Worlds from a file, one NAME=URL a line; # starts a comment.",
               "path");
    const QCommandLineOption allocator = option(
        "agones-allocator", "Allocate worlds from Agones: the Allocator Service's https://HOST[:PORT].",
        "url");
    const QCommandLineOption nameSpace =
        option("agones-namespace", "The fleet's namespace (default default).", "namespace");
    const QCommandLineOption fleet = option("agones-fleet", "The fleet to allocate from.", "name");
    const QCommandLineOption certificate =
        option("agones-cert", "Client certificate for the Allocator Service (PEM).", "file");
    const QCommandLineOption key =
        option("agones-key", "Private key of the client certificate (PEM).", "file");
    const QCommandLineOption ca = option(
        "agones-ca", "CA certificate the Allocator Service's own is checked against (PEM).", "file");
    const QCommandLineOption insecure = option(
        "agones-insecure", "Speak plain http to the Allocator Service: for tests only.");
    const QCommandLineOption urlTemplate = option(
        "agones-url-template",
        "The URL a browser reaches a game server at, {name} standing for its name, e.g. "
        "wss://example.org/w/{name}/.",
        "url");
    const QCommandLineOption minimumFree = option(
        "agones-min-free",
        "Free seats an allocated world needs to be chosen before a new one (default 2).", "n");

    // A trailing period is removed from the parser's message, so usageError gets the bare text.
    if (!parser.parse(arguments)) {
        QString error = parser.errorText();
        if (error.endsWith(u'.'))
            error.chop(1);
        return usageError(error);
    }
    // Help and version are checked only after a successful parse, but before any option values are
    // checked.
    if (parser.isSet(help))
        return LobbyCommandLine::exitWith(helpTextOf(QStringLiteral("grellow-lobby"), parser), false,
                                          0);
    if (parser.isSet(version))
        return LobbyCommandLine::exitWith(
            QStringLiteral("grellow-lobby %1\n").arg(GRELLOW_VERSION), false, 0);
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    LobbyCommandLine result;
    LobbyOptions& options = result.options;
    if (parser.isSet(listen)) {
        const std::optional<ListenAddress> address = parseListenAddress(parser.value(listen));
        if (!address)
            return usageError(QStringLiteral("--listen takes ADDRESS:PORT, not '%1'")
                                  .arg(parser.value(listen)));
        options.listen = *address;
    }
    // Worlds given with --world come before those read from the file, and the duplicate check
    // below covers both, so a name given in both places is rejected.
    QStringList worlds = parser.values(world);
    QString error;
    if (parser.isSet(worldsFile)) {
        const std::optional<QStringList> lines = worldsInFile(parser.value(worldsFile), error);
        if (!lines)
            return usageError(error);
        worlds += *lines;
    }
    QSet<QString> names;
    for (const QString& text : std::as_const(worlds)) {
        const std::optional<WorldAddress> address = parseWorld(text, error);
        if (!address)
            return usageError(error);
        if (names.contains(address->name))
            return usageError(QStringLiteral("world %1 is given twice").arg(address->name));
        names.insert(address->name);
        options.worlds.append(*address);
    }

    if (parser.isSet(allocator)) {
        AgonesOptions agones;
        agones.allocator = QUrl(parser.value(allocator), QUrl::StrictMode);
        if (parser.isSet(nameSpace))
            agones.nameSpace = parser.value(nameSpace);
        agones.fleet = parser.value(fleet);
        agones.certificatePath = parser.value(certificate);
        agones.keyPath = parser.value(key);
        agones.caPath = parser.value(ca);
        agones.insecure = parser.isSet(insecure);
        agones.urlTemplate = parser.value(urlTemplate);
        if (parser.isSet(minimumFree)) {
            bool ok = false;
            // toLongLong fails on empty text or text such as "2x"; values below 1 are refused as
            // well, so the ALLOCATED selector always carries a players counter.
            agones.minimumFreeSeats = parser.value(minimumFree).toLongLong(&ok);
            if (!ok || agones.minimumFreeSeats < 1)
                return usageError(QStringLiteral("--agones-min-free must be a whole number from 1, "
                                                 "not '%1'")
                                      .arg(parser.value(minimumFree)));
        }
        if (const std::optional<QString> problem = agonesProblem(agones))
            return usageError(*problem);
        options.agones = agones;
    } else {
        // Without --agones-allocator, each Agones-only option is an error named by its first name,
        // for example --agones-fleet.
        for (const QCommandLineOption& agonesOnly :
             {nameSpace, fleet, certificate, key, ca, insecure, urlTemplate, minimumFree}) {
            if (parser.isSet(agonesOnly))
                return usageError(QStringLiteral("--%1 goes with --agones-allocator")
                                      .arg(agonesOnly.names().first()));
        }
    }
    // The two sides are equal when both sources are given or when neither is: no worlds and no
    // Agones gives true == true, which is rejected.
    if (options.worlds.isEmpty() == !options.agones)
        return usageError(QStringLiteral("give the worlds (--world, --worlds-file) or an Agones "
                                         "fleet (--agones-allocator), one of the two"));
    return result;
}
