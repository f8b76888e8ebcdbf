// A match bot's mind: what it sees (only what is in view and not behind blocks), its role and
// where that takes it, how it follows its route and gets itself unstuck, and how it fights: a
// reaction delay, aim with a spread that leads a moving target, reloads when it is safe, the spade
// up close and against walls, grenades at groups and builders, cover under fire, and shooting
// away the blocks an enemy stands on. Everything it does is a packet through the receive table.
#include "practice_server.h"

#include "practice_rules.h"

#include "game/weapon.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float EYE_TO_TORSO = 1.0f, EYE_TO_FEET = 2.25f;
constexpr double THINK_INTERVAL = 0.1;
// Enemies this near are heard wherever the bot looks.
constexpr float HEARING = 10;
constexpr double ROLE_INTERVAL = 3;
// Seconds without progress before each way out is tried, in a cycle.
constexpr double STUCK_JUMP = 0.6, STUCK_DIG = 1.5, STUCK_DETOUR = 2.7, STUCK_CYCLE = 4.5;
// Path searches the whole match may start in one 60 Hz step, so that no step is slow.
constexpr int SEARCHES_PER_STEP = 1;
constexpr int BLOCK_HEALTH = 100;

constexpr MatchLevel LEVELS[PRACTICE_LEVEL_COUNT] = {
    // reaction, aim error, lead, view range, pause, tools
    {0.85, 0.065f, 0.15f, 56, 0.45f, false},
    {0.45, 0.032f, 0.6f, 80, 0.15f, true},
    {0.22, 0.014f, 1.0f, 110, 0.0f, true},
};

float random01(MatchBot& b) {
    uint32_t x = b.random;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b.random = x;
    return (float)(x >> 8) * (1.0f / 16777216.0f);
}

// Roughly normal, mean 0 and deviation 1.
float random_normal(MatchBot& b) {
    return (random01(b) + random01(b) + random01(b) + random01(b) - 2.0f) * 1.7320508f;
}

