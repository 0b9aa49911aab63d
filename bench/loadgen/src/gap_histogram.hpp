#pragma once

#include <cstdint>
#include <vector>

namespace loadgen {

// Distribution of the gaps between world updates, pooled over all clients. Fixed 10 µs
// bins up to 5 s keep every percentile within 10 µs of the exact value without storing
// millions of samples; longer gaps count in one overflow bin and still show in max().
class GapHistogram {
public:
    static constexpr std::int64_t kBinMicros = 10;
    static constexpr std::int64_t kRangeMicros = 5'000'000;

    GapHistogram();

    void add(std::int64_t micros);

    std::uint64_t count() const { return count_; }
    std::int64_t maxMicros() const { return max_; }

    // Nearest-rank percentile (q in (0, 1]) as the upper edge of its bin, or the largest
    // gap if it falls in the overflow bin; 0 when empty.
    std::int64_t percentileMicros(double q) const;

private:
    std::vector<std::uint32_t> bins_;
    std::uint64_t count_ = 0;
    std::int64_t max_ = 0;
};

} // namespace loadgen
