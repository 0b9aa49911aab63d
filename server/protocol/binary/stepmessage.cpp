/*
 * Encodes one step's events into the binary step message and into a log line. stepMessage writes
 * the type, the step number and the check value of all players, then one section per kind of event
 * in tag order, each left out when empty; most sections sort their items by player id and write
 * each id as a difference from the one before. stepLogText walks the same event lists in the same
 * order and names each non-empty one with its items.
 */
#include "stepmessage.h"

#include "bytewriter.h"
#include "checkvalue.h"
#include "format.h"
#include "world/world.h"

#include <QStringList>
#include <algorithm>

namespace protocol::binary {

namespace {

// A section with its tag and length, left out when it has nothing to say.
template <typename Item, typename Write>
void writeSection(ByteWriter& out, quint32 tag, const std::vector<Item>& items, Write write) {
    // The content is built apart first because its byte length goes before it, after the tag,
    // which lets a reader pass over a whole section by its length.
    if (items.empty())
        return;
    ByteWriter content;
    content.uint(items.size());
    write(content);
    out.uint(tag).uint(static_cast<quint64>(content.size())).raw(content.data());
}

// Sections of bare ids use the id itself; the others take the item's id field.
template <typename Item> PlayerId idOf(const Item& item) {
    if constexpr (std::is_same_v<Item, PlayerId>)
        return item;
    else
        return item.id;
}

// A section ordered by id: each id as the difference from the one before.
template <typename Item, typename WriteRest>
void sectionById(ByteWriter& out, quint32 tag, std::vector<Item> items, WriteRest writeRest) {
    // items is a copy, so sorting leaves the caller's events alone, and the stable sort keeps
    // equal ids in event order. Once sorted, each difference is zero or more: ids 3, 7, 7, 12 go
    // out as 3, 4, 0, 5.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return idOf(a) < idOf(b); });
    writeSection(out, tag, items, [&](ByteWriter& content) {
        PlayerId before = 0;
        for (const Item& item : items) {
            content.uint(static_cast<quint64>(idOf(item) - before));
            before = idOf(item);
            writeRest(content, item);
        }
    });
}

quint8 keysOf(const StepEvents::Keys& keys) {
    // Both keys held give 1 | 2 = 3; neither gives 0.
    return (keys.left ? turningLeft : 0) | (keys.right ? turningRight : 0);
}

} // namespace

QByteArray stepMessage(const World& world, const StepEvents& events) {
    ByteWriter out;
    out.u8(server::step).uint(static_cast<quint64>(events.step)).u32(checkValue(world.players));
    // Joins keep their event order and whole ids, each followed by the player's colour.
    writeSection(out, section::joins, events.joins, [&](ByteWriter& content) {
        for (const StepEvents::Join& join : events.joins)
            content.uint(static_cast<quint64>(join.id)).rgb(join.colour);
    });
    sectionById(out, section::names, events.names,
                [](ByteWriter& content, const StepEvents::Name& n) { content.text(n.name); });
    sectionById(out, section::respawns, events.respawns,
                [](ByteWriter& content, const StepEvents::Respawn& r) {
                    content.sint(r.position.x).sint(r.position.y).f32(r.heading);
                });
    sectionById(out, section::keys, events.keys,
                [](ByteWriter& content, const StepEvents::Keys& k) { content.u8(keysOf(k)); });
    // Leaves, gaps and herd deaths carry ids alone.
    sectionById(out, section::leaves, events.leaves, [](ByteWriter&, PlayerId) {});
    sectionById(out, section::gaps, events.gaps, [](ByteWriter&, PlayerId) {});
    if (!events.opens.empty()) {
        ByteWriter content;
        // Only the first open's trail id is written, then the count of opens and each opener's
        // player id in event order.
        content.uint(events.opens.front().trail).uint(events.opens.size());
        for (const StepEvents::TrailOpen& open : events.opens)
            content.uint(static_cast<quint64>(open.player));
        out.uint(section::trails).uint(static_cast<quint64>(content.size())).raw(content.data());
    }
    // Wall deaths are pairs of victim and trail owner in event order, both ids whole.
    writeSection(out, section::wallDeaths, events.wallDeaths, [&](ByteWriter& content) {
        for (const StepEvents::WallDeath& death : events.wallDeaths)
            content.uint(static_cast<quint64>(death.victim)).uint(static_cast<quint64>(death.trailOwner));
    });
    sectionById(out, section::herdDeaths, events.herdDeaths, [](ByteWriter&, PlayerId) {});
    return out.data();
}

namespace {

template <typename Item, typename Describe>
void describe(QStringList& parts, const char* title, const std::vector<Item>& items,
              Describe describeOne) {
    if (items.empty())
        return;
    QStringList each;
    for (const Item& item : items)
        each.append(describeOne(item));
    parts.append(QString::fromLatin1(title) + u' ' + each.join(QStringLiteral(", ")));
}

QString number(qint64 value) {
    return QString::number(value);
}

} // namespace

QString stepLogText(const StepEvents& events, qsizetype messageBytes) {
    QStringList parts;
    describe(parts, "joins", events.joins, [](const StepEvents::Join& j) { return number(j.id); });
    describe(parts, "names", events.names, [](const StepEvents::Name& n) { return number(n.id); });
    describe(parts, "respawns", events.respawns, [](const StepEvents::Respawn& r) {
        // The heading is printed with nine significant digits, enough to give back the exact
        // single-precision value.
        return QStringLiteral("%1 at %2,%3 heading %4")
            .arg(r.id)
            .arg(r.position.x)
            .arg(r.position.y)
            .arg(static_cast<double>(r.heading), 0, 'g', 9);
    });
    describe(parts, "keys", events.keys, [](const StepEvents::Keys& k) {
        const char* turning = k.left ? (k.right ? " both" : " left") : (k.right ? " right" : " none");
        return number(k.id) + QLatin1String(turning);
    });
    describe(parts, "leaves", events.leaves, [](PlayerId id) { return number(id); });
    describe(parts, "gaps", events.gaps, [](PlayerId id) { return number(id); });
    describe(parts, "trails", events.opens, [](const StepEvents::TrailOpen& o) {
        return number(o.player) + u':' + number(o.trail);
    });
    describe(parts, "wall deaths", events.wallDeaths, [](const StepEvents::WallDeath& d) {
        return number(d.victim) + QStringLiteral(" on ") + number(d.trailOwner);
    });
    describe(parts, "herd deaths", events.herdDeaths, [](PlayerId id) { return number(id); });
    const QString head = QStringLiteral("Step %1 (%2 bytes)").arg(events.step).arg(messageBytes);
    // With no events the line is only the head, such as "Step 12 (9 bytes)"; otherwise it reads
    // like "Step 12 (20 bytes): joins 4; keys 4 left, 5 both".
    return parts.isEmpty() ? head : head + QStringLiteral(": ") + parts.join(QStringLiteral("; "));
}

} // namespace protocol::binary
