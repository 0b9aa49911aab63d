#pragma once

#include "world/playerid.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Where the log goes and what it holds: the file (a relative path against the working directory
// of the time; "-" for standard output) is opened at the next line and then kept open; without a
// call it is "grellow.log".
// With logSentMessages false, writeSendLog writes nothing.
void configureLog(const QString& path, bool logSentMessages);

// Opens the log file again by its name at the next line, so that after a rotation (rename, then
// SIGHUP) new lines go to a new file. Every line written before the call is in the old file; if
// the new file cannot be opened, lines go on into the old one.
void reopenLog();

// Appends one line to the log: the local time (19 characters), one space, the message. Control
// characters, backslashes and the characters that break or reorder a line in a viewer are
// escaped, so every entry stays one line and reads as what was sent.
void writeLog(const QString& message);

// Logs "Server to player %2: %1" for a message sent to a player. The message of a broadcast is
// the same text for every recipient; it is escaped and encoded once for all of them.
void writeSendLog(PlayerId id, const QString& text);

// Logs "Server to event players: %1" for a message sent alike to every client of the event
// protocol: one line however many receive it. Like writeSendLog, nothing without logSentMessages.
void writeBroadcastLog(const QString& description);

// The same line for a message held as UTF-8 pieces, written without joining them (a trail
// snapshot can be tens of megabytes), unless something in them must be escaped.
void writeSendLog(PlayerId id, const QList<QByteArray>& utf8Pieces);

// The message as it appears in the log: a line feed as \n, a carriage return as \r, other
// control characters as \xNN, a backslash as \\, and the line and paragraph separators
// (U+2028, U+2029), every format character (Unicode category Cf: the bidirectional controls and
// marks, zero-width characters, …) and a lone surrogate as \uNNNN, or \UNNNNNNNN beyond
// U+FFFF, in lowercase hexadecimal.
QString escapedForLog(const QString& message);

// The message in the form writeLog writes it: escaped, in UTF-8, without the time stamp.
QByteArray logText(const QString& message);
// Appends one line whose message is already in that form.
void writeLogText(const QByteArray& text);
// What a line takes beyond its message: the time stamp, a space and the line feed.
constexpr qsizetype logLineOverhead = 21;

// A client's text in a log line, whole when it is at most `kept` characters long, else its first
// `kept` characters and its length: what a client sends must not decide how long the log grows.
QString cutForLog(const QString& text, qsizetype kept);

// While a batch exists, log lines are collected instead of written, and the batch appends them
// all, in order, with one write when it ends. A step sends every player a message, and a system
// call per line would cost more than the step itself.
class LogBatch {
public:
    LogBatch();
    ~LogBatch();
    LogBatch(const LogBatch&) = delete;
    LogBatch& operator=(const LogBatch&) = delete;
};
