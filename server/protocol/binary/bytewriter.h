#pragma once

#include <QByteArray>
#include "protocol/colour.h"
#include <QString>
#include <QtGlobal>

namespace protocol::binary {

// Writes the values of the event protocol into one growing buffer (docs/protocol.md, Values).
class ByteWriter {
public:
    ByteWriter& u8(quint8 value) {
        bytes.append(static_cast<char>(value));
        return *this;
    }
    ByteWriter& u32(quint32 value);
    ByteWriter& f32(float value);
    // Unsigned LEB128.
    ByteWriter& uint(quint64 value);
    // Zigzag: small magnitudes of either sign stay short.
    ByteWriter& sint(qint64 value);
    ByteWriter& rgb(protocol::Rgb colour);
    ByteWriter& text(const QString& value);
    ByteWriter& raw(const QByteArray& value) {
        bytes.append(value);
        return *this;
    }

    const QByteArray& data() const { return bytes; }
    qsizetype size() const { return bytes.size(); }
    void reserve(qsizetype size) { bytes.reserve(size); }
    void squeeze() { bytes.squeeze(); }

private:
    QByteArray bytes;
};

} // namespace protocol::binary
