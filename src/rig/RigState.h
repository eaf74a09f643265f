// The rig's states as every door names them. Values only.
#pragma once

enum class PortState
{
    Closed,
    Opening, // open, and in its wait after opening: no byte may reach it yet
    Open,
};

enum class PlayerState
{
    Idle,
    Starting, // a Start held until the port's wait after opening ends
    Playing,
};

// Which door asked: the window (a person), a script on the session bus, or the
// program itself (the automatic open at start, its own ends).
enum class Door
{
    Window,
    Script,
    Program,
};

// One word for both states, as scripts read it: "closed", "opening", "open",
// "starting" or "playing".
inline const char *StateName(PortState port, PlayerState player)
{
    if (player == PlayerState::Playing)
        return "playing";
    if (player == PlayerState::Starting)
        return "starting";
    switch (port) {
    case PortState::Opening:
        return "opening";
    case PortState::Open:
        return "open";
    case PortState::Closed:
        break;
    }
    return "closed";
}
