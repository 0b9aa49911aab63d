#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "recorded_steps.hpp"
#include "sends.hpp"

namespace limit {

// The least a server of the event protocol must do: accept WebSocket clients on loopback,
// welcome each with an id, and every 29 ms send every client the next recorded step, one
// message the same for all. No game, no log, nothing read from the clients but their
// handshake; what they send after it is dropped unread.
class Broadcaster {
public:
    // Listens on 127.0.0.1:port; error says why not when it cannot.
    Broadcaster(std::uint16_t port, const RecordedSteps& steps, std::unique_ptr<SendPath> sendPath, std::string& error);
    ~Broadcaster();

    // Serves until the process is ended.
    void run();

private:
    struct Client {
        bool open = false;
        bool deflate = false;
        std::string head;
        // Bytes the kernel had no room for yet; later steps queue behind them.
        std::string pending;
    };

    void accept();
    void readFrom(int fd, Client& client);
    void answer(int fd, Client& client);
    void step();
    void queue(int fd, Client& client, std::string_view bytes);
    void flush(int fd, Client& client);
    void close(int fd);
    void watch(int fd, bool writable);

    const RecordedSteps& steps_;
    std::unique_ptr<SendPath> sendPath_;
    int listener_ = -1;
    int epoll_ = -1;
    int timer_ = -1;
    std::unordered_map<int, Client> clients_;
    std::vector<Send> sends_;
    std::uint64_t nextId_ = 1;
    std::uint64_t tick_ = 0;
};

} // namespace limit
