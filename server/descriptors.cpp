#include "descriptors.h"

#include <algorithm>
#include <sys/resource.h>

namespace {

constexpr int reservedDescriptors = 64;

} // namespace

int raiseOpenFilesLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    // select() and friends are not in play: Qt's Unix dispatcher polls, so any number works.
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
}

int connectionCapacity(int configured) {
    const int allowed = std::max(1, raiseOpenFilesLimit() - reservedDescriptors);
    return configured > 0 ? std::min(configured, allowed) : allowed;
}
