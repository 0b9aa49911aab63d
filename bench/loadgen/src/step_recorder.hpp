#pragma once

#include <fstream>
#include <string>
#include <string_view>

namespace loadgen {

// Writes the step messages one client receives in the measuring window to a file, each as a
// 32-bit little-endian length and the message as the server sent it (inflated), so that a
// stand-in broadcaster (bench/limit, bench/peer --events) can send the same messages at the
// same number of players.
class StepRecorder {
public:
    explicit StepRecorder(const std::string& path) : file_(path, std::ios::binary | std::ios::trunc) {}

    bool ready() const { return file_.good(); }
    // The first client to offer a step is the one recorded; the others' are the same bytes.
    void take(const void* client, std::string_view step);

private:
    std::ofstream file_;
    const void* recorded_ = nullptr;
};

} // namespace loadgen
