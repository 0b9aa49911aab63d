#pragma once

#include <QtGlobal>

// The numbers of the event protocol, grellow.v1 (docs/protocol.md): message types, step
// sections and flags. A client that offers the subprotocol gets the game as binary messages.
namespace protocol::binary {

inline constexpr char subprotocol[] = "grellow.v1";
inline constexpr quint32 version = 1;

namespace server {
inline constexpr quint8 welcome = 1;
inline constexpr quint8 worldState = 2;
inline constexpr quint8 step = 3;
inline constexpr quint8 restartHint = 4;
inline constexpr quint8 pong = 5;
inline constexpr quint8 newWorld = 6;
} // namespace server

namespace client {
inline constexpr quint8 key = 1;
inline constexpr quint8 nickname = 2;
inline constexpr quint8 resync = 3;
inline constexpr quint8 ping = 4;
} // namespace client

// The sections of a step message, in the order a client applies them.
namespace section {
inline constexpr quint32 joins = 1;
inline constexpr quint32 names = 2;
inline constexpr quint32 respawns = 3;
inline constexpr quint32 keys = 4;
inline constexpr quint32 leaves = 5;
inline constexpr quint32 gaps = 6;
inline constexpr quint32 trails = 7;
inline constexpr quint32 wallDeaths = 8;
inline constexpr quint32 herdDeaths = 9;
} // namespace section

// A player's flags in the world state.
namespace flag {
inline constexpr quint8 alive = 1;
inline constexpr quint8 left = 2;
inline constexpr quint8 right = 4;
inline constexpr quint8 drawing = 8;
inline constexpr quint8 named = 16;
} // namespace flag

// Keys in the keys section.
inline constexpr quint8 turningLeft = 1;
inline constexpr quint8 turningRight = 2;

// A nickname is at most this many characters, and its UTF-8 at most this many bytes.
inline constexpr int nicknameCharacters = 16;
inline constexpr int nicknameBytes = 64;

} // namespace protocol::binary
