/*
 * Carries Unix signals into the event loop through a file-scope socket pair, which the static
 * handler can reach without an object. The handler writes each signal's number into one end, and a
 * QSocketNotifier on the other end calls onSignalled. onSignalled drains every waiting byte and
 * turns them into logReopenRequested and stopRequested. Handlers are installed only once the pair
 * and the notifier exist.
 */
#include "operations/processsignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int socketPair[2] = {-1, -1};
constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGQUIT};
constexpr int handledSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

void setDisposition(int signal, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

} // namespace

ProcessSignals::ProcessSignals(QObject* parent)
    : QObject(parent)
    , notifier(nullptr) {
    // If the pair cannot be made, no handler is installed and every signal keeps its default
    // action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socketPair) != 0)
        return;
    // A full socket must not block the handler: the signals already waiting there say enough.
    ::fcntl(socketPair[0], F_SETFL, ::fcntl(socketPair[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(socketPair[1], F_SETFL, ::fcntl(socketPair[1], F_GETFL) | O_NONBLOCK);
    notifier = new QSocketNotifier(socketPair[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &ProcessSignals::onSignalled);
    for (int signal : handledSignals)
        setDisposition(signal, &ProcessSignals::handle);
}

ProcessSignals::~ProcessSignals() {
    // Default actions come back before the descriptors close, so a late signal is never written to
    // a closed descriptor.
    for (int signal : handledSignals)
        setDisposition(signal, SIG_DFL);
    for (int& fd : socketPair) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void ProcessSignals::handle(int signal) {
    // The write below may change errno, which the interrupted code may still be about to read.
    const int savedErrno = errno;
    // The next stop signal takes the default action and ends the process, however the orderly
    // end is getting on.
    if (signal != SIGHUP) {
        for (int stop : stopSignals)
            setDisposition(stop, SIG_DFL);
    }
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(socketPair[0], &byte, 1);
    errno = savedErrno;
}

void ProcessSignals::onSignalled() {
    char bytes[64];
    bool reopen = false;
    bool stop = false;
    Stop kind = Stop::ComingBack;
    ssize_t count;
    // Reads until the non-blocking socket is empty, so signals that arrived together are handled
    // in one pass. A SIGQUIT anywhere in the batch makes the stop GoingAway, even beside a
    // SIGTERM.
    while ((count = ::read(socketPair[1], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            if (bytes[i] == SIGHUP) {
                reopen = true;
            } else {
                stop = true;
                if (bytes[i] == SIGQUIT)
                    kind = Stop::GoingAway;
            }
        }
    }
    // When both came together, the log is reopened before the stop is asked for.
    if (reopen)
        emit logReopenRequested();
    if (stop)
        emit stopRequested(kind);
}
