#pragma once

#include <QByteArray>

class World;

namespace protocol::binary {

// Every player and every trail as they stand between two steps (docs/protocol.md, World state):
// sent to a client of the event protocol when it joins and when it asks to be set right.
QByteArray worldStateMessage(const World& world);

} // namespace protocol::binary
