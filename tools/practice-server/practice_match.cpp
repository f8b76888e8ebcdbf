// The practice match: bots in ordinary slots (joined, moved and acting through the receive table
// like any client), the teams kept at the match size, the rounds and the pause between them.
#include "practice_server.h"

#include "game/weapon.h"

#include <algorithm>
#include <cmath>

namespace {

// Seconds from a winning capture to the next round (on the next map).
constexpr double ROUND_PAUSE = 6;
// Clients report their position about once a second; bots do the same.
constexpr double POSITION_INTERVAL = 1;
constexpr const char* BOT_NAMES[] = {"Alder", "Birch", "Cedar", "Dogwood", "Elm",   "Fir",   "Gorse", "Hazel",
                                     "Ivy",   "Juniper", "Kale", "Larch",  "Maple", "Nettle", "Oak",  "Pine",
                                     "Quince", "Rowan", "Sorrel", "Teasel", "Umber", "Vetch", "Willow", "Yew",
                                     "Zelkova", "Aspen", "Bramble", "Clover", "Daisy", "Fern", "Heather", "Iris"};
constexpr WireColor TEAM_BLOCK_COLOR[2] = {{0x40, 0x50, 0xC0}, {0x40, 0xA0, 0x40}};

uint8_t level_of_team(const PracticeServer& s, int team) {
    return (uint8_t)s.config.team_level[team];
}

int count_team(const PracticeServer& s, int team, bool bots) {
    int n = 0;
    for(int i = 0; i < s.config.max_players; i++) {
        const PracticePlayer& p = s.players[i];
        if(p.phase == PHASE_JOINED && p.next_team == team && practice_is_bot(s, i) == bots)
            n++;
    }
    return n;
}

void add_bot(PracticeServer& s, int team) {
    int id = -1;
    // From the top, so that a client connecting takes a low slot.
    for(int i = s.config.max_players - 1; i >= 0 && id < 0; i--)
        if(s.players[i].phase == PHASE_FREE)
            id = i;
    if(id < 0)
        return;
    auto bot = std::make_unique<MatchBot>();
    bot->level = level_of_team(s, team);
    bot->random = (uint32_t)(id * 2654435761u) ^ s.config.seed ^ 0x9E3779B9u;
    if(!bot->random)
        bot->random = 1;
    s.bots[id] = std::move(bot);
    PracticePlayer& p = s.players[id];
    p = PracticePlayer{};
    p.phase = PHASE_LOADED;
    PacketExistingPlayer join;
    join.player_id = (uint8_t)id;
    join.team = (uint8_t)team;
    // Mostly rifles, some submachine guns and shotguns, as in a public game.
    static constexpr uint8_t WEAPON_MIX[5] = {0, 0, 1, 0, 2};
    join.weapon = WEAPON_MIX[id % 5];
    join.color = TEAM_BLOCK_COLOR[team];
    snprintf(join.name, sizeof(join.name), "%s", BOT_NAMES[id % (int)(sizeof(BOT_NAMES) / sizeof(*BOT_NAMES))]);
    match_send(s, id, join);
    if(s.players[id].phase != PHASE_JOINED) {
        s.bots[id].reset();
        s.players[id] = PracticePlayer{};
    }
}

void remove_bot(PracticeServer& s, int team) {
    int id = -1;
    // Not the one carrying an intel, if another will do.
    for(int i = 0; i < s.config.max_players; i++) {
        const PracticePlayer& p = s.players[i];
        if(!practice_is_bot(s, i) || p.phase != PHASE_JOINED || p.next_team != team)
            continue;
        bool carrying = s.intel[1 - team].carried && s.intel[1 - team].carrier == i;
        if(id < 0 || !carrying)
            id = i;
    }
    if(id < 0)
        return;
    practice_drop_intel(s, id);
    practice_record_add(s.record, "bot_leave id=%d", id);
    s.joined--;
    PacketPlayerLeft left;
    left.player_id = (uint8_t)id;
    practice_broadcast(s, practice_encode(left));
    s.players[id] = PracticePlayer{};
    s.bots[id].reset();
}

void update_bot_count(PracticeServer& s) {
    int n = 0;
    for(int i = 0; i < s.config.max_players; i++)
        n += practice_is_bot(s, i) ? 1 : 0;
    std::lock_guard lock(s.stats_mutex);
    s.stats.bots = n;
}

// The keys that move along `dir` (horizontal, wire axes) for a view along `look`.
uint8_t keys_toward(float dir_x, float dir_y, WireVec3 look) {
    float l = std::sqrt(look.x * look.x + look.y * look.y);
    float d = std::sqrt(dir_x * dir_x + dir_y * dir_y);
    if(l < 1e-4f || d < 1e-4f)
        return 0;
    float fx = look.x / l, fy = look.y / l;
    // The movement step's left: (o.y, -o.x) of the horizontal view.
    float forward = (dir_x * fx + dir_y * fy) / d;
    float left = (dir_x * fy - dir_y * fx) / d;
    uint8_t keys = 0;
    if(forward > 0.38f)
        keys |= PLAYER_INPUT_FORWARD;
    else if(forward < -0.38f)
        keys |= PLAYER_INPUT_BACKWARD;
    if(left > 0.38f)
        keys |= PLAYER_INPUT_LEFT;
    else if(left < -0.38f)
        keys |= PLAYER_INPUT_RIGHT;
    return keys;
}

void move_body(PracticeServer& s, int id, MatchBot& b, const MatchIntent& intent) {
    PracticePlayer& p = s.players[id];
    uint8_t keys = intent.move ? keys_toward(intent.dir_x, intent.dir_y, intent.look) : 0;
    if(intent.sprint && (keys & PLAYER_INPUT_FORWARD))
        keys |= PLAYER_INPUT_SPRINT;
    if(intent.jump)
        keys |= PLAYER_INPUT_JUMP;
    if(intent.crouch)
        keys |= PLAYER_INPUT_CROUCH;
    if(keys != b.keys_sent) {
        PacketInputData in;
        in.player_id = (uint8_t)id;
        in.keys = keys;
        match_send(s, id, in);
        b.keys_sent = keys;
    }
    WireVec3 o = intent.look;
    float ol = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
    if(ol > 1e-4f) {
        o = {o.x / ol, o.y / ol, o.z / ol};
        WireVec3 was = p.orientation;
        if(std::fabs(was.x - o.x) + std::fabs(was.y - o.y) + std::fabs(was.z - o.z) > 1e-3f) {
            PacketOrientationData od;
            od.orientation = {o.x * 0.9999f, o.y * 0.9999f, o.z * 0.9999f};
            match_send(s, id, od);
        }
    }
    Player& body = b.body;
    body.input = p.input;
    body.weapon_input = p.weapon_input;
    body.tool = p.tool;
    body.orientation = axes_direction_from_wire(p.orientation);
    if((keys & PLAYER_INPUT_JUMP) && !body.airborne)
        body.jump = 1;
    // An edit or a respawn may have moved the slot; the body follows the slot.
    if(p.position.x != body.wire_pos.x || p.position.y != body.wire_pos.y || p.position.z != body.wire_pos.z)
        player_set_wire_position(body, {p.position.x, p.position.y, p.position.z});
    player_move(body, false);
    Vec3f w = body.wire_pos;
    // Fell out of the world (dug through the floor at the edge): it stays at the last place.
    if(std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z) && w.z < PRACTICE_MAP_Z)
        p.position = {w.x, w.y, w.z};
    if(s.now >= b.next_position) {
        b.next_position = s.now + POSITION_INTERVAL;
        PacketPositionData pos;
        pos.position = p.position;
        match_send(s, id, pos);
    }
}

} // namespace

