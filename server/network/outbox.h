#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <deque>

// The frames queued for one client, each shared with every other client it goes to, and how much
// of the first has been handed on. The two change only together: once the queue is cleared, no
// later send can start inside a frame that is gone.
class Outbox {
public:
    bool empty() const { return frames.empty(); }
    void push(const QByteArray& bytes) { frames.push_back(bytes); }

    // What of the first frame has not been handed on yet.
    QByteArrayView unsent() const { return QByteArrayView(frames.front()).sliced(sentOfFront); }
    // Counts `count` more bytes of the first frame as handed on, and lets it go once all are.
    void advance(qsizetype count) {
        sentOfFront += count;
        if (sentOfFront == frames.front().size()) {
            frames.pop_front();
            sentOfFront = 0;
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
