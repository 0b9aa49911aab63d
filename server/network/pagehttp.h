#pragma once

#include <QByteArray>

class RequestHead;

// The little HTTP a page server speaks: GET and HEAD, one answer per connection.

// What of a request line a page server uses.
struct PageRequest {
    int refusal = 0; // 400 for no request line of ours, 405 for another method; 0 when taken
    bool withBody = true; // GET; HEAD wants only the head
    QByteArray path;
    QByteArray query; // what follows '?', undecoded
};
PageRequest readPageRequest(const RequestHead& head);

// An answer's status, and all of it as it goes out.
struct PageAnswer {
    int status;
    QByteArray bytes;
};

// A whole answer: status line, Content-Length, Connection: close, `extraHeaders` (each ending in
// CRLF), and the body unless it is for HEAD.
QByteArray httpAnswer(int status, const QByteArray& extraHeaders = {}, const QByteArray& body = {},
                      bool withBody = true);

// The answer to a request refused by readPageRequest.
QByteArray refusalAnswer(int status);
