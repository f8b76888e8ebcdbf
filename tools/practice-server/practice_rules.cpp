#include "practice_rules.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint8_t TOOL_SPADE = 0, TOOL_BLOCK = 1, TOOL_GUN = 2;
constexpr uint8_t HIT_MELEE = 4;
constexpr float BODY_BELOW_EYE = 2.25f;

bool finite(WireVec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

bool practice_text_printable(const char* text) {
    for(const char* c = text; *c; c++)
        if((unsigned char)*c < 0x20 || *c == 0x7f)
            return false;
    return true;
}

bool practice_orientation_ok(WireVec3 o) {
    // A normalised float vector can come out a few units of the last place over 1.
    return finite(o) && o.x * o.x + o.y * o.y + o.z * o.z <= 1.0001f;
}

bool practice_tool_fits_block_action(uint8_t action, uint8_t tool) {
    switch(action) {
    case 0: return tool == TOOL_BLOCK;
    case 1: return tool == TOOL_SPADE || tool == TOOL_GUN;
    case 2: return tool == TOOL_SPADE;
    default: return false;
    }
}

bool practice_tool_fits_hit(uint8_t hit_type, uint8_t tool) {
    if(hit_type == HIT_MELEE)
        return tool == TOOL_SPADE;
    return hit_type < HIT_MELEE && tool == TOOL_GUN;
}

bool practice_hit_plausible(WireVec3 shooter, WireVec3 orientation, WireVec3 victim, uint8_t hit_type) {
    if(!finite(shooter) || !finite(victim) || !practice_orientation_ok(orientation))
        return false;
    float len = std::sqrt(orientation.x * orientation.x + orientation.y * orientation.y + orientation.z * orientation.z);
    if(len < 1e-3f)
        return false;
    float dx = orientation.x / len, dy = orientation.y / len, dz = orientation.z / len;
    float range = (hit_type == HIT_MELEE ? PRACTICE_MELEE_RANGE : PRACTICE_GUN_RANGE) + PRACTICE_HIT_SLACK;
    // The body as points from the eye down to the feet; the nearest to the aim line decides.
    for(int i = 0; i <= 8; i++) {
        float px = victim.x - shooter.x, py = victim.y - shooter.y;
        float pz = victim.z + BODY_BELOW_EYE * (float)i / 8 - shooter.z;
        float along = px * dx + py * dy + pz * dz;
        float d2 = px * px + py * py + pz * pz;
        if(d2 > range * range)
            continue;
        // Ahead of the shooter: a body behind it cannot be on its aim line.
        if(along < -1)
            continue;
        float off2 = std::max(0.0f, d2 - std::max(0.0f, along) * std::max(0.0f, along));
        if(off2 <= PRACTICE_HIT_SLACK * PRACTICE_HIT_SLACK)
            return true;
    }
    return false;
}
