#pragma once

#include <string_view>

namespace loadgen {

// What a client needs to know about a server message; everything else in it is ignored.
enum class MessageKind { WorldUpdate, DeathNotice, RespawnNotice, Other };

// Classifies a message from its first bytes. The prefix must hold at least the first
// FrameReader::kPrefixCapacity bytes of the message (or all of it, if shorter).
MessageKind classify(std::string_view prefix);

} // namespace loadgen
