#pragma once

#include "operations/metrics.h"
#include "operations/processfigures.h"

#include <QByteArray>

// The server's metrics and the process's figures in Prometheus's text exposition format
// (version 0.0.4): game figures named grellow_*, process figures by the usual process_* names.
QByteArray prometheusText(const Metrics& metrics, const ProcessFigures& process);
