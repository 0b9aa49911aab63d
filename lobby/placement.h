#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// Where the lobby sends one player: a world's name and the WebSocket URL a browser reaches it at,
// and, when the world the player asked for could not be had, what the player is told.
struct Placement {
    QString world;
    QUrl url;
    QString notice;
};

// Whether a name can be a world's: what a friend's link carries is checked before it is looked
// up, repeated to the player, or put into a URL. Agones names its game servers within this.
bool isWorldName(const QString& name);

// Why the world a player asked for could not be had, as the player is told.
enum class Unavailable { Full, NotRunning };
QString unavailableNotice(const QString& world, Unavailable why);

// Finds a world for one player: `asked` is the world a friend's link names (empty for any),
// `refused` the one that has just turned the player away as full (empty for none). The answer
// comes through `done`, at once or later; nothing there means every world is full.
class Placer {
public:
    using Done = std::function<void(const std::optional<Placement>&)>;
    virtual ~Placer() = default;
    virtual void place(const QString& asked, const QString& refused, const Done& done) = 0;
};
