/*
 * Encodes the event protocol's values into one buffer, least significant byte first for the fixed
 * widths.
 */
#include "bytewriter.h"

#include <bit>
#include <cstring>

namespace protocol::binary {

ByteWriter& ByteWriter::u32(quint32 value) {
    for (int shift = 0; shift < 32; shift += 8)
        u8(static_cast<quint8>(value >> shift));
    return *this;
}

ByteWriter& ByteWriter::f32(float value) {
    return u32(std::bit_cast<quint32>(value));
}

ByteWriter& ByteWriter::uint(quint64 value) {
    // Seven bits a byte, low bits first, the top bit marking more to come: 300 becomes 0xAC 0x02.
    while (value >= 0x80) {
        u8(static_cast<quint8>(value | 0x80));
        value >>= 7;
    }
    return u8(static_cast<quint8>(value));
}

ByteWriter& ByteWriter::sint(qint64 value) {
    const quint64 bits = static_cast<quint64>(value);
    // Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, moving the sign to the lowest bit.
    return uint((bits << 1) ^ (value < 0 ? ~quint64(0) : 0));
}

ByteWriter& ByteWriter::rgb(protocol::Rgb colour) {
    return u8(static_cast<quint8>(protocol::redOf(colour)))
        .u8(static_cast<quint8>(protocol::greenOf(colour)))
        .u8(static_cast<quint8>(protocol::blueOf(colour)));
}

ByteWriter& ByteWriter::text(const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    // The prefix is the UTF-8 byte count, not the character count.
    uint(static_cast<quint64>(utf8.size()));
    return raw(utf8);
}

} // namespace protocol::binary