float length(WireVec3 v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
WireVec3 sub(WireVec3 a, WireVec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
WireVec3 add(WireVec3 a, WireVec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
WireVec3 scale(WireVec3 a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}
WireVec3 unit(WireVec3 v) {
    float l = length(v);
    return l > 1e-6f ? scale(v, 1 / l) : WireVec3{1, 0, 0};
}
float dot(WireVec3 a, WireVec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float flat_distance(WireVec3 a, WireVec3 b) {
    float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

bool solid(const VoxelMap& map, int x, int y, int z) {
    if(x < 0 || y < 0 || x >= PRACTICE_MAP_X || y >= PRACTICE_MAP_Y || z >= PRACTICE_MAP_Z)
        return true;
    return z >= 0 && vxl_is_solid(map, x, y, z);
}

// Whether the segment crosses no solid block (a walk through the cells it passes).
bool clear_line(const VoxelMap& map, WireVec3 a, WireVec3 b) {
    WireVec3 d = sub(b, a);
    int c[3] = {(int)std::floor(a.x), (int)std::floor(a.y), (int)std::floor(a.z)};
    const float from[3] = {a.x, a.y, a.z}, dir[3] = {d.x, d.y, d.z};
    int step[3];
    float next[3], delta[3];
    for(int k = 0; k < 3; k++) {
        step[k] = dir[k] > 0 ? 1 : -1;
        if(std::fabs(dir[k]) < 1e-9f) {
            next[k] = delta[k] = 1e30f;
            continue;
        }
        delta[k] = std::fabs(1 / dir[k]);
        next[k] = dir[k] > 0 ? ((float)c[k] + 1 - from[k]) * delta[k] : (from[k] - (float)c[k]) * delta[k];
    }
    for(int n = 0; n < 512; n++) {
        int k = next[0] < next[1] ? (next[0] < next[2] ? 0 : 2) : (next[1] < next[2] ? 1 : 2);
        if(next[k] > 1)
            return true;
        c[k] += step[k];
        next[k] += delta[k];
        if(solid(map, c[0], c[1], c[2]))
            return false;
    }
    return true;
}

RouteCell feet_cell(WireVec3 eye) {
    return {(int)std::floor(eye.x), (int)std::floor(eye.y), (int)std::floor(eye.z + EYE_TO_FEET - 0.05f)};
}

WireVec3 torso_of(WireVec3 eye) {
    return {eye.x, eye.y, eye.z + EYE_TO_TORSO};
}

void hold(PracticeServer& s, int id, MatchBot& b, uint8_t tool) {
    // A tool taken for work is kept a while, so that a wait for it to be raised is not undone.
    if(tool != TOOL_GUN)
        b.tool_kept_until = s.now + 1.5;
    if(s.players[id].tool == tool)
        return;
    PacketSetTool t;
    t.player_id = (uint8_t)id;
    t.tool = tool;
    match_send(s, id, t);
    b.tool_ready_at = s.now + PLAYER_TOOL_RAISE_SECONDS;
}

// Holds `tool`, and whether it is raised and usable now.
bool ready(PracticeServer& s, int id, MatchBot& b, uint8_t tool) {
    hold(s, id, b, tool);
    return s.now >= b.tool_ready_at;
}

void trigger(PracticeServer& s, int id, MatchBot& b, uint8_t input) {
    if(b.weapon_input_sent == input)
        return;
    PacketWeaponInput w;
    w.player_id = (uint8_t)id;
    w.input = input;
    match_send(s, id, w);
    b.weapon_input_sent = input;
}

void block_action(PracticeServer& s, int id, uint8_t action, WireBlock at) {
    PacketBlockAction a;
    a.player_id = (uint8_t)id;
    a.action = action;
    a.block = at;
    match_send(s, id, a);
}

bool is_enemy_of(const PracticeServer& s, int id, int other) {
    return other != id && practice_playing(s.players[other]) && s.players[other].team != s.players[id].team;
}

// --- Seeing

// The enemy to fight: in view (ahead, or heard close by), not behind blocks, within the level's
// range; a carrier of the own intel first.
int perceive(const PracticeServer& s, int id, const MatchBot& b, const MatchLevel& level) {
    const PracticePlayer& me = s.players[id];
    // Shot at a moment ago, it looks where the shots came from.
    int shooter = s.now - b.last_hurt < 1.5 ? b.hurt_by : -1;
    int best = -1;
    float best_score = 1e30f;
    for(int i = 0; i < s.config.max_players; i++) {
        if(!is_enemy_of(s, id, i))
            continue;
        const PracticePlayer& o = s.players[i];
        WireVec3 to = sub(o.position, me.position);
        float d = length(to);
        if(d > level.view_range || d < 1e-3f)
            continue;
        if(d > HEARING && i != shooter && dot(scale(to, 1 / d), me.orientation) < 0.45f)
            continue;
        if(!clear_line(s.map, me.position, o.position) && !clear_line(s.map, me.position, torso_of(o.position)))
            continue;
        bool carrier = s.intel[me.team].carried && s.intel[me.team].carrier == i;
        float score = carrier ? d * 0.3f : d;
        if(score < best_score) {
            best = i;
            best_score = score;
        }
    }
    return best;
}

// --- Roles and goals

MatchRole role_for(const PracticeServer& s, int id) {
    int team = s.players[id].team;
    int rank = 0, n = 0;
    for(int i = 0; i < s.config.max_players; i++) {
        if(!practice_is_bot(s, i) || s.players[i].phase != PHASE_JOINED || s.players[i].team != team)
            continue;
        if(i < id)
            rank++;
        n++;
    }
    int defenders = n >= 2 ? std::max(1, n / 4) : 0;
    int hunters = n >= 5 ? std::max(1, n / 4) : 0;
    int lead = (int)s.score[team] - (int)s.score[1 - team];
    if(lead <= -2)
        defenders = std::max(0, defenders - 1); // behind: more go for the intel
    else if(lead >= 2 && n >= 3)
        defenders++; // ahead: hold what there is
    // Alone in its team, a bot duels the other side's players while the score is even or its
    // own, and goes for the intel once it is behind.
    if(n == 1)
        return lead >= 0 ? MATCH_HUNT : MATCH_ATTACK;
    if(rank < defenders)
        return MATCH_DEFEND;
    if(rank < defenders + hunters)
        return MATCH_HUNT;
    return MATCH_ATTACK;
}

int nearest_enemy_to(const PracticeServer& s, int id, WireVec3 point) {
    int best = -1;
    float best_d = 1e30f;
    for(int i = 0; i < s.config.max_players; i++) {
        if(!is_enemy_of(s, id, i))
            continue;
        float d = flat_distance(s.players[i].position, point);
        if(d < best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

// Where the bot's role sends it now (a point on the ground).
WireVec3 goal_point(PracticeServer& s, int id, MatchBot& b) {
    const PracticePlayer& me = s.players[id];
    int t = me.team, e = 1 - t;
    const PracticeIntel& theirs = s.intel[e];
    const PracticeIntel& ours = s.intel[t];
    // Attackers and carriers go by a lane of their own, wide of the middle where most fights are.
    float lane_y = (float)PRACTICE_BASE_Y + (float)((b.lane - 1) * 70);
    bool carrying = theirs.carried && theirs.carrier == id;
    auto by_lane = [&](WireVec3 target, float toward) {
        WireVec3 lane = {target.x - toward * 70, lane_y, target.z};
        if(b.lane_done || std::fabs(target.x - me.position.x) < 60)
            return target;
        if(flat_distance(lane, me.position) > 12)
            return lane;
        // At the lane point attackers gather: on with a teammate near, or after a while alone.
        if(!carrying) {
            if(b.staged_at < 0)
                b.staged_at = s.now;
            bool company = false;
            for(int i = 0; i < s.config.max_players && !company; i++)
                company = i != id && practice_playing(s.players[i]) && s.players[i].team == t &&
                          flat_distance(s.players[i].position, me.position) < 20;
            if(!company && s.now - b.staged_at < 12)
                return lane;
        }
        b.lane_done = true;
        return target;
    };
    float forward = t == 0 ? 1.0f : -1.0f;
    if(theirs.carried && theirs.carrier == id)
        return by_lane(s.base[t], -forward);
    // Nothing left to shoot with: back to the base for a restock.
    const WeaponInfo* w = weapon_info(me.weapon);
    if(w && b.ammo <= 0 && b.reserve <= 0 && b.reload_done <= 0)
        return s.base[t];
    bool ours_taken = ours.carried && practice_playing(s.players[ours.carrier]);
    bool ours_dropped = !ours.carried && flat_distance(ours.position, ours.home) > 2;
    switch(b.role) {
    case MATCH_ATTACK:
        if(!theirs.carried)
            return by_lane(theirs.position, forward);
        if(practice_playing(s.players[theirs.carrier]))
            return s.players[theirs.carrier].position; // escort the carrier home
        return theirs.position;
    case MATCH_DEFEND:
        // A defender chases a carrier near its base; farther out, that is the hunters' work.
        if(ours_taken && flat_distance(s.players[ours.carrier].position, ours.home) < 60)
            return s.players[ours.carrier].position;
        if(ours_dropped)
            return ours.position; // touching it sends it home
        // A spot near the intel, changed now and then; standing there it looks about.
        if(s.now >= b.hold_until || b.hold_spot.x == 0) {
            float a = random01(b) * 6.2831853f, r = 2 + random01(b) * 6;
            b.hold_spot = {ours.home.x + std::cos(a) * r, ours.home.y + std::sin(a) * r, ours.home.z};
            b.hold_until = s.now + 8 + random01(b) * 6;
        }
        return b.hold_spot;
    case MATCH_HUNT: {
        if(ours_taken)
            return s.players[ours.carrier].position;
        if(ours_dropped)
            return ours.position;
        // A teammate carrying the enemy intel is covered on its way home.
        if(theirs.carried && practice_playing(s.players[theirs.carrier]))
            return s.players[theirs.carrier].position;
        // Otherwise after the enemies who hold their base, clearing the way for the attackers.
        int enemy = nearest_enemy_to(s, id, theirs.home);
        if(enemy >= 0)
            return s.players[enemy].position;
        return {PRACTICE_MAP_X / 2.0f, PRACTICE_MAP_Y / 2.0f, me.position.z};
    }
    }
    return me.position;
}

// --- Going there

bool may_search(PracticeServer& s) {
    static thread_local double step = -1;
    static thread_local int count = 0;
    if(s.step_time != step) {
        step = s.step_time;
        count = 0;
    }
    if(count >= SEARCHES_PER_STEP)
        return false;
    count++;
    return true;
}

void plan(PracticeServer& s, int id, MatchBot& b, WireVec3 goal, bool tools) {
    if(!s.routes || !may_search(s))
        return;
    RouteCell from = feet_cell(s.players[id].position);
    int gx = std::clamp((int)std::floor(goal.x), 0, PRACTICE_MAP_X - 1);
    int gy = std::clamp((int)std::floor(goal.y), 0, PRACTICE_MAP_Y - 1);
    int gz = (int)std::floor(goal.z) - 1;
    b.goal = route_stand_point(s.map, gx, gy, gz);
    b.has_goal = true;
    b.path_at = 0;
    if(!route_find(*s.routes, s.map, from, b.goal, tools && b.blocks >= 0, tools && b.blocks > 0, b.path))
        b.path.clear();
    {
        std::lock_guard lock(s.stats_mutex);
        s.stats.path_searches++;
    }
    double moving_goal = b.role == MATCH_ATTACK && !s.intel[1 - s.players[id].team].carried ? 6 : 2.5;
    b.repath_at = s.now + moving_goal + random01(b);
}

// Whether a block changed since the last look at the next few steps of the route (their cells,
// the body above and the ground below them).
bool route_edited(const PracticeServer& s, MatchBot& b) {
    uint32_t from = std::max(b.edits_seen, s.edit_count - std::min<uint32_t>(s.edit_count, PracticeServer::RECENT_EDITS));
    b.edits_seen = s.edit_count;
    for(uint32_t e = from; e < s.edit_count; e++) {
        const RouteCell& c = s.recent_edits[e % PracticeServer::RECENT_EDITS];
        for(size_t k = b.path_at; k < b.path.size() && k < b.path_at + 8; k++) {
            const RouteCell& p = b.path[k].to;
            if(std::abs(p.x - c.x) <= 1 && std::abs(p.y - c.y) <= 1 && c.z >= p.z - 3 && c.z <= p.z + 1)
                return true;
        }
    }
    return false;
}

// Digs the body-high column at a cell (feet cell given) with the spade.
void dig_column(PracticeServer& s, int id, MatchBot& b, int x, int y, int feet_z) {
    if(s.now - b.last_dig < 0.6 || !ready(s, id, b, TOOL_SPADE))
        return;
    b.last_dig = s.now;
    bool any = solid(s.map, x, y, feet_z) || solid(s.map, x, y, feet_z - 1) || solid(s.map, x, y, feet_z - 2);
    if(any && feet_z - 1 >= 0)
        block_action(s, id, 2, {x, y, feet_z - 1});
}

// A block under a cell, to step up on.
void build_under(PracticeServer& s, int id, MatchBot& b, int x, int y, int z) {
    if(b.blocks <= 0 || s.now - b.last_dig < 0.5 || solid(s.map, x, y, z) || !ready(s, id, b, TOOL_BLOCK))
        return;
    b.last_dig = s.now;
    block_action(s, id, 0, {x, y, z});
    b.blocks--;
}

// Follows the route (or heads straight for the goal), jumping, digging and building where the
// route says, and trying another way when it does not get anywhere.
void steer(PracticeServer& s, int id, MatchBot& b, WireVec3 goal, MatchIntent& out, bool fighting) {
    const PracticePlayer& me = s.players[id];
    WireVec3 at = me.position;
    RouteCell feet = feet_cell(at);
    WireVec3 aim = goal;
    RouteMove move = ROUTE_WALK;
    RouteCell wp = feet;
    while(b.path_at < b.path.size()) {
        wp = b.path[b.path_at].to;
        WireVec3 c = {wp.x + 0.5f, wp.y + 0.5f, (float)wp.z};
        if(flat_distance(c, at) < 0.55f && std::abs(wp.z - feet.z) <= 1) {
            b.path_at++;
            continue;
        }
        aim = c;
        move = b.path[b.path_at].move;
        break;
    }
    float dx = aim.x - at.x, dy = aim.y - at.y;
    float d = std::sqrt(dx * dx + dy * dy);
    if(b.path_at >= b.path.size() && d < 1.2f)
        return; // there
    out.move = true;
    out.dir_x = dx;
    out.dir_y = dy;
    if(!fighting)
        out.look = unit({dx, dy, 0});
    if(b.path_at < b.path.size() && d < 2.2f) {
        if((move == ROUTE_JUMP || move == ROUTE_CROUCH_JUMP || move == ROUTE_STEP_UP) && wp.z < feet.z)
            out.jump = true;
        if(move == ROUTE_CROUCH_JUMP)
            out.crouch = b.body.airborne;
        const RouteStep& step = b.path[b.path_at];
        if(move == ROUTE_DIG)
            dig_column(s, id, b, step.work.x, step.work.y, step.work.z + 1);
        if(move == ROUTE_BUILD)
            build_under(s, id, b, step.work.x, step.work.y, step.work.z);
    }
    // Sprinting stops climbing: only where the next steps are level walks.
    bool level_ahead = b.path_at < b.path.size();
    for(size_t k = b.path_at; k < b.path.size() && k < b.path_at + 4 && level_ahead; k++) {
        RouteMove m = b.path[k].move;
        level_ahead = (m == ROUTE_WALK && b.path[k].to.z == feet.z) || m == ROUTE_DROP;
    }
    out.sprint = !fighting && level_ahead;

    // Not getting anywhere: jump, then dig ahead, then a detour, then another route.
    double stuck = s.now - b.anchor_time;
    if(s.now < b.detour_until) {
        out.dir_x = b.detour.x;
        out.dir_y = b.detour.y;
        out.look = fighting ? out.look : unit({b.detour.x, b.detour.y, 0});
        out.sprint = false;
        return;
    }
    double phase = std::fmod(stuck, STUCK_CYCLE);
    if(stuck < STUCK_JUMP)
        return;
    out.sprint = false;
    if(phase >= STUCK_JUMP && phase < STUCK_DIG) {
        // A level look: a steep one stops the climb the jump needs.
        out.look = unit({out.look.x, out.look.y, 0});
        out.jump = true;
    } else if(phase >= STUCK_DIG && phase < STUCK_DETOUR) {
        // The wall ahead, at the body's height, and a block to climb when the way is up.
        float l = std::max(d, 1e-3f);
        int x = (int)std::floor(at.x + dx / l * 1.0f), y = (int)std::floor(at.y + dy / l * 1.0f);
        if(wp.z < feet.z && !solid(s.map, x, y, feet.z - 2) && b.blocks > 0 && random01(b) < 0.3f)
            build_under(s, id, b, (int)std::floor(at.x), (int)std::floor(at.y), feet.z);
        else
            dig_column(s, id, b, x, y, feet.z);
        out.jump = phase > STUCK_DIG + 0.7;
    } else if(phase >= STUCK_DETOUR) {
        float a = random01(b) * 6.2831853f;
        b.detour = {std::cos(a), std::sin(a), 0};
        b.detour_until = s.now + 1.2;
        b.repath_at = s.now + 1.2; // and then a fresh route
        b.anchor_time = std::min(b.anchor_time, s.now); // the clock of being stuck runs on
    }
}

// --- Fighting

// The body part a ray meets first, if any: head, torso, legs as spheres along the body.
int ray_part(WireVec3 eye, WireVec3 dir, WireVec3 victim, float range, float& along) {
    struct Part {
        float below, radius;
        int type;
    };
    static constexpr Part PARTS[] = {{0.1f, 0.42f, 1},  {0.6f, 0.5f, 0},  {1.0f, 0.55f, 0},
                                     {1.35f, 0.5f, 0}, {1.75f, 0.4f, 3}, {2.1f, 0.35f, 3}};
    int best = -1;
    float best_t = range;
    for(const Part& p : PARTS) {
        WireVec3 c = {victim.x, victim.y, victim.z + p.below};
        WireVec3 to = sub(c, eye);
        float t = dot(to, dir);
        if(t < 0 || t > best_t)
            continue;
        WireVec3 off = sub(to, scale(dir, t));
        if(dot(off, off) <= p.radius * p.radius) {
            best = p.type;
            best_t = t;
        }
    }
    along = best_t;
    return best;
}

WireVec3 spread(MatchBot& b, WireVec3 dir, float sigma) {
    WireVec3 up = std::fabs(dir.z) < 0.9f ? WireVec3{0, 0, 1} : WireVec3{1, 0, 0};
    WireVec3 side = unit({dir.y * up.z - dir.z * up.y, dir.z * up.x - dir.x * up.z, dir.x * up.y - dir.y * up.x});
    WireVec3 up2 = {dir.y * side.z - dir.z * side.y, dir.z * side.x - dir.x * side.z, dir.x * side.y - dir.y * side.x};
    return unit(add(dir, add(scale(side, random_normal(b) * sigma), scale(up2, random_normal(b) * sigma))));
}

void start_reload(PracticeServer& s, int id, MatchBot& b, const WeaponInfo& w) {
    if(b.reload_done > 0 || b.reserve <= 0 || b.ammo >= w.magazine)
        return;
    PacketWeaponReload r;
    r.player_id = (uint8_t)id;
    r.ammo = (uint8_t)b.ammo;
    r.reserve = (uint8_t)std::min(255, b.reserve);
    match_send(s, id, r);
    b.reload_done = s.now + (w.reload_shells ? 0.5 * (w.magazine - b.ammo) : 2.5);
}

void finish_reload(MatchBot& b, const WeaponInfo& w, double now) {
    if(b.reload_done <= 0 || now < b.reload_done)
        return;
    int take = std::min(w.magazine - b.ammo, b.reserve);
    b.ammo += take;
    b.reserve -= take;
    b.reload_done = 0;
}

// One shot (all pellets) along the bot's aim, with the level's spread; hits go to the server.
void fire(PracticeServer& s, int id, MatchBot& b, const MatchLevel& level, const WeaponInfo& w, WireVec3 aim) {
    const PracticePlayer& me = s.players[id];
    WireVec3 dir = spread(b, aim, level.aim_error);
    PacketOrientationData od;
    od.orientation = scale(dir, 0.9999f);
    match_send(s, id, od);
    trigger(s, id, b, 1);
    b.trigger_until = s.now + std::max(0.1, (double)w.delay);
    b.ammo--;
    for(int pellet = 0; pellet < w.pellets; pellet++) {
        WireVec3 ray = w.pellets > 1 ? spread(b, dir, w.spread) : dir;
        int victim = -1, part = -1;
        float nearest = PRACTICE_GUN_RANGE;
        for(int i = 0; i < s.config.max_players; i++) {
            if(!is_enemy_of(s, id, i))
                continue;
            float along = 0;
            int hit = ray_part(me.position, ray, s.players[i].position, nearest, along);
            if(hit >= 0 && along < nearest) {
                victim = i;
                part = hit;
                nearest = along;
            }
        }
        if(victim < 0 || !clear_line(s.map, me.position, add(me.position, scale(ray, nearest * 0.97f))))
            continue;
        PacketHit hit;
        hit.player_id = (uint8_t)victim;
        hit.hit_type = (uint8_t)part;
        match_send(s, id, hit);
        if(!practice_playing(s.players[id]))
            return;
    }
}

// A lobbed grenade that comes down on `target` after about a second.
void throw_grenade(PracticeServer& s, int id, MatchBot& b, WireVec3 target) {
    const PracticePlayer& me = s.players[id];
    constexpr int STEPS = 54;
    constexpr float STEP = 0.53333336f, GRAVITY = 0.016666668f;
    WireVec3 d = sub(target, me.position);
    WireVec3 v = {d.x / (STEPS * STEP), d.y / (STEPS * STEP),
                  (d.z / STEP - GRAVITY * STEPS * (STEPS + 1) / 2) / STEPS};
    if(length(v) > 1.4f)
        return;
    PacketGrenade g;
    g.player_id = (uint8_t)id;
    g.fuse = 1.05f;
    g.position = me.position;
    g.velocity = v;
    match_send(s, id, g);
    b.grenades--;
}

// Two blocks high across the line of fire, two steps towards the shooter.
void build_cover(PracticeServer& s, int id, MatchBot& b, WireVec3 threat) {
    const PracticePlayer& me = s.players[id];
    WireVec3 to = unit({threat.x - me.position.x, threat.y - me.position.y, 0});
    RouteCell feet = feet_cell(me.position);
    int cx = (int)std::floor(me.position.x + to.x * 2), cy = (int)std::floor(me.position.y + to.y * 2);
    int px = (int)std::lround(-to.y), py = (int)std::lround(to.x);
    for(int dz = 0; dz <= 1 && b.blocks >= 3; dz++) {
        WireBlock a = {cx - px, cy - py, feet.z - dz}, c = {cx + px, cy + py, feet.z - dz};
        if(!practice_block_inside(a) || !practice_block_inside(c))
            return;
        PacketBlockLine line;
        line.player_id = (uint8_t)id;
        line.start = a;
        line.end = c;
        match_send(s, id, line);
        b.blocks -= 3;
    }
}

// Whether the enemy stands on built-up blocks: high above the bot with open air beside it.
bool on_blocks(const PracticeServer& s, int target, WireBlock& under) {
    WireVec3 e = s.players[target].position;
    RouteCell f = feet_cell(e);
    under = {f.x, f.y, f.z + 1};
    if(!practice_block_inside(under) || !vxl_is_solid(s.map, under.x, under.y, under.z))
        return false;
    int open = 0;
    for(int k = 0; k < 4; k++) {
        int x = f.x + (k == 0) - (k == 1), y = f.y + (k == 2) - (k == 3);
        if(!solid(s.map, x, y, f.z + 1) && !solid(s.map, x, y, f.z + 2))
            open++;
    }
    return open >= 3;
}

void fight(PracticeServer& s, int id, MatchBot& b, const MatchLevel& level, MatchIntent& out) {
    const PracticePlayer& me = s.players[id];
    const PracticePlayer& enemy = s.players[b.target];
    const WeaponInfo* w = weapon_info(me.weapon);
    if(!w)
        return;
    // Where it believes the target is: last seen, moved on by what it saw of its motion.
    float age = (float)(s.now - b.target_seen_time);
    WireVec3 believed = add(b.target_seen, scale(b.target_motion, age * level.lead));
    WireVec3 aim_point = torso_of(believed);
    float distance = length(sub(aim_point, me.position));
    WireVec3 aim = unit(sub(aim_point, me.position));
    out.look = aim;
    bool reacted = s.now - b.target_since >= level.reaction;

    // Up close, the spade.
    if(distance < 3.2f && reacted) {
        if(ready(s, id, b, TOOL_SPADE) && s.now >= b.next_shot) {
            PacketOrientationData od;
            od.orientation = scale(aim, 0.9999f);
            match_send(s, id, od);
            b.next_shot = s.now + 0.4 + level.fire_pause;
            float along = 0;
            if(ray_part(me.position, spread(b, aim, level.aim_error), enemy.position, PRACTICE_MELEE_RANGE, along) >= 0) {
                PacketHit hit;
                hit.player_id = (uint8_t)b.target;
                hit.hit_type = HIT_MELEE;
                match_send(s, id, hit);
            }
        }
        return;
    }
    if(!reacted)
        return;
    if(level.uses_tools && b.grenades > 0 && s.now >= b.next_grenade && distance > 7 && distance < 26) {
        int close_by = 0;
        for(int i = 0; i < s.config.max_players; i++)
            if(is_enemy_of(s, id, i) && length(sub(s.players[i].position, enemy.position)) < 5)
                close_by++;
        if(close_by >= 2 || enemy.tool == TOOL_BLOCK) {
            if(ready(s, id, b, TOOL_GRENADE)) {
                throw_grenade(s, id, b, {believed.x, believed.y, believed.z + EYE_TO_FEET - 0.5f});
                b.next_grenade = s.now + 6 + random01(b) * 4;
            }
            return;
        }
    }
    if(level.uses_tools && b.blocks >= 6 && s.now >= b.next_cover && s.now - b.last_hurt < 1 && me.hp < 60 &&
       distance > 10 && b.role == MATCH_DEFEND) {
        if(ready(s, id, b, TOOL_BLOCK)) {
            build_cover(s, id, b, enemy.position);
            b.next_cover = s.now + 10;
        }
        return;
    }
    if(b.reload_done > 0)
        return;
    if(b.ammo <= 0) {
        start_reload(s, id, b, *w);
        return;
    }
    if(!ready(s, id, b, TOOL_GUN) || s.now < b.next_shot)
        return;
    // An enemy up on blocks it has built: the blocks under it go first.
    WireBlock under;
    if(level.uses_tools && enemy.position.z + 3 < me.position.z && on_blocks(s, b.target, under) &&
       clear_line(s.map, me.position, {under.x + 0.5f, under.y + 0.5f, under.z - 0.02f})) {
        WireVec3 at = {under.x + 0.5f, under.y + 0.5f, under.z + 0.5f};
        PacketOrientationData od;
        od.orientation = scale(unit(sub(at, me.position)), 0.9999f);
        match_send(s, id, od);
        trigger(s, id, b, 1);
        b.trigger_until = s.now + w->delay;
        b.ammo--;
        b.next_shot = s.now + w->delay + level.fire_pause;
        if(b.dig_block.x != under.x || b.dig_block.y != under.y || b.dig_block.z != under.z)
            b.dig_damage = 0;
        b.dig_block = under;
        b.dig_damage += w->block_damage * w->pellets;
        if(b.dig_damage >= BLOCK_HEALTH) {
            block_action(s, id, 1, under);
            b.dig_damage = 0;
        }
        return;
    }
    fire(s, id, b, level, *w, aim);
    b.next_shot = s.now + w->delay + level.fire_pause * (0.5f + random01(b));
}

} // namespace

const MatchLevel& match_level(int level) {
    return LEVELS[std::clamp(level, 0, PRACTICE_LEVEL_COUNT - 1)];
}

void match_think(PracticeServer& s, int id, MatchBot& b, MatchIntent& out) {
    const PracticePlayer& me = s.players[id];
    const MatchLevel& level = match_level(b.level);
    const WeaponInfo* w = weapon_info(me.weapon);
    out.look = me.orientation;
    if(me.hp < b.hp_seen)
        b.last_hurt = s.now;
    b.hp_seen = me.hp;
    if(w)
        finish_reload(b, *w, s.now);
    if(b.weapon_input_sent && s.now >= b.trigger_until)
        trigger(s, id, b, 0);

    if(s.now >= b.next_role) {
        b.role = role_for(s, id);
        b.next_role = s.now + ROLE_INTERVAL;
    }
    if(s.now >= b.next_think) {
        b.next_think = s.now + THINK_INTERVAL;
        int seen = perceive(s, id, b, level);
        if(seen != b.target) {
            b.target = seen;
            b.target_since = s.now;
            b.target_motion = {};
            if(seen >= 0) {
                b.target_seen = s.players[seen].position;
                b.target_seen_time = s.now;
                // One only heard, or seen from the corner of the eye, takes longer to turn to.
                WireVec3 to = unit(sub(b.target_seen, me.position));
                b.target_since = s.now + (dot(to, me.orientation) < 0.45f ? level.reaction * 0.8 : 0);
            }
        } else if(seen >= 0) {
            WireVec3 now_at = s.players[seen].position;
            float dt = (float)(s.now - b.target_seen_time);
            if(dt > 1e-3f) {
                WireVec3 motion = scale(sub(now_at, b.target_seen), 1 / dt);
                b.target_motion = add(scale(b.target_motion, 0.5f), scale(motion, 0.5f));
            }
            b.target_seen = now_at;
            b.target_seen_time = s.now;
        }
        if(b.target < 0)
            b.lost_target_at = b.lost_target_at < 0 ? s.now : b.lost_target_at;
        else
            b.lost_target_at = -1;
        // Safe: nobody in view for a while. Then the magazine is topped up.
        if(w && b.target < 0 && b.lost_target_at >= 0 && s.now - b.lost_target_at > 1.5 && b.ammo < w->magazine * 0.6)
            start_reload(s, id, b, *w);
        // Its own digging and building is part of the route.
        if(route_edited(s, b) && s.now - b.last_dig > 1)
            b.repath_at = 0;
        WireVec3 goal = goal_point(s, id, b);
        bool goal_moved = !b.has_goal || std::abs((int)std::floor(goal.x) - b.goal.x) +
                                                     std::abs((int)std::floor(goal.y) - b.goal.y) > 4;
        if(s.now >= b.next_search && (goal_moved || s.now >= b.repath_at || b.path_at >= b.path.size())) {
            plan(s, id, b, goal, level.uses_tools || s.now - b.anchor_time > STUCK_DETOUR);
            b.next_search = s.now + 0.5;
        }
        b.goal_point = goal;
    }
    bool fighting = b.target >= 0 && practice_playing(s.players[b.target]);
    if(!fighting && b.target >= 0)
        b.target = -1;
    // Out of ammunition, it fights only an enemy within the spade's reach.
    if(fighting && w && b.ammo <= 0 && b.reserve <= 0 && b.reload_done <= 0 &&
       length(sub(s.players[b.target].position, me.position)) > 3.2f)
        fighting = false;
    // Defenders near their spot stand and fight; everyone else keeps going. Attackers and carriers
    // leave far enemies alone unless shot at.
    bool carrying = s.intel[1 - me.team].carried && s.intel[1 - me.team].carrier == id;
    if(carrying != b.was_carrying) {
        b.was_carrying = carrying;
        b.lane_done = false; // a fresh lane for the way home
        b.repath_at = 0;
    }
    if(fighting && (carrying || b.role == MATCH_ATTACK) && s.now - b.last_hurt > 2 &&
       length(sub(s.players[b.target].position, me.position)) > 40)
        fighting = false;
    // Attackers fight out an enemy in their way before going on: a duel, not a run past a guard.
    float target_distance = fighting ? length(sub(s.players[b.target].position, me.position)) : 1e9f;
    bool hold_ground = fighting && ((b.role == MATCH_DEFEND && flat_distance(b.goal_point, me.position) < 14) ||
                                    (!carrying && b.role != MATCH_DEFEND && target_distance < 30));
    if(!hold_ground)
        steer(s, id, b, b.goal_point, out, fighting);
    if(fighting) {
        out.fighting = true;
        fight(s, id, b, level, out);
        // Standing to fight, normal and hard bots sidestep while they shoot.
        if(b.level != PRACTICE_LEVEL_EASY && !carrying && out.move == false) {
            out.move = true;
            float side = std::sin((float)s.now * 1.7f + (float)id) > 0 ? 1.0f : -1.0f;
            out.dir_x = -out.look.y * side;
            out.dir_y = out.look.x * side;
        }
    } else if(!out.move) {
        // Standing: it looks about, now one way, now another.
        if(s.now >= b.next_glance) {
            float a = random01(b) * 6.2831853f;
            b.glance = {std::cos(a), std::sin(a), -0.05f};
            b.next_glance = s.now + 1.5 + random01(b) * 2.5;
        }
        WireVec3 o = me.orientation;
        out.look = unit(add(scale(o, 0.9f), scale(b.glance, 0.1f)));
    }
    if(!fighting && me.tool != TOOL_GUN && s.now >= b.tool_kept_until)
        hold(s, id, b, TOOL_GUN);
}
