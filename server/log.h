#pragma once

#include <QString>

// Appends one line to "grellow.log" in the working directory: the local time (19 characters),
// one space, the message. Control characters and backslashes in the message are escaped, so
// every entry stays one line whatever a client sends.
void writeLog(const QString& message);

// The message as it appears in the log: a line feed as \n, a carriage return as \r, other
// control characters as \xNN and a backslash as \\.
QString escapedForLog(const QString& message);
