#pragma once

#include <QByteArray>
#include <QHostAddress>

// The PROXY protocol header (versions 1 and 2, as haproxy's send-proxy and send-proxy-v2 and
// nginx's proxy_protocol send it), with which a proxy that passes TCP through tells the server
// whom it is passing for, before the client's own bytes.
struct ProxyHeader {
    enum class Status {
        Absent, // the bytes are not a PROXY header: the client speaks at once
        Incomplete, // so far a header, not yet whole
        Invalid,
        Complete,
    };
    Status status = Status::Absent;
    qsizetype length = 0; // of the whole header, for Complete
    // The client's address; null when the header names none (a proxy's own health check, or a
    // link that is not TCP).
    QHostAddress source;
};

// Reads a header at the start of what the peer sent so far.
ProxyHeader readProxyHeader(const QByteArray& received);
