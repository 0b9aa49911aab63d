#pragma once

#include <QByteArray>
#include <QString>

class World;
struct StepEvents;

namespace protocol::binary {

// The one message of a step for every client of the event protocol (docs/protocol.md, Step).
QByteArray stepMessage(const World& world, const StepEvents& events);

// The same step as one line of the log: only the sections that hold something, ids as numbers.
// A new name is logged in a line of its own, once.
QString stepLogText(const StepEvents& events, qsizetype messageBytes);

} // namespace protocol::binary
