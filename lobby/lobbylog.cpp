/*
 * Prints each log line to standard output and flushes at once.
 */
#include "lobbylog.h"

#include <cstdio>

void writeLobbyLog(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}
