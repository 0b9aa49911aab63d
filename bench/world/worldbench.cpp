// Micro-benchmarks of the game world: the collision test, the nearest-player query, a whole step
// and the join snapshot (text, and the event protocol's world state), each over a world holding
// about a million trail points.

#include "protocol/binary/worldstate.h"
#include "world/patch.h"
#include "world/random.h"
#include "world/world.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>

namespace {

constexpr float stepLength = 0.029f;
constexpr qint64 trailPoints = 1'000'000;

struct DiscardingSender : ISendPlayerData {
    void sendPlayerData(PlayerId, QString text) override { benchmark::DoNotOptimize(text); }
    void sendPlayerPieces(PlayerId, const QList<QByteArray>& pieces) override {
        benchmark::DoNotOptimize(pieces);
    }
};

Block& blockOf(World& world, const BlockCoord& cell) {
    auto entry = world.blocks.find(cell);
    if (entry == world.blocks.end())
        entry = world.blocks.emplace(cell, std::make_shared<Block>(cell)).first;
    return *entry->second;
}

// Trails drawn the way players draw them: 377 units a step, about 35 points a stretch, a short
// gap, a new patch at every cell change, over a square of `cells` by `cells` cells around the
// origin. Deterministic for a given seed.
void drawTrails(World& world, qint64 points, int cells, std::mt19937& dice) {
    const double half = cells * 20000.0;
    std::uniform_real_distribution<double> coordinate(-half, half);
    std::uniform_real_distribution<double> angle(0, 2 * std::numbers::pi);
    std::normal_distribution<double> wobble(0, 0.05);
    qint64 drawn = 0;
    // Filed once their points are in, as the grid of each block lists patches by their bounds.
    std::vector<std::pair<Block*, std::shared_ptr<Patch>>> unfiled;
    while (drawn < points) {
        double x = coordinate(dice), y = coordinate(dice), heading = angle(dice);
        const protocol::Rgb colour = 0xff000000u | (dice() & 0xffffffu);
        Patch* patch = nullptr;
        BlockCoord cell(Position{qint64(x), qint64(y)});
        for (int step = 0; step < 2000 && drawn < points; ++step) {
            heading += wobble(dice);
            x += 377 * std::cos(heading);
            y += 377 * std::sin(heading);
            if (std::abs(x) > half || std::abs(y) > half)
                break;
            const Position p{qint64(x), qint64(y)};
            const bool drawing = step % 42 < 35;
            const BlockCoord now(p);
            if (!drawing || now != cell)
                patch = nullptr;
            if (drawing && !patch) {
                auto fresh = std::make_shared<Patch>();
                fresh->color = colour;
                unfiled.emplace_back(&blockOf(world, now), fresh);
                patch = fresh.get();
            }
            cell = now;
            if (patch) {
                patch->addPoint(p);
                ++drawn;
            }
        }
    }
    for (auto& [block, patch] : unfiled)
        block->file(++nextPatchKey, std::move(patch));
}

// Living players one to a cell on average, in a square around the origin, a third of them
// turning; filed as a step would leave them.
void placePlayers(World& world, int count, std::mt19937& dice) {
    const double half = std::sqrt(double(count)) * 20000.0;
    std::uniform_real_distribution<double> coordinate(-half, half);
    std::uniform_real_distribution<float> angle(0, 6.2831853f);
    for (int id = 1; id <= count; ++id) {
        auto player = std::make_shared<Player>(id);
        player->position = {qint64(coordinate(dice)), qint64(coordinate(dice))};
        player->heading = angle(dice);
        player->alive = true;
        player->turningLeft = id % 3 == 0;
        world.players.emplace(id, player);
        blockOf(world, BlockCoord(player->position)).players.insert(player);
    }
}

struct BenchWorld {
    BenchWorld(int players, int cells) {
        random15::seed(1);
        std::mt19937 dice(1);
        world.sender = &sender;
        drawTrails(world, trailPoints, cells, dice);
        placePlayers(world, players, dice);
    }

    void respawnTheDead() {
        for (const auto& entry : world.players) {
            if (!entry.second->alive)
                entry.second->handleCommand(QStringLiteral("spacedown"), world);
        }
    }

    DiscardingSender sender;
    World world;
};

void hitsTrail(benchmark::State& state) {
    BenchWorld bench(300, 60);
    std::vector<const Player*> players;
    for (const auto& entry : bench.world.players)
        players.push_back(entry.second.get());
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.world.hitsTrail(*players[next]));
        next = (next + 1) % players.size();
    }
}
BENCHMARK(hitsTrail);

