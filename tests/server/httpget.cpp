/*
 * Performs one GET through a local QNetworkAccessManager and waits up to ten seconds for it to
 * finish.
 */
#include "httpget.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

HttpAnswer httpGet(const QUrl& url) {
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(url));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // On a timeout the status attribute is invalid, so toInt gives 0.
    finished.wait(10000);
    reply->deleteLater();
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
            reply->rawHeader("Cache-Control")};
}
