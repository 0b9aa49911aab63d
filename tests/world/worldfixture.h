#pragma once

// Builds small worlds by hand and records what they send, so that each test sets up exactly the
// players and trails that show the rule it checks.

#include "world/isendplayerdata.h"
#include "world/patch.h"
#include "world/world.h"

#include <QString>
#include <QTest>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

Q_DECLARE_METATYPE(Position)
Q_DECLARE_METATYPE(BlockCoord)

// Readable failure messages for QCOMPARE on positions.
inline char* toString(const Position& p) {
    return QTest::toString(QStringLiteral("(%1, %2)").arg(p.x).arg(p.y));
}

struct RecordingSender : ISendPlayerData {
    void sendPlayerData(PlayerId id, QString text) override { sent.emplace_back(id, text); }
    void sendPlayerPieces(PlayerId id, const QList<QByteArray>& pieces) override {
        sent.emplace_back(id, QString::fromUtf8(pieces.join()));
    }
    bool hasTextReaders() const override { return textReaders; }

    // The texts sent to one player, in order.
    QStringList to(PlayerId id) const {
        QStringList texts;
        for (const auto& [to, text] : sent) {
            if (to == id)
                texts.append(text);
        }
        return texts;
    }

    std::vector<std::pair<PlayerId, QString>> sent;
    bool textReaders = true;
};

// Puts a player into the table and into the block of its cell, as a join followed by a step
// would leave it.
inline std::shared_ptr<Player> placePlayer(World& world, PlayerId id, Position position,
                                           bool alive = true, float heading = 0) {
    auto player = std::make_shared<Player>(id);
    player->position = position;
    player->alive = alive;
    player->heading = heading;
    world.players.emplace(id, player);
    const BlockCoord cell(position);
    auto block = world.blocks.find(cell);
    if (block == world.blocks.end())
        block = world.blocks.emplace(cell, std::make_shared<Block>(cell)).first;
    block->second->players.insert(player);
    return player;
}

// Files a patch with the given points under the block of a chosen cell, which need not be the
// cell of its points.
inline Patch* filePatch(World& world, BlockCoord cell, std::initializer_list<Position> points,
                        protocol::Rgb color = 0xff00ff00) {
    auto patch = std::make_shared<Patch>();
    patch->color = color;
    for (const Position& p : points)
        patch->addPoint(p);
    auto block = world.blocks.find(cell);
    if (block == world.blocks.end())
        block = world.blocks.emplace(cell, std::make_shared<Block>(cell)).first;
    block->second->file(++nextPatchKey, patch);
    return patch.get();
}

// The ids of the world's players in table order, which decides the outcomes of a step.
inline std::vector<PlayerId> tableOrder(const World& world) {
    std::vector<PlayerId> ids;
    for (const auto& entry : world.players)
        ids.push_back(entry.first);
    return ids;
}
