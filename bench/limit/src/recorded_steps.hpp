#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace limit {

// The step messages of a real run, as the load generator's --record wrote them (each a
// 32-bit little-endian length, then the message as the server sent it before compression),
// framed once for every client: compressed alone where compression was agreed, as the game
// server does for messages of 64 bytes and more, and plain otherwise.
class RecordedSteps {
public:
    // Reads the recording from bytes; empty with error set when they are not one.
    static RecordedSteps parse(std::string_view recording, std::string& error);

    std::size_t size() const { return plain_.size(); }
    bool empty() const { return plain_.empty(); }
    // The frame of tick `tick`; the recording plays in a loop.
    const std::string& frame(std::size_t tick, bool deflate) const;

private:
    std::vector<std::string> plain_;
    std::vector<std::string> compressed_;
};

} // namespace limit
