#pragma once

#include <QtGlobal>

// What the operating system says about this process, read from /proc on each call: the usual
// figures of a Prometheus exporter. A figure that cannot be read is -1.
struct ProcessFigures {
    qint64 residentMemoryBytes = -1;
    qint64 virtualMemoryBytes = -1;
    qint64 openFileDescriptors = -1;
    qint64 maxFileDescriptors = -1;
    double cpuSeconds = -1;
    double startTimeSeconds = -1; // since the epoch
};

ProcessFigures readProcessFigures();
