#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The messages of the event protocol, version 1, as docs/protocol.md lays them out, decoded
// into plain values. Decoding checks the layout only; whether a message fits the world it
// is applied to is the world's business.
namespace loadgen::events {

inline constexpr std::uint64_t kVersion = 1;

enum class ServerMessage : std::uint8_t { Welcome = 1, WorldState = 2, Step = 3, RestartHint = 4, Pong = 5, NewWorld = 6 };
enum class ClientMessage : std::uint8_t { Key = 1, Nickname = 2, Resync = 3, Ping = 4 };
enum class KeyCode : std::uint8_t { LeftDown = 1, LeftUp = 2, RightDown = 3, RightUp = 4, SpaceDown = 5 };

struct Point {
    std::int64_t x = 0;
    std::int64_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Welcome {
    std::uint64_t version = 0;
    std::uint64_t playerId = 0;
};

struct PlayerState {
    enum Flag : std::uint8_t { Alive = 1, TurningLeft = 2, TurningRight = 4, Drawing = 8, Named = 16 };
    std::uint64_t id = 0;
    std::uint8_t flags = 0;
    std::uint32_t colour = 0;
    Point position;
    float heading = 0;
    std::int64_t score = 0;
    std::uint64_t trail = 0; // only with Drawing
    std::string name{}; // only with Named
};

struct TrailState {
    std::uint64_t id = 0;
    std::uint32_t colour = 0;
    std::vector<Point> points{};
};

struct WorldState {
    std::uint64_t step = 0;
    std::uint64_t nextTrailId = 0;
    std::vector<PlayerState> players{};
    std::vector<TrailState> trails{};
};

// One step's events, in the order a client applies them.
struct Step {
    struct Join {
        std::uint64_t id;
        std::uint32_t colour;
    };
    struct Name {
        std::uint64_t id;
        std::string name;
    };
    struct Respawn {
        std::uint64_t id;
        Point position;
        float heading;
    };
    enum KeyBits : std::uint8_t { Left = 1, Right = 2 };
    struct Keys {
        std::uint64_t id;
        std::uint8_t held;
    };
    struct WallDeath {
        std::uint64_t victim;
        std::uint64_t killer;
    };

    std::uint64_t step = 0;
    std::uint32_t check = 0;
    std::vector<Join> joins{};
    std::vector<Name> names{};
    std::vector<Respawn> respawns{};
    std::vector<Keys> keys{};
    std::vector<std::uint64_t> leaves{};
    std::vector<std::uint64_t> gaps{};
    std::uint64_t firstNewTrail = 0;
    std::vector<std::uint64_t> trailOpeners{};
    std::vector<WallDeath> wallDeaths{};
    std::vector<std::uint64_t> herdDeaths{};
};

// The type of a message from its first byte; zero for an empty message.
std::uint8_t messageType(std::string_view message);

// Each returns nullptr when the message (type byte included) decodes as a whole, else what is
// wrong with it; into is then partly filled. A step's vectors keep their room from one
// decoding to the next.
const char* decode(std::string_view message, Welcome& into);
const char* decode(std::string_view message, WorldState& into);
const char* decode(std::string_view message, Step& into);

} // namespace loadgen::events