void match_balance(PracticeServer& s) {
    static thread_local bool balancing = false;
    if(s.config.match <= 0 || balancing)
        return;
    balancing = true;
    for(int t = 0; t < 2; t++) {
        int want = std::max(0, s.config.match - count_team(s, t, false));
        int have = count_team(s, t, true);
        for(; have > want; have--)
            remove_bot(s, t);
        for(; have < want; have++)
            add_bot(s, t);
    }
    balancing = false;
    update_bot_count(s);
}

void match_on_spawn(PracticeServer& s, int id) {
    MatchBot* b = s.bots[id].get();
    if(!b)
        return;
    const PracticePlayer& p = s.players[id];
    Player body;
    body.alive = 1;
    body.connected = 1;
    body.team = p.team;
    body.weapon = p.weapon;
    body.tool = p.tool;
    player_set_wire_position(body, {p.position.x, p.position.y, p.position.z});
    body.orientation = axes_direction_from_wire(p.orientation);
    b->body = body;
    const WeaponInfo* w = weapon_info(p.weapon);
    b->ammo = w ? w->magazine : 0;
    b->reserve = w ? w->reserve : 0;
    b->reload_done = 0;
    b->blocks = PLAYER_START_BLOCKS;
    b->grenades = PLAYER_START_GRENADES;
    b->hp_seen = p.hp;
    b->target = -1;
    b->path.clear();
    b->path_at = 0;
    b->has_goal = false;
    b->lane_done = false;
    b->staged_at = -1;
    // Teammates who spawn in the same minute take the same lane and meet on it.
    b->lane = (int)((long)(s.now / 60) + p.team) % 3;
    b->repath_at = 0;
    b->anchor = p.position;
    b->anchor_time = s.now;
    b->unstick = 0;
    b->detour_until = 0;
    b->tool_wanted = p.tool;
    b->next_role = 0;
    b->keys_sent = 0;
    b->weapon_input_sent = 0;
}

