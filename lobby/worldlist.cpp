#include "worldlist.h"

#include "lobbylog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

constexpr int pollIntervalMs = 1000;
// A world that takes longer than this to say how full it is counts as not running until it
// answers again; within the interval, so that one slow world never holds up the next round.
constexpr int statusTimeoutMs = 900;

struct Status {
    qint64 players;
    qint64 capacity;
    bool ready;
};

// {"players":N,"capacity":C,"ready":B}, as every world serves it.
std::optional<Status> readStatus(const QByteArray& body) {
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QJsonValue players = object.value(QLatin1String("players"));
    const QJsonValue capacity = object.value(QLatin1String("capacity"));
    const QJsonValue ready = object.value(QLatin1String("ready"));
    if (!players.isDouble() || !capacity.isDouble() || !ready.isBool() || players.toDouble() < 0 ||
        capacity.toDouble() < 0)
        return std::nullopt;
    return Status{players.toInteger(), capacity.toInteger(), ready.toBool()};
}

} // namespace

WorldList::WorldList(const QList<WorldAddress>& addresses, QObject* parent)
    : QObject(parent)
    , asking(static_cast<size_t>(addresses.size()), false)
    , unansweredFirstRound(static_cast<int>(addresses.size()))
    , network(new QNetworkAccessManager(this))
    , timer(new QTimer(this)) {
    for (const WorldAddress& address : addresses) {
        WorldRoom room;
        room.name = address.name;
        room.url = address.url;
        room.statusUrl = address.statusUrl;
        worlds.push_back(room);
    }
    connect(timer, &QTimer::timeout, this, &WorldList::poll);
    timer->start(pollIntervalMs);
    poll();
}

void WorldList::poll() {
    for (size_t i = 0; i < worlds.size(); ++i) {
        if (!asking[i])
            ask(i);
    }
}

// The seats handed out while the question is under way may not be in the answer; only those
// handed out before it are taken back when it comes.
void WorldList::ask(size_t index) {
    QNetworkRequest request(worlds[index].statusUrl);
    request.setTransferTimeout(statusTimeoutMs);
    QNetworkReply* reply = network->get(request);
    asking[index] = true;
    const qint64 seatsBeforeAsking = worlds[index].seatsHandedOut;
    connect(reply, &QNetworkReply::finished, this, [this, reply, index, seatsBeforeAsking] {
        reply->deleteLater();
        asking[index] = false;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200)
            lose(index, reply->errorString());
        else
            learn(index, reply->readAll(), seatsBeforeAsking);
        if (unansweredFirstRound > 0 && --unansweredFirstRound == 0)
            emit firstRoundDone();
    });
}

void WorldList::learn(size_t index, const QByteArray& body, qint64 seatsBeforeAsking) {
    const std::optional<Status> status = readStatus(body);
    if (!status) {
        lose(index, QStringLiteral("its status is not {\"players\",\"capacity\",\"ready\"}"));
        return;
    }
    WorldRoom& world = worlds[index];
    if (!world.ready && status->ready)
        writeLobbyLog(QStringLiteral("World %1 takes players: %2 of %3")
                          .arg(world.name)
                          .arg(status->players)
                          .arg(status->capacity == 0 ? QStringLiteral("no cap")
                                                     : QString::number(status->capacity)));
    world.ready = status->ready;
    world.players = status->players;
    world.capacity = status->capacity;
    world.seatsHandedOut -= seatsBeforeAsking;
    world.refusedSinceAnswer = false;
}

// Logged at the start and when it happens, not at every failed poll of a world that is down.
void WorldList::lose(size_t index, const QString& why) {
    WorldRoom& world = worlds[index];
    if (world.ready || unansweredFirstRound > 0)
        writeLobbyLog(QStringLiteral("World %1 takes no players: %2").arg(world.name, why));
    // Not full but gone: what it said last no longer counts.
    world.ready = false;
    world.players = 0;
    world.seatsHandedOut = 0;
}

void WorldList::place(const QString& asked, const QString& refused, const Done& done) {
    // Until every world has answered once, none is known to have room.
    if (unansweredFirstRound > 0) {
        connect(
            this, &WorldList::firstRoundDone, this,
            [this, asked, refused, done] { place(asked, refused, done); },
            Qt::SingleShotConnection);
        return;
    }
    for (WorldRoom& world : worlds) {
        if (world.name == refused)
            world.refusedSinceAnswer = true;
    }
    const Choice choice = chooseWorld(worlds, asked);
    if (choice.world < 0) {
        done(std::nullopt);
        return;
    }
    WorldRoom& world = worlds[static_cast<size_t>(choice.world)];
    ++world.seatsHandedOut;
    done(Placement{world.name, world.url, choice.notice});
}
