#include "random.h"

#include <random>

namespace random15 {

namespace {
std::mt19937& generator() {
    static std::mt19937 instance;
    return instance;
}
} // namespace

void seed(quint32 value) {
    generator().seed(value);
}

int draw() {
    // The top 15 bits of the 32-bit output.
    return static_cast<int>(generator()() >> 17);
}

} // namespace random15
