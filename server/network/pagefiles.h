#pragma once

#include <QByteArray>
#include <QHash>
#include <optional>

class RequestHead;
struct PageAnswer;
struct PageRequest;

// The browser client's own files, compiled into the executable: only the exact paths of those
// files are served, so no path from a request ever reaches the file system. A world and the lobby
// serve the same.
class PageFiles {
public:
    PageFiles();

    // The answer for the file at the request's path, or nothing when there is no such file.
    std::optional<PageAnswer> answer(const PageRequest& request, const RequestHead& head) const;

private:
    struct Page {
        QByteArray content;
        QByteArray type;
        QByteArray etag;
    };
    QHash<QByteArray, Page> pages; // by request path
};
