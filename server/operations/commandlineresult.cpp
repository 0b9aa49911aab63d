/*
 * Helpers for reading the command line before Qt starts: arguments as strings in the local
 * encoding, Qt's help under its own usage line, and an exit text on stdout or stderr.
 */
#include "operations/commandlineresult.h"

#include <QCommandLineParser>
#include <cstdio>

QString helpTextOf(const QString& program, const QCommandLineParser& parser) {
    const QString text = parser.helpText();
    // Qt's text is kept from its first line feed on, so only the usage line is replaced.
    return QStringLiteral("Usage: %1 [options]").arg(program) + text.mid(text.indexOf(u'\n'));
}

QStringList argumentsOf(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void printExitText(const QString& text, bool isError) {
    std::fputs(text.toLocal8Bit().constData(), isError ? stderr : stdout);
}
