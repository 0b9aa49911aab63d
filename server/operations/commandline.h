#pragma once

#include "operations/commandlineresult.h"
#include "operations/options.h"

#include <QStringList>

using CommandLine = CommandLineResult<ServerOptions>;

// Reads the arguments (the program name first), all options in one place. A bad value is a
// one-line error with exit status 2, so that a service manager sees the mistake before the
// server listens.
CommandLine parseCommandLine(const QStringList& arguments);
