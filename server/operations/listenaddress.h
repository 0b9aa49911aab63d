#pragma once

#include <QHostAddress>
#include <QString>
#include <QtGlobal>
#include <optional>

// One address and port to listen on.
struct ListenAddress {
    QHostAddress address;
    quint16 port = 0;
};

// ADDRESS:PORT with a numeric address, an IPv6 one in brackets: [::1]:10001.
std::optional<ListenAddress> parseListenAddress(const QString& text);

// ADDRESS:PORT as an operator writes it: *:PORT for every address, IPv6 in brackets.
QString addressWithPort(const QHostAddress& address, quint16 port);
