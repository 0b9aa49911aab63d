/*
 * Parses a length-prefixed recording into two parallel frame lists, one plain and one compressed.
 * Each step's frames are built once this way and then shared by every client.
 */
#include "recorded_steps.hpp"

#include <cstdint>

#include "frames.hpp"

namespace limit {

namespace {

// The game server sends shorter messages uncompressed: deflating them would not pay.
constexpr std::size_t kSmallestCompressed = 64;

} // namespace

RecordedSteps RecordedSteps::parse(std::string_view recording, std::string& error)
{
    RecordedSteps steps;
    while (!recording.empty()) {
        if (recording.size() < 4) {
            error = "the recording ends inside a length";
            return {};
        }
        std::uint32_t length = 0;
        // The length is little-endian: bytes 05 00 00 00 give 5.
        for (int i = 3; i >= 0; --i)
            length = (length << 8) | static_cast<unsigned char>(recording[static_cast<std::size_t>(i)]);
        recording.remove_prefix(4);
        if (length == 0 || length > recording.size()) {
            error = length == 0 ? "the recording holds an empty message" : "the recording ends inside a message";
            return {};
        }
        const std::string_view message = recording.substr(0, length);
        recording.remove_prefix(length);
        steps.plain_.push_back(binaryFrame(message, Payload::Plain));
        const auto deflated = message.size() >= kSmallestCompressed ? deflateAlone(message) : std::nullopt;
        // A message under 64 bytes, or one zlib fails on, reuses the plain frame, which keeps both
        // lists the same length.
        steps.compressed_.push_back(deflated ? binaryFrame(*deflated, Payload::Deflated) : steps.plain_.back());
    }
    if (steps.empty())
        error = "the recording holds no message";
    return steps;
}

const std::string& RecordedSteps::frame(std::size_t tick, bool deflate) const
{
    const auto& frames = deflate ? compressed_ : plain_;
    // With 2 steps, tick 3 gives index 1. This needs a non-empty set, which main checks before
    // serving.
    return frames[tick % frames.size()];
}

} // namespace limit
