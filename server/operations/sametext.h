#pragma once

#include <QString>

// Keeps what was made from the last text for as long as that same text comes again. A step
// hands every player the same shared string, so a broadcast is encoded once for all its
// recipients; holding the string keeps its buffer, and so the comparison, valid.
template <typename Made> class SameText {
public:
    template <typename Make> Made& of(const QString& text, Make make) {
        if (text.constData() != source.constData() || text.size() != source.size()) {
            source = text;
            made = make(text);
        }
        return made;
    }

private:
    QString source;
    Made made;
};
