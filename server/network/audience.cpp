/*
 * Each joining member is recorded by id before the protocol's welcome greets it; leaving only
 * drops the entry.
 */
#include "network/audience.h"

Audience::Audience(Delivery& delivery, ReceivedLog& receivedLog, QObject* parent)
    : QObject(parent)
    , delivery(delivery)
    , receivedLog(receivedLog) {}

void Audience::join(PlayerId id, Connection* socket) {
    members.insert(id, socket);
    welcome(id, *socket);
}

void Audience::leave(PlayerId id) {
    members.remove(id);
}
