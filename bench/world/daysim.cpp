// A day of play, simulated: bots join a world in-process and play it at full speed, step after
// step, for a simulated day or a given number of steps. The world is held to a ceiling of trail
// points the way the server holds it: past the ceiling every connection closes, the last leave
// clears the world, and the bots come back as new players. Every few simulated minutes one CSV
// row reports the world's size, the process's memory, and what a join costs.

#include "world/random.h"
#include "world/world.h"

#include <QByteArray>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <cstdio>
#include <random>
#include <unistd.h>

namespace {

constexpr float stepLength = 0.029f;

struct Sender : ISendPlayerData {
    void sendPlayerData(PlayerId, QString) override {}
    void sendPlayerPieces(PlayerId, const QList<QByteArray>& pieces) override {
        snapshotBytes = 0;
        for (const QByteArray& piece : pieces)
            snapshotBytes += piece.size();
    }
    qint64 snapshotBytes = 0;
};

// Resident set size of this process, from the kernel's count of resident pages.
double residentMiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A player who holds left, right or nothing for a while, then changes its mind, and presses
// space about a second after it died.
struct Bot {
    PlayerId id = 0;
    int steering = 0; // 0 nothing, 1 left, 2 right
    int deadSteps = 0;
};

class Day {
public:
    Day(int bots, qint64 ceiling)
        : ceiling(ceiling)
        , bots(std::size_t(bots)) {
        world.sender = &sender;
        joinAll();
    }

    void step() {
        for (Bot& bot : bots)
            play(bot);
        world.step(stepLength);
        if (world.trailPointCount() > ceiling)
            newWorld();
    }

    // The join of one more player: milliseconds spent in addPlayer, and the snapshot's size.
    std::pair<double, qint64> probeJoin() {
        QElapsedTimer timer;
        timer.start();
        world.addPlayer(nextId);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        world.removePlayer(nextId++);
        return {ms, sender.snapshotBytes};
    }

    World world;
    int worlds = 1;

private:
    void joinAll() {
        for (Bot& bot : bots) {
            bot = Bot{nextId++};
            world.addPlayer(bot.id);
        }
    }

    // As the server does past the ceiling: every connection closes, so every player leaves and
    // the last one to go clears the world; the browsers then connect again.
    void newWorld() {
        for (const Bot& bot : bots)
            world.removePlayer(bot.id);
        ++worlds;
        joinAll();
    }

    void play(Bot& bot) {
        const std::shared_ptr<Player> player = world.findPlayer(bot.id);
        if (!player->alive) {
            if (++bot.deadSteps >= 35)
                command(*player, "spacedown");
            return;
        }
        bot.deadSteps = 0;
        if (dice() % 20 != 0)
            return;
        static const char* const release[] = {nullptr, "leftup", "rightup"};
        static const char* const press[] = {nullptr, "leftdown", "rightdown"};
        if (release[bot.steering])
            command(*player, release[bot.steering]);
        bot.steering = int(dice() % 3);
        if (press[bot.steering])
            command(*player, press[bot.steering]);
    }

    void command(Player& player, const char* word) {
        player.handleCommand(QString::fromLatin1(word), world);
    }

    Sender sender;
    const qint64 ceiling;
    std::vector<Bot> bots;
    PlayerId nextId = 1;
    std::mt19937 dice{1};
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays a simulated day with bots, in-process."));
    parser.addHelpOption();
    const QCommandLineOption botsOption(QStringLiteral("bots"), QStringLiteral("Bots playing."),
                                        QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption ceilingOption(QStringLiteral("ceiling"),
                                           QStringLiteral("Trail points that start a new world."),
                                           QStringLiteral("points"), QStringLiteral("2000000"));
    const QCommandLineOption hoursOption(QStringLiteral("hours"),
                                         QStringLiteral("Simulated hours to play."),
                                         QStringLiteral("hours"), QStringLiteral("24"));
    const QCommandLineOption sampleOption(QStringLiteral("sample-minutes"),
                                          QStringLiteral("Simulated minutes between two rows."),
                                          QStringLiteral("minutes"), QStringLiteral("5"));
    parser.addOptions({botsOption, ceilingOption, hoursOption, sampleOption});
    parser.process(app);

    const int bots = parser.value(botsOption).toInt();
    const qint64 steps = qint64(parser.value(hoursOption).toDouble() * 3600 / stepLength);
    const qint64 sampleSteps = qint64(parser.value(sampleOption).toDouble() * 60 / stepLength);
    random15::seed(1);
    Day day(bots, parser.value(ceilingOption).toLongLong());

    QTextStream out(stdout);
    out << "bots,hours,worlds,trail_points,rss_mib,snapshot_mib,join_ms,step_ms" << Qt::endl;
    QElapsedTimer stepping;
    qint64 steppingNs = 0;
    for (qint64 step = 1; step <= steps; ++step) {
        stepping.start();
        day.step();
        steppingNs += stepping.nsecsElapsed();
        if (step % sampleSteps != 0)
            continue;
        const auto [joinMs, snapshotBytes] = day.probeJoin();
        out << bots << ',' << QString::number(double(step) * stepLength / 3600, 'f', 3) << ','
            << day.worlds << ',' << day.world.trailPointCount() << ','
            << QString::number(residentMiB(), 'f', 1) << ','
            << QString::number(double(snapshotBytes) / (1024 * 1024), 'f', 2) << ','
            << QString::number(joinMs, 'f', 3) << ','
            << QString::number(double(steppingNs) / 1e6 / double(sampleSteps), 'f', 3) << Qt::endl;
        steppingNs = 0;
    }
    return 0;
}
