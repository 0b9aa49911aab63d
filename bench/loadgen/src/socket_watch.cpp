/*
 * Registers sockets in an epoll set of its own and lets Asio wait on that set's single descriptor.
 * Each wake-up drains every ready event, calls the Reader stored with each one, and then waits
 * again; waiting_ keeps at most one async_wait pending.
 */
#include "socket_watch.hpp"

namespace loadgen {

SocketWatch::SocketWatch(boost::asio::io_context& context)
    : epoll_(context, ::epoll_create1(EPOLL_CLOEXEC))
{
}

bool SocketWatch::add(int fd, Reader& reader)
{
    epoll_event event{};
    // With EPOLLET, a reader that stops before the socket runs dry hears nothing more until new
    // bytes arrive.
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    event.data.ptr = &reader;
    if (::epoll_ctl(epoll_.native_handle(), EPOLL_CTL_ADD, fd, &event) != 0)
        return false;
    // The first add starts the wait loop; later adds only register.
    if (!waiting_)
        wait();
    return true;
}

void SocketWatch::wait()
{
    waiting_ = true;
    epoll_.async_wait(boost::asio::posix::stream_descriptor::wait_read, [this](const boost::system::error_code& error) {
        waiting_ = false;
        // On any error, the loop ends without waiting again.
        if (error)
            return;
        dispatch();
        wait();
    });
}

void SocketWatch::dispatch()
{
    // The io_context watches this epoll instance edge-triggered too: take every ready socket
    // before waiting again.
    for (;;) {
        // A timeout of 0 polls without blocking, since Asio has already seen the set become
        // readable.
        const int ready = ::epoll_wait(epoll_.native_handle(), events_.data(), static_cast<int>(events_.size()), 0);
        for (int i = 0; i < ready; ++i)
            static_cast<Reader*>(events_[static_cast<std::size_t>(i)].data.ptr)->readable();
        // Fewer than 512 events means none were left; a full array may mean more are queued.
        if (ready < static_cast<int>(events_.size()))
            return;
    }
}

} // namespace loadgen
