/*
 * Starts two real world servers capped at 20 players, plus the real lobby reading them from a
 * worlds file, all on loopback, and drives the lobby over HTTP and WebSocket. The slots run in
 * declared order, and each relies on state the earlier ones leave. The friend's-link rows leave a
 * refusal and a seat that the lobby remembers, the fifty players then fill both worlds, and the
 * last test stops world a once those players are gone. Player follows the page's flow from /where
 * to a world, and back to /where when turned away.
 */
#include "httpget.h"
#include "rawplayer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <csignal>
#include <memory>
#include <vector>

// The real lobby in front of two real worlds with a cap of 20 each, on free ports of loopback.
class LobbyWorldsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void servesTheWorldsPageAndSendsPlayersToAWorld();
    void followsAFriendsLinkWhileTheWorldHasRoom_data();
    void followsAFriendsLinkWhileTheWorldHasRoom();
    void fiftyPlayersAtOnceNeverOverfillAWorld();
    void aStoppedWorldIsNoLongerChosen();

private:
    QUrl lobbyUrl(const QString& pathAndQuery) const;
    QTemporaryDir directory;
    // Keyed by world name and owned here, so that cleanupTestCase and
    // aStoppedWorldIsNoLongerChosen can reach each process.
    std::map<QString, std::unique_ptr<QProcess>> worlds;
    std::map<QString, quint16> worldPorts;
    QProcess lobby;
    quint16 lobbyPort = 0;
};

namespace {

constexpr int cap = 20;

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

QJsonObject json(const HttpAnswer& answer) {
    return QJsonDocument::fromJson(answer.body).object();
}

// One player as the page plays: asks the lobby where to play, goes there, and when the world
// turns it away as full asks again, naming that world.
class Player : public QObject {
public:
    // Asking and Joining pass; Playing, ToldFull and Failed are where a player rests, and the
    // fifty-player test waits until every player rests in one of them.
    enum class State { Asking, Joining, Playing, ToldFull, Failed };

    // Asks at once, so building a Player starts its requests; network must outlive the player.
    Player(QNetworkAccessManager& network, const QUrl& where)
        : network(network)
        , where(where) {
        ask();
    }

    State state = State::Asking;
    QString world;

private:
    void ask() {
        state = State::Asking;
        QUrl url = where;
        // After a refusal, the query names the refusing world so the lobby can send the player
        // elsewhere.
        if (!refused.isEmpty())
            url.setQuery(QUrlQuery{{"refused", refused}});
        QNetworkReply* reply = network.get(QNetworkRequest(url));
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            // deleteLater lets the reply still be read below, and frees it after this handler
            // returns.
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
            // Only a 503 whose body says full counts as being told every world is full; any status
            // other than 200 or that 503 is a failure.
            if (status == 503 && answer.value("full").toBool()) {
                state = State::ToldFull;
            } else if (status == 200) {
                world = answer.value("world").toString();
                join(QUrl(answer.value("url").toString()));
            } else {
                state = State::Failed;
            }
        });
    }

    void join(const QUrl& url) {
        state = State::Joining;
        // join runs from a reply's finished handler, after the previous socket's settled handler
        // has returned, so the old RawPlayer is deleted outside its own signal; on the first join
        // socket is null.
        delete socket;
        socket = new RawPlayer(url, this);
        connect(socket, &RawPlayer::settled, this, [this] {
            if (socket->state() == RawPlayer::State::Playing) {
                state = State::Playing;
            } else if (socket->state() == RawPlayer::State::Refused &&
                       socket->closeStatus() == 1013 && ++refusals < 10) {
                // Only a refusal with close code 1013 gets here. refusals is raised before the
                // check, so refusals one to nine ask again and the tenth fails the player.
                refused = world;
                ask();
            } else {
                state = State::Failed;
            }
        });
    }

    QNetworkAccessManager& network;
    const QUrl where;
    QString refused;
    int refusals = 0;
    RawPlayer* socket = nullptr;
};

} // namespace

void LobbyWorldsTest::initTestCase() {
    QStringList list{"# the worlds of this machine"};
    // Each world gets a free port, runs in the temporary directory and forwards its stderr; its
    // line in the worlds file maps its name to its WebSocket URL.
    for (const QString name : {"a", "b"}) {
        const quint16 port = freePort();
        auto world = std::make_unique<QProcess>();
        world->setWorkingDirectory(directory.path());
        world->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        world->start(GRELLOW_SERVER_PATH, {"--listen", QStringLiteral("127.0.0.1:%1").arg(port),
                                           "--max-players", QString::number(cap), "--log", "-",
                                           "--no-sent-log"});
        QVERIFY(world->waitForStarted());
        worldPorts[name] = port;
        worlds[name] = std::move(world);
        list << QStringLiteral("%1=ws://127.0.0.1:%2/").arg(name).arg(port);
    }
    QFile file(directory.filePath("worlds"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(list.join(u'\n').toUtf8() + '\n');
    file.close();
    // The lobby starts only after each world's /status reports ready, waiting up to 20 seconds per
    // world.
    for (const auto& [name, port] : worldPorts)
        QTRY_COMPARE_WITH_TIMEOUT(
            json(httpGet(QUrl(QStringLiteral("http://127.0.0.1:%1/status").arg(port)))).value("ready"),
            QJsonValue(true), 20000);

    lobbyPort = freePort();
    lobby.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    lobby.start(GRELLOW_LOBBY_PATH, {"--listen", QStringLiteral("127.0.0.1:%1").arg(lobbyPort),
                                     "--worlds-file", file.fileName()});
    QVERIFY(lobby.waitForStarted());
    // The lobby counts as ready once /where answers 200 within 10 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(httpGet(lobbyUrl("/where")).status, 200, 10000);
}

void LobbyWorldsTest::cleanupTestCase() {
    lobby.kill();
    lobby.waitForFinished();
    for (auto& [name, world] : worlds) {
        world->kill();
        world->waitForFinished();
    }
}

QUrl LobbyWorldsTest::lobbyUrl(const QString& pathAndQuery) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(lobbyPort).arg(pathAndQuery));
}

