#include "operations/descriptors.h"

#include <algorithm>
#include <sys/resource.h>

namespace {

constexpr int reservedDescriptors = 64;

} // namespace

void raiseOpenFilesLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

int connectionCapacity(int configured) {
    rlimit limit{};
    // select() and friends are not in play: Qt's Unix dispatcher polls, so any number works.
    const rlim_t softLimit = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
    const int allowed =
        std::max(1, static_cast<int>(std::min<rlim_t>(softLimit, 1 << 20)) - reservedDescriptors);
    return configured > 0 ? std::min(configured, allowed) : allowed;
}
