#pragma once

#include "colour.h"
#include "textwriter.h"

namespace protocol {

// The whole-trail object of one trail, {id:…,color:…,blockX:…,blockY:…,p:[[x,y],…]}, kept
// complete as the trail's points come in. A client that joins is sent it as it stands, so no
// point is ever formatted again for a joiner.
class WholeTrailText {
public:
    // The trail's first point, whose cell (blockX, blockY) clients file the whole trail under.
    void start(quint32 trailId, Rgb colour, qint32 blockX, qint32 blockY, qint64 x, qint64 y);
    void addPoint(qint64 x, qint64 y);

    // Writes the complete object at out, which has room for size() bytes; returns its end.
    char* copyTo(char* out) const;
    qsizetype size() const { return open.size() + closing; }
    void squeeze() { open.squeeze(); }

private:
    static constexpr qsizetype closing = 2; // "]}"
    // Everything but the closing brackets, which a later point would have to move.
    TextWriter open;
};

} // namespace protocol
