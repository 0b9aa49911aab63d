/*
 * Reads a request line into a path and query, or into a refusal status. It also builds whole
 * HTTP/1.1 answers, each with Connection: close, since one connection carries one answer.
 */
#include "network/pagehttp.h"

#include "websocket/requesthead.h"

#include <QList>

namespace {

// A status with no phrase here, 500 for one, goes out with the phrase "Error".
const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 503:
        return "Service Unavailable";
    }
    return "Error";
}

} // namespace

PageRequest readPageRequest(const RequestHead& head) {
    PageRequest request;
    // The split is on single spaces, so "GET /a HTTP/1.1" gives three words, but a doubled space
    // gives an empty word and a count other than three, which is refused with 400.
    const QList<QByteArray> words = head.requestLine().split(' ');
    if (words.size() != 3 || !words[2].startsWith("HTTP/1.")) {
        request.refusal = 400;
        return request;
    }
    const QByteArray& method = words[0];
    if (method != "GET" && method != "HEAD") {
        request.refusal = 405;
        return request;
    }
    request.withBody = method == "GET";
    // The split is at the first '?': "/x?a=1?b" gives path "/x" and query "a=1?b". Nothing is
    // percent-decoded, so paths are matched raw.
    const qsizetype query = words[1].indexOf('?');
    request.path = query < 0 ? words[1] : words[1].left(query);
    request.query = query < 0 ? QByteArray() : words[1].mid(query + 1);
    return request;
}

QByteArray httpAnswer(int status, const QByteArray& extraHeaders, const QByteArray& body,
                      bool withBody) {
    // Content-Length is always the body's size, even when the body is left off, so a HEAD answer
    // shows the length that GET would send.
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                       "\r\nContent-Length: " + QByteArray::number(body.size()) +
                       "\r\nConnection: close\r\n" + extraHeaders + "\r\n";
    if (withBody)
        bytes += body;
    return bytes;
}

QByteArray refusalAnswer(int status) {
    // A 405 names the methods that are allowed in an Allow header; no refusal carries a body.
    return httpAnswer(status, status == 405 ? "Allow: GET, HEAD\r\n" : QByteArray());
}
