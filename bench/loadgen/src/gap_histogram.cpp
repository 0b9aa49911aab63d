/*
 * Fills the fixed bins declared in the header and answers nearest-rank percentiles by walking them
 * in order; add and percentileMicros share count_ and max_.
 */
#include "gap_histogram.hpp"

#include <algorithm>
#include <cmath>

namespace loadgen {

GapHistogram::GapHistogram() : bins_(kRangeMicros / kBinMicros + 1, 0) {}

void GapHistogram::add(std::int64_t micros)
{
    micros = std::max<std::int64_t>(micros, 0);
    // Negative gaps count as 0, and anything at or past 5 s lands in the last bin: 4,999,999 µs
    // goes to bin 499,999, while 7 s goes to bin 500,000.
    const auto bin = std::min<std::int64_t>(micros / kBinMicros, static_cast<std::int64_t>(bins_.size()) - 1);
    ++bins_[static_cast<std::size_t>(bin)];
    ++count_;
    max_ = std::max(max_, micros);
}

std::int64_t GapHistogram::percentileMicros(double q) const
{
    if (count_ == 0)
        return 0;
    const auto rank = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(count_))));
    std::uint64_t seen = 0;
    // The loop stops before the overflow bin, so a rank that lands there falls through to max_.
    for (std::size_t bin = 0; bin + 1 < bins_.size(); ++bin) {
        seen += bins_[bin];
        if (seen >= rank)
            return std::min<std::int64_t>(static_cast<std::int64_t>(bin + 1) * kBinMicros, max_);
    }
    return max_;
}

} // namespace loadgen
