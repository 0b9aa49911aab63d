#include "message_kind.hpp"

namespace loadgen {

MessageKind classify(std::string_view prefix)
{
    if (prefix.starts_with("({players:"))
        return MessageKind::WorldUpdate;
    if (!prefix.starts_with("({serverMessage:"))
        return MessageKind::Other;
    // "Press space to restart" alone is only a hint to a live player; the death
    // notices carry deathByWall or deathBySheep after the text.
    if (prefix.find("deathBy") != std::string_view::npos)
        return MessageKind::DeathNotice;
    if (prefix.find("Steer with") != std::string_view::npos)
        return MessageKind::RespawnNotice;
    return MessageKind::Other;
}

} // namespace loadgen
