#pragma once
// The 256 player slots, the local player's state and the 60 Hz movement physics.
//
// Positions, velocities and directions are read in game axes (x, z horizontal, y up, y = 63 - map
// z). The movement step works in the server's axes (x, y horizontal, z down), and keeps the
// position in those axes between steps (Player::wire_pos): 63 - z is not exact in float, so a
// position converted back and forth every step would drift from a server's running the same rules.
#include "world/axes.h"
#include "world/vxl.h"

#include <cstdint>


constexpr int PLAYERS_MAX = 256;

// Bits of Player::input.
enum PlayerInputBit : uint8_t {
    PLAYER_INPUT_FORWARD = 1 << 0,
    PLAYER_INPUT_BACKWARD = 1 << 1,
    PLAYER_INPUT_LEFT = 1 << 2,
    PLAYER_INPUT_RIGHT = 1 << 3,
    PLAYER_INPUT_JUMP = 1 << 4,
    PLAYER_INPUT_CROUCH = 1 << 5,
    PLAYER_INPUT_SNEAK = 1 << 6,
    PLAYER_INPUT_SPRINT = 1 << 7,
};
// Bits of Player::weapon_input.
enum PlayerWeaponInputBit : uint8_t {
    PLAYER_WEAPON_PRIMARY = 1 << 0,
    PLAYER_WEAPON_SECONDARY = 1 << 1,
};

enum PlayerTool : uint8_t { TOOL_SPADE = 0, TOOL_BLOCK = 1, TOOL_GUN = 2, TOOL_GRENADE = 3 };
constexpr uint8_t TEAM_SPECTATOR = 255;

struct Player {
    char name[20] = {};
    Vec3f pos;
    Vec3f orientation;
    Vec3f orientation_shown;
    float last_shot_time = 0;
    int ammo = 0;
    int ammo_reserve = 0;
    float spade_time = 0;
    uint8_t spade_swung = 0;
    uint8_t spade_mode = 0;
    int score = 0;
    uint8_t team = 0;
    uint8_t weapon = 0;
    uint8_t tool = TOOL_GUN;
    uint8_t alive = 0;
    uint8_t connected = 0;
    float use_time = 0;
    float tool_time = 0;
    float switch_time = 0;
    uint8_t switching = 0;
    uint8_t color[3] = {111, 111, 111};
    uint8_t input = 0;
    uint8_t weapon_input = 0;
    float primary_time = 0, secondary_time = 0;
    uint8_t jump = 0;
    uint8_t airborne = 0;
    uint8_t wade = 0;
    float climb_time = 0;
    // Blocks per 1/32 s.
    Vec3f velocity;
    // Camera and hit-test position: pos, except that it trails a climb for a quarter second.
    Vec3f eye;
    // The position in server axes, as the movement step keeps it; pos is derived from it. Code
    // that writes pos directly instead of player_set_wire_position has its value taken over at
    // the next step.
    Vec3f wire_pos;
    // Horizontal unit vector to the left of the view (server axes, x and y): the last one a view
    // that was not exactly vertical gave, as servers keep it.
    float strafe_x = 0, strafe_y = 0;
    float footstep_time = 0;
    float step_time = 0;
    uint8_t step_phase = 0;

    bool operator==(const Player&) const = default;
};

// The local player's controls as the input step last saw them (held states of the movement
// actions and the two mouse buttons). The first-person step samples them once per step.
struct LocalControls {
    bool forward = false, backward = false, left = false, right = false;
    bool jump = false, crouch = false, sneak = false, sprint = false;
    bool primary = false, secondary = false;
    bool chat_open = false;
    // A selection menu covers the view: the gun does not fire.
    bool menu_open = false;
    bool operator==(const LocalControls&) const = default;
};

// Seconds a freshly taken tool needs before it can be used, and a tool switch lasts.
constexpr double PLAYER_TOOL_RAISE_SECONDS = 0.3;
constexpr double PLAYER_SWITCH_SECONDS = 0.5;

// What a player starts every life with, besides the weapon's ammunition.
constexpr uint8_t PLAYER_START_HEALTH = 100;
constexpr uint8_t PLAYER_START_BLOCKS = 50;
constexpr uint8_t PLAYER_START_GRENADES = 3;

// What the client keeps of its own player beyond its slot for one connection (the game's
// per-connection record, game_connection_reset); the initialisers are the values of a fresh one.
struct LocalPlayer {
    uint8_t id = 0; // the slot in players[]
    uint8_t health = PLAYER_START_HEALTH;
    uint8_t blocks = PLAYER_START_BLOCKS;
    uint8_t grenades = PLAYER_START_GRENADES;
    uint8_t ammo = 0;
    uint8_t ammo_reserve = 0;
    uint8_t last_tool = TOOL_GUN;
    float hit_time = 0;
    float hit_source[2] = {0, 0};
    float death_time = 0;
    uint8_t respawn_delay = 0;
    // Height the local player's own model is drawn at.
    float eye_shown = 0;
    LocalControls controls;
    bool operator==(const LocalPlayer&) const = default;
};
extern LocalPlayer local_player;


// Whether the player looks down its gun's sights: gun held, aim on, alive and not sprinting.
[[nodiscard]] bool player_aims_down_sights(const Player& player);

// A slot as a map start leaves it: score, tool, life, connection, velocity, colour, jump and the
// input bits back to their start values; other fields keep theirs.
[[nodiscard]] Player player_slot_reset(const Player& player);
// That reset of every slot of the map record.
void players_reset();

// Solidity of a point in server axes, as the movement step sees it: outside 0..512 horizontally is
// solid, above the map free, below it solid, and the water layer reads as the layer above it.
bool player_clip(float x, float y, float z);

// One 1/60 s step of a living player; `local_view`: the local player seen in first person.
void player_move(Player& player, bool local_view);

// A game server running the same movement on a thread of its own points this at its map: the
// step on that thread then reads that map (without world_map_lock: the thread owns its map) and
// plays no sounds. Null: the live map.
extern thread_local const VoxelMap* player_physics_map;
// One 1/60 s step of a dead body.
void player_move_dead(Player& player);
// Whether the tool bar shows: a tool was just chosen, which sets `switch_time` and `tool_time`
// together and `switching`. A reload or a sprint only lowers the held tool (`tool_time`).
[[nodiscard]] bool player_tool_bar_shown(const Player& player);
// The health servers take for a landing at this fall speed (blocks per 1/32 s): the square of the
// speed above 0.58 times 4096, truncated, so 0 up to 0.58 + 1/64. The hurt sound plays only above 0.
[[nodiscard]] int player_fall_damage(float fall);

// The position in server axes: wire_pos, or pos converted when something set pos directly.
Vec3f player_wire_position(const Player& player);
// Sets wire_pos and the pos derived from it (eye is left alone).
void player_set_wire_position(Player& player, Vec3f wire);

// Largest coordinate (blocks) or vector component a value from the network may have; the map is
// 512 blocks wide, and anything far beyond it could only overflow later integer conversions.
constexpr float PLAYER_NETWORK_LIMIT = 1e5f;
// Finite and within +-PLAYER_NETWORK_LIMIT in every component.
bool player_value_sane(float x, float y, float z);

// Setters for values from the network: values that are not sane are refused, the slot is
// unchanged and the result is false. Positions in server axes, orientations in game axes.
[[nodiscard]] bool player_set_wire_position_checked(Player& player, float x, float y, float z);
[[nodiscard]] bool player_set_position_checked(Player& player, float x, float y, float z);
[[nodiscard]] bool player_set_orientation_checked(Player& player, float x, float y, float z);
