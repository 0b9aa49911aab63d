#pragma once

#include <QByteArray>

// One unfragmented, unmasked WebSocket text frame (as a server sends them) around the UTF-8
// payload. A message sent to many players is framed once and the same bytes go to each.
QByteArray textFrame(const QByteArray& utf8);
