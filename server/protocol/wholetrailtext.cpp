/*
 * Builds one trail's whole-trail object a piece at a time. start must come first, each addPoint
 * call appends one pair, and copyTo adds the closing brackets only when the object is written out.
 */
#include "wholetrailtext.h"

namespace protocol {

// {id:%2,color:'%3',blockX:%4,blockY:%5,p:[%1]} with %1 the point pairs [x,y] joined by ","
void WholeTrailText::start(quint32 trailId, Rgb colour, qint32 blockX, qint32 blockY, qint64 x,
                           qint64 y) {
    open.literal("{id:").integer(trailId).literal(",color:'").colour(colour);
    open.literal("',blockX:").integer(blockX).literal(",blockY:").integer(blockY);
    // "[[" opens both the point list and the first pair, so every later pair starts with a comma.
    open.literal(",p:[[").coordinate(x).literal(",").coordinate(y).literal("]");
}

void WholeTrailText::addPoint(qint64 x, qint64 y) {
    open.literal(",[").coordinate(x).literal(",").coordinate(y).literal("]");
}

char* WholeTrailText::copyTo(char* out) const {
    out = open.copyTo(out);
    *out++ = ']';
    *out++ = '}';
    return out;
}

} // namespace protocol
