#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace limit {

// One client's share of a step: the bytes for its socket and, once handed over, what the
// kernel answered (bytes taken, or minus an errno).
struct Send {
    int fd = -1;
    const std::string* bytes = nullptr;
    long result = 0;
};

// How a step's sends reach the kernel.
class SendPath {
public:
    virtual ~SendPath() = default;
    // Hands every send over without waiting for a socket's room and fills in each result.
    virtual void sendAll(std::vector<Send>& sends) = 0;
};

// One send() call per client.
std::unique_ptr<SendPath> eachOnItsOwn();

// One io_uring submission for a whole step; nothing when io_uring cannot be set up here
// (error says why).
std::unique_ptr<SendPath> oneSubmission(std::string& error);

} // namespace limit
