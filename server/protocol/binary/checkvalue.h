#pragma once

#include "world/playerid.h"

#include <QtGlobal>
#include <boost/unordered_map.hpp>
#include <memory>

class Player;

namespace protocol::binary {

// The check value of a step message: a sum over every player of a hash of its id, position,
// alive mark and score, the same whatever order a client keeps its players in. A client whose
// own value differs has gone wrong and asks for the world state again.
quint32 checkValue(const boost::unordered_map<PlayerId, std::shared_ptr<Player>>& players);

} // namespace protocol::binary
