#include "operations/commandlineresult.h"

#include <QCommandLineParser>
#include <cstdio>

ExitText usageErrorText(const QString& program, const QString& message) {
    return {QStringLiteral("%1: %2 (see --help)\n").arg(program, message), true, 2};
}

std::optional<ExitText> answerCommonOptions(QCommandLineParser& parser, const QStringList& arguments,
                                            const QString& program,
                                            const QCommandLineOption& help,
                                            const QCommandLineOption& version,
                                            const QString& versionNumber) {
    if (!parser.parse(arguments)) {
        QString error = parser.errorText();
        if (error.endsWith(u'.'))
            error.chop(1);
        return usageErrorText(program, error);
    }
    if (parser.isSet(help)) {
        const QString text = parser.helpText();
        return ExitText{QStringLiteral("Usage: %1 [options]").arg(program) +
                            text.mid(text.indexOf(u'\n')),
                        false, 0};
    }
    if (parser.isSet(version))
        return ExitText{QStringLiteral("%1 %2\n").arg(program, versionNumber), false, 0};
    if (!parser.positionalArguments().isEmpty())
        return usageErrorText(program, QStringLiteral("unexpected argument '%1'")
                                           .arg(parser.positionalArguments().first()));
    return std::nullopt;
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
