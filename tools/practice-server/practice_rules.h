#pragma once
// What the server accepts from a client, as strict servers in use check it. A packet that breaks a
// rule is recorded as refused and dropped; one that is merely late (a hit on a player who has just
// died, a dig from a player killed a moment ago) is recorded as ignored.
#include "world/axes.h"

#include <cstdint>

// Bytes below 0x20 and 0x7F are not printable; the rest of the text may be anything.
[[nodiscard]] bool practice_text_printable(const char* text);

// An orientation is a direction: finite and at most 1 long (with room for rounding).
[[nodiscard]] bool practice_orientation_ok(WireVec3 o);

// The tool the server believes is held must be the one the action needs: building takes the block
// tool, one block goes to the spade or the gun, a column of three to the spade.
[[nodiscard]] bool practice_tool_fits_block_action(uint8_t action, uint8_t tool);
// Body-part hits (0..3) come from the gun, melee hits (4) from the spade.
[[nodiscard]] bool practice_tool_fits_hit(uint8_t hit_type, uint8_t tool);

// How far from the shooter's aim a hit may land: the shooter's position is up to a second old
// (clients send it about once a second) and the body is a few blocks tall.
constexpr float PRACTICE_HIT_SLACK = 6;
constexpr float PRACTICE_GUN_RANGE = 128;
constexpr float PRACTICE_MELEE_RANGE = 4;

// Whether a hit of `hit_type` on a player whose eye is at `victim` could come from a shooter with
// its eye at `shooter` looking along `orientation` (wire axes, z down; the body reaches 2.25
// below the eye): some point of the body lies ahead, within range, and near the aim line.
[[nodiscard]] bool practice_hit_plausible(WireVec3 shooter, WireVec3 orientation, WireVec3 victim,
                                          uint8_t hit_type);
