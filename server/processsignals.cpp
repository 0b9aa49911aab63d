/*
 * Quits the application on SIGINT or SIGTERM: the handler writes one byte to a file-scope socket
 * pair, and the notifier on the other end reads it in the event loop and calls
 * QCoreApplication::quit.
 */
#include "terminationsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int socketPair[2] = {-1, -1};
}

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
    , notifier(nullptr) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, socketPair) != 0)
        return;
    notifier = new QSocketNotifier(socketPair[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::onSignalled);

    struct sigaction action = {};
    action.sa_handler = &TerminationSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    // Default actions return before the pair closes, so no late signal writes to a closed
    // descriptor.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    for (int& fd : socketPair) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void TerminationSignals::handle(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(socketPair[0], &byte, 1);
}

void TerminationSignals::onSignalled() {
    char byte;
    // The notifier fires only when a byte is waiting, so this read does not block.
    [[maybe_unused]] const auto read = ::read(socketPair[1], &byte, 1);
    QCoreApplication::quit();
}
