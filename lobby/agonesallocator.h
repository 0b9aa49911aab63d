#pragma once

#include "lobbyoptions.h"
#include "placement.h"

#include <QJsonObject>
#include <QObject>
#include <QSslConfiguration>

class QNetworkAccessManager;

// Asks an Agones Allocator Service for a world, over its REST API with mutual TLS: a world already
// allocated with a few seats free, the fullest first, else a Ready one, which the allocation
// marks Allocated. The world's name makes its URL. A friend's link is followed while the named
// world says through its /status that it has room.
class AgonesAllocator : public QObject, public Placer {
    Q_OBJECT

public:
    // False when the certificate, key or CA cannot be read; `error` says which.
    static AgonesAllocator* create(const AgonesOptions& options, QString& error,
                                   QObject* parent = nullptr);

    void place(const QString& asked, const QString& refused, const Done& done) override;

private:
    AgonesAllocator(const AgonesOptions& options, const QSslConfiguration& tls, QObject* parent);
    void allocate(const QString& notice, const Done& done);
    void follow(const QString& asked, const Done& done);
    QUrl urlOf(const QString& world) const;

    const AgonesOptions options;
    const QSslConfiguration tls;
    QNetworkAccessManager* network;
};

// The body of POST /gameserverallocation: selectors for an Allocated world of the fleet with
// `minimumFreeSeats` players free, then a Ready one; packed, the fewest seats free first. The
// REST API writes 64-bit numbers as strings.
QJsonObject allocationRequest(const QString& nameSpace, const QString& fleet,
                              qint64 minimumFreeSeats);

// The game server's name from the service's answer; empty when there is none.
QString allocatedName(const QByteArray& answer);
