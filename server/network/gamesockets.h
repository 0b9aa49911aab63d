#pragma once

#include <QObject>
#include <memory>
#include <vector>

class QSocketNotifier;
struct io_uring;

// The players' sockets, waited on together: one epoll instance, which Qt's event loop watches
// through a single notifier, instead of Qt polling every socket each time it wakes. And what is
// queued for them, handed to the kernel together once the event loop's pass is done: one
// io_uring submission for all, where the kernel offers it, else one send each.
class GameSockets : public QObject {
    Q_OBJECT

public:
    // One socket's side: told when it can be read or written, or has ended.
    class Watcher {
    public:
        virtual int descriptor() const = 0;
        virtual void onReadable() = 0;
        // Also where a watcher sends what it has queued, one send at a time.
        virtual void onWritable() = 0;
        // What waits to be sent, as up to `capacity` pieces; how many.
        virtual int unsent(struct iovec* pieces, int capacity) = 0;
        // What the kernel made of a send of those pieces: the bytes taken, or minus errno.
        virtual void sent(long result) = 0;

    protected:
        ~Watcher() = default;

    private:
        friend class GameSockets;
        bool dueToSend = false;
    };

    // How what is queued goes to the kernel: in one io_uring submission, or one send each.
    enum class Handover { Ring, EachAlone };

    // Asked for the ring where the kernel does not offer it, sends go one each.
    explicit GameSockets(Handover handover, QObject* parent = nullptr);
    ~GameSockets() override;

    // Waits on `descriptor` for reading and for writing as asked; the first call adds it.
    void watch(int descriptor, Watcher* watcher, bool read, bool write);
    // Before the descriptor is closed, and before the watcher goes.
    void forget(int descriptor, Watcher* watcher);
    // Hands what the watcher has queued to the kernel at the end of this pass of the event
    // loop, with everything else queued in it.
    void sendSoon(Watcher* watcher);
    // Whether sends go to the kernel through io_uring.
    bool batches() const { return ring != nullptr; }

private:
    void onReady();
    void handOver();
    void handOverByRing(const std::vector<Watcher*>& batch);
    void giveUpRing();

    int epoll;
    QSocketNotifier* notifier;
    std::unique_ptr<io_uring> ring;
    std::vector<Watcher*> due;
    bool handOverQueued = false;
};
