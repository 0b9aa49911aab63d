/*
 * Appends length-prefixed step messages from the first client that offers one and ignores all the
 * others.
 */
#include "step_recorder.hpp"

#include <cstdint>

namespace loadgen {

void StepRecorder::take(const void* client, std::string_view step)
{
    if (!recorded_)
        recorded_ = client;
    if (client != recorded_)
        return;
    const auto size = static_cast<std::uint32_t>(step.size());
    // Low byte first, whatever the host's byte order: 300 bytes is written as 2C 01 00 00.
    const char length[] = {static_cast<char>(size), static_cast<char>(size >> 8), static_cast<char>(size >> 16), static_cast<char>(size >> 24)};
    file_.write(length, sizeof length);
    file_.write(step.data(), static_cast<std::streamsize>(step.size()));
}

} // namespace loadgen
