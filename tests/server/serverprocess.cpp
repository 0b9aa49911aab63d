/*
 * Runs the server executable as a child process in its own temporary directory, without the
 * display variables, so it starts headless. start judges readiness from grellow.log, which the
 * server writes in that directory. Standard output and error are gathered across calls. The
 * destructor kills a server that is still running, so a test that fails early leaves no process
 * behind.
 */
#include "serverprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>

ServerProcess::ServerProcess() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these variables the child finds no display to open.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    serverProcess.setProcessEnvironment(environment);
    // The log file read by logLines lies in this fresh directory, so each instance starts with an
    // empty log.
    serverProcess.setWorkingDirectory(directory.path());
    serverProcess.setProgram(QStringLiteral(GRELLOW_SERVER_PATH));
}

ServerProcess::~ServerProcess() {
    if (serverProcess.state() != QProcess::NotRunning) {
        serverProcess.kill();
        serverProcess.waitForFinished();
    }
}

bool ServerProcess::start() {
    serverProcess.start();
    if (!serverProcess.waitForStarted())
        return false;
    // Polls for up to 20 seconds. Any log line ends the wait, a failure to listen as well, so a
    // true result does not mean the server listens.
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        const QStringList messages = logMessages();
        if (!messages.isEmpty())
            return true;
        // Serves only as a short pause between polls; the output itself is not read here.
        serverProcess.waitForReadyRead(20);
    }
    return false;
}

bool ServerProcess::terminate() {
    ::kill(static_cast<pid_t>(serverProcess.processId()), SIGTERM);
    // Succeeds only on a normal exit with code 0 within 20 seconds.
    return serverProcess.waitForFinished(20000) &&
           serverProcess.exitStatus() == QProcess::NormalExit && serverProcess.exitCode() == 0;
}

QStringList ServerProcess::logLines() const {
    QFile file(directory.filePath(QStringLiteral("grellow.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // A log ending in a newline splits into a final empty string, which is dropped.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList ServerProcess::logMessages() const {
    QStringList messages;
    for (const QString& line : logLines())
        messages << line.mid(20);
    return messages;
}

QString ServerProcess::standardOutput() {
    // Reading drains the pipe, so earlier text is kept in output and every call returns all of it.
    output += QString::fromUtf8(serverProcess.readAllStandardOutput());
    return output;
}

QString ServerProcess::standardError() {
    errors += QString::fromUtf8(serverProcess.readAllStandardError());
    return errors;
}
