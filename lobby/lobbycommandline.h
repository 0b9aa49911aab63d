#pragma once

#include "lobbyoptions.h"
#include "operations/commandlineresult.h"

#include <QStringList>

using LobbyCommandLine = CommandLineResult<LobbyOptions>;

// `arguments` includes the program name first. A worlds file is read here.
LobbyCommandLine parseLobbyCommandLine(const QStringList& arguments);
