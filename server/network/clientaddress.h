#pragma once

#include <QHostAddress>
#include <QString>

// The address a client is known by in the log and the caps: an IPv4 client that reached an IPv6
// socket (::ffff:192.0.2.7) as the plain IPv4 address.
QHostAddress plainAddress(const QHostAddress& address);

// What the per-address cap counts by: one IPv4 address, or the /64 network of an IPv6 one, since
// one home or one phone is given a whole /64 and picks addresses from it at will.
QString capKey(const QHostAddress& address);

// This host itself, where a reverse proxy without a trusted address brings every player from.
bool isOwnHost(const QHostAddress& address);
