/*
 * Reads every file under the ":/client" resource tree into memory once, when the object is built,
 * and keys it by its path below that root. Each file gets a content type chosen from its suffix
 * and an ETag taken from a hash of its bytes. answer then looks up a request's path exactly, and
 * answers 200 with the file, or 304 when the client already holds the same tag.
 */
#include "network/pagefiles.h"

#include "network/pagehttp.h"
#include "websocket/requesthead.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

const QString resourceRoot = QStringLiteral(":/client");

// The page runs only its own files and talks only to game servers over WebSocket.
const QByteArray securityHeaders =
    "X-Content-Type-Options: nosniff\r\n"
    "Content-Security-Policy: default-src 'self'; connect-src 'self' ws: wss:\r\n";

// The suffix is matched exactly as QFileInfo gives it, with no change of case, so "PNG" or any
// suffix not listed is sent as application/octet-stream.
QByteArray contentType(const QString& suffix) {
    static const QHash<QString, QByteArray> types = {
        {"html", "text/html; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"ico", "image/x-icon"},
    };
    return types.value(suffix, "application/octet-stream");
}

} // namespace

PageFiles::PageFiles() {
    QDirIterator files(resourceRoot, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // A resource that cannot be opened is left out, so its path answers as if there were no
        // such file.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = file.readAll();
        // The first 16 hex digits of the SHA-1 are used, wrapped in double quotes as an entity tag
        // must be, so the tag changes whenever the content does.
        const QByteArray etag =
            '"' + QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex().left(16) +
            '"';
        // The key is the name less the root's 8 characters: ":/client/css/main.css" becomes
        // "/css/main.css", which is the form of a request path.
        const QByteArray path = file.fileName().mid(resourceRoot.size()).toUtf8();
        pages.insert(path, {content, contentType(QFileInfo(file).suffix()), etag});
    }
    // "/" gets its own copy of the index page, with the same tag, so a browser's cached copy of
    // either path stays valid for both.
    if (pages.contains("/index.html"))
        pages.insert("/", pages.value("/index.html"));
}

std::optional<PageAnswer> PageFiles::answer(const PageRequest& request,
                                            const RequestHead& head) const {
    const auto page = pages.constFind(request.path);
    if (page == pages.cend())
        return std::nullopt;
    // The files change only with the executable, so browsers may keep them but must ask
    // whether they are still current.
    const QByteArray headers = "Content-Type: " + page->type +
                               "\r\nCache-Control: no-cache\r\nETag: " + page->etag + "\r\n" +
                               securityHeaders;
    // The header must equal the stored tag byte for byte, quotes included; a list of tags or a
    // weak tag does not match and gets the full 200. The 304 never carries the body.
    if (head.value("if-none-match") == page->etag)
        return PageAnswer{304, httpAnswer(304, headers, page->content, false)};
    return PageAnswer{200, httpAnswer(200, headers, page->content, request.withBody)};
}
