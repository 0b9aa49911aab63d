#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

// What a command line asks for: run with these options, or print a text and exit. Read before
// Qt starts, so that a mistake is the one line on standard error and a service manager sees it
// before anything listens.
template <typename Options>
struct CommandLineResult {
    enum class Action { Run, Exit };
    Action action = Action::Run;
    Options options;
    // For Exit: the text (help, version or one line of error) and where it goes.
    QString text;
    bool textIsError = false;
    int exitStatus = 0;

    static CommandLineResult exitWith(const QString& text, bool isError, int status) {
        CommandLineResult result;
        result.action = Action::Exit;
        result.text = text;
        result.textIsError = isError;
        result.exitStatus = status;
        return result;
    }
    // A bad value: one line naming the program, exit status 2.
    static CommandLineResult usageError(const QString& program, const QString& message) {
        return exitWith(QStringLiteral("%1: %2 (see --help)\n").arg(program, message), true, 2);
    }
};

// Qt's help, its usage line naming the program: Qt names "<executable_name>" until the
// application object exists, which is made after the command line is read.
QString helpTextOf(const QString& program, const QCommandLineParser& parser);

QStringList argumentsOf(int argc, char* argv[]);

// Prints an Exit's text where it belongs.
void printExitText(const QString& text, bool isError);
