#pragma once

#include <QtGlobal>

// Names one connected player; handed out as 1, 2, 3, … and never reused while the process runs.
using PlayerId = qint64;
