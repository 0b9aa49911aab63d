#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QCommandLineOption;
class QCommandLineParser;

// An answer that ends the program before it starts: its text, where it goes, the exit status.
struct ExitText {
    QString text;
    bool isError = false;
    int status = 0;
};

// A bad value: one line naming the program, exit status 2.
ExitText usageErrorText(const QString& program, const QString& message);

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

    static CommandLineResult exitWith(const ExitText& exit) {
        CommandLineResult result;
        result.action = Action::Exit;
        result.text = exit.text;
        result.textIsError = exit.isError;
        result.exitStatus = exit.status;
        return result;
    }
    static CommandLineResult usageError(const QString& program, const QString& message) {
        return exitWith(usageErrorText(program, message));
    }
};

// Parses the arguments and answers what every program of ours answers alike: a mistake, --help
// (Qt's, its usage line naming the program, which Qt cannot until the application object exists),
// --version and a stray argument. Nothing when the options are there to be read.
std::optional<ExitText> answerCommonOptions(QCommandLineParser& parser, const QStringList& arguments,
                                            const QString& program,
                                            const QCommandLineOption& help,
                                            const QCommandLineOption& version,
                                            const QString& versionNumber);

QStringList argumentsOf(int argc, char* argv[]);

// Prints an Exit's text where it belongs.
void printExitText(const QString& text, bool isError);
