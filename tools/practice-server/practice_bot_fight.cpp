// The bot as an opponent: it wanders, sees, aims and shoots, or stands where a newcomer can hit it.
#include "practice_bot.h"

#include "practice_map.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

using Clock = std::chrono::steady_clock;

// Wire z grows downward, so the feet lie at eye z plus this, and an eye placed over the ground is
// the ground z minus this.
constexpr float FEET_BELOW_EYE = 2.25f;
// A torso sits about a block below the eye (wire z grows downward).
constexpr float TORSO_BELOW_EYE = 1.0f;
constexpr float CAMERA_ABOVE_EYE = 1.1f;
// Seconds per round of the fight and present loops. At WANDER_SPEED a round moves the bot at most
// 4 * 0.1 = 0.4 blocks, less than the 0.5 at which bot_fight counts a goal as reached.
constexpr double STEP = 0.1;
constexpr float WANDER_SPEED = 4; // blocks per second
constexpr float WANDER_RADIUS = 6;
// Far enemies are walked towards, a few blocks at a time, until they are this near.
constexpr float APPROACH_DISTANCE = 25;
// At 4 blocks per second one such leg takes about two seconds; only then is the nearest enemy
// looked up again.
constexpr float APPROACH_STEP = 8;
// Not every shot finds its mark.
constexpr uint32_t HIT_PERCENT = 60;

// Xorshift on a state kept in the bot, so the same seed gives the same sequence. Zero would stay
// zero for good, hence the 1 in its place.
uint32_t next_random(PracticeBot& bot) {
    uint32_t x = bot.random ? bot.random : 1;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return bot.random = x;
}

// One draw in 10000 even steps, `hi` left out: for -6 to 6 a remainder of 2500 gives -3.
float uniform(PracticeBot& bot, float lo, float hi) {
    return lo + (hi - lo) * (float)(next_random(bot) % 10000) / 10000.0f;
}

double now_seconds() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Team 255, the bot's own value until it has a team, is on no side, so nobody is an enemy before
// that.
bool enemy_of(const PracticeBot& bot, const BotOther& o) {
    return o.present && o.alive && o.team != 255 && bot.team != 255 && o.team != bot.team;
}

float distance(WireVec3 a, WireVec3 b) {
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Outside the sides and below the bottom counts as solid, above the top (negative z) as open.
// Floor rather than a plain cast keeps -0.5 in cell -1 instead of pulling it into the map.
bool solid_at(const PracticeBot& bot, float x, float y, float z) {
    int cx = (int)std::floor(x), cy = (int)std::floor(y), cz = (int)std::floor(z);
    if(cx < 0 || cy < 0 || cx >= PRACTICE_MAP_X || cy >= PRACTICE_MAP_Y || cz >= PRACTICE_MAP_Z)
        return true;
    return cz >= 0 && vxl_is_solid(bot.map, cx, cy, cz);
}

// Eye position for a body standing at x, y. The clamp keeps the cell inside the map for the ground
// lookup, and the extra 0.15 holds the feet just clear of the ground: ground z 60 gives an eye z
// of 57.6. Without a map the present height is kept.
WireVec3 standing_at(const PracticeBot& bot, float x, float y) {
    x = std::clamp(x, 0.5f, PRACTICE_MAP_X - 0.5f);
    y = std::clamp(y, 0.5f, PRACTICE_MAP_Y - 0.5f);
    float z = bot.position.z;
    if(bot.has_map)
        z = (float)practice_ground_z(bot.map, (int)x, (int)y) - FEET_BELOW_EYE - 0.15f;
    return {x, y, z};
}

} // namespace

int bot_nearest_enemy(const PracticeBot& bot) {
    int target = -1;
    float nearest = 1e9f;
    for(int i = 0; i < PACKET_MAX_PLAYERS; i++)
        if(i != bot.player_id && enemy_of(bot, bot.others[i])) {
            float d = distance(bot.position, bot.others[i].position);
            if(d < nearest) {
                nearest = d;
                target = i;
            }
        }
    return target;
}

