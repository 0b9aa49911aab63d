#pragma once

#include "colour.h"

#include <QString>
#include <algorithm>
#include <cstddef>
#include <string>

namespace protocol {

// Writes the ASCII text of a message piece by piece into one buffer. The fragments sent for
// every player in every step are built this way rather than by filling templates: a world
// update of a thousand players would otherwise cost thousands of small strings per step.
class TextWriter {
public:
    template <std::size_t size> TextWriter& literal(const char (&text)[size]) {
        buffer.append(text, size - 1);
        return *this;
    }
    TextWriter& integer(qint64 value);
    // A world coordinate as clients see it (see coordinateText).
    TextWriter& coordinate(qint64 worldValue);
    TextWriter& colour(Rgb colour);
    TextWriter& boolean(bool value);

    QString text() const {
        return QString::fromLatin1(buffer.data(), static_cast<qsizetype>(buffer.size()));
    }
    // Writes the text at out, which has room for size() bytes; returns its end.
    char* copyTo(char* out) const { return std::copy(buffer.begin(), buffer.end(), out); }
    qsizetype size() const { return static_cast<qsizetype>(buffer.size()); }
    bool isEmpty() const { return buffer.empty(); }
    void reserve(qsizetype size) { buffer.reserve(static_cast<std::size_t>(size)); }
    // Gives back the room that growing left unused, for a text that is done growing.
    void squeeze() { buffer.shrink_to_fit(); }

private:
    std::string buffer;
};

} // namespace protocol