void match_on_hurt(PracticeServer& s, int victim, int attacker) {
    if(MatchBot* b = s.bots[victim].get(); b && attacker != victim) {
        b->hurt_by = attacker;
        b->last_hurt = s.now;
    }
}

void match_on_restock(PracticeServer& s, int id) {
    MatchBot* b = s.bots[id].get();
    if(!b)
        return;
    if(const WeaponInfo* w = weapon_info(s.players[id].weapon))
        b->reserve = w->reserve;
    b->blocks = PLAYER_START_BLOCKS;
    b->grenades = PLAYER_START_GRENADES;
}

void match_on_capture(PracticeServer& s, int team) {
    std::lock_guard lock(s.stats_mutex);
    s.stats.captures[team]++;
    if(s.stats.first_capture < 0)
        s.stats.first_capture = s.now;
}

void match_round_won(PracticeServer& s, int team) {
    {
        std::lock_guard lock(s.stats_mutex);
        s.stats.rounds++;
        s.stats.round_wins[team]++;
        if(s.stats.first_round < 0)
            s.stats.first_round = s.now;
    }
    s.round++;
    // A match or a map folder goes on to the next map after a pause; a plain server plays on.
    if(s.config.match > 0 || !s.rotation.empty())
        s.round_over_at = s.now;
}

bool match_between_rounds(const PracticeServer& s) {
    return s.round_over_at >= 0;
}

void match_tick(PracticeServer& s) {
    if(s.round_over_at < 0 || s.now - s.round_over_at < ROUND_PAUSE)
        return;
    s.round_over_at = -1;
    practice_next_map(s);
}

void match_block_changed(PracticeServer& s, int x, int y, int z) {
    if(!s.routes || x < 0 || y < 0 || z < 0 || x >= PRACTICE_MAP_X || y >= PRACTICE_MAP_Y || z >= PRACTICE_MAP_Z)
        return;
    route_block_changed(*s.routes, s.map, x, y, z);
    s.recent_edits[s.edit_count++ % PracticeServer::RECENT_EDITS] = {x, y, z};
}

void match_step(PracticeServer& s, double dt) {
    bool paused = match_between_rounds(s);
    double longest = 0;
    for(int id = 0; id < s.config.max_players; id++) {
        MatchBot* b = s.bots[id].get();
        if(!b || !practice_playing(s.players[id]))
            continue;
        MatchIntent intent;
        if(!paused)
            match_think(s, id, *b, intent);
        else
            intent.look = s.players[id].orientation;
        move_body(s, id, *b, intent);
        if(!practice_playing(s.players[id]))
            continue;
        // Stuck: wanting to go somewhere without getting a block away from where it last got to.
        const WireVec3 at = s.players[id].position;
        float dx = at.x - b->anchor.x, dy = at.y - b->anchor.y, dz = at.z - b->anchor.z;
        if(!intent.move || dx * dx + dy * dy + dz * dz >= 1) {
            b->anchor = at;
            b->anchor_time = s.now;
        }
        longest = std::max(longest, s.now - b->anchor_time);
    }
    std::lock_guard lock(s.stats_mutex);
    s.stats.longest_stuck = std::max(s.stats.longest_stuck, longest);
    (void)dt;
}