// Tests points at most a quarter block apart, leaving out both ends: 10 blocks make 40 steps and
// 39 tests. With no map yet nothing counts as visible, so bot_fight holds its fire.
bool bot_line_of_sight(const PracticeBot& bot, WireVec3 from, WireVec3 to) {
    if(!bot.has_map)
        return false;
    float length = distance(from, to);
    int steps = (int)std::ceil(length / 0.25f);
    for(int i = 1; i < steps; i++) {
        float t = (float)i / (float)steps;
        if(solid_at(bot, from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t))
            return false;
    }
    return true;
}

int bot_visible_enemy(const PracticeBot& bot, float range) {
    int best = -1;
    float best_distance = range;
    WireVec3 eye = bot.position;
    for(int i = 0; i < PACKET_MAX_PLAYERS; i++) {
        const BotOther& o = bot.others[i];
        if(i == bot.player_id || !enemy_of(bot, o))
            continue;
        WireVec3 torso = {o.position.x, o.position.y, o.position.z + TORSO_BELOW_EYE};
        float d = distance(eye, torso);
        // The cheap distance test comes first, so the line is walked only for an enemy nearer than
        // the best so far. Starting the best at `range` makes the same test enforce the limit.
        if(d < best_distance && bot_line_of_sight(bot, eye, torso)) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

void bot_shoot(PracticeBot& bot, int target) {
    if(target < 0 || target >= PACKET_MAX_PLAYERS || !bot.alive)
        return;
    const BotOther& o = bot.others[target];
    WireVec3 torso = {o.position.x, o.position.y, o.position.z + TORSO_BELOW_EYE};
    float d = distance(bot.position, torso);
    // The aim is divided by this distance, so a target at the same point is skipped.
    if(d < 1e-3f)
        return;
    bot_hold(bot, 2);
    PacketOrientationData aim;
    aim.orientation = {(torso.x - bot.position.x) / d, (torso.y - bot.position.y) / d, (torso.z - bot.position.z) / d};
    bot_send(bot, aim);
    PacketWeaponInput trigger;
    trigger.player_id = (uint8_t)bot.player_id;
    trigger.input = 1;
    bot_send(bot, trigger);
    // The shot is seen either way; only about 60 in 100 also report a hit.
    if(next_random(bot) % 100 < HIT_PERCENT) {
        PacketHit hit;
        hit.player_id = (uint8_t)target;
        hit.hit_type = 0;
        bot_send(bot, hit);
    }
    // Held long enough for the others to see the shot.
    bot_pause(bot, 0.15);
    trigger.input = 0;
    bot_send(bot, trigger);
}

bool bot_fight(PracticeBot& bot, double seconds, const std::atomic<bool>* stop) {
    double end = now_seconds() + seconds;
    // With the goal at its own position, the first living round picks a real one.
    WireVec3 home = bot.position, goal = bot.position;
    bool was_alive = bot.alive;
    double next_shot = now_seconds() + uniform(bot, 1, 3);
    while(now_seconds() < end) {
        // The pause also services the connection, so the bot's life and the others' positions
        // change here. It runs while dead too, or the respawn would never be heard.
        if(!bot_pause(bot, STEP, stop))
            return false;
        if(!bot.alive) {
            was_alive = false;
            continue;
        }
        // Without this reset the bot would set off from its new spawn towards the goal of its last
        // life.
        if(!was_alive) {
            // Respawned: the new spot is home.
            home = goal = bot.position;
            was_alive = true;
        }
        float gx = goal.x - bot.position.x, gy = goal.y - bot.position.y;
        float left = std::sqrt(gx * gx + gy * gy);
        if(left < 0.5f) {
            // Towards the nearest enemy while it is far, else about the spot reached.
            int enemy = bot_nearest_enemy(bot);
            // With no enemy known both offsets are 0, so `apart` is 0 and the bot wanders; the
            // division below is reached only when `apart` exceeds 25.
            float ex = enemy >= 0 ? bot.others[enemy].position.x - bot.position.x : 0;
            float ey = enemy >= 0 ? bot.others[enemy].position.y - bot.position.y : 0;
            float apart = std::sqrt(ex * ex + ey * ey);
            if(apart > APPROACH_DISTANCE) {
                // Home moves along with the approach, so later wandering centres on the ground
                // gained.
                home = standing_at(bot, bot.position.x + ex / apart * APPROACH_STEP,
                                   bot.position.y + ey / apart * APPROACH_STEP);
                goal = home;
            } else {
                goal = standing_at(bot, home.x + uniform(bot, -WANDER_RADIUS, WANDER_RADIUS),
                                   home.y + uniform(bot, -WANDER_RADIUS, WANDER_RADIUS));
            }
        } else {
            // The last step is cut to what is left, so the goal is not overshot.
            float step = std::min(left, WANDER_SPEED * (float)STEP);
            WireVec3 p = standing_at(bot, bot.position.x + gx / left * step, bot.position.y + gy / left * step);
            PacketOrientationData facing;
            facing.orientation = {gx / left, gy / left, 0};
            bot_send(bot, facing);
            bot_move(bot, p);
        }
        double now = now_seconds();
        if(now >= next_shot) {
            // Set before looking, so a round with nobody in sight also costs the 2 to 4 second
            // wait.
            next_shot = now + uniform(bot, 2, 4);
            int enemy = bot_visible_enemy(bot);
            if(enemy >= 0)
                bot_shoot(bot, enemy);
        }
    }
    return true;
}

bool bot_present(PracticeBot& bot, double seconds, const std::atomic<bool>* stop) {
    double end = now_seconds() + seconds;
    while(now_seconds() < end) {
        if(!bot_pause(bot, STEP, stop))
            return false;
        // Shot down, it has served.
        if(!bot.alive)
            return true;
        if(!bot.has_map)
            continue;
        int target = bot_nearest_enemy(bot);
        if(target < 0)
            continue;
        const BotOther& o = bot.others[target];
        float ol = std::sqrt(o.orientation.x * o.orientation.x + o.orientation.y * o.orientation.y +
                             o.orientation.z * o.orientation.z);
        // Written as a negation so that a NaN length is skipped as well as a zero one.
        if(!(ol > 1e-3f))
            continue;
        WireVec3 dir = {o.orientation.x / ol, o.orientation.y / ol, o.orientation.z / ol};
        WireVec3 camera = {o.position.x, o.position.y, o.position.z - CAMERA_ABOVE_EYE};
        // The farthest spot up to 10 blocks along the enemy's view that it can see and that has
        // room for a body; the eye level matches the enemy's, so a level shot meets the head.
        for(float d = 10; d >= 3; d -= 0.5f) {
            WireVec3 spot = {o.position.x + dir.x * d, o.position.y + dir.y * d, o.position.z + dir.z * d};
            WireVec3 head = {spot.x, spot.y, spot.z - CAMERA_ABOVE_EYE};
            // Wire z + 1 is the cell below the eye, so both the head's and the body's cell must be
            // open.
            if(solid_at(bot, spot.x, spot.y, spot.z) || solid_at(bot, spot.x, spot.y, spot.z + 1) ||
               !bot_line_of_sight(bot, camera, head))
                continue;
            // Once in place the bot sends nothing more until the enemy moves or turns enough to
            // shift the spot.
            if(distance(spot, bot.position) > 0.05f) {
                PacketOrientationData facing;
                facing.orientation = {-dir.x, -dir.y, -dir.z};
                bot_send(bot, facing);
                bot_move(bot, spot);
            }
            // Distances run from 10 down to 3, so the first that fits is the farthest. If none
            // fits, the bot stays where it is and tries again next round.
            break;
        }
    }
    return true;
}
