/*
 * Reads protocol values from a string_view at a moving position. Every read first asks has for its
 * bytes, which fails the reader once anything runs short, so callers check failed only after a run
 * of reads.
 */
#include "event_values.hpp"

#include <bit>
#include <limits>

namespace loadgen::events {

bool ValueReader::has(std::size_t n)
{
    // at_ never passes the size, so the subtraction cannot wrap.
    if (failed_ || bytes_.size() - at_ < n) {
        failed_ = true;
        return false;
    }
    return true;
}

std::uint8_t ValueReader::u8()
{
    if (!has(1))
        return 0;
    return static_cast<std::uint8_t>(bytes_[at_++]);
}

std::uint32_t ValueReader::u32()
{
    if (!has(4))
        return 0;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes_[at_++])) << (8 * i);
    return value;
}

float ValueReader::f32()
{
    return std::bit_cast<float>(u32());
}

std::uint64_t ValueReader::uint()
{
    std::uint64_t value = 0;
    // Seven bits a byte, lowest first, with the high bit set while more bytes follow. Example:
    // 0xAC 0x02 gives 44 + (2 << 7) = 300.
    for (int shift = 0; shift < 64; shift += 7) {
        if (!has(1))
            return 0;
        const auto byte = static_cast<std::uint8_t>(bytes_[at_++]);
        // The tenth byte holds the 64th bit and nothing more.
        if (shift == 63 && byte > 1)
            break;
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return value;
    }
    failed_ = true;
    return 0;
}

std::int64_t ValueReader::sint()
{
    const std::uint64_t zigzag = uint();
    // Zigzag: 0, 1, 2 and 3 decode to 0, -1, 1 and -2.
    return static_cast<std::int64_t>(zigzag >> 1) ^ -static_cast<std::int64_t>(zigzag & 1);
}

std::uint32_t ValueReader::rgb()
{
    if (!has(3))
        return 0;
    std::uint32_t value = 0;
    for (int i = 0; i < 3; ++i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes_[at_++]);
    return value;
}

std::string ValueReader::text()
{
    const std::uint64_t length = uint();
    if (!has(length))
        return {};
    std::string value(bytes_.substr(at_, length));
    at_ += length;
    return value;
}

ValueReader ValueReader::take(std::size_t length)
{
    if (!has(length)) {
        ValueReader nothing({});
        nothing.fail();
        return nothing;
    }
    ValueReader part(bytes_.substr(at_, length));
    at_ += length;
    return part;
}

std::size_t ValueReader::count(std::size_t minBytes)
{
    const std::uint64_t value = uint();
    // Dividing the bytes left, rather than multiplying the count, cannot overflow. With 10 bytes
    // left and 4 per entry, at most 2 entries pass.
    if (failed_ || value > (bytes_.size() - at_) / minBytes) {
        failed_ = true;
        return 0;
    }
    return static_cast<std::size_t>(value);
}

} // namespace loadgen::events
