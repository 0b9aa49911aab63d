/*
 * Cross-checks Herd's cell-based queries against a plain scan of every member. It does this over
 * 50 random layouts from a fixed seed. For each member it compares anyoneElseAliveWithin at two
 * reaches, forEachAliveCloserThan and anyoneElseAlive with counts made by brute force. It then
 * checks that markDead removes a member from later answers. The test indexes members by position
 * in herd.members, not by player id.
 */
#include "world/herd.h"
#include "world/player.h"
#include "world/world.h"

#include <QRandomGenerator>
#include <QTest>
#include <set>

// The herd check's cell search against the plain definition: somebody else alive at most the
// reach away, looked for among all players.
class TestHerd : public QObject {
    Q_OBJECT

private slots:
    void agreesWithAScanOfEveryPlayer();
};

void TestHerd::agreesWithAScanOfEveryPlayer() {
    // A fixed seed makes every round repeat exactly from run to run.
    QRandomGenerator random(1234);
    for (int round = 0; round < 50; ++round) {
        boost::unordered_map<PlayerId, std::shared_ptr<Player>> players;
        // bounded(60) gives 0 to 59, so each round has 2 to 61 players.
        const int count = 2 + random.bounded(60);
        // Spread over a few cells either side of the origin, often exactly on the distances
        // that matter.
        for (PlayerId id = 1; id <= count; ++id) {
            auto player = std::make_shared<Player>(id);
            // About three in four players are alive.
            player->alive = random.bounded(4) != 0;
            if (id > 1 && random.bounded(3) == 0) {
                // The base is whichever player the unordered map yields first, not necessarily id
                // 1.
                const Position& base = players.begin()->second->position;
                const qint64 offsets[] = {40000, 40001, 80000, 80001, -40000, -80000};
                // Exact offsets of 40000 and 80000 land players on the cell size and on the reach
                // itself, where an off-by-one in the search would show.
                player->position = {base.x + offsets[random.bounded(6)],
                                    base.y + (random.bounded(2) ? 0 : offsets[random.bounded(6)])};
            } else {
                // bounded(low, high) excludes high, so coordinates run from -200000 to 199999.
                player->position = {random.bounded(-200000, 200000),
                                    random.bounded(-200000, 200000)};
            }
            players.emplace(id, player);
        }

        Herd herd(players);
        for (std::size_t self = 0; self < herd.members.size(); ++self) {
            for (qint64 reach : {40000, 80000}) {
                bool expected = false;
                for (std::size_t other = 0; other < herd.members.size(); ++other) {
                    const Herd::Member& m = herd.members[other];
                    // Within the reach is inclusive: a squared distance of exactly reach² counts.
                    expected |=
                        other != self && m.alive &&
                        squaredDistance(m.position, herd.members[self].position) <= reach * reach;
                }
                QCOMPARE(herd.anyoneElseAliveWithin(self, reach), expected);
            }
            // Witnesses of a death here: everybody alive strictly closer than the herd distance.
            std::set<const Player*> witnesses, expectedWitnesses;
            const Position& at = herd.members[self].position;
            herd.forEachAliveCloserThan(at, 80000, [&](Player& p) { witnesses.insert(&p); });
            for (const Herd::Member& m : herd.members) {
                // Witnesses use a strict bound, unlike anyoneElseAliveWithin, so a member exactly
                // 80000 away is left out.
                if (m.alive && squaredDistance(m.position, at) < 80000LL * 80000LL)
                    expectedWitnesses.insert(m.player);
            }
            QVERIFY(witnesses == expectedWitnesses);
            qsizetype othersAlive = 0;
            for (std::size_t other = 0; other < herd.members.size(); ++other)
                othersAlive += other != self && herd.members[other].alive;
            QCOMPARE(herd.anyoneElseAlive(self), othersAlive > 0);
        }
        // Members marked dead drop out of every later answer.
        herd.markDead(0);
        for (std::size_t self = 1; self < herd.members.size(); ++self) {
            bool expected = false;
            for (std::size_t other = 1; other < herd.members.size(); ++other) {
                const Herd::Member& m = herd.members[other];
                expected |=
                    other != self && m.alive &&
                    squaredDistance(m.position, herd.members[self].position) <= 80000LL * 80000LL;
            }
            QCOMPARE(herd.anyoneElseAliveWithin(self, 80000), expected);
        }
    }
}

QTEST_APPLESS_MAIN(TestHerd)
#include "tst_herd.moc"
