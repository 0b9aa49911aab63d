#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace limit {

// A whole unmasked server frame of RFC 6455: binary, final, RSV1 set when the payload is
// compressed (RFC 7692).
enum class Payload { Plain, Deflated };
std::string binaryFrame(std::string_view payload, Payload kind);

// permessage-deflate with no context kept: raw DEFLATE at level 1, flushed, the flush's four
// closing bytes left off, as the game server compresses. Empty when zlib fails.
std::optional<std::string> deflateAlone(std::string_view message);

} // namespace limit