void LobbyWorldsTest::servesTheWorldsPageAndSendsPlayersToAWorld() {
    const HttpAnswer page = httpGet(lobbyUrl("/"));
    QCOMPARE(page.status, 200);
    // The lobby's root page must be byte for byte the same as world a's.
    QCOMPARE(page.body, httpGet(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(worldPorts["a"]))).body);
    QCOMPARE(httpGet(lobbyUrl("/nothing")).status, 404);

    const HttpAnswer where = httpGet(lobbyUrl("/where"));
    // With both worlds empty, the tie goes to a, the first listed, and the answer carries no
    // notice key.
    QCOMPARE(where.status, 200);
    QCOMPARE(json(where),
             QJsonObject({{"world", "a"},
                          {"url", QStringLiteral("ws://127.0.0.1:%1/").arg(worldPorts["a"])}}));
}

void LobbyWorldsTest::followsAFriendsLinkWhileTheWorldHasRoom_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("world");
    QTest::addColumn<QString>("notice");
    QTest::newRow("a world with room") << "world=b" << "b" << "";
    // refused=b makes the lobby pass over b even though b has room, and the notice names b.
    QTest::newRow("the world that just refused") << "world=b&refused=b" << "a" << "World b is full";
    QTest::newRow("no such world") << "world=c" << "a" << "World c is not running";
    // A name that belongs to no world is not echoed back; the notice is a fixed sentence.
    QTest::newRow("no world's name") << "world=%3Cscript%3E" << "a" << "That world is not running";
}

void LobbyWorldsTest::followsAFriendsLinkWhileTheWorldHasRoom() {
    QFETCH(QString, query);
    QFETCH(QString, world);
    QFETCH(QString, notice);
    const QJsonObject answer = json(httpGet(lobbyUrl("/where?" + query)));
    QCOMPARE(answer.value("world").toString(), world);
    QCOMPARE(answer.value("notice").toString(), notice);
}

void LobbyWorldsTest::fiftyPlayersAtOnceNeverOverfillAWorld() {
    // Until the worlds answer again, the lobby remembers the refusal and the seat of the last test.
    QTest::qWait(2500);
    QNetworkAccessManager network;
    // Declared after network so the players are destroyed first, since each holds a reference to
    // it.
    std::vector<std::unique_ptr<Player>> players;
    for (int i = 0; i < 50; ++i)
        players.push_back(std::make_unique<Player>(network, lobbyUrl("/where")));
    using State = Player::State;
    const auto count = [&](State state, const QString& world = {}) {
        return std::count_if(players.cbegin(), players.cend(), [&](const auto& player) {
            return player->state == state && (world.isEmpty() || player->world == world);
        });
    };
    // 50 players against 40 seats: every one must rest as Playing, ToldFull or Failed within 30
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(count(State::Playing) + count(State::ToldFull) + count(State::Failed) ==
                                 50,
                             30000);
    // Long enough for a seat wrongly given to be taken back.
    QTest::qWait(500);
    QCOMPARE(count(State::Failed), 0);
    // Players beyond the 40 seats must be told full and must never fail.
    QCOMPARE(count(State::Playing) + count(State::ToldFull), 50);
    for (const QString world : {"a", "b"}) {
        QVERIFY(count(State::Playing, world) <= cap);
        const QJsonObject status =
            json(httpGet(QUrl(QStringLiteral("http://127.0.0.1:%1/status").arg(worldPorts[world]))));
        // Each world's own count must equal the players seen playing there, so no seat was given
        // twice.
        QCOMPARE(status.value("players").toInteger(), count(State::Playing, world));
    }
    qInfo("%lld playing, %lld told every world is full", qint64(count(State::Playing)),
          qint64(count(State::ToldFull)));

    // With both worlds at their cap, the lobby answers 503 with exactly these two keys.
    const HttpAnswer full = httpGet(lobbyUrl("/where"));
    QCOMPARE(full.status, 503);
    QCOMPARE(json(full), QJsonObject({{"full", true}, {"message", "Every world is full"}}));
}

void LobbyWorldsTest::aStoppedWorldIsNoLongerChosen() {
    ::kill(static_cast<pid_t>(worlds["a"]->processId()), SIGTERM);
    // SIGTERM lets world a stop itself; the test waits for it to exit before polling the lobby.
    QVERIFY(worlds["a"]->waitForFinished(20000));
    // The players of the last test have gone with their sockets; b has room again.
    QTRY_COMPARE_WITH_TIMEOUT(json(httpGet(lobbyUrl("/where?world=a"))),
                              QJsonObject({{"world", "b"},
                                           {"url", QStringLiteral("ws://127.0.0.1:%1/")
                                                       .arg(worldPorts["b"])},
                                           {"notice", "World a is not running"}}),
                              10000);
}

QTEST_GUILESS_MAIN(LobbyWorldsTest)
#include "lobbyworlds_test.moc"
