#pragma once

#include <QString>

// One line on standard output, where the service manager or the container platform collects it
// with its time.
void writeLobbyLog(const QString& line);
