#pragma once

#include <QByteArray>

// The value of a header in an HTTP request head, trimmed; empty when the head has none.
// The name is given in lowercase: header names are matched without regard to case.
QByteArray headerValue(const QByteArray& head, const QByteArray& lowercaseName);

// Every value of a header that may be given on several lines, trimmed and joined with commas
// into one list, as HTTP reads such a header.
QByteArray headerValues(const QByteArray& head, const QByteArray& lowercaseName);
