#pragma once

#include "world/playerid.h"

#include <QString>

// Appends one line to "grellow.log" in the working directory: the local time (19 characters),
// one space, the message. Control characters and backslashes in the message are escaped, so
// every entry stays one line whatever a client sends.
void writeLog(const QString& message);

// Logs "Server to player %2: %1" for a message sent to a player. The message of a broadcast is
// the same text for every recipient; it is escaped and encoded once for all of them.
void writeSendLog(PlayerId id, const QString& text);

// The message as it appears in the log: a line feed as \n, a carriage return as \r, other
// control characters as \xNN and a backslash as \\.
QString escapedForLog(const QString& message);

// While a batch exists, log lines are collected instead of written, and the batch appends them
// all, in order, with one write when it ends. A step sends every player a message, and opening
// the file once per line would cost more than the step itself.
class LogBatch {
public:
    LogBatch();
    ~LogBatch();
    LogBatch(const LogBatch&) = delete;
    LogBatch& operator=(const LogBatch&) = delete;
};
