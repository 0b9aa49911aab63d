#pragma once

#include <array>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <sys/epoll.h>

namespace loadgen {

// One epoll instance for the sockets of every client that reads frames itself, waited on by
// the io_context as a single descriptor. A socket is registered once, edge-triggered; waiting
// on each socket through Asio would re-arm it with an epoll_ctl call after every message,
// which at thousands of clients cost a fifth of the load generator's core.
class SocketWatch {
public:
    class Reader {
    public:
        // New bytes arrived since the socket was last read short.
        virtual void readable() = 0;

    protected:
        ~Reader() = default;
    };

    explicit SocketWatch(boost::asio::io_context& context);

    // Watches fd until it is closed; reader must outlive that.
    bool add(int fd, Reader& reader);

private:
    void wait();
    void dispatch();

    boost::asio::posix::stream_descriptor epoll_;
    std::array<epoll_event, 512> events_{};
    bool waiting_ = false;
};

} // namespace loadgen
