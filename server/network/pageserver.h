#pragma once

#include "network/pagefiles.h"

#include <QByteArray>

class RequestHead;

// Answers plain HTTP requests on the game port with the browser client's own files. Besides them,
// /healthz tells whether the game runs (for liveness checks), /readyz whether it also has room for
// a player (for readiness and allocation), /status the players and the world's cap in JSON (for a
// lobby), and /metrics gives the server's metrics to Prometheus.
class PageServer {
public:
    struct Answer {
        int status;
        QByteArray bytes; // the whole response: status line, headers and body
        // Health checks and scrapes come every few seconds and would fill the log with lines
        // that say nothing; only they are not logged.
        bool logRequest = true;
    };
    // Which paths a listening socket serves: all of them; the game's without /metrics (which
    // then has a socket of its own); or only /healthz, /readyz, /status and /metrics.
    enum class Scope { Everything, GameWithoutMetrics, Monitoring };

    // The answer to one complete request head.
    Answer answer(const RequestHead& head, Scope scope = Scope::Everything) const;

private:
    PageFiles files;
};
