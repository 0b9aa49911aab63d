#pragma once

#include <QStringView>

// The command words a client sends as keys go down and up. A message is a command only when
// its whole text equals one of these words exactly.
namespace protocol::commands {

inline constexpr QStringView leftDown = u"leftdown";
inline constexpr QStringView leftUp = u"leftup";
inline constexpr QStringView rightDown = u"rightdown";
inline constexpr QStringView rightUp = u"rightup";
inline constexpr QStringView spaceDown = u"spacedown";

} // namespace protocol::commands