void nearestLivingPlayer(benchmark::State& state) {
    BenchWorld bench(300, 60);
    std::vector<Position> spots;
    for (const auto& entry : bench.world.players)
        spots.push_back(entry.second->position);
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.world.nearestLivingPlayer(spots[next]));
        next = (next + 1) % spots.size();
    }
}
BENCHMARK(nearestLivingPlayer);

// One respawn near one of 300 living players in turn, by each rule (0: any heading, 1: clear way
// ahead, which tries up to 48 places beside up to nine players, 16 headings each, and looks up
// to 52 steps ahead of the living heads near them).
void respawn(benchmark::State& state) {
    BenchWorld bench(300, 60);
    bench.world.respawnRule =
        state.range(0) ? RespawnRule::ClearWayAhead : RespawnRule::AnyHeading;
    std::vector<Position> spots;
    for (const auto& entry : bench.world.players)
        spots.push_back(entry.second->position);
    // Outside the table: its respawns are noted, never filed.
    Player player(100000);
    std::size_t next = 0;
    for (auto _ : state) {
        player.alive = false;
        player.position = spots[next];
        player.handleCommand(QStringLiteral("spacedown"), bench.world);
        next = (next + 1) % spots.size();
    }
}
BENCHMARK(respawn)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The dead are respawned between steps, outside the timing, so that every step moves about the
// given number of players; each step also adds a point per drawing player to the world.
void step(benchmark::State& state) {
    const int players = int(state.range(0));
    BenchWorld bench(players, 60);
    for (auto _ : state) {
        bench.world.step(stepLength);
        state.PauseTiming();
        bench.respawnTheDead();
        state.ResumeTiming();
    }
    state.counters["players"] = players;
}
BENCHMARK(step)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(100);

// A join in a world that has not changed since the last one: every block's text is shared as
// it was made then.
void joinSnapshot(benchmark::State& state) {
    BenchWorld bench(10, 60);
    PlayerId newcomer = 1000;
    bench.world.addPlayer(newcomer++);
    for (auto _ : state) {
        bench.world.addPlayer(newcomer);
        state.PauseTiming();
        bench.world.removePlayer(newcomer++);
        state.ResumeTiming();
    }
}
BENCHMARK(joinSnapshot)->Unit(benchmark::kMillisecond)->Iterations(20);

// The first join into a world nobody has joined since its trails were drawn: every block's text
// is made from its patches' texts.
void joinSnapshotFirst(benchmark::State& state) {
    std::unique_ptr<BenchWorld> bench;
    for (auto _ : state) {
        state.PauseTiming();
        bench.reset();
        bench = std::make_unique<BenchWorld>(10, 60);
        state.ResumeTiming();
        bench->world.addPlayer(1000);
    }
}
BENCHMARK(joinSnapshotFirst)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same world for a client of the event protocol: every player and every trail, its points
// coded by the change of their step. Made anew for every join, never cached.
void joinWorldState(benchmark::State& state) {
    BenchWorld bench(10, 60);
    qsizetype bytes = 0;
    for (auto _ : state)
        bytes = protocol::binary::worldStateMessage(bench.world).size();
    state.counters["bytes"] = double(bytes);
    state.counters["bytesPerPoint"] = double(bytes) / double(trailPoints);
}
BENCHMARK(joinWorldState)->Unit(benchmark::kMillisecond)->Iterations(10);

// A join into a running game: 100 players draw for the given number of steps between two joins
// (outside the timing), so the blocks they draw in have changed and their texts are made anew.
void joinWhilePlaying(benchmark::State& state) {
    BenchWorld bench(100, 60);
    const int stepsBetween = int(state.range(0));
    PlayerId newcomer = 1000;
    bench.world.addPlayer(newcomer++);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < stepsBetween; ++i) {
            bench.world.step(stepLength);
            bench.respawnTheDead();
        }
        state.ResumeTiming();
        bench.world.addPlayer(newcomer);
        state.PauseTiming();
        bench.world.removePlayer(newcomer++);
        state.ResumeTiming();
    }
    state.counters["trailPoints"] = double(trailPoints + bench.world.trailPointCount());
}
BENCHMARK(joinWhilePlaying)
    ->Arg(1)
    ->Arg(35)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace

BENCHMARK_MAIN();
