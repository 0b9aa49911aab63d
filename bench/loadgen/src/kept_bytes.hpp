#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace loadgen {

// The first bytes of one message, up to a limit, and whether any beyond them were left out.
struct KeptBytes {
    // A rare large message (a world state to a client that keeps whole messages) should not
    // hold its room for the rest of the run, with thousands of clients in one process.
    static constexpr std::size_t kRoomKeptBetweenMessages = 4096;

    explicit KeptBytes(std::size_t limit) : limit(limit) {}

    std::string bytes;
    std::size_t limit;
    bool cut = false;

    bool full() const { return bytes.size() >= limit; }

    void startMessage()
    {
        if (bytes.capacity() > kRoomKeptBetweenMessages)
            std::string().swap(bytes);
        bytes.clear();
        cut = false;
    }

    void append(const char* data, std::size_t size)
    {
        const std::size_t take = std::min(size, limit - std::min(limit, bytes.size()));
        bytes.append(data, take);
        cut = cut || take < size;
    }
};

} // namespace loadgen
