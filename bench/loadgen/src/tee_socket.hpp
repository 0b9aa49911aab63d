#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/beast/core/role.hpp>

namespace loadgen {

// A TCP socket that Beast's websocket::stream can sit on, that counts the bytes Beast reads
// off the wire (before any inflating), and that keeps a copy of every byte while recording
// is on. Beast's handshake may read past the end of the HTTP response into the first
// WebSocket frames; those bytes stay inside Beast, so a reader that takes over the raw
// socket after the handshake needs this copy of them.
class TeeSocket {
public:
    using executor_type = boost::asio::ip::tcp::socket::executor_type;

    explicit TeeSocket(boost::asio::io_context& context) : socket_(context) {}

    executor_type get_executor() noexcept { return socket_.get_executor(); }
    boost::asio::ip::tcp::socket& socket() { return socket_; }
    std::uint64_t bytesRead() const { return bytesRead_; }

    // Stops recording and returns the bytes that followed the end of the HTTP header.
    std::string takeBytesAfterHeader()
    {
        recording_ = false;
        const auto end = recorded_.find("\r\n\r\n");
        std::string rest = end == std::string::npos ? std::string() : recorded_.substr(end + 4);
        recorded_.clear();
        recorded_.shrink_to_fit();
        return rest;
    }

    template <class MutableBuffers, class Handler>
    void async_read_some(const MutableBuffers& buffers, Handler&& handler)
    {
        socket_.async_read_some(buffers,
            [this, buffers, handler = std::decay_t<Handler>(std::forward<Handler>(handler))](
                const boost::system::error_code& error, std::size_t size) mutable {
                bytesRead_ += size;
                if (recording_) {
                    const auto prefix = boost::beast::buffers_prefix(size, buffers);
                    for (auto it = boost::asio::buffer_sequence_begin(prefix); it != boost::asio::buffer_sequence_end(prefix); ++it) {
                        const boost::asio::const_buffer buffer = *it;
                        recorded_.append(static_cast<const char*>(buffer.data()), buffer.size());
                    }
                }
                handler(error, size);
            });
    }

    template <class ConstBuffers, class Handler>
    void async_write_some(const ConstBuffers& buffers, Handler&& handler)
    {
        socket_.async_write_some(buffers, std::forward<Handler>(handler));
    }

    // Beast's customization points for closing the transport, found by argument lookup.
    friend void beast_close_socket(TeeSocket& tee)
    {
        boost::system::error_code ignored;
        tee.socket_.close(ignored);
    }

    friend void teardown(boost::beast::role_type, TeeSocket& tee, boost::system::error_code& error)
    {
        tee.socket_.close(error);
    }

    template <class Handler>
    friend void async_teardown(boost::beast::role_type, TeeSocket& tee, Handler&& handler)
    {
        boost::system::error_code error;
        tee.socket_.close(error);
        boost::asio::post(tee.get_executor(),
            [handler = std::decay_t<Handler>(std::forward<Handler>(handler)), error]() mutable { handler(error); });
    }

private:
    boost::asio::ip::tcp::socket socket_;
    bool recording_ = true;
    std::uint64_t bytesRead_ = 0;
    std::string recorded_;
};

} // namespace loadgen
