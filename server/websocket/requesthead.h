#pragma once

#include <QByteArray>
#include <QList>

// A complete HTTP request head, read once: its request line and its header fields, with names
// in lowercase. Every look-up then walks the fields already read, instead of splitting the whole
// head again.
class RequestHead {
public:
    // `bytes` runs to the blank line that ends the head, inclusive.
    explicit RequestHead(const QByteArray& bytes);

    const QByteArray& bytes() const { return raw; }
    // The first line, trimmed, e.g. "GET / HTTP/1.1".
    const QByteArray& requestLine() const { return line; }

    // The value of a header, trimmed; empty when the head has none. The name is given in
    // lowercase: header names are matched without regard to case.
    QByteArray value(const QByteArray& lowercaseName) const;
    // Every value of a header that may be given on several lines, trimmed and joined with commas
    // into one list, as HTTP reads such a header.
    QByteArray values(const QByteArray& lowercaseName) const;

private:
    struct Field {
        QByteArray name; // lowercase
        QByteArray value;
    };
    QByteArray raw;
    QByteArray line;
    QList<Field> fields;
};
