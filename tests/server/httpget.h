#pragma once

#include <QByteArray>
#include <QUrl>

// One plain HTTP GET, waited for.
struct HttpAnswer {
    int status = 0; // 0: no answer
    QByteArray body;
    QByteArray cacheControl;
};
HttpAnswer httpGet(const QUrl& url);
