#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QString>

// An address written by a proxy: IPv4 in dotted decimal, four numbers without leading zeros, or
// IPv6 in its usual text form, without a zone id. Null for anything else, such as the shorthands
// that a lenient reader takes ("127.1", "0x7f.1") or a zone ("fe80::1%eth0"): what a proxy
// writes is read one way only.
QHostAddress addressFromText(QByteArrayView text);

// A port number in decimal, 0 to 65535, digits only.
bool isPortText(QByteArrayView text);

// The address a client is known by in the log and the caps: an IPv4 client that reached an IPv6
// socket (::ffff:192.0.2.7) as the plain IPv4 address.
QHostAddress plainAddress(const QHostAddress& address);

// What the per-address cap counts by: one IPv4 address, or the /64 network of an IPv6 one, since
// one home or one phone is given a whole /64 and picks addresses from it at will.
QString capKey(const QHostAddress& address);

// This host itself, where a reverse proxy without a trusted address brings every player from.
bool isOwnHost(const QHostAddress& address);
