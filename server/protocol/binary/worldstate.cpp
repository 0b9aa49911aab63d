/*
 * Builds the world state message: the step number, one past nextPatchId, every player, then every
 * trail that has points, with those points copied already coded from each patch.
 */
#include "worldstate.h"

#include "bytewriter.h"
#include "format.h"
#include "world/patch.h"
#include "world/world.h"

namespace protocol::binary {

namespace {

void writePlayer(ByteWriter& out, const Player& p) {
    // The drawing and named flags tell a reader whether a patch id and a name follow the player's
    // fixed fields.
    const quint8 flags = (p.alive ? flag::alive : 0) | (p.turningLeft ? flag::left : 0) |
                         (p.turningRight ? flag::right : 0) |
                         (p.currentPatch ? flag::drawing : 0) | (p.name.isEmpty() ? 0 : flag::named);
    out.uint(static_cast<quint64>(p.id)).u8(flags).rgb(p.color);
    out.sint(p.position.x).sint(p.position.y).f32(p.heading).sint(p.score);
    if (p.currentPatch)
        out.uint(p.currentPatch->id);
    if (!p.name.isEmpty())
        out.text(p.name);
}

void writeTrail(ByteWriter& out, const Patch& patch) {
    out.uint(patch.id).rgb(patch.color).uint(patch.codedPoints.count());
    out.raw(patch.codedPoints.bytes());
}

} // namespace

QByteArray worldStateMessage(const World& world) {
    ByteWriter out;
    out.reserve(static_cast<qsizetype>(64 + 3 * world.trailPointCount()));
    out.u8(server::worldState).uint(static_cast<quint64>(world.events().step));
    out.uint(static_cast<quint64>(nextPatchId) + 1);
    out.uint(world.players.size());
    for (const auto& entry : world.players)
        writePlayer(out, *entry.second);
    // The trail count goes before the trails, so a first pass counts the non-empty patches and a
    // second writes them; both passes must skip the same patches and walk the blocks in the same
    // order, or the count will not match the trails.
    quint64 trails = 0;
    for (const auto& block : world.blocks) {
        for (const auto& patch : block.second->patches)
            trails += patch.second->points.empty() ? 0 : 1;
    }
    out.uint(trails);
    for (const auto& block : world.blocks) {
        for (const auto& patch : block.second->patches) {
            if (!patch.second->points.empty())
                writeTrail(out, *patch.second);
        }
    }
    return out.data();
}

} // namespace protocol::binary
