#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace loadgen::events {

// Reads the values of the event protocol (docs/protocol.md, "Values") off a message, never
// past its end: a read that would run over, or a number too long for its type, fails the
// reader, and every read after that yields zero.
class ValueReader {
public:
    explicit ValueReader(std::string_view bytes) : bytes_(bytes) {}

    std::uint8_t u8();
    std::uint32_t u32();
    float f32();
    std::uint64_t uint();
    std::int64_t sint();
    std::uint32_t rgb();
    std::string text();
    // The next length bytes as a reader of their own (a section's content).
    ValueReader take(std::size_t length);

    // A count of entries that each take at least minBytes: one larger than the bytes left
    // cannot be true, and fails the reader before anybody reserves room for it.
    std::size_t count(std::size_t minBytes = 1);

    // For a value that reads well but cannot be right where it stands.
    void fail() { failed_ = true; }
    bool failed() const { return failed_; }
    bool atEnd() const { return at_ == bytes_.size(); }
    // Whether all was read and nothing failed.
    bool finished() const { return !failed_ && atEnd(); }

private:
    bool has(std::size_t n);

    std::string_view bytes_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

} // namespace loadgen::events
