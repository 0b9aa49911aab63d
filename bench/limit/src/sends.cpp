/*
 * Provides the two SendPath implementations a step can use. EachOnItsOwn makes one nonblocking
 * send() per Send. OneSubmission queues the sends on an io_uring ring, submits them in batches of
 * up to 4096 and waits for every completion. Both write the bytes taken, or a negative errno, into
 * each Send's result.
 */
#include "sends.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <liburing.h>
#include <sys/socket.h>

namespace limit {

namespace {

// MSG_DONTWAIT: a client without room gets -EAGAIN back at once, in either path, instead of a
// send that waits for it (io_uring would otherwise park the request until the socket drains).
constexpr int kSendFlags = MSG_DONTWAIT | MSG_NOSIGNAL;

class EachOnItsOwn final : public SendPath {
public:
    void sendAll(std::vector<Send>& sends) override
    {
        for (Send& send : sends) {
            const ssize_t sent = ::send(send.fd, send.bytes->data(), send.bytes->size(), kSendFlags);
            // errno is read right after the failing call and negated, to match the form io_uring
            // gives its results.
            send.result = sent >= 0 ? static_cast<long>(sent) : -errno;
        }
    }
};

class OneSubmission final : public SendPath {
public:
    static constexpr unsigned kEntries = 4096;

    explicit OneSubmission(std::string& error)
    {
        const int result = io_uring_queue_init(kEntries, &ring_, 0);
        if (result < 0)
            error = std::string("io_uring_queue_init: ") + std::strerror(-result);
        // Only a zero result marks the ring usable; oneSubmission returns nothing otherwise.
        ready_ = result == 0;
    }
    ~OneSubmission() override
    {
        if (ready_)
            io_uring_queue_exit(&ring_);
    }
    bool ready() const { return ready_; }

    // More clients than the ring has entries take one submission per ring-full.
    void sendAll(std::vector<Send>& sends) override
    {
        // Example: 10000 sends go out in batches of 4096, 4096 and 1808.
        for (std::size_t first = 0; first < sends.size(); first += kEntries)
            submit(sends, first, std::min<std::size_t>(sends.size(), first + kEntries));
    }

private:
    void submit(std::vector<Send>& sends, std::size_t first, std::size_t end)
    {
        for (std::size_t i = first; i < end; ++i) {
            io_uring_sqe* entry = io_uring_get_sqe(&ring_);
            io_uring_prep_send(entry, sends[i].fd, sends[i].bytes->data(), sends[i].bytes->size(), kSendFlags);
            // The index is stored as user data because completions can come back in any order.
            io_uring_sqe_set_data64(entry, i);
        }
        const auto count = static_cast<unsigned>(end - first);
        const int submitted = io_uring_submit_and_wait(&ring_, count);
        // If submission fails, every send of the batch gets that negative errno.
        if (submitted < 0) {
            for (std::size_t i = first; i < end; ++i)
                sends[i].result = submitted;
            return;
        }
        unsigned seen = 0;
        while (seen < count) {
            io_uring_cqe* completion = nullptr;
            // On a failed wait, the remaining sends keep whatever result the caller gave them.
            if (io_uring_wait_cqe(&ring_, &completion) < 0)
                break;
            sends[io_uring_cqe_get_data64(completion)].result = completion->res;
            io_uring_cqe_seen(&ring_, completion);
            ++seen;
        }
    }

    io_uring ring_{};
    bool ready_ = false;
};

} // namespace

std::unique_ptr<SendPath> eachOnItsOwn()
{
    return std::make_unique<EachOnItsOwn>();
}

std::unique_ptr<SendPath> oneSubmission(std::string& error)
{
    auto path = std::make_unique<OneSubmission>(error);
    if (!path->ready())
        return nullptr;
    return path;
}

} // namespace limit
