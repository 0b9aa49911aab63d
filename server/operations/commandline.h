#pragma once

#include "operations/options.h"

#include <QString>
#include <QStringList>

// What the command line asks for: run with these options, or print a text and exit.
struct CommandLine {
    enum class Action { Run, Exit };
    Action action = Action::Run;
    ServerOptions options;
    // For Exit: the text (help, version or one line of error) and where it goes.
    QString text;
    bool textIsError = false;
    int exitStatus = 0;
};

// Reads the arguments (the program name first), all options in one place. A bad value is a
// one-line error with exit status 2, so that a service manager sees the mistake before the
// server listens.
CommandLine parseCommandLine(const QStringList& arguments);
