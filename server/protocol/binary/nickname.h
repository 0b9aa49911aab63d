#pragma once

#include <QString>

namespace protocol::binary {

// Whether a name can be shown to other players: 1 to 16 characters, at least one of them a
// visible base character (a letter, digit, punctuation mark or symbol), and none that controls,
// reorders or hides text. The joiner and the emoji variation selector, invisible themselves, are
// taken only where they hold an emoji sequence together (a family, a profession, a red heart),
// and a combining mark only on a character before it.
bool isAcceptableNickname(const QString& name);

// Whether the name reads as a label the page gives players itself: "You" for the own player and
// "Player N" for one without a name, in any letter case, spacing or compatibility form
// ("PLAYER 21", "Player21", "Ｙｏｕ"). A player who took one would pass for someone else.
bool isReservedNickname(const QString& name);

} // namespace protocol::binary
