#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <algorithm>
#include <deque>
#include <sys/uio.h>

// The frames queued for one client, each shared with every other client it goes to, and how much
// of the first has been handed on. The two change only together: once the queue is cleared, no
// later send can start inside a frame that is gone.
class Outbox {
public:
    bool empty() const { return frames.empty(); }
    void push(const QByteArray& bytes) { frames.push_back(bytes); }

    // What has not been handed on yet, as the pieces of up to `capacity` frames, in order; how
    // many pieces.
    int unsent(iovec* pieces, int capacity) const {
        const int count = static_cast<int>(std::min<std::size_t>(frames.size(), capacity));
        for (int i = 0; i < count; ++i) {
            const qsizetype from = i == 0 ? sentOfFront : 0;
            const QByteArray& frame = frames[static_cast<std::size_t>(i)];
            pieces[i].iov_base = const_cast<char*>(frame.constData() + from);
            pieces[i].iov_len = static_cast<std::size_t>(frame.size() - from);
        }
        return count;
    }
    // Counts `count` more bytes as handed on, and lets each frame go once all of it is.
    void advance(qsizetype count) {
        while (count > 0 && !frames.empty()) {
            const qsizetype taken = std::min(count, frames.front().size() - sentOfFront);
            sentOfFront += taken;
            count -= taken;
            if (sentOfFront == frames.front().size()) {
                frames.pop_front();
                sentOfFront = 0;
            }
        }
    }
    void clear() {
        frames.clear();
        sentOfFront = 0;
    }

private:
    std::deque<QByteArray> frames;
    qsizetype sentOfFront = 0;
};
