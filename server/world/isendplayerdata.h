#pragma once

#include "playerid.h"

#include <QString>

// The world's one outlet to the players: one call sends one text message to one player.
class ISendPlayerData {
public:
    virtual void sendPlayerData(PlayerId id, QString text) = 0;

protected:
    ~ISendPlayerData() = default;
};
