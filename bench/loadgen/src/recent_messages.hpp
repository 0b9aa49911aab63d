#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace loadgen {

// What was worked out from the last few distinct messages. Every client gets the same bytes,
// but not at the same moment: while some clients read step k, others already read step k + 1,
// and a single remembered message would be worked out again at nearly every client.
template <typename Result, std::size_t Count = 4>
class RecentMessages {
public:
    // The result for message, made by make(message, result) unless one of the last Count had
    // the same bytes. make fills a result that may hold an older message's.
    template <typename Make>
    const Result& get(std::string_view message, Make make)
    {
        for (const Entry& entry : entries_) {
            if (entry.filled && entry.message == message)
                return entry.result;
        }
        Entry& entry = entries_[next_];
        next_ = (next_ + 1) % Count;
        entry.message.assign(message);
        entry.filled = true;
        make(message, entry.result);
        return entry.result;
    }

private:
    struct Entry {
        std::string message;
        Result result{};
        bool filled = false;
    };
    std::array<Entry, Count> entries_{};
    std::size_t next_ = 0;
};

} // namespace loadgen
