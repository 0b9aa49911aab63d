#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// The real server executable, started headless in a fresh working directory of its own.
class ServerProcess {
public:
    ServerProcess();
    ~ServerProcess();

    // Starts the server and waits until its log reports how listening went.
    bool start();
    // Ends the server as a service manager would, with SIGTERM, and waits for it to exit.
    bool terminate();

    QStringList logLines() const;
    // Log lines without their time stamps.
    QStringList logMessages() const;
    QString standardOutput();
    QString standardError();
    QProcess& process() { return serverProcess; }
    QString workingDirectory() const { return directory.path(); }

private:
    QTemporaryDir directory;
    QProcess serverProcess;
    QString output;
    QString errors;
};
