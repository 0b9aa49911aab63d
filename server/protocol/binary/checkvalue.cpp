#include "checkvalue.h"

#include "world/player.h"

namespace protocol::binary {

namespace {

// FNV-1a over 32-bit words, with a final mix so that a change in one bit of one word reaches
// every bit of the sum; a browser computes the same with Math.imul.
class Mix {
public:
    Mix& word(quint32 value) {
        hash = (hash ^ value) * 0x01000193u;
        return *this;
    }
    Mix& wide(qint64 value) {
        const quint64 bits = static_cast<quint64>(value);
        return word(static_cast<quint32>(bits)).word(static_cast<quint32>(bits >> 32));
    }
    quint32 result() const {
        quint32 h = hash;
        h ^= h >> 16;
        h *= 0x85ebca6bu;
        h ^= h >> 13;
        return h;
    }

private:
    quint32 hash = 0x811c9dc5u;
};

} // namespace

quint32 checkValue(const boost::unordered_map<PlayerId, std::shared_ptr<Player>>& players) {
    quint32 sum = 0;
    for (const auto& entry : players) {
        const Player& p = *entry.second;
        sum += Mix()
                   .word(static_cast<quint32>(p.id))
                   .wide(p.position.x)
                   .wide(p.position.y)
                   .word(p.alive ? 1 : 0)
                   .word(static_cast<quint32>(p.score))
                   .result();
    }
    return sum;
}

} // namespace protocol::binary
